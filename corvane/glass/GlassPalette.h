#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// The glass kit's colours (ARGB).
namespace corvane::glass::palette
{
    constexpr juce::uint32 background = 0xff050608;  // window background
    constexpr juce::uint32 ink        = 0xfff2f5f8;  // bright text
    constexpr juce::uint32 label      = 0xffc4cad3;  // dim text
    constexpr juce::uint32 panel      = 0xff1b1f26;
    constexpr juce::uint32 card       = 0xff14161c;  // tooltips
    constexpr juce::uint32 body       = 0xff242933;
    constexpr juce::uint32 rim        = 0xff272c35;
    constexpr juce::uint32 muted      = 0xff79818c;
    constexpr juce::uint32 tick       = 0xff4e555f;
    constexpr juce::uint32 track      = 0xff10141a;
    constexpr juce::uint32 darkText   = 0xff0b0d11;  // text on an accent-filled button
    constexpr juce::uint32 black      = 0xff000000;
    constexpr juce::uint32 white      = 0xffffffff;

    constexpr juce::uint32 defaultAccent  = 0xffff4a2b;
    constexpr juce::uint32 defaultAccent2 = 0xffff7861;

    // Alphas the accent is laid at.
    constexpr juce::uint8 menuHighlightAlpha = 230;
    constexpr juce::uint8 selectionAlpha = 89;   // selected text; the halo of a dial's dot

    inline juce::Colour colour (juce::uint32 argb) noexcept { return juce::Colour (argb); }

    // A colour with an 8-bit alpha.
    inline juce::Colour colour (juce::uint32 argb, int alpha) noexcept
    {
        return juce::Colour (argb).withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
    }

    // An alpha given as a fraction, stored as fraction x 255 rounded to even.
    inline juce::uint8 alphaOf (double fraction) noexcept
    {
        return (juce::uint8) juce::jlimit (0.0, 255.0, std::nearbyint (fraction * 255.0));
    }

    inline juce::Colour colourWithFraction (juce::uint32 argb, double fraction) noexcept
    {
        return juce::Colour (argb).withAlpha (alphaOf (fraction));
    }
}
