// The face's fast drawing paths against the plain ones they stand in for:
// every pixel must come out the same.
#include "support/DrawingForms.h"
#include "support/FacePixels.h"
#include "support/PixelNoise.h"
#include "FaceTestFixture.h"
#include "ui/DrawingHelpers.h"
#include "ui/EditorCanvas.h"
#include "ui/FacePalette.h"
#include "ui/render/GradientFills.h"
#include "ui/render/Form.h"
#include "ui/render/juce705/Routes.h"
#include "ui/paint/DrawingToolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace pelorbank::ui;
using pelorbank::test::noiseImage;

namespace
{

    using facepixels::firstDifference;

    // Whether the one-pass fills are built and drawn with: only the fast
    // forms against the framework version they follow have them.
    bool fusedRoutes() noexcept
    {
        // The compile-time flag is checked first, so `render::fastRoutes()` matters only in builds
        // that have the routes. The two one-pass tests expect their one-pass call to report true
        // only when this is true.
        return PELORBANK_JUCE705_ROUTES && render::fastRoutes();
    }

    // The additive grain one pixel at a time, straight from its definition.
    void plainGrain (juce::Image& image, juce::Rectangle<int> r, float amount)
    {
        // Clamps the area to the image first. The area at (-4, -1) sized 90×20 then covers only
        // the real 67×9 pixels, and an area wholly outside the image leaves the loops empty.
        r = r.getIntersection (image.getBounds());
        // One read-write view of the pixels serves the whole loop. Every write below goes through
        // its pixel pointers.
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                // Both coordinates are cast to unsigned 32-bit before multiplying. Their products
                // wrap modulo 2^32 instead of overflowing a signed int, and the far-from-origin
                // check below depends on this.
                const auto h = (juce::uint32) y * 0xC2B2AE3Du;
                auto v = ((juce::uint32) x * 0x85EBCA77u) ^ h;
                v ^= v >> 15;
                v *= 0x9E3779B1u;
                v ^= v >> 13;
                // Each masked byte is 0 to 255, so n runs from 0 to 510 and n / 255 - 1 runs from
                // -1 to 1. For example, n = 255 gives a delta of 0. With amount 2.5, n = 510 gives
                // lround(2.5) = 3 and n = 0 gives -3, since lround rounds halves away from zero.
                const auto n = (float) (((v >> 8) & 255u) + (v & 255u));
                const auto delta = (int) std::lround ((n / 255.0f - 1.0f) * amount);
                // Changes only the first three bytes of each pixel and leaves the fourth alone.
                // jlimit saturates each byte, so an amount of 300 pushes channels to 0 or 255
                // rather than wrapping.
                auto* p = bits.getPixelPointer (x, y);
                for (int c = 0; c < 3; ++c)
                    p[c] = (juce::uint8) juce::jlimit (0, 255, p[c] + delta);
            }
    }
}

//==============================================================================
// Each check runs in every drawing form: the fast ones against the plain
// drawing, and the plain one against itself (or the definition).
class FaceRenderPaths : public pelorbank::test::InDrawingForm<>
{
};

// Builds one copy of every test in this suite for each form from `drawingForms()`. Each copy is
// named by `drawingFormName`, so a failure shows which form it came from.
INSTANTIATE_TEST_SUITE_P (Forms, FaceRenderPaths, pelorbank::test::drawingForms(), pelorbank::test::drawingFormName);

// Nine amounts over four areas gives 36 comparisons, plus one far from the origin. The areas are
// the full image, an inset one, a two-pixel strip and one hanging past every edge.
TEST_P (FaceRenderPaths, GrainMatchesItsDefinitionAtEveryAmount)
{
    // Small amounts take the vector path, large ones (more than 16 steps) the plain one;
    // odd offsets and widths leave tails of one to three pixels.
    for (const float amount : { 0.3f, 0.5f, 1.0f, 1.49f, 2.5f, 9.0f, 16.4f, 40.0f, 300.0f })
        for (const auto area : { juce::Rectangle<int> (0, 0, 67, 9), { 3, 2, 61, 7 }, { 1, 0, 2, 9 }, { -4, -1, 90, 20 } })
        {
            // Both images start from the same noise with seed 7. `createCopy` gives the plain one
            // its own pixels, so grain added to one never shows in the other.
            auto fast = noiseImage (67, 9, 7);
            auto plain = fast.createCopy();
            // `addGrain` receives its own copy of the rectangle. Whatever it does with that
            // argument cannot change the area given to `plainGrain` or printed on failure.
            auto clipped = area;
            addGrain (fast, clipped, amount);
            plainGrain (plain, area, amount);
            // `firstDifference` yields an empty string when the two images match pixel for pixel.
            // Anything else is its description of where they part.
            EXPECT_EQ (firstDifference (fast, plain), "") << "amount " << amount << " over " << area.toString();
        }

    // Far from the origin the coordinates' products wrap as they do one pixel at a time.
    const auto patch = noiseImage (40, 3, 11);
    // A cleared 5000-pixel-wide software image. Grain at x near 4950 multiplies large coordinates,
    // so the products wrap the same way in both paths or the check fails.
    juce::Image big (juce::Image::ARGB, 5000, 3, true, juce::SoftwareImageType());
    {
        juce::Graphics g (big);
        // Places the 40×3 noise patch at the far right, so the grained area holds noise rather
        // than cleared pixels.
        g.drawImageAt (patch, 4950, 0);
    }
    auto shiftedPlain = big.createCopy();
    juce::Rectangle<int> part (4950, 0, 40, 3);
    // The same 40×3 area is grained both ways at amount 1, once through the fast `addGrain` and
    // once from the definition.
    addGrain (big, part, 1.0f);
    plainGrain (shiftedPlain, part, 1.0f);
    EXPECT_EQ (firstDifference (big, shiftedPlain), "");
}

