#include "ui/paint/GlowAround.h"

#include "ui/DrawingHelpers.h"
#include "ui/render/Form.h"

namespace pelorbank::ui
{
    namespace
    {
        bool onWholePixels (const render::Canvas& cv, juce::Rectangle<float> r)
        {
            const auto pixels = r.transformedBy (cv.designTransform());
            return pixels.toNearestInt().toFloat() == pixels;
        }
    }

    void fillGlowAround (render::Canvas& cv, juce::Rectangle<float> area, juce::Rectangle<float> covered)
    {
        // The glow is anchored in design space, so its pieces meet seamlessly.
        const auto hole = covered.getIntersection (area);
        const juce::Rectangle<float> pieces[] = {
            area.withBottom (hole.getY()),
            area.withTop (hole.getBottom()),
            juce::Rectangle<float>::leftTopRightBottom (area.getX(), hole.getY(), hole.getX(), hole.getBottom()),
            juce::Rectangle<float>::leftTopRightBottom (hole.getRight(), hole.getY(), area.getRight(), hole.getBottom()),
        };

        // Part-covered edge pixels would show the glow under the cover, or
        // take two blends where the pieces meet.
        bool whole = render::fastRoutes() && ! hole.isEmpty() && onWholePixels (cv, area) && onWholePixels (cv, hole);
        for (const auto& piece : pieces)
            whole = whole && (piece.isEmpty() || onWholePixels (cv, piece));
        if (! whole)
        {
            fillGlow (cv, area);
            return;
        }

        for (const auto& piece : pieces)
            if (! piece.isEmpty())
                fillGlow (cv, piece);
    }
}
