#include "FaceTestFixture.h"
#include "support/FacePixels.h"

#include "ui/EditorCanvas.h"
#include "ui/paint/LivePalette.h"

namespace palette = pelorbank::ui::palette;
using pelorbank::ui::Face;

namespace
{
pelorbank::ui::EditorCanvas greyCanvas (float scale)
{
    pelorbank::ui::EditorCanvas canvas;
    canvas.scale = scale;
    canvas.width = static_cast<int> (1040 * scale);
    canvas.height = static_cast<int> (640 * scale);
    canvas.background = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true);
    canvas.live = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true);
    canvas.live.clear (canvas.live.getBounds(), juce::Colour (0xff404040));
    return canvas;
}

// The pixels that differ from the plain grey.
facepixels::Ink changed (const pelorbank::ui::EditorCanvas& canvas)
{
    return facepixels::inkIn (canvas.live, { 0, 0, 1040, 640 }, canvas.scale,
                              [] (juce::Colour c) { return c != juce::Colour (0xff404040); });
}
} // namespace

using AdvancedPanel = FaceTest;

TEST_F (AdvancedPanel, ThePanelRendersToItsAreaAndNothingAtASizeOfNoPixels)
{
    face->setAdvancedOpen (true);
    face->renderAdvancedPanel (1.0f);
    EXPECT_EQ (face->panelRect, juce::Rectangle<int> (-26, 290, 648, 298));
    EXPECT_EQ (face->panelImage.getBounds(), juce::Rectangle<int> (0, 0, 648, 298));
    face->renderAdvancedPanel (1.3f);
    EXPECT_EQ (face->panelRect, juce::Rectangle<int> (-34, 377, 843, 388)); // -33.8, 377, 842.4, 387.4 widened

    // The card's body at its place, nearly opaque.
    face->renderAdvancedPanel (2.0f);
    const auto body = face->panelImage.getPixelAt ((300 + 26) * 2, (380 - 290) * 2);
    EXPECT_TRUE (facepixels::near (body, palette::opaque (palette::card), 2));
    EXPECT_GE (body.getAlpha(), 247); // 0.97 over its own shadow

    for (const float s : { 0.0f, 0.0005f, -1.0f })
    {
        face->renderAdvancedPanel (s);
        EXPECT_FALSE (face->panelImage.isValid()) << s;
        EXPECT_TRUE (face->panelRect.isEmpty()) << s;
    }
    auto canvas = greyCanvas (1.0f);
    face->paintOverlays (canvas, { 0, 0, 1040, 640 });
    EXPECT_EQ (changed (canvas).count, 0);
}

TEST_F (AdvancedPanel, ItemsThatRoundToNoPixelsDrawNothing)
{
    // At 0.004 pixels a unit every item rounds to nothing: the frame leaves
    // the static face as it was.
    auto canvas = greyCanvas (0.004f);
    canvas.background.clear (canvas.background.getBounds(), juce::Colour (0xff404040));
    std::vector<juce::Rectangle<float>> dirty;
    face->update (canvas, dirty);
    EXPECT_FALSE (dirty.empty());
    EXPECT_EQ (changed (canvas).count, 0);
}

TEST_F (AdvancedPanel, OverlaysDrawOnlyWhatIsShownInsideTheirClip)
{
    auto canvas = greyCanvas (1.0f);
    const juce::Rectangle<int> whole (0, 0, 1040, 640);

    // Panel closed, no notice: nothing.
    face->paintOverlays (canvas, whole);
    EXPECT_EQ (changed (canvas).count, 0);

    // The notice key draws inside its area, and only where the clip reaches it.
    key (Face::keyBackToNormal).setVisible (true);
    face->paintOverlays (canvas, { 0, 0, 300, 640 });
    EXPECT_EQ (changed (canvas).count, 0);
    face->paintOverlays (canvas, whole);
    const auto notice = changed (canvas);
    EXPECT_TRUE (juce::Rectangle<int> (334, 287, 148, 46).contains (notice.box));
    EXPECT_GT (notice.count, 1000);
    key (Face::keyBackToNormal).setVisible (false);

    // The open panel is blended in at its pixel rectangle, clipped.
    canvas = greyCanvas (1.0f);
    face->setAdvancedOpen (true);
    face->renderAdvancedPanel (1.0f);
    face->paintOverlays (canvas, { 0, 0, 200, 640 });
    const auto left = changed (canvas);
    EXPECT_LE (left.box.getRight(), 200);
    EXPECT_GE (left.box.getY(), 290);
    face->paintOverlays (canvas, whole);
    EXPECT_LE (changed (canvas).box.getRight(), 622);
    EXPECT_GE (changed (canvas).box.getBottom(), 508); // the card ends at 508, its shadow lower
}

