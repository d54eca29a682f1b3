#include "engine/EngineSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using pelorbank::engine::EngineSettings;
using pelorbank::engine::SettingsSnapshot;

namespace
{
EngineSettings build (const SettingsSnapshot& snapshot)
{
    EngineSettings s;
    s.driveDb = 99.0; // the builder must start from the defaults, not from what it is given
    return pelorbank::engine::buildEngineSettings (s, snapshot);
}

SettingsSnapshot withStyle (int style, float punch = 50.0f)
{
    SettingsSnapshot snap;
    snap.style = style;
    snap.punch = punch;
    return snap;
}
} // namespace

TEST (EngineSettings, StyleAndPunchSetTheClipOffsetAndStyleConstants)
{
    struct Case
    {
        int style;
        float punch;
        double clipOffset;
        int stages;
        double takeover, slope, boostRange, gate, relax;
    };
    const Case cases[] = {
        { 0, 50.0f, 3.0, 4, 5, -1, 3, 0, 0 },    { 1, 50.0f, 0.75, 3, 5, -1, 3, 0, 0 },
        { 2, 50.0f, 0.75, 3, 3, -2, 2, 0.5, 1 }, { 0, 100.0f, 1.0, 4, 5, -1, 3, 0, 0 },
        { 1, 100.0f, -1.25, 3, 5, -1, 3, 0, 0 }, { 2, 0.0f, 2.75, 3, 3, -2, 2, 0.5, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "style " << c.style << " punch " << c.punch);
        const auto s = build (withStyle (c.style, c.punch));
        EXPECT_DOUBLE_EQ (s.clipOffsetDb, c.clipOffset);
        EXPECT_EQ (s.stageCount, c.stages);
        EXPECT_EQ (s.fastTakeoverDb, c.takeover);
        EXPECT_EQ (s.dominanceMaxReductionDb, c.takeover);
        EXPECT_EQ (s.fastTakeoverSlope, c.slope);
        EXPECT_EQ (s.boostRangeDb, c.boostRange);
        EXPECT_EQ (s.lowGateLevel, c.gate);
        EXPECT_EQ (s.adaptiveRelax, c.relax);
    }
}

TEST (EngineSettings, RoundsTheFloatTheHostHoldsNotItsDecimalText)
{
    struct Case
    {
        float drive;
        double expected;
    };
    // 1.005f is 1.00499999523... and so rounds down.
    const Case cases[] = { { 1.005f, 1.0 }, { 1.25f, 1.25 }, { 29.999f, 30.0 }, { 0.004f, 0.0 }, { 12.345f, 12.35 } };
    for (const auto& c : cases)
    {
        SettingsSnapshot snap;
        snap.drive = c.drive;
        EXPECT_DOUBLE_EQ (build (snap).driveDb, c.expected) << c.drive;
    }
}

TEST (EngineSettings, ReleasePercentMapsToMilliseconds)
{
    struct Case
    {
        float percent;
        double ms;
    };
    const Case cases[] = { { 0.0f, 1000.0 * std::pow (10.0, -0.5) },
                           { 50.0f, 1000.0 },
                           { 100.0f, 1000.0 * std::pow (10.0, 0.5) },
                           { 75.04f, 1000.0 * std::pow (10.0, 0.25) } };
    for (const auto& c : cases)
    {
        SettingsSnapshot snap;
        snap.release = c.percent;
        EXPECT_NEAR (build (snap).releaseMs, c.ms, 1e-9 * c.ms) << c.percent;
    }
    SettingsSnapshot half;
    EXPECT_EQ (build (half).releaseMs, 1000.0);
}

TEST (EngineSettings, LiveShortensTheLookAheadAndDropsTheLowSplit)
{
    SettingsSnapshot snap;
    snap.live = true;
    snap.attack = 5.0f;
    const auto live = build (snap);
    EXPECT_TRUE (live.live);
    EXPECT_EQ (live.attackMs, 1.0);
    EXPECT_EQ (live.minLookAheadMs, 1.0);
    EXPECT_EQ (live.lowSplitHz, 0.0);

    snap.attack = 0.3f;
    EXPECT_EQ (build (snap).attackMs, 0.3);

    snap.live = false;
    snap.attack = 5.0f;
    const auto master = build (snap);
    EXPECT_FALSE (master.live);
    EXPECT_EQ (master.attackMs, 5.0);
    EXPECT_EQ (master.minLookAheadMs, 10.0);
    EXPECT_EQ (master.lowSplitHz, 120.0);
}

TEST (EngineSettings, SnapshotSwitchesAndLinkReachTheRecord)
{
    SettingsSnapshot snap;
    snap.curve = false;
    snap.link = 33.36f; // 33.35f is held as 33.3499... and would round down
    snap.contain = false;
    snap.codecMarginAuto = true;
    snap.ceiling = -0.555f;
    auto s = build (snap);
    EXPECT_EQ (s.clipKnee, 0.1);
    EXPECT_DOUBLE_EQ (s.link, 0.334);
    EXPECT_FALSE (s.contain);
    EXPECT_TRUE (s.codecMarginAuto);
    EXPECT_DOUBLE_EQ (s.ceilingDb, -0.56);

    snap.curve = true;
    EXPECT_EQ (build (snap).clipKnee, 0.03);
}

TEST (EngineSettings, FixedValuesDifferFromTheConstructorDefaults)
{
    const EngineSettings ctor;
    const auto s = build (SettingsSnapshot {});
    // Constructor defaults that every build replaces.
    EXPECT_EQ (ctor.minHoldMs, 5.0);
    EXPECT_EQ (s.minHoldMs, 0.0);
    EXPECT_EQ (s.bassLockPeriods, 2);
    EXPECT_EQ (s.holdReleaseMs, 1.0);
    EXPECT_EQ (s.slowAttackMs, 20.0);
    EXPECT_EQ (s.slowScale, 1.0);
    EXPECT_TRUE (s.correctionOn);
    EXPECT_TRUE (s.adaptiveClip);
    EXPECT_EQ (s.adaptiveAttackMs, 10.0);
    EXPECT_EQ (s.correctionLink, 1.0);
    EXPECT_FALSE (s.lowAdaptive);
    EXPECT_TRUE (s.bassBandOn);
    EXPECT_EQ (s.bassBandOffsetDb, 1.0);
    EXPECT_EQ (s.bassSplitHz, 300.0);
    EXPECT_EQ (s.adaptiveHoldMs, 25.0);
    EXPECT_EQ (s.adaptiveDelayMs, 25.0);
    EXPECT_EQ (s.bassBoostDb, 12.0);
    EXPECT_EQ (s.dominanceRatio, 0.9);
    EXPECT_FALSE (s.preLimitOn);
    EXPECT_TRUE (s.truePeak);
    EXPECT_EQ (s.stereoLink, 1.0);
}
