/*
 * Unit tests for the editor's drawing helpers: number formatting with the typographic minus,
 * colour mixing, the gain-reduction colour scale and its 256-entry ramp, the separable box blur
 * and soft shadows, grain, EditorCanvas's region restore, and render::Canvas mapping design units
 * to pixels. Most tests either compare a helper with a plainly computed reference or compare one
 * drawing with the same drawing done in pieces, and both sides must agree pixel for pixel.
 * plainShadow is the slow reference for softShadow, building a fresh mask and blur on every call.
 */
#include "support/ImageCompare.h"
#include "ui/ColourScale.h"
#include "ui/DialGeometry.h"
#include "ui/DrawingHelpers.h"
#include "ui/EditorCanvas.h"
#include "ui/FacePalette.h"
#include "ui/NumberFormat.h"

#include <gtest/gtest.h>

#include <random>

using namespace pelorbank::ui;

namespace
{
    juce::Image filledImage (int w, int h, juce::uint32 argb)
    {
        // Made uncleared and then cleared to the given colour, so every pixel starts known.
        juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colour (argb));
        return image;
    }

    // A picture with some structure, so that copies and grain show where they land.
    juce::Image patternImage (int w, int h)
    {
        auto image = filledImage (w, h, 0xff000000);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) (x + y), (juce::uint8) 255));
        return image;
    }

    // U+2212, the minus sign formatNumber must write instead of the ASCII hyphen.
    const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
}

//==============================================================================
TEST (NumberFormat, RoundsAtEveryDecimalCountWithTheTypographicMinus)
{
    EXPECT_EQ (minusSign, minus);
    EXPECT_EQ (minusSign.length(), 1);

    struct Case { float x; int decimals; juce::String expected; };
    // A value that rounds to zero at the given decimals prints without a sign; e.g. -0.04 at one
    // decimal rounds to -0.0 and is written 0.0.
    const Case cases[] = {
        { 7.6f, 0, "8" },
        { -0.4f, 0, "0" },              // rounds to zero: no sign
        { -0.6f, 0, minus + "1" },
        { 0.4999f, 0, "0" },
        { 123.5f, 0, "124" },
        { -0.04f, 1, "0.0" },
        { -1.25f, 1, minus + "1.2" },   // 1.25 is exact: ties go to even
        { 9.96f, 1, "10.0" },
        { -0.0f, 1, "0.0" },
        { 0.05f, 1, "0.1" },            // the float is a hair above 0.05
        { -3.0f, 2, minus + "3.00" },
        { 2.345f, 2, "2.35" },
        { -0.004f, 2, "0.00" },
        { 1234.5678f, 3, "1234.568" },
        { -0.0004f, 3, "0.000" },
        { -0.0006f, 3, minus + "0.001" },
    };
    for (const auto& c : cases)
    {
        const auto text = formatNumber (c.x, c.decimals);
        EXPECT_EQ (text, c.expected) << c.x << " with " << c.decimals;
        // No output may hold the ASCII hyphen at all; the only negative sign allowed is minusSign.
        EXPECT_FALSE (text.containsChar ('-'));
    }
}

