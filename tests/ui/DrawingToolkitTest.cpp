/*
 * Tests the face's painting toolkit through a FaceTest fixture: keys of every kind and state, dial
 * rings and pointers, icons, grooves, wells, text through offset and clipped canvases, switch-key
 * and lamp measures, and the logo's scaling. Most checks sample pixels at design points mapped
 * through a known scale, or compare a drawing with the same drawing made through a shifted canvas.
 * One test writes a contact sheet of everything as PNG files, only when its folder variable is
 * set. Parameters and key states set through the fixture carry into later paints within a test, so
 * tests set back the states they changed.
 */
#include "FaceTestFixture.h"

#include "resources/EmbeddedResources.h"
#include "support/PictureFolder.h"
#include "ui/DialGeometry.h"
#include "ui/DrawingHelpers.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"
#include "ui/paint/LivePalette.h"

#include <cmath>

using namespace pelorbank::ui;

namespace
{
    // The default fill is the background that later checks pass to inkedPixels.
    juce::Image blank (int w, int h, juce::Colour fill = juce::Colour (0xff101216u))
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), fill);
        return image;
    }

    // Looks up the embedded PNG for the given scale by file name; returns an invalid Image when
    // none is found, which the logo tests assert against.
    juce::Image logo (int scale)
    {
        std::int32_t size = 0;
        const auto name = "ostrel-logo@" + juce::String (scale) + "x.png";
        const auto* data = pelorbank::EmbeddedResources::findByFileName (name.toRawUTF8(), size);
        return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
    }

    // Pixels that differ from the background by more than a trace.
    int inkedPixels (const juce::Image& image, juce::Colour background)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The summed difference of red, green and blue must exceed 24 for a pixel to count
                // as ink; alpha is not looked at.
                if (std::abs (p.getRed() - background.getRed()) + std::abs (p.getGreen() - background.getGreen())
                        + std::abs (p.getBlue() - background.getBlue()) > 24)
                    ++n;
            }
        return n;
    }
}

