#include "ui/Face.h"

#include "ui/FaceKnobCtl.h"

#include <utility>

// The face's invisible widgets: value areas and knobs.

namespace pelorbank::ui
{
void Face::Hit::mouseDown (const juce::MouseEvent&)
{
    // Over a knob the press waits to see whether it is a click or a drag.
    if (turns != nullptr)
    {
        press = Press::pending;
        return;
    }
    press = Press::none;
    if (onMouseDown != nullptr)
        onMouseDown();
}

void Face::Hit::mouseDrag (const juce::MouseEvent& e)
{
    if (turns == nullptr || press == Press::none)
        return;

    const auto onKnob = e.getEventRelativeTo (turns);
    if (press == Press::pending)
    {
        if (e.position.getDistanceFrom (e.mouseDownPosition) <= dragThreshold)
            return;
        // The knob turns from the press, so the first pixels are not lost.
        press = Press::turning;
        turns->mouseDown (onKnob.withNewPosition (onKnob.mouseDownPosition));
    }
    turns->mouseDrag (onKnob);
}

void Face::Hit::mouseUp (const juce::MouseEvent& e)
{
    const auto was = std::exchange (press, Press::none);
    if (was == Press::turning && turns != nullptr)
        turns->mouseUp (e.getEventRelativeTo (turns));
    else if (was == Press::pending && onMouseDown != nullptr)
        onMouseDown();
}

void Face::Hit::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (turns != nullptr)
        turns->mouseWheelMove (e.getEventRelativeTo (turns), wheel);
    else
        juce::Component::mouseWheelMove (e, wheel);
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
