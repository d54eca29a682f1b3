#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui
{
    // A soft shadow of path (design units) composited into target: blurred by
    // blur design units, moved by offset design units (which also carries the
    // minus origin of the caller's canvas), limited to clip when it has size.
    void softShadow (juce::Image& target, float scale, const juce::Path& path, juce::Colour colour,
                     float blur, juce::Point<float> offset, juce::Rectangle<int> clip);

    // Three running-sum box passes of the given radius over n samples at a stride;
    // samples outside the line count as 0. scratch holds at least n floats.
    void boxBlur (float* samples, int n, int stride, int radius, float* scratch) noexcept;

    // The pixel radius of the shadow's box passes for a blur in pixels; 0 means no blur.
    int shadowBoxRadius (float blurPixels) noexcept;
}
