#include "ui/paint/LiveLayer.h"

#include "ui/render/Canvas.h"
#include "ui/paint/LivePalette.h"
#include "ui/paint/LiveScales.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelorbank::ui
{
namespace
{
using Bar = LiveLayout::Column;
constexpr auto& bars = liveLayout.bars;
constexpr float barTop = live::topLine;
constexpr float barBottom = live::meterFoot;
constexpr float lowestShownDb = live::lowestMeterDb; // levels below the reference by more than 17.4 dB sit at the foot
constexpr float noReadingBelow = -100.0f; // loudness and hold readings under this are "nothing yet"
constexpr float visibleHoldDb = live::visibleHoldDb;

// The marks over the bars, design units.
constexpr float firstSegmentLine = 3.0f, segmentPeriod = 4.0f; // the bars' segment lines, from under the top
constexpr float markHeight = 2.0f;       // the true-peak hold, the momentary and the integrated line
constexpr float integratedEdge = 1.0f;   // the integrated line's dark edge above and below it
constexpr float targetDash = 2.0f, targetDashPeriod = 4.0f; // the target's dashes, one unit high
constexpr float holdMarkHeight = 3.0f;   // the gain-reduction hold, centred on its row
constexpr float holdMarkOverhang = 2.0f; // and reaching past the bar on either side
constexpr float tickLength = 5.0f;       // the reduction scale's ticks, in from both edges of the bar

// The top of the gain-reduction hold's mark at row y.
float holdMarkTop (float y) noexcept
{
    return y - 0.5f * (holdMarkHeight - 1.0f);
}

float meterLevelY (float reference, float level) noexcept
{
    const float y = static_cast<float> (live::roundUnits (live::levelY (reference, std::max (level, lowestShownDb))));
    return std::min (std::max (y, barTop), barBottom);
}

void fillFrom (juce::Graphics& g, const Bar& bar, float top)
{
    if (top < barBottom)
        g.fillRect (juce::Rectangle<float> (bar.x, top, bar.w, barBottom - top));
}

// One list per bar, so that the lines are filled as one shape.
juce::RectangleList<float> segmentLinesOf (const Bar& bar)
{
    juce::RectangleList<float> lines;
    for (float y = barTop + firstSegmentLine; y < barBottom; y += segmentPeriod)
        lines.addWithoutMerging (juce::Rectangle<float> (bar.x, y, bar.w, 1.0f));
    return lines;
}

// The pixel rows a frame redraws, or every row when there are no bands.
struct RedrawnRows
{
    const juce::RectangleList<int>& bands;
    float scale;
    bool plain; // draw every line, as when the whole strip is redrawn

    bool reach (const juce::Rectangle<float>& r) const
    {
        return bands.intersectsRectangle ((r * scale).getSmallestIntegerContainer().expanded (1));
    }
};

void segmentLines (juce::Graphics& g, int bar, const RedrawnRows& rows)
{
    static const juce::RectangleList<float> lists[LiveLayout::numMeterBars] = { segmentLinesOf (bars[0]), segmentLinesOf (bars[1]),
                                                                               segmentLinesOf (bars[2]), segmentLinesOf (bars[3]) };
    g.setColour (palette::withAlpha (palette::ground, palette::alpha::segmentLine));
    const auto& all = lists[bar];
    if (rows.plain || rows.bands.isEmpty())
    {
        g.fillRectList (all);
        return;
    }

    // Only the lines the redrawn rows reach; the others fall outside the
    // clip. The framework takes another route for a list of one, so a
    // single line goes with an unreached one, which draws nothing.
    juce::RectangleList<float> reached;
    int unreached = -1;
    for (int i = 0; i < all.getNumRectangles(); ++i)
    {
        const auto r = all.getRectangle (i);
        if (rows.reach (r))
            reached.addWithoutMerging (r);
        else if (unreached < 0)
            unreached = i;
    }
    if (reached.isEmpty())
        return;
    if (reached.getNumRectangles() == 1 && unreached >= 0)
        reached.addWithoutMerging (all.getRectangle (unreached));
    g.fillRectList (reached);
}

juce::ColourGradient verticalGradient (juce::Colour atTop, juce::Colour atBottom)
{
    return juce::ColourGradient (atTop, 0.0f, barTop, atBottom, 0.0f, barBottom, false);
}

void paintOutputMeter (juce::Graphics& g, const RedrawnRows& rows, juce::uint32 accentRgb, float reference,
                       const float (&peaks)[2], const float (&rms)[2], float truePeakHold)
{
    const auto accent = palette::opaque (accentRgb);
    auto levelGradient = verticalGradient (mixColour (accent, palette::opaque (palette::white), 0.2f),
                                           accent.withAlpha (palette::alpha::levelFade));
    levelGradient.addColour (0.5, accent.withAlpha (palette::alpha::levelMiddle));

    for (int c = 0; c < 2; ++c)
    {
        const auto& bar = bars[static_cast<size_t> (LiveLayout::leftOutput + c)];
        g.setColour (accent.withAlpha (palette::alpha::peakLevel));
        fillFrom (g, bar, meterLevelY (reference, peaks[c]));
        g.setGradientFill (levelGradient);
        fillFrom (g, bar, meterLevelY (reference, rms[c]));
        segmentLines (g, LiveLayout::leftOutput + c, rows);

        if (truePeakHold > noReadingBelow)
        {
            g.setColour (palette::opaque (palette::light));
            const auto y = static_cast<float> (live::roundUnits (live::levelY (reference, truePeakHold)));
            g.fillRect (juce::Rectangle<float> (bar.x, y, bar.w, markHeight));
        }
    }
}

void paintLoudnessMeter (juce::Graphics& g, const RedrawnRows& rows, float reference, float shortTerm, float momentary,
                         float integrated, float target)
{
    const auto& bar = bars[LiveLayout::loudness];
    if (shortTerm > noReadingBelow)
    {
        auto gradient = verticalGradient (mixColour (palette::pink, palette::white, 0.2f),
                                          palette::withAlpha (palette::pink, palette::alpha::loudnessFade));
        gradient.addColour (0.35, palette::opaque (palette::pink));
        g.setGradientFill (gradient);
        fillFrom (g, bar, meterLevelY (reference, shortTerm));
    }
    segmentLines (g, LiveLayout::loudness, rows);

    if (momentary > noReadingBelow)
    {
        g.setColour (palette::opaque (palette::palePink));
        g.fillRect (juce::Rectangle<float> (bar.x, meterLevelY (reference, momentary), bar.w, markHeight));
    }
    if (integrated > noReadingBelow)
    {
        const float y = meterLevelY (reference, integrated);
        g.setColour (palette::opaque (live::veil));
        g.fillRect (juce::Rectangle<float> (bar.x, y - integratedEdge, bar.w, markHeight + 2.0f * integratedEdge));
        g.setColour (palette::opaque (palette::white));
        g.fillRect (juce::Rectangle<float> (bar.x, y, bar.w, markHeight));
    }
    if (live::isNumber (target))
    {
        // Dashes from the target's tab across the output meter and the loudness bar.
        constexpr float from = liveLayout.tabs.right(), to = bars[LiveLayout::loudness].right();
        const auto y = static_cast<float> (live::roundUnits (live::levelY (reference, target)));
        g.setColour (palette::opaque (palette::pink));
        for (float x = from; x < to; x += targetDashPeriod)
            g.fillRect (juce::Rectangle<float> (x, y, std::min (targetDash, to - x), 1.0f));
    }
}

void paintReductionMeter (juce::Graphics& g, const RedrawnRows& rows, float reduction, float hold)
{
    const auto& bar = bars[LiveLayout::reduction];
    const float depth = live::reductionY (reduction, live::meterReductionSpan) - barTop;
    if (depth > 0.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (juce::Rectangle<int> (static_cast<int> (bar.x), static_cast<int> (barTop),
                                                  static_cast<int> (bar.w), live::roundUnits (depth)));
        g.setGradientFill (gainReductionGradient (barTop, barBottom));
        g.fillRect (juce::Rectangle<float> (bar.x, barTop, bar.w, barBottom - barTop));
    }
    segmentLines (g, LiveLayout::reduction, rows);

    if (hold > visibleHoldDb)
    {
        const auto y = static_cast<float> (live::roundUnits (live::reductionY (hold, live::meterReductionSpan)));
        g.setColour (mixColour (gainReductionColour (hold), palette::opaque (palette::white), 0.3f));
        g.fillRect (juce::Rectangle<float> (bar.x - holdMarkOverhang, holdMarkTop (y), bar.w + 2.0f * holdMarkOverhang, holdMarkHeight));
    }

    g.setColour (palette::withAlpha (palette::ground, palette::alpha::reductionTick));
    for (int tick : live::meterReductionMarksDb)
    {
        const auto y = static_cast<float> (live::roundUnits (live::reductionY (static_cast<float> (tick), live::meterReductionSpan)));
        g.fillRect (juce::Rectangle<float> (bar.x, y, tickLength, 1.0f));
        g.fillRect (juce::Rectangle<float> (bar.right() - tickLength, y, tickLength, 1.0f));
    }
}
} // namespace

namespace
{
// Copies rows of a strip between two images of one size.
void copyRows (juce::Image& from, juce::Image& to, juce::Rectangle<int> area)
{
    area = area.getIntersection (from.getBounds()).getIntersection (to.getBounds());
    if (area.isEmpty())
        return;
    const juce::Image::BitmapData source (from, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (to, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
    const auto bytes = static_cast<size_t> (area.getWidth()) * static_cast<size_t> (source.pixelStride);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (target.getLinePointer (y), source.getLinePointer (y), bytes);
}
} // namespace

LiveLayer::MeterMarks LiveLayer::currentMeterMarks() const noexcept
{
    const float reference = std::isfinite (graphReference) ? graphReference : -1.0f;
    MeterMarks m;
    m.style = inputs.style;
    m.reference = reference;
    for (int c = 0; c < 2; ++c)
    {
        const auto i = static_cast<size_t> (c);
        m.spans[i] = { meterLevelY (reference, meters[i]), barBottom, 0u };
        m.spans[2 + i] = { meterLevelY (reference, meters[2 + i]), barBottom, 0u };
    }
    if (inputs.truePeakHoldDb > noReadingBelow)
    {
        const auto y = static_cast<float> (live::roundUnits (live::levelY (reference, inputs.truePeakHoldDb)));
        m.spans[4] = { y, y + markHeight, 1u };
    }
    if (newestShortTerm > noReadingBelow)
        m.spans[5] = { meterLevelY (reference, newestShortTerm), barBottom, 1u };
    if (newestMomentary > noReadingBelow)
    {
        const float y = meterLevelY (reference, newestMomentary);
        m.spans[6] = { y, y + markHeight, 1u };
    }
    if (inputs.integratedLufs > noReadingBelow)
    {
        const float y = meterLevelY (reference, inputs.integratedLufs);
        m.spans[7] = { y - integratedEdge, y + markHeight + integratedEdge, 1u };
    }
    if (live::isNumber (inputs.targetLoudness))
    {
        const auto y = static_cast<float> (live::roundUnits (live::levelY (reference, inputs.targetLoudness)));
        m.spans[8] = { y, y + 1.0f, 1u };
    }
    const float depth = live::reductionY (meters[gainReductionMeter], live::meterReductionSpan) - barTop;
    if (depth > 0.0f)
        m.spans[9] = { barTop, barTop + static_cast<float> (live::roundUnits (depth)), 1u };
    const float hold = meters[gainReductionHold];
    if (hold > visibleHoldDb)
    {
        const auto y = static_cast<float> (live::roundUnits (live::reductionY (hold, live::meterReductionSpan)));
        m.spans[10] = { holdMarkTop (y), holdMarkTop (y) + holdMarkHeight, mixColour (gainReductionColour (hold), palette::opaque (palette::white), 0.3f).getARGB() };
    }
    return m;
}

void LiveLayer::paintMeterBars (juce::Image& image, juce::Rectangle<int> clip)
{
    // As render::openContext, with the redrawn rows (pixels) clipped before the design transform.
    juce::Graphics g (image);
    g.reduceClipRegion (clip);
    if (! meterBands.isEmpty())
        g.reduceClipRegion (meterBands);
    g.addTransform (juce::AffineTransform::scale (scale));
    const float reference = std::isfinite (graphReference) ? graphReference : -1.0f;

    const float peaks[2] = { meters[leftPeakMeter], meters[rightPeakMeter] };
    const float rms[2] = { meters[leftRmsMeter], meters[rightRmsMeter] };
    const RedrawnRows rows { meterBands, scale, drawEveryPixel() };
    paintOutputMeter (g, rows, live::accentRgb (inputs.style), reference, peaks, rms, inputs.truePeakHoldDb);
    paintLoudnessMeter (g, rows, reference, newestShortTerm, newestMomentary, inputs.integratedLufs, inputs.targetLoudness);
    paintReductionMeter (g, rows, meters[gainReductionMeter], meters[gainReductionHold]);
}

void LiveLayer::updateMeterStrip (EditorCanvas& canvas, juce::Rectangle<int> strip)
{
    // The meters are kept drawn over the background in an image of their
    // own; a frame redraws only the rows where a bar's edge or a mark moved,
    // and the strip is copied into the live image whole.
    // Only where every edge falls on a whole pixel: clipped to rows, the
    // framework blends a bar's part-covered edge pixels differently.
    const auto marks = currentMeterMarks();
    const bool wholePixels = scale == std::floor (scale);
    const bool whole = ! meterMarksKept || drawEveryPixel() || ! wholePixels
                       || meterImage.getBounds() != canvas.background.getBounds()
                       || marks.style != keptMarks.style || ! (marks.reference == keptMarks.reference);
    if (whole)
    {
        if (meterImage.getBounds() != canvas.background.getBounds())
            meterImage = juce::Image (juce::Image::ARGB, canvas.background.getWidth(), canvas.background.getHeight(), true, juce::SoftwareImageType());
        meterBands.clear();
        copyRows (canvas.background, meterImage, strip);
        paintMeterBars (meterImage, strip);
    }
    else
    {
        meterBands.clear();
        const auto addBand = [&] (float top, float bottom)
        {
            const int first = static_cast<int> (std::floor (top * scale)) - 2;
            const int last = static_cast<int> (std::ceil (bottom * scale)) + 2;
            const auto band = juce::Rectangle<int> (strip.getX(), first, strip.getWidth(), last - first).getIntersection (strip);
            if (! band.isEmpty())
                meterBands.add (band);
        };
        for (size_t i = 0; i < marks.spans.size(); ++i)
        {
            const auto& now = marks.spans[i];
            const auto& before = keptMarks.spans[i];
            if (now == before)
                continue;
            // A bar whose one edge moved changes only between the two edges.
            const bool sameLook = now.on() && before.on() && now.key == before.key;
            if (sameLook && now.bottom == before.bottom)
                addBand (std::min (now.top, before.top), std::max (now.top, before.top));
            else if (sameLook && now.top == before.top)
                addBand (std::min (now.bottom, before.bottom), std::max (now.bottom, before.bottom));
            else
            {
                if (before.on())
                    addBand (before.top, before.bottom);
                if (now.on())
                    addBand (now.top, now.bottom);
            }
        }
        if (! meterBands.isEmpty())
        {
            for (const auto& band : meterBands)
                copyRows (canvas.background, meterImage, band);
            paintMeterBars (meterImage, strip);
        }
    }
    keptMarks = marks;
    meterMarksKept = true;
    copyRows (meterImage, canvas.live, strip);
}
} // namespace pelorbank::ui
