#include "FaceTestFixture.h"
#include "support/FacePixels.h"

#include "engine/EngineSettings.h"
#include "ui/ColourScale.h"
#include "ui/ItemLooks.h"
#include "ui/paint/DrawingToolkit.h"
#include "ui/paint/LivePalette.h"

using namespace pelorbank::processor;

namespace palette = pelorbank::ui::palette;
namespace looks = pelorbank::ui::looks;
using pelorbank::ui::Face;

namespace
{

float meanBrightness (const juce::Image& image, juce::Rectangle<float> area, float scale)
{
    const auto pixels = (area * scale).getSmallestIntegerContainer();
    double sum = 0.0;
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
            sum += facepixels::brightness (image.getPixelAt (x, y));
    return static_cast<float> (sum / (pixels.getWidth() * pixels.getHeight()));
}
} // namespace

using TargetBlockOnFace = FaceTest;

TEST (TargetBlock, LearnCaptionTellsWhatTheSearchDoes)
{
    const juce::Colour muted (palette::opaqueArgb (palette::mutedText)), dim (palette::opaqueArgb (palette::caption));
    const auto dot = juce::String::charToString (static_cast<juce::juce_wchar> (0x00B7));
    struct Case
    {
        int phase, tries;
        float progress, drive;
        juce::String text;
        juce::Colour colour;
    };
    const Case cases[] = {
        { 0, 0, 0.0f, 6.0f, "sets Drive once", dim },
        { 1, 2, 0.456f, 6.0f, "learning 3 " + dot + " 46 %", muted },
        { 1, 0, 0.125f, 6.0f, "learning 1 " + dot + " 12 %", muted }, // 12.5 ties to even
        { 2, 1, 0.0f, 12.46f, "Drive set to 12.5 dB", muted },
        { 3, 4, 0.0f, static_cast<float> (pelorbank::engine::maxDriveDb), "Drive at its end", pelorbank::ui::gainReductionColour (4.0f) },
        { 3, 4, 0.0f, 0.004f, "Drive at its end", pelorbank::ui::gainReductionColour (4.0f) },
        { 3, 4, 0.0f, 12.5f, "closest Drive kept", pelorbank::ui::gainReductionColour (4.0f) },
        { 7, 0, 0.0f, 6.0f, "sets Drive once", dim },
    };
    for (const auto& c : cases)
    {
        const auto caption = looks::learnCaption (c.phase, c.tries, c.progress, c.drive);
        EXPECT_EQ (caption.text, c.text);
        EXPECT_EQ (caption.colour, c.colour) << c.text;
    }

    EXPECT_STREQ (looks::targetKindName (0), "Off");
    EXPECT_STREQ (looks::targetKindName (2), "Short-term max");
    EXPECT_STREQ (looks::targetKindName (9), "PLR");
}

// The caption's signature used to hold the drive's normalised value to three
// decimals, which misses a shown tenth of a dB; idle, it held values the
// caption does not show.
TEST_F (TargetBlockOnFace, LearnCaptionRepaintsForItsShownDriveAndTriesOnly)
{
    auto& caption = facepixels::item (*face, "num.target.caption");

    processor.learnState.phase = LearnState::reachedPhase;
    setPlain ("drive", 12.44f);
    const auto at124 = caption.currentSignature();
    setPlain ("drive", 12.46f);
    EXPECT_NE (caption.currentSignature(), at124);

    processor.learnState.phase = LearnState::measuring;
    const auto firstTry = caption.currentSignature();
    processor.learnState.results.push_back (-9.0);
    EXPECT_NE (caption.currentSignature(), firstTry);

    processor.learnState.phase = LearnState::idle;
    const auto idle = caption.currentSignature();
    setPlain ("drive", 3.0f);
    processor.learnState.results.push_back (-8.0);
    EXPECT_EQ (caption.currentSignature(), idle);
}

