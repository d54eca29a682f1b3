#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui
{
    struct FaceCv;

    // g.strokePath (path, type, transform), its outline kept by everything it
    // depends on, so a dial's ticks and arcs are outlined once, not on every draw.
    void strokeKept (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type,
                     const juce::AffineTransform& transform = {});

    // The same in colour through a Cv whose context carries only its clip and
    // transform, the steps of its fill kept as well: the context's colour is
    // set, and the fill is the context's own, step for step.
    void strokeKept (FaceCv& cv, juce::Colour colour, const juce::Path& path, const juce::PathStrokeType& type,
                     const juce::AffineTransform& transform = {});
}
