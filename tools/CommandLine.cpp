/*
 * Shared command-line replies for the tools: error messages on standard error, with a pointer to
 * --help after a refusal, the version line, and a guess at what a stray argument was.
 */
#include "tools/CommandLine.h"

#include "tools/ParameterText.h"

#include <cstdio>

namespace pelorbank::tools
{
    const char* const exitCodesHelp = "Exit codes: 0 done; 1 the work started but could not finish (e.g. the disk is full);\n"
                                      "2 refused before any work (an argument, IN or OUT). Nothing is written on a\n"
                                      "failure, and an existing OUT stays as it was.\n";

    int fail (const char* tool, int code, const juce::String& message)
    {
        std::fprintf (stderr, "%s: %s\n", tool, message.toRawUTF8());
        // Only a refusal adds the hint, since that failure concerns the arguments given; a failure
        // partway gets the message alone.
        if (code == exitRefused)
            std::fprintf (stderr, "run \"%s --help\" for the arguments it takes\n", tool);
        return code;
    }

    int printVersion (const char* tool)
    {
        std::printf ("%s %s\n", tool, JucePlugin_VersionString);
        return 0;
    }

    juce::String describeStrayArgument (const juce::AudioProcessor& processor, const juce::String& argument, const char* tool,
                                        const char* files)
    {
        // An argument that names a known parameter is taken as one missing its "=value"; anything
        // else is called an extra file.
        if (findParameter (processor, argument) != nullptr)
            return "\"" + argument + "\" has no value; parameters are set as id=value, e.g. " + argument + "=VALUE";
        return "\"" + argument + "\" is one file too many: " + tool + " takes " + files + ", then parameters as id=value";
    }
}
