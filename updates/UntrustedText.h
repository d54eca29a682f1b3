#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace ostrel::updates
{
    // Guards for text that comes from outside (the update service's reply, the
    // settings file) before it is parsed, stored or shown.

    // Longest version text and longest link kept, in characters.
    constexpr int maxVersionChars = 64;
    constexpr int maxLinkChars = 2048;

    // Deeper than any real reply; the framework's JSON parser recurses per level.
    constexpr int maxJsonNesting = 16;

    // Well-formed UTF-8 (no overlong forms, surrogates or code points above
    // U+10FFFF) without NUL bytes.
    bool isStrictUtf8 (const void* data, size_t size) noexcept;

    // True when no array or object in the text nests deeper than maxDepth.
    // Quoted strings are skipped the way the framework's parser reads them.
    bool jsonNestingWithin (const juce::String& text, int maxDepth) noexcept;

    // The text without control characters (C0, DEL, C1, line and paragraph
    // separators, bidirectional overrides and isolates), trimmed, and cut to
    // maxChars characters.
    juce::String cleanText (const juce::String& text, int maxChars);

    // The cleaned text when it is an https link no longer than maxLinkChars,
    // otherwise empty.
    juce::String cleanHttpsLink (const juce::String& text);

    // A version as it may be shown: only the characters a version needs
    // (ASCII digits and letters, '.', '-', '+'), every other one dropped, cut
    // to maxVersionChars. Empty unless what is left begins with a digit.
    juce::String cleanVersionText (const juce::String& text);
}
