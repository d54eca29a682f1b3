#include "support/ImageCompare.h"
#include "support/DrawingForms.h"
#include "support/LiveRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelorbank::processor;

using pelorbank::ui::LiveLayer;

namespace
{
// Moving levels and loudness with a gain-reduction spike every 150 entries,
// so that the trace, four peak tags and every meter mark are on show.
MeterFrame spikyFrame (long i)
{
    const float t = static_cast<float> (i) / 187.5f;
    const float peakDb = -6.0f + 4.0f * std::sin (2.1f * t) * std::sin (13.0f * t);
    const float reduction = 1.5f + (i % 150 == 75 ? 5.0f + static_cast<float> ((i / 150) % 4) : 0.0f);
    return liveFrame (peakDb, reduction, -9.0f + 3.0f * std::sin (0.8f * t) * std::sin (5.0f * t), 0.5f, peakDb - 6.0f);
}

// Every pixel of the live region; reports the first difference.
::testing::AssertionResult sameLiveRegion (const LiveRig& a, const LiveRig& b)
{
    const auto r = a.canvas.pixelRectFor ({ 0.0f, 36.0f, 932.0f, 496.0f });
    const auto [differing, first] = imagecompare::differingPixels (a.canvas.live, b.canvas.live, r);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first at " << first.x << ", " << first.y;
}
} // namespace

// In every drawing form.
class LiveShortcuts : public pelorbank::test::InDrawingForm<>
{
};

INSTANTIATE_TEST_SUITE_P (Forms, LiveShortcuts, pelorbank::test::drawingForms(), pelorbank::test::drawingFormName);

TEST_P (LiveShortcuts, OverlaysAndMeterBandsDrawThePixelsOfThePlainDrawing)
{
    // The trace and the tags filled through contexts clipped to their own
    // pixels, and the meters' segment lines cut to the redrawn bands, against
    // the same frames drawn plainly with every line through the full clip.
    struct Case { float scale; bool codec; float target; };
    for (const auto& c : { Case { 1.0f, true, -8.0f }, Case { 2.0f, true, -11.0f }, Case { 1.5f, false, -8.0f },
                           Case { 1.37f, true, std::nanf ("") } })
    {
        LiveRig quick (c.scale), plain (c.scale);
        quick.canvas.drawing = form();
        plain.canvas.drawing = pelorbank::ui::render::Form::plain;
        for (auto* rig : { &quick, &plain })
        {
            auto in = rig->inputs;
            in.codecMarginActive = c.codec;
            in.effectiveCeilingDb = -2.0f;
            in.truePeakHoldDb = -0.5f;
            in.integratedLufs = -9.0f;
            in.targetLoudness = c.target;
            rig->setInputs (in);
        }
        long produced = 0;
        int tagged = 0;
        for (int tick = 0; tick < 240; ++tick)
        {
            const int count = tick == 0 ? 2500 : 3 + (tick % 4 == 0 ? 1 : 0);
            std::vector<MeterFrame> frames;
            for (int i = 0; i < count; ++i)
                frames.push_back (spikyFrame (produced++));
            quick.tick (frames);
            plain.tick (frames);
            if (tick % 40 == 39)
            {
                ASSERT_TRUE (sameLiveRegion (quick, plain)) << "scale " << c.scale << ", tick " << tick;
                LiveLayer::PeakTags peaks;
                tagged = std::max (tagged, quick.layer.findGainReductionPeaks (peaks));
            }
        }
        EXPECT_EQ (tagged, LiveLayer::maxPeakTags) << "scale " << c.scale;
    }
}
