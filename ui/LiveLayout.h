#pragma once

#include <array>

// Where the live region's parts sit, in design units, one row per part, as
// FaceLayout places the controls: the history graph, the gain-reduction
// gutter left of it, the tab column right of it where the level scale stands,
// and the three meters. Every bar and scale hangs from the top line, and
// every label and mark stands by the part it belongs to, so a part moves by
// changing its row.
namespace pelorbank::ui
{
    struct LiveLayout
    {
        // A design rectangle: left, top, width, height.
        struct Box
        {
            float x, y, w, h;
            constexpr float right() const noexcept { return x + w; }
            constexpr float bottom() const noexcept { return y + h; }
            constexpr float centreX() const noexcept { return x + 0.5f * w; }
        };

        // A column hanging from the top line: its left edge and width.
        struct Column
        {
            float x, w;
            constexpr float right() const noexcept { return x + w; }
            constexpr float centreX() const noexcept { return x + 0.5f * w; }
        };

        struct Point
        {
            float x, y;
        };

        Box area;          // the whole live region
        Box graph;         // the history graph
        float topLine;     // the reference level and 0 dB gain reduction, on the graph and on every meter
        float curtainSpan; // the graph's gain-reduction curtain at its deepest reaches this far under the top line
        float seconds;     // history across the graph's width; the time grid marks each whole second
        Point bloomCentre; // the centre of the accent's glow on the backdrop; it fades out at the graph's left edge

        Column gutter; // the curtain's scale, a strip left of the graph as deep as the curtain
        Column tabs;   // the ceiling and target tabs right of the graph; the level scale's numbers stand in it

        // The meters' bars over their troughs, from the top line down to the foot.
        enum MeterBar
        {
            leftOutput,
            rightOutput,
            loudness,
            reduction,
            numMeterBars
        };
        std::array<Column, numMeterBars> bars;
        float meterFoot;

        // Where the scales' texts stand.
        float labelGap;       // a scale's number ends, and a time label starts, this far from its bar or line
        float markDrop;       // a scale's number stands with its baseline this far under its line
        float zeroBaseline;   // the 0 of a gain-reduction scale hangs under the top line instead
        float namesBaseline;  // the meters' names and the time labels, under the meters' foot
        float gutterNameDrop; // the gutter's name under its foot, centred between the region's and the graph's left edges

        // A tab in the tab column, on the level line it marks.
        struct Tab
        {
            float h, corner;
            float textBaseline;  // under the tab's top
            float ceilingCentre; // the ceiling's tab hangs under the top line rather than on it
        };
        Tab tab;

        // A pill over the graph (its corners round over its whole height),
        // wider than its text by the padding; the text's baseline stands a
        // style's middle drop under the pill's middle.
        struct Pill
        {
            float h, padding;
        };
        float legendMiddleDrop; // legendStyle
        float noticeMiddleDrop; // noticeStyle

        struct CodecTag
        {
            Pill pill;
            float drop;     // its top under the codec-margin line
            float endInset; // its right end inside the graph's
        };
        CodecTag codecTag;

        // A tag on a gain-reduction peak, its top under the curtain's depth there.
        struct ReductionTag
        {
            Pill pill;
            float drop;
            float leftInset, rightInset; // kept this far inside the graph
        };
        ReductionTag reductionTag;

        // BYPASSED, centred on the graph.
        struct Notice
        {
            Pill pill;
            float top;
        };
        Notice bypassPill;

        // The card shown while listening to the Delta signal: a sheen along its
        // top edge between the corners, its head and sub-line centred on the graph.
        struct Card
        {
            Box box;
            float corner;
            float headBaseline, subBaseline;
        };
        Card deltaCard;
    };

    // The live region as designed.
    inline constexpr LiveLayout liveLayout {
        { 0, 36, 932, 496 }, // the region
        { 28, 36, 760, 496 }, // the graph
        40,                  // top line
        168,                 // curtain: 15 dB at y 208
        5,                   // seconds: the grid every 152 units
        { 648, 572 },        // bloom

        { 21, 3 },  // gutter
        { 788, 26 }, // tab column

        { { { 817, 10 }, { 829, 10 }, // output, left and right
            { 845, 26 },              // loudness
            { 896, 32 } } },          // gain reduction
        510,                          // meter foot

        4,   // label gap
        4,   // mark drop
        47,  // zero baseline
        524, // names baseline
        20,  // gutter name drop

        { 14, 3, 10.49f, 47 }, // tab

        3.43f,  // legend middle drop
        3.839f, // notice middle drop

        { { 16, 16 }, 6, 8 },    // codec tag
        { { 16, 12 }, 5, 2, 4 }, // reduction tag
        { { 20, 24 }, 274 },     // bypass pill
        { { 176, 223, 464, 123 }, 8, 257, 281 }, // delta card
    };
}