class DrawingToolkit : public FaceTest
{
public:
    // Every key kind and state, the dials over their ranges, the icons, the
    // groove, the well and the scaled logo, for looking at.
    juce::Image renderSheet (float scale)
    {
        // 760 by 420 design units, rounded to whole pixels at the scale.
        auto image = blank ((int) std::lround (760.0f * scale), (int) std::lround (420.0f * scale));
        render::Canvas cv { &image, scale, 0.0f, 0.0f, {} };
        // The style parameter starts at 1; the dial loop below later sets 0, 1 and 2 in turn.
        setPlain ("style", 1.0f);
        auto& g = cv.graphics();
        fillGlow (cv, { 0.0f, 0.0f, 760.0f, 420.0f });

        // Lamp keys in each style's accent, unlit and lit, then hover, pressed and disabled.
        auto& k = key (Face::keyUnity);
        float x = 12.0f;
        for (int style = 0; style < 3; ++style)
            for (const bool lit : { false, true })
            {
                // Arguments after the legend are the icon name, lit, the accent, the Key whose
                // button state to show (null for none) and the text style (null for the legend
                // style).
                Face::paintKey (cv, { x, 12.0f, 56.0f, 34.0f }, Face::KeyKind::styleLamp, style == 0 ? "CLEAR" : style == 1 ? "PUNCH" : "DENSE",
                                nullptr, lit, dialAccent (style), nullptr, nullptr);
                x += 62.0f;
            }
        for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
        {
            // The UNITY key is painted in its hover and then pressed state, and set back to normal
            // after.
            k.setState (state);
            Face::paintKey (cv, { x, 12.0f, 58.0f, 34.0f }, Face::KeyKind::lampAbove, "UNITY", nullptr, false, dialAccent (1), &k, nullptr);
            x += 64.0f;
        }
        k.setState (juce::Button::buttonNormal);
        Face::paintKey (cv, { x, 12.0f, 56.0f, 34.0f }, Face::KeyKind::lampAbove, "CODEC", nullptr, false, dialAccent (1), &key (Face::keyCodec), nullptr);

        // Switch keys with an icon and with legends.
        x = 12.0f;
        for (const bool lit : { false, true })
        {
            Face::paintKey (cv, { x, 60.0f, 74.0f, 24.0f }, Face::KeyKind::lampBeside, "BYPASS", "power", lit, dialAccent (1), nullptr, nullptr);
            Face::paintKey (cv, { x + 80.0f, 60.0f, 96.0f, 24.0f }, Face::KeyKind::lampBeside, "ADVANCED", nullptr, lit, dialAccent (0), nullptr, nullptr);
            Face::paintKey (cv, { x + 182.0f, 60.0f, 120.0f, 24.0f }, Face::KeyKind::lampBeside, "NOISE SHAPING", nullptr, lit, dialAccent (2), nullptr, nullptr);
            x += 320.0f;
        }

        // Plain keys: every icon, then legends in the default and a given style.
        const char* icons[] = { "left", "right", "down", "minus", "plus", "close", "copy", "undo", "redo", "dots", "power" };
        x = 12.0f;
        for (const auto* icon : icons)
        {
            Face::paintKey (cv, { x, 100.0f, 28.0f, 24.0f }, Face::KeyKind::plain, {}, icon, false, dialAccent (1), nullptr, nullptr);
            x += 34.0f;
        }
        Face::paintKey (cv, { x, 100.0f, 70.0f, 24.0f }, Face::KeyKind::plain, "OPTIONS", nullptr, false, dialAccent (1), nullptr, nullptr);
        Face::paintKey (cv, { x + 76.0f, 100.0f, 90.0f, 24.0f }, Face::KeyKind::plain, "LEARN DRIVE", nullptr, true, dialAccent (1), nullptr, nullptr);
        Face::paintKey (cv, { x + 172.0f, 100.0f, 90.0f, 24.0f }, Face::KeyKind::plain, "Mastering", nullptr, false, dialAccent (1), nullptr,
                        &type::bodyStyle);

        // Icons alone, large, on a grid.
        {
            juce::Graphics::ScopedSaveState saved (g);
            // Scale 3, then a shift of (12, 140), so each icon at design x draws at 3x + 12, three
            // times its size.
            g.addTransform (juce::AffineTransform::scale (3.0f).translated (12.0f, 140.0f));
            x = 8.0f;
            for (const auto* icon : icons)
            {
                g.setColour (juce::Colour (0x30ffffffu));
                g.drawRect (juce::Rectangle<float> (x - 7.0f, 1.0f, 14.0f, 14.0f), 0.1f);
                Face::paintIcon (g, icon, x, 8.0f, palette::opaque (palette::text));
                x += 20.0f;
            }
        }

        // Dials over their ranges, idle and active, in each style.
        const float fractions[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
        x = 50.0f;
        for (int i = 0; i < 5; ++i)
        {
            auto& drive = knob (Face::knobDrive);
            // setValueNotifyingHost takes the 0..1 normalised value; only the middle fraction
            // opens drive's gesture, so one dial shows the active state.
            drive.param->setValueNotifyingHost (fractions[i]);
            drive.gestureOpen = i == 2;
            paintKnobBody (cv, x, 250.0f, bigDial);
            face->paintKnobDial (cv, drive, x, 250.0f, bigDial);
            drive.gestureOpen = false;

            auto& attack = knob (Face::knobAttack);
            attack.param->setValueNotifyingHost (fractions[i]);
            paintKnobBody (cv, x, 330.0f, smallDial);
            face->paintKnobDial (cv, attack, x, 330.0f, smallDial);
            x += 90.0f;
        }
        for (int style = 0; style < 3; ++style)
        {
            setPlain ("style", (float) style);
            paintKnobBody (cv, 500.0f + 70.0f * (float) style, 330.0f, smallDial);
            // The same ceiling dial painted once per style, so its accents can be compared side by
            // side.
            face->paintKnobDial (cv, knob (Face::knobCeiling), 500.0f + 70.0f * (float) style, 330.0f, smallDial);
        }

        // Groove, well and the logo resampled to this scale.
        paintGroove (g, 490.0f, 200.0f, 290.0f);
        paintWell (cv, { 510.0f, 210.0f, 200.0f, 26.0f });
        Face::drawText (cv, type::bodyStyle, "Transparent Master", 518.0f, 228.0f, type::alignLeft, false,
                        juce::Colour (0xffe6eaf0u));
        const auto source = logo (2);
        // The logo's 101 by 24 units at 0.8 of full size, in pixels at this scale; it is drawn
        // only when scaledLogo gives a valid image.
        const auto scaled = Face::scaledLogo (source, (int) std::lround (101.0f * scale * 0.8f), (int) std::lround (24.0f * scale * 0.8f));
        if (scaled.isValid())
            juce::Graphics (image).drawImageAt (scaled, (int) std::lround (520.0f * scale), (int) std::lround (260.0f * scale));
        return image;
    }
};

TEST_F (DrawingToolkit, WritesEveryKeyDialAndIconForLooking)
{
    const auto folder = picturefolder::named ("PELORBANK_SHEET_DIR");
    // A default File means the variable is not set.
    if (folder == juce::File())
        GTEST_SKIP() << "set PELORBANK_SHEET_DIR to write the sheet";
    ASSERT_TRUE (folder.isDirectory()) << "cannot make the folder PELORBANK_SHEET_DIR names";

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto file = folder.getChildFile ("toolkit-sheet@" + juce::String ((int) scale) + "x.png");
        ASSERT_TRUE (picturefolder::writePng (renderSheet (scale), file)) << file.getFullPathName();
    }
}

