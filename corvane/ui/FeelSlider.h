#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace corvane::ui
{
    // A slider that feels right under the hand: fine drags without jumps,
    // wheel and arrow-key nudges on a step grid, reset by modifier-click or
    // double-click, snapping with a detent while dragging, and bursts of
    // nudges grouped into one drag gesture that closes 400 ms after the last
    // nudge (one host automation gesture, one undo step).
    class FeelSlider : public juce::Slider, private juce::Timer
    {
    public:
        struct Feel
        {
            // 0: steps are fractions of the travel; 1: linear steps on a grid
            // through stepOrigin; 2: multiplicative steps (powers of the step)
            // from stepOrigin.
            int stepMode = 0;
            double coarseStep = 0.05;      // a normal nudge
            double fineStep = 0.01;        // a fine nudge
            double stepOrigin = 0.0;       // grid origin; reference of the multiplicative grid (<= 0 counts as 1)
            double fineDragFactor = 0.1;   // pointer motion factor while fine-dragging
            double snapInterval = 0.0;     // snapping grid while dragging; <= 0: no snapping and no detent
            double snapTolerance = 0.15;   // largest distance from a grid value that snaps to it
            double detentValue = 0.0;      // value a drag sticks to
            double detentWindow = 0.0;     // half-width of the detent; <= 0: none
            bool resetOnDoubleClick = true;
            double defaultValue = 0.0;     // reset value
        };

        // Which modifier makes drags fine and which one resets on click.
        struct Modifiers
        {
            juce::ModifierKeys::Flags fine, reset;
        };

        // Pro Tools reserves shift-free ctrl for fine moves and alt for
        // resets; every other host gets shift and ctrl. Decided once.
        static const Modifiers& hostModifiers();
        static Modifiers modifiersFor (bool proTools) noexcept;

        // The next grid index from x in direction d (+1 or -1): a value on a
        // grid point moves one full step, one between points to the next.
        static double stepToward (double x, int d) noexcept;

        static constexpr int idleTimeoutMs = 400;  // idle gesture closes this long after the last nudge
        static constexpr int idleTickMs = 60;

        FeelSlider();
        ~FeelSlider() override;

        void setFeel (const Feel&);
        const Feel& getFeel() const noexcept { return feel; }

        // Moves the value by n steps of the feel's grid (negative = down),
        // inside the drag that is open, else inside the idle gesture.
        void nudge (int n, bool fine);

        // Closes the idle gesture now, if one is open.
        void endIdleGesture();
        bool isIdleGestureOpen() const noexcept { return idleGesture != nullptr; }

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool keyPressed (const juce::KeyPress&) override;

        void startedDragging() override;
        void stoppedDragging() override;
        double snapValue (double attemptedValue, DragMode) override;

    private:
        void timerCallback() override;
        double stepOnce (double v, double step, int direction);

        Feel feel;
        float wheelRemainder = 0.0f;          // smooth-scroll delta not yet turned into a step
        juce::int64 lastWheelMs = 0;          // time of the previous wheel event that carried a delta
        juce::Point<float> dragPos;           // virtual pointer handed to the framework while dragging
        juce::Point<float> lastPointer;       // real pointer at the previous press or drag event
        bool fine = false;                    // fine mode of the current drag
        std::unique_ptr<ScopedDragNotification> idleGesture;
        bool openingGesture = false;
        int openDrags = 0;                    // drag notifications open on this slider, the idle gesture's included
        bool inInteraction = false;           // one of this slider's own handlers is running
        juce::uint32 lastNudgeMs = 0;
        juce::int64 lastWheelEventTime = 0;   // duplicates of a wheel event are dropped

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeelSlider)
    };
}
