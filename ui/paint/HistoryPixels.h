#pragma once

// The float pixel arithmetic of the history graph's columns, column by
// column; the block painter (ui/render/HistoryColumns) does the same in lanes.

#include "ui/paint/LiveLayer.h"

#include <algorithm>
#include <cstdint>

namespace pelorbank::ui::historypixels
{
constexpr float unitShadeOpacity = 0.14f;      // the slow unit reduction darkens the curtain this much
constexpr float levelLineOpacity = 0.42f;

struct Rgb
{
    float r, g, b;
};

inline Rgb rgbOf (juce::Colour c) noexcept
{
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() };
}

// mixColour between two fixed colours, taken row after row without building
// colour objects: the same bytes, as fractions.
struct ColourRamp
{
    float from[3] {}, step[3] {};

    ColourRamp() = default;
    ColourRamp (juce::Colour a, juce::Colour b) noexcept
    {
        const juce::uint8 ab[3] = { a.getRed(), a.getGreen(), a.getBlue() };
        const juce::uint8 bb[3] = { b.getRed(), b.getGreen(), b.getBlue() };
        for (int i = 0; i < 3; ++i)
        {
            from[i] = static_cast<float> (ab[i]) / 255.0f;
            step[i] = static_cast<float> (bb[i]) / 255.0f - from[i];
        }
    }

    static float quantised (float value) noexcept
    {
        if (! (value > 0.0f))
            return 0.0f;
        if (value >= 1.0f)
            return 1.0f;
        // Half away from zero, as lround, without the library call: the
        // fraction of a positive value below 255 is exact.
        const float x = 255.0f * value;
        const int whole = static_cast<int> (x);
        return static_cast<float> (x - static_cast<float> (whole) >= 0.5f ? whole + 1 : whole) / 255.0f;
    }

    Rgb at (float t) const noexcept
    {
        return { quantised (from[0] + step[0] * t), quantised (from[1] + step[1] * t), quantised (from[2] + step[2] * t) };
    }
};

// A premultiplied pixel built up in floats, layer over layer.
struct Pixel
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    void over (const Rgb& c, float alpha) noexcept
    {
        const float keep = 1.0f - alpha;
        r = alpha * c.r + keep * r;
        g = alpha * c.g + keep * g;
        b = alpha * c.b + keep * b;
        a = alpha + keep * a;
    }

    static std::uint32_t byteOf (float x) noexcept
    {
        if (! (x > 0.0f))
            return 0;
        if (x >= 1.0f)
            return 255;
        return static_cast<std::uint32_t> (x * 255.0f + 0.5f);
    }

    // Blue, green, red, alpha in memory; a colour never above its alpha, so
    // the 8-bit blend cannot carry into the next channel.
    std::uint32_t pack() const noexcept
    {
        const auto alpha = byteOf (a);
        return (alpha << 24) | (std::min (byteOf (r), alpha) << 16)
             | (std::min (byteOf (g), alpha) << 8) | std::min (byteOf (b), alpha);
    }
};

// The span of a line through a column and the midpoints toward its neighbours.
struct Span
{
    float lo, hi;
};

inline float clamp01 (float x) noexcept
{
    return std::min (std::max (x, 0.0f), 1.0f);
}
} // namespace pelorbank::ui::historypixels

namespace pelorbank::ui
{
// What every column of one paint shares: colours of the style and whether the glow shows.
struct LiveLayer::TraceStyle
{
    historypixels::Rgb accent, levelFill, rmsLineColour, unitShade;
    bool glowing = false;
};

// What one column draws apart from the rows' own terms: where its fills,
// lines and curtain lie, the curtain's colours, and the glow grid around it.
struct LiveLayer::TraceColumn
{
    bool valid = false;
    float levelTop = 0.0f, rmsTop = 0.0f, reductionBottom = 0.0f, unitBottom = 0.0f, depth = 0.0f;
    historypixels::Span levelLine {}, rmsLine {}, reductionLine {};
    float curtainEnd = 0.0f;
    historypixels::ColourRamp reductionFill;
    const float* glowLeft = nullptr;
    const float* glowRight = nullptr;
    float glowFraction = 0.0f;
    int glowReach = 0; // grid rows below which the two glow columns may be other than zero
};
} // namespace pelorbank::ui
