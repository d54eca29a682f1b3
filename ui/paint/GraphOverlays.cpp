/*
 * Paints what lies over the live graph's history, all through one context clipped to graphRect on
 * the live image, in painting order: a dashed target-loudness line, the short-term loudness trace
 * (a dark outline under a pink line), a dotted codec-ceiling line, the top line, the codec tag,
 * pill tags on the deepest gain-reduction peaks, and last a veil with a notice when bypassed or
 * listening to delta. Shadows and labels go straight into the image through softShadow and
 * drawStyledText, while fills go through the context. findGainReductionPeaks scans the history
 * entries the graph shows and hands back the peaks to tag. When drawEveryPixel holds, fills and
 * strokes go through the main context, otherwise through contexts narrowed to each path's box.
 */
#include "ui/paint/LiveLayer.h"

#include "processor/ParameterRows.h"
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
constexpr auto& layout = liveLayout;
constexpr float graphLeft = layout.graph.x;
constexpr float graphRight = layout.graph.right();
constexpr float graphCentreX = layout.graph.centreX();
constexpr float traceBreakBelow = -120.0f;   // LUFS; quieter short-term readings leave a gap
constexpr float taggedFromDb = 2.0f;          // shallower peaks get no tag
constexpr float unitMarginDb = 1.0f;          // a peak the slow unit reduction nearly reaches is no peak
constexpr std::int64_t peakNeighbourhood = 70; // entries on either side a tagged peak must top

// Lines across the graph: dashes and their period, design units.
constexpr float targetDash = 5.0f, targetDashPeriod = 9.0f;
constexpr float codecDot = 2.0f, codecDotPeriod = 5.0f;
// The short-term trace: a dark outline under the pink line.
constexpr float traceOutlineWidth = 4.5f, traceWidth = 2.0f;

// A soft shadow's radius and its drop, design units.
struct Shadow
{
    float radius, drop;
};
// Each shadow is passed to softShadow with its drop as a y offset only, so it falls straight down.
constexpr Shadow pillShadow { 12.0f, 4.0f }, cardShadow { 24.0f, 10.0f }, tagShadow { 6.0f, 2.0f };

// A pill's rounded rectangle at left, top, as wide as its text's ink plus the padding.
juce::Path pillPath (const LiveLayout::Pill& pill, float left, float top, float w)
{
    juce::Path path;
    // The corner radius is half the height, so both ends are full semicircles.
    path.addRoundedRectangle (left, top, w, pill.h, 0.5f * pill.h);
    return path;
}

// The baseline of a text centred in a pill whose top is top.
float pillBaseline (const LiveLayout::Pill& pill, float top, float middleDrop) noexcept
{
    // The baseline is the pill's vertical middle plus the style's middle drop, passed through
    // live::roundUnits.
    return static_cast<float> (live::roundUnits (top + 0.5f * pill.h + middleDrop));
}

float ink (const type::TextStyle& style, const juce::String& text)
{
    // The width is measured from the ink's left and right edges, not the advance, so a pill's
    // padding is counted from the visible glyphs.
    const auto m = type::fitText (style, text);
    return m.inkRight - m.inkLeft;
}

