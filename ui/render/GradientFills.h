#pragma once

#include "ui/render/Canvas.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace pelorbank::ui
{
    // Fills r (design units) on cv with a linear gradient: the pixels of
    // cv.graphics() with the gradient set and r filled, in a fraction of the
    // time over large areas. Only for a canvas whose context carries nothing more
    // than its own clip and transform; a radial gradient, or a target that is
    // not a software ARGB image, is drawn by the framework itself.
    void fillLinearGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient);

    // The same for a path (design units): cv.graphics() with the gradient set
    // and the path filled, under the same conditions.
    void fillLinearGradientPath (render::Canvas& cv, const juce::Path& path, const juce::ColourGradient& gradient);

    // Fills r (design units) on cv with an opaque ground colour and the
    // linear gradient over it, as two fills of r would, when r lands on
    // whole pixels; returns false, having drawn nothing, when it does not
    // (or the ground is not opaque, or the framework must draw it).
    // finishRow, when given, is called on each row as soon as it is laid,
    // with the image row's first pixel, the pixel row, and the columns laid.
    using RowFinish = std::function<void (juce::uint32* line, int y, int x, int width)>;
    bool fillAlignedLinearGradientOver (render::Canvas& cv, juce::Rectangle<float> r, juce::Colour ground,
                                        const juce::ColourGradient& gradient, const RowFinish& finishRow = {});

    // The same over an opaque vertical gradient instead of a colour (two
    // gradient fills of r); false, having drawn nothing, where the ground is
    // not opaque and vertical or the conditions above do not hold.
    bool fillAlignedLinearGradientOverVertical (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& ground,
                                                const juce::ColourGradient& gradient);

    // r (design units) filled on cv with an opaque ground colour, then with
    // the linear gradient: in one pass where r lands on whole pixels.
    void fillColourThenGradient (render::Canvas& cv, juce::Rectangle<float> r, juce::Colour ground, const juce::ColourGradient& gradient);

    // r filled with the ground gradient, then with the gradient over it: in
    // one pass where r lands on whole pixels and the ground is opaque and vertical.
    void fillGradientThenGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& ground,
                                   const juce::ColourGradient& gradient);

    // Fills r (design units) on cv with a radial gradient inside clipPath:
    // the pixels of cv.graphics() with its clip reduced to the path, the
    // gradient set and r filled (the framework draws what this cannot).
    void fillRadialGradientInPath (render::Canvas& cv, const juce::Path& clipPath, juce::Rectangle<float> r,
                                   const juce::ColourGradient& gradient);

    // Fills r (design units) on cv with a radial gradient when r lands on
    // whole pixels, as cv.graphics() would with the gradient set and r
    // filled; returns false, having drawn nothing, when the framework must
    // draw it (r on fractional pixels, or the cases fillLinearGradient leaves to it).
    bool fillAlignedRadialGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient);

    // The same over an opaque ground filled first across r, in one pass: the
    // pixels of r filled with ground and then with the gradient. False, having
    // drawn nothing, where the call above would be, or for a ground not opaque.
    bool fillAlignedRadialGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient, juce::Colour ground);
}
