/*
 * Two-layer fills first try the one-pass aligned route and, when it returns false having drawn
 * nothing, fall back to two fills of r through the canvas's context, ground first. In a build
 * without the framework-specific routes, the linear and radial fills here go straight through the
 * context and each aligned route returns false, so every two-layer fill takes the two-pass
 * fallback.
 */
#include "ui/render/GradientFills.h"

#include "ui/render/juce705/Routes.h"

namespace pelorbank::ui
{
    void fillColourThenGradient (render::Canvas& cv, juce::Rectangle<float> r, juce::Colour ground, const juce::ColourGradient& gradient)
    {
        if (fillAlignedLinearGradientOver (cv, r, ground, gradient))
            return;
        // The context is made on this first use, so a fill the one-pass route handles never
        // creates it.
        auto& g = cv.graphics();
        g.setColour (ground);
        g.fillRect (r);
        fillLinearGradient (cv, r, gradient);
    }

    void fillGradientThenGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& ground,
                                   const juce::ColourGradient& gradient)
    {
        if (fillAlignedLinearGradientOverVertical (cv, r, ground, gradient))
            return;
        fillLinearGradient (cv, r, ground);
        fillLinearGradient (cv, r, gradient);
    }

   #if ! PELORBANK_JUCE705_ROUTES
    // The plain drawing alone: no route here depends on the framework's private arithmetic.
    void fillLinearGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient)
    {
        auto& g = cv.graphics();
        g.setGradientFill (gradient);
        g.fillRect (r);
    }

    void fillLinearGradientPath (render::Canvas& cv, const juce::Path& path, const juce::ColourGradient& gradient)
    {
        auto& g = cv.graphics();
        g.setGradientFill (gradient);
        g.fillPath (path);
    }

    // finishRow is never called here, since nothing is drawn.
    bool fillAlignedLinearGradientOver (render::Canvas&, juce::Rectangle<float>, juce::Colour, const juce::ColourGradient&, const RowFinish&)
    {
        return false;
    }

    bool fillAlignedLinearGradientOverVertical (render::Canvas&, juce::Rectangle<float>, const juce::ColourGradient&, const juce::ColourGradient&)
    {
        return false;
    }

    void fillRadialGradientInPath (render::Canvas& cv, const juce::Path& clipPath, juce::Rectangle<float> r,
                                   const juce::ColourGradient& gradient)
    {
        auto& g = cv.graphics();
        // Restores the clip when the fill ends, so later drawing on the shared context is not
        // confined to clipPath.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (clipPath);
        g.setGradientFill (gradient);
        g.fillRect (r);
    }

    bool fillAlignedRadialGradient (render::Canvas&, juce::Rectangle<float>, const juce::ColourGradient&)
    {
        return false;
    }

    bool fillAlignedRadialGradient (render::Canvas&, juce::Rectangle<float>, const juce::ColourGradient&, juce::Colour)
    {
        return false;
    }
   #endif
}