//==============================================================================
namespace
{
    // Runs a drawing in the current form and then in the plain one, each into its own image.
    template <typename Draw>
    std::pair<juce::Image, juce::Image> bothWays (const juce::Image& start, Draw&& draw)
    {
        // Both images are copies of `start`, so the two drawings begin from identical pixels.
        // `start` itself is never drawn into.
        std::pair<juce::Image, juce::Image> out { start.createCopy(), start.createCopy() };
        draw (out.first);
        // Constructed only after the first draw, so the first draw runs in whatever form the test
        // instance is in. The second runs plain because this object stays alive until the function
        // returns. Swapping the order would make both draws plain.
        const render::UseForm plain (render::Form::plain);
        draw (out.second);
        return out;
    }

    // Where a drawing lands: the canvas's scale, its origin and its clip.
    struct Place
    {
        // The tests map an area to device pixels by subtracting the origin and then multiplying by
        // the scale, as the expected-pass checks below do.
        float scale, originX, originY;
        // An empty rectangle means no clip in these cases. {300, 0, 5, 5} lies wholly outside the
        // 130×100 images, so nothing should be drawn there.
        juce::Rectangle<int> clip;
    };
}

// 11 places × 4 areas × 4 gradients gives 176 comparisons per form.
TEST_P (FaceRenderPaths, LinearGradientFillsMatchTheFrameworksPixelForPixel)
{
    // Translucent fading to clear, with an extra stop at 0.22. Among these gradients it is the
    // only one running corner to corner.
    juce::ColourGradient diagonal (palette::withAlpha (palette::glow, 0x40), 0.0f, 0.0f, palette::withAlpha (palette::glow, palette::alpha::clear), 74.8f, 73.6f, false);
    diagonal.addColour (0.22, palette::withAlpha (palette::glow, 0x17));
    juce::ColourGradient vertical (palette::opaque (palette::panelTop), 0.0f, 12.0f, palette::withAlpha (palette::panelBottom, 0x80), 0.0f, 40.0f, false);
    vertical.addColour (0.42, palette::opaque (palette::card));
    // Opaque start fading to a mostly transparent end along x only. The `steep` gradient below
    // runs nearly vertical with a small x step.
    juce::ColourGradient horizontal (juce::Colour (0xffff2000u), 5.0f, 0.0f, juce::Colour (0x2000ff40u), 60.0f, 0.0f, false);
    juce::ColourGradient steep (juce::Colour (0xccffffffu), 10.0f, 3.0f, juce::Colour (0x10000000u), 12.0f, 50.0f, false);

    // Whole-pixel and fractional edges, plain translations (whole and not), clips.
    const Place places[] = {
        { 1.0f, 0.0f, 0.0f, {} }, { 2.0f, 0.0f, 0.0f, {} }, { 1.25f, 0.0f, 0.0f, {} }, { 1.6f, 0.0f, 0.0f, {} },
        { 0.75f, 0.0f, 0.0f, {} }, { 1.0f, -3.0f, 2.0f, {} }, { 1.0f, 0.4f, 0.0f, {} }, { 1.37f, -2.5f, 4.25f, {} },
        { 2.0f, 0.0f, 0.0f, { 13, 7, 41, 29 } }, { 1.6f, 1.0f, 0.0f, { 0, 50, 200, 3 } }, { 1.0f, 0.0f, 0.0f, { 300, 0, 5, 5 } },
    };
    // Areas: whole-pixel; fractional on all four edges; one that starts left of the image and is
    // 1.5 units tall; and one 0.4 units wide, narrower than a pixel at scale 1.
    const juce::Rectangle<float> areas[] = { { 0, 0, 80, 60 }, { 3.3f, 2.7f, 51.1f, 40.45f }, { -10, 20, 200, 1.5f }, { 20, 20, 0.4f, 9 } };

    for (const auto& place : places)
        for (const auto& area : areas)
            for (const auto* shade : { &diagonal, &vertical, &horizontal, &steep })
            {
                // Each combination starts from fresh noise with seed 3, so no earlier draw carries
                // over.
                const auto images = bothWays (noiseImage (130, 100, 3), [&] (juce::Image& image)
                {
                    // The Canvas is built from the image, scale, origin and clip, with its last
                    // member left empty in every test here.
                    render::Canvas cv { &image, place.scale, place.originX, place.originY, place.clip, {} };
                    fillLinearGradient (cv, area, *shade);
                });
                // The message names place and area but not the gradient, so a failure here needs
                // the gradient found by stepping through the four.
                EXPECT_EQ (firstDifference (images.first, images.second), "")
                    << "scale " << place.scale << " origin " << place.originX << ", " << place.originY
                    << " clip " << place.clip.toString() << " area " << area.toString();
            }
}

