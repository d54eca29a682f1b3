#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace corvane::glass
{
    // Pre-rendered knob caps (drop shadow, glass body, rim and accent-tinted
    // highlights), one per cap size, re-rendered when the quantised accent or
    // the display scale changes. Least recently used sizes make way.
    class KnobCapCache
    {
    public:
        static constexpr int capacity = 24;

        struct Entry
        {
            int sizePx = 0;               // 0 while free
            juce::uint32 colourKey = 0;   // quantised accent the cap was tinted with
            juce::Image image;
            float scale = 0.0f;           // display scale the image was rendered at
            juce::uint64 lastUse = 0;
        };

        // The cap image for a size (logical pixels) and display scale, tinted
        // from accent.
        juce::Image get (int sizePx, float scale, juce::Colour accent);

        const std::array<Entry, capacity>& getEntries() const noexcept { return entries; }

        // The accent with its hue rounded to 1/24 and its saturation and
        // brightness to 1/16, opaque: close accents share caps.
        static juce::uint32 quantiseAccent (juce::Colour accent) noexcept;

        static juce::Image renderCap (int sizePx, juce::uint32 colourKey, float scale);

    private:
        juce::uint64 stamp = 0;
        std::array<Entry, capacity> entries;
    };

    // Draws a cap image centred on centre at its logical size for the
    // context's physical pixel scale.
    void drawCap (juce::Graphics& g, const juce::Image& cap, juce::Point<float> centre);

    // The physical pixel scale of a context, at least 1.
    float displayScaleOf (juce::Graphics& g) noexcept;
}
