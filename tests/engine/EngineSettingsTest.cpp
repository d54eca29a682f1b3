/*
 * Checks how a SettingsSnapshot becomes EngineSettings through buildEngineSettings, how
 * clampToRanges pulls every field into its range, and that a LimiterEngine limits without
 * allocating whatever those settings hold. The first group of tests traces snapshot values to
 * fixed fields and rounded numbers. The second group uses the doubleFields table of member
 * pointers to feed each field NaN, infinities and ±1e30. It then checks the clamped record bit by
 * bit with sameSettings. Finally it drives engines through prepare, setSettings and processBlock
 * via expectSoundOutput.
 */
#include "common/AllocationCounter.h"
#include "common/FloatCeiling.h"
#include "common/TestNoise.h"
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using pelorbank::engine::EngineSettings;
using pelorbank::engine::LimiterEngine;
using pelorbank::engine::SettingsSnapshot;

namespace
{
EngineSettings build (const SettingsSnapshot& snapshot)
{
    EngineSettings s;
    s.driveDb = 99.0; // the builder must start from the defaults, not from what it is given
    return pelorbank::engine::buildEngineSettings (s, snapshot);
}

// Leaves every other snapshot field at its default; punch defaults to 50 so most cases only need a
// style.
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
    // In these cases each 50 points of punch lowers the clip offset by 2 dB: style 0 goes from 3.0
    // at 50 to 1.0 at 100, style 1 from 0.75 to -1.25, and style 2 from 2.75 at 0 to 0.75 at 50.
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
        // Exact equality is used because these are fixed constants picked per style, not computed
        // values.
        EXPECT_EQ (s.fastTakeoverDb, c.takeover);
        // The dominance limit is expected to follow the takeover value for every style.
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
    // Rounding is to two decimals of the float itself: 12.345f is held just above 12.345 and
    // becomes 12.35, 29.999f reaches 30.0, and 0.004f drops to 0.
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
    // The percent maps as 1000 * 10^((percent - 50) / 100), so 0 gives about 316 ms and 100 about
    // 3162 ms; 75.04 expects 10^0.25, not 10^0.2504, so the percent is rounded before the mapping.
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
    // A default snapshot must give exactly 1000 ms, not merely a value within the tolerance above.
    SettingsSnapshot half;
    EXPECT_EQ (build (half).releaseMs, 1000.0);
}

TEST (EngineSettings, LiveShortensTheLookAheadAndDropsTheLowSplit)
{
    SettingsSnapshot snap;
    snap.liveQuality = true;
    snap.attack = 5.0f;
    const auto live = build (snap);
    EXPECT_TRUE (live.live);
    EXPECT_EQ (live.attackMs, 1.0);
    EXPECT_EQ (live.minLookAheadMs, 1.0);
    EXPECT_EQ (live.lowSplitHz, 0.0);

    // In live mode attacks under 1 ms pass through unchanged; only longer ones are cut to 1 ms.
    snap.attack = 0.3f;
    EXPECT_EQ (build (snap).attackMs, 0.3);

    snap.liveQuality = false;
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
    // -0.555f is held as about -0.5550000072, so two-decimal rounding takes it to -0.56.
    EXPECT_DOUBLE_EQ (s.ceilingDb, -0.56);

    snap.curve = true;
    // The curve switch only picks between two fixed knees, 0.1 when off and 0.03 when on.
    EXPECT_EQ (build (snap).clipKnee, 0.03);
}

