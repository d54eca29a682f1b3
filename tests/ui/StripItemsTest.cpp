#include "FaceTestFixture.h"
#include "support/FacePixels.h"

#include "ui/ColourScale.h"
#include "ui/NumberFormat.h"
#include "ui/Typography.h"
#include "ui/paint/ItemLooks.h"

namespace looks = pelorbank::ui::looks;
using pelorbank::ui::Face;

namespace
{
enum StripItem : size_t { clearKey = 25, punchKey = 26, denseKey = 27, driveDial = 28, releaseDial = 30, listenCaption = 37,
                          latencyValue = 40 };

const auto isInk = [] (juce::Colour c) { return facepixels::brightness (c) > 60; };
} // namespace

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
        { 1, 1.26f, "matched +1.3 dB", 0xffc4cad3 },
        { 1, -0.04f, "matched 0.0 dB", 0xffc4cad3 },
        { 1, -2.0f, "matched " + m + "2.0 dB", 0xffc4cad3 },
        { 2, 0.0f, "hearing what the limiter removes", 0xffc4cad3 },
        { 0, 3.0f, "monitoring only", 0xff828a96 },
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

TEST_F (FaceTest, StyleKeysLampInTheirOwnAccentsAndTheDriveFollowsTheStyle)
{
    constexpr float s = 2.0f;
    setPlain ("style", 2.0f);
    const auto lampCentre = [&] (size_t item, float x) { return facepixels::at (facepixels::paintAlone (*face, item, s), x, 578.5f, s); };

    // DENSE is lit; CLEAR and PUNCH keep their own accents, dark.
    const auto dense = lampCentre (denseKey, 164.0f);
    const auto punch = lampCentre (punchKey, 104.0f);
    const auto clear = lampCentre (clearKey, 44.0f);
    EXPECT_GT (facepixels::brightness (dense), 180);
    EXPECT_LT (facepixels::brightness (punch), 90);
    EXPECT_LT (facepixels::brightness (clear), 90);
    EXPECT_GT (punch.getBlue(), punch.getRed());
    EXPECT_GT (punch.getGreen(), clear.getGreen() - 20);

    // The DRIVE value in the style's accent lightened, "dB" under it.
    const auto drive = facepixels::paintAlone (*face, driveDial, s);
    const auto value = facepixels::inkIn (drive, { 238, 572, 34, 14 }, s, isInk);
    EXPECT_NEAR (value.box.getCentreX(), 255 * s, 4.0);
    EXPECT_TRUE (facepixels::near (value.brightest, pelorbank::ui::mixColour (juce::Colour (0xff4a84ff), juce::Colours::white, 0.35f), 10));
    const auto unit = facepixels::inkIn (drive, { 245, 589, 20, 9 }, s, isInk);
    EXPECT_NEAR (unit.box.getCentreX(), 255 * s, 1.5);
    EXPECT_LE (unit.box.getBottom(), 597 * s + 1);

    // Typing the drive removes its value, not its unit.
    face->editingIndex = Face::knobDrive;
    const auto typing = facepixels::paintAlone (*face, driveDial, s);
    EXPECT_EQ (facepixels::inkIn (typing, { 238, 572, 34, 14 }, s, isInk).count, 0);
    EXPECT_EQ (facepixels::inkIn (typing, { 245, 589, 20, 9 }, s, isInk).count, unit.count);
}

TEST_F (FaceTest, GrabbingADialTurnsItsCaptionIntoAValueBubble)
{
    constexpr float s = 2.0f;
    const float cx = 342.0f + 69.0f; // release
    const juce::Rectangle<float> captionRow (cx - 40, 538, 80, 20);

    const auto resting = facepixels::paintAlone (*face, releaseDial, s);
    const auto caption = facepixels::inkIn (resting, captionRow, s, isInk);
    EXPECT_NEAR (caption.box.getCentreX(), cx * s, 1.5);
    EXPECT_TRUE (facepixels::near (caption.brightest, juce::Colour (0xff828a96), 12));

    knob (Face::knobRelease).knob.onDragStart();
    ASSERT_TRUE (face->isKnobActive (Face::knobRelease));
    const auto grabbed = facepixels::paintAlone (*face, releaseDial, s);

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
    EXPECT_EQ (facepixels::inkIn (facepixels::paintAlone (*face, releaseDial, s), valueRow, s, isInk).count, 0);
}

TEST_F (FaceTest, ListenCaptionAndLatencySitOnTheStripBaseline)
{
    constexpr float s = 2.0f;
    processor.activeListenMode = 2;
    auto ink = facepixels::inkIn (facepixels::paintAlone (*face, listenCaption, s), { 595, 616, 190, 16 }, s, isInk);
    EXPECT_NEAR (ink.box.getX(), 597 * s, 2.0);
    EXPECT_LE (ink.box.getBottom(), 631 * s); // descenders only below 628

    // The latency follows the background's word "latency" by five units.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.setLatencySamples (2048);
    const auto word = pelorbank::ui::type::fitText (pelorbank::ui::type::captionStyle, "latency");
    ink = facepixels::inkIn (facepixels::paintAlone (*face, latencyValue, s), { 801, 616, 125, 16 }, s, isInk);
    ASSERT_GT (ink.count, 0);
    EXPECT_GT (ink.box.getX(), (801 + word.inkRight - word.inkLeft + 4) * s);
    EXPECT_LT (ink.box.getX(), (801 + word.inkRight - word.inkLeft + 8) * s);
}

// Typing DRIVE at every window scale, with its widest value: the editor's box
// lies inside the dial's cap and above the ink of the "dB" under it, the caret
// keeps a clear pixel inside the focused editor's two-pixel outline, and the
// figures fit without scrolling.
TEST_F (FaceTest, DriveValueEditorFitsInsideTheCapAboveItsUnit)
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
