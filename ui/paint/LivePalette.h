#pragma once

#include "ui/FacePalette.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// The live region's own colours: the accents of the limiting styles, and the veil.
namespace pelorbank::ui::live
{
constexpr juce::uint32 clearAccent = 0xA6DCFF;
constexpr juce::uint32 punchAccent = 0x22CCFF;
constexpr juce::uint32 denseAccent = 0x4A84FF;

constexpr juce::uint32 veil = 0x0A0E15;       // also the graph's backdrop

// Any style outside the three draws as "Punch".
inline juce::uint32 accentRgb (std::int32_t style) noexcept
{
    return style == 0 ? clearAccent : style == 2 ? denseAccent : punchAccent;
}

inline juce::Colour accentColour (std::int32_t style, juce::uint8 alpha = 255) noexcept
{
    return palette::withAlpha (accentRgb (style), alpha);
}

// How far the graph's level fill moves from the accent toward grey.
inline float levelFillMix (std::int32_t style) noexcept
{
    return style == 0 ? 0.62f : style == 2 ? 0.36f : 0.6f;
}
} // namespace pelorbank::ui::live
