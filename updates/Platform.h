#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::updates
{
    // The platform the program runs on, as the update service names it in the
    // request, in the "<platform>Version" reply key and in the reply's
    // "download" object: a user is only ever offered their own platform's release.
    inline juce::String platformName()
    {
       #if JUCE_WINDOWS
        return "win";
       #elif JUCE_MAC
        return "mac";
       #else
        return "linux";
       #endif
    }
}
