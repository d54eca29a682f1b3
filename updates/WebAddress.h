#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::updates
{
    // An absolute web address that survived a strict reading: printable ASCII
    // without spaces or quoting characters, a scheme, a host (no user name) and
    // an optional port from 1 to 65535.
    struct WebAddress
    {
        juce::String scheme; // lower case
        juce::String host;   // lower case; an IPv6 host keeps its brackets
        juce::String origin; // scheme, "://" and authority, as written
        juce::String path;   // what follows the authority, up to a query or fragment
    };

    // The address's parts, or false when the text is not such an address.
    bool readWebAddress (const juce::String& text, WebAddress& result);

    bool isHttpsAddress (const juce::String& text);

    // Where update requests may go: https anywhere, plain http only to this
    // machine's loopback address.
    bool isUsableServiceAddress (const juce::String& text);

    // The address a redirect's Location leads to from `base`: an absolute
    // address, one without a scheme ("//host/p"), a path from the root or a
    // path beside the base's; the fragment dropped. Empty when either cannot
    // be read.
    juce::String resolveRedirect (const juce::String& base, const juce::String& location);

    // A redirect goes only where a request may, and never from https back to
    // plain http, where anyone on the way could answer in the server's name.
    bool mayRedirect (const juce::String& from, const juce::String& to);
}
