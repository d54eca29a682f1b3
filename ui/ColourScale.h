#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <iterator>

namespace pelorbank::ui
{
    // The linear mix of two 0xRRGGBB colours (alpha ignored), opaque; t is not clamped.
    juce::Colour mixColour (juce::uint32 rgbA, juce::uint32 rgbB, float t) noexcept;
    juce::Colour mixColour (juce::Colour a, juce::Colour b, float t) noexcept;

    // Where the gain-reduction colours (palette::reductionScale) stand on the
    // face's 0..15 dB scale, in dB; between two stops the colour is mixed.
    inline constexpr float reductionStopsDb[] = { 0.0f, 1.0f, 2.0f, 3.0f, 4.5f, 6.0f, 9.0f, 12.0f, 15.0f };
    // The foot of every gain-reduction scale on the face: its last stop.
    inline constexpr float deepestReductionDb = reductionStopsDb[std::size (reductionStopsDb) - 1];

    // The colour of a gain reduction in dB on the face's 0..15 dB scale.
    juce::Colour gainReductionColour (float dB) noexcept;

    // The scale's colours down a vertical gradient from 0 dB at y top to the
    // foot at y bottom, each stop where the square-root scale puts its depth:
    // the gutter beside the graph and the gain-reduction meter alike.
    juce::ColourGradient gainReductionGradient (float top, float bottom);

    // 256 colours over 0..15 dB; each entry 0xAARRGGBB, so blue, green, red,
    // alpha in memory on a little-endian machine, as image pixels are.
    using GainReductionRamp = std::array<juce::uint32, 256>;

    void buildGainReductionRamp (GainReductionRamp& entries) noexcept;
}
