/*
 * Paints the live region's unchanging background into the canvas's background image, which
 * MeterBars later copies rows from. Shapes come first: the glow, the graph's backdrop with its
 * accent bloom and level and time grid, the gutter's gain-reduction gradient and the meter
 * troughs. Grain is added over those, and only then the text: the level scale, the ceiling and
 * target tabs, both gain-reduction scales, the seconds and the meter names. paintScaffold clears
 * scaffoldDirty on entry, and every vertical position goes through the same rounding of levelY and
 * reductionY that the meters use.
 */
#include "ui/paint/LiveLayer.h"

#include "ui/DesignSpace.h"
#include "ui/DrawingHelpers.h"
#include "ui/render/Canvas.h"
#include "ui/FacePalette.h"
#include "ui/render/GradientFills.h"
#include "ui/Typography.h"
#include "ui/paint/GlowAround.h"
#include "ui/paint/LiveLabels.h"
#include "ui/paint/LivePalette.h"
#include "ui/paint/LiveScales.h"

#include <cmath>

namespace pelorbank::ui
{
namespace
{
constexpr auto& layout = liveLayout;
constexpr float gutterLabelDb = 4.0f;       // "GR" takes the colour of 4 dB
constexpr int palestGutterNumberDb = 3;     // shallower numbers beside the curtain take the colour of 3 dB
constexpr float hiddenNearTargetDb = 0.6f;  // a level label this close to the target gives way to its tab
constexpr float targetGridSlack = 1.0e-4f;  // a target 0.6 dB away on the 0.1 dB grid is not closer in floats

// Rounded to whole design units, so a label and its grid line or tick share one row.
float levelLine (float reference, float level) noexcept
{
    return static_cast<float> (live::roundUnits (live::levelY (reference, level)));
}

float reductionLine (float dB, float span) noexcept
{
    return static_cast<float> (live::roundUnits (live::reductionY (dB, span)));
}

// The time grid's line of a second back from the graph's right edge.
float secondLine (int second) noexcept
{
    // Units per second across the graph; if the graph were 300 wide over 10 seconds, second 2
    // would sit 60 left of its right edge.
    constexpr float pixelsPerSecond = layout.graph.w / layout.seconds;
    return static_cast<float> (live::roundUnits (layout.graph.right() - pixelsPerSecond * static_cast<float> (second)));
}

juce::uint32 argb (juce::Colour c) noexcept { return c.getARGB(); }

void paintGraphBackdrop (render::Canvas& cv, std::int32_t style, float reference)
{
    auto& g = cv.graphics();
    const auto& graph = design::graphArea;
    const auto accent = live::accentColour (style);
    const auto centre = layout.bloomCentre;
    const juce::ColourGradient bloom (accent.withAlpha (palette::alpha::accentBloom), centre.x, centre.y,
                                      accent.withAlpha (palette::alpha::clear), layout.graph.x, centre.y, true);
    // On whole pixels the ground and the bloom over it are written in one pass.
    const bool filled = fillAlignedRadialGradient (cv, graph, bloom, palette::opaque (live::veil));
    // The fast route declined, so the ground is filled plainly here and the bloom is drawn over it
    // below.
    if (! filled)
    {
        g.setColour (palette::opaque (live::veil));
        g.fillRect (graph);
    }

    // The clip to the graph's whole-pixel bounds also holds for the grid lines, and the saved
    // state drops it when the function returns.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (graph.toNearestInt());
    // On whole pixels the clip above changes nothing and the faster route draws the same pixels.
    if (! filled && ! fillAlignedRadialGradient (cv, graph, bloom))
    {
        g.setGradientFill (bloom);
        g.fillRect (graph);
    }

    // Lines at 3, 6, 9, 12, 15 and 18 dB under the reference, six in all; 0 has none because it
    // falls on the top line, and 6, 12 and 18 take the stronger alpha.
    for (int db = live::levelMarkStepDb; db <= live::deepestLevelMarkDb; db += live::levelMarkStepDb)
    {
        g.setColour (palette::withAlpha (palette::grid, db % live::majorLevelMarkDb == 0 ? palette::alpha::levelGrid : palette::alpha::levelGridMinor));
        g.fillRect (juce::Rectangle<float> (graph.getX(), levelLine (reference, static_cast<float> (-db)), graph.getWidth(), 1.0f));
    }
    g.setColour (palette::withAlpha (palette::grid, palette::alpha::timeGrid));
    // Only the inner seconds get lines, none on the graph's edges; a fractional seconds count is
    // truncated.
    for (int second = 1; second < static_cast<int> (layout.seconds); ++second)
        g.fillRect (juce::Rectangle<float> (secondLine (second), graph.getY(), 1.0f, graph.getHeight()));
}

// The gutter's foot lies where reductionY reaches the deepest reduction on the graph's span.
constexpr float gutterBottom = live::topLine + live::graphReductionSpan;

void paintGutter (juce::Graphics& g)
{
    g.setGradientFill (gainReductionGradient (live::topLine, gutterBottom));
    g.fillRect (juce::Rectangle<float> (layout.gutter.x, live::topLine, layout.gutter.w, gutterBottom - live::topLine));
}

void paintTroughs (juce::Graphics& g)
{
    g.setColour (palette::opaque (palette::trough));
    // Each trough runs from the top line down to the meter foot, the full height a bar can fill.
    for (const auto& bar : layout.bars)
        g.fillRect (juce::Rectangle<float> (bar.x, live::topLine, bar.w, live::meterReductionSpan));
}
} // namespace

void LiveLayer::paintTab (juce::Image& background, float centre, const juce::String& text,
                          juce::uint32 fill, juce::uint32 textColour)
{
    const auto& column = layout.tabs;
    const auto& tab = layout.tab;
    // Centres the tab on its row: with a height of 11 and centre 100.5, top is floor(95.5) = 95,
    // so rows 95 to 105 put row 100 in the middle.
    const auto top = std::floor (centre - 0.5f * (tab.h - 1.0f));
    // A non-finite centre draws no tab at all.
    if (! std::isfinite (top))
        return;
    {
        // The context lives in this block only, so it is gone before the text is drawn straight
        // into the same image.
        auto g = render::openContext (background, scale, liveRect);
        g->setColour (palette::opaque (fill));
        g->fillRoundedRectangle (column.x, top, column.w, tab.h, tab.corner);
    }
    const auto origin = type::measureText (type::smallLabelStyle, text, column.centreX(),
                                           static_cast<float> (live::roundUnits (top + tab.textBaseline)), type::alignCentre, true);
    type::drawStyledText (background, scale, type::smallLabelStyle, text, origin.x, origin.y, palette::opaqueArgb (textColour), liveRect);
}

void LiveLayer::paintScaffold (EditorCanvas& canvas)
{
    scaffoldDirty = false;
    auto& image = canvas.background;
    // Falls back to -1 dB when the reference is not finite, the same fallback the meter bars use.
    const float reference = std::isfinite (graphReference) ? graphReference : -1.0f;
    const float target = inputs.targetLoudness;
    const bool hasTarget = live::isNumber (target);

    {
        // Through a Cv, so that the large gradient grounds take the faster route to the same pixels.
        render::Canvas cv;
        cv.target = &image;
        cv.scale = scale;
        cv.clip = liveRect;
        auto& g = cv.graphics();
        // The graph's opaque backdrop covers the glow under it.
        fillGlowAround (cv, design::liveArea, design::graphArea);
        paintGraphBackdrop (cv, inputs.style, reference);
        fillClippedBand (cv, design::liveArea);
        paintGutter (g);
        paintTroughs (g);
    }
    // Grain goes over the shapes only; every label below is drawn after it.
    auto grainArea = liveRect;
    addGrain (image, grainArea, 1.0f);

    const auto text = [&] (const type::TextStyle& style, const juce::String& s, float x, float baseline, int align, juce::uint32 colour)
    {
        const auto origin = type::measureText (style, s, x, baseline, align, false);
        type::drawStyledText (image, scale, style, s, origin.x, origin.y, colour, liveRect);
    };

    // The level scale in the tab column, each number giving way to a target's tab near it.
    const float levelLabelsRight = layout.tabs.right() - layout.labelGap;
    // Unlike the grid, this scale also numbers 0, giving seven labels from 0 to 18.
    for (int db = 0; db <= live::deepestLevelMarkDb; db += live::levelMarkStepDb)
    {
        // A target of -5.5 is 0.5 from the 6 label and hides it; at -5.4 the float difference can
        // come out just under 0.6, and the slack keeps that label shown.
        if (hasTarget && std::abs (static_cast<float> (-db) - target) < hiddenNearTargetDb - targetGridSlack)
            continue;
        text (type::smallLabelStyle, juce::String (db), levelLabelsRight, levelLine (reference, static_cast<float> (-db)) + layout.markDrop,
              type::alignRight, palette::opaqueArgb (palette::caption));
    }

    paintTab (image, layout.tab.ceilingCentre, live::ceilingTabText (reference), palette::light, palette::darkText);
    // Passing the line's row plus 0.5 centres the target tab on the row of its dashes.
    if (hasTarget)
        paintTab (image, levelLine (reference, target) + 0.5f, live::targetTabText (target), palette::pink, palette::targetTabText);

    // The curtain's scale left of the gutter, and its name under it.
    const float gutterLabelsRight = layout.gutter.x - layout.labelGap;
    // The zero sits on its own baseline, since reductionLine(0) would put it on the top line.
    text (type::smallLabelStyle, live::reductionScaleText (0), gutterLabelsRight, layout.zeroBaseline, type::alignRight,
          palette::opaqueArgb (palette::mutedText));
    // Each number takes the colour of its depth, except that 1 and 2 take the colour of 3 dB.
    for (int db : live::gutterReductionMarksDb)
        text (type::smallLabelStyle, live::reductionScaleText (db), gutterLabelsRight,
              reductionLine (static_cast<float> (db), live::graphReductionSpan) + layout.markDrop, type::alignRight,
              argb (gainReductionColour (static_cast<float> (std::max (db, palestGutterNumberDb))).withAlpha (palette::alpha::reductionLabel)));
    // Centred between the live area's left edge and the graph's, under the gutter's foot.
    text (type::legendStyle, "GR", 0.5f * (layout.area.x + layout.graph.x), gutterBottom + layout.gutterNameDrop, type::alignCentre,
          argb (gainReductionColour (gutterLabelDb)));

    for (int second = 1; second < static_cast<int> (layout.seconds); ++second)
        text (type::smallLabelStyle, juce::String (second) + " s", secondLine (second) + layout.labelGap,
              layout.namesBaseline, type::alignLeft, palette::opaqueArgb (palette::mutedText));

    // Each meter's name centred under its bars.
    const auto& bars = layout.bars;
    text (type::legendStyle, "OUT", 0.5f * (bars[LiveLayout::leftOutput].x + bars[LiveLayout::rightOutput].right()),
          layout.namesBaseline, type::alignCentre, palette::opaqueArgb (palette::caption));
    text (type::legendStyle, "LUFS", bars[LiveLayout::loudness].centreX(), layout.namesBaseline, type::alignCentre,
          palette::opaqueArgb (palette::pink));
    text (type::legendStyle, "GR", bars[LiveLayout::reduction].centreX(), layout.namesBaseline, type::alignCentre,
          argb (gainReductionColour (gutterLabelDb)));

    // The gain-reduction meter's scale left of its bar, on the bar's ticks.
    const float meterLabelsRight = bars[LiveLayout::reduction].x - layout.labelGap;
    // Uses the meter's span, so each number lines up with the tick MeterBars draws at the same
    // depth.
    for (int db : live::meterReductionMarksDb)
        text (type::smallLabelStyle, live::reductionScaleText (db), meterLabelsRight,
              reductionLine (static_cast<float> (db), live::meterReductionSpan) + layout.markDrop, type::alignRight,
              palette::opaqueArgb (palette::caption));
    text (type::smallLabelStyle, live::reductionScaleText (0), meterLabelsRight, layout.zeroBaseline, type::alignRight,
          palette::opaqueArgb (palette::caption));
}
} // namespace pelorbank::ui