TEST (EngineSettings, FixedValuesDifferFromTheConstructorDefaults)
{
    const EngineSettings ctor;
    const auto s = build (SettingsSnapshot {});
    // Constructor defaults that every build replaces.
    EXPECT_EQ (ctor.minHoldMs, 5.0);
    EXPECT_EQ (s.minHoldMs, 0.0);
    // With a default snapshot the build writes each of these fixed values, whatever the record
    // held before.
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

//==============================================================================
// Settings that reach the engine directly, without the parameters' ranges.
namespace
{
// Pairs a printable name with a pointer to a double member, so the range tests can loop over the
// fields below and name the one that fails.
struct DoubleField
{
    const char* name;
    double EngineSettings::*field;
};

// Stringizes the member name, so the trace text and the pointer cannot drift apart.
#define FIELD(name) DoubleField { #name, &EngineSettings::name }
const DoubleField doubleFields[] = {
    FIELD (driveDb), FIELD (ceilingDb), FIELD (attackMs), FIELD (minLookAheadMs), FIELD (minHoldMs),
    FIELD (bassHoldMaxMs), FIELD (bassAttackMs), FIELD (holdReleaseMs), FIELD (slowAttackMs), FIELD (releaseMs),
    FIELD (slowScale), FIELD (secondaryHoldMs), FIELD (clipOffsetDb), FIELD (clipKnee), FIELD (adaptiveAttackMs),
    FIELD (adaptiveReleaseMs), FIELD (correctionLink), FIELD (lowSubtract), FIELD (lowSplitHz), FIELD (midSplitHz),
    FIELD (lowClipOffsetDb), FIELD (preLimitBalance), FIELD (preLimitSlowScale), FIELD (preLimitMarginDb),
    FIELD (preLimitEnvAttackMs), FIELD (bassBandOffsetDb), FIELD (lowGateLevel), FIELD (bassSplitHz),
    FIELD (adaptiveHoldMs), FIELD (adaptiveDelayMs), FIELD (lowAdaptiveAttackMs), FIELD (lowAdaptiveReleaseMs),
    FIELD (lowLimitMarginDb), FIELD (dominanceMaxReductionDb), FIELD (fastTakeoverDb), FIELD (fastTakeoverSlope),
    FIELD (slowSkipLowRatio), FIELD (bassBoostDb), FIELD (boostRangeDb), FIELD (adaptiveRelax),
    FIELD (codecMarginScaleDb), FIELD (relaxGateLevel), FIELD (dominanceReleaseMs), FIELD (dominanceRatio),
    FIELD (slowOnlyLowRatio), FIELD (preLimitEnvReleaseMs), FIELD (preLimitExponent), FIELD (preLimitLowReleaseMs),
    FIELD (preLimitHoldMaxMs), FIELD (preLimitRestReleaseMs), FIELD (preLimitRestHoldMs), FIELD (link),
    FIELD (stereoLink),
};
#undef FIELD

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Compares bit patterns rather than values, so a NaN matches an identical NaN and -0.0 does not
// match 0.0, which == would not tell apart.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

// Every field, the integers too, equal to the bit.
bool sameSettings (const EngineSettings& a, const EngineSettings& b)
{
    for (const auto& f : doubleFields)
        if (! sameBits (a.*f.field, b.*f.field))
            return false;
    // The two integer fields sit outside the double table and are compared directly.
    return a.bassLockPeriods == b.bassLockPeriods && a.stageCount == b.stageCount;
}

// Takes the settings by value, so the caller's record stays as it was.
EngineSettings clamped (EngineSettings s)
{
    pelorbank::engine::clampToRanges (s);
    return s;
}

// Loud noise, driven well over the ceiling, the pre-limiter and the codec
// margin on, so that every stage works: each output sample must be a
// number at or under full scale (every ceiling is at most 0 dB), and no
// allocation may happen once prepared.
void expectSoundOutput (LimiterEngine& engine)
{
    testing_support::Noise noise;
    std::vector<float> left (4096), right (4096);
    for (int block = 0; block < 3; ++block)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = static_cast<float> (noise.next());
            right[i] = static_cast<float> (noise.next());
        }
        // Created after the noise is filled, so only allocations made inside processBlock are
        // counted.
        testing_support::AllocationCounter counter;
        engine.processBlock (left.data(), right.data(), static_cast<int32_t> (left.size()), nullptr);
        ASSERT_EQ (counter.count(), 0u);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::fabs (left[i]) <= 1.0f && std::fabs (right[i]) <= 1.0f) << left[i] << " " << right[i];
    }
    // The reported ceiling and codec margin must stay finite even when a setting fed to the engine
    // was not.
    EXPECT_TRUE (std::isfinite (engine.effectiveCeilingDb()));
    EXPECT_TRUE (std::isfinite (engine.codecMarginDb()));
}

// Drive of 12 dB pushes the noise well over the ceiling; the switches are set after building
// because the build leaves preLimitOn off.
EngineSettings workingSettings()
{
    SettingsSnapshot snap;
    snap.drive = 12.0f;
    EngineSettings s;
    pelorbank::engine::buildEngineSettings (s, snap);
    s.preLimitOn = true;
    s.codecMarginAuto = true;
    s.lowMixOn = true;
    return s;
}
} // namespace

