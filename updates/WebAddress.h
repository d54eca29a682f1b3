#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::updates
{
    // An absolute web address that survived a strict reading: printable ASCII
    // without spaces or quoting characters, a scheme, a host (no user part) and
    // an optional numeric port.
    struct WebAddress
    {
        juce::String scheme; // lower case
        juce::String host;   // lower case; an IPv6 host keeps its brackets
    };

    // The address's parts, or false when the text is not such an address.
    bool readWebAddress (const juce::String& text, WebAddress& result);

    bool isHttpsAddress (const juce::String& text);

    // Where update requests may go: https anywhere, plain http only to this
    // machine's loopback address.
    bool isUsableServiceAddress (const juce::String& text);
}
