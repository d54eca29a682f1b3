#pragma once

#include <cstdint>

namespace pelorbank::engine
{
// A user's setting as the engine takes it: the range it is set in and its
// default. The processor's parameters take these; the engine's own bounds
// and the snapshot's defaults read them.
struct UserSetting
{
    double lowest, highest, defaultValue;
};

inline constexpr UserSetting driveSetting { 0.0, 30.0, 0.0 };      // dB
inline constexpr UserSetting ceilingSetting { -12.0, 0.0, -1.0 };  // dBTP
inline constexpr UserSetting releaseSetting { 0.0, 100.0, 50.0 };  // %, 316 ms to 3.16 s
inline constexpr UserSetting attackSetting { 0.1, 10.0, 0.3 };     // ms
inline constexpr UserSetting punchSetting { 0.0, 100.0, 50.0 };    // %
inline constexpr UserSetting linkSetting { 0.0, 100.0, 75.0 };     // %

// The top of DRIVE's range in dB, from 0: the parameter's, the engine's and
// the learning search's.
inline constexpr double maxDriveDb = driveSetting.highest;

// The user-facing values the processor reads from its parameters once per
// block. Non-finite parameter values have already been replaced by these
// members' defaults, which are the parameters' defaults.
struct SettingsSnapshot
{
    int32_t style = 1;          // 0 Clear, 1 Punch (the house style), 2 Dense
    float drive = static_cast<float> (driveSetting.defaultValue);
    float ceiling = static_cast<float> (ceilingSetting.defaultValue);
    float release = static_cast<float> (releaseSetting.defaultValue);
    float attack = static_cast<float> (attackSetting.defaultValue);
    float punch = static_cast<float> (punchSetting.defaultValue);
    bool curve = true;          // "Converter" knee
    float link = static_cast<float> (linkSetting.defaultValue);
    bool contain = true;
    bool liveQuality = false;   // "Live" quality, as applied by the last preparation
    bool codecMarginAuto = false;
};

// Complete configuration of a LimiterEngine. The member initialisers are
// the engine constructor's defaults; buildEngineSettings starts from them.
// Latched fields (truePeak, lowSplitHz, midSplitHz, bassSplitHz, live) take
// effect only when the engine is prepared.
struct EngineSettings
{
    double driveDb = 0.0;
    double ceilingDb = -1.0;
    double attackMs = 2.0;
    double minLookAheadMs = 10.0;
    double minHoldMs = 5.0;
    bool bassHold = true;
    double bassHoldMaxMs = 30.0;
    int32_t bassLockPeriods = 0;
    double bassAttackMs = 0.0;
    double holdReleaseMs = 40.0;
    double slowAttackMs = 60.0;
    double releaseMs = 600.0;
    double slowScale = 0.0;
    double secondaryHoldMs = 0.0;
    bool correctionOn = false;
    double clipOffsetDb = 3.0;
    double clipKnee = 0.35;
    bool adaptiveClip = false;
    double adaptiveAttackMs = 4.0;
    double adaptiveReleaseMs = 80.0;
    double correctionLink = 0.0;
    double lowSubtract = 0.0;
    double lowSplitHz = 120.0;
    double midSplitHz = 0.0;
    bool lowMixOn = false;
    double lowClipOffsetDb = 0.0;
    bool lowAdaptive = true;
    bool bassLockDucksLowMix = false;
    bool preLimitOn = false;
    double preLimitBalance = 0.5;
    bool preLimitEqualGain = false;
    double preLimitSlowScale = 0.0;
    bool preLimitLowOnly = false;
    double preLimitMarginDb = 0.0;
    double preLimitEnvAttackMs = 0.0;
    bool bassBandOn = false;
    double bassBandOffsetDb = 0.0;
    double lowGateLevel = 0.0;
    double bassSplitHz = 0.0;
    double adaptiveHoldMs = 0.0;
    double adaptiveDelayMs = 5.0;
    double lowAdaptiveAttackMs = 0.0;
    double lowAdaptiveReleaseMs = 0.0;
    bool lowLimitOn = false;
    double lowLimitMarginDb = 0.0;
    bool linearRelease = false;
    double dominanceMaxReductionDb = 0.0;
    double fastTakeoverDb = 0.0;
    double fastTakeoverSlope = 0.0;
    double slowSkipLowRatio = 0.0;
    double bassBoostDb = 0.0;
    double boostRangeDb = 3.0;
    double adaptiveRelax = 0.0;
    bool live = false;
    bool codecMarginAuto = false;
    double codecMarginScaleDb = 1.0;
    double relaxGateLevel = 0.0;
    double dominanceReleaseMs = 0.0;
    double dominanceRatio = 0.0;
    double slowOnlyLowRatio = 0.0;
    double preLimitEnvReleaseMs = 0.0;
    double preLimitExponent = 2.0;
    double preLimitLowReleaseMs = 120.0;
    double preLimitHoldMaxMs = 30.0;
    double preLimitRestReleaseMs = 10.0;
    double preLimitRestHoldMs = 1.0;
    bool contain = false;
    double link = 0.75;
    double stereoLink = 1.0;
    int32_t stageCount = 3;
    bool truePeak = true;
};

// Brings every field within the range the engine works in, where the engine
// takes its settings. A value already inside keeps every bit; a NaN takes the
// field's constructor default. The split frequencies are also kept below the
// Nyquist rate when the engine is prepared. Allocation-free.
void clampToRanges (EngineSettings& settings) noexcept;

// Fills `settings` from a snapshot of the user's parameters and returns it.
// Pure, allocation-free; called before every block, prepare and reset.
EngineSettings& buildEngineSettings (EngineSettings& settings, const SettingsSnapshot& snapshot) noexcept;

// Rounds to the nearest integer, halves away from zero.
double roundHalfAway (double x) noexcept;
} // namespace pelorbank::engine
