#include "engine/BassPeriodDetector.h"

#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using pelorbank::engine::BassPeriodDetector;

namespace
{
constexpr double pi = 3.14159265358979323846;

// As the engine sets it up with its built settings: default hold 0, lock
// periods 2, hold cap 30 ms, bass attack time 0 (which means 50 ms).
BassPeriodDetector makeDetector (double fs, int32_t holdCap, int32_t defaultHold = 0, int32_t lockPeriods = 2)
{
    BassPeriodDetector detector;
    detector.setEnvelopeTimes (0.0);
    detector.reset (fs, static_cast<int32_t> (std::floor (0.1 * fs + 0.5)));
    detector.setDefaultHold (defaultHold);
    detector.setHoldCap (holdCap);
    detector.setLockPeriods (lockPeriods);
    return detector;
}

struct Trace
{
    std::vector<int32_t> hold, consistent, period;
};

Trace run (BassPeriodDetector& detector, double fs, double hz, double seconds, double amplitude = 0.5)
{
    Trace t;
    const auto length = static_cast<std::size_t> (seconds * fs);
    for (std::size_t n = 0; n < length; ++n)
    {
        const double x = hz > 0.0 ? amplitude * std::sin (2.0 * pi * hz * static_cast<double> (n) / fs) : 0.0;
        t.hold.push_back (detector.process (x));
        t.consistent.push_back (detector.consistentCount());
        t.period.push_back (detector.lastPeriod());
    }
    return t;
}
} // namespace

//==============================================================================
struct ToneCase
{
    double rate;
    double hz;
    int32_t lockPeriods;
    int32_t holdCap;
    int32_t defaultHold;
    int32_t period; // expected last period once settled; 0: never a period
    int32_t hold;   // expected hold once settled
};

// Steady tones: periods from 150 Hz down to 20 Hz count and give 0.575 of a
// period (exactly 460 for 800 samples), capped; tones outside never give a
// period or a hold, not even without a lock; silence keeps the default.
TEST (BassPeriodDetector, SteadyTonesSettleOnTheirHold)
{
    const ToneCase cases[] = {
        { 48000.0, 0.0, 2, 1440, 0, 0, 0 },        // silence
        { 48000.0, 60.0, 2, 1440, 0, 800, 460 },   // 800 x 0.575 = 460, not 459
        { 48000.0, 150.0, 2, 1440, 0, 320, 184 },  // shortest period that counts
        { 48000.0, 20.0, 2, 1440, 0, 2400, 1380 }, // longest period that counts
        { 48000.0, 160.0, 2, 1440, 0, 0, 0 },      // too short a period
        { 48000.0, 15.0, 2, 1440, 0, 0, 0 },       // too long a period
        { 48000.0, 160.0, 0, 1440, 0, 0, 0 },
        { 48000.0, 15.0, 0, 1440, 0, 0, 0 },
        { 96000.0, 60.0, 2, 2880, 0, 1600, 920 },  // periods scale with the rate
        { 48000.0, 60.0, 2, 300, 0, 800, 300 },    // capped
        { 48000.0, 60.0, 2, 500, 600, 800, 500 },  // a default above the cap is capped too
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.rate << ", lock " << c.lockPeriods << ", cap "
                                         << c.holdCap << ", default " << c.defaultHold);
        BassPeriodDetector detector = makeDetector (c.rate, c.holdCap, c.defaultHold, c.lockPeriods);
        const Trace t = run (detector, c.rate, c.hz, 2.0);

        const std::size_t settled = t.hold.size() / 2;
        for (std::size_t n = settled; n < t.hold.size(); ++n)
        {
            ASSERT_EQ (t.hold[n], c.hold) << "sample " << n;
            ASSERT_EQ (t.period[n], c.period) << "sample " << n;
        }
        for (std::size_t n = 0; n < t.hold.size(); ++n)
        {
            ASSERT_LE (t.hold[n], c.holdCap) << "sample " << n;
            if (c.period == 0)
            {
                ASSERT_EQ (t.period[n], 0) << "sample " << n;
                ASSERT_EQ (t.hold[n], c.hold) << "sample " << n;
            }
        }
    }
}

