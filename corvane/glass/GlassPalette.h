#pragma once

#include <juce_graphics/juce_graphics.h>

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

    // The kit's other alphas, as bytes.
    namespace alpha
    {
        constexpr juce::uint8 clear = 0;
        constexpr juce::uint8 focusRing = 166;       // keyboard focus around a control
        constexpr juce::uint8 hoverRing = 64;        // a dial's ring under the mouse
        constexpr juce::uint8 majorTick = 140;       // a dial's scale, every fifth tick
        constexpr juce::uint8 minorTick = 82;        // and the ticks between
        constexpr juce::uint8 disabledText = 102;    // a slider's value, disabled
        constexpr juce::uint8 engraved = 140;        // the engraved shadow under a lit toggle's text
        constexpr juce::uint8 trackShade = 115;      // a slider track's inner shadow
        constexpr juce::uint8 trackLight = 15;       // the catch light outside a track
        constexpr juce::uint8 trackFill = 51;        // the accent along a track's value
        constexpr juce::uint8 pointer = 235;         // a dial's pointer; a slider cap's grip
        constexpr juce::uint8 dialRing = 230;
        constexpr juce::uint8 valueArcGlow = 41;
        constexpr juce::uint8 editingOutline = 153;
        constexpr juce::uint8 buttonDrop = 56;       // under a raised accent button; and its glow
        constexpr juce::uint8 bottomGlow = 46;       // light along an accent button's bottom
        constexpr juce::uint8 accentSheen = 107;     // the light over an accent button's top
        constexpr juce::uint8 accentSheenMiddle = 56;
        constexpr juce::uint8 pressedSheen = 46;     // the same, pressed
        constexpr juce::uint8 pressedSheenMiddle = 26;
        constexpr juce::uint8 accentInnerLine = 153; // the lit line inside an accent button's rim
        constexpr juce::uint8 pressedInnerLine = 76;
        constexpr juce::uint8 accentEdge = 115;
        constexpr juce::uint8 pressedShadeTop = 107; // a pressed accent button's shade
        constexpr juce::uint8 pressedShadeMiddle = 41;
        constexpr juce::uint8 plainDrop = 66;        // under a raised plain button
        constexpr juce::uint8 plainRing = 26;        // a plain button's dark ring; a cap's inner ring
        constexpr juce::uint8 sunkShadeTop = 76;     // a pressed plain button's shade
        constexpr juce::uint8 sunkShadeMiddle = 31;
        constexpr juce::uint8 sunkLight = 13;
        constexpr juce::uint8 plainTopLine = 28;     // a raised plain button's lit top line
        constexpr juce::uint8 plainTopLineHover = 41;
        constexpr juce::uint8 plainSheen = 13;       // and the light below it
        constexpr juce::uint8 plainSheenHover = 18;
        constexpr juce::uint8 rimLine = 242;         // the rim around buttons and caps
        constexpr juce::uint8 capShadow = 122;       // a cap's drop shadow, from its centre out
        constexpr juce::uint8 capShadowAt60 = 82;
        constexpr juce::uint8 capShadowAt78 = 33;
        constexpr juce::uint8 capShadowAt91 = 10;
        constexpr juce::uint8 capSheen = 17;
        constexpr juce::uint8 capShade = 87;         // along a cap's bottom
        constexpr juce::uint8 tooltip = 251;         // a tooltip's box
        constexpr juce::uint8 tooltipTopLine = 14;
    }

    inline juce::Colour colour (juce::uint32 argb) noexcept { return juce::Colour (argb); }

    // A colour with an 8-bit alpha.
    inline juce::Colour colour (juce::uint32 argb, int alpha) noexcept
    {
        return juce::Colour (argb).withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
    }
}
