#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace pelorbank::processor { class WindowDoor; }

namespace pelorbank::ui
{
    // One named undo step around one parameter change inside a host gesture.
    void namedChange (pelorbank::processor::WindowDoor& door, juce::RangedAudioParameter& param, float normalised,
                      const juce::String& name);
}
