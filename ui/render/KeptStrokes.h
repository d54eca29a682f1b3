#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui::render
{
    struct Canvas;
}

namespace pelorbank::ui
{
    // g.strokePath (path, type, transform), its outline kept by everything it
    // depends on, so a dial's ticks and arcs are outlined once, not on every draw.
    void strokeKept (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type,
                     const juce::AffineTransform& transform = {});

    // The same in colour on a canvas whose context carries only its clip and
    // transform, the steps of its fill kept as well: the context's colour is
    // set, and the fill is the context's own, step for step.
    void strokeKept (render::Canvas& cv, juce::Colour colour, const juce::Path& path, const juce::PathStrokeType& type,
                     const juce::AffineTransform& transform = {});
}
