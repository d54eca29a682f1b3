/*
 * Gives the framework's parser an XML text from outside only after it passes three checks in
 * order: no zero byte, valid UTF-8, and a single scan that accepts only plain tags within the
 * limits. The scan walks the text once. It skips comments, CDATA sections and processing
 * instructions, counts nesting depth, elements and attributes, and stops at the root element's
 * closing tag. Any failed check gives an empty pointer; the parser never sees the text.
 */
#include "corvane/xml/PlainXml.h"

#include <cstring>

namespace corvane::xml
{
    namespace
    {
        // Only ASCII letters, digits and the four punctuation marks count, so a name with any byte
        // of 0x80 or above is refused.
        bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == ':' || c == '.';
        }

        bool isSpace (char c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        }

        // Checks an XML text before the framework parses it: tags must be plain
        // (ASCII names, quoted attribute values, nothing else inside a tag),
        // nested and counted within the limits. Reading tags and quoted values as
        // the parser does, this count of nesting never falls below the parser's.
        // Anything unusual is refused rather than modelled.
        bool hasPlainBoundedTags (const char* text, int length, const PlainXmlLimits& limits)
        {
            // Returns false when the text ends before the whole token has matched, so no read goes
            // past `length`.
            const auto startsWith = [&] (int at, const char* token)
            {
                for (int k = 0; token[k] != 0; ++k)
                    if (at + k >= length || text[at + k] != token[k])
                        return false;
                return true;
            };
            // Returns the index just after the first match at or after `from`, or `length` when
            // there is none; for an unterminated comment the main loop then ends and the text is
            // accepted.
            const auto skipPast = [&] (int from, const char* token)
            {
                const int tokenLength = static_cast<int> (std::strlen (token));
                for (int at = from; at < length; ++at)
                    if (startsWith (at, token))
                        return at + tokenLength;
                return length;
            };
            const auto skipSpace = [&] (int at)
            {
                while (at < length && isSpace (text[at]))
                    ++at;
                return at;
            };
            const auto skipName = [&] (int at)
            {
                while (at < length && isNameChar (text[at]))
                    ++at;
                return at;
            };

            // `depth` counts elements open now, while `elements` and `attributes` are totals over
            // the whole document, each checked against its limit.
            int depth = 0;
            int elements = 0;
            int attributes = 0;
            int i = 0;

            while (i < length)
            {
                if (text[i] != '<')
                {
                    ++i;
                    continue;
                }

                // These three skips must come before the bare "<!" test, which refuses every other
                // declaration, a document type declaration included.
                if (startsWith (i, "<!--"))
                {
                    i = skipPast (i + 4, "-->");
                    continue;
                }
                if (startsWith (i, "<![CDATA["))
                {
                    i = skipPast (i + 9, "]]>");
                    continue;
                }
                if (startsWith (i, "<?"))
                {
                    i = skipPast (i + 2, "?>");
                    continue;
                }
                if (startsWith (i, "<!"))
                    return false;

                // A closing tag's name is not matched against the open one; only the count of open
                // elements matters here.
                if (startsWith (i, "</"))
                {
                    if (depth == 0)
                        return false;
                    if (--depth == 0)
                        return true; // the parser reads nothing after the root element
                    i = skipPast (i + 2, ">");
                    continue;
                }

                // An opening tag.
                ++i;
                if (i >= length || ! isNameChar (text[i]))
                    return false;
                i = skipName (i);
                // With maxDepth 32, the 33rd nested opening tag raises depth to 33 and refuses the
                // text.
                if (++depth > limits.maxDepth || ++elements > limits.maxElements)
                    return false;

                for (;;)
                {
                    i = skipSpace (i);
                    if (i >= length)
                        return true; // cut off inside the tag: the parser reads no further

                    if (text[i] == '>')
                    {
                        ++i;
                        break;
                    }
                    // "<a/>" closes the element just opened; as the root, depth returns to 0 and
                    // the scan accepts at once.
                    if (text[i] == '/')
                    {
                        if (i + 1 >= length || text[i + 1] != '>')
                            return false;
                        i += 2;
                        if (--depth == 0)
                            return true;
                        break;
                    }

                    // name = "value"
                    if (! isNameChar (text[i]) || ++attributes > limits.maxAttributes)
                        return false;
                    i = skipSpace (skipName (i));
                    if (i >= length || text[i] != '=')
                        return false;
                    i = skipSpace (i + 1);
                    if (i >= length || (text[i] != '"' && text[i] != '\''))
                        return false;
                    // Inside a quoted value every byte but the matching quote is skipped, '<' and
                    // '>' included; a value with no closing quote refuses.
                    const char quote = text[i++];
                    while (i < length && text[i] != quote)
                        ++i;
                    if (i >= length)
                        return false;
                    ++i;
                }
            }

            return true;
        }
    }

    std::unique_ptr<juce::XmlElement> parsePlainXml (const char* text, int length, const PlainXmlLimits& limits)
    {
        // A null pointer, a non-positive length or any zero byte is refused before the text is
        // read further.
        if (text == nullptr || length <= 0 || std::memchr (text, 0, static_cast<size_t> (length)) != nullptr)
            return {};

        // The parser can loop forever on invalid UTF-8 inside an unterminated quoted value.
        if (! juce::CharPointer_UTF8::isValidString (text, length))
            return {};

        if (! hasPlainBoundedTags (text, length, limits))
            return {};

        // Decodes exactly `length` bytes, so the text need not end with a zero byte.
        return juce::parseXML (juce::String::fromUTF8 (text, length));
    }
}
