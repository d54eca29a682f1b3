#pragma once

#include "corvane/glass/GlassPalette.h"

#include <juce_graphics/juce_graphics.h>

// The face's colours, each written once, as 0xRRGGBB; painters, the window
// and the live layer take them from here. The styles' accents are the style
// rows' (processor/Styles.h), which the processor shares.
namespace pelorbank::ui::palette
{
constexpr juce::uint32 ground = 0x04060B; // the face's base, under everything
constexpr juce::uint32 light = 0xE4EAFF;  // the live region's reference line, tabs and pills; the menus' accent
constexpr juce::uint32 keyAccent = light;  // the keys' lamps and lit legends
constexpr juce::uint32 pink = 0xFF6AD5;   // loudness: its value, trace, bar and target
constexpr juce::uint32 palePink = 0xFFE6F7; // the momentary loudness line
constexpr juce::uint32 targetTabText = 0x2A0820; // on the pink target tab

// Texts: bright and muted are the glass kit's, the face's own captions dimmer.
constexpr juce::uint32 text = corvane::glass::palette::ink & 0xFFFFFFu;
constexpr juce::uint32 mutedText = corvane::glass::palette::label & 0xFFFFFFu;
constexpr juce::uint32 caption = 0x828A96; // captions at rest, scale numbers

// The live region's scaffold and graph.
constexpr juce::uint32 grid = 0xB2C6E4;
constexpr juce::uint32 trough = corvane::glass::palette::panel & 0xFFFFFFu; // under the meter bars
constexpr juce::uint32 levelGrey = 0xB7BDC7; // the peak-level fill leans toward this grey
constexpr juce::uint32 rmsGrey = 0x939AA5;   // the rms fill toward this one; loudness far under its target
constexpr juce::uint32 lineTint = 0xFFF4E0;  // warms the gain-reduction line
constexpr juce::uint32 tagText = 0x200A06;   // on a peak's tag

// The gain-reduction scale, deep red at no reduction up to pale cream at 15 dB.
constexpr juce::uint32 reductionScale[] = { 0x4A1418, 0xA8201F, 0xDC3420, 0xF65420, 0xFF7424,
                                            0xFF9030, 0xFFB448, 0xFFD77C, 0xFFF4D2 };

// Light and shade laid over the face at an alpha.
constexpr juce::uint32 black = corvane::glass::palette::black & 0xFFFFFFu;
constexpr juce::uint32 white = corvane::glass::palette::white & 0xFFFFFFu;
constexpr juce::uint32 glow = 0xD6E4FF;      // cool light from the top left
constexpr juce::uint32 shadow = 0x010205;    // soft shadows of raised parts
constexpr juce::uint32 knobShadow = 0x010105;

// Panels and the edges between them.
constexpr juce::uint32 edge = corvane::glass::palette::rim & 0xFFFFFFu; // separators, a raised panel's top line
constexpr juce::uint32 panelTop = 0x15181E;
constexpr juce::uint32 card = corvane::glass::palette::card & 0xFFFFFFu; // a panel's middle; cards over the graph
constexpr juce::uint32 panelBottom = 0x0C0E12;
constexpr juce::uint32 sunkLine = 0x020306;  // a sunk panel's bottom line
constexpr juce::uint32 cardEdge = 0x353B46;

// Wells cut into the face, and the value editor's field.
constexpr juce::uint32 wellTop = 0x07090D;
constexpr juce::uint32 field = 0x0C0E13;     // a well's bottom; the value editor
constexpr juce::uint32 driveWellRing = 0x090B0F;
constexpr juce::uint32 driveWellTop = 0x030407;
constexpr juce::uint32 driveWellBottom = 0x0B0D12;

// Dials.
constexpr juce::uint32 knobBody = 0x121519;
constexpr juce::uint32 capTop = 0x272A31;
constexpr juce::uint32 capMiddle = 0x1B1E24;
constexpr juce::uint32 capBottom = 0x131519;
constexpr juce::uint32 restingTick = 0xC4CCDA;
constexpr juce::uint32 pointer = 0xE6EAF0;

// Keys.
constexpr juce::uint32 keyTop = 0x23272E;
constexpr juce::uint32 keyBottom = 0x16191F;
constexpr juce::uint32 keyWindow = 0x0A0C10; // the lit legend's window, before the accent
constexpr juce::uint32 darkText = corvane::glass::palette::darkText & 0xFFFFFFu; // text on a light fill

// Alphas of the design, as bytes.
namespace alpha
{
    constexpr juce::uint8 headerShadow = 140;      // the header's shadow where it starts
    constexpr juce::uint8 headerShadowMiddle = 56;
    constexpr juce::uint8 stripLine = 178;         // the line above the bottom strip
    constexpr juce::uint8 raisedSheen = 9;         // under a raised panel's top line
    constexpr juce::uint8 sunkSheen = 15;          // a sunk panel's top line
    constexpr juce::uint8 sunkEdge = 140;          // above a sunk panel's bottom line
    constexpr juce::uint8 knobShadow = 178;
    constexpr juce::uint8 capLight = 38;           // the dial cap lit from above
    constexpr juce::uint8 capShade = 128;          // and shaded below
    constexpr juce::uint8 rimLight = 20;           // a dial body's upper rim
    constexpr juce::uint8 restingTick = 38;
    constexpr juce::uint8 pointerShadow = 153;
    constexpr juce::uint8 tickGlow = 51;           // the glow under a dial's lit ticks
    constexpr juce::uint8 activeTickGlow = 76;     // and while the dial is held
    constexpr juce::uint8 grooveShade = 115;       // a groove's dark line; a key's shaded bottom edge
    constexpr juce::uint8 grooveLight = 13;        // a groove's light line; a well's lip
    constexpr juce::uint8 wellShade = 153;         // a well's shaded top edge
    constexpr juce::uint8 keyLight = 28;           // a key's lit top edge
    constexpr juce::uint8 keyShadow = 140;
    constexpr juce::uint8 disabledContent = 102;   // a disabled key's legend or icon
    constexpr juce::uint8 hairline = 10;           // faint dividers in the header and the target block
    constexpr juce::uint8 driveLip = 23;
    constexpr juce::uint8 panelShadow = 191;
    constexpr juce::uint8 panel = 247;             // the advanced panel and the graph's cards
    constexpr juce::uint8 panelSheen = 15;

