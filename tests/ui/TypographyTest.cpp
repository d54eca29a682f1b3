/*
 * Tests the typography layer: metrics from fitText, origin snapping and ink alignment from
 * measureText, and pixels and boxes from drawStyledText, across the listed styles and several
 * scales. Many tests paint onto images pre-filled with one colour and count pixels changed outside
 * a region to show what a draw touched. The shared typefaceCache holds both kept fits and rendered
 * text masks, and earlier tests leave entries in it, so tests that count masks or compare kept
 * against fresh results clear those maps first. The parameterised tests run each drawing form
 * against Form::plain, entered through a UseForm scope, and require identical pixels, boxes and
 * metrics.
 */
#include "support/DrawingForms.h"
#include "support/FacePixels.h"
#include "support/ImageCompare.h"
#include "ui/NumberFormat.h"
#include "ui/render/Form.h"
#include "ui/Typography.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace type = pelorbank::ui::type;

namespace
{
    // Pairs a name for SCOPED_TRACE with a reference to a style, so the loops check the library's
    // own style objects.
    struct NamedStyle
    {
        const char* name;
        const type::TextStyle& style;
    };

    // The styles the per-style loops iterate; a style not listed here gets none of the cap-height,
    // fit or advance checks.
    const NamedStyle allStyles[] = {
        { "legend", type::legendStyle }, { "sectionLabel", type::sectionLabelStyle },
        { "integrated", type::integratedStyle }, { "readout", type::readoutStyle },
        { "rowValue", type::rowValueStyle }, { "note", type::noteStyle },
        { "targetValue", type::targetValueStyle }, { "driveValue", type::driveValueStyle },
        { "body", type::bodyStyle }, { "caption", type::captionStyle },
        { "smallLabel", type::smallLabelStyle }, { "product", type::productStyle },
        { "productDim", type::productDimStyle }, { "noticeHead", type::noticeHeadStyle },
        { "notice", type::noticeStyle },
    };

    // Ground colour for images whose untouched pixels are later counted by changedOutside; the
    // colours drawn in these tests differ from it.
    constexpr juce::uint32 sentinel = 0xff204060;

    // A software ARGB image cleared to one colour, so every pixel starts at a known value before
    // drawing.
    juce::Image filledImage (int w, int h, juce::uint32 argb)
    {
        juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colour (argb));
        return image;
    }

    // Coverage (0..1) behind a pixel of white text drawn on black, undoing the gamma table.
    float coverageOf (juce::uint8 drawn, const juce::uint8 (&lut)[256])
    {
        // Inverts the table by linear search for the first index whose entry reaches the drawn
        // value; that index over 255 is the coverage. If lut[100] is the first entry at or above
        // drawn, coverage is 100/255; a value no entry below 255 reaches gives 1.
        int m = 0;
        while (m < 255 && lut[m] < drawn)
            ++m;
        return (float) m / 255.0f;
    }
}

TEST (Typography, RenderedCapitalIsCapHeightTallAtEveryStyleAndScale)
{
    juce::uint8 lut[256];
    // Table for opaque white, the ink the capital is drawn in, so coverageOf can turn drawn red
    // values back into coverage.
    type::coverageTable (0xffffffff, lut);

    for (const auto& named : allStyles)
        for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (juce::String (named.name) + " at " + juce::String (scale));
            // Black ground under white ink makes each pixel's red channel the table output for
            // that pixel's coverage.
            auto image = filledImage (160, 120, 0xff000000);
            type::drawStyledText (image, scale, named.style, "H", 10.0f, 40.0f, 0xffffffff, {});

            // A row's strongest coverage over the stems' own (thin stems never reach full
            // coverage) is the part of that row the capital covers.
            std::vector<float> rows;
            for (int y = 0; y < image.getHeight(); ++y)
            {
                juce::uint8 strongest = 0;
                for (int x = 0; x < image.getWidth(); ++x)
                    strongest = std::max (strongest, image.getPixelAt (x, y).getRed());
                rows.push_back (coverageOf (strongest, lut));
            }
            std::vector<float> inked;
            for (auto r : rows)
                if (r > 0.0f)
                    inked.push_back (r);
            // Fewer than four inked rows would leave no meaningful median for the stem coverage.
            ASSERT_GT (inked.size(), 3u);
            // The median inked row stands for the stems: most rows of an H cross only its two
            // stems, while the crossbar and the antialiased top and bottom rows are outliers on
            // either side.
            std::nth_element (inked.begin(), inked.begin() + (long) inked.size() / 2, inked.end());
            const auto stem = inked[inked.size() / 2];
            float height = 0.0f;
            // Each row adds its coverage relative to the stems, capped at 1: a stem row counts 1,
            // the crossbar is capped at 1, and an edge row at 0.45 under stems at 0.9 counts 0.5.
            for (auto r : rows)
                height += std::min (1.0f, r / stem);

            // Cap height in pixels is the family's cap-height fraction times the style size times
            // the scale; the summed rows must land within half a pixel.
            const auto expected = type::familyMetrics (named.style.family).capHeight * named.style.size * scale;
            EXPECT_NEAR (height, expected, 0.5f);
        }
}

