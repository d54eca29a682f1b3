#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace pelorbank::ui
{
    // The linear mix of two 0xRRGGBB colours (alpha ignored), opaque; t is not clamped.
    juce::Colour mixColour (juce::uint32 rgbA, juce::uint32 rgbB, float t) noexcept;
    juce::Colour mixColour (juce::Colour a, juce::Colour b, float t) noexcept;

    // The colour of a gain reduction in dB on the face's 0..15 dB scale.
    juce::Colour gainReductionColour (float dB) noexcept;

    // 256 colours over 0..15 dB; each entry 0xAARRGGBB, so blue, green, red,
    // alpha in memory on a little-endian machine, as image pixels are.
    using GainReductionRamp = std::array<juce::uint32, 256>;

    void buildGainReductionRamp (GainReductionRamp& entries) noexcept;
}