TEST (NumberFormat, SignedNumbersCarryPlusOrMinusExceptAtZero)
{
    struct Case { float x; juce::String expected; };
    // formatSignedNumber works at one decimal; -12.35 as a float lies just beyond the tie, so it
    // rounds to 12.4, and values that round to 0.0 carry no sign either way.
    const Case cases[] = {
        { 0.02f, "0.0" }, { -0.04f, "0.0" }, { -0.0f, "0.0" }, { 0.0f, "0.0" },
        { 3.0f, "+3.0" }, { 0.06f, "+0.1" }, { -3.0f, minus + "3.0" }, { -12.35f, minus + "12.4" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatSignedNumber (c.x), c.expected) << c.x;
}

//==============================================================================
TEST (ColourScale, MixColourIsLinearPerChannelAndOpaque)
{
    EXPECT_EQ (mixColour (0x102030u, 0xF0E0D0u, 0.0f).getARGB(), 0xff102030u);
    EXPECT_EQ (mixColour (0x102030u, 0xF0E0D0u, 1.0f).getARGB(), 0xffF0E0D0u);
    EXPECT_EQ (mixColour (0x000000u, 0xFFFFFFu, 0.5f).getARGB(), 0xff808080u);   // 127.5 rounds up
    EXPECT_EQ (mixColour (0x80ff0000u, 0x00000000u, 0.0f).getARGB(), 0xffff0000u); // input alpha ignored
    // t is not clamped; the bytes are.
    EXPECT_EQ (mixColour (0x404040u, 0xC0C0C0u, -1.0f).getARGB(), 0xff000000u);
    EXPECT_EQ (mixColour (0x404040u, 0xC0C0C0u, 2.0f).getARGB(), 0xffffffffu);
    // t = 1.5 extrapolates past the second colour: 0x40 + 0x40 x 1.5 = 0xa0, within range so no
    // clamping.
    EXPECT_EQ (mixColour (0x404040u, 0x808080u, 1.5f).getARGB(), 0xffa0a0a0u);
    // The juce::Colour overload also ignores input alpha: the first colour's 0x7f alpha has no
    // effect on the opaque result.
    EXPECT_EQ (mixColour (juce::Colour (0x7f102030u), juce::Colour (0xffF0E0D0u), 1.0f).getARGB(), 0xffF0E0D0u);
}

TEST (ColourScale, GainReductionColourHitsItsStopsAndClamps)
{
    struct Case { float dB; juce::uint32 rgb; };
    const auto& scale = palette::reductionScale;
    // Stops at 0, 1, 2, 3, 4.5, 6, 9, 12 and 15 dB map exactly to the nine entries of
    // reductionScale; values below 0, above 15, both infinities and NaN clamp to the ends, NaN to
    // the top.
    const Case stops[] = {
        { 0.0f, scale[0] }, { 1.0f, scale[1] }, { 2.0f, scale[2] }, { 3.0f, scale[3] }, { 4.5f, scale[4] },
        { 6.0f, scale[5] }, { 9.0f, scale[6] }, { 12.0f, scale[7] }, { 15.0f, scale[8] },
        { -3.0f, scale[0] }, { 20.0f, scale[8] }, { 1.0e30f, scale[8] },
        { std::numeric_limits<float>::infinity(), scale[8] }, { -std::numeric_limits<float>::infinity(), scale[0] },
        { std::numeric_limits<float>::quiet_NaN(), scale[8] },
    };
    for (const auto& c : stops)
        EXPECT_EQ (gainReductionColour (c.dB).getARGB(), 0xff000000u | c.rgb) << c.dB;

    // Between two stops the colour is the mix of its neighbours; 1.5 dB lies half way from the 1
    // dB stop to the 2 dB one, and 10.5 half way from 9 to 12.
    EXPECT_EQ (gainReductionColour (1.5f), mixColour (scale[1], scale[2], 0.5f));
    EXPECT_EQ (gainReductionColour (10.5f), mixColour (scale[6], scale[7], 0.5f));

    GainReductionRamp ramp;
    buildGainReductionRamp (ramp);
    EXPECT_EQ (ramp[0], palette::opaqueArgb (scale[0]));
    // The ramp spans 0 to 15 dB over 256 entries, so entry i stands for i x 15 / 255 dB; entry 17
    // is exactly 1 dB, a stop.
    EXPECT_EQ (ramp[17], gainReductionColour (1.0f).getARGB());
    EXPECT_EQ (ramp[255], palette::opaqueArgb (scale[8]));
    for (size_t i = 1; i < ramp.size(); ++i)
        EXPECT_EQ (ramp[i], gainReductionColour ((float) i * 15.0f / 255.0f).getARGB()) << i;

    // In memory an entry is blue, green, red, alpha, as an image's pixel.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (&ramp[255]);
    // Checked only on little-endian hosts, where a 32-bit ARGB value lies in memory as blue,
    // green, red, alpha, the order an image's pixel bytes take.
    if constexpr (juce::ByteOrder::isBigEndian() == false)
    {
        EXPECT_EQ (bytes[0], 0xD2);
        EXPECT_EQ (bytes[1], 0xF4);
        EXPECT_EQ (bytes[2], 0xFF);
        EXPECT_EQ (bytes[3], 0xFF);
    }
}

//==============================================================================
TEST (SoftShadow, BoxBlurMatchesThreePlainBoxPasses)
{
    // Fixed seed, so a failure reproduces with the same samples.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);

    // Radii up to 70 against rows as short as 1 include windows wider than the whole row, where
    // the samples outside count as zero.
    for (const int n : { 1, 2, 5, 17, 64 })
        for (const int radius : { 1, 2, 4, 9, 70 })
        {
            // Samples are interleaved with stride 3; only offsets 0, 3, 6 and so on form the
            // blurred row, and the other two of each three must come through unchanged, since
            // expected starts as a copy of them.
            std::vector<float> samples ((size_t) n * 3);
            for (auto& s : samples)
                s = value (random);

            // Reference: every output the plain mean over its window, samples outside counting 0.
            std::vector<float> expected (samples.begin(), samples.end());
            for (int pass = 0; pass < 3; ++pass)
            {
                std::vector<float> next (expected);
                for (int j = 0; j < n; ++j)
                {
                    double sum = 0.0;
                    for (int k = j - radius; k <= j + radius; ++k)
                        if (k >= 0 && k < n)
                            sum += expected[(size_t) k * 3];
                    // The divisor is always the full window 2r + 1, even at the ends; e.g. r = 1
                    // at j = 0 sums samples 0 and 1 with a zero and divides by 3.
                    next[(size_t) j * 3] = (float) (sum / (2 * radius + 1));
                }
                expected = next;
            }

            // The scratch holds n floats, the row length, not n x 3.
            std::vector<float> scratch ((size_t) n);
            boxBlur (samples.data(), n, 3, radius, scratch.data());
            for (int j = 0; j < n * 3; ++j)
                ASSERT_NEAR (samples[(size_t) j], expected[(size_t) j], 1.0e-5f) << "n " << n << " radius " << radius << " at " << j;
        }
}

TEST (SoftShadow, BlurRadiusFollowsTheScale)
{
    struct Case { float blur, scale; int radius; };
    const Case cases[] = {
        { 9.0f, 1.0f, 4 },    // s = 4.5 pixels
        { 9.0f, 1.25f, 5 },
        { 9.0f, 1.5f, 6 },
        { 9.0f, 2.0f, 9 },
        { 5.0f, 1.0f, 2 },
        { 5.0f, 2.0f, 5 },
        { 0.6f, 1.0f, 0 },    // s = 0.3: drawn hard
        { 0.62f, 1.0f, 1 },   // just above: the smallest box
        { 0.0f, 2.0f, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (shadowBoxRadius (c.blur * 0.5f * c.scale), c.radius) << c.blur << " at " << c.scale;
}

TEST (SoftShadow, HardMaskBlurredSpreadOffsetAndClip)
{
    juce::Path square;
    square.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);
    constexpr juce::uint32 ground = 0xff808080;

    // No blur: the exact square, in the colour, nothing else touched.
    auto hard = filledImage (60, 60, ground);
    // Blur 0.5 gives s = 0.25 and radius 0, so the mask is drawn hard; offset (2, 3) at scale 1
    // moves the square from (10, 10) to (12, 13), so pixels 12..31 by 13..32 turn black and
    // nothing else changes.
    softShadow (hard, 1.0f, square, juce::Colour (0xff000000u), 0.5f, { 2.0f, 3.0f }, {});
    EXPECT_EQ (hard.getPixelAt (12, 13).getARGB(), 0xff000000u);
    EXPECT_EQ (hard.getPixelAt (31, 32).getARGB(), 0xff000000u);
    EXPECT_EQ (imagecompare::changedOutside (hard, ground, { 12, 13, 20, 20 }), 0);

    // Blurred at scale 2: dark in the middle, fading symmetrically, reaching about 3 s out.
    auto soft = filledImage (120, 120, ground);
    // At scale 2 the square covers pixels 20..59, and blur 9 gives s = 9 and radius 9; three
    // passes spread 27 pixels, to 86, so pixel 80 is still reached and pixel 89 stays ground.
    softShadow (soft, 2.0f, square, palette::withAlpha (palette::knobShadow, palette::alpha::knobShadow), 9.0f, { 0.0f, 0.0f }, {});
    const auto centre = soft.getPixelAt (40, 40);
    EXPECT_LT (centre.getRed(), 0x30);
    // Pixels 20 and 59 are the square's first and last columns, mirror images about its centre, so
    // a symmetric blur gives them the same colour.
    EXPECT_EQ (soft.getPixelAt (20, 40).getARGB(), soft.getPixelAt (59, 40).getARGB());
    EXPECT_LT (soft.getPixelAt (17, 40).getRed(), 0x80);
    EXPECT_EQ (soft.getPixelAt (89, 40).getARGB(), ground); // 3 box passes of radius 9 reach 27 pixels
    EXPECT_NE (soft.getPixelAt (80, 40).getARGB(), ground);

    // Clip limits the composite.
    auto clipped = filledImage (60, 60, ground);
    const juce::Rectangle<int> clip (15, 15, 5, 30);
    // The clip is in pixels; only the 5-column strip from x = 15 may change, and x = 17, inside
    // both the square and the strip, must.
    softShadow (clipped, 1.0f, square, juce::Colour (0xff000000u), 4.0f, { 0.0f, 0.0f }, clip);
    EXPECT_EQ (imagecompare::changedOutside (clipped, ground, clip), 0);
    EXPECT_NE (clipped.getPixelAt (17, 20).getARGB(), ground);

    // Off the image, empty paths, zero scale: nothing, and no crash.
    auto untouched = filledImage (20, 20, ground);
    // Offset 500 puts the shape far off the 20 by 20 image; an empty path, scale 0 and scale 1e-4
    // follow, and none of the four calls may change a pixel.
    softShadow (untouched, 1.0f, square, juce::Colour (0xff000000u), 4.0f, { 500.0f, 0.0f }, {});
    softShadow (untouched, 1.0f, juce::Path(), juce::Colour (0xff000000u), 4.0f, {}, {});
    softShadow (untouched, 0.0f, square, juce::Colour (0xff000000u), 4.0f, {}, {});
    softShadow (untouched, 1.0e-4f, square, juce::Colour (0xff000000u), 4.0f, {}, {});
    EXPECT_EQ (imagecompare::changedOutside (untouched, ground, {}), 0);
}

namespace
{
    // The shadow drawn the plain way: a fresh mask, a fresh blur, every pixel composited.
    void plainShadow (juce::Image& target, float scale, const juce::Path& path, juce::Colour colour,
                      float blur, juce::Point<float> offset, juce::Rectangle<int> clip)
    {
        // The same s softShadow derives: half the blur, in pixels at this scale.
        const auto s = blur * 0.5f * scale;
        // The mask is padded by 3 s, the spread of three box passes, plus 2 pixels; e.g. s = 4.5
        // gives ceil(13.5) + 2 = 16.
        const auto margin = (int) std::ceil (3.0f * std::max (0.0f, s)) + 2;
        const auto b = path.getBounds();
        // The path's bounds moved by the offset in design units, scaled to pixels and rounded
        // outward to whole pixels.
        const auto shape = juce::Rectangle<float> ((b.getX() + offset.x) * scale, (b.getY() + offset.y) * scale,
                                                   b.getWidth() * scale, b.getHeight() * scale).getSmallestIntegerContainer();
        const juce::Rectangle<int> area (shape.getX() - margin, shape.getY() - margin,
                                         shape.getWidth() + 2 * margin, shape.getHeight() + 2 * margin);
        // Pixels are composited only where the padded area, the image and the clip overlap; an
        // empty clip means no clip.
        auto dest = area.getIntersection (target.getBounds());
        if (! clip.isEmpty())
            dest = dest.getIntersection (clip);
        if (dest.isEmpty())
            return;

        // The mask lies in the area's own coordinates: the path is offset in design units, scaled,
        // then shifted so the area's corner is the mask's origin.
        juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (mask);
            g.setColour (juce::Colours::white);
            g.fillPath (path, juce::AffineTransform::translation (offset.x, offset.y).scaled (scale)
                                  .translated ((float) -area.getX(), (float) -area.getY()));
        }
        const int mw = area.getWidth(), mh = area.getHeight();
        std::vector<float> v ((size_t) (mw * mh));
        for (int y = 0; y < mh; ++y)
            for (int x = 0; x < mw; ++x)
                v[(size_t) (y * mw + x)] = (float) mask.getPixelAt (x, y).getAlpha() / 255.0f;
        // Rows then columns make the 2D blur separable; the column pass starts at x and steps by
        // mw to walk down one column.
        if (const int r = shadowBoxRadius (s); r > 0)
        {
            std::vector<float> scratch ((size_t) std::max (mw, mh));
            for (int y = 0; y < mh; ++y)
                boxBlur (v.data() + y * mw, mw, 1, r, scratch.data());
            for (int x = 0; x < mw; ++x)
                boxBlur (v.data() + x, mh, mw, r, scratch.data());
        }
        for (int y = dest.getY(); y < dest.getBottom(); ++y)
            for (int x = dest.getX(); x < dest.getRight(); ++x)
            {
                // k is the shadow colour's alpha times the blurred coverage under this pixel,
                // found through the area's offset.
                const float k = (float) colour.getAlpha() / 255.0f * v[(size_t) ((y - area.getY()) * mw + x - area.getX())];
                // Pixels with k below 0.001 are left alone, so softShadow must skip the same faint
                // pixels to match exactly.
                if (k < 0.001f)
                    continue;
                const auto d = target.getPixelAt (x, y);
                // Each channel moves k of the way from the destination to the colour, rounded by
                // adding 0.5 and truncating; e.g. colour 0 over 128 at k = 0.5 gives 64.5, so 64.
                const auto mix = [k] (int c, int to) { return (juce::uint8) juce::jlimit (0, 255, (int) ((float) (c - to) * k + (float) to + 0.5f)); };
                // Alpha becomes the larger of the old alpha and k x 255, so an opaque ground stays
                // opaque.
                target.setPixelAt (x, y, juce::Colour::fromRGBA (mix (colour.getRed(), d.getRed()), mix (colour.getGreen(), d.getGreen()),
                                                                 mix (colour.getBlue(), d.getBlue()),
                                                                 (juce::uint8) std::max ((int) d.getAlpha(), (int) (k * 255.0f))));
            }
    }
}

TEST (SoftShadow, ReusedBlursMatchThePlainShadowPixelForPixel)
{
    // Opaque ground with a pattern, so every blend is seen; tags of a few
    // widths moving by whole and half units, at whole and fractional scales,
    // so the kept blurs are both reused and replaced.
    const auto ground = [] (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour (0xff000000u | (juce::uint32) ((x * 37 + y * 11) & 0xff) << 16
                                                      | (juce::uint32) ((x * 5 + y * 29) & 0xff) << 8 | (juce::uint32) ((x ^ y) & 0xff)));
        return image;
    };
    for (const float scale : { 1.0f, 1.5f, 2.0f, 1.37f })
        for (int step = 0; step < 14; ++step)
        {
            juce::Path tag;
            // Widths cycle every 3 steps, the tag moves 7 units per step plus half a unit on odd
            // steps, steps 4 and 9 add a clip, and steps 6 and 13 use the larger blur.
            const float width = 30.0f + 4.0f * (float) (step % 3);
            tag.addRoundedRectangle (30.0f + 7.0f * (float) step + 0.5f * (float) (step % 2), 40.0f + (float) (step % 4), width, 16.0f, 8.0f);
            const juce::Rectangle<int> clip = step % 5 == 4 ? juce::Rectangle<int> (60, 50, 90, 40) : juce::Rectangle<int>();
            const float blur = step % 7 == 6 ? 12.0f : 6.0f;
            const auto colour = palette::withAlpha (palette::shadow, palette::alpha::tagShadow);

            // Both images start as the same ground; softShadow draws on one and plainShadow on its
            // copy.
            auto fast = ground ((int) (260 * scale), (int) (120 * scale));
            auto plain = fast.createCopy();
            softShadow (fast, scale, tag, colour, blur, { 0.0f, 2.0f }, clip);
            plainShadow (plain, scale, tag, colour, blur, { 0.0f, 2.0f }, clip);

            int differing = 0;
            for (int y = 0; y < fast.getHeight(); ++y)
                for (int x = 0; x < fast.getWidth(); ++x)
                    differing += fast.getPixelAt (x, y) != plain.getPixelAt (x, y) ? 1 : 0;
            // Exact equality: a pixel off by a single level fails.
            EXPECT_EQ (differing, 0) << "scale " << scale << ", step " << step;
        }
}

