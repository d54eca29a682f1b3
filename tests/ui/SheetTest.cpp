/*
 * Draws every text style and most drawing helpers onto one image and writes it as a PNG at scales
 * 1 and 2, for a person to look at; nothing in the pictures is asserted. renderSheet lays out one
 * row per style, with a red cap-height guide beside a sample 'H', then panels, knob bodies, a
 * shadowed key, a gain-reduction ramp, grain and formatted numbers. The test skips unless
 * PELORBANK_SHEET_DIR names a folder.
 */
#include "support/PictureFolder.h"
#include "ui/ColourScale.h"
#include "ui/DialGeometry.h"
#include "ui/DrawingHelpers.h"
#include "ui/FacePalette.h"
#include "ui/NumberFormat.h"
#include "ui/Typography.h"

#include <gtest/gtest.h>


using namespace pelorbank::ui;

namespace
{
    // Every text style and drawing helper on one sheet, for looking at.
    juce::Image renderSheet (float scale)
    {
        // The sheet is 780 by 560 design units times scale, 1040 * 0.75 giving the width. That is
        // 780 by 560 pixels at scale 1 and 1560 by 1120 at scale 2, and fillGlow covers the whole
        // design area.
        const auto w = (int) std::lround (1040.0f * scale * 0.75f);
        const auto h = (int) std::lround (560.0f * scale);
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        render::Canvas cv { &image, scale, 0.0f, 0.0f, {} };
        auto& g = cv.graphics();
        fillGlow (cv, { 0.0f, 0.0f, 780.0f, 560.0f });

        // style refers to one of the shared style objects in type, not a copy.
        struct Line { const char* name; const type::TextStyle& style; juce::String text; };
        const Line lines[] = {
            { "legend", type::legendStyle, "STYLE  LISTEN  QUALITY  ATTACK" },
            { "sectionLabel", type::sectionLabelStyle, "INTEGRATED  LUFS  TRUE PEAK  dBTP" },
            { "integrated", type::integratedStyle, minusSign + "14.2" },
            { "readout", type::readoutStyle, minusSign + "1.0 dBTP  3.5" },
            { "rowValue", type::rowValueStyle, minusSign + "13.8  " + minusSign + "12.1  6.4" },
            { "note", type::noteStyle, juce::String::fromUTF8 ("on target \xc2\xb7 under \xc2\xb7 max hold") },
            { "targetValue", type::targetValueStyle, minusSign + "14.0 LUFS" },
            { "driveValue", type::driveValueStyle, "+6.5 dB" },
            { "body", type::bodyStyle, juce::String::fromUTF8 ("Transparent Master \xe2\x80\x93 AV To Wa") },
            { "caption", type::captionStyle, "Latency 3.2 ms  codec margin" },
            { "smallLabel", type::smallLabelStyle, "0  " + minusSign + "3  " + minusSign + "6  " + minusSign + "12" },
            { "product", type::productStyle, "PELORBANK" },
            { "productDim", type::productDimStyle, "LIMITER" },
            { "noticeHead", type::noticeHeadStyle, "LISTENING TO DELTA" },
            { "notice", type::noticeStyle, "BYPASSED" },
        };

        float y = 22.0f;
        for (const auto& line : lines)
        {
            // Captures y by reference, so each call uses the current row's baseline. measureText
            // turns the anchor x, the baseline and the alignment into the origin that
            // drawStyledText needs. Each row draws the style's name right-aligned at 110, the
            // sample at 122 and a lone 'H' at 370.
            auto drawText = [&] (const type::TextStyle& style, const juce::String& text, float x, int align, juce::uint32 colour)
            {
                const auto origin = type::measureText (style, text, x, y, align, false);
                type::drawStyledText (image, scale, style, text, origin.x, origin.y, colour, {});
            };
            drawText (type::captionStyle, line.name, 110.0f, type::alignRight, palette::opaqueArgb (palette::caption));
            drawText (line.style, line.text, 122.0f, type::alignLeft, 0xffe6eaf0);
            drawText (line.style, "H", 370.0f, type::alignLeft, 0xffe6eaf0);
            // A guide at cap height above the baseline.
            g.setColour (juce::Colour (0x60ff4040u));
            // Cap height is stored per em, so multiplying by the style's size gives design units.
            // The bar rises from the baseline to that height, beside the 'H' drawn at 370.
            const auto cap = type::familyMetrics (line.style.family).capHeight * line.style.size;
            g.fillRect (384.0f, y - cap, 12.0f, cap);
            // Rows are at least 22 units apart and further for large styles: a size of 20 advances
            // by 27.
            y += std::max (22.0f, line.style.size * 1.35f);
        }

        // Raised and sunken panels with grain, knob bodies, the gain-reduction scale.
        const juce::Rectangle<float> raised (420.0f, 20.0f, 160.0f, 60.0f), sunken (600.0f, 20.0f, 160.0f, 60.0f);
        fillVerticalGradient (cv, raised, true);
        fillVerticalGradient (cv, sunken, false);
        addRoundedGrain (cv, { 430.0f, 100.0f, 140.0f, 40.0f }, 4.0f, 0.6f);
        paintKnobBody (cv, 480.0f, 220.0f, bigDial);
        paintKnobBody (cv, 580.0f, 220.0f, smallDial);
        paintKnobBody (cv, 650.0f, 220.0f, smallDial);

        juce::Path key;
        key.addRoundedRectangle (440.0f, 300.0f, 60.0f, 24.0f, 4.0f);
        softShadow (image, scale, key, palette::withAlpha (palette::shadow, palette::alpha::keyShadow), 5.0f, { 0.0f, 2.0f }, {});
        g.setColour (palette::opaque (palette::keyTop));
        g.fillPath (key);

        for (int i = 0; i < 300; ++i)
        {
            // 300 one-unit strips sweep the gain-reduction colour from 0 to 14.95 dB in steps of
            // 0.05.
            g.setColour (gainReductionColour ((float) i * 15.0f / 300.0f));
            g.fillRect (420.0f + (float) i, 360.0f, 1.0f, 24.0f);
        }
        // addGrain takes pixel coordinates, so the design rectangle is scaled here; at scale 2 it
        // becomes x 840, y 800, 600 by 60.
        juce::Rectangle<int> grainArea ((int) (420 * scale), (int) (400 * scale), (int) (300 * scale), (int) (30 * scale));
        addGrain (image, grainArea, 6.0f);

        float x = 420.0f;
        // Samples from the number formatters, including a value near zero and values that need
        // rounding, drawn 60 units apart on one baseline.
        for (const auto& text : { formatNumber (-0.04f, 1), formatNumber (7.6f, 0), formatNumber (-1.25f, 1), formatSignedNumber (3.0f), formatSignedNumber (-2.06f) })
        {
            type::drawStyledText (image, scale, type::rowValueStyle, text, x, 460.0f, palette::opaqueArgb (palette::mutedText), {});
            x += 60.0f;
        }
        return image;
    }
}

TEST (Sheet, WritesEveryStyleAndHelperForLooking)
{
    const auto folder = picturefolder::named ("PELORBANK_SHEET_DIR");
    if (folder == juce::File())
        GTEST_SKIP() << "set PELORBANK_SHEET_DIR to write the sheet";
    ASSERT_TRUE (folder.isDirectory()) << "cannot make the folder PELORBANK_SHEET_DIR names";

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto file = folder.getChildFile ("type-sheet@" + juce::String ((int) scale) + "x.png");
        ASSERT_TRUE (picturefolder::writePng (renderSheet (scale), file)) << file.getFullPathName();
    }
}
