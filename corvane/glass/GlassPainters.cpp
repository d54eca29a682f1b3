/*
 * Paints the kit's two glass surfaces as stacked layers: a drop shadow (only when not pressed), a
 * vertical gradient body, then sheen, glow and shade bands clipped to the body's rounded outline,
 * and last a stroked rim. Both painters clamp the corner radius to half the height, so a large
 * radius gives pill ends. The local helpers build rounded paths and gradient bands from lists of
 * stops. Each layer covers the one before it. The clip is restored before the rim is stroked, so
 * the rim is not cut off by the body outline.
 */
#include "corvane/glass/GlassPainters.h"

#include "corvane/glass/GlassPalette.h"

namespace corvane::glass
{
namespace
{
    // A negative radius clamps to 0, so an inset rim drawn with r - 0.9f on a small radius still
    // gets square corners. An empty rectangle yields an empty path, which fills nothing.
    juce::Path roundedRect (juce::Rectangle<float> r, float radius)
    {
        juce::Path p;
        if (! r.isEmpty())
            p.addRoundedRectangle (r, juce::jmax (0.0f, radius));
        return p;
    }

    // Fills band (a horizontal strip) with a top-to-bottom gradient through
    // the given (proportion, colour) stops.
    void fillVerticalBand (juce::Graphics& g, juce::Rectangle<float> band,
                           std::initializer_list<std::pair<double, juce::Colour>> stops)
    {
        // A band with no height or width draws nothing. The gradient runs from the first stop to
        // the last, and only the stops between them are added with addColour. For stops {0, 0.38,
        // 1} only the 0.38 stop is added; with two stops the loop does not run.
        if (band.getHeight() <= 0.0f || band.getWidth() <= 0.0f)
            return;

        const auto first = *stops.begin();
        const auto last = *(stops.end() - 1);
        juce::ColourGradient gradient (first.second, 0.0f, band.getY(),
                                       last.second, 0.0f, band.getBottom(), false);
        for (auto it = stops.begin() + 1; it + 1 < stops.end(); ++it)
            gradient.addColour (it->first, it->second);

        g.setGradientFill (gradient);
        g.fillRect (band);
    }

