#pragma once

#include <algorithm>
#include <cmath>

// The vertical scales that the graph, the meters and their scaffold share, in
// design units: levels hang from the reference on the top line, gain
// reduction grows down from it on a square-root scale.
namespace pelorbank::ui::live
{
constexpr float topLine = 40.0f;          // y of the reference level and of 0 dB gain reduction
constexpr float unitsPerDb = 27.0f;       // level scale of graph and meters alike
constexpr float graphBottom = 532.0f;     // lowest y of the graph
constexpr float deepestReduction = 15.0f; // dB at the foot of every gain-reduction scale
constexpr float graphReductionSpan = 168.0f; // the graph's curtain reaches y 208 at 15 dB
constexpr float meterReductionSpan = 470.0f; // the meter bar's full height

inline float levelY (float reference, float level) noexcept
{
    return topLine + unitsPerDb * (reference - level);
}

inline float reductionY (float dB, float span) noexcept
{
    const float g = std::min (std::max (dB, 0.0f), deepestReduction); // NaN becomes 0
    return topLine + span * std::sqrt (g / deepestReduction);
}

// Half away from zero, and an integer whatever comes in: a value far off the
// face or not finite lands far off the face instead of overflowing.
inline int roundUnits (float x) noexcept
{
    constexpr float farAway = 1.0e6f;
    if (! (x > -farAway))
        return x != x ? static_cast<int> (farAway) : -static_cast<int> (farAway);
    return static_cast<int> (std::round (std::min (x, farAway)));
}

constexpr float meterFoot = 510.0f;     // y of the meter bars' foot
constexpr float lowestMeterDb = -32.0f; // a lower level stands at this one on the meters
constexpr float visibleHoldDb = 0.05f;  // a smaller gain-reduction hold draws no mark

// A level meter's bar at this level has any height at all.
inline bool levelBarShows (float reference, float level) noexcept
{
    return static_cast<float> (roundUnits (levelY (reference, std::max (level, lowestMeterDb)))) < meterFoot;
}

inline bool isNumber (float x) noexcept { return std::isfinite (x); }
} // namespace pelorbank::ui::live
