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
    int openDrags = 0;        // drag notifications open on the knob; the first begins the gesture, the last ends it
};
} // namespace pelorbank::ui