//==============================================================================
TEST (Grain, PaintedWholeEqualsPaintedInPieces)
{
    auto whole = patternImage (50, 40);
    auto pieces = whole.createCopy();

    // addGrain takes the rectangle by reference and clips it to the image, here from (-5, -5) 70
    // by 70 down to the full 50 by 40.
    juce::Rectangle<int> all (-5, -5, 70, 70);   // clipped to the image in place
    addGrain (whole, all, 9.0f);
    EXPECT_EQ (all, juce::Rectangle<int> (0, 0, 50, 40));

    // Four rectangles tiling the image at uneven edges; the tiled result can equal the whole only
    // if each pixel's grain depends on its position, not on the rectangle that covers it.
    for (auto r : { juce::Rectangle<int> (0, 0, 17, 23), { 17, 0, 33, 23 }, { 0, 23, 31, 17 }, { 31, 23, 19, 17 } })
        addGrain (pieces, r, 9.0f);
    EXPECT_TRUE (imagecompare::sameImage (whole, pieces));
    // Grain must actually change the image, or the comparison above proves nothing.
    EXPECT_FALSE (imagecompare::sameImage (whole, patternImage (50, 40)));

    auto none = patternImage (50, 40);
    juce::Rectangle<int> outside (60, 0, 10, 10);
    // A rectangle wholly outside comes back empty, and an amount of 0 leaves pixels as they were.
    addGrain (none, outside, 9.0f);
    EXPECT_TRUE (outside.isEmpty());
    juce::Rectangle<int> inside (0, 0, 10, 10);
    addGrain (none, inside, 0.0f);
    EXPECT_TRUE (imagecompare::sameImage (none, patternImage (50, 40)));
}

