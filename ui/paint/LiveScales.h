#pragma once

#include "ui/ColourScale.h"
#include "ui/LiveLayout.h"

#include <algorithm>
#include <cmath>

// The vertical scales that the graph, the meters and their scaffold share, in
// design units, on the live region's table: levels hang from the reference on
// the top line, gain reduction grows down from it on a square-root scale to
// the colour scale's foot.
namespace pelorbank::ui::live
{
constexpr float topLine = liveLayout.topLine;             // y of the reference level and of 0 dB gain reduction
constexpr float unitsPerDb = 27.0f;                        // level scale of graph and meters alike
constexpr float graphBottom = liveLayout.graph.bottom();   // lowest y of the graph
constexpr float graphReductionSpan = liveLayout.curtainSpan;
constexpr float meterFoot = liveLayout.meterFoot;          // y of the meter bars' foot
constexpr float meterReductionSpan = meterFoot - topLine;  // the meter bar's full height

// The marks of the scales, in dB under their 0 on the top line. The level
// scale has a number every step down to the deepest, and a grid line across
// the graph on each but 0, the stronger on every major one.
constexpr int levelMarkStepDb = 3;
constexpr int deepestLevelMarkDb = 18;
constexpr int majorLevelMarkDb = 6;
// The gain-reduction meter's ticks and numbers; the gutter's shorter scale
// numbers the same depths but 4 dB, where they would crowd.
constexpr int meterReductionMarksDb[] = { 1, 2, 3, 4, 6, 9, 12 };
constexpr int gutterReductionMarksDb[] = { 1, 2, 3, 6, 9, 12 };

// The curtain's glow starts just under the top line and is blurred by this
// standard deviation, design units.
constexpr float glowTop = topLine + 1.0f;
constexpr float glowBlur = 9.0f;

inline float levelY (float reference, float level) noexcept
{
    return topLine + unitsPerDb * (reference - level);
}

inline float reductionY (float dB, float span) noexcept
{
    const float g = std::min (std::max (dB, 0.0f), deepestReductionDb); // NaN becomes 0
    return topLine + span * std::sqrt (g / deepestReductionDb);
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

constexpr float lowestMeterDb = -32.0f; // a lower level stands at this one on the meters
constexpr float visibleHoldDb = 0.05f;  // a smaller gain-reduction hold draws no mark

// A level meter's bar at this level has any height at all.
inline bool levelBarShows (float reference, float level) noexcept
{
    return static_cast<float> (roundUnits (levelY (reference, std::max (level, lowestMeterDb)))) < meterFoot;
}

inline bool isNumber (float x) noexcept { return std::isfinite (x); }
} // namespace pelorbank::ui::live