TEST (Typography, FitTextMeasuresInkAdvanceAndTracking)
{
    // Empty text: five zeros.
    const auto empty = type::fitText (type::bodyStyle, {});
    // Empty text measures as all zeros, not as the font's ascent and descent.
    EXPECT_EQ (empty.advance, 0.0f);
    EXPECT_EQ (empty.inkLeft, 0.0f);
    EXPECT_EQ (empty.inkRight, 0.0f);
    EXPECT_EQ (empty.ascent, 0.0f);
    EXPECT_EQ (empty.descent, 0.0f);

    // Spaces only: an advance but no ink.
    const auto spaces = type::fitText (type::bodyStyle, "   ");
    // Spaces still advance but leave no ink, so inkLeft and inkRight coincide.
    EXPECT_GT (spaces.advance, 2.0f);
    EXPECT_EQ (spaces.inkRight - spaces.inkLeft, 0.0f);

    for (const auto& named : allStyles)
    {
        SCOPED_TRACE (named.name);
        const auto& style = named.style;
        const auto h = type::fitText (style, "H");
        // A capital H rises exactly to cap height, has no descent, and its ink sits inside its
        // advance box on both sides.
        EXPECT_NEAR (h.ascent, type::familyMetrics (style.family).capHeight * style.size, 0.01f);
        EXPECT_NEAR (h.descent, 0.0f, 0.01f);
        EXPECT_GT (h.inkLeft, 0.0f);
        EXPECT_LT (h.inkRight, h.advance);

        const auto g = type::fitText (style, "g");
        // A descender must reach more than a tenth of the style size below the baseline.
        EXPECT_GT (g.descent, 0.1f * style.size);

        // Tracking is added between glyphs, not after the last one.
        auto untracked = style;
        untracked.tracking = 0.0f;
        const juce::String word ("PELORBANK");
        // Nine letters have eight gaps, so tracking adds 8 × size × tracking units and nothing
        // after the final K.
        EXPECT_NEAR (type::fitText (style, word).advance - type::fitText (untracked, word).advance,
                     (float) (word.length() - 1) * style.size * style.tracking, 1.0e-3f);
    }

    // "PELORBANK" at the product style: exactly 2 units between letters.
    auto productUntracked = type::productStyle;
    productUntracked.tracking = 0.0f;
    // Eight gaps adding 16 units means the product style tracks by 2 units per gap.
    EXPECT_NEAR (type::fitText (type::productStyle, "PELORBANK").advance
                     - type::fitText (productUntracked, "PELORBANK").advance, 16.0f, 1.0e-3f);
}

TEST (Typography, KerningComesFromTheTypefaces)
{
    // Archivo kerns "AV" and "To" tighter than their letters set apart.
    for (const auto* pair : { "AV", "To" })
    {
        SCOPED_TRACE (pair);
        const juce::String text (pair);
        const auto together = type::fitText (type::bodyStyle, text).advance;
        const auto apart = type::fitText (type::bodyStyle, text.substring (0, 1)).advance
                         + type::fitText (type::bodyStyle, text.substring (1)).advance;
        // The 0.1-unit margin keeps rounding from passing for kerning: the pair must be clearly
        // narrower than its letters measured apart.
        EXPECT_LT (together, apart - 0.1f);
    }

    // Shaped positions and the framework's outlines share one unit: a lone glyph
    // advances exactly as the framework measures it.
    for (const auto& named : allStyles)
        for (const auto* text : { "H", "0", "g" })
        {
            const auto& style = named.style;
            // The font height that gives this style's cap height; the framework width measured at
            // height 100 is scaled to it.
            const auto height = type::capHeightScale (style) * style.size;
            const auto expected = type::fontForKind (type::kindOf (style), 100.0f).getStringWidthFloat (text) / 100.0f * height;
            EXPECT_NEAR (type::fitText (style, text).advance, expected, 1.0e-3f) << named.name << " " << text;
        }

    // The monospaced face keeps every glyph on one advance, the minus sign too.
    const auto digit = type::fitText (type::readoutStyle, "0").advance;
    // Each string is five glyphs long, so its advance must be five digit advances, whether it
    // holds a hyphen, the typographic minus or a letter.
    for (const auto& text : { juce::String ("-12.5"), pelorbank::ui::minusSign + "12.5", juce::String ("88.8x") })
        EXPECT_NEAR (type::fitText (type::readoutStyle, text).advance, 5.0f * digit, 1.0e-3f) << text;
}