// 3 scales × 5 grounds × 3 areas × 5 gradients gives 225 comparisons per form.
TEST_P (FaceRenderPaths, LinearGradientsOverOneColourAndOpaqueOnesMatchTheFrameworks)
{
    // Grounds of one colour (opaque and not), the same with a few odd pixels,
    // one that changes colour halfway down, and noise; gradients translucent
    // like the glow, opaque ones in every direction, and one opaque but for
    // its last stop.
    const auto ground = [] (int kind)
    {
        // Not cleared on creation, but every kind overwrites all of it: the `clear` below fills
        // the whole bounds, and kind 4 replaces the image.
        juce::Image image (juce::Image::ARGB, 300, 140, false, juce::SoftwareImageType());
        // Kind 1 is the only translucent ground, at alpha 0x80. All other kinds start from the
        // opaque ground colour.
        const juce::Colour base = kind == 1 ? juce::Colour (0x80402010u) : palette::opaque (palette::ground);
        image.clear (image.getBounds(), base);
        // Kind 2 scatters 60 dark pixels at (i·97 mod 300, i·31 mod 140). For example, i = 1 lands
        // at (97, 31) and i = 4 at (88, 124).
        if (kind == 2)
            for (int i = 0; i < 60; ++i)
                image.setPixelAt ((i * 97) % 300, (i * 31) % 140, juce::Colour (0xff050608u));
        // Kind 3 repaints the lower 70 rows, so the ground changes colour exactly halfway down.
        if (kind == 3)
            image.clear ({ 0, 70, 300, 70 }, palette::opaque (palette::panelTop));
        if (kind == 4)
            image = noiseImage (300, 140, 13);
        return image;
    };
    juce::ColourGradient glow (palette::withAlpha (palette::glow, 0x0d), 0.0f, 0.0f, palette::withAlpha (palette::glow, palette::alpha::clear), 74.88f, 73.6f, false);
    glow.addColour (0.22, palette::withAlpha (palette::glow, 0x06));
    juce::ColourGradient opaqueDiagonal (palette::opaque (palette::panelTop), 3.0f, 5.0f, palette::opaque (palette::panelBottom), 250.0f, 120.0f, false);
    juce::ColourGradient opaqueVertical (palette::opaque (palette::panelTop), 0.0f, 12.0f, palette::opaque (palette::panelBottom), 0.0f, 90.0f, false);
    opaqueVertical.addColour (0.42, palette::opaque (palette::card));
    juce::ColourGradient opaqueHorizontal (juce::Colour (0xffff2000u), 5.0f, 0.0f, juce::Colour (0xff00ff40u), 260.0f, 0.0f, false);
    // Opaque at the start and alpha 0xfe at the end. Nearly every stop is opaque, but the gradient
    // as a whole is not.
    juce::ColourGradient almostOpaque (palette::opaque (palette::edge), 0.0f, 0.0f, palette::withAlpha (palette::edge, 0xfe), 200.0f, 30.0f, false);

    // Full image, fractional on every edge, and a full-width band from row 36.
    const juce::Rectangle<float> areas[] = { { 0, 0, 300, 140 }, { 3.3f, 2.7f, 251.1f, 100.45f }, { 0, 36, 300, 60 } };
    for (const float scale : { 1.0f, 2.0f, 1.37f })
        for (int kind = 0; kind < 5; ++kind)
            for (const auto& area : areas)
                for (const auto* shade : { &glow, &opaqueDiagonal, &opaqueVertical, &opaqueHorizontal, &almostOpaque })
                {
                    const auto images = bothWays (ground (kind), [&] (juce::Image& image)
                    {
                        render::Canvas cv { &image, scale, 0.0f, 0.0f, {}, {} };
                        // Dividing the area by the scale keeps its device-pixel size fixed. At
                        // scale 2 the full area becomes 150×70 canvas units and draws back over
                        // all 300×140 pixels.
                        fillLinearGradient (cv, area / scale, *shade);
                    });
                    EXPECT_EQ (firstDifference (images.first, images.second), "")
                        << "ground " << kind << " scale " << scale << " area " << area.toString();
                }
}

