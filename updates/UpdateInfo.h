#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::updates
{
    // One update-check result.
    struct UpdateInfo
    {
        juce::String productId;
        juce::String currentVersion;
        juce::String latest;   // as the service gave it; no version is compared here
        juce::String page;     // https link or empty
        juce::String download; // https link for this platform, or empty
        juce::int64 checkedAtMs = 0; // ms since 1970 (UTC) of the successful check; 0 = never

        // Reads a reply of the update service. A reply that is not a JSON
        // object, nests too deeply or names no version leaves latest empty.
        static UpdateInfo parse (const juce::String& replyText,
                                 const juce::String& productId,
                                 const juce::String& currentVersion);
    };
}
