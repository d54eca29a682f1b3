/*
 * Unit tests for FeelSlider feed it synthetic mouse, wheel and key events and check where its
 * value lands and how many drag gestures it reports. Table-driven cases cover grid nudges in
 * linear, multiplicative and proportional step modes, wheel accumulation, reset by modifier or
 * double-click, fine drags and snapping. Each case builds a fresh slider and closes any open idle
 * gesture before the next case. The gesture tests count starts and ends through a slider listener.
 * For the host's view, they use a parameter listener on a minimal processor bound by a slider
 * attachment, and rely on the slider's own idle timer to close nudge bursts.
 */
#include "corvane/ui/FeelSlider.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>
#include <vector>

using corvane::ui::FeelSlider;
using Mods = juce::ModifierKeys;

namespace
{
    // Starts far from zero so that no synthetic time ever equals the 0 that mouseEvent reads as
    // "pick the next time". Each auto-timed event advances it by one millisecond, and the wheel
    // test jumps it by 100000 per case so each case's stamps sit clear of all earlier ones.
    juce::int64 clockMs = 1'000'000;  // synthetic event times, unique per event unless reused on purpose

    juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, Mods mods, juce::int64 timeMs = 0,
                                 int clicks = 1)
    {
        // A timeMs of 0 means no explicit time, so an event can never be stamped at exactly 0. The
        // same time also serves as the press time, and pos as the press position, for every event
        // built here.
        const juce::Time time (timeMs != 0 ? timeMs : ++clockMs);
        // Arguments in order: source, position, modifiers, pressure, orientation, rotation, two
        // tilts, event and originating component, event time, press position, press time, click
        // count, and false for "was dragged".
        return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, time, pos, time, clicks, false };
    }

    juce::MouseWheelDetails wheelDelta (float dy, bool smooth, float dx = 0.0f, bool reversed = false)
    {
        juce::MouseWheelDetails w;
        w.deltaX = dx;
        w.deltaY = dy;
        w.isReversed = reversed;
        w.isSmooth = smooth;
        // Inertial events are never produced, so each wheel case exercises only the notched or the
        // smooth path.
        w.isInertial = false;
        return w;
    }

    // Counts the drag gestures the framework reports to listeners.
    struct GestureCounter : juce::Slider::Listener
    {
        // Tests compare starts with ends to show that every opened gesture was closed, and closed
        // only once.
        int starts = 0, ends = 0;
        void sliderValueChanged (juce::Slider*) override {}
        void sliderDragStarted (juce::Slider*) override { ++starts; }
        void sliderDragEnded (juce::Slider*) override { ++ends; }
    };

    // A linear grid of whole units over -1000..1000, so the value counts steps.
    FeelSlider::Feel unitGrid()
    {
        FeelSlider::Feel feel;
        // Mode 1 is the linear grid, as the nudge case names show. A coarse step of 1 makes every
        // ordinary step one unit, and the fine step of 0.25 is what the shift cases in the wheel
        // and key tests expect.
        feel.stepMode = 1;
        feel.coarseStep = 1.0;
        feel.fineStep = 0.25;
        return feel;
    }

    void makeDraggable (FeelSlider& s, double min, double max, double value)
    {
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s.setBounds (0, 0, 100, 100);
        s.setRange (min, max);
        s.setMouseDragSensitivity ((int) (max - min));  // one pixel moves the value by one
        s.setValue (value, juce::dontSendNotification);
    }
}

TEST (FeelSlider, StepTowardMovesToTheNextGridIndex)
{
    // Each case gives a start x, a direction d and the grid point it must reach. A value within a
    // small distance of an integer (2.0004, 1.9995) counts as on it and moves a whole step. A
    // value between points (2.4, -0.5, 2.5) moves only to the neighbouring point in that
    // direction.
    struct Case { double x; int d; double expected; };
    for (const auto& c : { Case { 2.0, 1, 3.0 }, Case { 2.0, -1, 1.0 }, Case { 2.4, 1, 3.0 }, Case { 2.4, -1, 2.0 },
                           Case { 2.0004, -1, 1.0 }, Case { 1.9995, 1, 3.0 }, Case { -0.5, 1, 0.0 }, Case { -0.5, -1, -1.0 },
                           Case { 2.5, 1, 3.0 } })
        EXPECT_EQ (FeelSlider::stepToward (c.x, c.d), c.expected) << c.x << " toward " << c.d;
}