// Centred on x by its ink, into the live image, inside the graph.
void drawLiveLabel (juce::Image& image, float scale, juce::Rectangle<int> clip, const type::TextStyle& style,
                    const juce::String& text, float x, float baseline, juce::uint32 colour)
{
    // measureText turns the centre x into the text's origin, and drawStyledText draws from that
    // origin into the image at the given scale, limited to clip.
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
    // The path's bounds in pixels, widened by one pixel for antialiased edges and cut to the clip;
    // a path wholly outside the clip leaves an empty box and draws nothing.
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
    // The outline is made at the context's physical pixel scale factor, as strokePath would make
    // it, so the narrow fill matches the plain stroke.
    type.createStrokedPath (outline, path, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    fillNarrowly (g, image, scale, clip, outline, colour, false);
}

// Dashes across the graph, filled as one shape.
void dashedLine (juce::Graphics& g, float y, float dash, float period)
{
    juce::RectangleList<float> dashes;
    // Dashes start at graphLeft every period, each one design unit tall; the last is cut at
    // graphRight, so with dash 5 and 3 units left its width is 3.
    for (float x = graphLeft; x < graphRight; x += period)
        dashes.addWithoutMerging (juce::Rectangle<float> (x, y, std::min (dash, graphRight - x), 1.0f));
    g.fillRectList (dashes);
}

void paintNotice (juce::Graphics& g, juce::Image& image, float scale, juce::Rectangle<int> clip, bool bypassed)
{
    // The veil covers the whole graph area first, so the pill or card sits over a dimmed graph.
    g.setColour (palette::withAlpha (live::veil, palette::alpha::noticeVeil));
    g.fillRect (design::graphArea);

    if (bypassed)
    {
        const auto& notice = layout.bypassPill;
        const juce::String text ("BYPASSED");
        // The pill is the rounded ink width plus padding, and its left edge is rounded after
        // centring; with an ink of 40.4 and a padding of 16, w is 56 and left is graphCentreX -
        // 28, rounded.
        const float w = static_cast<float> (live::roundUnits (ink (type::legendStyle, text))) + notice.pill.padding;
        const float left = static_cast<float> (live::roundUnits (graphCentreX - 0.5f * w));
        const auto pill = pillPath (notice.pill, left, notice.top, w);
        // Shadow, then opaque pill, then label, so the label is never shaded by the shadow.
        softShadow (image, scale, pill, palette::withAlpha (palette::shadow, palette::alpha::pillShadow), pillShadow.radius, { 0.0f, pillShadow.drop }, clip);
        g.setColour (palette::opaque (palette::light));
        g.fillPath (pill);
        drawLiveLabel (image, scale, clip, type::legendStyle, text, left + 0.5f * w, pillBaseline (notice.pill, notice.top, layout.legendMiddleDrop),
                       palette::opaqueArgb (palette::darkText));
        // When bypassed, only the pill is drawn and the delta card is skipped, even in delta
        // listening.
        return;
    }

    const auto& delta = layout.deltaCard;
    const auto box = juce::Rectangle<float> (delta.box.x, delta.box.y, delta.box.w, delta.box.h);
    juce::Path card;
    card.addRoundedRectangle (box.getX(), box.getY(), box.getWidth(), box.getHeight(), delta.corner);
    softShadow (image, scale, card, palette::withAlpha (palette::shadow, palette::alpha::cardShadow), cardShadow.radius, { 0.0f, cardShadow.drop }, clip);
    g.setColour (palette::withAlpha (palette::card, palette::alpha::panel));
    g.fillPath (card);
    // The edge a hair-line stroke inside the card, the sheen along its top between the corners.
    constexpr float edge = 1.0f;
    // Reducing the box by half the edge keeps the one-unit stroke, which is centred on the
    // outline, inside the card.
    const auto outline = box.reduced (0.5f * edge);
    g.setColour (palette::opaque (palette::cardEdge));
    g.drawRoundedRectangle (outline.getX(), outline.getY(), outline.getWidth(), outline.getHeight(), delta.corner, edge);
    g.setColour (palette::withAlpha (palette::white, palette::alpha::panelSheen));
    // The sheen runs between the corner arcs, one edge width below the card's top.
    g.fillRect (juce::Rectangle<float> (box.getX() + delta.corner, box.getY() + edge, box.getWidth() - 2.0f * delta.corner, edge));
    drawLiveLabel (image, scale, clip, type::noticeHeadStyle, "LISTENING TO DELTA", graphCentreX, delta.headBaseline, palette::opaqueArgb (palette::text));
    drawLiveLabel (image, scale, clip, type::bodyStyle, "Only what the limiter removes. Your master is not playing.",
                   graphCentreX, delta.subBaseline, palette::opaqueArgb (palette::mutedText));
}
} // namespace

