#include "FaceTestFixture.h"
#include "support/FacePixels.h"

#include "ui/ColourScale.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"
#include "ui/Typography.h"
#include "ui/paint/LivePalette.h"

namespace palette = pelorbank::ui::palette;
namespace looks = pelorbank::ui::looks;
using pelorbank::ui::Face;

namespace
{

const auto isInk = [] (juce::Colour c) { return facepixels::brightness (c) > 60; };
} // namespace

using StripItemsOnFace = FaceTest;

TEST (StripItems, CaptionLatencyAndBubbleTexts)
{
    const auto& m = pelorbank::ui::minusSign;
    struct ListenCase
    {
        int mode;
        float gain;
        juce::String text;
        juce::uint32 colour;
    };
    const ListenCase listens[] = {
        { 1, 1.26f, "matched +1.3 dB", palette::opaqueArgb (palette::mutedText) },
        { 1, -0.04f, "matched 0.0 dB", palette::opaqueArgb (palette::mutedText) },
        { 1, -2.0f, "matched " + m + "2.0 dB", palette::opaqueArgb (palette::mutedText) },
        { 2, 0.0f, "hearing what the limiter removes", palette::opaqueArgb (palette::mutedText) },
        { 0, 3.0f, "monitoring only", palette::opaqueArgb (palette::caption) },
    };
    for (const auto& c : listens)
    {
        const auto caption = looks::listenCaption (c.mode, c.gain);
        EXPECT_EQ (caption.text, c.text);
        EXPECT_EQ (caption.colour, juce::Colour (c.colour)) << c.text;
    }

    EXPECT_EQ (looks::latencyText (2048, 0.0), "0.0 ms");
    EXPECT_EQ (looks::latencyText (2048, 48000.0), "42.7 ms");
    EXPECT_EQ (looks::latencyText (0, 44100.0), "0.0 ms");

    EXPECT_EQ (looks::bubbleText ("0.43 s", true, 36.5f), "0.43 s  36 %"); // ties to even
    EXPECT_EQ (looks::bubbleText (m + "1.0 dB", false, 50.0f), m + "1.0 dB");
    EXPECT_EQ (looks::bubbleWidth (2.0f, 32.4f), 46.0f);
    EXPECT_EQ (looks::bubbleWidth (0.0f, 30.5f), 47.0f);
}

TEST_F (StripItemsOnFace, StyleKeysLampInTheirOwnAccentsAndTheDriveFollowsTheStyle)
{
    constexpr float s = 2.0f;
    setPlain ("style", 2.0f);
    const auto lampCentre = [&] (const char* item, float x) { return facepixels::at (facepixels::paintAlone (*face, item, s), x, 578.5f, s); };

    // DENSE is lit; CLEAR and PUNCH keep their own accents, dark.
    const auto dense = lampCentre ("strip.dense", 164.0f);
    const auto punch = lampCentre ("strip.punch", 104.0f);
    const auto clear = lampCentre ("strip.clear", 44.0f);
    EXPECT_GT (facepixels::brightness (dense), 180);
    EXPECT_LT (facepixels::brightness (punch), 90);
    EXPECT_LT (facepixels::brightness (clear), 90);
    EXPECT_GT (punch.getBlue(), punch.getRed());
    EXPECT_GT (punch.getGreen(), clear.getGreen() - 20);

    // The DRIVE value in the style's accent lightened, "dB" under it.
    const auto drive = facepixels::paintAlone (*face, "knob.drive", s);
    const auto value = facepixels::inkIn (drive, { 238, 572, 34, 14 }, s, isInk);
    EXPECT_NEAR (value.box.getCentreX(), 255 * s, 4.0);
    EXPECT_TRUE (facepixels::near (value.brightest, pelorbank::ui::mixColour (palette::opaque (pelorbank::processor::styleRows[2].accent), palette::opaque (palette::white), 0.35f), 10));
    const auto unit = facepixels::inkIn (drive, { 245, 589, 20, 9 }, s, isInk);
    EXPECT_NEAR (unit.box.getCentreX(), 255 * s, 1.5);
    EXPECT_LE (unit.box.getBottom(), 597 * s + 1);

    // Typing the drive removes its value, not its unit.
    face->editingIndex = Face::knobDrive;
    const auto typing = facepixels::paintAlone (*face, "knob.drive", s);
    EXPECT_EQ (facepixels::inkIn (typing, { 238, 572, 34, 14 }, s, isInk).count, 0);
    EXPECT_EQ (facepixels::inkIn (typing, { 245, 589, 20, 9 }, s, isInk).count, unit.count);
}

