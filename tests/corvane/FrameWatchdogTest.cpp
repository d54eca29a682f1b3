/*
 * Checks that FrameWatchdog reports stalls through onStall when its ticks go on without a newer
 * lastFrameSeconds. The tests expect no report until 0.25 s have passed, and the first report
 * gives one frame period at fps. Each later report gives the measured gap between ticks in
 * milliseconds, capped at 100. A new frame, or a spell where isActive returns false, resets this.
 * The last two tests drive start(), and the final one runs real timer callbacks.
 */
#include "corvane/ui/FrameWatchdog.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <vector>

using corvane::ui::FrameWatchdog;

namespace
{
    // A watchdog whose stall calls are recorded.
    struct Recorded
    {
        FrameWatchdog watchdog;
        // Each stall's dt, in the order onStall was called.
        std::vector<float> stalls;
        // Read through isActive on every tick, so a test can hide or show the owner between ticks.
        bool active = true;

        Recorded()
        {
            // The lambdas capture this, so they refer to this object's fields for as long as it
            // lives.
            watchdog.onStall = [this] (float dt) { stalls.push_back (dt); };
            watchdog.isActive = [this] { return active; };
        }
    };

    // Matches the 33 ms interval start() sets at the default rate.
    constexpr double tickSeconds = 0.033; // the 30 Hz timer's period
}

TEST (FrameWatchdog, FramesEvery16msNeverStall)
{
    Recorded r;
    double now = 100.0;

    for (int i = 0; i < 600; ++i)
    {
        now += 0.016;
        r.watchdog.lastFrameSeconds = now;

        // Ticks on every other frame, 10 ms after a frame, so no tick ever sees a gap near 0.25 s.
        if (i % 2 == 0)
            r.watchdog.tick (now + 0.010);
    }

    EXPECT_TRUE (r.stalls.empty());
}

TEST (FrameWatchdog, FirstStallComesAfterTheThresholdThenReportsMeasuredGapsCapped)
{
    Recorded r;
    const double lastFrame = 50.0;
    r.watchdog.lastFrameSeconds = lastFrame;
    // This tick arms the watchdog, and the threshold is counted from here.
    r.watchdog.tick (lastFrame); // armed while frames still came

    double now = lastFrame;
    // With 33 ms steps, seven ticks reach 0.231 s and the eighth reaches 0.264 s, so the loop ends
    // on the eighth.
    while (r.stalls.empty())
    {
        now += tickSeconds;
        r.watchdog.tick (now);
    }

    EXPECT_GE (now - lastFrame, 0.25);
    EXPECT_LT (now - lastFrame, 0.25 + tickSeconds);
    // The first report is one period at 30 fps, not the 264 ms that actually passed.
    EXPECT_NEAR (r.stalls[0], 1000.0f / 30.0f, 1e-4f);

    r.watchdog.tick (now + 0.040);
    // Later reports are tick-to-tick gaps: 40 ms here, then 500 ms capped to 100.
    r.watchdog.tick (now + 0.040 + 0.5); // a long hiccup
    ASSERT_EQ (r.stalls.size(), 3u);
    EXPECT_NEAR (r.stalls[1], 40.0f, 1e-3f);
    EXPECT_FLOAT_EQ (r.stalls[2], 100.0f);

    // A new frame ends the stall; the next stall starts over with one period.
    now += 1.0;
    r.watchdog.lastFrameSeconds = now;
    r.watchdog.tick (now + 0.010);
    // This tick is 0.30 s after the new frame, past the threshold, so the stall starts over with
    // one period.
    r.watchdog.tick (now + 0.30);
    ASSERT_EQ (r.stalls.size(), 4u);
    EXPECT_NEAR (r.stalls[3], 1000.0f / 30.0f, 1e-4f);
}

TEST (FrameWatchdog, FirstStallPeriodFollowsTheRate)
{
    struct Case { int fps; float expectedMs; };
    for (const auto c : { Case { 60, 1000.0f / 60.0f }, Case { 1, 1000.0f } })
    {
        Recorded r;
        r.watchdog.fps = c.fps;
        // Arms at 10.0; 10.3 is 0.3 s later, enough at any rate.
        r.watchdog.tick (10.0);
        r.watchdog.tick (10.3);
        ASSERT_EQ (r.stalls.size(), 1u) << c.fps;
        EXPECT_NEAR (r.stalls[0], c.expectedMs, 1e-3f) << c.fps;
    }
}

TEST (FrameWatchdog, InactiveOwnerNeverStallsAndRearmsFromItsFirstActiveTick)
{
    Recorded r;
    r.watchdog.lastFrameSeconds = 1.0; // long ago
    r.active = false;

    for (double now = 2.0; now < 5.0; now += tickSeconds)
        r.watchdog.tick (now);

    EXPECT_TRUE (r.stalls.empty());

    r.active = true;
    // 5.2 is 0.20 s after this arming tick and 5.26 is 0.26 s after it.
    r.watchdog.tick (5.0); // arms here, despite the old frame time
    r.watchdog.tick (5.2);
    EXPECT_TRUE (r.stalls.empty());
    r.watchdog.tick (5.26);
    EXPECT_EQ (r.stalls.size(), 1u);

    // Hiding mid-stall forgets the stall: showing again waits the threshold.
    r.active = false;
    r.watchdog.tick (5.3);
    r.active = true;
    // Rearms at 5.4, so 5.6 is only 0.2 s in.
    r.watchdog.tick (5.4);
    r.watchdog.tick (5.6);
    EXPECT_EQ (r.stalls.size(), 1u);
}

TEST (FrameWatchdog, EmptyCallbacksCountAsActiveAndAreSafe)
{
    FrameWatchdog watchdog;
    watchdog.tick (1.0);
    // The 1 s gap is past the threshold, so this reaches the stall path with onStall empty.
    watchdog.tick (2.0); // stalls with no callback to call
    SUCCEED();
}

TEST (FrameWatchdog, StartUsesTheRateAndZeroStops)
{
    FrameWatchdog watchdog;
    watchdog.start();
    EXPECT_TRUE (watchdog.isTimerRunning());
    // 33 ms is 1000 / 30 with the fraction dropped.
    EXPECT_EQ (watchdog.getTimerInterval(), 33);

    watchdog.fps = 0;
    watchdog.start();
    EXPECT_FALSE (watchdog.isTimerRunning());

    watchdog.fps = -5;
    watchdog.start();
    EXPECT_FALSE (watchdog.isTimerRunning());
}

TEST (FrameWatchdog, DrivesStallsFromTheRealTimerWhenFramesStop)
{
    Recorded r;
    // Frame time is taken from the watchdog's own clock, so the timer's ticks measure from it.
    r.watchdog.lastFrameSeconds = FrameWatchdog::clockSeconds();
    r.watchdog.start();

    const bool stalled = test_waits::pumpUntil ([&] { return r.stalls.size() >= 2; });
    // Stops the timer before any assert can end the test, so no callback runs into a destroyed r.
    r.watchdog.stopTimer();

    ASSERT_TRUE (stalled);
    EXPECT_NEAR (r.stalls[0], 1000.0f / 30.0f, 1e-4f);
    // Reports after the first are tick gaps, so they stay at or under the 100 ms cap.
    for (size_t i = 1; i < r.stalls.size(); ++i)
        EXPECT_LE (r.stalls[i], 100.0f);
}