TEST_F (AdvancedPanel, PanelShowsCodecStatusWhileActingAndHidesTheTypedAttack)
{
    constexpr float s = 2.0f;
    face->setAdvancedOpen (true);
    const auto ink = [&] (juce::Rectangle<float> area) {
        face->renderAdvancedPanel (s);
        // Panel pixels are in the panel's own frame: shift the design area by its origin.
        return facepixels::inkIn (face->panelImage, area.translated (26, -290), s,
                                  [] (juce::Colour c) { return c.getAlpha() > 200 && facepixels::brightness (c) > 90; });
    };
    const juce::Rectangle<float> status (430, 460, 120, 32);

    setPlain ("codec_margin_auto", 1.0f);
    processor.codecMarginDb = 0.05f;
    EXPECT_EQ (ink (status).count, 0); // switched on but not acting
    processor.codecMarginDb = 0.8f;
    EXPECT_GT (ink (status).count, 0);
    setPlain ("codec_margin_auto", 0.0f);
    EXPECT_EQ (ink (status).count, 0);

    const juce::Rectangle<float> attackValue (60, 480, 48, 16), attackDial (62, 428, 44, 44);
    EXPECT_GT (ink (attackValue).count, 0);
    face->editingIndex = Face::knobAttack;
    EXPECT_EQ (ink (attackValue).count, 0);
    EXPECT_GT (ink (attackDial).count, 0);
}

// On a resize every item repaints with the open panel laid over it; the
// panel's shadow reaches into the strip below the live region, so an image
// left from the size before would stay there.
TEST_F (AdvancedPanel, AResizedFaceLaysTheOpenPanelOfItsNewSize)
{
    const auto render = [this] (float scale)
    {
        auto canvas = greyCanvas (scale);
        face->layout (scale);
        face->renderStatic (canvas);
        std::vector<juce::Rectangle<float>> dirty;
        face->update (canvas, dirty);
        return canvas.live;
    };

    face->setAdvancedOpen (true);
    render (1.0f);
    const auto afterResize = render (2.0f);
    const auto again = render (2.0f);
    EXPECT_EQ (facepixels::firstDifference (afterResize, again), "");
}

// The ATTACK row alone places the panel's dial: shifted by (10, -6) units it
// moves the knob and its hit area, and the painted dial with its caption and
// value, all by as much, while the card and the rest of the panel stay.
TEST_F (AdvancedPanel, ShiftingTheAttackRowMovesTheWholeDial)
{
    auto shifted = pelorbank::ui::standardFaceLayout;
    auto& row = shifted.panel.attack;
    row.cx += 10.0f;
    row.cy -= 6.0f;
    row.captionBaseline -= 6.0f;
    row.valueBaseline -= 6.0f;
    LaidOutFace laidOut (processor, shifted);
    auto& moved = laidOut.face;

    EXPECT_EQ (moved.knobs[Face::knobAttack]->knob.getBounds(), face->knobs[Face::knobAttack]->knob.getBounds().translated (10, -6));
    EXPECT_EQ (moved.hits[Face::knobAttack].getBounds(), face->hits[Face::knobAttack].getBounds().translated (10, -6));
    EXPECT_EQ (moved.panelArea(), face->panelArea());

    setPlain ("attack", 2.5f);
    face->setAdvancedOpen (true);
    moved.setAdvancedOpen (true);
    face->renderAdvancedPanel (1.0f);
    moved.renderAdvancedPanel (1.0f);
    ASSERT_EQ (moved.panelRect, face->panelRect);

    // Panel pixels are in the panel's own frame, 26 right and 290 up of the design's.
    const auto isInk = [] (juce::Colour c) { return c.getAlpha() > 200 && facepixels::brightness (c) > 90; };
    const auto inkOf = [&] (const Face& f, juce::Rectangle<float> design) {
        return facepixels::inkIn (f.panelImage, design.translated (26, -290), 1.0f, isInk);
    };
    // "ATTACK", the dial and the value under it, each found 10 right and 6 up.
    for (const juce::Rectangle<float> part : { juce::Rectangle<float> (54, 394, 60, 12), { 58, 424, 52, 52 }, { 50, 480, 68, 16 } })
    {
        const auto before = inkOf (*face, part), after = inkOf (moved, part.translated (10, -6));
        ASSERT_GT (before.count, 10) << part.toString();
        EXPECT_EQ (after.box, before.box.translated (10, -6)) << part.toString();
        EXPECT_EQ (after.count, before.count) << part.toString();
    }
    // "ADVANCED" and "CURVE" where they were.
    for (const juce::Rectangle<float> part : { juce::Rectangle<float> (50, 364, 80, 14), { 130, 394, 60, 12 } })
        EXPECT_EQ (inkOf (moved, part).box, inkOf (*face, part).box) << part.toString();
}
