#include "ui/paint/LiveLayer.h"

#include "ui/FaceCv.h"
#include "ui/paint/LivePalette.h"
#include "ui/paint/LiveScales.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::ui
{
namespace
{
constexpr float barTop = 40.0f;
constexpr float barBottom = 510.0f;
constexpr float lowestShownDb = -32.0f;   // levels below the reference by more than 17.4 dB sit at the foot
constexpr float noReadingBelow = -100.0f; // loudness and hold readings under this are "nothing yet"
constexpr float visibleHoldDb = 0.05f;

struct Bar
{
    float x, width;
};
enum BarIndex
{
    leftOutputBar,
    rightOutputBar,
    loudnessBar,
    reductionBar,
    numBars
};
constexpr Bar bars[numBars] = { { 817.0f, 10.0f }, { 829.0f, 10.0f }, { 845.0f, 26.0f }, { 896.0f, 32.0f } };

constexpr float reductionTicksDb[] = { 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 9.0f, 12.0f };

float meterLevelY (float reference, float level) noexcept
{
    const float y = static_cast<float> (live::roundUnits (live::levelY (reference, std::max (level, lowestShownDb))));
    return std::min (std::max (y, barTop), barBottom);
}

void fillFrom (juce::Graphics& g, const Bar& bar, float top)
{
    if (top < barBottom)
        g.fillRect (juce::Rectangle<float> (bar.x, top, bar.width, barBottom - top));
}

// One list per bar, so that the lines are filled as one shape.
juce::RectangleList<float> segmentLinesOf (const Bar& bar)
{
    juce::RectangleList<float> lines;
    for (float y = barTop + 3.0f; y < barBottom; y += 4.0f)
        lines.addWithoutMerging (juce::Rectangle<float> (bar.x, y, bar.width, 1.0f));
    return lines;
}

void segmentLines (juce::Graphics& g, int bar)
{
    static const juce::RectangleList<float> lists[numBars] = { segmentLinesOf (bars[0]), segmentLinesOf (bars[1]),
                                                               segmentLinesOf (bars[2]), segmentLinesOf (bars[3]) };
    g.setColour (live::opaque (live::segmentLine).withAlpha (static_cast<juce::uint8> (140)));
    g.fillRectList (lists[bar]);
}

juce::ColourGradient verticalGradient (juce::Colour atTop, juce::Colour atBottom)
{
    return juce::ColourGradient (atTop, 0.0f, barTop, atBottom, 0.0f, barBottom, false);
}

void paintOutputMeter (juce::Graphics& g, juce::uint32 accentRgb, float reference,
                       const float (&peaks)[2], const float (&rms)[2], float truePeakHold)
{
    const auto accent = live::opaque (accentRgb);
    auto levelGradient = verticalGradient (mixColour (accent, juce::Colours::white, 0.2f),
                                           accent.withAlpha (static_cast<juce::uint8> (64)));
    levelGradient.addColour (0.5, accent.withAlpha (static_cast<juce::uint8> (178)));

    for (int c = 0; c < 2; ++c)
    {
        const auto& bar = bars[leftOutputBar + c];
        g.setColour (accent.withAlpha (static_cast<juce::uint8> (76)));
        fillFrom (g, bar, meterLevelY (reference, peaks[c]));
        g.setGradientFill (levelGradient);
        fillFrom (g, bar, meterLevelY (reference, rms[c]));
        segmentLines (g, leftOutputBar + c);

        if (truePeakHold > noReadingBelow)
        {
            g.setColour (live::opaque (live::light));
            const auto y = static_cast<float> (live::roundUnits (live::levelY (reference, truePeakHold)));
            g.fillRect (juce::Rectangle<float> (bar.x, y, bar.width, 2.0f));
        }
    }
}

void paintLoudnessMeter (juce::Graphics& g, float reference, float shortTerm, float momentary,
                         float integrated, float target)
{
    const auto pink = live::opaque (live::pink);
    const auto& bar = bars[loudnessBar];
    if (shortTerm > noReadingBelow)
    {
        auto gradient = verticalGradient (mixColour (pink, juce::Colours::white, 0.2f),
                                          pink.withAlpha (static_cast<juce::uint8> (46)));
        gradient.addColour (0.35, pink);
        g.setGradientFill (gradient);
        fillFrom (g, bar, meterLevelY (reference, shortTerm));
    }
    segmentLines (g, loudnessBar);

    if (momentary > noReadingBelow)
    {
        g.setColour (juce::Colour (0xffFFE6F7));
        g.fillRect (juce::Rectangle<float> (bar.x, meterLevelY (reference, momentary), bar.width, 2.0f));
    }
    if (integrated > noReadingBelow)
    {
        const float y = meterLevelY (reference, integrated);
        g.setColour (live::opaque (live::veil));
        g.fillRect (juce::Rectangle<float> (bar.x, y - 1.0f, bar.width, 4.0f));
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (bar.x, y, bar.width, 2.0f));
    }
    if (live::isNumber (target))
    {
        // Dashes from the output meter across the loudness bar.
        constexpr float from = 814.0f, to = 871.0f;
        const auto y = static_cast<float> (live::roundUnits (live::levelY (reference, target)));
        g.setColour (pink);
        for (float x = from; x < to; x += 4.0f)
            g.fillRect (juce::Rectangle<float> (x, y, std::min (2.0f, to - x), 1.0f));
    }
}

void paintReductionMeter (juce::Graphics& g, float reduction, float hold)
{
    const auto& bar = bars[reductionBar];
    const float depth = live::reductionY (reduction, live::meterReductionSpan) - barTop;
    if (depth > 0.0f)
    {
        juce::ColourGradient gradient (gainReductionColour (0.0f), 0.0f, barTop,
                                       gainReductionColour (live::deepestReduction), 0.0f, barBottom, false);
        for (float stop : live::reductionStopsDb)
            gradient.addColour (std::sqrt (stop / live::deepestReduction), gainReductionColour (stop));

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (juce::Rectangle<int> (static_cast<int> (bar.x), static_cast<int> (barTop),
                                                  static_cast<int> (bar.width), live::roundUnits (depth)));
        g.setGradientFill (gradient);
        g.fillRect (juce::Rectangle<float> (bar.x, barTop, bar.width, barBottom - barTop));
    }
    segmentLines (g, reductionBar);

    if (hold > visibleHoldDb)
    {
        const auto y = static_cast<float> (live::roundUnits (live::reductionY (hold, live::meterReductionSpan)));
        g.setColour (mixColour (gainReductionColour (hold), juce::Colours::white, 0.3f));
        g.fillRect (juce::Rectangle<float> (bar.x - 2.0f, y - 1.0f, bar.width + 4.0f, 3.0f));
    }

    g.setColour (live::opaque (live::segmentLine).withAlpha (static_cast<juce::uint8> (230)));
    for (float tick : reductionTicksDb)
    {
        const auto y = static_cast<float> (live::roundUnits (live::reductionY (tick, live::meterReductionSpan)));
        g.fillRect (juce::Rectangle<float> (bar.x, y, 5.0f, 1.0f));
        g.fillRect (juce::Rectangle<float> (bar.x + bar.width - 5.0f, y, 5.0f, 1.0f));
    }
}
} // namespace

void LiveLayer::paintMeterBars (EditorCanvas& canvas)
{
    auto g = FaceCv::openContext (canvas.live, scale, liveRect);
    const float reference = std::isfinite (graphReference) ? graphReference : -1.0f;

    const float peaks[2] = { meters[leftPeakMeter], meters[rightPeakMeter] };
    const float rms[2] = { meters[leftRmsMeter], meters[rightRmsMeter] };
    paintOutputMeter (*g, live::accentRgb (inputs.style), reference, peaks, rms, inputs.truePeakHoldDb);
    paintLoudnessMeter (*g, reference, newestShortTerm, newestMomentary, inputs.integratedLufs, inputs.targetLoudness);
    paintReductionMeter (*g, meters[gainReductionMeter], meters[gainReductionHold]);
}
} // namespace pelorbank::ui
