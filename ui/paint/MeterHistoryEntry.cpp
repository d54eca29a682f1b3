/*
 * Turns one processor meter frame into the live layer's finite entry: linear peaks become dB, mean
 * squares stay linear but never negative, and reduction and loudness readings are clamped into
 * fixed ranges. empty() sets every field to the silence floor, then the mean-square and reduction
 * fields to zero, and fromFrame starts from it. The two neighbour-dependent fields are left for a
 * later pass: peakOfThreeDb starts as this frame's own output peak and rmsDb stays at the floor.
 */
#include "ui/paint/MeterHistoryEntry.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::ui
{
namespace
{
// Mean squares and reductions are never negative.
float nonNegative (float value) noexcept
{
    return std::isfinite (value) && value > 0.0f ? value : 0.0f;
}

float reduction (float db) noexcept
{
    return std::min (nonNegative (db), MeterHistoryEntry::largestDb);
}

float loudness (float lufs) noexcept
{
    return std::isfinite (lufs) ? std::clamp (lufs, MeterHistoryEntry::silenceDb, MeterHistoryEntry::largestDb)
                                : MeterHistoryEntry::silenceDb;
}
} // namespace

float levelToDb (float linear) noexcept
{
    // The negated comparison also sends NaN to the floor, and isfinite catches +inf.
    if (! (linear > 1.0e-10f) || ! std::isfinite (linear))
        return MeterHistoryEntry::silenceDb;
    return 20.0f * std::log10 (linear);
}

MeterHistoryEntry MeterHistoryEntry::empty() noexcept
{
    MeterHistoryEntry e;
    e.v.fill (silenceDb);
    // Covers meanSquare through unitReductionDb, five fields whose "nothing" is zero rather than
    // -200.
    for (int f = meanSquare; f <= unitReductionDb; ++f)
        e[f] = 0.0f;
    return e;
}

MeterHistoryEntry MeterHistoryEntry::fromFrame (const pelorbank::processor::MeterFrame& frame) noexcept
{
    auto e = empty();
    e[outputPeakDb] = levelToDb (frame.outputPeak);
    e[leftPeakDb] = levelToDb (frame.leftPeak);
    e[rightPeakDb] = levelToDb (frame.rightPeak);
    e[meanSquare] = nonNegative (frame.meanSquare);
    e[leftMeanSquare] = nonNegative (frame.leftMeanSquare);
    e[rightMeanSquare] = nonNegative (frame.rightMeanSquare);
    e[gainReductionDb] = reduction (frame.gainReduction);
    const float unit = reduction (frame.unitReduction);
    // The unit's reduction never exceeds the total: unit 5 with total 3 stores 3, and a unit of 0
    // or NaN stores 0.
    e[unitReductionDb] = unit > 0.0f ? std::min (e[gainReductionDb], unit) : 0.0f;
    e[shortTermLufs] = loudness (frame.shortTermLufs);
    e[momentaryLufs] = loudness (frame.momentaryLufs);
    e[truePeakHoldDb] = levelToDb (frame.truePeakSinceReset);
    e[peakOfThreeDb] = e[outputPeakDb];
    return e;
}
} // namespace pelorbank::ui
