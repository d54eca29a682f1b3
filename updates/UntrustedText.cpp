/*
 * Checks and cleans text from outside before it is parsed, stored or shown. isStrictUtf8 decodes
 * each multi-byte sequence and rejects any that is cut short, overlong, a surrogate or above
 * U+10FFFF. jsonNestingWithin counts bracket depth in one pass outside quotes, so deep input never
 * reaches the recursive parser. The clean functions drop characters and cut length; cleanHttpsLink
 * and cleanVersionText return empty for anything else.
 */
#include "updates/UntrustedText.h"

#include "updates/WebAddress.h"

namespace ostrel::updates
{
    bool isStrictUtf8 (const void* data, size_t size) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        size_t i = 0;

        while (i < size)
        {
            const auto lead = bytes[i];

            if (lead == 0)
                return false;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // The lead byte's high bits give the count of continuation bytes; smallest is the
            // least code point that needs this length, so an overlong form is caught below.
            size_t extra = 0;
            uint32_t codePoint = 0;
            uint32_t smallest = 0;

            if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; smallest = 0x80; }
            else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; smallest = 0x800; }
            else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
            else                            return false; // a stray continuation byte or 0xf8..0xff

            // size - i counts the lead byte, so more than extra bytes must be left: E2 at i = 0 in
            // a 2-byte buffer gives 2 <= 2 and fails.
            if (size - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = bytes[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            // Example: C0 80 decodes to 0, below 0x80, and fails as overlong; E2 82 AC gives
            // 0x20AC and passes.
            if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    bool jsonNestingWithin (const juce::String& text, int maxDepth) noexcept
    {
        int depth = 0;
        char quote = 0;

        for (const char* p = text.toRawUTF8(); *p != 0; ++p)
        {
            const char c = *p;

            // Inside a string only the same quote mark ends it; a backslash skips the next byte,
            // so an escaped quote stays inside, and a backslash at the end stops the scan.
            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (*++p == 0)
                        break;
                }
                else if (c == quote)
                {
                    quote = 0;
                }

                continue;
            }

            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '[' || c == '{')
            {
                // Only depth is counted, not matching: "[[" with maxDepth 1 fails on the second
                // bracket.
                if (++depth > maxDepth)
                    return false;
            }
            else if (c == ']' || c == '}')
                --depth;
        }

        return true;
    }

    namespace
    {
        bool isControlCharacter (juce::juce_wchar c) noexcept
        {
            return c < 0x20
                || (c >= 0x7f && c <= 0x9f)
                || c == 0x2028 || c == 0x2029               // line and paragraph separators
                || (c >= 0x202a && c <= 0x202e)             // bidirectional embeddings and overrides
                || (c >= 0x2066 && c <= 0x2069);            // bidirectional isolates
        }
    }

    juce::String cleanText (const juce::String& text, int maxChars)
    {
        juce::String kept;
        kept.preallocateBytes (text.getNumBytesAsUTF8());

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (! isControlCharacter (*p))
                kept += juce::String::charToString (*p);

        kept = kept.trim();

        // Cutting after trimming makes maxChars count kept characters; trimEnd removes a space the
        // cut may leave at the end.
        if (kept.length() > maxChars)
            kept = kept.substring (0, maxChars).trimEnd();

        return kept;
    }

    juce::String cleanHttpsLink (const juce::String& text)
    {
        // Cleaned to one past the limit so a link that is too long is rejected rather than cut
        // into a shorter, different link.
        const auto link = cleanText (text, maxLinkChars + 1);

        if (link.length() > maxLinkChars || ! isHttpsAddress (link))
            return {};

        return link;
    }

    juce::String cleanVersionText (const juce::String& text)
    {
        juce::String kept;

        // Dropped characters do not count towards maxVersionChars.
        for (auto p = text.getCharPointer(); ! p.isEmpty() && kept.length() < maxVersionChars; ++p)
        {
            const auto c = *p;

            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+')
                kept += juce::String::charToString (c);
        }

        // Example: "1.2.0 beta" becomes "1.2.0beta"; "v1.2" starts with a letter and gives empty.
        return kept.isNotEmpty() && kept[0] >= '0' && kept[0] <= '9' ? kept : juce::String();
    }
}
