#include "FaceTestFixture.h"
#include "support/FacePixels.h"

#include "ui/ColourScale.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"
#include "ui/paint/LivePalette.h"

#include <cmath>
#include <limits>

namespace palette = pelorbank::ui::palette;
using pelorbank::ui::mixColour;
namespace looks = pelorbank::ui::looks;

namespace
{
constexpr float noNumber = std::numeric_limits<float>::quiet_NaN();

} // namespace

using ReadoutsOnFace = FaceTest;

TEST (Readouts, IntegratedColourAndDistanceFollowTheShownValueAgainstTheTarget)
{
    const juce::Colour pink (palette::opaqueArgb (palette::pink)), grey (palette::opaqueArgb (palette::rmsGrey)), white (palette::opaqueArgb (palette::white));
    struct Case
    {
        float integrated, target;
        const char* distance;
        juce::Colour colour;
    };
    const Case cases[] = {
        { -1.0e9f, -8.0f, "", pink },                                  // nothing measured
        { -9.0f, noNumber, "", pink },                                      // target Off
        { -9.26f, -8.0f, "1.3 under", mixColour (pink, grey, 0.1f) },
        { -7.98f, -8.0f, "on target", pink },                          // shown -8.0
        { -8.96f, -8.0f, "1.0 under", pink },                          // within 1 LU: pure colour
        { -3.5f, -8.0f, "4.5 over", white },
        { -12.0f, -8.0f, "4.0 under", grey },
        { -9.25f, -8.0f, "1.2 under", mixColour (pink, grey, 0.2f / 3.0f) }, // shown -9.2: a tie goes to the even digit
        { -9.75f, -8.0f, "1.8 under", mixColour (pink, grey, 0.8f / 3.0f) }, // shown -9.8
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.integrated) + " against " + juce::String (c.target));
        EXPECT_EQ (looks::distanceText (c.integrated, c.target), c.distance);
        EXPECT_TRUE (facepixels::near (looks::integratedColour (c.integrated, c.target), c.colour, 1));
    }
}

// What the note says is the distance of the number shown above it, whichever
// way the measured value lies between two tenths.
TEST (Readouts, DistanceIsTakenFromTheShownValue)
{
    for (const float target : { -8.0f, -14.0f, -7.5f })
        for (int step = 0; step <= 4000; ++step)
        {
            const float integrated = -20.0f + 0.005f * static_cast<float> (step);
            const auto shown = looks::readoutText (integrated).replace (pelorbank::ui::minusSign, "-").getDoubleValue();
            const auto d = static_cast<float> (shown - target);
            const juce::String expected = std::abs (d) < 0.05f ? juce::String ("on target")
                                        : pelorbank::ui::formatNumber (std::abs (d), 1) + (d < 0.0f ? " under" : " over");
            ASSERT_EQ (looks::distanceText (integrated, target), expected) << integrated << " against " << target;
        }
}

TEST_F (ReadoutsOnFace, RowsAndReadoutsShowDashesSignsAndAClampedRange)
{
    EXPECT_EQ (looks::readoutText (-1.0e9f), looks::enDash);
    EXPECT_EQ (looks::readoutText (-0.04f), "0.0");
    EXPECT_EQ (looks::readoutText (-9.26f), pelorbank::ui::minusSign + "9.3");

    processor.shortTermLufs = -9.26f;
    processor.momentaryLufs = -1.0e9f;
    EXPECT_EQ (face->rowValueText (0), pelorbank::ui::minusSign + "9.3");
    EXPECT_EQ (face->rowValueText (1), looks::enDash);
    for (const float range : { -0.4f, noNumber })
    {
        processor.loudnessRange = range;
        EXPECT_EQ (face->rowValueText (2), "0.0 LU");
    }
    processor.loudnessRange = 6.26f;
    EXPECT_EQ (face->rowValueText (2), "6.3 LU");

    // Up to 5 dB the value keeps the colour of 5 dB; above it follows the scale.
    const auto atFive = mixColour (pelorbank::ui::gainReductionColour (5.0f), palette::opaque (palette::white), 0.1f);
    EXPECT_EQ (looks::gainReductionValueColour (0.0f), atFive);
    EXPECT_EQ (looks::gainReductionValueColour (3.0f), atFive);
    EXPECT_EQ (looks::gainReductionValueColour (9.0f),
               mixColour (pelorbank::ui::gainReductionColour (9.0f), palette::opaque (palette::white), 0.1f));
}