TEST (Typography, MeasureTextSnapsTheOriginAndAlignsInk)
{
    const juce::String texts[] = { "H", "PELORBANK", "-14.2", "Wg", "1.0" };
    for (const auto& text : texts)
        for (const float x : { 100.0f, 100.3f, 100.7f })
        {
            SCOPED_TRACE (text + " at " + juce::String (x));
            const auto& style = type::captionStyle;
            const auto m = type::fitText (style, text);

            // Baselines are placed at y 20.4, 20.5 and 20.0; the checks below show rounding half
            // up, 20.4 to 20 and 20.5 to 21.
            const auto left = type::measureText (style, text, x, 20.4f, type::alignLeft, false);
            const auto centre = type::measureText (style, text, x, 20.5f, type::alignCentre, false);
            const auto right = type::measureText (style, text, x, 20.0f, type::alignRight, false);

            // Origins land on whole units so glyph masks start on whole pixels.
            for (auto p : { left, centre, right })
                EXPECT_EQ (p.x, std::floor (p.x));
            EXPECT_EQ (left.y, 20.0f);
            EXPECT_EQ (centre.y, 21.0f);

            // Left: the ink starts at or just right of x; right: it ends at or just left of it.
            EXPECT_GE (left.x + m.inkLeft, x - 1.0e-4f);
            EXPECT_LT (left.x + m.inkLeft, x + 1.0f);
            EXPECT_LE (right.x + m.inkRight, x + 1.0e-4f);
            EXPECT_GT (right.x + m.inkRight, x - 1.0f);
            EXPECT_LE (std::abs (centre.x + (m.inkLeft + m.inkRight) / 2.0f - x), 0.5f);

            // Tabular: placed by the advance.
            EXPECT_EQ (type::measureText (style, text, x, 0.0f, type::alignLeft, true).x, std::floor (x + 0.5f));
            EXPECT_EQ (type::measureText (style, text, x, 0.0f, type::alignRight, true).x, std::floor (x - m.advance + 0.5f));
        }

    // A centred tabular readout does not move when its digits change: the centres of
    // the advance boxes coincide, up to the snap to whole units where advances differ.
    for (const auto* style : { &type::readoutStyle, &type::bodyStyle })
    {
        const auto a = type::measureText (*style, "1.0", 300.0f, 0.0f, type::alignCentre, true);
        const auto b = type::measureText (*style, "8.8", 300.0f, 0.0f, type::alignCentre, true);
        const auto centreA = a.x + type::fitText (*style, "1.0").advance / 2.0f;
        const auto centreB = b.x + type::fitText (*style, "8.8").advance / 2.0f;
        // Only family 1 is held to exact equality of centres; other families may differ by up to
        // one unit through the whole-unit snap.
        if (style->family == 1)
            EXPECT_EQ (centreA, centreB);
        else
            EXPECT_NEAR (centreA, centreB, 1.0f);
    }
}

