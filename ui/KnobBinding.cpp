#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/FaceKnobCtl.h"
#include "ui/NamedChange.h"

#include <cmath>

// Binding of a knob to its parameter: one drag (or one burst of nudges) is one
// host gesture and one undo step named after the knob.

namespace pelorbank::ui
{
namespace
{
// How a knob moves under drags, nudges and resets, from its parameter's row.
corvane::ui::FeelSlider::Feel feelFor (const pelorbank::processor::ParameterRow& row, const juce::RangedAudioParameter& param)
{
    corvane::ui::FeelSlider::Feel feel;
    feel.stepMode = 1;
    feel.stepOrigin = 0.0;
    feel.fineDragFactor = 0.1;
    feel.snapTolerance = 0.15;
    feel.detentValue = 0.0;
    feel.resetOnDoubleClick = true;
    feel.defaultValue = param.convertFrom0to1 (param.getDefaultValue());
    feel.coarseStep = row.feel.coarseStep;
    feel.fineStep = row.feel.fineStep;
    feel.snapInterval = row.feel.snapInterval;
    feel.detentWindow = row.feel.detentWindow;

    // A detent outside the range (the attack's 0) would pull every value near
    // it to the range's end: it applies only inside the range.
    const auto& range = param.getNormalisableRange();
    if (feel.detentValue < range.start || feel.detentValue > range.end)
        feel.detentWindow = 0.0;

    return feel;
}

void dragStart (pelorbank::processor::WindowDoor& door, Face::KnobCtl& ctl)
{
    if (ctl.param == nullptr)
        return;

    // A drag that starts inside another one joins it.
    if (ctl.openDrags++ > 0)
        return;

    // Changes still waiting for the tree belong to the step before this drag.
    door.flushParameterChanges();
    door.beginUndoStep (ctl.row != nullptr ? juce::String (ctl.row->displayName()) : juce::String());
    door.beginGesture (*ctl.param);
    ctl.gestureOpen = true;
}

void valueChanged (pelorbank::processor::WindowDoor& door, Face::KnobCtl& ctl)
{
    if (ctl.param == nullptr)
        return;

    const auto normalised = ctl.param->convertTo0to1 (static_cast<float> (ctl.knob.getValue()));

    if (ctl.gestureOpen)
    {
        ctl.param->setValueNotifyingHost (normalised);
        return;
    }

    // A change outside a drag is a step and a host gesture of its own, named
    // after the knob like a drag.
    namedChange (door, *ctl.param, normalised, ctl.row != nullptr ? juce::String (ctl.row->displayName()) : juce::String());
}

void dragEnd (pelorbank::processor::WindowDoor& door, Face::KnobCtl& ctl)
{
    if (ctl.openDrags > 1)
    {
        --ctl.openDrags;
        return;
    }

    const bool wasOpen = ctl.gestureOpen;
    ctl.gestureOpen = false;
    ctl.openDrags = 0;

    if (! wasOpen || ctl.param == nullptr)
        return;

    door.endGesture (*ctl.param);
    // The drag's step holds exactly its own changes.
    door.flushParameterChanges();
    door.beginUndoStep ({});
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
    knob.setFeel (feelFor (ctl.row->parameter(), *param));

    knob.setTitle (ctl.row->displayName());
    knob.setTooltip (juce::String::fromUTF8 (ctl.row->tooltip));

    auto* c = &ctl;
    knob.textFromValueFunction = [c] (double) { return knobValueText (*c); };
    knob.setValue (param->convertFrom0to1 (param->getValue()), juce::dontSendNotification);

    auto* door = face.door;
    knob.onDragStart = [door, c] { dragStart (*door, *c); };
    knob.onValueChange = [door, c] { valueChanged (*door, *c); };
    knob.onDragEnd = [door, c] { dragEnd (*door, *c); };
}
} // namespace pelorbank::ui
