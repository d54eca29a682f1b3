#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pelorbank::ui
{
// An invisible momentary button laid over the face's own picture: the
// framework gives it hover, press, focus, tooltips and accessibility, the
// face's painters draw it.
class Key : public juce::Button
{
public:
    explicit Key (const juce::String& name);

    // The state bits item signatures are made of: the caller's flags (low
    // byte, 1 usually meaning "lit"), 2 over or down, 4 down, 8 not enabled.
    int stateBits (int callerFlags) const;

protected:
    void paintButton (juce::Graphics&, bool, bool) override {}

private:
    JUCE_DECLARE_NON_COPYABLE (Key)
};
} // namespace pelorbank::ui