TEST (EngineSettingsRanges, EveryFieldBringsNanInfinitiesAndHugeValuesIntoItsRange)
{
    const EngineSettings defaults;
    const auto base = workingSettings();
    for (const auto& f : doubleFields)
    {
        SCOPED_TRACE (f.name);
        auto withValue = [&] (double v) {
            auto s = base;
            s.*f.field = v;
            return clamped (s);
        };
        // Probing with ±1e30 finds the ends of each field's range, assuming every range lies
        // inside those values.
        const double lowest = withValue (-1.0e30).*f.field;
        const double highest = withValue (1.0e30).*f.field;
        ASSERT_TRUE (std::isfinite (lowest) && std::isfinite (highest));
        EXPECT_LE (lowest, highest);
        // Infinities must land on exactly the same ends as the huge finite values.
        EXPECT_TRUE (sameBits (withValue (-inf).*f.field, lowest));
        EXPECT_TRUE (sameBits (withValue (inf).*f.field, highest));
        EXPECT_TRUE (sameBits (withValue (notANumber).*f.field, defaults.*f.field)) << "NaN takes the default";
        // The constructor default must itself lie inside the range, or the NaN fallback would
        // leave the field out of range.
        EXPECT_TRUE (defaults.*f.field >= lowest && defaults.*f.field <= highest);

        // Only the field given changes.
        auto expected = base;
        // A clamped -infinity should differ from the base only in this one field; every other
        // field must keep its bits.
        expected.*f.field = lowest;
        EXPECT_TRUE (sameSettings (withValue (-inf), expected));
    }
}

// Clamping must be the identity inside the ranges: defaults, the working settings and builds at
// the ends of the user's ranges must come back bit for bit.
TEST (EngineSettingsRanges, SettingsInsideTheirRangesKeepEveryBit)
{
    std::vector<EngineSettings> inside { EngineSettings {}, workingSettings() };
    for (int style = 0; style < 3; ++style)
        for (const bool live : { false, true })
        {
            SettingsSnapshot snap;
            snap.style = style;
            snap.liveQuality = live;
            snap.curve = style != 1;
            // The ends of the user's ranges; the ceiling lowered as dither lowers it.
            snap.drive = style == 0 ? 30.0f : 0.0f;
            snap.ceiling = style == 2 ? 0.0f : -12.01f;
            snap.attack = style == 1 ? 0.1f : 10.0f;
            // Gives punch 0, 50 and 100 across the three styles, covering both ends and the
            // middle.
            snap.punch = static_cast<float> (style * 50);
            snap.release = style == 0 ? 0.0f : 100.0f;
            snap.link = style == 0 ? 0.0f : 100.0f;
            EngineSettings s;
            inside.push_back (pelorbank::engine::buildEngineSettings (s, snap));
        }
    for (const auto& s : inside)
        EXPECT_TRUE (sameSettings (clamped (s), s));
}

TEST (EngineSettingsRanges, UserFieldsTakeTheRangesOfTheirParameters)
{
    struct Case
    {
        const char* field;
        double EngineSettings::*member;
        double below, lowest, above, highest;
    };
    // Each case sets a value past one end and expects that end back, for example a drive of 40 dB
    // clamped to 30 dB and a ceiling of -100 dB raised to -24 dB.
    const Case cases[] = {
        { "driveDb", &EngineSettings::driveDb, -3.0, 0.0, 40.0, 30.0 },
        { "ceilingDb", &EngineSettings::ceilingDb, -100.0, -24.0, 3.0, 0.0 },
        { "attackMs", &EngineSettings::attackMs, 0.0, 0.1, 1.0e6, 10.0 },
        { "minLookAheadMs", &EngineSettings::minLookAheadMs, -1.0, 0.0, 1.0e6, 10.0 },
        { "clipKnee", &EngineSettings::clipKnee, 0.0, 0.005, 2.0, 0.5 },
        { "link", &EngineSettings::link, -0.5, 0.0, 1.5, 1.0 },
        { "releaseMs", &EngineSettings::releaseMs, -1.0, 0.0, 1.0e9, 10000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.field);
        EngineSettings s;
        s.*c.member = c.below;
        EXPECT_EQ (clamped (s).*c.member, c.lowest);
        s.*c.member = c.above;
        EXPECT_EQ (clamped (s).*c.member, c.highest);
    }

    struct IntCase
    {
        int32_t value, stages, periods;
    };
    // Stage counts are clamped to 2 through 4 and bass lock periods to 0 through 100, so 1 gives 2
    // stages but 1 period, and 5 gives 4 stages but 5 periods.
    for (const auto& c : { IntCase { std::numeric_limits<int32_t>::min(), 2, 0 }, IntCase { 1, 2, 1 },
                           IntCase { 5, 4, 5 }, IntCase { std::numeric_limits<int32_t>::max(), 4, 100 } })
    {
        EngineSettings s;
        s.stageCount = c.value;
        s.bassLockPeriods = c.value;
        EXPECT_EQ (clamped (s).stageCount, c.stages) << c.value;
        EXPECT_EQ (clamped (s).bassLockPeriods, c.periods) << c.value;
    }
}

