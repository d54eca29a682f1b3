#pragma once

#include <juce_graphics/juce_graphics.h>

// The face is laid out in a fixed space of design units; every size on screen
// is a design size times the window's scale.
namespace pelorbank::ui::design
{
constexpr float width = 1040.0f;  // design units across the whole face
constexpr float height = 640.0f;  // design units down the whole face

// Where the meters, scales and history graph live.
inline const juce::Rectangle<float> liveArea { 0.0f, 36.0f, 932.0f, 496.0f };
// The history graph inside it.
inline const juce::Rectangle<float> graphArea { 28.0f, 36.0f, 760.0f, 496.0f };
} // namespace pelorbank::ui::design