// 2 grounds × 5 places × 3 areas × 4 gradients gives 120 cases. Each checks both that the one pass
// was taken exactly when expected and that the pixels match the two plain fills.
TEST_P (FaceRenderPaths, GroundAndGradientInOnePassMatchTwoFills)
{
    // Whole-pixel areas, shifted and clipped, under every direction of
    // gradient; fractional ones and a ground that is not opaque are left to
    // the two fills.
    juce::ColourGradient glow (palette::withAlpha (palette::glow, 0x0d), 0.0f, 0.0f, palette::withAlpha (palette::glow, palette::alpha::clear), 74.88f, 73.6f, false);
    glow.addColour (0.22, palette::withAlpha (palette::glow, 0x06));
    juce::ColourGradient vertical (juce::Colour (0x80ffffffu), 0.0f, 12.0f, juce::Colour (0x10000000u), 0.0f, 60.0f, false);
    juce::ColourGradient horizontal (juce::Colour (0xc0ff2000u), 5.0f, 0.0f, juce::Colour (0x2000ff40u), 120.0f, 0.0f, false);
    juce::ColourGradient steep (juce::Colour (0xccffffffu), 10.0f, 3.0f, juce::Colour (0x10000000u), 12.0f, 50.0f, false);

    const Place places[] = { { 2.0f, 0.0f, 0.0f, {} }, { 1.0f, -3.0f, 2.0f, {} }, { 1.5f, 0.0f, 0.0f, { 13, 7, 41, 29 } },
                             { 1.25f, 4.0f, 0.0f, {} }, { 1.6f, 0.0f, 0.0f, {} } };
    const juce::Rectangle<float> areas[] = { { 0, 0, 80, 60 }, { 0, 36, 104, 16 }, { 2, 2, 41.3f, 20 } };

    // One opaque ground and the same colour at alpha 0xf0. The translucent one must never take the
    // one pass.
    for (const auto ground : { palette::opaque (palette::ground), palette::withAlpha (palette::ground, 0xf0) })
        for (const auto& place : places)
            for (const auto& area : areas)
                for (const auto* shade : { &glow, &vertical, &horizontal, &steep })
                {
                    // Seed 17 noise under both images. The ground is drawn into `fused`, and
                    // `twice` keeps an identical start.
                    auto fused = noiseImage (130, 100, 17);
                    auto twice = fused.createCopy();
                    bool inOnePass = false;
                    {
                        render::Canvas cv { &fused, place.scale, place.originX, place.originY, place.clip, {} };
                        // The return value says whether the one pass drew. When it is false, the
                        // test paints ground then gradient itself, so the pixels are compared
                        // either way.
                        inOnePass = fillAlignedLinearGradientOver (cv, area, ground, *shade);
                        if (! inOnePass)
                        {
                            // The same two fills the plain block below performs, but still in the
                            // test's form.
                            cv.graphics().setColour (ground);
                            cv.graphics().fillRect (area);
                            fillLinearGradient (cv, area, *shade);
                        }
                    }
                    {
                        // Plain only within this block. The fused drawing above has already
                        // finished in the test's own form.
                        const render::UseForm plainForm (render::Form::plain);
                        render::Canvas cv { &twice, place.scale, place.originX, place.originY, place.clip, {} };
                        cv.graphics().setColour (ground);
                        cv.graphics().fillRect (area);
                        fillLinearGradient (cv, area, *shade);
                    }
                    // The area in device pixels. For example, scale 1.25 with origin (4, 0) turns
                    // {0, 0, 80, 60} into {-5, 0, 100, 75}, which is whole. Scale 1.6 turns {0,
                    // 36, 104, 16} into {0, 57.6, 166.4, 25.6}, which is not.
                    const auto pixels = area.transformedBy (juce::AffineTransform::translation (-place.originX, -place.originY).scaled (place.scale));
                    // A one pass is expected exactly when fused routes exist, the ground is
                    // opaque, and rounding the device rectangle to whole pixels leaves all four
                    // edges unchanged.
                    EXPECT_EQ (inOnePass, fusedRoutes() && ground.isOpaque() && pixels.toNearestInt().toFloat() == pixels) << area.toString();
                    EXPECT_EQ (firstDifference (fused, twice), "")
                        << "scale " << place.scale << " origin " << place.originX << ", " << place.originY
                        << " clip " << place.clip.toString() << " area " << area.toString();
                }
}

// 3 grounds × 4 places × 2 areas × 2 shades gives 48 cases, checked like the solid-ground test
// above.
TEST_P (FaceRenderPaths, GradientOverAVerticalGroundInOnePassMatchesTwoFills)
{
    // The header's and strip's bodies under the glow, and grounds the one
    // pass must leave to two fills: translucent, or not vertical.
    juce::ColourGradient body (palette::opaque (palette::panelTop), 0.0f, 10.0f, palette::opaque (palette::panelBottom), 0.0f, 46.0f, false);
    body.addColour (0.42, palette::opaque (palette::card));
    // Differs from `body` only by a start alpha of 0xf0. `sideways` is opaque but runs along x;
    // both must fall back to two fills.
    juce::ColourGradient faint (palette::withAlpha (palette::panelTop, 0xf0), 0.0f, 10.0f, palette::opaque (palette::panelBottom), 0.0f, 46.0f, false);
    juce::ColourGradient sideways (palette::opaque (palette::panelTop), 0.0f, 0.0f, palette::opaque (palette::panelBottom), 90.0f, 0.0f, false);
    juce::ColourGradient glow (palette::withAlpha (palette::glow, 0x11), 0.0f, 0.0f, palette::withAlpha (palette::glow, palette::alpha::clear), 74.88f, 73.6f, false);
    glow.addColour (0.22, palette::withAlpha (palette::glow, 0x08));
    juce::ColourGradient vertical (juce::Colour (0x80ffffffu), 0.0f, 12.0f, juce::Colour (0x10000000u), 0.0f, 60.0f, false);

    const Place places[] = { { 2.0f, 0.0f, 0.0f, {} }, { 1.0f, -3.0f, 2.0f, {} }, { 1.5f, 0.0f, 0.0f, { 13, 7, 41, 29 } },
                             { 1.6f, 0.0f, 0.0f, {} } };
    const juce::Rectangle<float> areas[] = { { 0, 10, 65, 36 }, { 2, 2, 41.3f, 20 } };

    for (const auto* ground : { &body, &faint, &sideways })
        for (const auto& place : places)
            for (const auto& area : areas)
                for (const auto* shade : { &glow, &vertical })
                {
                    auto fused = noiseImage (130, 100, 19);
                    auto twice = fused.createCopy();
                    bool inOnePass = false;
                    {
                        render::Canvas cv { &fused, place.scale, place.originX, place.originY, place.clip, {} };
                        // When false, the ground gradient and then the shade are filled
                        // separately, matching the plain block's order.
                        inOnePass = fillAlignedLinearGradientOverVertical (cv, area, *ground, *shade);
                        if (! inOnePass)
                        {
                            fillLinearGradient (cv, area, *ground);
                            fillLinearGradient (cv, area, *shade);
                        }
                    }
                    {
                        const render::UseForm plainForm (render::Form::plain);
                        render::Canvas cv { &twice, place.scale, place.originX, place.originY, place.clip, {} };
                        fillLinearGradient (cv, area, *ground);
                        fillLinearGradient (cv, area, *shade);
                    }
                    const auto pixels = area.transformedBy (juce::AffineTransform::translation (-place.originX, -place.originY).scaled (place.scale));
                    // Only `body` is expected to take the one pass. For example, {0, 10, 65, 36}
                    // at scale 2 is {0, 20, 130, 72}, which is whole, but at scale 1.6 it becomes
                    // {0, 16, 104, 57.6}, which is not.
                    EXPECT_EQ (inOnePass, fusedRoutes() && ground == &body && pixels.toNearestInt().toFloat() == pixels) << area.toString();
                    EXPECT_EQ (firstDifference (fused, twice), "")
                        << "scale " << place.scale << " clip " << place.clip.toString() << " area " << area.toString();
                }
}