TEST_F (StripItemsOnFace, GrabbingADialTurnsItsCaptionIntoAValueBubble)
{
    constexpr float s = 2.0f;
    const float cx = 342.0f + 69.0f; // release
    const juce::Rectangle<float> captionRow (cx - 40, 538, 80, 20);

    const auto resting = facepixels::paintAlone (*face, "knob.release", s);
    const auto caption = facepixels::inkIn (resting, captionRow, s, isInk);
    EXPECT_NEAR (caption.box.getCentreX(), cx * s, 1.5);
    EXPECT_TRUE (facepixels::near (caption.brightest, palette::opaque (palette::caption), 12));

    knob (Face::knobRelease).knob.onDragStart();
    ASSERT_TRUE (face->isKnobActive (Face::knobRelease));
    const auto grabbed = facepixels::paintAlone (*face, "knob.release", s);

    // The light bubble, centred on the dial, as wide as its text's ink and 16 more.
    const auto bubble = facepixels::inkIn (grabbed, captionRow, s, [] (juce::Colour c) { return facepixels::brightness (c) > 200; });
    const auto text = looks::bubbleText (Face::knobValueText (knob (Face::knobRelease)), true, plain ("release"));
    EXPECT_TRUE (text.contains ("  ") && text.endsWith (" %"));
    const auto m = pelorbank::ui::type::fitText (pelorbank::ui::type::captionStyle, text);
    EXPECT_NEAR (bubble.box.getWidth(), looks::bubbleWidth (m.inkLeft, m.inkRight) * s, 2.0);
    EXPECT_NEAR (bubble.box.getCentreX(), cx * s, 1.5);
    EXPECT_NEAR (bubble.box.getY(), 540 * s, 1.0);

    // The value under the dial brightens while grabbed and goes while typed.
    const juce::Rectangle<float> valueRow (cx - 34, 616, 68, 14);
    EXPECT_GT (facepixels::brightness (facepixels::inkIn (grabbed, valueRow, s, isInk).brightest),
               facepixels::brightness (facepixels::inkIn (resting, valueRow, s, isInk).brightest) + 20);
    face->editingIndex = Face::knobRelease;
    EXPECT_EQ (facepixels::inkIn (facepixels::paintAlone (*face, "knob.release", s), valueRow, s, isInk).count, 0);
}

TEST_F (StripItemsOnFace, ListenCaptionAndLatencySitOnTheStripBaseline)
{
    constexpr float s = 2.0f;
    processor.activeListenMode = 2;
    auto ink = facepixels::inkIn (facepixels::paintAlone (*face, "strip.listen.caption", s), { 595, 616, 190, 16 }, s, isInk);
    EXPECT_NEAR (ink.box.getX(), 597 * s, 2.0);
    EXPECT_LE (ink.box.getBottom(), 631 * s); // descenders only below 628

    // The latency follows the background's word "latency" by five units.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.setLatencySamples (2048);
    const auto word = pelorbank::ui::type::fitText (pelorbank::ui::type::captionStyle, "latency");
    ink = facepixels::inkIn (facepixels::paintAlone (*face, "strip.latency.value", s), { 801, 616, 125, 16 }, s, isInk);
    ASSERT_GT (ink.count, 0);
    EXPECT_GT (ink.box.getX(), (801 + word.inkRight - word.inkLeft + 4) * s);
    EXPECT_LT (ink.box.getX(), (801 + word.inkRight - word.inkLeft + 8) * s);
}

// A part of the face moves by its layout row alone: the DRIVE row shifted by
// 10 units moves the dial's body, cap and value, its knob, its hit area and
// its item, all by 10 units, and nothing else of the strip.
TEST_F (StripItemsOnFace, ShiftingTheDriveRowMovesTheWholeDial)
{
    auto shifted = pelorbank::ui::standardFaceLayout;
    shifted.strip.drive.cx += 10.0f;
    LaidOutFace laidOut (processor, shifted);
    auto& moved = laidOut.face;

    EXPECT_EQ (facepixels::item (moved, "knob.drive").bounds, facepixels::item (*face, "knob.drive").bounds.translated (10, 0));
    EXPECT_EQ (moved.knobs[Face::knobDrive]->knob.getBounds(), face->knobs[Face::knobDrive]->knob.getBounds().translated (10, 0));
    EXPECT_EQ (moved.hits[Face::knobDrive].getBounds(), face->hits[Face::knobDrive].getBounds().translated (10, 0));
    EXPECT_EQ (moved.hitBounds (Face::knobDrive), face->hitBounds (Face::knobDrive).translated (10, 0));
    EXPECT_EQ (moved.knobs[Face::knobCeiling]->knob.getBounds(), face->knobs[Face::knobCeiling]->knob.getBounds());

    // The painted dial (ring, pointer, cap glow, value and unit) is the same picture 10 pixels on.
    setPlain ("drive", 7.5f);
    const auto before = facepixels::paintAlone (*face, "knob.drive");
    const auto after = facepixels::paintAlone (moved, "knob.drive");
    const juce::Rectangle<int> dial (213, 543, 84, 84);
    int inked = 0;
    for (int y = dial.getY(); y < dial.getBottom(); ++y)
        for (int x = dial.getX(); x < dial.getRight(); ++x)
        {
            ASSERT_EQ (after.getPixelAt (x + 10, y), before.getPixelAt (x, y)) << x << ", " << y;
            inked += facepixels::brightness (before.getPixelAt (x, y)) > 60 ? 1 : 0;
        }
    EXPECT_GT (inked, 200);

    // The background's body and well under the dial, and its caption, move with it.
    auto standardCanvas = facepixels::blankCanvas (1040, 640);
    auto movedCanvas = facepixels::blankCanvas (1040, 640);
    face->renderStatic (standardCanvas);
    moved.renderStatic (movedCanvas);
    // Inside the sunken well, where the background's grain does not show.
    const auto wellDiffers = [] (const juce::Image& a, const juce::Image& b, int dx) {
        for (int y = 567; y < 603; ++y)
            for (int x = 237; x < 273; ++x)
                if ((x - 255) * (x - 255) + (y - 585) * (y - 585) <= 18 * 18 && a.getPixelAt (x, y) != b.getPixelAt (x + dx, y))
                    return true;
        return false;
    };
    EXPECT_FALSE (wellDiffers (standardCanvas.background, movedCanvas.background, 10));
    EXPECT_TRUE (wellDiffers (standardCanvas.background, movedCanvas.background, 0));
    const auto caption = [] (const juce::Image& image) {
        return facepixels::inkIn (image, { 206, 612, 98, 20 }, 1.0f, isInk).box; // "0", "DRIVE" and "30"
    };
    EXPECT_EQ (caption (movedCanvas.background), caption (standardCanvas.background).translated (10, 0));
}