TEST (Grain, RoundedGrainWholeEqualsClippedPiecesAndSparesTheCorners)
{
    const juce::Rectangle<float> design (5.0f, 4.0f, 30.0f, 20.0f);
    auto whole = filledImage (90, 70, 0xff606060);
    auto pieces = whole.createCopy();

    // Scale 2 with design origin (2, 1): design x maps to (x - 2) x 2 pixels and y to (y - 1) x 2,
    // so the 30 by 20 rectangle at (5, 4) covers pixels 6..66 by 6..46.
    render::Canvas cv { &whole, 2.0f, 2.0f, 1.0f, {} };
    addRoundedGrain (cv, design, 6.0f, 0.5f);

    // Four quadrant clips of the 90 by 70 image; each piece must give exactly what the whole drew
    // within its clip.
    for (auto clip : { juce::Rectangle<int> (0, 0, 45, 35), { 45, 0, 45, 35 }, { 0, 35, 45, 35 }, { 45, 35, 45, 35 } })
    {
        render::Canvas piece { &pieces, 2.0f, 2.0f, 1.0f, clip };
        addRoundedGrain (piece, design, 6.0f, 0.5f);
    }
    EXPECT_TRUE (imagecompare::sameImage (whole, pieces));

    // Empty or inverted rectangles and a missing image change nothing.
    auto untouched = whole.createCopy();
    render::Canvas again { &untouched, 2.0f, 2.0f, 1.0f, {} };
    // A zero-width rectangle and one of negative size.
    addRoundedGrain (again, { 10.0f, 10.0f, 0.0f, 20.0f }, 6.0f, 0.5f);
    addRoundedGrain (again, { 10.0f, 10.0f, -5.0f, -5.0f }, 6.0f, 0.5f);
    EXPECT_TRUE (imagecompare::sameImage (untouched, whole));

    // A negative corner radius is a square corner.
    auto square = filledImage (90, 70, 0xff606060), negative = square.createCopy();
    render::Canvas squareCv { &square, 2.0f, 2.0f, 1.0f, {} }, negativeCv { &negative, 2.0f, 2.0f, 1.0f, {} };
    addRoundedGrain (squareCv, design, 0.0f, 0.5f);
    addRoundedGrain (negativeCv, design, -3.0f, 0.5f);
    EXPECT_TRUE (imagecompare::sameImage (square, negative));
    // With square corners the rectangle's first pixel (6, 6) gets grain, which the rounded case
    // spares.
    EXPECT_NE (square.getPixelAt (6, 6).getARGB(), 0xff606060u);
    // A canvas with no image: rounded grain and the knob body must return without drawing.
    render::Canvas noImage { nullptr, 2.0f, 0.0f, 0.0f, {} };
    addRoundedGrain (noImage, design, 6.0f, 0.5f);
    paintKnobBody (noImage, 20.0f, 20.0f, smallDial);

    // Pixel (6, 6) lies in the rectangle's corner, outside the rounding: untouched.
    EXPECT_EQ (whole.getPixelAt (6, 6).getARGB(), 0xff606060u);
    EXPECT_EQ (whole.getPixelAt (5, 5).getARGB(), 0xff606060u);
    int changed = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 20; x < 50; ++x)
            changed += whole.getPixelAt (x, y).getARGB() != 0xff606060u;
    // Over 300 changed pixels inside the rectangle show grain was laid at all.
    EXPECT_GT (changed, 300);
}

