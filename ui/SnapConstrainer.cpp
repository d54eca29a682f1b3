#include "ui/SnapConstrainer.h"

#include "ui/DesignSpace.h"

#include <cmath>

namespace pelorbank::ui
{
float SnapConstrainer::nearestScale (float proposedWidth) noexcept
{
    float chosen = 1.0f;
    for (const float candidate : scales)
        if (std::abs (proposedWidth - design::width * candidate) < std::abs (proposedWidth - design::width * chosen))
            chosen = candidate;
    return chosen;
}

void SnapConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                   const juce::Rectangle<int>&,
                                   const juce::Rectangle<int>&,
                                   bool, bool, bool, bool)
{
    // Only the size is decided here; the framework's own limit and aspect
    // rules would move the result off the scale table.
    const float scale = nearestScale (static_cast<float> (bounds.getWidth()));
    bounds.setSize (juce::roundToInt (design::width * scale), juce::roundToInt (design::height * scale));
}
} // namespace pelorbank::ui
