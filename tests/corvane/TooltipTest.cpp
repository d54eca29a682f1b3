/*
 * Checks the glass tooltip: how layoutTip wraps text at a width of 316, where getTooltipBounds
 * places the box around the pointer inside a screen area, that drawTooltip keeps its ink inside
 * the box it measured, and that GlassTooltipWindow is non-opaque, uses the glass look and feel and
 * leaves its parent when destroyed. The placement tests do not hard-code box sizes; boxSize
 * rebuilds them from the same layout.
 */
#include "corvane/ui/GlassTooltipWindow.h"

#include <gtest/gtest.h>

#include <cmath>

using corvane::ui::GlassTooltipLookAndFeel;
using corvane::ui::GlassTooltipWindow;

namespace
{
    const juce::String shortTip = "Drive";
    const juce::String longTip = "Raises the level into the limiter; the ceiling holds the true peak while the "
                                 "release adapts to the programme, so louder settings stay clean";

    // Rebuilds the box size the look and feel is expected to give: the wrapped layout's width and
    // height rounded up, plus 24 across and 18 down.
    juce::Point<int> boxSize (const juce::String& text)
    {
        const auto layout = GlassTooltipLookAndFeel::layoutTip (text, 316.0f);
        return { (int) std::ceil (layout.getWidth()) + 24, (int) std::ceil (layout.getHeight()) + 18 };
    }
}

TEST (GlassTooltip, LongTextWrapsByWordAt316)
{
    const auto layout = GlassTooltipLookAndFeel::layoutTip (longTip, 316.0f);
    EXPECT_GT (layout.getNumLines(), 2);
    EXPECT_LE (layout.getWidth(), 316.0f);
    EXPECT_GT (layout.getWidth(), 250.0f) << "lines are filled before they wrap";

    const auto broken = GlassTooltipLookAndFeel::layoutTip ("Drive\nCeiling", 316.0f);
    EXPECT_EQ (broken.getNumLines(), 2) << "line breaks in the text start new lines";
}

TEST (GlassTooltip, BoxSitsBesideThePointerAwayFromTheMiddle)
{
    GlassTooltipLookAndFeel lnf;
    const auto s = boxSize (shortTip), l = boxSize (longTip);
    // The long box must be narrower than 400, so that the 400-wide area in a case below shifts it
    // rather than cutting it.
    ASSERT_LT (l.x, 400);

    struct Case
    {
        const char* name;
        juce::String text; juce::Point<int> mouse; juce::Rectangle<int> area; juce::Rectangle<int> expected;
    };
    const juce::Rectangle<int> area (0, 0, 1000, 600);
    // Expected rule: the box goes 18 right of and 22 below the pointer when the pointer is left of
    // and above the area's centre; otherwise it goes 12 to the left or 8 above. It is then shifted
    // inside the area, and cut only where it is larger. Example: pointer (390, 240) in area (200,
    // 100, 400, 300) is up and left of the centre (400, 250), which gives (408, 262).
    const Case cases[] = {
        { "upper left: right of and below",  shortTip, { 100, 100 }, area, { 118, 122, s.x, s.y } },
        { "upper right: left of the pointer", shortTip, { 900, 100 }, area, { 900 - s.x - 12, 122, s.x, s.y } },
        { "lower left: above the pointer",   shortTip, { 100, 500 }, area, { 118, 500 - s.y - 8, s.x, s.y } },
        { "lower right",                     shortTip, { 900, 500 }, area, { 900 - s.x - 12, 500 - s.y - 8, s.x, s.y } },
        { "centre of an offset area counts", shortTip, { 390, 240 }, { 200, 100, 400, 300 }, { 408, 262, s.x, s.y } },
        { "kept inside on the right",        longTip,  { 190, 10 }, { 0, 0, 400, 300 }, { 400 - l.x, 32, l.x, l.y } },
        { "kept inside at the bottom",       shortTip, { 100, 115 }, { 0, 100, 1000, 40 }, { 118, 140 - s.y, s.x, s.y } },
        { "larger than the area: cut to it", longTip,  { 50, 30 }, { 10, 20, 100, 40 }, { 10, 20, 100, 40 } },
        { "wider only: left edge, own height", longTip, { 300, 100 }, { 0, 0, 200, 600 }, { 0, 122, 200, l.y } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lnf.getTooltipBounds (c.text, c.mouse, c.area), c.expected) << c.name;
}

TEST (GlassTooltip, TextStaysInsideItsBox)
{
    // The box is measured for the text's widest line; drawn at that width the
    // line must not wrap again, or a last line would fall below the box.
    GlassTooltipLookAndFeel lnf;
    for (const auto& text : { longTip, juce::String ("Ceiling of the true peak, in dBTP"), shortTip })
    {
        const auto bounds = lnf.getTooltipBounds (text, { 10, 10 }, { 0, 0, 2000, 2000 });
        // The image is 40 rows taller than the box and starts cleared, so any line drawn below the
        // box leaves alpha in those extra rows.
        juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight() + 40, true);
        {
            // The inner block ends the Graphics context before the pixels are read back.
            juce::Graphics g (image);
            lnf.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
        }
        int inkBelow = 0;
        for (int y = bounds.getHeight(); y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                inkBelow += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_EQ (inkBelow, 0) << text;
    }
}

TEST (GlassTooltip, WindowIsSeeThroughAndUsesTheGlassLook)
{
    juce::Component parent;
    parent.setBounds (0, 0, 800, 500);
    {
        GlassTooltipWindow window (&parent, 700);
        EXPECT_FALSE (window.isOpaque());
        EXPECT_EQ (window.getName(), "tooltip");
        EXPECT_NE (dynamic_cast<GlassTooltipLookAndFeel*> (&window.getLookAndFeel()), nullptr);

        // The pointer at (100, 100) of the parent must give the same box as the upper-left
        // placement case, in the parent's coordinates.
        window.displayTip (parent.localPointToGlobal (juce::Point<int> (100, 100)), shortTip);
        const auto s = boxSize (shortTip);
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (118, 122, s.x, s.y));
        window.hideTip();
    }
    // Destroying the window must leave the parent with no child components.
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}
