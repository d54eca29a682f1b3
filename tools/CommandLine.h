#pragma once

// How the tools answer on a command line: the same exit codes, the same
// shape of message, the same word for what they could not tell apart.
#include <juce_audio_processors/juce_audio_processors.h>

namespace pelorbank::tools
{
    // 0: done. Nothing is written on a failure, and an existing OUT stays as it was.
    constexpr int exitFailed = 1;  // the work started but could not finish, e.g. the disk is full
    constexpr int exitRefused = 2; // refused before any work: an argument, IN or OUT

    // What --help prints about the exit codes, after the tool's own text.
    extern const char* const exitCodesHelp;

    // Says "TOOL: message" on standard error, with the way to the help after a
    // refusal; returns the code to exit with.
    int fail (const char* tool, int code, const juce::String& message);

    // Prints "TOOL VERSION"; returns 0.
    int printVersion (const char* tool);

    // What a plain argument past the files the tool takes most likely is: a
    // parameter without its value, or one file too many. `files` names them,
    // e.g. "IN and OUT".
    juce::String describeStrayArgument (const juce::AudioProcessor& processor, const juce::String& argument, const char* tool,
                                        const char* files);
}
