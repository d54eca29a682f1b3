#pragma once

#include "support/WaitUntil.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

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

    // Waits until no stand-in started by this process runs any more, so that
    // the log holds every run there will be; false when the time is up first.
    bool waitUntilNoneRuns() const
    {
        return test_waits::waitUntil ([] { return runningStandIns() == 0; });
    }

    StandInOpener (const StandInOpener&) = delete;
    StandInOpener& operator= (const StandInOpener&) = delete;

private:
    // Children of this process running a program named xdg-open (a script
    // takes its own name); one that ended but is not reaped yet has ended.
    static int runningStandIns()
    {
        int running = 0;
        const auto self = ::getpid();

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            std::ifstream in ((entry.getFile().getFullPathName() + "/stat").toStdString());
            std::string stat;
            std::getline (in, stat);

            // "pid (name) state parent ...", where the name may hold anything.
            const auto open = stat.find ('('), close = stat.rfind (')');
            if (open == std::string::npos || close == std::string::npos || close < open)
                continue;

            std::istringstream rest (stat.substr (close + 1));
            char state = 0;
            long parent = 0;
            rest >> state >> parent;

            if (parent == self && state != 'Z' && stat.substr (open + 1, close - open - 1) == "xdg-open")
                ++running;
        }

        return running;
    }

    juce::File folder;
    juce::File log;
    std::optional<std::string> previousPath;
};