TEST (FeelSlider, NudgesFollowTheThreeStepGrids)
{
    struct Case
    {
        const char* name;
        // Fields: step mode, coarse and fine step, grid origin, range, start value, nudge count,
        // whether the nudge is fine, and the expected value.
        int mode; double coarse, fine, origin, min, max, start; int n; bool fineNudge; double expected;
    };
    // Worked values: with origin 0.5 the linear grid is 1.5, 2.5, and so on, so 2.0 up lands on
    // 2.5. Multiplicative steps land on powers of the coarse step times the origin, so 100 up
    // reaches 2^7 = 128. Proportional steps are a fraction of the range width, so 0.05 of -20..20
    // is 2. The INT_MAX and INT_MIN counts check that extreme counts still end exactly at the
    // range ends.
    const Case cases[] = {
        { "linear: on the grid, up one step",        1, 1.0, 0.1, 0.0, -10, 10, 2.0,    1, false, 3.0 },
        { "linear: between points, up to the next",  1, 1.0, 0.1, 0.0, -10, 10, 2.4,    1, false, 3.0 },
        { "linear: between points, down",            1, 1.0, 0.1, 0.0, -10, 10, 2.4,   -1, false, 2.0 },
        { "linear: just off a point counts as on it", 1, 1.0, 0.1, 0.0, -10, 10, 2.0004, -1, false, 1.0 },
        { "linear: grid through the origin",         1, 1.0, 0.1, 0.5, -10, 10, 2.0,    1, false, 2.5 },
        { "linear: fine step",                       1, 1.0, 0.1, 0.0, -10, 10, 2.0,   -2, true,  1.8 },
        { "linear: clamped to the range",            1, 1.0, 0.1, 0.0, -10, 10, 9.5,    3, false, 10.0 },
        { "linear: huge count ends at the range",    1, 1.0, 0.1, 0.0, -10, 10, 0.0, std::numeric_limits<int>::max(), false, 10.0 },
        { "linear: most negative count",             1, 1.0, 0.1, 0.0, -10, 10, 0.0, std::numeric_limits<int>::min(), false, -10.0 },
        { "multiplicative: up to the next power",    2, 2.0, 1.1, 1.0, 1, 20000, 100.0,  1, false, 128.0 },
        { "multiplicative: down from a power",       2, 2.0, 1.1, 1.0, 1, 20000, 128.0, -1, false, 64.0 },
        { "multiplicative: origin <= 0 counts as 1", 2, 2.0, 1.1, 0.0, 1, 20000, 100.0,  1, false, 128.0 },
        { "multiplicative: step <= 1 only clamps",   2, 1.0, 1.0, 1.0, 1, 20000, 100.0,  1, false, 100.0 },
        { "proportional: stops at the end",          0, 0.05, 0.01, 0.0, 0, 1, 0.98,   1, false, 1.0 },
        { "proportional: two steps down",            0, 0.05, 0.01, 0.0, 0, 1, 0.5,   -2, false, 0.4 },
        { "proportional: fine step",                 0, 0.05, 0.01, 0.0, 0, 1, 0.5,    1, true,  0.51 },
        { "proportional: zero step does nothing",    0, 0.0,  0.0,  0.0, 0, 1, 0.5,    1, false, 0.5 },
        { "proportional: over a wider range",        0, 0.05, 0.01, 0.0, -20, 20, 0.0, 1, false, 2.0 },
        { "unknown mode only clamps",                7, 1.0, 0.1, 0.0, -10, 10, 2.0,    1, false, 2.0 },
    };

    for (const auto& c : cases)
    {
        FeelSlider slider;
        slider.setRange (c.min, c.max);
        slider.setValue (c.start, juce::dontSendNotification);
        FeelSlider::Feel feel;
        feel.stepMode = c.mode;
        feel.coarseStep = c.coarse;
        feel.fineStep = c.fine;
        feel.stepOrigin = c.origin;
        slider.setFeel (feel);

        // A nudge opens an idle gesture that stays open until something closes it, so each case
        // closes it explicitly before the slider goes.
        slider.nudge (c.n, c.fineNudge);
        EXPECT_NEAR (slider.getValue(), c.expected, 1e-9) << c.name;
        slider.endIdleGesture();
    }
}

