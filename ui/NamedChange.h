#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace pelorbank::processor { class PelorbankAudioProcessor; }

namespace pelorbank::ui
{
    // One named undo step around one parameter change inside a host gesture.
    void namedChange (pelorbank::processor::PelorbankAudioProcessor& processor, juce::RangedAudioParameter& param, float normalised,
                      const juce::String& name);
}