//==============================================================================
TEST (EditorCanvas, RestoreRegionCopiesOnlyTheClippedRectangle)
{
    EditorCanvas canvas;
    canvas.width = 40;
    canvas.height = 30;
    // scale maps a 1040-unit design width onto the 40-pixel canvas; the region passed to
    // restoreRegion is in pixels.
    canvas.scale = 40.0f / 1040.0f;
    canvas.background = patternImage (40, 30);
    canvas.live = filledImage (40, 30, 0xff000000);

    juce::Rectangle<int> r (30, 20, 20, 20);
    canvas.restoreRegion (r);
    // The region is clipped in place to the canvas: 30..50 by 20..40 becomes 30..40 by 20..30.
    EXPECT_EQ (r, juce::Rectangle<int> (30, 20, 10, 10));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (canvas.live.getPixelAt (x, y).getARGB(),
                       r.contains (x, y) ? canvas.background.getPixelAt (x, y).getARGB() : 0xff000000u) << x << ", " << y;

    for (auto outside : { juce::Rectangle<int> (50, 5, 10, 10), { -20, -20, 10, 10 }, { 5, 5, 0, 10 }, { 5, 5, -4, 3 } })
    {
        canvas.restoreRegion (outside);
        // Regions wholly outside, or of zero or negative size, come back as the empty rectangle.
        EXPECT_EQ (outside, juce::Rectangle<int>());
    }

    juce::Rectangle<int> all (0, 0, 40, 30);
    canvas.restoreRegion (all);
    EXPECT_TRUE (imagecompare::sameImage (canvas.live, canvas.background));

    EditorCanvas empty; // before the first paint: nothing to copy, no crash
    juce::Rectangle<int> any (0, 0, 10, 10);
    empty.restoreRegion (any);
    // With no images yet, the region comes back empty.
    EXPECT_TRUE (any.isEmpty());
}

