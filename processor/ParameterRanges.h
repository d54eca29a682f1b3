#pragma once

#include "engine/EngineSettings.h"

// The continuous parameters' ranges, one row each: the processor makes its
// parameters from these rows, and tools that draw settings read them.
namespace pelorbank::processor
{
struct ParameterRange
{
    const char* identifier;
    const char* name;
    float lowest, highest;
    float step; // the parameter's interval
    float skew; // as the framework's range takes it: 1 is linear
    float defaultValue;
    const char* unit;
};

inline constexpr ParameterRange driveRange { "drive", "Drive", 0.0f, static_cast<float> (engine::maxDriveDb), 0.01f, 1.0f, 0.0f, "dB" };
inline constexpr ParameterRange ceilingRange { "ceiling", "Ceiling", -12.0f, 0.0f, 0.01f, 1.0f, -1.0f, "dBTP" };
inline constexpr ParameterRange releaseRange { "release", "Release", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%" };
inline constexpr ParameterRange attackRange { "attack", "Attack", 0.1f, 10.0f, 0.01f, 0.5f, 0.3f, "ms" };
inline constexpr ParameterRange punchRange { "punch", "Punch", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%" };
inline constexpr ParameterRange linkRange { "link", "Link", 0.0f, 100.0f, 0.1f, 1.0f, 75.0f, "%" };
inline constexpr ParameterRange targetValueRange { "target_value", "Target Value", -30.0f, 30.0f, 0.1f, 1.0f, -8.0f, "LUFS" };
} // namespace pelorbank::processor