TEST (Typography, DrawStyledTextReturnsItsBoxAndDrawsNothingWithoutInk)
{
    auto image = filledImage (200, 60, sentinel);

    // Scale 1.5 with origin 10.2 checks that the box is reported in units after snapping in
    // pixels.
    const auto box = type::drawStyledText (image, 1.5f, type::bodyStyle, "Limiter", 10.2f, 30.0f, 0xffffffff, {});
    const auto m = type::fitText (type::bodyStyle, "Limiter");
    EXPECT_FLOAT_EQ (box.getX(), 15.0f / 1.5f);  // 1.5 x 10.2 = 15.3 snaps to pixel 15
    // The box spans the sans family's full ascent and descent at 13 units, not the ink, and is as
    // wide as the advance.
    EXPECT_FLOAT_EQ (box.getY(), 30.0f - 13.0f * type::sansMetrics.ascent);
    EXPECT_FLOAT_EQ (box.getHeight(), 13.0f * (type::sansMetrics.ascent + type::sansMetrics.descent));
    EXPECT_NEAR (box.getWidth(), m.advance, 0.01f);
    // More than 50 changed pixels shows the text was really drawn, not just measured.
    EXPECT_GT (imagecompare::changedOutside (image, sentinel), 50);

    struct Case { const char* why; float scale; juce::String text; juce::uint32 colour; bool expectBox; };
    // None of these may touch a pixel; expectBox separates the inputs that return no box (empty
    // text, scale at or below zero) from those still laid out (spaces, fully transparent colour).
    const Case drawsNothing[] = {
        { "empty text", 1.0f, {}, 0xffffffff, false },
        { "zero scale", 0.0f, "Limiter", 0xffffffff, false },
        { "negative scale", -1.0f, "Limiter", 0xffffffff, false },
        { "spaces only", 1.0f, "   ", 0xffffffff, true },
        { "transparent colour", 1.0f, "Limiter", 0x00ffffff, true },
    };
    for (const auto& c : drawsNothing)
    {
        SCOPED_TRACE (c.why);
        auto untouched = filledImage (200, 60, sentinel);
        const auto r = type::drawStyledText (untouched, c.scale, type::bodyStyle, c.text, 10.0f, 30.0f, c.colour, {});
        EXPECT_EQ (imagecompare::changedOutside (untouched, sentinel), 0);
        EXPECT_EQ (r.getWidth() > 0.0f, c.expectBox);
    }

    // A null image returns an empty box rather than drawing.
    juce::Image none;
    EXPECT_TRUE (type::drawStyledText (none, 1.0f, type::bodyStyle, "x", 0.0f, 10.0f, 0xffffffff, {}).isEmpty());
}

TEST (Typography, DrawingNeverLeavesTheClipOrTheImage)
{
    const juce::Rectangle<int> clip (30, 12, 40, 9);
    // Origins put the text left of, inside, across and beyond the clip; changedOutside with the
    // clip counts only pixels outside it.
    for (const float x : { -20.0f, 10.0f, 60.0f, 150.0f })
    {
        auto image = filledImage (120, 40, sentinel);
        type::drawStyledText (image, 1.0f, type::noticeHeadStyle, "LISTENING TO DELTA", x, 24.0f, 0xffe6eaf0, clip);
        EXPECT_EQ (imagecompare::changedOutside (image, sentinel, clip), 0) << x;
    }

    // Text hanging off every edge of the image.
    auto small = filledImage (12, 8, sentinel);
    // Origins push text past the left, top and bottom of a 12 by 8 image and into it; the draws
    // have to stay in bounds, and at least one must still mark pixels.
    for (const auto& origin : { juce::Point<float> (-30, 5), { 5, -2 }, { 8, 30 }, { 10, 6 } })
        type::drawStyledText (small, 2.0f, type::integratedStyle, "-23.4", origin.x, origin.y, 0xffffffff, {});
    EXPECT_GT (imagecompare::changedOutside (small, sentinel), 0);
}

TEST (Typography, CoverageGammaFollowsTheColoursBrightness)
{
    juce::uint8 light[256], dark[256], clear[256], half[256];
    type::coverageTable (0xffc0c0c0, light);
    type::coverageTable (0xff404040, dark);
    type::coverageTable (0x00ffffff, clear);
    type::coverageTable (0x80ffffff, half);

    // Light ink uses exponent 0.65 and dark ink 0.85: entry 128 is 163 for light and 142 for dark.
    EXPECT_EQ (light[128], (int) (std::pow (128.0 / 255.0, 0.65) * 255.0 + 0.5));
    EXPECT_EQ (dark[128], (int) (std::pow (128.0 / 255.0, 0.85) * 255.0 + 0.5));
    EXPECT_EQ (light[255], 255);
    // Alpha scales the table: full coverage in half-alpha white gives 128, and zero alpha gives 0
    // throughout.
    EXPECT_EQ (half[255], 128);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (clear[i], 0);
}

