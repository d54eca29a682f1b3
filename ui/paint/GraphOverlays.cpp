#include "ui/paint/LiveLayer.h"

#include "ui/DesignSpace.h"
#include "ui/DrawingHelpers.h"
#include "ui/render/Canvas.h"
#include "ui/FacePalette.h"
#include "ui/Typography.h"
#include "ui/paint/LiveLabels.h"
#include "ui/paint/LivePalette.h"
#include "ui/paint/LiveScales.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::ui
{
namespace
{
constexpr float graphLeft = 28.0f;
constexpr float graphRight = 788.0f;
constexpr float graphCentreX = 408.0f;
constexpr float traceBreakBelow = -120.0f;   // LUFS; quieter short-term readings leave a gap
constexpr float taggedFromDb = 2.0f;          // shallower peaks get no tag
constexpr float unitMarginDb = 1.0f;          // a peak the slow unit reduction nearly reaches is no peak
constexpr std::int64_t peakNeighbourhood = 70; // entries on either side a tagged peak must top
constexpr float tagHeight = 16.0f;

float ink (const type::TextStyle& style, const juce::String& text)
{
    const auto m = type::fitText (style, text);
    return m.inkRight - m.inkLeft;
}

// Centred on x by its ink, into the live image, inside the graph.
void drawLiveLabel (juce::Image& image, float scale, juce::Rectangle<int> clip, const type::TextStyle& style,
                    const juce::String& text, float x, float baseline, juce::uint32 colour)
{
    const auto origin = type::measureText (style, text, x, baseline, type::alignCentre, false);
    type::drawStyledText (image, scale, style, text, origin.x, origin.y, colour, clip);
}

// Fills a path as the context would, but through a second context clipped to
// the path's own pixels: the framework sizes its edge table by the clip, and
// pixels outside the path's box are left alone either way. Plain, it fills
// through the context itself.
void fillNarrowly (juce::Graphics& g, juce::Image& image, float scale, juce::Rectangle<int> clip, const juce::Path& path,
                   juce::Colour colour, bool plain)
{
    if (plain)
    {
        g.setColour (colour);
        g.fillPath (path);
        return;
    }
    const auto box = path.getBoundsTransformed (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer().expanded (1).getIntersection (clip);
    if (box.isEmpty())
        return;
    auto narrow = render::openContext (image, scale, box);
    narrow->setColour (colour);
    narrow->fillPath (path);
}

// Graphics::strokePath's steps: the outline at the context's pixel accuracy, filled.
void strokeNarrowly (juce::Graphics& g, juce::Image& image, float scale, juce::Rectangle<int> clip, const juce::Path& path,
                     float width, juce::Colour colour, bool plain)
{
    const juce::PathStrokeType type (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    if (plain)
    {
        g.setColour (colour);
        g.strokePath (path, type);
        return;
    }
    juce::Path outline;
    type.createStrokedPath (outline, path, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    fillNarrowly (g, image, scale, clip, outline, colour, false);
}

// Dashes across the graph, filled as one shape.
void dashedLine (juce::Graphics& g, float y, float dash, float period)
{
    juce::RectangleList<float> dashes;
    for (float x = graphLeft; x < graphRight; x += period)
        dashes.addWithoutMerging (juce::Rectangle<float> (x, y, std::min (dash, graphRight - x), 1.0f));
    g.fillRectList (dashes);
}

void paintNotice (juce::Graphics& g, juce::Image& image, float scale, juce::Rectangle<int> clip, bool bypassed)
{
    g.setColour (palette::withAlpha (live::veil, palette::alpha::noticeVeil));
    g.fillRect (design::graphArea);

    if (bypassed)
    {
        const juce::String text ("BYPASSED");
        const float w = static_cast<float> (live::roundUnits (ink (type::legendStyle, text))) + 24.0f;
        const float left = static_cast<float> (live::roundUnits (graphCentreX - 0.5f * w));
        juce::Path pill;
        pill.addRoundedRectangle (left, 274.0f, w, 20.0f, 10.0f);
        softShadow (image, scale, pill, palette::withAlpha (palette::shadow, palette::alpha::pillShadow), 12.0f, { 0.0f, 4.0f }, clip);
        g.setColour (palette::opaque (palette::light));
        g.fillPath (pill);
        drawLiveLabel (image, scale, clip, type::legendStyle, text, left + 0.5f * w, 287.0f, palette::opaqueArgb (palette::darkText));
        return;
    }

    juce::Path card;
    card.addRoundedRectangle (176.0f, 223.0f, 464.0f, 123.0f, 8.0f);
    softShadow (image, scale, card, palette::withAlpha (palette::shadow, palette::alpha::cardShadow), 24.0f, { 0.0f, 10.0f }, clip);
    g.setColour (palette::withAlpha (palette::card, palette::alpha::panel));
    g.fillPath (card);
    g.setColour (palette::opaque (palette::cardEdge));
    g.drawRoundedRectangle (176.5f, 223.5f, 463.0f, 122.0f, 8.0f, 1.0f);
    g.setColour (palette::withAlpha (palette::white, palette::alpha::panelSheen));
    g.fillRect (juce::Rectangle<float> (184.0f, 224.0f, 448.0f, 1.0f));
    drawLiveLabel (image, scale, clip, type::noticeHeadStyle, "LISTENING TO DELTA", graphCentreX, 257.0f, palette::opaqueArgb (palette::text));
    drawLiveLabel (image, scale, clip, type::bodyStyle, "Only what the limiter removes. Your master is not playing.",
                   graphCentreX, 281.0f, palette::opaqueArgb (palette::mutedText));
}
} // namespace

int LiveLayer::findGainReductionPeaks (PeakTags& peaks) const noexcept
{
    if (historyEmpty())
        return 0;

    const double e = static_cast<double> (rightColumn + 1) * entriesPerColumn;
    const auto first = std::max (oldestIndex, static_cast<std::int64_t> (std::floor (e - entriesPerGraph)));
    const auto last = std::min (static_cast<std::int64_t> (std::floor (e)) - 1, newestIndex);
    constexpr double spanEntries = 937.0; // the entry steps across the graph's width

    int found = 0;
    for (auto k = first + 2; k <= last - 2; ++k)
    {
        const auto& candidate = entry (k);
        const float g = candidate[MeterHistoryEntry::gainReductionDb];
        if (g < taggedFromDb || candidate[MeterHistoryEntry::unitReductionDb] + unitMarginDb > g)
            continue;

        // The first occurrence of the largest reduction within the neighbourhood.
        bool topmost = true;
        const auto to = std::min (k + peakNeighbourhood, newestIndex + 1);
        for (auto j = std::max (oldestIndex, k - peakNeighbourhood); j < to && topmost; ++j)
        {
            const float other = entry (j)[MeterHistoryEntry::gainReductionDb];
            topmost = ! (other > g || (other == g && j < k));
        }
        if (! topmost)
            continue;

        GainReductionPeak peak;
        peak.gainReduction = g;
        peak.x = graphRight - static_cast<float> ((e - 1.0 - static_cast<double> (k)) / spanEntries) * (graphRight - graphLeft);
        peak.y = static_cast<float> (live::roundUnits (live::reductionY (g, live::graphReductionSpan))) + 5.0f;

        // Kept deepest first; a shallower survivor past the fourth is dropped.
        int at = std::min (found, maxPeakTags);
        while (at > 0 && peaks[static_cast<size_t> (at - 1)].gainReduction < g)
            --at;
        if (at >= maxPeakTags)
            continue;
        for (int i = std::min (found, maxPeakTags - 1); i > at; --i)
            peaks[static_cast<size_t> (i)] = peaks[static_cast<size_t> (i - 1)];
        peaks[static_cast<size_t> (at)] = peak;
        found = std::min (found + 1, maxPeakTags);
    }
    return found;
}

void LiveLayer::paintGraphOverlays (EditorCanvas& canvas)
{
    auto& image = canvas.live;
    const auto clip = graphRect;
    auto g = render::openContext (image, scale, clip);
    const float reference = std::isfinite (graphReference) ? graphReference : -1.0f;

    if (live::isNumber (inputs.targetLoudness))
    {
        g->setColour (palette::withAlpha (palette::pink, palette::alpha::targetLine));
        dashedLine (*g, static_cast<float> (live::roundUnits (live::levelY (reference, inputs.targetLoudness))), 5.0f, 9.0f);
    }

    if (! historyEmpty())
    {
        juce::Path trace;
        bool stroke = false;
        const int width = graphRect.getWidth();
        const int step = std::max (1, static_cast<int> (std::lround (scale)));
        for (int o = 0; o < width; o += step)
        {
            const auto c = rightColumn - (width - o - 1);
            const auto s = c >= firstValidColumn && c < nextColumn ? sampleColumn (c) : ColumnSample {};
            if (! s.valid || s.shortTerm < traceBreakBelow)
            {
                stroke = false;
                continue;
            }
            const juce::Point<float> point ((static_cast<float> (graphRect.getX() + o) + 0.5f) / scale,
                                            live::levelY (reference, s.shortTerm));
            if (stroke)
                trace.lineTo (point);
            else
                trace.startNewSubPath (point);
            stroke = true;
        }
        if (! trace.isEmpty())
        {
            strokeNarrowly (*g, image, scale, clip, trace, 4.5f, palette::withAlpha (palette::ground, palette::alpha::traceOutline), drawEveryPixel());
            strokeNarrowly (*g, image, scale, clip, trace, 2.0f, palette::opaque (palette::pink), drawEveryPixel());
        }
    }

    const bool codec = inputs.codecMarginActive && live::isNumber (inputs.effectiveCeilingDb);
    const float codecY = codec ? static_cast<float> (live::roundUnits (live::levelY (reference, inputs.effectiveCeilingDb))) : 0.0f;
    if (codec)
    {
        g->setColour (palette::withAlpha (palette::light, palette::alpha::referenceLine));
        dashedLine (*g, codecY, 2.0f, 5.0f);
    }

    g->setColour (palette::withAlpha (palette::light, palette::alpha::referenceLine));
    g->fillRect (juce::Rectangle<float> (graphLeft, live::topLine, graphRight - graphLeft, 1.0f));

    if (codec)
    {
        const auto text = live::codecTagText (inputs.effectiveCeilingDb);
        const float w = static_cast<float> (live::roundUnits (ink (type::legendStyle, text))) + 16.0f;
        const float top = codecY + 6.0f;
        juce::Path tag;
        tag.addRoundedRectangle (780.0f - w, top, w, tagHeight, 8.0f);
        fillNarrowly (*g, image, scale, clip, tag, palette::opaque (palette::light), drawEveryPixel());
        drawLiveLabel (image, scale, clip, type::legendStyle, text, 780.0f - 0.5f * w,
                       static_cast<float> (live::roundUnits (top + 8.0f + 3.43f)), palette::opaqueArgb (palette::darkText));
    }

    PeakTags peaks;
    const int numPeaks = findGainReductionPeaks (peaks);
    for (int i = 0; i < numPeaks; ++i)
    {
        const auto& peak = peaks[static_cast<size_t> (i)];
        const auto text = live::reductionTagText (peak.gainReduction);
        const float w = static_cast<float> (live::roundUnits (ink (type::noticeStyle, text))) + 12.0f;
        const float left = static_cast<float> (live::roundUnits (std::min (std::max (peak.x - 0.5f * w, graphLeft + 2.0f), graphRight - w - 4.0f)));
        juce::Path tag;
        tag.addRoundedRectangle (left, peak.y, w, tagHeight, 8.0f);
        softShadow (image, scale, tag, palette::withAlpha (palette::shadow, palette::alpha::tagShadow), 6.0f, { 0.0f, 2.0f }, clip);
        fillNarrowly (*g, image, scale, clip, tag,
                      mixColour (gainReductionColour (std::min (std::max (peak.gainReduction, 0.0f), live::deepestReduction)),
                                 palette::opaque (palette::white), 0.12f),
                      drawEveryPixel());
        drawLiveLabel (image, scale, clip, type::noticeStyle, text, left + 0.5f * w,
                       static_cast<float> (live::roundUnits (peak.y + 8.0f + 3.839f)), palette::opaqueArgb (palette::tagText));
    }

    if (inputs.bypassed || inputs.listenMode == 2)
        paintNotice (*g, image, scale, clip, inputs.bypassed);
}
} // namespace pelorbank::ui
