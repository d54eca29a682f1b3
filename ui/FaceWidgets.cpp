#include "ui/Face.h"

#include "ui/FaceKnobCtl.h"

// The face's invisible widgets: value areas and knobs.

namespace pelorbank::ui
{
void Face::Hit::mouseDown (const juce::MouseEvent&)
{
    if (onMouseDown != nullptr)
        onMouseDown();
}

std::unique_ptr<juce::AccessibilityHandler> Face::Hit::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this,
        juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] {
            if (onMouseDown != nullptr)
                onMouseDown();
        }));
}

//==============================================================================
Knob::Knob()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    // A 270 degree travel centred on 12 o'clock.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    setScrollWheelEnabled (true);
    setMouseClickGrabsKeyboardFocus (false);
}

std::unique_ptr<Face::KnobCtl> Face::makeKnobCtl()
{
    return std::make_unique<KnobCtl>();
}
} // namespace pelorbank::ui