//==============================================================================
TEST (Canvas, GraphicsMapsDesignUnitsAndClips)
{
    auto image = filledImage (60, 60, 0xff000000);
    render::Canvas cv { &image, 2.0f, 5.0f, 3.0f, { 0, 0, 30, 60 } };
    EXPECT_EQ (cv.context, nullptr); // made only when a painter draws

    cv.graphics().setColour (juce::Colours::white);
    // Canvas fields here are image, scale, design origin x and y, and a pixel clip: design x maps
    // to (x - 5) x 2 pixels and y to (y - 3) x 2.
    cv.graphics().fillRect (juce::Rectangle<float> (10.0f, 8.0f, 10.0f, 5.0f));
    // Design (10, 8)..(20, 13) lands on pixels (10, 10)..(30, 20); the clip ends at x = 30.
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), 0xffffffffu);
    EXPECT_EQ (image.getPixelAt (29, 19).getARGB(), 0xffffffffu);
    EXPECT_EQ (image.getPixelAt (9, 10).getARGB(), 0xff000000u);
    EXPECT_EQ (image.getPixelAt (10, 20).getARGB(), 0xff000000u);
    EXPECT_EQ (imagecompare::changedOutside (image, 0xff000000u, { 10, 10, 20, 10 }), 0);

    auto other = filledImage (60, 60, 0xff000000);
    // Scale 3 and an all-zero clip: design (1, 1)..(3, 3) fills pixels 3..9.
    auto g = render::openContext (other, 3.0f, { 0, 0, 0, 0 }); // no clip
    g->setColour (juce::Colours::white);
    g->fillRect (juce::Rectangle<float> (1.0f, 1.0f, 2.0f, 2.0f));
    EXPECT_EQ (imagecompare::changedOutside (other, 0xff000000u, { 3, 3, 6, 6 }), 0);
    // Pixel 8 is the last one inside 3..9.
    EXPECT_EQ (other.getPixelAt (8, 8).getARGB(), 0xffffffffu);
}

