/*
 * Checks the live region's fixed layout and how it is drawn. The first test reduces each required
 * relation between the layout's parts to a named true/false, so that a failure names the relation.
 * The other two render a `FullBarRig` and read its pixels. One compares the short gutter and the
 * tall reduction bar against `gainReductionColour` at depths placed by the square-root scale in
 * `depthY`. The other looks for the ink of scale numbers on the rows of their meter ticks and
 * level grid lines.
 */
#include "support/FacePixels.h"
#include "support/LiveRig.h"

#include "ui/ColourScale.h"
#include "ui/LiveLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pelorbank::ui::LiveLayout;

namespace
{
// A reference to the one shared layout, read by every test here and by `depthY`.
constexpr auto& layout = pelorbank::ui::liveLayout;

// The scaffold at scale 1 with a full gain-reduction bar over it and no target.
struct FullBarRig : LiveRig
{
    // The constructor ticks in a silent history first and only then overrides the meters through
    // the probe. Rendering comes last, so the canvas shows the hand-set values rather than the
    // ones the ticks produced.
    FullBarRig()
        : LiveRig (1.0f)
    {
        auto in = inputs;
        in.targetLoudness = std::numeric_limits<float>::quiet_NaN();
        setInputs (in);
        // Fifty frames at -200 dB leave the history with nothing on any scale, so only the
        // hand-set meters draw.
        tick (std::vector<pelorbank::processor::MeterFrame> (50, liveFrame (-200.0f)));
        // A 15 dB reduction makes the bar long enough that every depth the tests probe, up to 12
        // dB, lies on drawn bar.
        probe.meter (pelorbank::ui::LiveLayer::gainReductionMeter) = 15.0f;
        probe.meter (pelorbank::ui::LiveLayer::gainReductionHold) = 0.0f; // no hold mark
        layer.render (canvas);
    }
};

// The design y of a depth on a gain-reduction scale spanning span units.
float depthY (float dB, float span)
{
    // Depth grows with the square root of the fraction of `deepestReductionDb`. Zero lands on
    // `topLine`, and a quarter of `deepestReductionDb` lands halfway down the span.
    return layout.topLine + span * std::sqrt (dB / pelorbank::ui::deepestReductionDb);
}
} // namespace

