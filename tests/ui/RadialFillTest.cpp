// The aligned radial gradient fill against the framework's own fill of the
// same gradient: every pixel must come out the same.
#include "support/DrawingForms.h"
#include "support/FacePixels.h"
#include "support/PixelNoise.h"
#include "ui/render/Canvas.h"
#include "ui/paint/LivePalette.h"
#include "ui/render/GradientFills.h"
#include "ui/render/Form.h"
#include "ui/render/juce705/Routes.h"

#include <gtest/gtest.h>


using namespace pelorbank::ui;
using pelorbank::test::noiseImage;

// In every drawing form; the plain one leaves every radial fill to the
// framework, as the caller then does.
class RadialFill : public pelorbank::test::InDrawingForm<>
{
};

INSTANTIATE_TEST_SUITE_P (Forms, RadialFill, pelorbank::test::drawingForms(), pelorbank::test::drawingFormName);

TEST_P (RadialFill, AlignedRadialFillsMatchTheFrameworksPixelForPixel)
{
    // Centres inside, beside and far outside the area, radii from a few
    // pixels (indexes changing at every pixel) to far beyond it, stops with
    // and without transparency, whole scales and fractional ones whose areas
    // still land on whole pixels, a clip.
    juce::ColourGradient bloom (juce::Colour (0x29ff2299u), 140.0f, 110.0f, juce::Colour (0x00ff2299u), 10.0f, 110.0f, true);
    juce::ColourGradient small (juce::Colour (0xffffffffu), 33.0f, 21.0f, juce::Colour (0x80102030u), 36.5f, 22.0f, true);
    small.addColour (0.3, juce::Colour (0x40ff0000u));
    juce::ColourGradient far (juce::Colour (0xc0204080u), -300.0f, 500.0f, juce::Colour (0x10f0e0d0u), 400.0f, 20.0f, true);
    juce::ColourGradient centred (juce::Colour (0xff000000u), 60.5f, 40.25f, juce::Colour (0x00000000u), 60.5f, 90.0f, true);

    struct Place
    {
        float scale;
        juce::Rectangle<float> area;
        juce::Rectangle<int> clip;
    };
    const Place places[] = {
        { 1.0f, { 0, 0, 150, 100 }, {} }, { 2.0f, { 4, 3, 70, 45 }, {} }, { 1.5f, { 2, 2, 96, 64 }, {} },
        { 0.5f, { 10, 8, 260, 180 }, {} }, { 3.0f, { 1, 1, 45, 30 }, {} }, { 2.0f, { 0, 0, 75, 50 }, { 17, 9, 93, 61 } },
        { 1.0f, { 3, 5, 7, 90 }, {} },
    };
    // Over what lies there, and over an opaque ground filled first in the same pass.
    const bool fast = PELORBANK_JUCE705_ROUTES && render::fastRoutes();
    for (const auto& place : places)
        for (const auto* shade : { &bloom, &small, &far, &centred })
            for (const bool onGround : { false, true })
            {
                const auto ground = palette::opaque (live::veil);
                const auto draw = [&] (juce::Image& image)
                {
                    render::Canvas cv { &image, place.scale, 0.0f, 0.0f, place.clip, {} };
                    auto& g = cv.graphics();
                    if (onGround)
                    {
                        g.setColour (ground);
                        g.fillRect (place.area);
                    }
                    g.setGradientFill (*shade);
                    g.fillRect (place.area);
                };
                juce::Image filled = noiseImage (152, 102, 5);
                juce::Image plain = filled.createCopy();
                bool drawn = false;
                {
                    render::Canvas cv { &filled, place.scale, 0.0f, 0.0f, place.clip, {} };
                    drawn = onGround ? fillAlignedRadialGradient (cv, place.area, *shade, ground)
                                     : fillAlignedRadialGradient (cv, place.area, *shade);
                }
                ASSERT_EQ (drawn, fast) << place.area.toString();
                if (! drawn)
                    draw (filled);
                {
                    const render::UseForm plainForm (render::Form::plain);
                    draw (plain);
                }
                EXPECT_EQ (facepixels::firstDifference (filled, plain), "")
                    << "scale " << place.scale << " area " << place.area.toString() << " clip " << place.clip.toString()
                    << " centre " << shade->point1.toString() << (onGround ? " on ground" : "");
            }

    // A ground that is not opaque is left to the caller: nothing drawn.
    juce::Image image = noiseImage (40, 30, 9);
    const juce::Image before = image.createCopy();
    render::Canvas cv { &image, 1.0f, 0.0f, 0.0f, {}, {} };
    EXPECT_FALSE (fillAlignedRadialGradient (cv, { 0, 0, 40, 30 }, bloom, palette::withAlpha (live::veil, 0x80)));
    EXPECT_EQ (facepixels::firstDifference (image, before), "");
}
