#pragma once

#include "corvane/ui/FeelSlider.h"

namespace pelorbank::ui
{
// An invisible rotary slider laid over a painted dial: the framework gives it
// drags, wheel, keys, tooltips and accessibility, the face's painters draw it.
class Knob : public corvane::ui::FeelSlider
{
public:
    Knob();

    void paint (juce::Graphics&) override {}

private:
    JUCE_DECLARE_NON_COPYABLE (Knob)
};
} // namespace pelorbank::ui