// Each case compares glow plus grain in one pass, followed by grain on whatever rows it leaves,
// against a plain glow followed by grain on every row.
TEST_P (FaceRenderPaths, GlowWithItsGrainInOnePassMatchesGlowThenGrain)
{
    // Glows across the full width and not, rows to grain inside, across and
    // outside the glow, whole and fractional scales, a clip; whatever rows the
    // one pass leaves are grained after, as the face does.
    struct Case
    {
        // `scale` sets the Canvas scale, `area` is the glow in canvas units, `rows` are the device
        // rows to grain, and `clip` is empty for none.
        float scale;
        juce::Rectangle<float> area;
        juce::Range<int> rows;
        juce::Rectangle<int> clip;
    };
    // The last case grains rows 90 to 95, well below a glow that ends at row 80 at scale 2, so the
    // one pass has nothing of its own to grain there.
    const Case cases[] = {
        { 2.0f, { 0, 10, 65, 30 }, { 30, 70 }, {} },  { 2.0f, { 0, 10, 65, 30 }, { 0, 100 }, {} },
        { 1.0f, { 0, 0, 130, 100 }, { 45, 46 }, {} }, { 1.5f, { 0, 6, 130 / 1.5f, 40 }, { 12, 50 }, {} },
        { 2.0f, { 4, 10, 50, 30 }, { 30, 70 }, {} },  { 1.6f, { 0, 10, 81.25f, 30 }, { 20, 60 }, {} },
        { 2.0f, { 0, 10, 65, 30 }, { 30, 70 }, { 0, 40, 130, 20 } }, { 2.0f, { 0, 10, 65, 30 }, { 90, 95 }, {} },
    };
    for (const auto& c : cases)
    {
        auto fast = noiseImage (130, 100, 21);
        auto plain = fast.createCopy();
        // Grains full-width bands at amount 1, the same amount `fillGlowWithGrain` is given, so
        // split and whole graining can agree.
        const auto grainRows = [] (juce::Image& image, juce::Range<int> rows)
        {
            juce::Rectangle<int> band (0, rows.getStart(), image.getWidth(), rows.getLength());
            addGrain (image, band, 1.0f);
        };
        {
            render::Canvas cv { &fast, c.scale, 0.0f, 0.0f, c.clip, {} };
            // Returns the device rows it grained itself. Empty means the caller must grain all of
            // `rows` afterwards.
            const auto grained = fillGlowWithGrain (cv, c.area, c.rows, 1.0f);
            // Any rows grained by the one pass must lie inside the requested ones, or the split
            // below would grain rows twice or outside the request.
            EXPECT_TRUE (grained.isEmpty() || c.rows.contains (grained)) << c.area.toString();
            if (grained.isEmpty())
                grainRows (fast, c.rows);
            else
            {
                // Grains the requested rows before and after the grained stretch. For example,
                // rows 30–70 with 40–60 grained leave 30–40 and 60–70. Either side can be empty.
                grainRows (fast, { c.rows.getStart(), grained.getStart() });
                grainRows (fast, { grained.getEnd(), c.rows.getEnd() });
            }
        }
        {
            const render::UseForm plainForm (render::Form::plain);
            render::Canvas cv { &plain, c.scale, 0.0f, 0.0f, c.clip, {} };
            // The plain side always draws the whole glow first and then grains every requested
            // row.
            fillGlow (cv, c.area);
            grainRows (plain, c.rows);
        }
        EXPECT_EQ (firstDifference (fast, plain), "") << "scale " << c.scale << " area " << c.area.toString()
                                                      << " rows " << c.rows.getStart() << ".." << c.rows.getEnd();
    }
}

