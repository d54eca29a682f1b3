#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace pelorbank::ui
{
// Snaps any proposed window width to the nearest of a few fixed face scales,
// so the face is only ever drawn at sizes it was designed to look right at.
class SnapConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    // Window scales on offer, as fractions of the 1040 x 640 design size.
    static constexpr std::array<float, 5> scales { 0.75f, 1.0f, 1.25f, 1.5f, 1.6f };

    // The scale nearest to a proposed width; a tie keeps the earlier choice,
    // starting from 1.0.
    static float nearestScale (float proposedWidth) noexcept;

    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override;
};
} // namespace pelorbank::ui
