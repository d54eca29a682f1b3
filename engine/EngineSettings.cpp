#include "engine/EngineSettings.h"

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

    if (snap.live)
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
