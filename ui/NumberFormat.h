#pragma once

#include <juce_core/juce_core.h>

namespace pelorbank::ui
{
    // U+2212 MINUS SIGN: the face never shows a hyphen for a negative value.
    extern const juce::String minusSign;

    // |x| with the given decimals, rounded (also with 0 decimals), and the
    // minus sign only when the text is not zero.
    juce::String formatNumber (float x, int decimals);

    // The value that formatNumber (x, decimals) reads as: a figure worked out
    // from a shown number rounds as the text does.
    double shownNumber (float x, int decimals);

    // One decimal with "+" or the minus sign, and no sign on zero.
    juce::String formatSignedNumber (float x);

    // The text with the minus sign for every "-" that is a number's sign:
    // followed by a digit, at the start or after a space. A hyphen inside a
    // word ("Hip-hop", "Lo-fi") stays a hyphen.
    juce::String withMinusSigns (const juce::String& text);
}
