#pragma once

// How the developer tools read and describe the processor's parameters on a
// command line, so that every tool takes "style=Dense" as it takes "style=2".
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace pelorbank::processor
{
    class PelorbankAudioProcessor;
}

namespace pelorbank::tools
{
    // A number without trailing zeros, at most two decimals.
    juce::String number (double value);

    // Choices and switches are picked by index or by name; switches name 0 "Off", 1 "On".
    juce::StringArray choiceNames (const juce::RangedAudioParameter& parameter);
    juce::String listChoices (const juce::StringArray& names);

    // The unit a value is given in, where the parameter's label tells only part
    // of it: the target is a loudness, or for PLR a ratio of peak to loudness.
    juce::String unitOf (const juce::RangedAudioParameter& parameter);

    // Turns a value's text into the parameter's plain value (a choice's index);
    // an empty string on success, else what is wrong. Numbers are read as the
    // window reads a typed value; out of range they are refused, not clamped.
    juce::String readPlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plain);

    struct Assignment
    {
        juce::String identifier, value;
    };

    // Reads one "id=value" argument into the list; an empty string on success,
    // else what is wrong. A parameter given twice is refused: the last one
    // winning would hide a typo in a long command line.
    juce::String addAssignment (const juce::String& argument, std::vector<Assignment>& assignments);

    // The parameter an identifier names, in any case: the window shows the
    // names in capitals (DRIVE), as choice names are taken in any case too.
    // Null when none does.
    juce::RangedAudioParameter* findParameter (const juce::AudioProcessor& processor, const juce::String& identifier);

    // Sets each assignment's parameter to its value as `read` takes it; an
    // empty string on success, else what is wrong with the first that fails.
    using ValueReader = juce::String (*) (const juce::RangedAudioParameter&, const juce::String&, float&);
    juce::String applyAssignments (processor::PelorbankAudioProcessor& processor, const std::vector<Assignment>& assignments,
                                   ValueReader read = readPlainValue);
}