// The old shared signature (value and target to one decimal) missed both of
// these; each item now repaints for exactly what it draws.
TEST_F (ReadoutsOnFace, IntegratedItemsRepaintForWhatTheyDrawAndNothingElse)
{
    auto& value = facepixels::item (*face, "num.integrated.value");
    auto& delta = facepixels::item (*face, "num.integrated.delta");

    // Shown as 9.2 both times, and so 1.2 under both times: nothing to repaint.
    setPlain ("target_kind", 1.0f);
    setPlain ("target_value", -8.0f);
    processor.integratedLufs = -9.2f;
    const auto deltaBefore = delta.currentSignature();
    processor.integratedLufs = -9.25f;
    EXPECT_EQ (delta.currentSignature(), deltaBefore);
    processor.integratedLufs = -9.26f;
    EXPECT_NE (delta.currentSignature(), deltaBefore);

    // A peak-to-loudness target moves with the effective ceiling by less than
    // a tenth: the colour moves, the distance text does not.
    setPlain ("target_kind", 3.0f);
    setPlain ("target_value", 8.0f);
    processor.integratedLufs = -10.0f;
    processor.effectiveCeilingDb = -1.0f;
    const auto valueAtOne = value.currentSignature();
    const auto deltaAtOne = delta.currentSignature();
    processor.effectiveCeilingDb = -0.96f;
    EXPECT_NE (value.currentSignature(), valueAtOne);
    EXPECT_EQ (delta.currentSignature(), deltaAtOne);

    // With nothing measured the target does not reach either item.
    processor.integratedLufs = -1.0e9f;
    const auto emptyValue = value.currentSignature();
    setPlain ("target_kind", 0.0f);
    EXPECT_EQ (value.currentSignature(), emptyValue);
    EXPECT_TRUE (delta.currentSignature().isEmpty());
}

TEST_F (ReadoutsOnFace, ReadoutPaintersDrawTheirTextsInPlaceAndInTheirColours)
{
    constexpr float s = 2.0f;
    const auto isInk = [] (juce::Colour c) { return facepixels::brightness (c) > 40; };

    // Nothing measured: a pink dash aligned on its ink at x 936, and no distance.
    auto image = facepixels::paintAlone (*face, "num.integrated.value", s);
    auto ink = facepixels::inkIn (image, { 930, 50, 110, 32 }, s, isInk);
    ASSERT_GT (ink.count, 0);
    EXPECT_NEAR (ink.box.getX(), 936 * s, 1.0);
    EXPECT_TRUE (facepixels::near (ink.brightest, palette::opaque (palette::pink), 8));
    EXPECT_EQ (facepixels::inkIn (facepixels::paintAlone (*face, "num.integrated.delta", s), { 0, 0, 1040, 640 }, s, isInk).count, 0);

    // Measured: the distance note ends at x 1024 on the baseline 90.
    processor.integratedLufs = -9.26f;
    ink = facepixels::inkIn (facepixels::paintAlone (*face, "num.integrated.delta", s), { 900, 70, 140, 30 }, s, isInk);
    ASSERT_GT (ink.count, 0);
    EXPECT_LE (ink.box.getRight(), 1024 * s);
    EXPECT_GT (ink.box.getRight(), 1018 * s);
    EXPECT_LE (ink.box.getBottom(), 90 * s + 1);

    // True peak in the style's accent lightened; the gain reduction in its scale colour.
    ink = facepixels::inkIn (facepixels::paintAlone (*face, "num.tp.value", s), { 930, 220, 100, 25 }, s, isInk);
    EXPECT_TRUE (facepixels::near (ink.brightest, mixColour (palette::opaque (pelorbank::processor::styleRows[1].accent), palette::opaque (palette::white), 0.15f), 8));
    ink = facepixels::inkIn (facepixels::paintAlone (*face, "num.gr.value", s), { 930, 285, 100, 25 }, s, isInk);
    EXPECT_NEAR (ink.box.getX(), 936 * s, 1.0);
    EXPECT_TRUE (facepixels::near (ink.brightest, looks::gainReductionValueColour (0.0f), 8));
}