// Typing DRIVE at every window scale, with its widest value: the editor's box
// lies inside the dial's cap and above the ink of the "dB" under it, the caret
// keeps a clear pixel inside the focused editor's two-pixel outline, and the
// figures fit without scrolling.
TEST_F (StripItemsOnFace, DriveValueEditorFitsInsideTheCapAboveItsUnit)
{
    namespace type = pelorbank::ui::type;
    setPlain ("drive", 30.0f);
    const float unitTop = 597.0f - type::fitText (type::legendStyle, "dB").ascent;
    for (const float s : { 0.75f, 1.0f, 1.25f, 1.5f, 1.6f, 2.0f, 3.0f })
    {
        SCOPED_TRACE (s);
        face->layout (s);
        face->beginValueEdit (pelorbank::ui::Face::knobDrive);
        auto& editor = face->valueEditor;
        ASSERT_EQ (editor.getText(), "30.0");
        const auto box = editor.getBounds();

        for (const auto corner : { box.getTopLeft(), box.getTopRight(), box.getBottomLeft(), box.getBottomRight() })
            EXPECT_LE (corner.toFloat().getDistanceFrom ({ 255.0f * s, 585.0f * s }), 26.0f * s) << corner.toString();
        EXPECT_LT (box.getBottom(), static_cast<int> (std::floor (unitTop * s))) << "a pixel clear of the unit";

        editor.moveCaretToEnd();
        const auto caret = editor.getCaretRectangle();
        EXPECT_GE (caret.getY(), 3);
        EXPECT_LE (caret.getBottom(), box.getHeight() - 3);
        EXPECT_LE (caret.getRight(), box.getWidth() - 3);
        const auto text = editor.getTextBounds ({ 0, 4 }).getBounds();
        EXPECT_GE (text.getX(), 3) << "scrolled: " << text.toString();

        editor.onEscapeKey();
    }
}

// What the strip places from a key follows its row: the QUALITY caption over
// MASTER, and the word "latency" and its value under it.
TEST_F (StripItemsOnFace, TheQualityCaptionAndTheLatencyFollowTheMasterKey)
{
    auto shifted = pelorbank::ui::standardFaceLayout;
    Face::keyBox (shifted, Face::keyMaster).x -= 4.0f;
    Face moved (processor, shifted);

    auto standardCanvas = facepixels::blankCanvas (1040, 640);
    auto movedCanvas = facepixels::blankCanvas (1040, 640);
    face->renderStatic (standardCanvas);
    moved.renderStatic (movedCanvas);
    for (const juce::Rectangle<float> area : { juce::Rectangle<float> (790, 540, 70, 14),    // QUALITY
                                               juce::Rectangle<float> (790, 617, 130, 14) }) // latency
    {
        const auto standardInk = facepixels::inkIn (standardCanvas.background, area, 1.0f, isInk);
        EXPECT_GT (standardInk.count, 20);
        EXPECT_EQ (facepixels::inkIn (movedCanvas.background, area, 1.0f, isInk).box, standardInk.box.translated (-4, 0));
    }

    EXPECT_EQ (facepixels::item (moved, "strip.latency.value").bounds,
               facepixels::item (*face, "strip.latency.value").bounds.translated (-4, 0));
    const auto value = [] (Face& f) {
        return facepixels::inkIn (facepixels::paintAlone (f, "strip.latency.value"), { 820, 614, 110, 20 }, 1.0f, isInk).box;
    };
    EXPECT_FALSE (value (*face).isEmpty());
    EXPECT_EQ (value (moved), value (*face).translated (-4, 0));
    EXPECT_EQ (facepixels::item (moved, "strip.live").bounds, facepixels::item (*face, "strip.live").bounds);
}
