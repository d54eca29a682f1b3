#pragma once

#include "ui/Face.h"
#include "ui/Knob.h"

namespace pelorbank::ui
{
// A knob bound to its parameter.
struct Face::KnobCtl
{
    const KnobRow* row = nullptr;
    juce::RangedAudioParameter* param = nullptr; // not owned
    Knob knob;
    bool gestureOpen = false; // a host gesture begun by the knob's drag is open
};
} // namespace pelorbank::ui
