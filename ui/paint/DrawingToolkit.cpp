/*
 * Shared drawing helpers for the face's painters: polar points, alpha bytes, accents, grooves,
 * wells and Face::drawText. drawText asks measureText where the text's baseline origin goes, then
 * has drawStyledText draw the text into the canvas's target image, clipped to the canvas clip or
 * the whole image.
 */
#include "ui/paint/DrawingToolkit.h"

#include "ui/Face.h"
#include "ui/render/Canvas.h"
#include "ui/FacePalette.h"
#include "ui/Typography.h"
#include "ui/paint/LivePalette.h"

#include "ui/render/GradientFills.h"

#include <cmath>
#include <vector>

namespace pelorbank::ui
{
    juce::Point<float> polarPoint (float cx, float cy, float radius, float degrees) noexcept
    {
        // Degrees to radians. With sin for x and minus cos for y, 0 degrees points up and 90
        // degrees lands at (cx + radius, cy).
        const auto a = degrees * 0.017453292f;
        return { cx + radius * std::sin (a), cy - radius * std::cos (a) };
    }

    juce::uint8 alphaFraction (double fraction) noexcept
    {
        // NaN, zero and negative fractions all give 0. A fraction of 0.5 gives 127.5, which
        // default rounding sends to the even 128.
        if (! (fraction > 0.0))
            return 0;
        if (fraction >= 1.0)
            return 255;
        return (juce::uint8) std::nearbyint (fraction * 255.0);
    }

    juce::Colour dialAccent (int style) noexcept
    {
        return live::accentColour (style);
    }

    void paintGroove (juce::Graphics& g, float x, float top, float bottom)
    {
        g.setColour (palette::withAlpha (palette::black, palette::alpha::grooveShade));
        g.fillRect (juce::Rectangle<float> (x, top, 1.0f, bottom - top));
        g.setColour (palette::withAlpha (palette::white, palette::alpha::grooveLight));
        g.fillRect (juce::Rectangle<float> (x + 1.0f, top, 1.0f, bottom - top));
    }

    void paintWell (render::Canvas& cv, juce::Rectangle<float> rect)
    {
        auto& g = cv.graphics();
        const auto x = rect.getX();
        const auto y = rect.getY();
        const auto w = rect.getWidth();
        const auto h = rect.getHeight();
        // The corner radius is at most 4 and at most half the smaller side, so a well 6 units tall
        // gets radius 3.
        const auto r = juce::jmax (0.0f, juce::jmin (4.0f, w / 2.0f, h / 2.0f));

        // The lip: a faint light edge one unit below.
        g.setColour (palette::withAlpha (palette::white, palette::alpha::grooveLight));
        // Drawn first and one unit lower, so the well covers it except for a light strip along its
        // bottom.
        g.fillRoundedRectangle (x, y + 1.0f, w, h, r);

        juce::Path well;
        well.addRoundedRectangle (juce::Rectangle<float> (x, y, w, h), r);
        fillLinearGradientPath (cv, well, juce::ColourGradient (palette::opaque (palette::wellTop), 0.0f, y,
                                                                palette::opaque (palette::field), 0.0f, y + h, false));

        g.setColour (palette::withAlpha (palette::black, palette::alpha::wellShade));
        g.fillRect (juce::Rectangle<float> (x + 2.0f, y, w - 4.0f, 1.0f));
    }

    void Face::drawText (Cv& cv, const type::TextStyle& style, const juce::String& text, float x, float y,
                         int align, bool tabular, juce::Colour colour)
    {
        // No target image, an invalid one or empty text draws nothing.
        if (cv.target == nullptr || ! cv.target->isValid() || text.isEmpty())
            return;

        const auto origin = type::measureText (style, text, x, y, align, tabular);
        const auto clip = cv.hasClip() ? cv.clip : cv.target->getBounds();
        // Subtracting the canvas origin moves design units into the target's own space, as with
        // the panel image placed at panelRect.
        type::drawStyledText (*cv.target, cv.scale, style, text, origin.x - cv.originX, origin.y - cv.originY,
                              colour.getARGB(), clip);
    }
}