//==============================================================================
namespace
{
    constexpr float probeScale = 4.0f;

    // Lit ticks are told by strong blue and green, the pointer by all three channels above 150.
    bool isLitTick (juce::Colour c) { return c.getBlue() > 150 && c.getGreen() > 120; }
    bool isPointer (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150; }

    juce::Colour probe (const juce::Image& image, juce::Point<float> design)
    {
        // Samples the pixel under a design point on canvases drawn at probeScale with origin 0.
        return image.getPixelAt ((int) (design.x * probeScale), (int) (design.y * probeScale));
    }
}

TEST_F (DrawingToolkit, DialsLightTheirTicksUpToTheValueAndPointAtIt)
{
    struct Case { int knob; float plain; int litTicks; float pointerDegrees; };
    // Ticks light from the first up to the value: drive at 15 of 0..30 lights ticks 0 to 15, 16 in
    // all, and the pointer sweeps -135 to 135 degrees.
    const Case cases[] = {
        { Face::knobDrive, 0.0f, 1, -135.0f },     // the minimum lights the first tick alone
        { Face::knobDrive, 15.0f, 16, 0.0f },      // half way: 16 of 31
        { Face::knobDrive, 30.0f, 31, 135.0f },
        { Face::knobCeiling, -12.0f, 1, -135.0f },
        { Face::knobCeiling, -6.0f, 11, 0.0f },    // half way: 11 of 21
        { Face::knobCeiling, 0.0f, 21, 135.0f },
        { Face::knobAttack, 0.1f, 1, -135.0f },    // the attack dial is logarithmic: 1 ms straight up
        { Face::knobAttack, 1.0f, 11, 0.0f },
        { Face::knobAttack, 10.0f, 21, 135.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (Face::knobRows()[(size_t) c.knob].id()) + " at " + juce::String (c.plain));
        auto& ctl = knob (c.knob);
        setPlain (ctl.param->getParameterID().toRawUTF8(), c.plain);
        const auto& geometry = c.knob == Face::knobDrive ? bigDial : smallDial;

        auto image = blank (400, 400, juce::Colours::black);
        render::Canvas cv { &image, probeScale, 0.0f, 0.0f, {} };
        face->paintKnobDial (cv, ctl, 50.0f, 50.0f, geometry);

        int lit = 0;
        bool litRunsFromTheStart = true;
        for (int i = 0; i < geometry.ringTickCount; ++i)
        {
            // Tick i sits at i / (count - 1) of the 270-degree sweep from -135; with 31 ticks,
            // tick 15 is at 0 degrees.
            const auto angle = (float) i / (float) (geometry.ringTickCount - 1) * 270.0f - 135.0f;
            const auto on = isLitTick (probe (image, polarPoint (50.0f, 50.0f, geometry.ringRadius + geometry.ringTickLength / 2.0f, angle)));
            // Stays true only if every tick below litTicks is on and every one from litTicks up is
            // off, so lit ticks out of order fail even at the right count.
            litRunsFromTheStart = litRunsFromTheStart && (on == (i < c.litTicks));
            lit += on ? 1 : 0;
        }
        EXPECT_EQ (lit, c.litTicks);
        EXPECT_TRUE (litRunsFromTheStart);

        // The pointer is probed at the middle of its length; 30 degrees to either side must not
        // show it, so a pointer at the wrong angle fails.
        const auto mid = (geometry.pointerFrom + geometry.pointerTo) / 2.0f;
        EXPECT_TRUE (isPointer (probe (image, polarPoint (50.0f, 50.0f, mid, c.pointerDegrees))));
        EXPECT_FALSE (isPointer (probe (image, polarPoint (50.0f, 50.0f, mid, c.pointerDegrees + 30.0f))));
        EXPECT_FALSE (isPointer (probe (image, polarPoint (50.0f, 50.0f, mid, c.pointerDegrees - 30.0f))));
    }
}

