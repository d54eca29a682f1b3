/*
 * Checks how the meter strip draws at scale 1. `MeterRig` seeds the history with one loudness
 * reading. Its `show` method then sets the peak, RMS and reduction meters by hand through the
 * probe and renders. The tests read pixels at design coordinates from the live and background
 * layers, and compare them against palette colours and positions worked out from the level scale
 * (27 units per dB below the -1 dB reference, from y 40) and from the square-root reduction scale.
 * A final test, run in every drawing form, checks that redrawing only the rows that moved gives
 * the same pixels as drawing the whole strip.
 */
#include "support/DrawingForms.h"
#include "support/LiveRig.h"

#include "ui/ColourScale.h"
#include "ui/paint/LivePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelorbank::processor;

namespace palette = pelorbank::ui::palette;
using pelorbank::ui::LiveLayer;

namespace
{
// The output bars are tinted with this accent, so a change of style changes their colour.
constexpr juce::uint32 accent = palette::opaqueArgb (pelorbank::processor::styleRows[1].accent); // "Punch", the default style
// The pink of the target dashes.
constexpr juce::uint32 pink = palette::opaqueArgb (palette::pink);

// A rig at scale 1 whose history ends with one loudness reading, and whose
// meters are then set by hand.
struct MeterRig : LiveRig
{
    // Fifty equal frames make the last history entry carry the given short-term and momentary
    // readings.
    explicit MeterRig (float shortTerm = -200.0f, float momentary = -200.0f)
        : LiveRig (1.0f)
    {
        auto f = liveFrame (-200.0f);
        f.shortTermLufs = shortTerm;
        f.momentaryLufs = momentary;
        tick (std::vector<MeterFrame> (50, f));
    }

    // Both channels get the same peak and RMS, so the left and right bars should draw alike.
    void show (float leftPeak, float leftRms, float reduction = 0.0f, float hold = 0.0f)
    {
        probe.meter (LiveLayer::leftPeakMeter) = probe.meter (LiveLayer::rightPeakMeter) = leftPeak;
        probe.meter (LiveLayer::leftRmsMeter) = probe.meter (LiveLayer::rightRmsMeter) = leftRms;
        probe.meter (LiveLayer::gainReductionMeter) = reduction;
        probe.meter (LiveLayer::gainReductionHold) = hold;
        layer.render (canvas);
    }
};

// Takes its arguments top first, so that expected colours read in painting order.
juce::Colour over (juce::Colour top, juce::Colour under)
{
    return under.overlaidWith (top);
}

// Compares red, green and blue only, with alpha ignored.
void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& what)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
}
} // namespace

TEST (MeterBars, OutputBarsFollowTheLevelScaleFromTheReference)
{
    MeterRig rig;
    rig.show (-7.0f, -200.0f);
    // -7 dB is 6 dB under the -1 dB reference: y = 40 + 27 x 6 = 202.
    const auto trough = rig.background (822.0f, 301.0f);
    expectNear (rig.live (822.0f, 301.0f), over (juce::Colour (accent).withAlpha (palette::alpha::peakLevel), trough), 2, "peak bar");
    // Row 201 is the one just above the peak bar's top at 202.
    EXPECT_EQ (rig.live (822.0f, 201.0f), rig.background (822.0f, 201.0f)) << "above the peak";
    // Segment lines fall every 4 units from 3 under the top. Row 303 is 43 + 4 × 65, so it is a
    // line, while row 301 is not.
    EXPECT_LT (rig.live (822.0f, 303.0f).getBrightness(), rig.live (822.0f, 301.0f).getBrightness()) << "a segment line every 4 units";

    // An RMS of -1 dB is at the reference, so the level bar must reach the top at y 40. Row 41 is
    // inside it.
    rig.show (-30.0f, -1.0f);
    expectNear (rig.live (834.0f, 41.0f), pelorbank::ui::mixColour (accent, palette::opaqueArgb (palette::white), 0.2f), 3, "level bar at the reference reaches the top");
    EXPECT_EQ (rig.live (834.0f, 41.0f), rig.live (822.0f, 41.0f)) << "both channels";

    // 17.4 dB at 27 units per dB is about 470 units, which is the full height from y 40 to the
    // foot at 510. At -30 dB, both bars would start below the foot.
    rig.show (-30.0f, -30.0f); // more than 17.4 dB down: nothing
    EXPECT_EQ (rig.live (822.0f, 509.0f), rig.background (822.0f, 509.0f));
    EXPECT_EQ (rig.live (822.0f, 301.0f), rig.background (822.0f, 301.0f));
}

