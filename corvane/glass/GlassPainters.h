#pragma once

#include <juce_graphics/juce_graphics.h>

// The glass kit's two surface painters. Both draw nothing for an empty
// rectangle.
namespace corvane::glass
{
    // A raised glass body tinted from colour a (bottom, glow) to b (top, rim).
    void paintGlassPanel (juce::Graphics& g, juce::Rectangle<float> rect,
                          juce::Colour a, juce::Colour b, float cornerRadius, bool pressed);

    // A recessed glass field, the resting state of buttons and combo boxes.
    void paintGlassInset (juce::Graphics& g, juce::Rectangle<float> rect,
                          float cornerRadius, bool hover, bool pressed);
}
