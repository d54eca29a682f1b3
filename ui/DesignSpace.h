#pragma once

#include "ui/LiveLayout.h"

#include <juce_graphics/juce_graphics.h>

// The face is laid out in a fixed space of design units; every size on screen
// is a design size times the window's scale.
namespace pelorbank::ui::design
{
constexpr float width = 1040.0f;  // design units across the whole face
constexpr float height = 640.0f;  // design units down the whole face

// Where the meters, scales and history graph live, and the graph inside it:
// their rows of the live region's table.
inline const juce::Rectangle<float> liveArea { liveLayout.area.x, liveLayout.area.y, liveLayout.area.w, liveLayout.area.h };
inline const juce::Rectangle<float> graphArea { liveLayout.graph.x, liveLayout.graph.y, liveLayout.graph.w, liveLayout.graph.h };
} // namespace pelorbank::ui::design
