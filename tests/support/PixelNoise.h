#pragma once

#include <juce_graphics/juce_graphics.h>

#include <random>

namespace pelorbank::test
{
// Premultiplied pixels of every kind, the extremes included: the ground that
// a fast fill and the framework's fill are compared over.
inline juce::Image noiseImage (int w, int h, unsigned seed)
{
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    std::mt19937 random (seed);
    juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = bits.getPixelPointer (x, y);
            const auto pick = random() % 8;
            const auto alpha = (juce::uint8) (pick == 0 ? 0 : pick == 1 ? 255 : random() % 256);
            for (int c = 0; c < 3; ++c)
            {
                const auto extreme = random() % 4;
                p[c] = (juce::uint8) (extreme == 0 ? 0 : extreme == 1 ? alpha : random() % (alpha + 1u));
            }
            p[3] = alpha;
        }
    return image;
}
} // namespace pelorbank::test
