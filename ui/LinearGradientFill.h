#pragma once

#include "ui/FaceCv.h"

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui
{
    // Fills r (design units) on cv with a linear gradient: the pixels of
    // cv.graphics() with the gradient set and r filled, in a fraction of the
    // time over large areas. Only for a Cv whose context carries nothing more
    // than its own clip and transform; a radial gradient, or a target that is
    // not a software ARGB image, is drawn by the framework itself.
    void fillLinearGradient (FaceCv& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient);

    // Fills r (design units) on cv with a radial gradient when r lands on
    // whole pixels, as cv.graphics() would with the gradient set and r
    // filled; returns false, having drawn nothing, when the framework must
    // draw it (r on fractional pixels, or the cases fillLinearGradient leaves to it).
    bool fillAlignedRadialGradient (FaceCv& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient);

    // The same over an opaque ground filled first across r, in one pass: the
    // pixels of r filled with ground and then with the gradient. False, having
    // drawn nothing, where the call above would be, or for a ground not opaque.
    bool fillAlignedRadialGradient (FaceCv& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient, juce::Colour ground);
}