// Writes up to maxPeakTags peaks into peaks, deepest first, and returns how many; none when the
// history is empty.
int LiveLayer::findGainReductionPeaks (PeakTags& peaks) const noexcept
{
    if (historyEmpty())
        return 0;

    // e is the index just past the last entry of rightColumn; the graph shows the entriesPerGraph
    // entries before it, clamped to the held range. With rightColumn 99 and entriesPerColumn 2, e
    // is 200 and last is at most 199.
    const double e = static_cast<double> (rightColumn + 1) * entriesPerColumn;
    const auto first = std::max (oldestIndex, static_cast<std::int64_t> (std::floor (e - entriesPerGraph)));
    const auto last = std::min (static_cast<std::int64_t> (std::floor (e)) - 1, newestIndex);
    // The entry steps across the graph's width: its entries to the nearest whole, less one.
    constexpr double spanEntries = static_cast<double> (static_cast<std::int64_t> (entriesPerGraph + 0.5)) - 1.0;

    int found = 0;
    // Two entries at each end of the shown range are never tagged.
    for (auto k = first + 2; k <= last - 2; ++k)
    {
        const auto& candidate = entry (k);
        const float g = candidate[MeterHistoryEntry::gainReductionDb];
        // A candidate needs at least 2 dB of reduction and must stand a decibel clear of the unit
        // reduction: g 3 with unit 2.5 gives 3.5 > 3 and is skipped.
        if (g < taggedFromDb || candidate[MeterHistoryEntry::unitReductionDb] + unitMarginDb > g)
            continue;

        // The first occurrence of the largest reduction within the neighbourhood.
        bool topmost = true;
        const auto to = std::min (k + peakNeighbourhood, newestIndex + 1);
        // The neighbourhood is clamped to the held history; it includes k itself, which neither
        // tops nor ties-earlier itself, and the scan stops at the first entry that beats the
        // candidate.
        for (auto j = std::max (oldestIndex, k - peakNeighbourhood); j < to && topmost; ++j)
        {
            const float other = entry (j)[MeterHistoryEntry::gainReductionDb];
            // A tie with an earlier entry also disqualifies, so a flat run of equal peaks gives
            // one tag at its first entry.
            topmost = ! (other > g || (other == g && j < k));
        }
        if (! topmost)
            continue;

        GainReductionPeak peak;
        peak.gainReduction = g;
        // Entry e - 1 lands at graphRight and entry e - 1 - spanEntries at graphLeft, each entry
        // step being graph.w / spanEntries.
        peak.x = graphRight - static_cast<float> ((e - 1.0 - static_cast<double> (k)) / spanEntries) * layout.graph.w;
        // The tag's top sits under the reduction depth by the layout's tag drop, the depth being
        // passed through live::roundUnits.
        peak.y = static_cast<float> (live::roundUnits (live::reductionY (g, live::graphReductionSpan))) + layout.reductionTag.drop;

        // Kept deepest first; a shallower survivor past the fourth is dropped.
        int at = std::min (found, maxPeakTags);
        // Walks back past shallower kept peaks; equal ones stay ahead, so earlier peaks keep their
        // place.
        while (at > 0 && peaks[static_cast<size_t> (at - 1)].gainReduction < g)
            --at;
        // At maxPeakTags the candidate is shallower than every kept peak and is dropped.
        if (at >= maxPeakTags)
            continue;
        // Kept peaks below the slot move down one; when the list is full, the last one falls off.
        for (int i = std::min (found, maxPeakTags - 1); i > at; --i)
            peaks[static_cast<size_t> (i)] = peaks[static_cast<size_t> (i - 1)];
        peaks[static_cast<size_t> (at)] = peak;
        found = std::min (found + 1, maxPeakTags);
    }
    return found;
}

