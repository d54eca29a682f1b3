#pragma once

#include "ui/render/KeptStrokes.h"

#include <juce_graphics/juce_graphics.h>

// Small drawing operations the face's painters share, in design units on a
// context that already carries the canvas transform. The key, icon, dial,
// text and logo operations are members of Face (ui/Face.h).
namespace pelorbank::ui
{
    namespace render { struct Canvas; }

    // A point at radius from (cx, cy); 0 degrees points up, angles grow clockwise.
    juce::Point<float> polarPoint (float cx, float cy, float radius, float degrees) noexcept;

    // A vertical divider at x: a dark line with a faint light line to its right.
    void paintGroove (juce::Graphics& g, float x, float top, float bottom);

    // The sunken well behind the preset name and the target fields, through a
    // Cv whose context carries only its clip and transform, its gradient faster.
    void paintWell (render::Canvas& cv, juce::Rectangle<float> rect);

    // The lamp of a key: its glow inside the key (only when lit), its dark
    // frame and the lamp itself. on is a lit lamp key (kinds 0 and 1), whose
    // glow spreads wider; boost is the accent's brightness boost. Through a
    // Cv whose context carries only its clip and transform, its glow faster.
    void paintKeyLamp (render::Canvas& cv, juce::Rectangle<float> lamp, juce::Rectangle<float> keyRect,
                       juce::Colour accent, bool lit, bool on, float boost);

    // The accent of a style index; anything unknown draws as PUNCH.
    juce::Colour dialAccent (int style) noexcept;

    // An alpha fraction as a byte, to the nearest integer with ties to even.
    juce::uint8 alphaFraction (double fraction) noexcept;

    // The boost of a lit key's tint for an accent: darker accents tint more.
    float accentBoost (juce::Colour accent) noexcept;

    // The width of the lamp of a lamp key w units wide: four sevenths of it,
    // made one narrower when that would leave an odd rest.
    float lampKeyLampWidth (float w) noexcept;

    // Where a switch key puts its square lamp and its content: the lamp's
    // left edge and the content's origin, on whole units with a gap of about
    // 6 between lamp and ink, the whole group as near centre as can be.
    struct SwitchKeyPlacement
    {
        float lampX;
        float contentX;
    };
    SwitchKeyPlacement placeSwitchKey (float cx, float inkLeft, float inkRight) noexcept;

    // The fraction of a dial's sweep shown for a plain value: the attack dial is
    // logarithmic (0.1 ms to 10 ms), every other dial linear over its range.
    float dialFraction (bool logarithmicAttack, float value, float rangeStart, float rangeEnd) noexcept;

    // The number of ticks lit at fraction f of a dial with tickCount ticks.
    int litTickCount (int tickCount, float fraction) noexcept;

    // The logo's size in pixels at a canvas scale (101 x 24 units, to the
    // nearest pixel with ties to even), and whether that scale needs a
    // resampled logo rather than one of the 1x, 2x and 3x images.
    juce::Point<int> logoPixelSize (float scale) noexcept;
    bool logoNeedsResampling (float scale) noexcept;

    // The path of a named icon around (0, 0); empty for an unknown name.
    // filled says whether it is filled rather than stroked.
    juce::Path iconPath (const char* name, bool& filled);
}
