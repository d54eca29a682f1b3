#include "engine/EngineSettings.h"
#include "engine/SampleRates.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::engine
{
double roundHalfAway (double x) noexcept { return std::round (x); }

namespace
{
// Rounds a parameter to a fixed number of steps per unit, from the float
// the framework holds widened to double (1.005f stays below 1.005).
double quantise (float value, double stepsPerUnit) noexcept
{
    return roundHalfAway (static_cast<double> (value) * stepsPerUnit) / stepsPerUnit;
}
} // namespace

namespace
{
// Bounds of the tuning fields, where no parameter bounds them: envelope times
// up to 10 s, hold windows up to the longest hold (100 ms), envelope windows
// up to what the clipper keeps (250 ms), level offsets and margins up to
// 24 dB, reduction thresholds up to 60 dB, level ratios up to 10.
constexpr double longestTimeMs = 10000.0;
constexpr double longestHoldMs = 100.0;
constexpr double longestWindowMs = 250.0;
constexpr double largestOffsetDb = 24.0;
constexpr double largestReductionDb = 60.0;
constexpr double largestRatio = 10.0;
// Half the highest rate the engine runs at.
constexpr double highestSplitHz = highestRate / 2.0;

struct Range
{
    double EngineSettings::*field;
    double lowest, highest;
};

// The user's fields take the ranges of the settings they come from. The
// ceiling reaches below the setting's lowest because the processor takes
// the dither's share off it.
constexpr Range ranges[] = {
    { &EngineSettings::driveDb, driveSetting.lowest, driveSetting.highest },
    { &EngineSettings::ceilingDb, -24.0, ceilingSetting.highest },
    { &EngineSettings::attackMs, attackSetting.lowest, attackSetting.highest },
    { &EngineSettings::minLookAheadMs, 0.0, attackSetting.highest }, // never beyond the longest attack
    { &EngineSettings::minHoldMs, 0.0, longestHoldMs },
    { &EngineSettings::bassHoldMaxMs, 0.0, longestHoldMs },
    { &EngineSettings::bassAttackMs, 0.0, longestTimeMs },
    { &EngineSettings::holdReleaseMs, 0.0, longestTimeMs },
    { &EngineSettings::slowAttackMs, 0.0, longestTimeMs },
    { &EngineSettings::releaseMs, 0.0, longestTimeMs },
    { &EngineSettings::slowScale, 0.0, 1.0 },
    { &EngineSettings::secondaryHoldMs, 0.0, longestHoldMs },
    { &EngineSettings::clipOffsetDb, -1.25, 5.0 }, // punch 100 % in Punch to punch 0 % in Clear
    { &EngineSettings::clipKnee, 0.005, 0.5 },
    { &EngineSettings::adaptiveAttackMs, 0.0, longestTimeMs },
    { &EngineSettings::adaptiveReleaseMs, 0.0, longestTimeMs },
    { &EngineSettings::correctionLink, 0.0, 1.0 },
    { &EngineSettings::lowSubtract, 0.0, 1.0 },
    { &EngineSettings::lowSplitHz, 0.0, highestSplitHz },
    { &EngineSettings::midSplitHz, 0.0, highestSplitHz },
    { &EngineSettings::lowClipOffsetDb, -largestOffsetDb, largestOffsetDb },
    { &EngineSettings::preLimitBalance, 0.0, 1.0 },
    { &EngineSettings::preLimitSlowScale, 0.0, 1.0 },
    { &EngineSettings::preLimitMarginDb, 0.0, largestOffsetDb },
    { &EngineSettings::preLimitEnvAttackMs, 0.0, longestTimeMs },
    { &EngineSettings::bassBandOffsetDb, 0.0, largestOffsetDb },
    { &EngineSettings::lowGateLevel, 0.0, 1.0 },
    { &EngineSettings::bassSplitHz, 0.0, highestSplitHz },
    { &EngineSettings::adaptiveHoldMs, 0.0, longestWindowMs },
    { &EngineSettings::adaptiveDelayMs, 0.0, longestWindowMs },
    { &EngineSettings::lowAdaptiveAttackMs, 0.0, longestTimeMs },
    { &EngineSettings::lowAdaptiveReleaseMs, 0.0, longestTimeMs },
    { &EngineSettings::lowLimitMarginDb, 0.0, largestOffsetDb },
    { &EngineSettings::dominanceMaxReductionDb, 0.0, largestReductionDb },
    { &EngineSettings::fastTakeoverDb, 0.0, largestReductionDb },
    { &EngineSettings::fastTakeoverSlope, -largestRatio, largestRatio },
    { &EngineSettings::slowSkipLowRatio, 0.0, largestRatio },
    { &EngineSettings::bassBoostDb, 0.0, largestOffsetDb },
    { &EngineSettings::boostRangeDb, 0.0, largestOffsetDb },
    { &EngineSettings::adaptiveRelax, 0.0, 1.0 },
    { &EngineSettings::codecMarginScaleDb, 0.0, largestOffsetDb },
    { &EngineSettings::relaxGateLevel, 0.0, 1.0 },
    { &EngineSettings::dominanceReleaseMs, 0.0, longestTimeMs },
    { &EngineSettings::dominanceRatio, 0.0, largestRatio },
    { &EngineSettings::slowOnlyLowRatio, 0.0, largestRatio },
    { &EngineSettings::preLimitEnvReleaseMs, 0.0, longestTimeMs },
    { &EngineSettings::preLimitExponent, 0.0, 16.0 },
    { &EngineSettings::preLimitLowReleaseMs, 0.0, longestTimeMs },
    { &EngineSettings::preLimitHoldMaxMs, 0.0, longestHoldMs },
    { &EngineSettings::preLimitRestReleaseMs, 0.0, longestTimeMs },
    { &EngineSettings::preLimitRestHoldMs, 0.0, longestHoldMs },
    { &EngineSettings::link, 0.0, 1.0 },
    { &EngineSettings::stereoLink, 0.0, 1.0 },
};
} // namespace

void clampToRanges (EngineSettings& s) noexcept
{
    // The defaults are a known-good operating point for every field, where a
    // bound may be far from one (a NaN ceiling at -24 dB).
    constexpr EngineSettings defaults {};
    for (const auto& range : ranges)
    {
        double& value = s.*range.field;
        if (std::isnan (value))
            value = defaults.*range.field;
        else if (value < range.lowest)
            value = range.lowest;
        else if (value > range.highest)
            value = range.highest;
    }
    s.bassLockPeriods = std::clamp<int32_t> (s.bassLockPeriods, 0, 100);
    s.stageCount = std::clamp<int32_t> (s.stageCount, 2, 4);
}

EngineSettings& buildEngineSettings (EngineSettings& s, const SettingsSnapshot& snap) noexcept
{
    s = EngineSettings {};

    s.driveDb = quantise (snap.drive, 100.0);
    s.ceilingDb = quantise (snap.ceiling, 100.0);
    s.attackMs = quantise (snap.attack, 100.0);

    // 0 % .. 100 % maps to 1000 ms x 10^-0.5 .. 1000 ms x 10^0.5, 50 % to 1 s.
    const double releasePercent = quantise (snap.release, 10.0);
    s.releaseMs = 1000.0 * std::pow (10.0, (releasePercent - 50.0) / 100.0);

    // Values shared by every style.
    s.minHoldMs = 0.0;
    s.bassLockPeriods = 2;
    s.holdReleaseMs = 1.0;
    s.slowAttackMs = 20.0;
    s.slowScale = 1.0;
    s.correctionOn = true;
    s.adaptiveClip = true;
    s.adaptiveAttackMs = 10.0;
    s.correctionLink = 1.0;
    s.lowAdaptive = false;
    s.bassBandOn = true;
    s.bassBandOffsetDb = 1.0;
    s.bassSplitHz = 300.0;
    s.adaptiveHoldMs = 25.0;
    s.adaptiveDelayMs = 25.0;
    s.dominanceMaxReductionDb = 5.0;
    s.fastTakeoverDb = 5.0;
    s.fastTakeoverSlope = -1.0;
    s.bassBoostDb = 12.0;
    s.dominanceRatio = 0.9;

    s.clipKnee = snap.curve ? 0.03 : 0.1;

    // Punch moves the clip threshold from +2 dB (0 %) to -2 dB (100 %).
    const double punchPercent = quantise (snap.punch, 10.0);
    const double punchBase = 2.0 * (50.0 - punchPercent) / 50.0;

    s.link = quantise (snap.link, 10.0) / 100.0;
    s.contain = snap.contain;
    s.codecMarginAuto = snap.codecMarginAuto;

    if (snap.liveQuality)
    {
        s.live = true;
        s.lowSplitHz = 0.0;
        s.minLookAheadMs = 1.0;
        s.attackMs = std::min (1.0, s.attackMs);
    }

    s.preLimitOn = false;

    switch (snap.style)
    {
        case 0: // Clear
            s.stageCount = 4;
            s.clipOffsetDb = punchBase + 3.0;
            break;

        case 2: // Dense
            s.stageCount = 3;
            s.clipOffsetDb = punchBase + 0.75;
            s.fastTakeoverSlope = -2.0;
            s.boostRangeDb = 2.0;
            s.lowGateLevel = 0.5;
            s.dominanceMaxReductionDb = 3.0;
            s.fastTakeoverDb = 3.0;
            s.adaptiveRelax = 1.0;
            break;

        default: // Punch
            s.stageCount = 3;
            s.clipOffsetDb = punchBase + 0.75;
            break;
    }

    return s;
}
} // namespace pelorbank::engine