TEST (Typography, MaskCacheIsSharedAcrossNearScalesAndClearedWhenFull)
{
    auto& masks = type::typefaceCache().textMasks;
    // Cleared first since earlier tests leave masks behind and the counts below are absolute.
    masks.clear();
    auto image = filledImage (64, 32, 0xff000000);

    type::drawStyledText (image, 1.2504f, type::bodyStyle, "Shared", 0.0f, 20.0f, 0xffffffff, {});
    type::drawStyledText (image, 1.2501f, type::bodyStyle, "Shared", 0.0f, 20.0f, 0xffffffff, {});
    // Scales 1.2504 and 1.2501 share one mask; another style or scale 1.26 makes a new one.
    EXPECT_EQ (masks.size(), 1u);
    type::drawStyledText (image, 1.2501f, type::captionStyle, "Shared", 0.0f, 20.0f, 0xffffffff, {});
    type::drawStyledText (image, 1.26f, type::bodyStyle, "Shared", 0.0f, 20.0f, 0xffffffff, {});
    EXPECT_EQ (masks.size(), 3u);

    // Adds maskLimit minus 2 distinct numbers to the three masks, filling the map to maskLimit + 1
    // entries without a clear.
    for (int i = 3; i <= (int) type::Cache::maskLimit; ++i)
        type::drawStyledText (image, 0.5f, type::noteStyle, juce::String (i), 0.0f, 20.0f, 0xffffffff, {});
    ASSERT_EQ (masks.size(), type::Cache::maskLimit + 1);

    // A hit leaves the full map alone; the next miss empties it first.
    type::drawStyledText (image, 1.2504f, type::bodyStyle, "Shared", 0.0f, 20.0f, 0xffffffff, {});
    EXPECT_EQ (masks.size(), type::Cache::maskLimit + 1);
    type::drawStyledText (image, 1.0f, type::bodyStyle, "new", 0.0f, 20.0f, 0xffffffff, {});
    EXPECT_EQ (masks.size(), 1u);
}

// The fast paths against the plain ones, in every drawing form.
class TypographyForms : public pelorbank::test::InDrawingForm<>
{
};

// Runs each TypographyForms test once per drawing form, named by drawingFormName.
INSTANTIATE_TEST_SUITE_P (Forms, TypographyForms, pelorbank::test::drawingForms(), pelorbank::test::drawingFormName);

TEST_P (TypographyForms, KeptFitsAndLayoutsMatchFreshOnes)
{
    // Each text measured and drawn fresh (no kept fit, a new mask), then again
    // from what was kept, then with the fast paths off: the same metrics,
    // rectangles and pixels. A scale that shares a mask but not its exact
    // layout must still lay the text out anew.
    struct Case
    {
        const type::TextStyle* style;
        const char* text;
        float scale;
    };
    const Case cases[] = {
        { &type::bodyStyle, "Shared", 1.0f }, { &type::legendStyle, "NORMAL", 2.0f },
        { &type::productStyle, "PELORBANK", 1.5f }, { &type::noteStyle, "-12.3 LU", 1.37f },
        { &type::captionStyle, "latency", 2.0004f }, { &type::captionStyle, "latency", 2.0001f },
    };
    // Masks are cleared once, so the first case's draw builds a new mask, and the 2.0001 case
    // reuses the 2.0004 mask yet must lay its text out at its own scale.
    type::typefaceCache().textMasks.clear();
    for (const auto& c : cases)
    {
        const auto draw = [&] (type::TextMetrics& fit, juce::Rectangle<float>& placed)
        {
            auto image = filledImage (160, 48, 0xff101418);
            fit = type::fitText (*c.style, c.text);
            placed = type::drawStyledText (image, c.scale, *c.style, c.text, 3.25f, 20.0f, 0xffe0e4ea, {});
            return image;
        };
        // Fits are cleared for each case so the first fitText measures from scratch and the second
        // reads the kept result.
        type::typefaceCache().fits.clear();
        type::TextMetrics fits[3];
        juce::Rectangle<float> placed[3];
        const auto fresh = draw (fits[0], placed[0]);
        const auto kept = draw (fits[1], placed[1]);
        const auto plain = [&]
        {
            // The UseForm scope switches drawing to the plain form only for this third draw.
            const pelorbank::ui::render::UseForm plainForm (pelorbank::ui::render::Form::plain);
            return draw (fits[2], placed[2]);
        }();

        for (int i : { 1, 2 })
        {
            EXPECT_EQ (facepixels::firstDifference (i == 1 ? kept : plain, fresh), "") << c.text << " at " << c.scale;
            EXPECT_EQ (placed[i], placed[0]) << c.text << " at " << c.scale;
            // Comparing bytes makes the metrics match bit for bit, so even a negative zero against
            // zero counts as a difference.
            EXPECT_EQ (std::memcmp (&fits[i], &fits[0], sizeof (type::TextMetrics)), 0) << c.text;
        }
    }
}