// Drawing twice into the same image doubles coverage in both images alike, so any difference
// points at the kept outline rather than the repetition.
TEST_P (FaceRenderPaths, KeptStrokeOutlinesMatchStrokingAnew)
{
    // Lines and arcs, mitred, curved and rounded, butt and round ends, with
    // and without a transform, at several scales; each drawn twice, so the
    // second takes the kept outline, against the framework's own stroke.
    juce::Path line, arc, bent;
    line.startNewSubPath (10.0f, 12.0f);
    line.lineTo (31.5f, 40.25f);
    // Arc of radius 19 from -2.2 to 2.4 radians, begun as its own subpath.
    arc.addCentredArc (40.0f, 35.0f, 19.0f, 19.0f, 0.0f, -2.2f, 2.4f, true);
    bent.startNewSubPath (5.0f, 60.0f);
    bent.lineTo (30.0f, 50.0f);
    // A straight segment followed by a quadratic curve, so joins meet both a corner and a curve.
    bent.quadraticTo (50.0f, 70.0f, 60.0f, 45.0f);
    // Each stroke pairs a width with a distinct join and end: mitred with butt, curved with
    // rounded, and bevelled with square.
    const juce::PathStrokeType strokes[] = {
        { 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt },
        { 2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded },
        { 4.4f, juce::PathStrokeType::beveled, juce::PathStrokeType::square },
    };
    // 4 scales × 3 paths × 3 strokes × 2 transforms gives 72 comparisons for the first half.
    for (const float scale : { 1.0f, 2.0f, 1.5f, 1.37f })
        for (const auto* path : { &line, &arc, &bent })
            for (const auto& stroke : strokes)
                for (const auto& transform : { juce::AffineTransform(), juce::AffineTransform::translation (0.0f, 0.6f) })
                {
                    const auto images = bothWays (noiseImage (130, 100, 23), [&] (juce::Image& image)
                    {
                        render::Canvas cv { &image, scale, 0.0f, 0.0f, {}, {} };
                        // A translucent colour, so the second pass blends over the first and any
                        // coverage difference in either pass shows.
                        cv.graphics().setColour (juce::Colour (0x80e0f0ffu));
                        for (int pass = 0; pass < 2; ++pass)
                            strokeKept (cv.graphics(), *path, stroke, transform);
                    });
                    EXPECT_EQ (firstDifference (images.first, images.second), "")
                        << "scale " << scale << " stroke " << stroke.getStrokeThickness() << " path " << (path == &line ? "line" : path == &arc ? "arc" : "bent");
                }

    // Through a Cv, its fill's steps kept too: moved by whole and fractional
    // pixels, clipped across the stroke and away from it, opaque and faint.
    const Place places[] = { { 2.0f, 0.0f, 0.0f, {} }, { 1.0f, -3.0f, 2.0f, {} }, { 1.0f, 0.01f, 0.0f, {} }, { 1.0f, 0.4f, 0.0f, {} },
                             { 1.37f, -2.5f, 4.25f, { 13, 7, 41, 29 } }, { 1.5f, 0.0f, 0.0f, { 300, 0, 5, 5 } }, { 0.75f, 0.0f, 0.0f, {} } };
    // 7 places × 3 paths × 3 strokes × 2 colours gives 126 comparisons through the Canvas
    // overload.
    for (const auto& place : places)
        for (const auto* path : { &line, &arc, &bent })
            for (const auto& stroke : strokes)
                for (const auto colour : { palette::opaque (palette::pointer), palette::withAlpha (palette::restingTick, palette::alpha::restingTick) })
                {
                    const auto images = bothWays (noiseImage (130, 100, 27), [&] (juce::Image& image)
                    {
                        render::Canvas cv { &image, place.scale, place.originX, place.originY, place.clip, {} };
                        for (int pass = 0; pass < 2; ++pass)
                            strokeKept (cv, colour, *path, stroke, juce::AffineTransform::translation (0.0f, 0.6f * (float) pass));
                    });
                    EXPECT_EQ (firstDifference (images.first, images.second), "")
                        << "scale " << place.scale << " origin " << place.originX << " clip " << place.clip.toString()
                        << " stroke " << stroke.getStrokeThickness();
                }
}

// 6 places × 4 paths × 4 gradients gives 96 comparisons per form.
TEST_P (FaceRenderPaths, LinearGradientPathFillsMatchTheFrameworksPixelForPixel)
{
    // Keys, wells and dial caps: rounded rectangles and circles, on whole and
    // fractional pixels, moved and clipped, under opaque and translucent
    // gradients in every direction.
    juce::Path key, well, cap, star;
    key.addRoundedRectangle (juce::Rectangle<float> (16.0f, 11.0f, 56.0f, 48.0f), 4.0f);
    well.addRoundedRectangle (juce::Rectangle<float> (3.5f, 40.25f, 44.0f, 32.0f), 4.0f);
    cap.addEllipse (60.0f, 50.0f, 25.0f, 25.0f);
    // A five-pointed star with inner radius 10, outer radius 30 and rotation 0.3. It gives concave
    // edges the rounded shapes lack.
    star.addStar ({ 40.0f, 40.0f }, 5, 10.0f, 30.0f, 0.3f);
    juce::ColourGradient body (palette::opaque (palette::keyTop), 0.0f, 11.0f, palette::opaque (palette::keyBottom), 0.0f, 59.0f, false);
    juce::ColourGradient capShade (palette::opaque (palette::capTop), 0.0f, 50.0f, palette::opaque (palette::capBottom), 0.0f, 75.0f, false);
    // Three stops, with the middle one at exactly half.
    capShade.addColour (0.5, palette::opaque (palette::capMiddle));
    juce::ColourGradient diagonal (palette::withAlpha (palette::glow, 0x40), 0.0f, 0.0f, palette::withAlpha (palette::glow, palette::alpha::clear), 74.8f, 73.6f, false);
    juce::ColourGradient horizontal (juce::Colour (0xffff2000u), 5.0f, 0.0f, juce::Colour (0x2000ff40u), 60.0f, 0.0f, false);

    // The last place clips to a rectangle outside the image, so the fill must leave every pixel
    // untouched.
    const Place places[] = { { 1.0f, 0.0f, 0.0f, {} }, { 2.0f, 0.0f, 0.0f, {} }, { 1.37f, -2.5f, 4.25f, {} },
                             { 1.5f, 3.0f, 0.0f, { 13, 7, 41, 29 } }, { 0.75f, 0.0f, 0.0f, {} }, { 2.0f, 0.0f, 0.0f, { 300, 0, 5, 5 } } };
    for (const auto& place : places)
        for (const auto* path : { &key, &well, &cap, &star })
            for (const auto* shade : { &body, &capShade, &diagonal, &horizontal })
            {
                const auto images = bothWays (noiseImage (130, 100, 29), [&] (juce::Image& image)
                {
                    render::Canvas cv { &image, place.scale, place.originX, place.originY, place.clip, {} };
                    fillLinearGradientPath (cv, *path, *shade);
                });
                EXPECT_EQ (firstDifference (images.first, images.second), "")
                    << "scale " << place.scale << " clip " << place.clip.toString() << " path " << path->getBounds().toString();
            }
}

