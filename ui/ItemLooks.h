#pragma once

#include <juce_graphics/juce_graphics.h>

// What the face's painted items show, worked out from the values they read:
// texts and colours, shared by the painters and by the items' signatures so
// that a signature holds exactly what is drawn.
namespace pelorbank::ui::looks
{
    // Readouts at or below this have measured nothing.
    inline constexpr float noValue = -1.0e8f;

    inline bool hasValue (float v) noexcept { return v > noValue; }

    // U+2013, shown in place of a value that has not been measured.
    extern const juce::String enDash;

    // A text and the colour it is drawn in.
    struct Caption
    {
        juce::String text;
        juce::Colour colour;
    };

    // Number panel.
    juce::String readoutText (float value);                 // one decimal, or the dash
    juce::Colour integratedColour (float integrated, float target);
    juce::String distanceText (float integrated, float target); // empty: nothing drawn

    // What the distance text says, without making it: nothing, on target, or
    // a magnitude (one decimal) under or over.
    struct Distance
    {
        enum class Side { none, onTarget, under, over };
        Side side = Side::none;
        float magnitude = 0.0f;
    };
    Distance distanceShown (float integrated, float target);
    juce::Colour gainReductionValueColour (float windowMaxDb);

    // Target block.
    const char* targetKindName (int kind) noexcept;
    Caption learnCaption (int phase, int tries, float progress, float driveDb);
    int learnPercent (float progress) noexcept; // as the learning caption shows it

    // Header.
    juce::String presetNameText (const char* name, bool modified);
    juce::String presetTagText (const char* tag, float target, float ceiling);

    // Strip.
    Caption listenCaption (int activeMode, float unityGainDb);
    juce::String latencyText (int latencySamples, double sampleRate);
    juce::String bubbleText (const juce::String& valueText, bool isRelease, float releasePercent);
    float bubbleWidth (float inkLeft, float inkRight) noexcept;

    // Advanced panel.
    juce::String codecStatusText (float effectiveCeilingDb);
}
