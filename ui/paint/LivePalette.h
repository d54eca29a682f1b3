#pragma once

#include "processor/ParameterRows.h"
#include "ui/FacePalette.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// The live region's own colours: the veil; the styles' accents are their rows'.
namespace pelorbank::ui::live
{
constexpr juce::uint32 veil = 0x0A0E15;       // also the graph's backdrop

// Any style outside the table draws as the default one.
inline juce::uint32 accentRgb (std::int32_t style) noexcept
{
    return pelorbank::processor::styleRow (style).accent;
}

inline juce::Colour accentColour (std::int32_t style, juce::uint8 alpha = 255) noexcept
{
    return palette::withAlpha (accentRgb (style), alpha);
}

// How far the graph's level fill moves from the accent toward grey.
inline float levelFillMix (std::int32_t style) noexcept
{
    return pelorbank::processor::styleRow (style).levelFillMix;
}
} // namespace pelorbank::ui::live