TEST_P (TypographyForms, TextBlendsTheSameFourPixelsAtATime)
{
    // Light, dark and translucent text over pixels of every value, clipped to
    // leave odd runs, the fast blend against the plain one.
    juce::Image ground (juce::Image::ARGB, 150, 40, false, juce::SoftwareImageType());
    {
        // Raw bytes go straight into all four channels, giving pixels over a spread of colour and
        // alpha values.
        juce::Image::BitmapData bits (ground, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 150; ++x)
                for (int c = 0; c < 4; ++c)
                    bits.getPixelPointer (x, y)[c] = (juce::uint8) ((x * 37 + y * 101 + c * 59 + (x * y) % 7) & 0xff);
    }
    // Light, dark, translucent and nearly transparent ink; an empty clip as in the other tests, a
    // 77-wide band that leaves runs not a multiple of four, and a one-pixel column.
    for (const auto colour : { 0xfff2f5f8u, 0xff404040u, 0x80ff6ad5u, 0x01ffffffu })
        for (const auto clip : { juce::Rectangle<int>(), juce::Rectangle<int> (3, 0, 77, 40), juce::Rectangle<int> (10, 5, 1, 30) })
        {
            auto fast = ground.createCopy();
            auto plain = ground.createCopy();
            type::drawStyledText (fast, 2.0f, type::legendStyle, "NORMAL 0.5 dB", 2.25f, 14.0f, colour, clip);
            {
                const pelorbank::ui::render::UseForm plainForm (pelorbank::ui::render::Form::plain);
                type::drawStyledText (plain, 2.0f, type::legendStyle, "NORMAL 0.5 dB", 2.25f, 14.0f, colour, clip);
            }
            EXPECT_EQ (facepixels::firstDifference (fast, plain), "") << juce::String::toHexString ((int) colour) << " clip " << clip.toString();
        }
}

TEST (Typography, FailedTypefaceLoadIsNotRetried)
{
    // A fresh Cache, so entries in the shared typefaceCache play no part in the count.
    type::Cache cache;
    int lookups = 0;
    const type::FileLookup missing = [&lookups] (const char*, std::int32_t& size) -> const char*
    {
        ++lookups;
        size = 0;
        return nullptr;
    };

    EXPECT_EQ (type::loadTypeface (cache, type::plexMono, missing), nullptr);
    EXPECT_EQ (type::loadTypeface (cache, type::plexMono, missing), nullptr);
    // The second load returns null without asking for the file again, so a failed load is
    // remembered.
    EXPECT_EQ (lookups, 1);

    // Unknown kinds load as Archivo 400.
    const char* asked = nullptr;
    // Kind 7 is not a known kind, so loadTypeface asks for the 400-weight file.
    type::loadTypeface (cache, 7, [&asked] (const char* name, std::int32_t& size) -> const char* { asked = name; size = 0; return nullptr; });
    EXPECT_STREQ (asked, "ArchivoPelorbank-400.ttf");
}

TEST (Typography, FontsForStylesAndTheDefaultLookAndFeel)
{
    const auto font = type::fontForStyle (type::productStyle, 2.0f);
    // Font height is scale times the 13-unit size times capHeightScale, and tracking becomes an
    // extra kerning factor relative to that height.
    EXPECT_NEAR (font.getHeight(), 2.0f * 13.0f * type::capHeightScale (type::productStyle), 1.0e-3f);
    EXPECT_NEAR (font.getExtraKerningFactor() * font.getHeight(), 2.0f * 13.0f * type::productTracking, 1.0e-3f);
    EXPECT_EQ (font.getTypefacePtr(), type::loadTypeface (type::archivo600));

    // ArchivoDefault is a single instance that is also installed as the default LookAndFeel; a
    // plain 12-point font resolves to the archivo400 typeface.
    auto& laf = type::ArchivoDefault::getInstance();
    EXPECT_EQ (&type::ArchivoDefault::getInstance(), &laf);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &laf);
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (12.0f)), type::loadTypeface (type::archivo400));
}
