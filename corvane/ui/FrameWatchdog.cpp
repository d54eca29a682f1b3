/*
 * Calls onStall on timer ticks once no frame has been recorded for stallThresholdSeconds while the
 * owner is active. Each stalled tick passes the time since the previous stalled tick, and a tick
 * that is not stalled resets that chain.
 */
#include "corvane/ui/FrameWatchdog.h"

#include <algorithm>

namespace corvane::ui
{
    FrameWatchdog::~FrameWatchdog()
    {
        stopTimer();
    }

    double FrameWatchdog::clockSeconds()
    {
        return juce::Time::getMillisecondCounterHiRes() / 1000.0;
    }

    void FrameWatchdog::start()
    {
        // Ticks every 1000 / fps ms: 33 ms at 30 fps.
        if (fps <= 0)
            stopTimer();
        else
            startTimer (1000 / fps);
    }

    void FrameWatchdog::timerCallback()
    {
        tick (clockSeconds());
    }

    void FrameWatchdog::tick (double nowSeconds)
    {
        // Inactive ticks disarm, so the next active tick starts timing afresh.
        if (isActive && ! isActive())
        {
            armedSinceSeconds = -1.0;
            lastTickSeconds = -1.0;
            return;
        }

        if (armedSinceSeconds < 0.0)
            armedSinceSeconds = nowSeconds;

        // Counting from arming as well means a newly active owner waits the full threshold even
        // when no frame has ever come.
        const auto gap = nowSeconds - std::max (lastFrameSeconds, armedSinceSeconds);

        if (stallThresholdSeconds > gap)
        {
            lastTickSeconds = -1.0;
            return;
        }

        // The first stalled tick reports one timer period; later ones the
        // measured gap, capped so a long hiccup does not jump animations.
        const auto dtMs = lastTickSeconds >= 0.0
                              ? std::clamp ((nowSeconds - lastTickSeconds) * 1000.0, 0.0, 100.0)
                              : (fps < 2 ? 1000.0 : 1000.0 / fps);
        // Only stalled ticks record their time; a frame arriving clears it.
        lastTickSeconds = nowSeconds;

        if (onStall)
            onStall ((float) dtMs);
    }
}