TEST (MeterBars, TruePeakHoldLoudnessMarksAndTarget)
{
    MeterRig rig (-150.0f, -10.0f);
    auto in = rig.inputs;
    in.truePeakHoldDb = -3.0f;
    in.integratedLufs = -12.0f;
    in.targetLoudness = -8.0f;
    rig.setInputs (in);
    rig.show (-200.0f, -200.0f);

    // Hold -3: y 94, two units of #E4EAFF over both bars.
    EXPECT_EQ (rig.live (820.0f, 94.0f), palette::opaque (palette::light));
    EXPECT_EQ (rig.live (836.0f, 95.0f), palette::opaque (palette::light));
    // Short-term -150 is no reading: no bar, only segment lines.
    EXPECT_EQ (rig.live (858.0f, 301.0f), rig.background (858.0f, 301.0f));
    // Row 303 is a segment line, which draws even with no bar.
    EXPECT_NE (rig.live (858.0f, 303.0f), rig.background (858.0f, 303.0f));
    // Momentary -10: y 283.
    EXPECT_EQ (rig.live (858.0f, 283.0f), palette::opaque (palette::palePink));
    // Integrated -12: y 337, a dark band from 336 to 339 under a white line.
    EXPECT_EQ (rig.live (858.0f, 336.0f), palette::opaque (pelorbank::ui::live::veil));
    EXPECT_EQ (rig.live (858.0f, 337.0f), palette::opaque (palette::white));
    EXPECT_EQ (rig.live (858.0f, 338.0f), palette::opaque (palette::white));
    EXPECT_EQ (rig.live (858.0f, 339.0f), palette::opaque (pelorbank::ui::live::veil));
    // Target -8: y 229, dashes 2 wide every 4 from x 814.
    EXPECT_EQ (rig.live (815.0f, 229.0f), juce::Colour (pink));
    // Dashes 2 wide every 4 units from x 814 cover 814 and 815, which leaves 816 in a gap.
    EXPECT_EQ (rig.live (816.0f, 229.0f), rig.background (816.0f, 229.0f));

    // A NaN target and a hold of -150 must remove the dashes and the hold mark.
    in.targetLoudness = std::numeric_limits<float>::quiet_NaN();
    in.truePeakHoldDb = -150.0f;
    rig.setInputs (in);
    rig.show (-200.0f, -200.0f);
    EXPECT_EQ (rig.live (815.0f, 229.0f), rig.background (815.0f, 229.0f)) << "target off";
    EXPECT_EQ (rig.live (820.0f, 94.0f), rig.background (820.0f, 94.0f)) << "no hold";

    MeterRig loud (-8.0f);
    loud.show (-200.0f, -200.0f);
    // A short-term reading of -8 puts the bar's top at 229, so row 226 above it stays background.
    EXPECT_NE (loud.live (858.0f, 301.0f), loud.background (858.0f, 301.0f)) << "short-term bar from y 229 down";
    EXPECT_EQ (loud.live (858.0f, 226.0f), loud.background (858.0f, 226.0f));
}

TEST (MeterBars, GainReductionBarHoldMarkAndTicks)
{
    struct Case
    {
        float reduction;
        float y;
        bool bar;
    };
    // The bar's depth is 470 x sqrt(g / 15) from y 40.
    for (const Case c : { Case { 0.0f, 45.0f, false }, Case { 15.0f, 505.0f, true }, Case { 30.0f, 505.0f, true },
                          Case { 6.0f, 330.0f, true }, Case { 6.0f, 345.0f, false } })
    {
        MeterRig rig;
        rig.show (-200.0f, -200.0f, c.reduction);
        const bool drawn = rig.live (910.0f, c.y) != rig.background (910.0f, c.y);
        EXPECT_EQ (drawn, c.bar) << c.reduction << " dB at y " << c.y;
    }

    MeterRig rig;
    rig.show (-200.0f, -200.0f, 15.0f, 6.0f);
    // The foot row of a full bar takes the colour of the deepest reading.
    expectNear (rig.live (910.0f, 509.0f), pelorbank::ui::gainReductionColour (15.0f), 4, "foot of a full bar");
    // Hold 6 dB: y round(337.25) = 337, a 3-unit mark from 336 over x 894 to 930.
    const auto mark = pelorbank::ui::mixColour (pelorbank::ui::gainReductionColour (6.0f), palette::opaque (palette::white), 0.3f);
    EXPECT_EQ (rig.live (894.0f, 336.0f), mark);
    EXPECT_EQ (rig.live (929.0f, 338.0f), mark);
    // Row 339 is just below the 3-unit mark that covers rows 336 to 338.
    EXPECT_NE (rig.live (912.0f, 339.0f), mark);

    // Ticks at 1 dB (y 161) on both edges.
    MeterRig empty;
    empty.show (-200.0f, -200.0f, 0.0f, 0.05f);
    EXPECT_LT (empty.live (898.0f, 161.0f).getBrightness(), empty.background (898.0f, 161.0f).getBrightness());
    EXPECT_LT (empty.live (925.0f, 161.0f).getBrightness(), empty.background (925.0f, 161.0f).getBrightness());
    EXPECT_EQ (empty.live (912.0f, 162.0f), empty.background (912.0f, 162.0f)) << "no tick in the middle, no hold at 0.05 dB";
    // Every row at the mark's left edge is checked, so that no hold mark appears anywhere.
    for (float y = 36.0f; y < 520.0f; y += 1.0f)
        EXPECT_NE (empty.live (894.0f, y), mark) << y;
}