TEST_F (DrawingToolkit, AnOpenGestureBrightensTheLitTicksTowardsWhite)
{
    auto& ctl = knob (Face::knobCeiling);
    // Ceiling at 0, its maximum, lights every tick, so the tick at 0 degrees is lit in both runs.
    setPlain ("ceiling", 0.0f);
    const auto at = polarPoint (50.0f, 50.0f, smallDial.ringRadius + smallDial.ringTickLength / 2.0f, 0.0f);

    juce::Colour idle, active;
    for (const bool open : { false, true })
    {
        auto image = blank (400, 400, juce::Colours::black);
        render::Canvas cv { &image, probeScale, 0.0f, 0.0f, {} };
        ctl.gestureOpen = open;
        face->paintKnobDial (cv, ctl, 50.0f, 50.0f, smallDial);
        (open ? active : idle) = probe (image, at);
    }
    ctl.gestureOpen = false;

    // PUNCH's accent, and 30 % of the way to white.
    const auto punch = palette::opaque (pelorbank::processor::styleRows[1].accent);
    EXPECT_NEAR (idle.getRed(), punch.getRed(), 2);
    EXPECT_NEAR (idle.getGreen(), punch.getGreen(), 2);
    // Each channel moves 0.3 of its distance to 255; e.g. a channel at 100 becomes 100 + 155 x 0.3
    // = 146.5.
    EXPECT_NEAR (active.getRed(), punch.getRed() + (255 - punch.getRed()) * 0.3, 2);
    EXPECT_NEAR (active.getGreen(), punch.getGreen() + (255 - punch.getGreen()) * 0.3, 2);
    EXPECT_EQ (active.getBlue(), 255);
}

TEST (DrawingToolkitMeasures, LampWidthsLeaveAnEvenRest)
{
    struct Case { float keyWidth; float lamp; };
    for (const auto& c : { Case { 56.0f, 32.0f }, Case { 58.0f, 32.0f }, Case { 57.0f, 33.0f }, Case { 40.0f, 22.0f },
                           Case { 42.0f, 24.0f } })
    {
        // The expected widths leave an even rest: 56 gives 32, leaving 24; 57 gives 33, leaving
        // 24; so each side of the lamp gets 12 whole units.
        EXPECT_EQ (lampKeyLampWidth (c.keyWidth), c.lamp) << c.keyWidth;
        EXPECT_EQ (std::fmod (c.keyWidth - c.lamp, 2.0f), 0.0f) << c.keyWidth;
    }
}