TEST (FeelSlider, WheelTurnsDeltasIntoWholeSteps)
{
    // Each event carries deltaY, whether it is smooth, its time relative to the case's base,
    // modifiers, deltaX and the reversed flag.
    struct Event { float dy; bool smooth; juce::int64 atMs; Mods mods = {}; float dx = 0.0f; bool reversed = false; };
    struct Case { const char* name; std::vector<Event> events; double expected; };
    const auto shift = Mods (Mods::shiftModifier);
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Expected values count unit steps from 0. A notched event is always at least one step. Smooth
    // deltas add up across events 100 or 300 ms apart but are dropped after a 600 ms gap or a
    // change of sign. Nothing carries over from a delta that hits the range end: 1000, then two
    // -0.05 smooth events, gives 999. A sideways or reversed wheel steps down.
    const Case cases[] = {
        { "notched 0.2 is never less than one step", { { 0.2f, false, 100 } }, 1.0 },
        { "notched 0.9 gives two",                   { { 0.9f, false, 100 } }, 2.0 },
        { "notched 1.1 gives three",                 { { 1.1f, false, 100 } }, 3.0 },
        { "notched down",                            { { -0.2f, false, 100 } }, -1.0 },
        { "sideways wheel counts, inverted",         { { 0.0f, false, 100, {}, 0.5f } }, -1.0 },
        { "reversed wheel",                          { { 0.2f, false, 100, {}, 0.0f, true } }, -1.0 },
        { "shift gives fine steps",                  { { 0.2f, false, 100, shift } }, 0.25 },
        { "smooth 0.05 is kept, not stepped",        { { 0.05f, true, 100 } }, 0.0 },
        { "two smooth 0.05 within 500 ms step once", { { 0.05f, true, 100 }, { 0.05f, true, 400 } }, 1.0 },
        { "the kept 0.04 completes a step",          { { 0.05f, true, 100 }, { 0.05f, true, 200 }, { 0.021f, true, 300 } }, 2.0 },
        { "the kept part is dropped after 600 ms",   { { 0.05f, true, 100 }, { 0.05f, true, 700 } }, 0.0 },
        { "a reversal drops the kept part",          { { 0.05f, true, 100 }, { -0.05f, true, 200 }, { 0.05f, true, 300 } }, 0.0 },
        { "duplicate time stamps count once",        { { 0.2f, false, 100 }, { 0.2f, false, 100 } }, 1.0 },
        { "a held button ignores the wheel",         { { 0.2f, false, 100, Mods (Mods::leftButtonModifier) } }, 0.0 },
        { "huge smooth delta stops at the range",    { { 1.0e30f, true, 100 } }, 1000.0 },
        { "huge notched delta stops at the range",   { { -1.0e30f, false, 100 } }, -1000.0 },
        { "infinite delta is ignored",               { { inf, true, 100 }, { -inf, false, 200 } }, 0.0 },
        { "NaN delta is ignored",                    { { nan, true, 100 }, { nan, false, 200 } }, 0.0 },
        { "nothing is left over after a huge delta", { { 1.0e30f, true, 100 }, { -0.05f, true, 200 }, { -0.05f, true, 300 } }, 999.0 },
    };

    for (const auto& c : cases)
    {
        FeelSlider slider;
        slider.setRange (-1000.0, 1000.0);
        slider.setValue (0.0, juce::dontSendNotification);
        slider.setFeel (unitGrid());
        // base is the clock after this jump, so no stamp in this case repeats one from an earlier
        // case. Only the deliberate duplicate inside one case shares a time.
        const auto base = clockMs += 100'000;
        for (const auto& e : c.events)
            slider.mouseWheelMove (mouseEvent (slider, {}, e.mods, base + e.atMs), wheelDelta (e.dy, e.smooth, e.dx, e.reversed));
        EXPECT_NEAR (slider.getValue(), c.expected, 1e-9) << c.name;
        slider.endIdleGesture();
    }
}

