#include "support/ImageCompare.h"

#include "ui/DrawingHelpers.h"
#include "ui/paint/GlowAround.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A ground of noise, so that anything left under the cover shows.
juce::Image noisyImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Random random (7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt())));
    return image;
}

juce::Image paint (float scale, juce::Rectangle<float> area, juce::Rectangle<float> covered, bool around)
{
    auto image = noisyImage (static_cast<int> (std::ceil (260.0f * scale)), static_cast<int> (std::ceil (200.0f * scale)));
    pelorbank::ui::render::Canvas cv;
    cv.target = &image;
    cv.scale = scale;
    if (around)
        pelorbank::ui::fillGlowAround (cv, area, covered);
    else
        pelorbank::ui::fillGlow (cv, area);
    cv.graphics().setColour (juce::Colour (0xff203040));
    cv.graphics().fillRect (covered);
    return image;
}
} // namespace

// Around a cover on whole pixels, or falling back to the whole glow when
// either is not: the same pixels as the glow over everything, then the cover.
TEST (GlowAround, MatchesTheWholeGlowUnderAnOpaqueCover)
{
    struct Case
    {
        juce::Rectangle<float> area, covered;
    };
    const Case cases[] = {
        { { 0, 36, 232, 96 }, { 28, 36, 160, 96 } },   // full height: the strips beside it
        { { 10, 20, 200, 150 }, { 40, 50, 100, 60 } }, // inside: four pieces
        { { 10, 20, 200, 150 }, { 0, 0, 120, 90 } },   // over a corner
        { { 10, 20, 200, 150 }, { 10, 20, 200, 150 } }, // the whole area
        { { 10, 20, 200, 150 }, { 30.5f, 50, 100, 60 } }, // on a half unit
    };
    for (const float scale : { 1.0f, 2.0f, 0.75f, 1.5f, 1.37f, 1.25f })
        for (const auto& c : cases)
            EXPECT_EQ (imagecompare::firstDifference (paint (scale, c.area, c.covered, true), paint (scale, c.area, c.covered, false)), "")
                << "scale " << scale << " area " << c.area.toString() << " covered " << c.covered.toString();
}