// A tone whose period does not count ends the hold of the bass before it,
// as silence does: 60 Hz, then 160 Hz (or 15 Hz) at once.
TEST (BassPeriodDetector, HoldEndsWhenTheToneLeavesTheBassRange)
{
    for (const double next : { 160.0, 15.0 })
    {
        SCOPED_TRACE (next);
        BassPeriodDetector detector = makeDetector (48000.0, 1440);
        ASSERT_EQ (run (detector, 48000.0, 60.0, 1.0).hold.back(), 460);
        const Trace t = run (detector, 48000.0, next, 1.0);
        EXPECT_EQ (t.hold.back(), 0);
        EXPECT_EQ (t.period.back(), 0);
    }
}

// With lock periods 2 the hold changes only once two consecutive periods
// have each agreed with their predecessor, and then goes straight to 460;
// without a lock the first full period already sets it.
TEST (BassPeriodDetector, LockPeriodsDelayTheHoldUntilPeriodsAgree)
{
    std::size_t lockedAt[2] = { 0, 0 };
    for (const int32_t lock : { 2, 0 })
    {
        SCOPED_TRACE (lock);
        BassPeriodDetector detector = makeDetector (48000.0, 1440, 0, lock);
        const Trace t = run (detector, 48000.0, 60.0, 0.5);

        std::size_t first = t.hold.size();
        for (std::size_t n = 0; n < t.hold.size() && first == t.hold.size(); ++n)
            if (t.hold[n] != 0)
                first = n;
        ASSERT_LT (first, t.hold.size());
        if (lock == 2)
        {
            EXPECT_EQ (t.hold[first], 460);
            EXPECT_GE (t.consistent[first], 2);
            for (std::size_t n = first; n < t.hold.size(); ++n)
                ASSERT_EQ (t.hold[n], 460) << "sample " << n;
        }
        lockedAt[lock == 2 ? 0 : 1] = first;
    }
    // Two more periods must pass with the lock.
    EXPECT_GE (lockedAt[0], lockedAt[1] + 2 * 800 - 10);
}

// When the tone stops the hold stays until the bass no longer counts, then
// falls back to the default by exactly one sample every 8 samples.
TEST (BassPeriodDetector, HoldFallsOneSamplePerEightAfterToneStops)
{
    const double fs = 48000.0;
    BassPeriodDetector detector = makeDetector (fs, 1440);
    const Trace tone = run (detector, fs, 60.0, 1.0);
    ASSERT_EQ (tone.hold.back(), 460);
    const Trace after = run (detector, fs, 0.0, 1.0);

    std::size_t start = 0;
    while (start < after.hold.size() && after.hold[start] == 460)
        ++start;
    ASSERT_LT (start, static_cast<std::size_t> (0.1 * fs)); // within 100 ms

    // Sample start is the first step down; one more every 8 samples.
    for (std::size_t k = 0; start + k < after.hold.size(); ++k)
    {
        const auto steps = static_cast<int32_t> (k / 8 + 1);
        ASSERT_EQ (after.hold[start + k], std::max (0, 460 - steps)) << "sample " << k << " after the decay began";
    }
}

// Processing and the setters never allocate; a reset starts over exactly.
TEST (BassPeriodDetector, NoAllocationAndResetStartsOver)
{
    BassPeriodDetector detector = makeDetector (48000.0, 1440);
    const Trace first = run (detector, 48000.0, 60.0, 0.3);
    {
        testing_support::AllocationCounter counter;
        for (int n = 0; n < 48000; ++n)
            detector.process (0.4 * std::sin (2.0 * pi * 45.0 * n / 48000.0));
        detector.setEnvelopeTimes (120.0);
        detector.setEnvelopeTimes (0.0);
        detector.reset (48000.0, 4800);
        detector.setHoldCap (1440);
        EXPECT_EQ (counter.count(), 0u);
    }
    const Trace again = run (detector, 48000.0, 60.0, 0.3);
    EXPECT_EQ (again.hold, first.hold);
    EXPECT_EQ (again.period, first.period);
}