// Each drawing step goes over those before it, so the order of the blocks below is the layering
// order.
void LiveLayer::paintGraphOverlays (EditorCanvas& canvas)
{
    auto& image = canvas.live;
    const auto clip = graphRect;
    auto g = render::openContext (image, scale, clip);
    // A non-finite graph reference falls back to -1 for every level-to-y conversion here.
    const float reference = std::isfinite (graphReference) ? graphReference : -1.0f;

    if (live::isNumber (inputs.targetLoudness))
    {
        g->setColour (palette::withAlpha (palette::pink, palette::alpha::targetLine));
        dashedLine (*g, static_cast<float> (live::roundUnits (live::levelY (reference, inputs.targetLoudness))), targetDash, targetDashPeriod);
    }

    if (! historyEmpty())
    {
        juce::Path trace;
        bool stroke = false;
        const int width = graphRect.getWidth();
        // One trace point per round(scale) pixel columns, at least one; at scale 2 every second
        // pixel column gives a point.
        const int step = std::max (1, static_cast<int> (std::lround (scale)));
        for (int o = 0; o < width; o += step)
        {
            // Offset width - 1 maps to rightColumn, and each step left is one column earlier;
            // columns not yet drawn take a default sample.
            const auto c = rightColumn - (width - o - 1);
            const auto s = c >= firstValidColumn && c < nextColumn ? sampleColumn (c) : ColumnSample {};
            // A missing sample or a reading below -120 LUFS ends the current sub-path, and the
            // next good point starts a new one, leaving a gap.
            if (! s.valid || s.shortTerm < traceBreakBelow)
            {
                stroke = false;
                continue;
            }
            // x is the pixel column's centre converted to design units.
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
            // The wider dark outline goes down first and the pink line over it, both with the same
            // path.
            strokeNarrowly (*g, image, scale, clip, trace, traceOutlineWidth, palette::withAlpha (palette::ground, palette::alpha::traceOutline), drawEveryPixel());
            strokeNarrowly (*g, image, scale, clip, trace, traceWidth, palette::opaque (palette::pink), drawEveryPixel());
        }
    }

    const bool codec = inputs.codecMarginActive && live::isNumber (inputs.effectiveCeilingDb);
    // codecY is only read when codec is true.
    const float codecY = codec ? static_cast<float> (live::roundUnits (live::levelY (reference, inputs.effectiveCeilingDb))) : 0.0f;
    if (codec)
    {
        g->setColour (palette::withAlpha (palette::light, palette::alpha::referenceLine));
        dashedLine (*g, codecY, codecDot, codecDotPeriod);
    }

    g->setColour (palette::withAlpha (palette::light, palette::alpha::referenceLine));
    // The top line is drawn after the trace and the codec line, so it stays visible over both.
    g->fillRect (juce::Rectangle<float> (graphLeft, live::topLine, layout.graph.w, 1.0f));

    if (codec)
    {
        const auto& codecTag = layout.codecTag;
        const auto text = live::codecTagText (inputs.effectiveCeilingDb);
        const float w = static_cast<float> (live::roundUnits (ink (type::legendStyle, text))) + codecTag.pill.padding;
        const float top = codecY + codecTag.drop;
        // The codec tag is right-aligned at the inset from the graph's right edge and hangs its
        // drop below the dotted line.
        constexpr float end = graphRight - layout.codecTag.endInset;
        fillNarrowly (*g, image, scale, clip, pillPath (codecTag.pill, end - w, top, w), palette::opaque (palette::light), drawEveryPixel());
        drawLiveLabel (image, scale, clip, type::legendStyle, text, end - 0.5f * w, pillBaseline (codecTag.pill, top, layout.legendMiddleDrop),
                       palette::opaqueArgb (palette::darkText));
    }

    PeakTags peaks;
    const int numPeaks = findGainReductionPeaks (peaks);
    for (int i = 0; i < numPeaks; ++i)
    {
        const auto& peak = peaks[static_cast<size_t> (i)];
        const auto& look = layout.reductionTag;
        const auto text = live::reductionTagText (peak.gainReduction);
        const float w = static_cast<float> (live::roundUnits (ink (type::noticeStyle, text))) + look.pill.padding;
        // Centred on the peak, then kept inside the insets; when the tag is too wide for both, the
        // right bound wins because min is applied last.
        const float left = static_cast<float> (live::roundUnits (std::min (std::max (peak.x - 0.5f * w, graphLeft + look.leftInset),
                                                                           graphRight - w - look.rightInset)));
        const auto tag = pillPath (look.pill, left, peak.y, w);
        softShadow (image, scale, tag, palette::withAlpha (palette::shadow, palette::alpha::tagShadow), tagShadow.radius, { 0.0f, tagShadow.drop }, clip);
        // The tag's fill is the reduction colour for its depth, clamped between zero and
        // deepestReductionDb, lightened by 12 percent of white.
        fillNarrowly (*g, image, scale, clip, tag,
                      mixColour (gainReductionColour (std::min (std::max (peak.gainReduction, 0.0f), deepestReductionDb)),
                                 palette::opaque (palette::white), 0.12f),
                      drawEveryPixel());
        drawLiveLabel (image, scale, clip, type::noticeStyle, text, left + 0.5f * w, pillBaseline (look.pill, peak.y, layout.noticeMiddleDrop),
                       palette::opaqueArgb (palette::tagText));
    }

    // The notice comes last, so its veil dims the trace, lines and tags beneath.
    if (inputs.bypassed || inputs.listenMode == pelorbank::processor::listenDelta)
        paintNotice (*g, image, scale, clip, inputs.bypassed);
}
} // namespace pelorbank::ui