TEST_P (FaceRenderPaths, RadialGlowsInsideAPathMatchTheFrameworksClip)
{
    // Lit keys' glows: inside rounded keys and a circle, at whole and
    // fractional scales, moved, clipped across the key and away from it.
    const auto glowAt = [] (juce::Point<float> centre, float radius, bool on)
    {
        const auto accent = juce::Colour (0xffff6ad5u);
        // A radial gradient from the centre out to one radius along x, starting at alpha 140 and
        // ending transparent.
        juce::ColourGradient glow (accent.withAlpha ((juce::uint8) 140), centre, accent.withAlpha ((juce::uint8) 0),
                                   centre.translated (radius, 0.0f), true);
        // A second stop equal to the start keeps the first unit of radius solid. That is 0.025 of
        // the way at radius 40 and about 0.056 at radius 18.
        glow.addColour (1.0 / radius, accent.withAlpha ((juce::uint8) 140));
        // Lit glows get a middle stop at 0.45 with alpha 56.
        if (on)
            glow.addColour (0.45, accent.withAlpha ((juce::uint8) 56));
        return glow;
    };
    struct Shape
    {
        juce::Rectangle<float> key;
        float corner;
    };
    // The third shape is 25×25 with a corner of 12.5, half its side, so it is a circle.
    const Shape shapes[] = { { { 16, 11, 56, 48 }, 4.0f }, { { 3.5f, 40.25f, 44, 32 }, 4.0f }, { { 60, 50, 25, 25 }, 12.5f } };
    const Place places[] = { { 1.0f, 0.0f, 0.0f, {} }, { 2.0f, 0.0f, 0.0f, {} }, { 1.37f, -2.5f, 4.25f, {} },
                             { 1.5f, 3.0f, 0.0f, { 13, 7, 41, 29 } }, { 0.75f, 0.0f, 0.0f, {} }, { 2.0f, 0.0f, 0.0f, { 300, 0, 5, 5 } } };
    for (const auto& place : places)
        for (const auto& shape : shapes)
            for (const bool on : { true, false })
            {
                juce::Path clipPath;
                clipPath.addRoundedRectangle (shape.key, shape.corner);
                // The glow centre sits 6 units above the shape's centre. The radius is 40 when lit
                // and 18 when not.
                const auto glow = glowAt (shape.key.getCentre().translated (0.0f, -6.0f), on ? 40.0f : 18.0f, on);
                const auto images = bothWays (noiseImage (130, 100, 31), [&] (juce::Image& image)
                {
                    render::Canvas cv { &image, place.scale, place.originX, place.originY, place.clip, {} };
                    // Both the clip path and its bounding rectangle are passed, with the rectangle
                    // matching the one the path was built from.
                    fillRadialGradientInPath (cv, clipPath, shape.key, glow);
                });
                EXPECT_EQ (firstDifference (images.first, images.second), "")
                    << "scale " << place.scale << " clip " << place.clip.toString() << " key " << shape.key.toString();
            }
}

// Six cases, each drawn in the current form and plainly, compared pixel for pixel.
TEST_P (FaceRenderPaths, RoundedGrainMatchesThePlainOneEverywhere)
{
    // Scale, origin and clip place the drawing. `area` and `corner` shape it, and `amount` sets
    // the grain strength.
    struct Case
    {
        float scale, originX, originY;
        juce::Rectangle<int> clip;
        juce::Rectangle<float> area;
        float corner, amount;
    };
    // Keys' corners at the face's scales, clipped and not, a circle, no corner, strong grain that clamps.
    const Case cases[] = {
        { 2.0f, 0.0f, 0.0f, {}, { 3, 4, 40, 26 }, 4.0f, 0.16f },
        { 1.0f, 0.0f, 0.0f, {}, { 3.5f, 4.25f, 77, 26 }, 4.0f, 0.16f },
        { 1.37f, -2.0f, 1.5f, { 10, 3, 37, 50 }, { 3, 4, 40, 26 }, 4.0f, 0.16f },
        { 1.6f, 0.0f, 0.0f, {}, { 20, 10, 25, 25 }, 12.5f, 0.2f },
        { 0.75f, 0.0f, 0.0f, {}, { 1, 1, 90, 60 }, 0.0f, 0.5f },
        { 2.0f, 0.0f, 0.0f, { 0, 0, 13, 90 }, { 1, 1, 60, 40 }, 9.0f, 9.0f },
    };
    for (const auto& c : cases)
    {
        const auto images = bothWays (noiseImage (130, 100, 5), [&] (juce::Image& image)
        {
            render::Canvas cv { &image, c.scale, c.originX, c.originY, c.clip, {} };
            // The last case, at amount 9 inside a 13-pixel-wide clip, pushes channels to their
            // limits and leaves most of the area clipped away.
            addRoundedGrain (cv, c.area, c.corner, c.amount);
        });
        EXPECT_EQ (firstDifference (images.first, images.second), "")
            << "scale " << c.scale << " area " << c.area.toString() << " corner " << c.corner;
    }
}

