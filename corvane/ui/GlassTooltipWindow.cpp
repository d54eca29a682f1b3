/*
 * Lays out, places and paints tooltips as rounded glass boxes. getTooltipBounds measures the text
 * with layoutTip at maxTextWidth and adds padding; drawTooltip lays the text out again at the
 * width it is given minus paddingX, so both must keep the same font and padding.
 * GlassTooltipWindow installs the look-and-feel on the framework's tooltip window for its whole
 * lifetime.
 */
#include "corvane/ui/GlassTooltipWindow.h"

#include "corvane/glass/GlassLookAndFeel.h"
#include "corvane/glass/GlassPalette.h"

#include <cmath>

namespace corvane::ui
{
namespace
{
    constexpr float cornerRadius = 7.0f;

    // Places a box of a given size at start, kept inside [lo, lo + room) as
    // far as it fits; a box larger than the room starts at lo.
    int keepInside (int start, int size, int lo, int room) noexcept
    {
        // Example: start 390, size 100, lo 0, room 400 gives jlimit(0, 300, 390) = 300.
        if (size >= room)
            return lo;
        return juce::jlimit (lo, lo + room - size, start);
    }
}

juce::TextLayout GlassTooltipLookAndFeel::layoutTip (const juce::String& text, float maxWidth)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (2.0f);
    s.append (text, corvane::glass::GlassLookAndFeel::makeFont (13.0f, false), glass::palette::colour (glass::palette::label));

    juce::TextLayout layout;
    // The height is practically unbounded, so only the width wraps the text.
    layout.createLayout (s, juce::jmax (maxWidth, 0.0f), 10000000.0f);
    return layout;
}

juce::Rectangle<int> GlassTooltipLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> mouse,
                                                                juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTip (tipText, maxTextWidth);
    // Text 200.3 px wide gives a box of 201 + 24 = 225 px.
    const auto w = (int) std::ceil (layout.getWidth()) + paddingX;
    const auto h = (int) std::ceil (layout.getHeight()) + paddingY;

    // A pointer right of centre puts the box to its left, otherwise to its right; rows likewise,
    // above or below.
    const auto x = parentArea.getCentreX() < mouse.x ? mouse.x - w - 12 : mouse.x + 18;
    const auto y = parentArea.getCentreY() < mouse.y ? mouse.y - h - 8 : mouse.y + 22;

    // Width and height are cut to the area, so a box too large for it fills it from its top-left.
    return { keepInside (x, w, parentArea.getX(), parentArea.getWidth()),
             keepInside (y, h, parentArea.getY(), parentArea.getHeight()),
             juce::jmin (w, parentArea.getWidth()), juce::jmin (h, parentArea.getHeight()) };
}

void GlassTooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // The box is inset by half a pixel, so the 1 px outline falls on whole pixels.
    const auto c = (float) juce::jmax (width - 1, 0), d = (float) juce::jmax (height - 1, 0);
    const juce::Rectangle<float> box (0.5f, 0.5f, c, d);
    if (box.isEmpty())
        return;

    juce::Path shape;
    shape.addRoundedRectangle (box, cornerRadius);
    const auto boxTop = glass::palette::colour (glass::palette::card).brighter (0.05f).withAlpha (glass::palette::alpha::tooltip);
    const auto boxBottom = glass::palette::colour (glass::palette::darkText, glass::palette::alpha::tooltip);
    g.setGradientFill (juce::ColourGradient (boxTop, 0.0f, 0.5f, boxBottom, 0.0f, d + 0.5f, false));
    g.fillPath (shape);

    {
        juce::Graphics::ScopedSaveState clip (g);
        // The clip keeps the top highlight line inside the rounded corners.
        g.reduceClipRegion (shape);
        g.setColour (glass::palette::colour (glass::palette::ink, glass::palette::alpha::tooltipTopLine));
        g.fillRect (juce::Rectangle<float> (4.7f, 1.3f, c - 8.4f, 1.0f));
    }

    g.setColour (glass::palette::colour (glass::palette::rim));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    // The text wraps at the width the box was measured for (width - 24), so
    // the widest line never breaks again inside its own box.
    const auto textWidth = juce::jmax ((float) (width - paddingX), 0.0f);
    layoutTip (text, textWidth).draw (g, { 12.5f, 9.5f, textWidth, juce::jmax (d - (float) paddingY, 0.0f) });
}

GlassTooltipWindow::GlassTooltipWindow (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs)
{
    // Unlike the framework's window, this one leaves the corners outside the rounded box
    // transparent.
    setOpaque (false);  // the framework's tooltip window makes itself opaque
    setLookAndFeel (&lookAndFeel);
}

GlassTooltipWindow::~GlassTooltipWindow()
{
    // Detached before the member look-and-feel is destroyed, so the window never points at a dead
    // one.
    setLookAndFeel (nullptr);
}
}