// A readout's row places its whole group: the TRUE PEAK row's baselines
// lowered by 5 units move its value, its note, their items, and on the
// background its label, its unit and the hairline under it, while the GAIN
// REDUCTION group below stays.
TEST_F (ReadoutsOnFace, ShiftingTheTruePeakRowMovesItsGroup)
{
    using pelorbank::ui::Face;
    auto shifted = pelorbank::ui::standardFaceLayout;
    auto& row = shifted.numbers.truePeak;
    row.labelBaseline += 5.0f;
    row.valueBaseline += 5.0f;
    row.noteBaseline += 5.0f;
    Face moved (processor, shifted);

    const auto isInk = [] (juce::Colour c) { return facepixels::brightness (c) > 60; };
    processor.truePeakHoldDb = -1.3f;
    for (const char* name : { "num.tp.value", "num.tp.note", "num.gr.value" })
    {
        const int dy = juce::String (name).startsWith ("num.tp") ? 5 : 0;
        const auto bounds = facepixels::item (*face, name).bounds;
        EXPECT_EQ (facepixels::item (moved, name).bounds, bounds.translated (0, (float) dy)) << name;
        const auto before = facepixels::inkIn (facepixels::paintAlone (*face, name), bounds, 1.0f, isInk);
        const auto after = facepixels::inkIn (facepixels::paintAlone (moved, name), bounds.translated (0, (float) dy), 1.0f, isInk);
        ASSERT_GT (before.count, 0) << name;
        EXPECT_EQ (after.box, before.box.translated (0, dy)) << name;
    }

    auto standardCanvas = facepixels::blankCanvas (1040, 640);
    auto movedCanvas = facepixels::blankCanvas (1040, 640);
    face->renderStatic (standardCanvas);
    moved.renderStatic (movedCanvas);
    const auto inkAt = [&] (const juce::Image& image, juce::Rectangle<float> area) { return facepixels::inkIn (image, area, 1.0f, isInk).box; };
    // "TRUE PEAK" and "dBTP" 5 lower, "GAIN REDUCTION" where it was.
    EXPECT_EQ (inkAt (movedCanvas.background, { 934, 211, 92, 14 }), inkAt (standardCanvas.background, { 934, 206, 92, 14 }).translated (0, 5));
    EXPECT_EQ (inkAt (movedCanvas.background, { 934, 250, 40, 12 }), inkAt (standardCanvas.background, { 934, 245, 40, 12 }).translated (0, 5));
    EXPECT_EQ (inkAt (movedCanvas.background, { 934, 274, 92, 12 }), inkAt (standardCanvas.background, { 934, 274, 92, 12 }));

    // The hairline: its row of the column differs from the standard face's at 270 and not at 265.
    const auto rowDiffers = [&] (int y) {
        for (int x = 940; x < 1020; ++x)
            if (movedCanvas.background.getPixelAt (x, y) != standardCanvas.background.getPixelAt (x, y))
                return true;
        return false;
    };
    EXPECT_TRUE (rowDiffers (265));
    EXPECT_TRUE (rowDiffers (270));
}
