#pragma once

#include "processor/WindowDoor.h"

#include <array>

namespace pelorbank::ui
{
// One meter frame as the live layer keeps it: levels in dB, mean squares
// linear, every value finite.
struct MeterHistoryEntry
{
    enum Field
    {
        outputPeakDb,
        leftPeakDb,
        rightPeakDb,
        meanSquare,       // both channels, linear
        leftMeanSquare,
        rightMeanSquare,
        gainReductionDb,  // >= 0
        unitReductionDb,  // never above gainReductionDb
        shortTermLufs,
        momentaryLufs,
        truePeakHoldDb,
        peakOfThreeDb,    // this entry and its two neighbours
        rmsDb,            // mean square of this entry and up to eight before it
        numFields
    };

    // The floor of every dB and loudness field; "no level".
    static constexpr float silenceDb = -200.0f;

    // The cap of the reduction and loudness fields: above anything a finite
    // float signal can read (its level tops out near +771 dB), and small
    // enough that every coordinate worked out from it stays finite.
    static constexpr float largestDb = 1000.0f;

    std::array<float, numFields> v;

    static MeterHistoryEntry empty() noexcept;

    // Every field but the two that depend on the neighbours. A value that is
    // not finite takes its field's floor and one beyond any real reading its
    // cap, so nothing downstream can round or convert a NaN or an overflow.
    static MeterHistoryEntry fromFrame (const pelorbank::processor::MeterFrame& frame) noexcept;

    float operator[] (int field) const noexcept { return v[static_cast<size_t> (field)]; }
    float& operator[] (int field) noexcept { return v[static_cast<size_t> (field)]; }
};

// 20 log10 of a linear level, -200 for anything at or below 1e-10 or not finite.
float levelToDb (float linear) noexcept;
} // namespace pelorbank::ui
