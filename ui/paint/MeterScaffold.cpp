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
constexpr float graphRight = 788.0f;
constexpr float pixelsPerSecond = 152.0f;   // 760 units over five seconds
constexpr float labelBaseline = 524.0f;     // time labels and meter names
constexpr float gutterLabelDb = 4.0f;       // "GR" takes the colour of 4 dB
constexpr float hiddenNearTargetDb = 0.6f;  // a level label this close to the target gives way to its tab
constexpr float targetGridSlack = 1.0e-4f;  // a target 0.6 dB away on the 0.1 dB grid is not closer in floats

const juce::Rectangle<float> meterTroughs[] = {
    { 817.0f, 40.0f, 10.0f, 470.0f }, { 829.0f, 40.0f, 10.0f, 470.0f },
    { 845.0f, 40.0f, 26.0f, 470.0f }, { 896.0f, 40.0f, 32.0f, 470.0f },
};

float levelLine (float reference, float level) noexcept
{
    return static_cast<float> (live::roundUnits (live::levelY (reference, level)));
}

float reductionLine (float dB, float span) noexcept
{
    return static_cast<float> (live::roundUnits (live::reductionY (dB, span)));
}

juce::uint32 argb (juce::Colour c) noexcept { return c.getARGB(); }

void paintGraphBackdrop (render::Canvas& cv, std::int32_t style, float reference)
{
    auto& g = cv.graphics();
    const auto& graph = design::graphArea;
    const auto accent = live::accentColour (style);
    const juce::ColourGradient bloom (accent.withAlpha (palette::alpha::accentBloom), 648.0f, 572.0f,
                                      accent.withAlpha (palette::alpha::clear), 28.0f, 572.0f, true);
    // On whole pixels the ground and the bloom over it are written in one pass.
    const bool filled = fillAlignedRadialGradient (cv, graph, bloom, palette::opaque (live::veil));
    if (! filled)
    {
        g.setColour (palette::opaque (live::veil));
        g.fillRect (graph);
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (graph.toNearestInt());
    // On whole pixels the clip above changes nothing and the faster route draws the same pixels.
    if (! filled && ! fillAlignedRadialGradient (cv, graph, bloom))
    {
        g.setGradientFill (bloom);
        g.fillRect (graph);
    }

    for (int db = 3; db <= 18; db += 3)
    {
        g.setColour (palette::withAlpha (palette::grid, db % 6 == 0 ? palette::alpha::levelGrid : palette::alpha::levelGridMinor));
        g.fillRect (juce::Rectangle<float> (graph.getX(), levelLine (reference, static_cast<float> (-db)), graph.getWidth(), 1.0f));
    }
    g.setColour (palette::withAlpha (palette::grid, palette::alpha::timeGrid));
    for (int second = 1; second <= 4; ++second)
        g.fillRect (juce::Rectangle<float> (static_cast<float> (live::roundUnits (graphRight - pixelsPerSecond * static_cast<float> (second))),
                                            graph.getY(), 1.0f, graph.getHeight()));
}

void paintGutter (juce::Graphics& g)
{
    constexpr float gutterBottom = 208.0f;
    juce::ColourGradient gradient (gainReductionColour (0.0f), 0.0f, live::topLine,
                                   gainReductionColour (live::deepestReduction), 0.0f, gutterBottom, false);
    for (float stop : reductionStopsDb)
        gradient.addColour (std::sqrt (stop / live::deepestReduction), gainReductionColour (stop));
    g.setGradientFill (gradient);
    g.fillRect (juce::Rectangle<float> (21.0f, live::topLine, 3.0f, gutterBottom - live::topLine));
}
} // namespace

