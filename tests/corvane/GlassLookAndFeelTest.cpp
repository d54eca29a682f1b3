#include "corvane/glass/GlassLookAndFeel.h"
#include "corvane/glass/GlassPalette.h"
#include "support/ImageCompare.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using corvane::glass::GlassLookAndFeel;
using corvane::glass::KnobCapCache;

namespace
{
    // Draws with a context whose physical pixel scale is scale, so the
    // look-and-feel sees the display scale as a host would give it.
    template <typename Draw>
    juce::Image render (int w, int h, float scale, Draw&& draw)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g);
        return image;
    }

    juce::Image drawRotary (GlassLookAndFeel& lnf, juce::Slider& slider, int size, float position, float scale = 1.0f)
    {
        return render (size, size, scale, [&] (juce::Graphics& g) {
            lnf.drawRotarySlider (g, 0, 0, size, size, position, 1.25f * juce::MathConstants<float>::pi,
                                  2.75f * juce::MathConstants<float>::pi, slider);
        });
    }
}

TEST (KnobCapCache, FillsTwentyFourSizesThenEvictsTheLeastRecentlyUsed)
{
    KnobCapCache cache;
    const auto accent = corvane::glass::palette::colour (corvane::glass::palette::defaultAccent);
    for (int size = 10; size <= 33; ++size)
        cache.get (size, 1.0f, accent);

    std::set<int> sizes;
    for (const auto& e : cache.getEntries())
        sizes.insert (e.sizePx);
    EXPECT_EQ (sizes.size(), 24u);
    EXPECT_EQ (*sizes.begin(), 10);

    // Size 10 is used again, so size 11 is now the least recently used.
    const auto ten = cache.get (10, 1.0f, accent);
    cache.get (40, 1.0f, accent);

    sizes.clear();
    for (const auto& e : cache.getEntries())
        sizes.insert (e.sizePx);
    EXPECT_EQ (sizes.count (11), 0u);
    EXPECT_EQ (sizes.count (10), 1u);
    EXPECT_EQ (sizes.count (40), 1u);
    EXPECT_TRUE (cache.get (10, 1.0f, accent) == ten) << "a hit returns the cached image itself";
}

TEST (KnobCapCache, ReRendersTheSameEntryOnScaleOrAccentChange)
{
    KnobCapCache cache;
    const auto accent = corvane::glass::palette::colour (corvane::glass::palette::defaultAccent);
    const auto atOne = cache.get (20, 1.0f, accent);
    const auto atTwo = cache.get (20, 2.0f, accent);

    int entriesOfSize20 = 0;
    for (const auto& e : cache.getEntries())
        entriesOfSize20 += e.sizePx == 20 ? 1 : 0;
    EXPECT_EQ (entriesOfSize20, 1);
    EXPECT_EQ (atTwo.getWidth(), 2 * atOne.getWidth()) << "side 20 + 2 x ceil(6) = 32 logical pixels";
    EXPECT_EQ (atOne.getWidth(), 32);

    // A nudge within the accent's quantisation reuses the cap; a new hue does not.
    EXPECT_TRUE (cache.get (20, 2.0f, juce::Colour (0xffff4b2c)) == atTwo);
    EXPECT_FALSE (cache.get (20, 2.0f, juce::Colour (0xff2b8aff)) == atTwo);
}

TEST (KnobCapCache, CapsAreSaneForOddRequests)
{
    KnobCapCache cache;
    // Tiny sizes render at the 8-pixel minimum; a broken scale counts as 1.
    EXPECT_EQ (cache.get (1, 1.0f, juce::Colours::red).getWidth(), 8 + 2 * 3);
    EXPECT_EQ (cache.get (12, std::numeric_limits<float>::quiet_NaN(), juce::Colours::red).getWidth(), 12 + 2 * 4);
    EXPECT_EQ (cache.get (12, 0.5f, juce::Colours::red).getWidth(), 10);
}

TEST (GlassLookAndFeel, FontsAreTheDefaultSansStyledByWeight)
{
    for (const bool bold : { true, false })
    {
        const auto font = GlassLookAndFeel::makeFont (13.0f, bold);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << bold;
        EXPECT_EQ (font.isBold(), bold);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f) << bold;
    }
}

TEST (GlassLookAndFeel, RotaryValueArcAppearsOnlyAboveTheThreshold)
{
    // A travel of 500 pi turns position 0.004 into one full turn, so the
    // pointer and dot sit where they sit at 0 and only the value arc can differ.
    GlassLookAndFeel lnf;
    juce::Slider slider;
    auto draw = [&] (float position) {
        return render (120, 120, 1.0f, [&] (juce::Graphics& g) {
            lnf.drawRotarySlider (g, 0, 0, 120, 120, position, 0.0f, 500.0f * juce::MathConstants<float>::pi, slider);
        });
    };
    const auto atZero = draw (0.0f);
    EXPECT_TRUE (imagecompare::sameImage (atZero, draw (0.004f)));
    EXPECT_FALSE (imagecompare::sameImage (atZero, draw (0.00401f)));
}

TEST (GlassLookAndFeel, RotaryTicksOnlyWhereTheyFit)
{
    // u - v = 0.34 u with u = (size - 12) / 2 - 4.5: ticks need size >= 82.8.
    // Ticks lie between the cap and the arc: probe that ring at 12 o'clock
    // (i = 10 of 20), where neither the cap nor the arc reaches.
    GlassLookAndFeel lnf;
    juce::Slider slider;
    for (const auto& [size, expectTicks] : { std::pair { 120, true }, std::pair { 84, true }, std::pair { 82, false } })
    {
        const auto image = drawRotary (lnf, slider, size, 0.0f);
        const auto d = (float) size - 12.0f, u = d / 2.0f - 4.5f, v = 0.66f * u;
        const auto r = (v + 2.5f + juce::jmin (u - 5.0f, v + 5.8f)) / 2.0f;
        const auto pixel = image.getPixelAt (size / 2, juce::roundToInt ((float) size / 2.0f - r));
        EXPECT_EQ (pixel.getAlpha() > 40, expectTicks) << "size " << size;
    }
}

