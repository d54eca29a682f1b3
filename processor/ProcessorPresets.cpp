#include "processor/PelorbankAudioProcessor.h"
#include "processor/StateTree.h"

#include <cmath>

namespace pelorbank::processor
{
namespace
{
using namespace state_tree;

constexpr float presetTolerance = 0.005f;
} // namespace

void PelorbankAudioProcessor::flushParameterChanges()
{
    flushedTree();
}

void PelorbankAudioProcessor::endNamedStep()
{
    // Whatever changes next, say host automation, must not join this step
    // under its name.
    undoManager.beginNewTransaction();
}

void PelorbankAudioProcessor::setParameterPlain (const juce::String& identifier, float plainValue)
{
    auto* param = parameters.getParameter (identifier);

    // A NaN would pass through the range's snapping and poison the parameter.
    if (param == nullptr || ! std::isfinite (plainValue))
        return;

    const float normalised = param->convertTo0to1 (plainValue); // snapped to the range and its interval
    beginGesture (*param);
    param->setValueNotifyingHost (normalised);
    endGesture (*param);
}

void PelorbankAudioProcessor::setAsOneStep (const juce::String& undoName, std::initializer_list<PlainValue> values)
{
    const StateHandOff::Step step (stateHandOff);

    // Changes still waiting for the tree belong to the step before; the step
    // holds exactly its own changes, and a step that changed nothing leaves
    // no name pending.
    flushParameterChanges();
    undoManager.beginNewTransaction (undoName);
    for (const auto& v : values)
        setParameterPlain (v.parameter, v.value);
    flushParameterChanges();
    endNamedStep();
}

int* PelorbankAudioProcessor::gestureHoldsOf (const juce::AudioProcessorParameter& param)
{
    const int index = param.getParameterIndex();
    if (index < 0 || static_cast<size_t> (index) >= gestureHolds.size() || getParameters()[index] != &param)
        return nullptr;
    return &gestureHolds[static_cast<size_t> (index)];
}

void PelorbankAudioProcessor::beginGesture (juce::AudioProcessorParameter& param)
{
    auto* holds = gestureHoldsOf (param);
    if (holds == nullptr)
    {
        param.beginChangeGesture(); // not one of ours: nothing to count it against
        return;
    }
    if ((*holds)++ == 0)
        param.beginChangeGesture();
}

void PelorbankAudioProcessor::endGesture (juce::AudioProcessorParameter& param)
{
    auto* holds = gestureHoldsOf (param);
    if (holds == nullptr)
    {
        param.endChangeGesture();
        return;
    }
    if (*holds > 0 && --(*holds) == 0)
        param.endChangeGesture();
}

//==============================================================================
void PelorbankAudioProcessor::applyFactoryPreset (int index)
{
    index = juce::jlimit (0, numFactoryPresets - 1, index);
    const auto& p = factoryPresets()[static_cast<size_t> (index)];
    const StateHandOff::Step step (stateHandOff);

    // Changes still waiting for the tree belong to the step before this one.
    flushParameterChanges();
    undoManager.beginNewTransaction ("Preset " + juce::String::fromUTF8 (p.name));

    setParameterPlain (Param::style, static_cast<float> (p.style));
    setParameterPlain (Param::ceiling, p.ceiling);
    setParameterPlain (Param::release, p.release);
    setParameterPlain (Param::attack, p.attack);
    setParameterPlain (Param::punch, p.punch);
    setParameterPlain (Param::link, p.link);
    setParameterPlain (Param::curve, static_cast<float> (p.curve ? curveConverter : curveSmooth));
    setParameterPlain (Param::contain, p.contain ? 1.0f : 0.0f);
    setParameterPlain (Param::targetKind, static_cast<float> (targetIntegrated)); // every preset target is a loudness
    setParameterPlain (Param::targetValue, p.target);

    flushParameterChanges();
    parameters.state.setProperty (presetProperty, index, &undoManager);
    endNamedStep();
}

int PelorbankAudioProcessor::currentPresetIndex() const
{
    // Published by the tree, or by a load whose tree the message thread has not taken on yet.
    return juce::jmax (0, stateHandOff.presetIndex());
}

bool PelorbankAudioProcessor::isPresetModified() const
{
    const auto& p = factoryPresets()[static_cast<size_t> (currentPresetIndex())];
    const auto s = snapshotSettings();
    const auto within = [] (float a, float b) { return std::abs (a - b) < presetTolerance; };

    return ! (s.style == p.style && within (s.ceiling, p.ceiling) && within (s.release, p.release)
              && within (s.attack, p.attack) && within (s.punch, p.punch) && within (s.link, p.link)
              && s.curve == p.curve && s.contain == p.contain);
}

//==============================================================================
void PelorbankAudioProcessor::copyToOtherSlot()
{
    abSlots[static_cast<size_t> (1 - currentSlot)] = flushedTree();
}

void PelorbankAudioProcessor::recallSlot (int index)
{
    index = juce::jlimit (0, 1, index);
    if (index == currentSlot)
        return;

    const StateHandOff::Step step (stateHandOff);

    // Leaving a slot stores it; the copy also flushes earlier changes into their own step.
    abSlots[static_cast<size_t> (currentSlot)] = flushedTree();
    currentSlot = index;

    const auto source = abSlots[static_cast<size_t> (index)];
    if (! source.isValid())
        return;

    undoManager.beginNewTransaction (index == 0 ? "Recall A" : "Recall B");

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || ranged->paramID == idOf (Param::listen))
            continue;

        const auto child = source.getChildWithProperty (idProperty, ranged->paramID);
        if (child.isValid() && child.hasProperty (valueProperty))
            setParameterPlain (ranged->paramID, static_cast<float> (child.getProperty (valueProperty)));
    }

    flushParameterChanges();

    if (source.hasProperty (presetProperty))
        parameters.state.setProperty (presetProperty, source.getProperty (presetProperty), &undoManager);
    endNamedStep();
}

//==============================================================================
int PelorbankAudioProcessor::listenMode() const noexcept
{
    return readChoice (Param::listen);
}

void PelorbankAudioProcessor::setListenMode (int mode)
{
    auto* param = parameters.getParameter (idOf (Param::listen));
    if (param == nullptr)
        return;

    setParameterPlain (Param::listen, static_cast<float> (mode));

    // Written straight into the tree, outside the undo history, so that a state
    // saved at once already holds it and no undo step records it.
    auto child = parameters.state.getChildWithProperty (idProperty, juce::String (idOf (Param::listen)));
    if (child.isValid())
        child.setProperty (valueProperty, static_cast<double> (param->convertFrom0to1 (param->getValue())), nullptr);
}

void PelorbankAudioProcessor::undoRedo (bool redo)
{
    const StateHandOff::Step step (stateHandOff);
    const int listen = listenMode();

    // Pending changes join the step they were made in before that step moves.
    flushParameterChanges();

    if (redo)
        undoManager.redo();
    else
        undoManager.undo();

    if (listenMode() != listen)
        setListenMode (listen);

    flushParameterChanges();
}
} // namespace pelorbank::processor