    constexpr juce::uint8 clear = 0;               // where a glow or gradient fades out
    constexpr juce::uint8 selection = 76;          // the value editor's selection
    constexpr juce::uint8 peakLevel = 76;          // a meter's peak level, under its rms
    constexpr juce::uint8 focusedOutline = 178;
    constexpr juce::uint8 segmentLine = 140;       // between a meter bar's segments
    constexpr juce::uint8 reductionTick = 230;     // the ticks across the gain-reduction bar
    constexpr juce::uint8 levelFade = 64;          // the rms level's gradient at the bottom
    constexpr juce::uint8 levelMiddle = 178;       // and halfway down
    constexpr juce::uint8 loudnessFade = 46;       // the short-term loudness gradient at the bottom
    constexpr juce::uint8 noticeVeil = 153;        // the graph dimmed under a notice
    constexpr juce::uint8 pillShadow = 153;
    constexpr juce::uint8 cardShadow = 178;
    constexpr juce::uint8 tagShadow = 128;
    constexpr juce::uint8 accentBloom = 41;        // the style's accent glowing in the graph's backdrop
    constexpr juce::uint8 levelGrid = 22;          // the graph's level lines every 6 dB
    constexpr juce::uint8 levelGridMinor = 13;     // and the ones between
    constexpr juce::uint8 timeGrid = 15;           // the graph's lines a second apart
    constexpr juce::uint8 reductionLabel = 230;    // the gain-reduction scale's numbers, past 0
    constexpr juce::uint8 targetLine = 242;        // the target loudness across the graph
    constexpr juce::uint8 traceOutline = 140;      // the dark edge along the short-term loudness trace
    constexpr juce::uint8 referenceLine = 230;     // the graph's top line; the codec ceiling's dashes
    constexpr juce::uint8 capGlow = 41;            // the accent glowing in the DRIVE dial's cap
    constexpr juce::uint8 unit = 217;              // the DRIVE value's unit
}

inline juce::Colour opaque (juce::uint32 rgb) noexcept { return juce::Colour (0xff000000u | rgb); }
constexpr juce::uint32 opaqueArgb (juce::uint32 rgb) noexcept { return 0xff000000u | rgb; }
inline juce::Colour withAlpha (juce::uint32 rgb, juce::uint8 a) noexcept { return juce::Colour ((juce::uint32) a << 24 | rgb); }
} // namespace pelorbank::ui::palette