// 2 formats × 6 cases gives 12 comparisons. Each image gets the shadow twice.
TEST_P (FaceRenderPaths, SoftShadowsMatchThePlainBlurAndBlend)
{
    // Masks narrower and wider than the eight blurred lines and the four or
    // eight blended pixels (both widths of lanes), radii past the mask's size, faint and solid colours, clips
    // that leave odd runs, and a target without alpha; each shape drawn
    // twice, so the second takes the kept blur.
    struct Case
    {
        // The shadowed rounded rectangle in canvas units, its corner, the scale, the blur radius,
        // the ARGB colour, and an empty-for-none clip.
        juce::Rectangle<float> shape;
        float corner, scale, blur;
        juce::uint32 colour;
        juce::Rectangle<int> clip;
    };
    // Includes a 3×1 shape with blur 0.5, a one-unit-wide shape with blur 24, a nearly invisible
    // alpha-5 colour, and a one-pixel-wide clip.
    const Case cases[] = {
        { { 20, 20, 40, 26 }, 4.0f, 2.0f, 5.0f, palette::withAlpha (palette::shadow, palette::alpha::keyShadow).getARGB(), {} },
        { { 20.5f, 19.25f, 3, 1 }, 0.0f, 1.0f, 0.5f, 0xff000000u, {} },
        { { 10, 30, 1, 40 }, 0.5f, 1.37f, 24.0f, palette::withAlpha (palette::knobShadow, palette::alpha::knobShadow).getARGB(), {} },
        { { 40, 40, 21, 13 }, 6.0f, 1.5f, 9.0f, 0xffff80c0u, { 43, 51, 37, 29 } },
        { { 5, 5, 90, 60 }, 12.0f, 0.75f, 40.0f, 0x05ffffffu, { 0, 0, 21, 90 } },
        { { 30, 10, 17, 77 }, 8.5f, 1.0f, 12.0f, palette::withAlpha (palette::shadow, palette::alpha::panelShadow).getARGB(), { 33, 11, 1, 70 } },
    };
    // ARGB, and RGB converted from the same noise, so the shadow must blend correctly onto a
    // target with no alpha channel.
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& c : cases)
        {
            juce::Path path;
            path.addRoundedRectangle (c.shape, c.corner);
            auto start = noiseImage (130, 100, 9);
            if (format == juce::Image::RGB)
                start = start.convertedToFormat (juce::Image::RGB);
            const auto images = bothWays (start, [&] (juce::Image& image)
            {
                for (int pass = 0; pass < 2; ++pass)
                    softShadow (image, c.scale, path, juce::Colour (c.colour), c.blur, { 0.0f, 2.0f }, c.clip);
            });
            EXPECT_EQ (firstDifference (images.first, images.second), "")
                << "shape " << c.shape.toString() << " scale " << c.scale << " blur " << c.blur
                << (format == juce::Image::RGB ? " without alpha" : "");
        }
}

//==============================================================================
namespace
{
    // The whole face rendered from scratch, as on opening or resizing the window.
    juce::Image renderFace (Face& face, int width, render::Form form)
    {
        // Held for the whole render, so layout, static drawing and update all run in the requested
        // form.
        const render::UseForm drawing (form);
        EditorCanvas canvas;
        canvas.drawing = form;
        canvas.width = width;
        // Keeps the 1040:640 ratio. For example, width 780 gives height 480 and scale 0.75, and
        // width 1425 gives height 877 and a scale of about 1.370.
        canvas.height = (int) std::lround (width * 640.0 / 1040.0);
        canvas.scale = (float) width / 1040.0f;
        // Both layers start cleared and transparent, at the full canvas size.
        canvas.background = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true, juce::SoftwareImageType());
        canvas.live = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true, juce::SoftwareImageType());
        // Layout is redone at this scale before the static layer is drawn. The update then draws
        // the live layer, which is what is returned.
        face.layout (canvas.scale);
        face.renderStatic (canvas);
        std::vector<juce::Rectangle<float>> dirty;
        // The dirty list starts empty. Only the live image is used here, so whatever `update` adds
        // to it is discarded.
        face.update (canvas, dirty);
        return canvas.live;
    }
}

// Built on `FaceTest`, so each test owns a `face` and can change its values with `setPlain`.
class FaceFromScratch : public pelorbank::test::InDrawingForm<FaceTest>
{
};

INSTANTIATE_TEST_SUITE_P (Forms, FaceFromScratch, pelorbank::test::drawingForms(), pelorbank::test::drawingFormName);

TEST_P (FaceFromScratch, WholeFaceMatchesThePlainDrawingAtEveryScale)
{
    // Scales with whole and fractional pixel edges, from the smallest window to the largest and beyond.
    const int widths[] = { 1040, 2080, 780, 1300, 1664, 1425, 863, 3120 };
    // For each width, renders the fast form once to settle the panel image, then renders plain,
    // then the fast form again for comparison.
    const auto compare = [&] (const char* state)
    {
        for (const int width : widths)
        {
            // The first render at a size lays the open panel's image from the
            // size before over the items; both compared renders start alike.
            renderFace (*face, width, form());
            const auto plain = renderFace (*face, width, render::Form::plain);
            // The fast render compared is the second at this width, made after the plain one. Both
            // compared renders therefore follow a render at the same width.
            EXPECT_EQ (firstDifference (renderFace (*face, width, form()), plain), "") << state << " at width " << width;
        }
    };

    // Compares the face as the fixture leaves it, before any value is changed.
    compare ("default");

    // Lit keys of every kind, another style and accent, a disabled key in its dimmed look, the panel open.
    setPlain ("style", 2.0f);
    // These four values plus the style above are all set before comparing, so a single pass covers
    // every change together.
    setPlain ("bypass", 1.0f);
    setPlain ("listen", 2.0f);
    setPlain ("drive", 8.0f);
    setPlain ("quality", 1.0f);
    // Opening the advanced panel adds its image to what is compared.
    face->setAdvancedOpen (true);
    // Runs the same eight widths again with every change in place.
    compare ("changed");
}
