#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace corvane::ui
{
    // Keeps a window animating when the display's vertical-blank callbacks stop
    // coming: once no frame has arrived for the threshold while the owner is
    // active, every timer tick calls onStall. Message thread only.
    class FrameWatchdog : public juce::Timer
    {
    public:
        FrameWatchdog() = default;
        ~FrameWatchdog() override;

        // Starts the timer at fps (stops it when fps is not positive).
        void start();

        void timerCallback() override;

        // One timer step at the given clock reading, in seconds.
        void tick (double nowSeconds);

        // The clock that lastFrameSeconds must be written on, in seconds.
        static double clockSeconds();

        // Called on each stalled tick with the milliseconds since the previous one.
        std::function<void (float)> onStall;
        // While this returns false the watchdog stays disarmed; empty counts as active.
        std::function<bool()> isActive;

        double stallThresholdSeconds = 0.25;
        int fps = 30;
        // Written by the owner at every frame; -1 = no frame yet.
        double lastFrameSeconds = -1.0;

    private:
        double armedSinceSeconds = -1.0; // first active tick since the owner was last inactive
        double lastTickSeconds = -1.0;   // previous tick, while ticks are stalled
    };
}