TEST (DrawingToolkitMeasures, SwitchKeysKeepAWholeUnitLampAndASixUnitGapNearTheCentre)
{
    struct Case { float cx; float inkLeft; float inkRight; };
    const Case cases[] = {
        { 37.0f, -5.5f, 5.5f },            // the power icon on BYPASS
        { 48.0f, 0.62f, 61.3f },           // a legend whose ink starts right of its origin
        { 60.5f, -0.4f, 80.17f },
        { 300.25f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // Places a 6-unit lamp and the content, whose ink runs from inkLeft to inkRight about its
        // origin, as a pair centred near cx, both on whole units.
        const auto p = placeSwitchKey (c.cx, c.inkLeft, c.inkRight);
        SCOPED_TRACE (c.cx);
        EXPECT_EQ (p.lampX, std::floor (p.lampX));
        EXPECT_EQ (p.contentX, std::floor (p.contentX));
        // From the lamp's right edge, lampX + 6, to the content's first ink must be 6 within half
        // a unit, and the pair's span must centre within 0.75 of cx.
        const auto gap = p.contentX + c.inkLeft - (p.lampX + 6.0f);
        EXPECT_GE (gap, 5.5f);
        EXPECT_LE (gap, 6.5f);
        EXPECT_LE (std::abs ((p.lampX + p.contentX + c.inkRight) / 2.0f - c.cx), 0.75f);
    }
    // Ties go to the first pair found, the leftmost.
    const auto bypass = placeSwitchKey (37.0f, -5.5f, 5.5f);
    // For BYPASS the lamp spans 25..31 and the ink 37.5..48.5: a gap of 6.5, and the span 25..48.5
    // centres on 36.75, within 0.75 of 37.
    EXPECT_EQ (bypass.lampX, 25.0f);
    EXPECT_EQ (bypass.contentX, 43.0f);
}

TEST (DrawingToolkitMeasures, PolarPointsStartUpAndTurnClockwise)
{
    // Angle 0 points up, with y decreasing, and 90 points right; the checks fit x = cx + r sin a,
    // y = cy - r cos a.
    const auto up = polarPoint (10.0f, 20.0f, 5.0f, 0.0f);
    const auto right = polarPoint (10.0f, 20.0f, 5.0f, 90.0f);
    const auto left = polarPoint (10.0f, 20.0f, 5.0f, -90.0f);
    EXPECT_NEAR (up.x, 10.0f, 1e-5f);
    EXPECT_NEAR (up.y, 15.0f, 1e-5f);
    EXPECT_NEAR (right.x, 15.0f, 1e-5f);
    EXPECT_NEAR (right.y, 20.0f, 1e-5f);
    EXPECT_NEAR (left.x, 5.0f, 1e-5f);
}

TEST (DrawingToolkitMeasures, StyleAccentsFallBackToPunch)
{
    EXPECT_EQ (dialAccent (0).getARGB(), palette::opaqueArgb (pelorbank::processor::styleRows[0].accent));
    EXPECT_EQ (dialAccent (1).getARGB(), palette::opaqueArgb (pelorbank::processor::styleRows[1].accent));
    EXPECT_EQ (dialAccent (2).getARGB(), palette::opaqueArgb (pelorbank::processor::styleRows[2].accent));
    // Style indices outside 0..2 fall back to row 1's accent.
    EXPECT_EQ (dialAccent (3).getARGB(), palette::opaqueArgb (pelorbank::processor::styleRows[1].accent));
    EXPECT_EQ (dialAccent (-1).getARGB(), palette::opaqueArgb (pelorbank::processor::styleRows[1].accent));
}

//==============================================================================
namespace
{
    juce::Image iconImage (const char* name)
    {
        auto image = blank (64, 64, juce::Colours::black);
        juce::Graphics g (image);
        // The icon draws at 4 times size about design (8, 8), filling the 64-pixel image.
        g.addTransform (juce::AffineTransform::scale (4.0f));
        Face::paintIcon (g, name, 8.0f, 8.0f, juce::Colours::white);
        return image;
    }
}

TEST (DrawingToolkitIcons, RedoIsUndoMirroredAndUnknownNamesDrawNothing)
{
    const auto undo = iconImage ("undo");
    const auto redo = iconImage ("redo");
    ASSERT_GT (inkedPixels (undo, juce::Colours::black), 100);

    int worst = 0, asymmetric = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // Undo against redo mirrored about the vertical centre, x against 63 - x.
            const auto d = std::abs (undo.getPixelAt (x, y).getRed() - redo.getPixelAt (63 - x, y).getRed());
            worst = std::max (worst, d);
            asymmetric += undo.getPixelAt (x, y).getRed() != undo.getPixelAt (63 - x, y).getRed() ? 1 : 0;
        }
    EXPECT_LE (worst, 24);       // the same coverage, up to the rasteriser's rounding
    EXPECT_GT (asymmetric, 100); // and undo is not itself symmetric, so this compares something

    for (const auto* name : { "nothing", "", "Undo" })
        EXPECT_EQ (inkedPixels (iconImage (name), juce::Colours::black), 0) << name;
    EXPECT_EQ (inkedPixels (iconImage (nullptr), juce::Colours::black), 0);

    for (const auto* name : { "left", "right", "down", "minus", "plus", "close", "copy", "dots", "power" })
        EXPECT_GT (inkedPixels (iconImage (name), juce::Colours::black), 20) << name;
}

//==============================================================================
TEST_F (DrawingToolkit, KeysDrawTheSameThroughAShiftedCanvas)
{
    // Each key drawn on a whole face-sized image, and again through a small
    // canvas whose origin sits on the key: the small one is the crop of the big.
    struct Case { Face::KeyKind kind; const char* legend; const char* icon; bool lit; };
    const Case cases[] = {
        { Face::KeyKind::styleLamp, "PUNCH", nullptr, true },
        { Face::KeyKind::lampBeside, "CONTAIN", nullptr, true },
        { Face::KeyKind::lampBeside, "BYPASS", "power", false },
        { Face::KeyKind::plain, {}, "undo", false },
        { Face::KeyKind::plain, "OPTIONS", nullptr, false },
    };
    const juce::Rectangle<float> rect (137.0f, 53.0f, 96.0f, 30.0f);
    const auto scale = 1.5f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.legend);
        auto whole = blank (480, 240);
        render::Canvas wholeCv { &whole, scale, 0.0f, 0.0f, {} };
        Face::paintKey (wholeCv, rect, c.kind, c.legend, c.icon, c.lit, dialAccent (1), nullptr, nullptr);

        // The crop is in pixels at scale 1.5; its corner (180, 60) is design (120, 40), so the key
        // at (137, 53), which spans pixels 205.5..349.5 by 79.5..124.5, falls inside with room for
        // its shadow.
        const juce::Rectangle<int> crop (180, 60, 180, 80); // pixels; the key with its shadow
        auto part = blank (crop.getWidth(), crop.getHeight());
        // The part canvas's origin is the crop's corner in design units, so the same design
        // coordinates land on the cropped pixels.
        render::Canvas partCv { &part, scale, (float) crop.getX() / scale, (float) crop.getY() / scale, {} };
        Face::paintKey (partCv, rect, c.kind, c.legend, c.icon, c.lit, dialAccent (1), nullptr, nullptr);

        int worst = 0;
        for (int y = 0; y < crop.getHeight(); ++y)
            for (int x = 0; x < crop.getWidth(); ++x)
            {
                const auto a = whole.getPixelAt (crop.getX() + x, crop.getY() + y);
                const auto b = part.getPixelAt (x, y);
                worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()) });
            }
        // The grain is tied to the image's pixels, so it differs by a few levels;
        // a misplaced part would differ by far more.
        EXPECT_LE (worst, 12);
        // Over 500 inked pixels show the part drew the key at all.
        EXPECT_GT (inkedPixels (part, juce::Colour (0xff101216u)), 500);
    }
}