TEST (LiveLayout, PartsStandInsideTheRegionInOrderAndApart)
{
    const auto& graph = layout.graph;
    const auto& area = layout.area;
    const auto& bars = layout.bars;
    // The tab is centred on `ceilingCentre` with height `h`, so its top row is floor(centre - (h -
    // 1) / 2). For example, a centre of 45 and a height of 11 give a top row of 40.
    const auto ceilingTabTop = std::floor (layout.tab.ceilingCentre - 0.5f * (layout.tab.h - 1.0f));
    struct Case
    {
        const char* what;
        bool holds;
    };
    // Every relation is evaluated here, and the loop below reports each one that fails by its
    // description, without stopping at the first.
    const Case cases[] = {
        { "the graph inside the region", graph.x >= area.x && graph.y >= area.y && graph.right() <= area.right() && graph.bottom() <= area.bottom() },
        { "the top line inside the graph", layout.topLine > graph.y && layout.topLine < graph.bottom() },
        { "the curtain inside the graph", layout.topLine + layout.curtainSpan < graph.bottom() },
        { "the gutter's numbers, then the gutter, left of the graph",
          area.x < layout.gutter.x - layout.labelGap && layout.gutter.right() <= graph.x },
        { "the tab column from the graph's right edge", layout.tabs.x == graph.right() },
        { "the tab column before the first bar", layout.tabs.right() <= bars[LiveLayout::leftOutput].x },
        { "the bars in order, apart", bars[0].right() <= bars[1].x && bars[1].right() <= bars[2].x && bars[2].right() <= bars[3].x },
        { "the meter's numbers between the loudness and reduction bars",
          bars[LiveLayout::loudness].right() < bars[LiveLayout::reduction].x - layout.labelGap },
        { "the last bar inside the region", bars[LiveLayout::reduction].right() <= area.right() },
        { "the meters' foot under the top line, inside the graph's height", layout.meterFoot > layout.topLine && layout.meterFoot < graph.bottom() },
        { "the names under the meters' foot, inside the region", layout.namesBaseline > layout.meterFoot && layout.namesBaseline < area.bottom() },
        { "the gutter's name under it, inside the region", layout.topLine + layout.curtainSpan + layout.gutterNameDrop < area.bottom() },
        { "the 0 of a reduction scale under the top line", layout.zeroBaseline > layout.topLine },
        { "the ceiling's tab on the top line", ceilingTabTop == layout.topLine },
        { "whole seconds across the graph", layout.seconds >= 1.0f && layout.seconds == std::floor (layout.seconds) },
        { "the codec tag and the peak tags inside the graph",
          layout.codecTag.endInset > 0.0f && layout.reductionTag.leftInset > 0.0f && layout.reductionTag.rightInset > 0.0f },
        { "BYPASSED inside the graph", layout.bypassPill.top > layout.topLine && layout.bypassPill.top + layout.bypassPill.pill.h < graph.bottom() },
        { "the Delta card inside the graph",
          layout.deltaCard.box.x > graph.x && layout.deltaCard.box.right() < graph.right() && layout.deltaCard.box.y > layout.topLine
              && layout.deltaCard.box.bottom() < graph.bottom() },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (c.holds) << c.what;
}

// The gutter is read from the background layer and the bar from the live layer, because that is
// where each is drawn.
TEST (LiveLayout, TheGutterAndTheMeterShowADepthInOneColour)
{
    // Each colour stop where the square-root scale puts its depth, on the
    // short gutter beside the graph and on the tall meter bar alike.
    FullBarRig rig;
    const float gutterX = layout.gutter.centreX();
    const float barX = layout.bars[LiveLayout::reduction].centreX();
    // The depths are spread from shallow to deep, including the fractional 4.5, so that stops all
    // down the colour scale are sampled.
    for (const float dB : { 1.0f, 2.0f, 3.0f, 4.5f, 6.0f, 9.0f, 12.0f })
    {
        // Rounding snaps the design y to the pixel row the gutter fills at scale 1.
        const float gutterY = std::round (depthY (dB, layout.curtainSpan));
        // Off the bar's segment lines, one every 4 units from 3 under the top.
        float barY = std::round (depthY (dB, layout.meterFoot - layout.topLine));
        // Segment-line rows sit where (y - topLine - 3) is a multiple of 4. A bar row at topLine +
        // 7 gives 4, so the row is moved to topLine + 8.
        if (std::fmod (barY - layout.topLine - 3.0f, 4.0f) == 0.0f)
            barY += 1.0f;

        const auto expected = pelorbank::ui::gainReductionColour (dB);
        const auto gutter = rig.background (gutterX, gutterY);
        const auto bar = rig.live (barX, barY);
        // A per-channel tolerance of 4 allows for blending, while still telling the colour stops
        // apart.
        EXPECT_TRUE (facepixels::near (gutter, expected, 4))
            << dB << " dB: gutter " << gutter.toDisplayString (false) << " at y " << gutterY << ", not " << expected.toDisplayString (false);
        EXPECT_TRUE (facepixels::near (bar, expected, 4))
            << dB << " dB: bar " << bar.toDisplayString (false) << " at y " << barY << ", not " << expected.toDisplayString (false);
    }
}

TEST (LiveLayout, TheMeterNumbersStandOnTheirTicksAndTheLevelNumbersOnTheirLines)
{
    FullBarRig rig;
    // The search box spans 14 units left of the right edge and 17 rows, from 8 above the line to 8
    // below it. Ink is any pixel brighter than 90, and the function returns the bounding box of
    // that ink.
    const auto rowsOfInk = [&] (float right, float y)
    {
        // The number's ink in the 14 units left of its right edge, within 8 units of its line.
        const auto ink = facepixels::inkIn (rig.canvas.background, { right - 14.0f, y - 8.0f, 14.0f, 17.0f }, 1.0f,
                                            [] (juce::Colour c) { return facepixels::brightness (c) > 90; });
        return ink.box;
    };

    // The gain-reduction meter: its ticks darken the bar's edges, not its middle.
    const auto& bar = layout.bars[LiveLayout::reduction];
    for (const int dB : { 1, 2, 3, 4, 6, 9, 12 })
    {
        const float tickY = std::round (depthY (static_cast<float> (dB), layout.meterFoot - layout.topLine));
        // The edge pixel one unit inside the bar must be darker than the centre pixel on the tick
        // row, since ticks darken only the edges.
        EXPECT_LT (facepixels::brightness (rig.live (bar.x + 1.0f, tickY)), facepixels::brightness (rig.live (bar.centreX(), tickY)))
            << "a tick at " << dB << " dB";
        // Numbers stand right-aligned against the bar's left edge, minus the label gap.
        const auto ink = rowsOfInk (bar.x - layout.labelGap, tickY);
        EXPECT_FALSE (ink.isEmpty()) << "a number at " << dB << " dB";
        // Together with the next check, this requires the ink's top to be at or above the row and
        // its exclusive bottom to be below it, so the number's ink covers the tick row itself.
        EXPECT_LE (ink.getY(), static_cast<int> (tickY)) << dB << " dB";
        EXPECT_GE (ink.getBottom(), static_cast<int> (tickY) + 1) << dB << " dB";
    }

    // The level scale under the default -1 dB reference: a number every 3 dB, each on its grid line.
    for (int dB = 3; dB <= 18; dB += 3)
    {
        // The level scale runs 27 units per dB below the -1 dB reference. So -3 dB sits at topLine
        // + 54, and -18 dB at topLine + 459.
        const float lineY = layout.topLine + 27.0f * static_cast<float> (dB - 1);
        // Level numbers stand right-aligned against the tab column's right edge, minus the label
        // gap.
        const auto ink = rowsOfInk (layout.tabs.right() - layout.labelGap, lineY);
        EXPECT_FALSE (ink.isEmpty()) << "a number at -" << dB << " dB";
        EXPECT_LE (ink.getY(), static_cast<int> (lineY)) << dB << " dB";
        EXPECT_GE (ink.getBottom(), static_cast<int> (lineY) + 1) << dB << " dB";
    }
}
