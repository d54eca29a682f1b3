#pragma once

#include "ui/FacePalette.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// Colours of the live region that depend on the limiting style.
namespace pelorbank::ui::live
{
constexpr juce::uint32 clearAccent = 0xA6DCFF;
constexpr juce::uint32 punchAccent = 0x22CCFF;
constexpr juce::uint32 denseAccent = 0x4A84FF;

constexpr juce::uint32 pink = palette::pink;
constexpr juce::uint32 light = palette::light;
constexpr juce::uint32 darkText = palette::darkText;
constexpr juce::uint32 shadowColour = palette::shadow;
constexpr juce::uint32 veil = 0x0A0E15;       // also the graph's backdrop
constexpr juce::uint32 segmentLine = palette::ground;

// Any style outside the three draws as "Punch".
inline juce::uint32 accentRgb (std::int32_t style) noexcept
{
    return style == 0 ? clearAccent : style == 2 ? denseAccent : punchAccent;
}

inline juce::Colour accentColour (std::int32_t style, juce::uint8 alpha = 255) noexcept
{
    return juce::Colour (0xff000000u | accentRgb (style)).withAlpha (alpha);
}

// How far the graph's level fill moves from the accent toward grey.
inline float levelFillMix (std::int32_t style) noexcept
{
    return style == 0 ? 0.62f : style == 2 ? 0.36f : 0.6f;
}

inline juce::Colour opaque (juce::uint32 rgb) noexcept { return juce::Colour (0xff000000u | rgb); }

// Alpha fractions of the design as bytes (fraction x 255, ties to even).
constexpr juce::uint8 alpha0_05 = 13;
constexpr juce::uint8 alpha0_06 = 15;
constexpr juce::uint8 alpha0_085 = 22;
constexpr juce::uint8 alpha0_16 = 41;
constexpr juce::uint8 alpha0_55 = 140;
constexpr juce::uint8 alpha0_9 = 230;
constexpr juce::uint8 alpha0_95 = 242;

// dB positions of the gain-reduction colour stops; the colours are gainReductionColour's own.
constexpr float reductionStopsDb[] = { 0.0f, 1.0f, 2.0f, 3.0f, 4.5f, 6.0f, 9.0f, 12.0f, 15.0f };
} // namespace pelorbank::ui::live