TEST_F (DrawingToolkit, KeyStatesShowAsTheyShould)
{
    const juce::Rectangle<float> rect (10.0f, 10.0f, 70.0f, 24.0f);
    auto render = [&] (const Key* k, const type::TextStyle* style, Face::KeyKind kind = Face::KeyKind::plain)
    {
        auto image = blank (180, 90);
        render::Canvas cv { &image, 2.0f, 0.0f, 0.0f, {} };
        Face::paintKey (cv, rect, kind, "CODEC", nullptr, false, dialAccent (1), k, style);
        return image;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    auto& k = key (Face::keyCopy);

    // A null style is the legend style.
    EXPECT_TRUE (same (render (nullptr, nullptr), render (nullptr, &type::legendStyle)));
    // bodyStyle must render differently, so the comparison above can tell styles apart.
    EXPECT_FALSE (same (render (nullptr, nullptr), render (nullptr, &type::bodyStyle)));

    // Hover shows on an enabled key, never on a disabled one.
    const auto plain = render (&k, nullptr);
    k.setState (juce::Button::buttonOver);
    EXPECT_FALSE (same (plain, render (&k, nullptr)));
    k.setEnabled (false);
    const auto disabledOver = render (&k, nullptr);
    k.setState (juce::Button::buttonNormal);
    const auto disabled = render (&k, nullptr);
    // A disabled key painted with and without the hover state must match.
    EXPECT_TRUE (same (disabledOver, disabled));

    // A disabled legend keeps 40 % of its alpha: the brightest legend pixel
    // stands less far above the body.
    const auto brightest = [] (const juce::Image& image)
    {
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = std::max (best, (int) image.getPixelAt (x, y).getGreen());
        return best;
    };
    // Pixel (30, 30) is design (15, 15) at scale 2, inside the key's left end; its green is taken
    // as the body level.
    const auto body = (int) disabled.getPixelAt (30, 30).getGreen();
    // Rise of the brightest green above the body, disabled against enabled; a legend at 40 % alpha
    // gives about 0.4.
    const auto lift = (float) (brightest (disabled) - body) / (float) (brightest (plain) - body);
    EXPECT_NEAR (lift, 0.4f, 0.08f);
    k.setEnabled (true);

    // Pressed darkens the body.
    k.setState (juce::Button::buttonDown);
    EXPECT_LT (render (&k, nullptr).getPixelAt (30, 30).getBrightness(), plain.getPixelAt (30, 30).getBrightness());
    k.setState (juce::Button::buttonNormal);
}

TEST_F (DrawingToolkit, ALitLampKeyTintsItsBodyAndLightsItsLamp)
{
    const juce::Rectangle<float> rect (10.0f, 10.0f, 56.0f, 34.0f);
    juce::Image images[2];
    for (const bool lit : { false, true })
    {
        images[lit] = blank (160, 110);
        render::Canvas cv { &images[lit], 2.0f, 0.0f, 0.0f, {} };
        Face::paintKey (cv, rect, Face::KeyKind::styleLamp, "DENSE", nullptr, lit, dialAccent (2), nullptr, nullptr);
    }
    // The lamp is 32 wide, centred: 22..54, at y floor(27 - 9 + 0.5) = 18, 5 high.
    const auto lampCentre = images[1].getPixelAt (2 * 38, 2 * 20 + 1);
    EXPECT_GT (lampCentre.getBrightness(), 0.8f);
    EXPECT_LT (images[0].getPixelAt (2 * 38, 2 * 20 + 1).getBrightness(), 0.3f);
    // Just outside the lamp's frame on both sides the lit key glows blue, the unlit one stays grey.
    for (const float x : { 19.0f, 57.0f })
    {
        // Three units outside the lamp's 22..54, on the lamp's row, the lit key must be bluer
        // relative to red than the unlit one by over 40 levels.
        const auto lit = images[1].getPixelAt ((int) (2 * x), 2 * 20);
        const auto unlit = images[0].getPixelAt ((int) (2 * x), 2 * 20);
        EXPECT_GT (lit.getBlue() - lit.getRed(), unlit.getBlue() - unlit.getRed() + 40) << x;
    }
}

//==============================================================================
TEST_F (DrawingToolkit, TextThroughACanvasLandsAtItsOriginAndStaysInItsClip)
{
    const auto scale = 2.0f;
    auto whole = blank (300, 100);
    render::Canvas wholeCv { &whole, scale, 0.0f, 0.0f, {} };
    Face::drawText (wholeCv, type::bodyStyle, "Hip-hop master", 20.0f, 30.0f, type::alignLeft, false, juce::Colours::white);

    auto part = blank (100, 60);
    // Origin (30, 5) at scale 2 shifts the output 60 pixels left and 10 up, so part's (x, y) must
    // equal whole's (x + 60, y + 10) exactly.
    render::Canvas partCv { &part, scale, 30.0f, 5.0f, {} };
    Face::drawText (partCv, type::bodyStyle, "Hip-hop master", 20.0f, 30.0f, type::alignLeft, false, juce::Colours::white);

    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (part.getPixelAt (x, y), whole.getPixelAt (x + 60, y + 10)) << x << ", " << y;

    auto clipped = blank (300, 100);
    // The clip's 80 pixels are design 0..40; text starting at x = 20 must ink inside it and
    // nothing right of pixel 80.
    render::Canvas clippedCv { &clipped, scale, 0.0f, 0.0f, { 0, 0, 80, 100 } };
    Face::drawText (clippedCv, type::bodyStyle, "Hip-hop master", 20.0f, 30.0f, type::alignLeft, false, juce::Colours::white);
    EXPECT_GT (inkedPixels (clipped.getClippedImage ({ 0, 0, 80, 100 }), juce::Colour (0xff101216u)), 20);
    EXPECT_EQ (inkedPixels (clipped.getClippedImage ({ 80, 0, 220, 100 }), juce::Colour (0xff101216u)), 0);
}

TEST (DrawingToolkitMeasures, GroovesAndWellsShadeWhereTheyShould)
{
    const auto grey = juce::Colour (0xff808080u);
    auto image = blank (200, 100, grey);
    {
        render::Canvas cv { &image, 2.0f, 0.0f, 0.0f, {} };
        paintGroove (cv.graphics(), 10.0f, 5.0f, 45.0f);
        paintWell (cv, { 40.0f, 10.0f, 50.0f, 20.0f });
    }
    const auto at = [&image] (float x, float y) { return image.getPixelAt ((int) (2 * x), (int) (2 * y)); };

    // The groove: a dark line, a faint light one right of it, nothing past its ends.
    EXPECT_NEAR (at (10.2f, 20).getRed(), 128 * (255 - 115) / 255, 2);
    EXPECT_NEAR (at (11.2f, 20).getRed(), 128 + 127 * 13 / 255, 2);
    // Past the groove's end, at y = 46, and two units right of it, at x = 12.2, the ground is
    // untouched.
    EXPECT_EQ (at (10.2f, 46), grey);
    EXPECT_EQ (at (12.2f, 20), grey);

    // The well: dark inside, darker still along the top, a faint lip below.
    EXPECT_LT (at (65, 20).getRed(), 0x10);
    EXPECT_LT (at (65, 10.2f).getBrightness(), at (65, 12).getBrightness());
    // Just below the well's bottom at 30, the lip blends white at alpha 13, the same level as the
    // groove's light line.
    EXPECT_NEAR (at (65, 30.5f).getRed(), 128 + 127 * 13 / 255, 2);
    EXPECT_EQ (at (65, 32), grey);
}

//==============================================================================
TEST (DrawingToolkitLogo, SizesFollowTheScaleAndOnlyOddScalesResample)
{
    struct Case { float scale; int w; int h; bool resample; };
    // Sizes are 101 by 24 times the scale, rounded: 1.25 gives 126.25 and 30, so 126 by 30; 1.6
    // gives 161.6 and 38.4, so 162 by 38; 2.0005 counts as the whole scale 2 and does not
    // resample.
    const Case cases[] = {
        { 1.0f, 101, 24, false }, { 1.5f, 152, 36, true }, { 2.0f, 202, 48, false }, { 3.0f, 303, 72, false },
        { 1.6f, 162, 38, true }, { 2.0005f, 202, 48, false }, { 1.25f, 126, 30, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (logoPixelSize (c.scale), juce::Point<int> (c.w, c.h)) << c.scale;
        EXPECT_EQ (logoNeedsResampling (c.scale), c.resample) << c.scale;
    }
}

TEST (DrawingToolkitLogo, AveragesEachFootprintByItsCover)
{
    // One row of three pixels to two: each target takes one whole pixel and half of the middle one.
    juce::Image source (juce::Image::ARGB, 3, 1, true, juce::SoftwareImageType());
    source.setPixelAt (0, 0, juce::Colour (0xff000000u));
    source.setPixelAt (1, 0, juce::Colour (0xff9000f0u));
    source.setPixelAt (2, 0, juce::Colour (0xfff03000u));
    const auto out = Face::scaledLogo (source, 2, 1);
    ASSERT_EQ (out.getWidth(), 2);
    ASSERT_EQ (out.getHeight(), 1);
    // (0 x 1 + 0x90 x 0.5) / 1.5 = 48; (0xf0 + 0x90 x 0.5) / 1.5 = 208; blue (0xf0 x 0.5) / 1.5 = 80
    EXPECT_EQ (out.getPixelAt (0, 0).getRed(), 48);
    EXPECT_EQ (out.getPixelAt (0, 0).getBlue(), 80);
    EXPECT_EQ (out.getPixelAt (1, 0).getRed(), 208);
    // Green of the second pixel: (0x30 x 1 + 0 x 0.5) / 1.5 = 32.
    EXPECT_EQ (out.getPixelAt (1, 0).getGreen(), 32);
    EXPECT_EQ (out.getPixelAt (1, 0).getAlpha(), 255);

    // The same size copies every pixel.
    const auto same = Face::scaledLogo (source, 3, 1);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ (same.getPixelAt (x, 0), source.getPixelAt (x, 0));
}

TEST (DrawingToolkitLogo, ScaledLogoKeepsSolidAreasOpaqueAndSoftensEdges)
{
    const auto source = logo (2);
    ASSERT_TRUE (source.isValid());
    ASSERT_EQ (source.getWidth(), 203);
    ASSERT_EQ (source.getHeight(), 48);

    for (const float scale : { 1.0f, 1.5f, 2.0f, 3.0f, 1.6f })
    {
        SCOPED_TRACE (scale);
        const auto size = logoPixelSize (scale);
        const auto out = Face::scaledLogo (source, size.x, size.y);
        ASSERT_EQ (out.getWidth(), size.x);
        ASSERT_EQ (out.getHeight(), size.y);

        // Each target pixel's footprint spans sx by sy source pixels; at scale 1 that is 203 /
        // 101, about 2.01, by 48 / 24 = 2.
        const auto sx = 203.0 / size.x, sy = 48.0 / size.y;
        int solid = 0, partial = 0;
        for (int j = 0; j < size.y; ++j)
            for (int i = 0; i < size.x; ++i)
            {
                // Footprint wholly opaque in the source: opaque in the target.
                int lo = 255, hi = 0;
                // Every source row and column the footprint touches, even partly, bounded by the
                // image; the target's alpha must lie between their least and greatest alpha.
                for (int l = (int) (j * sy); l < (int) std::ceil ((j + 1) * sy) && l < 48; ++l)
                    for (int k = (int) (i * sx); k < (int) std::ceil ((i + 1) * sx) && k < 203; ++k)
                    {
                        lo = std::min (lo, (int) source.getPixelAt (k, l).getAlpha());
                        hi = std::max (hi, (int) source.getPixelAt (k, l).getAlpha());
                    }
                const auto a = (int) out.getPixelAt (i, j).getAlpha();
                if (lo == 255)
                {
                    ++solid;
                    EXPECT_EQ (a, 255);
                }
                EXPECT_GE (a, lo);
                EXPECT_LE (a, hi);
                partial += a > 0 && a < 255 ? 1 : 0;
            }
        if (scale < 2.0f)
            EXPECT_GT (solid, 0);
        EXPECT_GT (partial, 0);
    }
}

TEST (DrawingToolkitLogo, ASizeThatRoundsToNothingGivesNoImage)
{
    const auto source = logo (1);
    ASSERT_TRUE (source.isValid());
    EXPECT_FALSE (Face::scaledLogo (source, 0, 0).isValid());
    EXPECT_FALSE (Face::scaledLogo (source, 101, 0).isValid());
    EXPECT_FALSE (Face::scaledLogo (source, -3, 24).isValid());
    EXPECT_FALSE (Face::scaledLogo (juce::Image(), 101, 24).isValid());
    // At scale 0.004 the sizes are 0.404 and 0.096, both rounding to 0, so no image is made.
    const auto tiny = logoPixelSize (0.004f);
    EXPECT_FALSE (Face::scaledLogo (source, tiny.x, tiny.y).isValid());
}
