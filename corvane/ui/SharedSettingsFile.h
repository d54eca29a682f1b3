#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace corvane::ui::detail
{
    // The per-user settings that every window and the update check of this
    // user share. At most one instance lives per process; it exists while
    // anything holds it and is made again, reading the file afresh, by the
    // next get after the last holder let go.
    class SharedSettingsFile : public juce::ApplicationProperties
    {
    public:
        // The live instance, or a new one. Any thread may call it.
        static std::shared_ptr<SharedSettingsFile> get();

        // The key's value in the user settings; true when it was never written
        // or there are no user settings at all.
        bool getBool (const juce::String& key);

        // Where and how the file is stored.
        static juce::PropertiesFile::Options storageOptions();

    private:
        SharedSettingsFile();
    };
}
