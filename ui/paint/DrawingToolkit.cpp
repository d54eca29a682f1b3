#include "ui/Face.h"

// The painters' toolkit: keys, icons, dials, text and the scaled logo.
// They draw nothing yet.

namespace pelorbank::ui
{
void Face::paintKey (Cv&, juce::Rectangle<float>, int, const juce::String&, const char*, bool, juce::Colour, const Key*,
                     const type::TextStyle*) {}
void Face::paintIcon (juce::Graphics&, const char*, float, float, juce::Colour) {}
void Face::paintKnobDial (Cv&, const KnobCtl&, float, float, const DialGeometry&) const {}
void Face::drawText (Cv&, const type::TextStyle&, const juce::String&, float, float, int, bool, juce::Colour) {}
juce::Image Face::scaledLogo (const juce::Image&, int, int)
{
    return {};
}
} // namespace pelorbank::ui