TEST (MeterBars, ReadingsThatAreNotNumbersOrFarOffDrawNothingOutOfPlace)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Infinities, NaN and huge finite values go into every meter, mark and input at once.
    for (const float wild : { inf, -inf, nan, 1.0e30f, -1.0e30f })
    {
        MeterRig rig (wild, wild);
        auto in = rig.inputs;
        in.truePeakHoldDb = wild;
        in.integratedLufs = wild;
        in.targetLoudness = wild;
        in.effectiveCeilingDb = wild;
        in.codecMarginActive = true;
        in.ceilingDb = wild;
        rig.setInputs (in);
        rig.show (wild, wild, wild, wild);
        rig.tick ({ liveFrame (wild, wild, wild, wild, wild) });

        // Each point lies outside the live region's rectangle, which starts at (0, 36) and
        // measures 932 by 496. These pixels must stay fully transparent.
        for (const auto& p : { juce::Point<int> (5, 5), juce::Point<int> (900, 20), juce::Point<int> (500, 600), juce::Point<int> (1000, 300) })
            EXPECT_EQ (rig.canvas.live.getPixelAt (p.x, p.y), juce::Colour()) << wild << " at " << p.toString();
    }
}

// The strip's shortcuts against the plain drawing, in every drawing form.
class MeterBarsForms : public pelorbank::test::InDrawingForm<>
{
};

INSTANTIATE_TEST_SUITE_P (Forms, MeterBarsForms, pelorbank::test::drawingForms(), pelorbank::test::drawingFormName);

// The same frames and inputs go to both rigs. Only their drawing form differs.
TEST_P (MeterBarsForms, RedrawingOnlyTheRowsThatMovedEqualsDrawingTheWholeStrip)
{
    // Bars rising and falling, marks appearing, moving and leaving, the
    // reduction hold changing colour, and a style change, each frame drawn
    // both ways (at fractional scales both ways draw the whole strip).
    for (const float scale : { 1.0f, 1.5f, 2.0f, 1.37f })
    {
        LiveRig quick (scale), whole (scale);
        quick.canvas.drawing = form();
        whole.canvas.drawing = pelorbank::ui::render::Form::plain;
        long produced = 0;
        for (int i = 0; i < 360; ++i)
        {
            auto in = quick.inputs;
            // There is no hold for the first 40 ticks. After that, the hold steps through -6 to
            // -3, changing every 30 ticks.
            in.truePeakHoldDb = i < 40 ? -200.0f : -6.0f + static_cast<float> ((i / 30) % 4);
            in.integratedLufs = i < 60 ? -200.0f : -12.0f + 0.5f * static_cast<float> ((i / 25) % 5);
            // The target switches on and off every 90 ticks, which exercises a mark leaving and
            // returning.
            in.targetLoudness = (i / 90) % 2 == 0 ? -9.0f : std::numeric_limits<float>::quiet_NaN();
            // The style changes at tick 300, so the accent colour changes under the bars.
            in.style = i < 300 ? 1 : 2;
            std::vector<MeterFrame> frames;
            // Ticks 90 to 134 and 225 to 269 get no frames.
            if ((i / 45) % 3 != 2) // every third stretch is silent: the bars fall
                frames = programme (produced, 3);
            // `produced` advances even in silence, so the programme resumes further on when the
            // sound returns.
            produced += 3;
            for (auto* rig : { &quick, &whole })
            {
                rig->inputs = in;
                rig->tick (frames);
            }
            if (i % 20 == 19)
            {
                int differing = 0;
                juce::Point<int> first;
                for (int y = 0; y < quick.canvas.height; ++y)
                    for (int x = 0; x < quick.canvas.width; ++x)
                        if (quick.canvas.live.getPixelAt (x, y) != whole.canvas.live.getPixelAt (x, y) && differing++ == 0)
                            first = { x, y };
                ASSERT_EQ (differing, 0) << "scale " << scale << ", tick " << i << ", first at " << first.x << ", " << first.y;
            }
        }
    }
}
