#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Points HOME at a fresh empty folder for the lifetime of the object, so that
// per-user files land in a sandbox; restores HOME and deletes the folder after.
class TempHome
{
public:
    TempHome() : folder (makeUniqueFolder())
    {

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
    // Made atomically: test programs run side by side must never share one.
    static juce::File makeUniqueFolder()
    {
        const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("pelorbank-home-XXXXXX").getFullPathName().toStdString();
        std::vector<char> path (pattern.begin(), pattern.end());
        path.push_back (0);

        if (::mkdtemp (path.data()) == nullptr)
            throw std::runtime_error ("cannot make a temporary home folder");

        return juce::File (juce::String::fromUTF8 (path.data()));
    }

    juce::File folder;
    std::optional<std::string> previous;
};
