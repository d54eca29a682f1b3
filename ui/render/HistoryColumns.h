#pragma once

#include <cstddef>
#include <cstdint>

// The history graph's columns painted eight at once, a column a lane, where
// the processor has 256-bit lanes. Everything comes in as numbers the painter
// has worked out; the arithmetic is the column painter's, float operation for
// float operation in the same order (no fused multiply-add, no reordering),
// so the pixels are the same.
namespace pelorbank::ui::render
{
    constexpr int historyBlockColumns = 8;

    // What a pixel row of the graph draws whatever the column: its span in
    // design units and the colours and opacities that depend on height only.
    struct HistoryRow
    {
        float top, bottom, centre;
        float levelFillOpacity;
        float rmsFill[3], rmsFillOpacity;
        float reductionLine[3];
        float glowCover;
        std::int32_t glowCell; // upper of the two glow cells blended, -1 below the grid
        float glowFraction;
        float fullCover;                    // a layer's cover over the whole row
        std::uint32_t levelOnly, bothFills; // the row inside the level fill only, and inside both fills
    };

    // What one column draws apart from the rows' own terms (design units):
    // its fills' tops, the spans of its three lines, where the curtain lies
    // and its colour ramp (from, and step to the bottom colour, as fractions),
    // and the two glow grid columns it blends (eight values a cell).
    struct HistoryColumn
    {
        float levelTop, rmsTop, reductionBottom, unitBottom, depth;
        float levelLo, levelHi, rmsLo, rmsHi, reductionLo, reductionHi;
        float curtainEnd;
        float fillFrom[3], fillStep[3];
        const float* glowLeft;
        const float* glowRight;
        float glowFraction;
        int glowReach; // grid rows below which the two glow columns may be other than zero
    };

    // One block: eight columns over the same rows, and what they all share.
    struct HistoryBlock
    {
        const HistoryColumn* columns; // historyBlockColumns of them
        const HistoryRow* rows;
        int rowCount;
        std::uint32_t* out;           // the first column's pixel in the top row
        size_t stride;                // pixels from one row to the next
        float scale;                  // pixels per design unit
        float accent[3], levelFill[3], rmsLineColour[3], unitShade[3];
        float levelLineOpacity, unitShadeOpacity;
        float topLine;                // y of the curtain's top, design units
        bool glowing;
        float* glow;                  // glowCells * 4 * historyBlockColumns floats of room, when glowing
        int glowCells;
    };

    // Whether blocks are painted here: this build and the processor have
    // 256-bit lanes, and the drawing's form uses them.
    bool historyBlocks() noexcept;

    // Paints the block and returns true; false, painting nothing, where this
    // build, the processor or the drawing's form gives no 256-bit lanes.
    bool paintHistoryBlock (const HistoryBlock& block) noexcept;
}
