#pragma once

#include "corvane/glass/GlassPalette.h"

#include <juce_graphics/juce_graphics.h>

// The face's colours, each written once, as 0xRRGGBB; painters, the window
// and the live layer take them from here.
namespace pelorbank::ui::palette
{
constexpr juce::uint32 ground = 0x04060B; // the face's base, under everything
constexpr juce::uint32 light = 0xE4EAFF;  // the keys' accent; the live region's reference line, tabs and pills
constexpr juce::uint32 pink = 0xFF6AD5;   // loudness: its value, trace, bar and target

// Texts: bright and muted are the glass kit's, the face's own captions dimmer.
constexpr juce::uint32 text = corvane::glass::palette::ink & 0xFFFFFFu;
constexpr juce::uint32 mutedText = corvane::glass::palette::label & 0xFFFFFFu;
constexpr juce::uint32 caption = 0x828A96; // captions at rest, scale numbers

inline juce::Colour opaque (juce::uint32 rgb) noexcept { return juce::Colour (0xff000000u | rgb); }
} // namespace pelorbank::ui::palette
