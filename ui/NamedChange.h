#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PelorbankAudioProcessor;

namespace pelorbank::ui
{
    // One named undo step around one parameter change inside a host gesture.
    void namedChange (PelorbankAudioProcessor& processor, juce::RangedAudioParameter& param, float normalised,
                      const juce::String& name);
}
