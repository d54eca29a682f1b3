/*
 * Reads absolute web addresses strictly and applies policy to the parts it reads. readWebAddress
 * checks the characters and splits the text into scheme, host, optional port and path, filling a
 * WebAddress only on success. Each other function calls it and judges the scheme and host it
 * returns. resolveRedirect builds the new address from a base and a Location value, then reads the
 * result again. No state is shared between calls.
 */
#include "updates/WebAddress.h"

namespace ostrel::updates
{
    namespace
    {
        bool isAllowedCharacter (juce::juce_wchar c) noexcept
        {
            // Space and control characters (0x20 and below), DEL and every non-ASCII character are
            // refused outright.
            if (c <= 0x20 || c >= 0x7f)
                return false;

            return juce::String ("\"'<>\\^`{|}").indexOfChar (c) < 0;
        }

        bool isHostCharacter (juce::juce_wchar c) noexcept
        {
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '.' || c == '-';
        }
    }

    bool readWebAddress (const juce::String& text, WebAddress& result)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (! isAllowedCharacter (*p))
                return false;

        const auto schemeEnd = text.indexOf ("://");

        if (schemeEnd <= 0)
            return false;

        const auto scheme = text.substring (0, schemeEnd).toLowerCase();

        if (! scheme.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789+-."))
            return false;

        const auto rest = text.substring (schemeEnd + 3);
        // If there is no '/', '?' or '#', the whole rest is the authority and the path stays
        // empty.
        const auto authorityEnd = rest.indexOfAnyOf ("/?#");
        const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

        if (authority.containsChar ('@'))
            return false;

        juce::String host, port;
        bool hasPort = false;

        if (authority.startsWithChar ('['))
        {
            const auto close = authority.indexOfChar (']');

            if (close < 0)
                return false;

            host = authority.substring (0, close + 1);

            // The check on close == 1 refuses an empty "[]". The host keeps its brackets, for
            // example "[::1]".
            if (! host.substring (1, close).containsOnly ("0123456789abcdefABCDEF:.") || close == 1)
                return false;

            const auto after = authority.substring (close + 1);

            if (after.isNotEmpty() && ! after.startsWithChar (':'))
                return false;

            hasPort = after.isNotEmpty();
            // When nothing follows ']', hasPort is false, so the empty port is never checked.
            port = after.substring (1);
        }
        else
        {
            host = authority.upToFirstOccurrenceOf (":", false, false);
            port = authority.fromFirstOccurrenceOf (":", false, false);
            // "host:" sets hasPort with an empty port, which the port check refuses. In "a:b:c"
            // the port is "b:c", which fails the digit test.
            hasPort = authority.containsChar (':');

            if (host.isEmpty())
                return false;

            for (auto p = host.getCharPointer(); ! p.isEmpty(); ++p)
                if (! isHostCharacter (*p))
                    return false;
        }

        // The length limit runs before getIntValue, so very long digit strings never get parsed.
        // "0443" reads as 443 and is accepted, while "0" is refused.
        if (hasPort && (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789")
                        || port.getIntValue() < 1 || port.getIntValue() > 65535))
            return false;

        result.scheme = scheme;
        result.host = host.toLowerCase();
        // Keeps the scheme and authority exactly as written, port included, unlike the lower-cased
        // scheme and host.
        result.origin = text.substring (0, schemeEnd + 3) + authority;
        result.path = authorityEnd < 0 ? juce::String() : rest.substring (authorityEnd).upToFirstOccurrenceOf ("?", false, false)
                                                                                       .upToFirstOccurrenceOf ("#", false, false);
        return true;
    }

    bool isHttpsAddress (const juce::String& text)
    {
        WebAddress address;
        return readWebAddress (text, address) && address.scheme == "https";
    }

    bool isUsableServiceAddress (const juce::String& text)
    {
        WebAddress address;

        if (! readWebAddress (text, address))
            return false;

        if (address.scheme == "https")
            return true;

        // The host is already lower case, so "LOCALHOST" also qualifies.
        return address.scheme == "http"
            && (address.host == "127.0.0.1" || address.host == "localhost" || address.host == "[::1]");
    }

    juce::String resolveRedirect (const juce::String& base, const juce::String& location)
    {
        WebAddress baseAddress;

        if (! readWebAddress (base, baseAddress))
            return {};

        const auto target = location.trim().upToFirstOccurrenceOf ("#", false, false);

        if (target.isEmpty())
            return {};

        const auto& origin = baseAddress.origin;
        const auto& basePath = baseAddress.path;
        juce::String resolved;

        // A scheme is letters, digits and "+-." before the first ':' that comes
        // before any '/', '?' or '#'.
        const auto colon = target.indexOfChar (':');
        const auto firstDelimiter = target.indexOfAnyOf ("/?#");
        // In "a/b:c" the '/' comes before ':', so this is not a scheme and the text is treated as
        // a relative path.
        const bool hasScheme = colon > 0 && (firstDelimiter < 0 || colon < firstDelimiter)
                            && target.substring (0, colon).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");

        if (hasScheme)
            resolved = target;
        else if (target.startsWith ("//"))
            resolved = baseAddress.scheme + ":" + target;
        else if (target.startsWithChar ('/'))
            resolved = origin + target;
        else if (target.startsWithChar ('?'))
            resolved = origin + (basePath.isEmpty() ? juce::String ("/") : basePath) + target;
        else
            resolved = origin + basePath.upToLastOccurrenceOf ("/", true, false)
                     + (basePath.isEmpty() ? juce::String ("/") : juce::String()) + target;

        WebAddress check;
        // The built text must pass the same strict reading; otherwise the result is empty.
        return readWebAddress (resolved, check) ? resolved : juce::String();
    }

    bool mayRedirect (const juce::String& from, const juce::String& to)
    {
        WebAddress origin, next;

        if (! readWebAddress (from, origin) || ! readWebAddress (to, next) || ! isUsableServiceAddress (to))
            return false;

        // Only https followed by a non-https target is refused. An http source may go to any
        // usable address.
        return origin.scheme != "https" || next.scheme == "https";
    }
}