TEST (FeelSlider, WheelIsLeftToTheFrameworkWhenScrollingIsOff)
{
    FeelSlider slider;
    slider.setRange (-1000.0, 1000.0);
    slider.setFeel (unitGrid());
    slider.setScrollWheelEnabled (false);
    // With scrolling off, the test expects the value to stay at 0 and no idle gesture to be open,
    // whatever the framework then does with the wheel.
    slider.mouseWheelMove (mouseEvent (slider, {}, {}), wheelDelta (0.2f, false));
    EXPECT_EQ (slider.getValue(), 0.0);
    EXPECT_FALSE (slider.isIdleGestureOpen());
}

TEST (FeelSlider, ArrowKeysNudgeAndShiftMakesThemFine)
{
    // consumed is what keyPressed must return. Combinations the slider does not handle (ctrl,
    // shift with alt, a letter) return false and leave the value unchanged, so the key press can
    // travel on to other components.
    struct Case { int key; Mods mods; bool consumed; double expected; };
    const auto shift = Mods (Mods::shiftModifier), ctrl = Mods (Mods::ctrlModifier);
    const Case cases[] = {
        { juce::KeyPress::rightKey, {}, true, 1.0 },    { juce::KeyPress::upKey, {}, true, 1.0 },
        { juce::KeyPress::leftKey, {}, true, -1.0 },    { juce::KeyPress::downKey, {}, true, -1.0 },
        { juce::KeyPress::upKey, shift, true, 0.25 },   { juce::KeyPress::leftKey, shift, true, -0.25 },
        { juce::KeyPress::upKey, ctrl, false, 0.0 },    { juce::KeyPress::upKey, Mods (Mods::shiftModifier | Mods::altModifier), false, 0.0 },
        { 'a', {}, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        FeelSlider slider;
        slider.setRange (-1000.0, 1000.0);
        slider.setFeel (unitGrid());
        // The key code is passed with no text character.
        EXPECT_EQ (slider.keyPressed (juce::KeyPress (c.key, c.mods, 0)), c.consumed) << c.key << " " << c.mods.getRawFlags();
        EXPECT_EQ (slider.getValue(), c.expected) << c.key << " " << c.mods.getRawFlags();
        slider.endIdleGesture();
    }

    // A disabled slider must refuse even a plain arrow key and keep its value.
    FeelSlider disabled;
    disabled.setRange (-1000.0, 1000.0);
    disabled.setFeel (unitGrid());
    disabled.setEnabled (false);
    EXPECT_FALSE (disabled.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (disabled.getValue(), 0.0);
}

TEST (FeelSlider, ResetByModifierClickOrDoubleClick)
{
    struct Case { const char* name; Mods mods; int clicks; bool resetEnabled; double expected; };
    const auto left = Mods::leftButtonModifier;
    // Drags go from x 50 to x 80, one unit per pixel. A plain ctrl drag with reset off therefore
    // gives 10 + 30 = 40. Ctrl-shift is a fine drag that moves a tenth as far, giving 10 + 3 = 13,
    // so shift outranks ctrl's reset.
    const Case cases[] = {
        { "ctrl-click resets",                   Mods (left | Mods::ctrlModifier), 1, true,  -6.0 },
        { "alt-click resets (framework's)",      Mods (left | Mods::altModifier),  1, true,  -6.0 },
        { "double-click resets",                 Mods (left),                      2, true,  -6.0 },
        { "ctrl-click with reset off drags",     Mods (left | Mods::ctrlModifier), 1, false, 40.0 },
        { "double-click with reset off does not", Mods (left),                     2, false, 10.0 },
        { "ctrl-shift-click is a fine drag",     Mods (left | Mods::ctrlModifier | Mods::shiftModifier), 1, true, 13.0 },
    };
    for (const auto& c : cases)
    {
        FeelSlider slider;
        makeDraggable (slider, -100.0, 100.0, 10.0);
        auto feel = unitGrid();
        feel.defaultValue = -6.0;
        feel.resetOnDoubleClick = c.resetEnabled;
        slider.setFeel (feel);
        GestureCounter gestures;
        slider.addListener (&gestures);

        const auto press = mouseEvent (slider, { 50, 50 }, c.mods);
        if (c.clicks == 2)
        {
            // The double-click comes after its own press and release, the order in which the
            // framework reports a double-click. With reset off nothing moved, so the value stays
            // at 10.
            slider.mouseDown (press);
            slider.mouseUp (press);
            slider.mouseDoubleClick (mouseEvent (slider, { 50, 50 }, c.mods, 0, 2));
        }
        else
        {
            slider.mouseDown (press);
            // A reset starts no drag: moving on afterwards changes nothing.
            slider.mouseDrag (mouseEvent (slider, { 80, 50 }, c.mods));
            slider.mouseUp (mouseEvent (slider, { 80, 50 }, c.mods));
        }

        EXPECT_NEAR (slider.getValue(), c.expected, 1e-9) << c.name;
        // Whatever path the press took, every reported start must be matched by an end.
        EXPECT_EQ (gestures.starts, gestures.ends) << c.name;
        if (c.expected == -6.0 && c.clicks == 1)
            EXPECT_EQ (gestures.starts, 1) << c.name << ": one gesture for the reset";
        slider.removeListener (&gestures);
    }
}

TEST (FeelSlider, FineDragNeverJumps)
{
    FeelSlider slider;
    makeDraggable (slider, 0.0, 1000.0, 100.0);
    slider.setFeel (unitGrid());
    const auto left = Mods (Mods::leftButtonModifier), leftShift = Mods (Mods::leftButtonModifier | Mods::shiftModifier);

    // Shift makes the drag fine: 100 px of movement changes the value by only 10.
    slider.mouseDown (mouseEvent (slider, { 10, 50 }, leftShift));
    slider.mouseDrag (mouseEvent (slider, { 110, 50 }, leftShift));
    EXPECT_NEAR (slider.getValue(), 110.0, 1e-9) << "100 px with shift move the pointer 10 px";

    // The test expects the drag, when the modifier changes mid-drag, to continue from 110 rather
    // than jump to where an unscaled drag from the press would be. So one more plain pixel adds
    // exactly 1.
    slider.mouseDrag (mouseEvent (slider, { 111, 50 }, left));
    EXPECT_NEAR (slider.getValue(), 111.0, 1e-9) << "releasing shift continues from there";
    slider.mouseDrag (mouseEvent (slider, { 151, 50 }, leftShift));
    EXPECT_NEAR (slider.getValue(), 115.0, 1e-9) << "pressing it again continues too";
    slider.mouseUp (mouseEvent (slider, { 151, 50 }, leftShift));
    EXPECT_NEAR (slider.getValue(), 115.0, 1e-9);

    // A right-button press drags relative to where it was pressed.
    const auto right = Mods (Mods::rightButtonModifier);
    // A fresh press after the release. Twenty pixels of right-button drag add 20, giving 115 + 20
    // = 135.
    slider.mouseDown (mouseEvent (slider, { 70, 70 }, right));
    slider.mouseDrag (mouseEvent (slider, { 90, 70 }, right));
    slider.mouseUp (mouseEvent (slider, { 90, 70 }, right));
    EXPECT_NEAR (slider.getValue(), 135.0, 1e-9);
}

TEST (FeelSlider, DragSnapsToTheGridAndSticksInTheDetent)
{
    struct Case { const char* name; double snap, tolerance, detent, window; float dx; Mods extra; double expected; };
    // Every drag starts at 100 and moves dx pixels, one unit each. 112 is 2 from grid point 110,
    // inside tolerance 3, so it snaps. 115 is 5 away and stays, unless the detent at 117 with
    // window 4 catches it. 122 is 5 from 117, outside the window, but 2 from 120, so the grid
    // wins. With no snap interval neither applies, and a fine drag to 111 is left unsnapped.
    const Case cases[] = {
        { "near a grid value snaps",         10.0, 3.0, 0.0,   0.0,  12.0f, {}, 110.0 },
        { "away from it does not",           10.0, 3.0, 0.0,   0.0,  15.0f, {}, 115.0 },
        { "the detent wins over the grid",   10.0, 3.0, 117.0, 4.0,  15.0f, {}, 117.0 },
        { "outside the detent, the grid",    10.0, 3.0, 117.0, 4.0,  22.0f, {}, 120.0 },
        { "no snap interval: no detent",     0.0,  3.0, 117.0, 4.0,  15.0f, {}, 115.0 },
        { "a fine drag never snaps",         10.0, 3.0, 0.0,   0.0,  110.0f, Mods (Mods::shiftModifier), 111.0 },
    };
    for (const auto& c : cases)
    {
        FeelSlider slider;
        makeDraggable (slider, 0.0, 1000.0, 100.0);
        auto feel = unitGrid();
        feel.snapInterval = c.snap;
        feel.snapTolerance = c.tolerance;
        feel.detentValue = c.detent;
        feel.detentWindow = c.window;
        slider.setFeel (feel);

        // Adds the left button to any extra modifier, so every case is a left-button drag.
        const auto mods = c.extra.withFlags (Mods::leftButtonModifier);
        slider.mouseDown (mouseEvent (slider, { 0, 50 }, mods));
        slider.mouseDrag (mouseEvent (slider, { c.dx, 50 }, mods));
        slider.mouseUp (mouseEvent (slider, { c.dx, 50 }, mods));
        EXPECT_NEAR (slider.getValue(), c.expected, 1e-9) << c.name;
    }

    // Values set outside a drag are never snapped.
    FeelSlider slider;
    auto feel = unitGrid();
    feel.snapInterval = 10.0;
    slider.setFeel (feel);
    // notDragging marks a value that did not come from a drag, so 12 must come back unchanged
    // despite the 10-unit snap interval.
    EXPECT_EQ (slider.snapValue (12.0, juce::Slider::notDragging), 12.0);
}

namespace
{
    // The least a processor needs to own a parameter whose gestures a host sees.
    struct GestureProbeProcessor : juce::AudioProcessor
    {
        // addParameter gives the processor ownership of the parameter, and param keeps a raw
        // pointer for the test to attach and read. The range is 0..100, starting at 50.
        GestureProbeProcessor() { addParameter (param = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", 0.0f, 100.0f, 50.0f)); }
        const juce::String getName() const override { return "probe"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioParameterFloat* param = nullptr;
    };

    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        // Each entry holds whether the gesture was starting and the high-resolution millisecond
        // time it was reported, so the test can check order and timing.
        std::vector<std::pair<bool, double>> events;  // (starting, time in ms)
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override
        {
            events.emplace_back (starting, juce::Time::getMillisecondCounterHiRes());
        }
    };
}

TEST (FeelSlider, BurstOfNudgesIsOneHostGesture)
{
    // Ten nudges, the slider's timer running between them. They make a burst
    // only when each came within the idle time of the one before, which a
    // busy machine may not allow: such a run is tried again.
    constexpr double idleMs = FeelSlider::idleTimeoutMs;
    // Nudges count as a burst only if they come more than 100 ms inside the idle time. A gap near
    // the limit is treated as too slow and the attempt is retried, rather than risking the gesture
    // closing between nudges.
    constexpr double nearlyIdleMs = idleMs - 100.0;

    for (int attempt = 0;; ++attempt)
    {
        ASSERT_LT (attempt, 20) << "the machine never left a burst of nudges within the idle time";

        GestureLog log; // outlives the slider, which may end a gesture as it goes
        GestureProbeProcessor processor;
        FeelSlider slider;
        slider.setFeel (unitGrid());
        // The attachment turns the slider's drag start and end into begin and end change gestures
        // on the parameter, which GestureLog records. It also takes the parameter's range and its
        // value of 50.
        juce::SliderParameterAttachment attachment (*processor.param, slider);
        processor.param->addListener (&log);

        bool burst = true;
        double lastNudge = 0.0;
        for (int i = 0; i < 10 && burst; ++i)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            // The first nudge always counts. Each later one must follow the previous within
            // nearlyIdleMs, otherwise the loop stops and the attempt is retried.
            burst = i == 0 || now - lastNudge < nearlyIdleMs;
            lastNudge = now;
            EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
            test_waits::pumpFor (100);
        }
        // Taken before any further waiting, while the gesture should still be open, so only the
        // start should have been reported.
        const auto gesturesSeen = log.events.size();
        // Also checks the time since the last nudge, including its 100 ms pump, so the snapshot
        // above really came within the idle time.
        burst = burst && juce::Time::getMillisecondCounterHiRes() - lastNudge < nearlyIdleMs;

        if (! burst)
            continue;

        // Ten unit nudges up from the parameter's starting value of 50.
        EXPECT_NEAR (processor.param->get(), 60.0f, 1e-4f);
        ASSERT_EQ (gesturesSeen, 1u) << "one gesture, still open within the idle time of the last nudge";

        // Now wait for the slider's idle timer to close the gesture.
        test_waits::pumpUntil ([&] { return log.events.size() >= 2; });

        ASSERT_EQ (log.events.size(), 2u);
        EXPECT_TRUE (log.events[0].first);
        EXPECT_FALSE (log.events[1].first);
        // Never before the idle time (counted by the slider in whole
        // milliseconds); how late depends on the machine's load.
        EXPECT_GE (log.events[1].second - lastNudge, idleMs - 1.0);
        return;
    }
}

TEST (FeelSlider, IdleGestureEndsExactlyOnce)
{
    // On destruction, with a listener that ends it again from inside the end.
    {
        // Declared outside the slider's scope so it still counts the end the slider reports while
        // being destroyed.
        GestureCounter gestures;
        int onDragEndCalls = 0;
        {
            FeelSlider slider;
            slider.setRange (0.0, 10.0);
            slider.addListener (&gestures);
            // The handler ends the idle gesture again from inside the end. The test expects
            // neither a second end report nor a second call.
            slider.onDragEnd = [&] { ++onDragEndCalls; slider.endIdleGesture(); };
            // Both nudges share one idle gesture, hence one start.
            slider.nudge (1, false);
            slider.nudge (1, false);
            EXPECT_TRUE (slider.isIdleGestureOpen());
        }
        EXPECT_EQ (gestures.starts, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (onDragEndCalls, 1);
    }

    // A press closes the nudge gesture before the drag's own gesture opens.
    {
        FeelSlider slider;
        makeDraggable (slider, 0.0, 1000.0, 100.0);
        GestureCounter gestures;
        slider.addListener (&gestures);
        slider.nudge (1, false);
        // The press must close the open nudge gesture (the first end) before opening the drag's
        // own (the second start).
        slider.mouseDown (mouseEvent (slider, { 50, 50 }, Mods (Mods::leftButtonModifier)));
        EXPECT_FALSE (slider.isIdleGestureOpen());
        EXPECT_EQ (gestures.starts, 2);
        EXPECT_EQ (gestures.ends, 1);
        slider.mouseUp (mouseEvent (slider, { 50, 50 }, Mods (Mods::leftButtonModifier)));
        EXPECT_EQ (gestures.ends, 2);
        slider.removeListener (&gestures);
    }

    // A nudge while the mouse drags belongs to the drag's gesture.
    {
        FeelSlider slider;
        makeDraggable (slider, 0.0, 1000.0, 100.0);
        slider.setFeel (unitGrid());
        GestureCounter gestures;
        slider.addListener (&gestures);
        slider.mouseDown (mouseEvent (slider, { 50, 50 }, Mods (Mods::leftButtonModifier)));
        // The nudge moves the value one unit but opens no idle gesture of its own, so the start
        // count stays at 1.
        EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_EQ (slider.getValue(), 101.0);
        EXPECT_FALSE (slider.isIdleGestureOpen());
        EXPECT_EQ (gestures.starts, 1);
        slider.mouseUp (mouseEvent (slider, { 50, 50 }, Mods (Mods::leftButtonModifier)));
        EXPECT_EQ (gestures.ends, 1);
        // Once the drag has ended, nudges open their own gesture again.
        slider.nudge (1, false);
        EXPECT_TRUE (slider.isIdleGestureOpen());
        EXPECT_EQ (gestures.starts, 2);
        slider.endIdleGesture();
        EXPECT_EQ (gestures.ends, 2);
        slider.removeListener (&gestures);
    }

    // A disabled slider neither nudges nor opens a gesture.
    {
        FeelSlider slider;
        slider.setRange (0.0, 10.0);
        slider.setEnabled (false);
        // Disabled, three nudges change nothing and open no gesture.
        slider.nudge (3, false);
        EXPECT_EQ (slider.getValue(), 0.0);
        EXPECT_FALSE (slider.isIdleGestureOpen());
    }
}
