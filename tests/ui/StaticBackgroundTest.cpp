#include "FaceTestFixture.h"
#include "support/EditorTestProbe.h"
#include "support/FacePixels.h"

#include "ui/EditorCanvas.h"
#include "ui/paint/LivePalette.h"

#include <cmath>

using namespace pelorbank::processor;

namespace palette = pelorbank::ui::palette;
using pelorbank::ui::Face;

namespace
{
// Pixels of a test that passes near a colour.
std::function<bool (juce::Colour)> nearColour (juce::Colour target, int tolerance)
{
    return [=] (juce::Colour c) { return facepixels::near (c, target, tolerance); };
}

const auto bright = [] (juce::Colour c) { return facepixels::brightness (c) > 70; };

// Left-aligned texts put their ink at x rounded up to a whole unit.
bool inkStartsAt (const facepixels::Ink& ink, float x, float scale)
{
    return ink.count > 0 && ink.box.getX() >= x * scale - 1.0f && ink.box.getX() <= (x + 1.0f) * scale + 1.0f;
}
} // namespace

using StaticBackgroundOnFace = FaceTest;

// The default face, composed as the window shows it, at probe points placed
// by design units: the same probes hold at both canvas scales.
TEST (StaticBackground, DefaultFaceProbesHoldAtScalesOneAndTwo)
{
    for (const float s : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("scale " + juce::String (s));
        PelorbankAudioProcessor processor;
        std::unique_ptr<pelorbank::ui::PelorbankAudioProcessorEditor> editor (dynamic_cast<pelorbank::ui::PelorbankAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->resizeBuffers (static_cast<int> (1040 * s), static_cast<int> (640 * s));
        editor->frameTick (1.0);
        const auto& live = EditorTestProbe { *editor }.canvas().live;

        // Panel separators lie over the grain, exact.
        EXPECT_EQ (facepixels::at (live, 980.0f, 102.5f, s), palette::opaque (palette::edge));
        EXPECT_EQ (facepixels::at (live, 1000.0f, 329.5f, s), palette::opaque (palette::edge));

        // Lamps: PUNCH (the default style) and A lit, CLEAR and B dark.
        EXPECT_GT (facepixels::brightness (facepixels::at (live, 104.0f, 578.5f, s)), 180);
        EXPECT_LT (facepixels::brightness (facepixels::at (live, 44.0f, 578.5f, s)), 90);
        EXPECT_GT (facepixels::brightness (facepixels::at (live, 797.0f, 11.5f, s)), 180);
        EXPECT_LT (facepixels::brightness (facepixels::at (live, 827.0f, 11.5f, s)), 90);

        // DRIVE at 0 dB: only its first tick (lower left) is lit.
        const auto first = facepixels::at (live, 229.54f, 610.46f, s);
        EXPECT_GT (first.getBlue(), 180);
        EXPECT_GT (first.getBlue(), first.getRed() + 80);
        EXPECT_LT (facepixels::brightness (facepixels::at (live, 225.88f, 606.16f, s)), 90);

        // Captions and the product name start where their ink is placed.
        const auto style = facepixels::inkIn (live, { 12, 542, 44, 10 }, s, bright);
        EXPECT_TRUE (inkStartsAt (style, 16, s));
        EXPECT_TRUE (facepixels::near (style.brightest, palette::opaque (palette::caption), 16));
        EXPECT_TRUE (inkStartsAt (facepixels::inkIn (live, { 136, 10, 60, 14 }, s, bright), 141, s));
        EXPECT_TRUE (inkStartsAt (facepixels::inkIn (live, { 930, 42, 60, 9 }, s, bright), 936, s));

        // The no-value dashes: integrated in pink, true peak in the accent, both at x 936.
        const auto integrated = facepixels::inkIn (live, { 930, 55, 100, 24 }, s, bright);
        EXPECT_TRUE (inkStartsAt (integrated, 936, s));
        EXPECT_GT (integrated.brightest.getRed(), integrated.brightest.getGreen() + 80);
        const auto truePeak = facepixels::inkIn (live, { 930, 224, 100, 18 }, s, bright);
        EXPECT_TRUE (inkStartsAt (truePeak, 936, s));
        EXPECT_GT (truePeak.brightest.getBlue(), truePeak.brightest.getRed() + 80);

        // Units: LUFS pink, dBTP in the accent, dB in the colour of a 5 dB reduction.
        EXPECT_GT (facepixels::inkIn (live, { 934, 83, 24, 8 }, s, nearColour (palette::opaque (palette::pink), 40)).count, 0);
        EXPECT_GT (facepixels::inkIn (live, { 934, 246, 24, 8 }, s, nearColour (palette::opaque (pelorbank::processor::styleRows[1].accent), 40)).count, 0);
        EXPECT_GT (facepixels::inkIn (live, { 934, 310, 14, 8 }, s, nearColour (pelorbank::ui::gainReductionColour (5.0f), 40)).count, 0);
    }
}

TEST_F (StaticBackgroundOnFace, TheLogoComesFromTheFileOfItsScaleAndIsResampledBetween)
{
    struct Case
    {
        float scale;
        int width, height;
    };
    const Case cases[] = {
        { 1.0f, 101, 24 }, { 2.0f, 203, 48 }, { 3.0f, 304, 72 }, // the files unchanged
        { 1.25f, 126, 30 }, { 2.5f, 252, 60 }, { 3.2f, 323, 77 }, // 252.5 ties to even
    };
    for (const auto& c : cases)
    {
        const auto logo = Face::logoForScale (c.scale);
        EXPECT_EQ (logo.getWidth(), c.width) << c.scale;
        EXPECT_EQ (logo.getHeight(), c.height) << c.scale;
    }

    // The cache follows the scale only beyond a thousandth.
    const auto paintAt = [this] (float scale) {
        pelorbank::ui::EditorCanvas canvas;
        canvas.scale = scale;
        canvas.width = static_cast<int> (1040 * scale);
        canvas.height = static_cast<int> (640 * scale);
        canvas.background = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true);
        face->paintBackground (canvas);
        return face->logoImage;
    };
    const auto first = paintAt (1.25f);
    EXPECT_EQ (paintAt (1.2505f), first);
    EXPECT_NE (paintAt (1.252f), first);
}

TEST_F (StaticBackgroundOnFace, TheTruePeakUnitTakesTheStyleAccent)
{
    pelorbank::ui::EditorCanvas canvas;
    canvas.scale = 2.0f;
    canvas.width = 2080;
    canvas.height = 1280;
    canvas.background = juce::Image (juce::Image::ARGB, 2080, 1280, true);
    const juce::uint32 accents[] = { palette::opaqueArgb (pelorbank::processor::styleRows[0].accent), palette::opaqueArgb (pelorbank::processor::styleRows[1].accent), palette::opaqueArgb (pelorbank::processor::styleRows[2].accent) };
    for (int style = 0; style < 3; ++style)
    {
        setPlain ("style", static_cast<float> (style));
        face->paintBackground (canvas);
        EXPECT_EQ (face->paintedStyle, style);
        EXPECT_GT (facepixels::inkIn (canvas.background, { 934, 246, 24, 8 }, 2.0f, nearColour (juce::Colour (accents[style]), 12)).count, 0)
            << style;
    }
}