void LiveLayer::paintTab (juce::Image& background, float centre, const juce::String& text,
                          juce::uint32 fill, juce::uint32 textColour)
{
    constexpr float tabX = 788.0f, tabWidth = 26.0f, tabHeight = 14.0f, corner = 3.0f;
    const auto top = std::floor (centre - 6.5f);
    if (! std::isfinite (top))
        return;
    {
        auto g = render::openContext (background, scale, liveRect);
        g->setColour (palette::opaque (fill));
        g->fillRoundedRectangle (tabX, top, tabWidth, tabHeight, corner);
    }
    const auto origin = type::measureText (type::smallLabelStyle, text, tabX + 0.5f * tabWidth,
                                           static_cast<float> (live::roundUnits (top + 10.49f)), type::alignCentre, true);
    type::drawStyledText (background, scale, type::smallLabelStyle, text, origin.x, origin.y, palette::opaqueArgb (textColour), liveRect);
}

void LiveLayer::paintScaffold (EditorCanvas& canvas)
{
    scaffoldDirty = false;
    auto& image = canvas.background;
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
        g.setColour (palette::opaque (palette::trough));
        for (const auto& trough : meterTroughs)
            g.fillRect (trough);
    }
    auto grainArea = liveRect;
    addGrain (image, grainArea, 1.0f);

    const auto text = [&] (const type::TextStyle& style, const juce::String& s, float x, float baseline, int align, juce::uint32 colour)
    {
        const auto origin = type::measureText (style, s, x, baseline, align, false);
        type::drawStyledText (image, scale, style, s, origin.x, origin.y, colour, liveRect);
    };

    for (int db = 0; db <= 18; db += 3)
    {
        if (hasTarget && std::abs (static_cast<float> (-db) - target) < hiddenNearTargetDb - targetGridSlack)
            continue;
        text (type::smallLabelStyle, juce::String (db), 810.0f, levelLine (reference, static_cast<float> (-db)) + 4.0f,
              type::alignRight, palette::opaqueArgb (palette::caption));
    }

    paintTab (image, 47.0f, live::ceilingTabText (reference), palette::light, palette::darkText);
    if (hasTarget)
        paintTab (image, levelLine (reference, target) + 0.5f, live::targetTabText (target), palette::pink, palette::targetTabText);

    for (int db : { 0, 1, 2, 3, 6, 9, 12 })
    {
        const auto colour = db == 0 ? palette::opaqueArgb (palette::mutedText)
                                    : argb (gainReductionColour (static_cast<float> (std::max (db, 3))).withAlpha (palette::alpha::reductionLabel));
        const float baseline = db == 0 ? 47.0f : reductionLine (static_cast<float> (db), live::graphReductionSpan) + 4.0f;
        text (type::smallLabelStyle, live::reductionScaleText (db), 17.0f, baseline, type::alignRight, colour);
    }
    text (type::legendStyle, "GR", 14.0f, 228.0f, type::alignCentre, argb (gainReductionColour (gutterLabelDb)));

    for (int second = 1; second <= 4; ++second)
        text (type::smallLabelStyle, juce::String (second) + " s",
              static_cast<float> (live::roundUnits (graphRight - pixelsPerSecond * static_cast<float> (second))) + 4.0f,
              labelBaseline, type::alignLeft, palette::opaqueArgb (palette::mutedText));

    text (type::legendStyle, "OUT", 828.0f, labelBaseline, type::alignCentre, palette::opaqueArgb (palette::caption));
    text (type::legendStyle, "LUFS", 858.0f, labelBaseline, type::alignCentre, palette::opaqueArgb (palette::pink));
    text (type::legendStyle, "GR", 912.0f, labelBaseline, type::alignCentre, argb (gainReductionColour (gutterLabelDb)));

    for (int db : { 1, 2, 3, 4, 6, 9, 12 })
        text (type::smallLabelStyle, live::reductionScaleText (db), 892.0f,
              reductionLine (static_cast<float> (db), live::meterReductionSpan) + 4.0f, type::alignRight, palette::opaqueArgb (palette::caption));
    text (type::smallLabelStyle, "0", 892.0f, 47.0f, type::alignRight, palette::opaqueArgb (palette::caption));
}
} // namespace pelorbank::ui