// Each field given NaN, infinities and 1e30 either way, at prepare and per
// block: the engine prepares in bounded memory and limits as before.
TEST (EngineSettingsRanges, TheEngineLimitsWhateverEachSettingHolds)
{
    constexpr double rate = 48000.0;
    const auto base = workingSettings();
    auto reference = LimiterEngine::create();
    // The latency at base settings is the yardstick for both the prepared and the per-block
    // engines.
    reference->prepare (rate, base);
    const int32_t baseLatency = reference->latencySamples();

    auto perBlock = LimiterEngine::create();
    for (const auto& f : doubleFields)
        for (const double junk : { notANumber, inf, -inf, 1.0e30, -1.0e30 })
        {
            SCOPED_TRACE (::testing::Message() << f.name << " = " << junk);
            auto s = base;
            s.*f.field = junk;

            auto prepared = LimiterEngine::create();
            prepared->prepare (rate, s);
            // Junk given at prepare may lengthen the look-ahead, but by no more than 2048 samples
            // beyond the base latency.
            EXPECT_LE (prepared->latencySamples(), baseLatency + 2048);
            expectSoundOutput (*prepared);

            // Preparing with base each time gives the per-block engine the same starting state
            // before the junk arrives.
            perBlock->prepare (rate, base);
            {
                testing_support::AllocationCounter counter;
                // Changing settings between blocks must not allocate, so any sizing from the new
                // values cannot happen here.
                perBlock->setSettings (s);
                ASSERT_EQ (counter.count(), 0u);
            }
            // Settings changed per block must leave the latency fixed at the prepared value.
            EXPECT_EQ (perBlock->latencySamples(), baseLatency);
            expectSoundOutput (*perBlock);
        }

    for (const int32_t junk : { std::numeric_limits<int32_t>::min(), -1, 0, 1, 5, std::numeric_limits<int32_t>::max() })
    {
        SCOPED_TRACE (junk);
        auto s = base;
        s.stageCount = junk;
        s.bassLockPeriods = junk;
        // The integer fields are tried both at prepare and as a per-block change, like the doubles
        // above.
        perBlock->prepare (rate, s);
        expectSoundOutput (*perBlock);
        perBlock->prepare (rate, base);
        perBlock->setSettings (s);
        expectSoundOutput (*perBlock);
    }
}

// An attack of 1e6 ms once asked for a look-ahead of about 24 GB; an absurd
// rate would size every buffer by it.
TEST (EngineSettingsRanges, AbsurdLookAheadsAndRatesPrepareAsTheLargestInRange)
{
    // 10 ms is the top of the attack and look-ahead ranges, so this is the longest look-ahead
    // allowed at each rate.
    auto longest = workingSettings();
    longest.attackMs = 10.0;
    longest.minLookAheadMs = 10.0;
    auto engine = LimiterEngine::create();
    engine->prepare (48000.0, longest);
    const int32_t longestLatency = engine->latencySamples();
    // 768 kHz is taken as the fastest rate, and its latency is the cap for rates above it.
    engine->prepare (768000.0, longest);
    const int32_t fastestLatency = engine->latencySamples();

    auto absurd = longest;
    absurd.attackMs = 1.0e6;
    absurd.minLookAheadMs = 1.0e6;
    engine->prepare (48000.0, absurd);
    // A look-ahead of 1e6 ms must prepare exactly as the 10 ms maximum does.
    EXPECT_EQ (engine->latencySamples(), longestLatency);
    expectSoundOutput (*engine);

    for (const double rate : { 1.0e12, inf })
    {
        SCOPED_TRACE (rate);
        engine->prepare (rate, absurd);
        // A rate of 1e12 is expected to prepare with the 768 kHz latency, while an infinite rate
        // is expected to get the 48 kHz latency.
        EXPECT_EQ (engine->latencySamples(), rate == inf ? longestLatency : fastestLatency);
        expectSoundOutput (*engine);
    }
}
