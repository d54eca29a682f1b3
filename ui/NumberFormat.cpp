#include "ui/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace pelorbank::ui
{
    const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);

    namespace
    {
        // Fixed decimals, rounded the same way at every count (the framework's
        // own text with 0 decimals does not round at all).
        juce::String fixedText (double magnitude, int decimals)
        {
            char text[96];
            std::snprintf (text, sizeof (text), "%.*f", juce::jlimit (0, 20, decimals), magnitude);
            return juce::String (text);
        }
    }

    juce::String formatNumber (float x, int decimals)
    {
        const auto s = fixedText (std::abs ((double) x), decimals);
        if (x < 0.0f && s.getDoubleValue() != 0.0)
            return minusSign + s;
        return s;
    }

    double shownNumber (float x, int decimals)
    {
        // Read back without making a string: the framework hands a text of
        // up to 18 digits to strtod whole, which rounds as from_chars does.
        char text[18];
        const auto written = std::to_chars (text, text + sizeof (text), std::abs ((double) x), std::chars_format::fixed,
                                            juce::jlimit (0, 20, decimals));
        double magnitude = 0.0;
        if (written.ec != std::errc() || std::from_chars (text, written.ptr, magnitude).ec != std::errc())
            magnitude = fixedText (std::abs ((double) x), decimals).getDoubleValue();
        return x < 0.0f ? -magnitude : magnitude;
    }

    juce::String formatSignedNumber (float x)
    {
        const auto s = fixedText (std::abs ((double) x), 1);
        if (s.getDoubleValue() == 0.0 || std::isnan (x))
            return s;
        return (x > 0.0f ? juce::String ("+") : minusSign) + s;
    }

    juce::String withMinusSigns (const juce::String& text)
    {
        juce::String result;
        result.preallocateBytes (text.getNumBytesAsUTF8() + 8);
        juce::juce_wchar before = ' ';
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            const bool sign = c == '-' && before == ' ' && juce::CharacterFunctions::isDigit (*p);
            result += sign ? minusSign : juce::String::charToString (c);
            before = c;
        }
        return result;
    }
}
