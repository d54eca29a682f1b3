#pragma once

#include "ui/render/Canvas.h"
#include "ui/render/SoftShadow.h"

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui
{
    struct DialGeometry;

    // The face's cool glow from the top-left, scaled by strength.
    juce::ColourGradient glowGradient (float strength);

    // The face's grounds through a Cv, whose gradients take the faster route
    // to the framework's pixels: the glow, the shadow under the header with
    // the line above the bottom strip, and the header's and the strip's panels.
    void fillGlow (render::Canvas& cv, juce::Rectangle<float> r);
    void fillClippedBand (render::Canvas& cv, juce::Rectangle<float> r);
    void fillVerticalGradient (render::Canvas& cv, juce::Rectangle<float> r, bool raised);

    // Additive grain that depends only on the pixel coordinates; r (pixels) is
    // clipped to the image in place.
    void addGrain (juce::Image& image, juce::Rectangle<int>& r, float amount);

    // fillGlow, and on the glow's pixel rows within grainRows the grain of
    // addGrain, laid in one pass where the glow fills whole pixels across the
    // image's full width. Returns the rows grained, which the caller's own
    // grain must leave out; none when the glow was drawn alone.
    juce::Range<int> fillGlowWithGrain (render::Canvas& cv, juce::Rectangle<float> r, juce::Range<int> grainRows, float amount);

    // Multiplicative grain inside a rounded rectangle given in design units.
    void addRoundedGrain (render::Canvas& cv, juce::Rectangle<float> r, float cornerRadius, float amount);

    // The static body of a dial centred at (cx, cy): shadow, knurl, cap, grain and rim lights.
    void paintKnobBody (render::Canvas& cv, float cx, float cy, const DialGeometry& geometry);

    // An alpha fraction as a byte: 0 at or below 0, 255 at or above 1, else rounded.
    juce::uint8 alphaByte (float fraction) noexcept;
}