TEST (Canvas, KnobBodyHasItsCapShadowAndLitRim)
{
    constexpr juce::uint32 ground = 0xff30343a;
    for (const auto& geometry : { bigDial, smallDial })
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (geometry.bodyRadius) + " at " + juce::String (scale));
            const auto size = (int) std::ceil (100.0f * scale);
            auto image = filledImage (size, size, ground);
            // Origin (10, 10), so design (x, y) lands on pixel ((x - 10) x scale, (y - 10) x
            // scale), as the at lambda converts.
            render::Canvas cv { &image, scale, 10.0f, 10.0f, {} };
            paintKnobBody (cv, 60.0f, 60.0f, geometry);
            // Releases the canvas's Graphics before the pixels are read back.
            cv.context.reset();

            auto at = [&] (float x, float y) { return image.getPixelAt ((int) ((x - 10.0f) * scale), (int) ((y - 10.0f) * scale)); };
            const auto r = geometry.bodyRadius;
            const auto centre = at (60.0f, 60.0f);
            EXPECT_NEAR (centre.getRed(), 0x1b, 6);
            EXPECT_NEAR (centre.getBlue(), 0x24, 6);
            // The shadow falls below the body, not above it.
            EXPECT_LT (at (60.0f, 60.0f + r + 3.0f).getBrightness(), at (60.0f, 60.0f - r - 3.0f).getBrightness());
            // The cap's upper edge catches light; its lower edge is shaded.
            EXPECT_GT (at (60.0f, 60.0f - geometry.capRadius).getBrightness(), at (60.0f, 60.0f + geometry.capRadius).getBrightness());
            // Pixel (0, 0), far from the knob at (60, 60), must keep the ground colour.
            EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), ground);
        }
}
