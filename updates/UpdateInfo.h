#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::updates
{
    // One update-check result.
    struct UpdateInfo
    {
        juce::String productId;
        juce::String currentVersion;
        juce::String latest;   // the service's version text, cleaned; empty when it named none
        juce::String page;     // https link or empty
        juce::String download; // https link for this platform, or empty
        juce::int64 checkedAtMs = 0; // ms since 1970 (UTC) of the successful check; 0 = never

        // Reads a reply of the update service. A reply that is not a JSON
        // object, nests too deeply or names no version leaves latest empty.
        // A version key whose value is neither text nor a finite number
        // counts as missing.
        static UpdateInfo parse (const juce::String& replyText,
                                 const juce::String& productId,
                                 const juce::String& currentVersion);
    };

    // True when `candidate` names a later release than `current`: their
    // leading dotted numbers compared part by part, a missing part counting
    // as 0; what follows the numbers ("-beta") is not compared. False when
    // either has no leading number.
    bool isNewerRelease (const juce::String& candidate, const juce::String& current);
}