TEST (GlassLookAndFeel, DisabledWidgetsAreDrawnFaint)
{
    GlassLookAndFeel lnf;
    juce::Component parent;
    juce::Slider slider;
    parent.addAndMakeVisible (slider);

    // The cap's centre is opaque when enabled; a disabled parent makes it 0.38.
    const auto enabled = drawRotary (lnf, slider, 100, 0.5f).getPixelAt (50, 50);
    parent.setEnabled (false);
    const auto disabled = drawRotary (lnf, slider, 100, 0.5f).getPixelAt (50, 50);
    EXPECT_EQ (enabled.getAlpha(), 255);
    EXPECT_NEAR (disabled.getAlpha(), 0.38 * 255, 2.0);

    // The value label draws ink, at alpha 102 when disabled.
    parent.setEnabled (true);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    slider.setLookAndFeel (&lnf);
    slider.setBounds (0, 0, 200, 20);
    slider.setValue (5.0);
    auto* label = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (label, nullptr);

    auto highestAlpha = [&] {
        const auto image = render (label->getWidth(), label->getHeight(), 1.0f,
                                   [&] (juce::Graphics& g) { lnf.drawLabel (g, *label); });
        int alpha = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    };
    EXPECT_EQ (highestAlpha(), 255);
    slider.setEnabled (false);
    EXPECT_EQ (highestAlpha(), 102);
    slider.setLookAndFeel (nullptr);
}

TEST (GlassLookAndFeel, LinearValueFillRunsFromTheStart)
{
    GlassLookAndFeel lnf;
    juce::Slider slider;
    const auto accent = lnf.getAccent();
    auto isAccent = [&] (juce::Colour c) { return std::abs (c.getHue() - accent.getHue()) < 0.05f && c.getSaturation() > 0.4f; };

    // Horizontal, thumb at 30% of 200 px: accent at the left, bare track at the right.
    const auto horizontal = render (200, 24, 1.0f, [&] (juce::Graphics& g) {
        lnf.drawLinearSlider (g, 0, 0, 200, 24, 60.0f, 0, 0, juce::Slider::LinearHorizontal, slider);
    });
    EXPECT_TRUE (isAccent (horizontal.getPixelAt (20, 12)));
    EXPECT_FALSE (isAccent (horizontal.getPixelAt (170, 12)));

    // Vertical, thumb 30% from the top: the fill is below it.
    const auto vertical = render (24, 200, 1.0f, [&] (juce::Graphics& g) {
        lnf.drawLinearSlider (g, 0, 0, 24, 200, 60.0f, 0, 0, juce::Slider::LinearVertical, slider);
    });
    EXPECT_TRUE (isAccent (vertical.getPixelAt (12, 170)));
    EXPECT_FALSE (isAccent (vertical.getPixelAt (12, 20)));
}

TEST (GlassLookAndFeel, OtherLinearStylesLookLikeTheFrameworks)
{
    GlassLookAndFeel glass;
    juce::LookAndFeel_V4 plain;
    juce::Slider slider;
    for (auto style : { juce::Slider::LinearBar, juce::Slider::LinearBarVertical, juce::Slider::TwoValueHorizontal,
                        juce::Slider::ThreeValueVertical })
    {
        slider.setSliderStyle (style);
        auto draw = [&] (juce::LookAndFeel_V4& lnf) {
            return render (120, 40, 1.0f, [&] (juce::Graphics& g) {
                lnf.drawLinearSlider (g, 0, 0, 120, 40, 70.0f, 30.0f, 90.0f, style, slider);
            });
        };
        EXPECT_TRUE (imagecompare::sameImage (draw (glass), draw (plain))) << "style " << (int) style;
    }
}

TEST (GlassLookAndFeel, TinyWidgetsDrawWithoutTrouble)
{
    // Sizes down to nothing: the painters must neither divide by a zero
    // height nor hand the framework negative rectangles.
    GlassLookAndFeel lnf;
    juce::Slider slider;
    juce::TextButton button ("OK");
    juce::ComboBox box;
    for (const int size : { 0, 1, 3, 8, 13 })
        for (const float scale : { 1.0f, 2.0f })
        {
            button.setSize (size, size);
            box.setSize (size, size);
            button.setToggleState (size % 2 == 1, juce::dontSendNotification);
            const auto image = render (16, 16, scale, [&] (juce::Graphics& g) {
                lnf.drawRotarySlider (g, 0, 0, size, size, 0.5f, 0.0f, 4.0f, slider);
                lnf.drawLinearSlider (g, 0, 0, size, size, (float) size / 2, 0, 0, juce::Slider::LinearHorizontal, slider);
                lnf.drawLinearSlider (g, 0, 0, size, size, (float) size / 2, 0, 0, juce::Slider::LinearVertical, slider);
                lnf.drawButtonBackground (g, button, {}, true, true);
                lnf.drawButtonText (g, button, false, false);
                lnf.drawComboBox (g, size, size, false, 0, 0, size, size, box);
                GlassLookAndFeel::paintGlassPanel (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::Colours::red,
                                                   juce::Colours::orange, 8.0f, size % 2 == 0);
                GlassLookAndFeel::paintGlassInset (g, { 0.0f, 0.0f, (float) size, (float) size }, 8.0f, true, size % 2 == 0);
            });
            EXPECT_TRUE (image.isValid());
        }
}