TEST_F (TargetBlockOnFace, TargetFieldsDrawTheirKindValueAndEditor)
{
    constexpr float s = 2.0f;
    const auto isInk = [] (juce::Colour c) { return facepixels::brightness (c) > 60; };
    const juce::Rectangle<float> valueText (959, 448, 42, 24);

    // Off: "off" in grey, centred on its ink at x 980.
    setPlain ("target_kind", 0.0f);
    auto ink = facepixels::inkIn (facepixels::paintAlone (*face, "target.value.text", s), valueText, s, isInk);
    ASSERT_GT (ink.count, 0);
    EXPECT_NEAR (ink.box.getCentreX(), 980 * s, 1.5);
    EXPECT_TRUE (facepixels::near (ink.brightest, palette::opaque (palette::caption), 12));

    // A value: rounded to a tenth, pink, about the same centre.
    setPlain ("target_kind", 2.0f);
    setPlain ("target_value", -7.96f);
    ink = facepixels::inkIn (facepixels::paintAlone (*face, "target.value.text", s), valueText, s, isInk);
    EXPECT_NEAR (ink.box.getCentreX(), 980 * s, 8.0);
    EXPECT_GT (ink.brightest.getRed(), 200);
    EXPECT_GT (ink.brightest.getRed(), ink.brightest.getGreen() + 80);

    // Typing the value: only the well is left under the editor.
    face->editingIndex = Face::hitTarget;
    juce::Image well (juce::Image::ARGB, 2080, 1280, true);
    well.clear (well.getBounds(), juce::Colours::black);
    {
        Face::Cv cv;
        cv.target = &well;
        cv.scale = s;
        pelorbank::ui::paintWell (cv, { 958, 444, 44, 32 });
    }
    EXPECT_TRUE (facepixels::sameImage (facepixels::paintAlone (*face, "target.value.text", s), well));
    face->editingIndex = -1;

    // The longest kind name ends before the menu icon; every kind at that size.
    ink = facepixels::inkIn (facepixels::paintAlone (*face, "target.mode.text", s), { 938, 412, 70, 22 }, s, isInk);
    EXPECT_LE (ink.box.getRight(), 1008.25 * s);
    EXPECT_NEAR (ink.box.getX(), 940 * s, 2.0);

    // Hovering the kind field brightens it.
    const auto resting = meanBrightness (facepixels::paintAlone (*face, "target.mode.text", s), { 937, 411, 60, 24 }, s);
    key (Face::keyTarget).setState (juce::Button::buttonOver);
    EXPECT_GT (meanBrightness (facepixels::paintAlone (*face, "target.mode.text", s), { 937, 411, 60, 24 }, s), resting + 2.0f);

    // LEARN DRIVE is lit for the measuring phase only: its legend turns bright.
    const auto legend = [&] {
        return facepixels::brightness (facepixels::inkIn (facepixels::paintAlone (*face, "target.learn", s), { 940, 490, 80, 14 }, s).brightest);
    };
    const int idleLegend = legend();
    processor.learnState.phase = LearnState::measuring;
    EXPECT_GT (legend(), idleLegend + 20);
}

// The target value's row alone places its field: shifted by (-6, 40) units it
// moves the painted well and value, the item, the hit area and the editor
// that opens over it, all by as much.
TEST_F (TargetBlockOnFace, ShiftingTheTargetValueRowMovesTheFieldItsTextAndItsHitArea)
{
    auto shifted = pelorbank::ui::standardFaceLayout;
    shifted.target.value.x -= 6.0f;
    shifted.target.value.y += 40.0f;
    LaidOutFace laidOut (processor, shifted);
    auto& moved = laidOut.face;

    EXPECT_EQ (facepixels::item (moved, "target.value.text").bounds, facepixels::item (*face, "target.value.text").bounds.translated (-6, 40));
    EXPECT_EQ (moved.hitBounds (Face::hitTarget), face->hitBounds (Face::hitTarget).translated (-6, 40));
    EXPECT_EQ (moved.hits[Face::hitTarget].getBounds(), face->hits[Face::hitTarget].getBounds().translated (-6, 40));
    EXPECT_EQ (moved.keys[Face::keyTargetDown].getBounds(), face->keys[Face::keyTargetDown].getBounds());

    // The same picture, well and value, 6 pixels left and 40 down.
    setPlain ("target_kind", 1.0f);
    setPlain ("target_value", -9.5f);
    const auto before = facepixels::paintAlone (*face, "target.value.text");
    const auto after = facepixels::paintAlone (moved, "target.value.text");
    const auto area = facepixels::item (*face, "target.value.text").bounds.toNearestInt();
    int inked = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            ASSERT_EQ (after.getPixelAt (x - 6, y + 40), before.getPixelAt (x, y)) << x << ", " << y;
            inked += facepixels::brightness (before.getPixelAt (x, y)) > 60 ? 1 : 0;
        }
    EXPECT_GT (inked, 20);
    EXPECT_EQ (facepixels::inkIn (after, { 958, 444, 44, 32 }, 1.0f).count, 0);

    face->beginValueEdit (Face::hitTarget);
    moved.beginValueEdit (Face::hitTarget);
    EXPECT_EQ (moved.valueEditor.getBounds(), face->valueEditor.getBounds().translated (-6, 40));
}
