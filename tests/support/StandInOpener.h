#pragma once

#include "support/WaitUntil.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// Puts a stand-in "xdg-open" first on the PATH for the lifetime of the
// object. Each run appends one line to its log: the number of arguments it
// was given, a tab, and its arguments joined by tabs. `extraScript` runs
// before the line is written, with the stand-in's folder in $here.
class StandInOpener
{
public:
    explicit StandInOpener (const juce::String& extraScript = {})
        : folder (juce::File::createTempFile ("pelorbank-opener"))
    {
        folder.createDirectory();
        log = folder.getChildFile ("runs.log");

        auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "here='" + folder.getFullPathName() + "'\n" + extraScript + "\n"
                                "line=\"$#\"\n"
                                "for a in \"$@\"; do line=\"$line\t$a\"; done\n"
                                "printf '%s\\n' \"$line\" >> '" + log.getFullPathName() + "'\n",
                                false, false, "\n"); // a carriage return would spoil the #! line
        script.setExecutePermission (true);

        if (const char* old = std::getenv ("PATH"))
            previousPath = old;
        const auto path = folder.getFullPathName().toStdString() + (previousPath ? ":" + *previousPath : std::string());
        ::setenv ("PATH", path.c_str(), 1);
    }

    ~StandInOpener()
    {
        if (previousPath)
            ::setenv ("PATH", previousPath->c_str(), 1);
        else
            ::unsetenv ("PATH");
        folder.deleteRecursively();
    }

    // A file in the stand-in's folder.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // The log's lines so far.
    juce::StringArray runs() const
    {
        auto lines = juce::StringArray::fromLines (log.loadFileAsString().trimEnd());
        lines.removeEmptyStrings();
        return lines;
    }

    // The log's lines once it holds at least count of them, or what it holds
    // when the wait gives up.
    juce::StringArray waitForRuns (int count) const
    {
        test_waits::waitUntil ([&] { return runs().size() >= count; });
        return runs();
    }

    StandInOpener (const StandInOpener&) = delete;
    StandInOpener& operator= (const StandInOpener&) = delete;

private:
    juce::File folder;
    juce::File log;
    std::optional<std::string> previousPath;
};
