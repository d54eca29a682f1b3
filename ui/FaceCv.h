#pragma once

#include "ui/render/Canvas.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <utility>

namespace pelorbank::ui
{
    struct DialGeometry;

    // What a face painter draws into: the render canvas (an image, the scale
    // and origin that map design units to its pixels, and an optional clip),
    // which it hands to the fast routes as it stands. Made on the stack for
    // one paint call; its graphics context is made only when first needed.
    struct FaceCv : render::Canvas
    {
        FaceCv() = default;
        FaceCv (juce::Image* image, float pixelsPerUnit, float x, float y, juce::Rectangle<int> pixelClip = {},
                std::unique_ptr<juce::Graphics> madeContext = {})
            : render::Canvas { image, pixelsPerUnit, x, y, pixelClip, std::move (madeContext) }
        {
        }

        // The pixels of a design area (widened to whole pixels and a little
        // more), within this Cv's clip: a clip for a drawing that stays inside the area.
        juce::Rectangle<int> clipAround (juce::Rectangle<float> reach) const;

        // A context on image scaled by scale (origin 0, 0), clipped when clip has positive size.
        static std::unique_ptr<juce::Graphics> openContext (juce::Image& image, float scale, juce::Rectangle<int> clip);

        // Multiplicative grain inside a rounded rectangle given in design units.
        static void addRoundedGrain (FaceCv& cv, juce::Rectangle<float> r, float cornerRadius, float amount);

        // The static body of a dial centred at (cx, cy): shadow, knurl, cap, grain and rim lights.
        static void paintKnobBody (FaceCv& cv, float cx, float cy, const DialGeometry& geometry);

        // A 1-unit arc around (cx, cy); angles in radians from 3 o'clock, clockwise on screen.
        static void strokeArc (juce::Graphics& g, float cx, float cy, float radius,
                               float from, float to, juce::Colour colour);
    };
}
