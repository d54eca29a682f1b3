#include "ui/Face.h"

#include "processor/PelorbankAudioProcessor.h"
#include "ui/FaceKnobCtl.h"

// Binding of a knob to its parameter: one drag (or one burst of nudges) is one
// host gesture and one undo step named after the knob.

namespace pelorbank::ui
{
namespace
{
void dragStart (PelorbankAudioProcessor& processor, Face::KnobCtl& ctl)
{
    if (ctl.param == nullptr)
        return;

    // Changes still waiting for the tree belong to the step before this drag.
    processor.flushParameterChanges();
    processor.undoManager.beginNewTransaction (ctl.row != nullptr ? juce::String (ctl.row->displayName) : juce::String());
    ctl.param->beginChangeGesture();
    ctl.gestureOpen = true;
}

void valueChanged (Face::KnobCtl& ctl)
{
    if (ctl.param == nullptr)
        return;

    const auto normalised = ctl.param->convertTo0to1 (static_cast<float> (ctl.knob.getValue()));

    // A change outside a drag still reaches the host inside a gesture.
    if (! ctl.gestureOpen)
        ctl.param->beginChangeGesture();
    ctl.param->setValueNotifyingHost (normalised);
    if (! ctl.gestureOpen)
        ctl.param->endChangeGesture();
}

void dragEnd (PelorbankAudioProcessor& processor, Face::KnobCtl& ctl)
{
    const bool wasOpen = ctl.gestureOpen;
    ctl.gestureOpen = false;

    if (! wasOpen || ctl.param == nullptr)
        return;

    ctl.param->endChangeGesture();
    // The drag's step holds exactly its own changes.
    processor.flushParameterChanges();
    processor.undoManager.beginNewTransaction();
}
} // namespace

void Face::bindKnob (Face& face, KnobCtl& ctl)
{
    auto& knob = ctl.knob;
    auto* param = ctl.param;
    if (param == nullptr || ctl.row == nullptr)
        return;

    const auto& range = param->getNormalisableRange();
    juce::NormalisableRange<double> knobRange (range.start, range.end, 0.0);
    knobRange.skew = static_cast<double> (range.skew);
    knobRange.symmetricSkew = false;
    knob.setNormalisableRange (knobRange);

    knob.setTitle (ctl.row->displayName);
    knob.setTooltip (juce::String::fromUTF8 (ctl.row->tooltip));

    auto* c = &ctl;
    knob.textFromValueFunction = [c] (double) { return knobValueText (*c); };
    knob.setValue (param->convertFrom0to1 (param->getValue()), juce::dontSendNotification);

    auto* processor = face.processor;
    knob.onDragStart = [processor, c] { dragStart (*processor, *c); };
    knob.onValueChange = [c] { valueChanged (*c); };
    knob.onDragEnd = [processor, c] { dragEnd (*processor, *c); };
}
} // namespace pelorbank::ui