    // Also true when the width or height is NaN, because any comparison with NaN is false.
    bool isEmpty (juce::Rectangle<float> r) noexcept
    {
        return ! (r.getWidth() > 0.0f && r.getHeight() > 0.0f);
    }
}

void paintGlassPanel (juce::Graphics& g, juce::Rectangle<float> rect,
                      juce::Colour a, juce::Colour b, float cornerRadius, bool pressed)
{
    using namespace palette;

    if (isEmpty (rect))
        return;

    const auto x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    // For example, h = 20 with cornerRadius 14 gives r = 10, which makes round ends.
    const auto r = juce::jmin (h / 2.0f, cornerRadius);

    // The body is lifted 1.1 px off its shadow only when not pressed, so a pressed panel looks
    // flush with the surface.
    if (! pressed)
    {
        g.setColour (colour (black, alpha::buttonDrop));
        g.fillPath (roundedRect ({ x, y + 1.1f, w, h }, r));
    }

    // A glow 1.8 px wider on every side, drawn in both states. Its radius grows by the same 1.8
    // px, so the outline stays concentric with the body.
    g.setColour (a.withAlpha (alpha::buttonDrop));
    g.fillPath (roundedRect ({ x - 1.8f, y - 1.8f, w + 3.6f, h + 3.6f }, r + 1.8f));

    const auto bodyPath = roundedRect (rect, r);
    // Pressed darkens both ends of the gradient. Unpressed brightens the top, which reads as
    // raised.
    g.setGradientFill (juce::ColourGradient (pressed ? b.darker (0.08f) : b.brighter (0.18f), 0.0f, y,
                                             pressed ? a.darker (0.25f) : a.darker (0.15f), 0.0f, y + h,
                                             false));
    g.fillPath (bodyPath);

    {
        // The saved state ends with this block, so the rim stroke below is not clipped to the
        // body.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (bodyPath);

        fillVerticalBand (g, { x, y, w, juce::jmax (0.55f * h, 0.0f) },
                          { { 0.0, colour (white, pressed ? alpha::pressedSheen : alpha::accentSheen) },
                            { 0.38, colour (white, pressed ? alpha::pressedSheenMiddle : alpha::accentSheenMiddle) },
                            { 1.0, colour (white, alpha::clear) } });

        // For h = 20 the glow is a 4.8 px band starting at y + 15.2.
        const auto glowHeight = 0.24f * h;
        fillVerticalBand (g, { x, y + h - glowHeight, w, glowHeight },
                          { { 0.0, colour (white, alpha::clear) }, { 1.0, colour (white, alpha::bottomGlow) } });

        // A 1.4 px dark accent line along the bottom. The clip bends it around the rounded
        // corners.
        g.setColour (a.darker (0.55f).withAlpha (alpha::accentEdge));
        g.fillRect (juce::Rectangle<float> (x, y + h - 1.4f, w, 1.4f));

        if (pressed)
        {
            const auto shade = a.darker (0.62f);
            // A pressed panel gets a shade over its top 48%, drawn after the sheen so the shade
            // darkens it.
            fillVerticalBand (g, { x, y, w, juce::jmax (0.48f * h, 0.0f) },
                              { { 0.0, shade.withAlpha (alpha::pressedShadeTop) },
                                { 0.45, shade.withAlpha (alpha::pressedShadeMiddle) },
                                { 1.0, shade.withAlpha (alpha::clear) } });
        }
    }

    g.setColour (b.brighter (0.35f).withAlpha (pressed ? alpha::pressedInnerLine : alpha::accentInnerLine));
    // The rim is inset by 0.9 px so that the 1.1 px stroke stays inside the glow edge.
    g.strokePath (roundedRect ({ x + 0.9f, y + 0.9f, w - 1.8f, h - 1.8f }, r - 0.9f),
                  juce::PathStrokeType (1.1f));
}

void paintGlassInset (juce::Graphics& g, juce::Rectangle<float> rect,
                      float cornerRadius, bool hover, bool pressed)
{
    using namespace palette;

    if (isEmpty (rect))
        return;

    const auto x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    // The radius is clamped exactly as in paintGlassPanel.
    const auto r = juce::jmin (h / 2.0f, cornerRadius);

    juce::Colour top, bottom;
    // Pressed: there is no shadow or ring, and the top is darker than the bottom so the field
    // looks sunk. Unpressed, the top is the lighter end.
    if (pressed)
    {
        top = colour (panel).darker (0.1f);
        bottom = colour (panel).darker (0.02f);
    }
    else
    {
        g.setColour (colour (black, alpha::plainDrop));
        g.fillPath (roundedRect ({ x, y + 1.1f, w, h }, r));
        g.setColour (colour (black, alpha::plainRing));
        // A faint dark ring 0.6 px wider on each side and 1.4 px lower, so it shows mainly under
        // the bottom edge.
        g.fillPath (roundedRect ({ x - 0.6f, y + 1.4f, w + 1.2f, h + 1.2f }, r + 0.6f));
        top = hover ? colour (body).brighter (0.07f) : colour (body);
        bottom = colour (panel).darker (0.1f);
    }

    const auto field = roundedRect (rect, r);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, y, bottom, 0.0f, y + h, false));
    g.fillPath (field);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (field);

        if (pressed)
        {
            // A dark band over the top 45% plus a faint light line along the bottom complete the
            // recessed look.
            fillVerticalBand (g, { x, y, w, juce::jmax (0.45f * h, 0.0f) },
                              { { 0.0, colour (black, alpha::sunkShadeTop) }, { 0.45, colour (black, alpha::sunkShadeMiddle) }, { 1.0, colour (black, alpha::clear) } });
            g.setColour (colour (white, alpha::sunkLight));
            g.fillRect (juce::Rectangle<float> (x, y + h - 1.2f, w, 1.2f));
        }
        else
        {
            g.setColour (colour (white, hover ? alpha::plainTopLineHover : alpha::plainTopLine));
            // A 1 px lit line, inset 1 px at each side and 0.8 px from the top, so it stays clear
            // of the rounded corners.
            g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 0.8f, w - 2.0f, 1.0f));
            fillVerticalBand (g, { x, y, w, juce::jmax (0.38f * h, 0.0f) },
                              { { 0.0, colour (white, hover ? alpha::plainSheenHover : alpha::plainSheen) }, { 1.0, colour (white, alpha::clear) } });
        }
    }

    // Stroked after the clip is restored, so the whole rim is drawn.
    g.setColour (colour (rim, alpha::rimLine));
    g.strokePath (roundedRect ({ x + 0.4f, y + 0.4f, w - 0.8f, h - 0.8f }, r - 0.4f),
                  juce::PathStrokeType (1.0f));
}
}
