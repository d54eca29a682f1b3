#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace pelorbank::ui::render
{
    // The change of a pixel for each hash sum, and the sums from which it
    // reaches each step up and each step down; the change never falls as
    // the sum grows, so a pixel's change is the count of steps it passes.
    struct GrainSteps
    {
        static constexpr int maxSteps = 16;
        int deltas[511];
        int upFrom[maxSteps];   // sum at which the change first reaches +1, +2, ...
        int downTo[maxSteps];   // last sum at which the change is still -1, -2, ...
        int ups = 0, downs = 0;
        bool fewSteps = true;   // few enough to count on the vector path

        explicit GrainSteps (float amount) noexcept
        {
            for (int n = 0; n < 511; ++n)
                deltas[n] = (int) std::lround (((float) n / 255.0f - 1.0f) * amount);

            const int top = std::min (255, deltas[510]);
            const int bottom = std::min (255, -deltas[0]);
            fewSteps = top <= maxSteps && bottom <= maxSteps;
            if (! fewSteps)
                return;

            for (int step = 1; step <= top; ++step)
                for (int n = 0; n < 511; ++n)
                    if (deltas[n] >= step) { upFrom[ups++] = n; break; }
            for (int step = 1; step <= bottom; ++step)
                for (int n = 510; n >= 0; --n)
                    if (deltas[n] <= -step) { downTo[downs++] = n; break; }
        }
    };

    // One row's additive grain: width pixels from column firstX of pixel row
    // y, line at the first of them.
    void addGrainToRow (juce::uint8* line, int pixelStride, int firstX, int y, int width, const GrainSteps& steps) noexcept;

    // The multiplicative grain of a rounded rectangle over area (pixels, within
    // bits' image): shape is the rectangle in pixels, corner its corner radius
    // in pixels, strength the grain's depth.
    void addRoundedGrain (const juce::Image::BitmapData& bits, juce::Rectangle<int> area, juce::Rectangle<float> shape,
                          float corner, float strength);
}
