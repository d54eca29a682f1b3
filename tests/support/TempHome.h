#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// Points HOME at a fresh empty folder for the lifetime of the object, so that
// per-user files land in a sandbox; restores HOME and deletes the folder after.
class TempHome
{
public:
    TempHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("pelorbank-home", "", false))
    {
        folder.createDirectory();

        if (const char* old = std::getenv ("HOME"))
            previous = old;

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        if (previous)
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively();
    }

    const juce::File& path() const { return folder; }

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

private:
    juce::File folder;
    std::optional<std::string> previous;
};
