#include "processor/StateHandOff.h"
#include "processor/StateTree.h"
#include "processor/FactoryPresets.h"

namespace pelorbank::processor
{
namespace
{
using namespace state_tree;

// The raw value a parameter holds once its host setter is given `plain`:
// the framework snaps the value on the way in and once more on the way to
// the raw value.
float heldValue (const juce::RangedAudioParameter& param, float plain)
{
    const float stored = param.convertFrom0to1 (param.convertTo0to1 (plain));
    return param.convertFrom0to1 (param.convertTo0to1 (stored));
}
} // namespace

StateHandOff::StateHandOff (juce::AudioProcessorValueTreeState& p) : parameters (p)
{
    for (auto* param : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            params.push_back (ranged);
            rawValues.push_back (parameters.getRawParameterValue (ranged->paramID));
        }

    parameters.state.addListener (this);
    publishTreePreset();
    lastWhole = latestLoad = currentSet();
}

StateHandOff::~StateHandOff()
{
    parameters.state.removeListener (this);
}

int StateHandOff::presetIndexOf (const juce::ValueTree& tree)
{
    if (! tree.hasProperty (presetProperty))
        return -1;
    return juce::jlimit (0, numFactoryPresets - 1, static_cast<int> (tree.getProperty (presetProperty)));
}

//==============================================================================
ParameterSet StateHandOff::currentSet() const
{
    ParameterSet set;
    set.values.reserve (rawValues.size());
    for (const auto* raw : rawValues)
        set.values.push_back (raw->load());
    set.preset = publishedPreset.load();
    return set;
}

ParameterSet StateHandOff::heldSet (const ParameterSet& plain) const
{
    ParameterSet held = plain;
    for (size_t i = 0; i < params.size(); ++i)
        held.values[i] = heldValue (*params[i], plain.values[i]);
    return held;
}

ParameterSet StateHandOff::wholeSet() const
{
    const std::lock_guard<std::mutex> guard (setLock);
    if (stepsWriting + loadsWriting > 0 || mixed)
        return lastWhole;
    return currentSet();
}

void StateHandOff::beginWriting (Writer writer)
{
    // The first writer keeps the whole set it found for the saves meanwhile;
    // once a load and a step overlapped, the load is what they keep.
    if (stepsWriting + loadsWriting == 0 && ! mixed)
        lastWhole = currentSet();
    else if ((writer == Writer::load ? stepsWriting : loadsWriting) > 0)
        mixed = true;

    if (writer == Writer::load)
    {
        ++loadsWriting;
        ++loadsBegun;
    }
    else
    {
        ++stepsWriting;
    }
}

void StateHandOff::applyValues (const ParameterSet& plain)
{
    for (size_t i = 0; i < params.size(); ++i)
    {
        auto& param = *params[i];
        if (rawValues[i]->load() != heldValue (param, plain.values[i]))
            param.setValueNotifyingHost (param.convertTo0to1 (plain.values[i]));
    }
}

//==============================================================================
void StateHandOff::load (const ParameterSet& loaded)
{
    jassert (loaded.values.size() == params.size());
    const auto held = heldSet (loaded);
    {
        const std::lock_guard<std::mutex> loads (loadLock);
        {
            const std::lock_guard<std::mutex> guard (setLock);
            beginWriting (Writer::load);
        }

        applyValues (loaded);

        const std::lock_guard<std::mutex> guard (setLock);
        --loadsWriting;
        latestLoad = loaded;
        lastWhole = held;
        publishedPreset.store (loaded.preset);
        pending = true;
        handOffWaiting.store (true);
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
        settle();
    else
        triggerAsyncUpdate();
}

void StateHandOff::beginStep()
{
    if (stepDepth == 0)
    {
        // A load that reached its values before this step comes before it.
        for (;;)
        {
            settle();
            const std::lock_guard<std::mutex> guard (setLock);
            if (pending && ! settling)
                continue;
            beginWriting (Writer::step);
            break;
        }
    }
    ++stepDepth;
}

void StateHandOff::endStep()
{
    if (--stepDepth > 0)
        return;
    {
        const std::lock_guard<std::mutex> guard (setLock);
        --stepsWriting;
    }
    settle();
}

void StateHandOff::settle()
{
    if (stepDepth > 0 || settling || ! handOffWaiting.load())
        return;

    const juce::ScopedValueSetter<bool> settlingNow (settling, true);
    for (;;)
    {
        ParameterSet loaded;
        bool setAgain = false;
        std::uint64_t loadsBefore = 0;
        {
            const std::lock_guard<std::mutex> guard (setLock);
            if (! pending)
                return;
            pending = false;
            handOffWaiting.store (false);
            loaded = latestLoad;

            // A step of this thread overwrote part of the load; the load wins.
            setAgain = mixed;
            if (setAgain)
            {
                beginWriting (Writer::step);
                loadsBefore = loadsBegun;
                publishedPreset.store (loaded.preset);
            }
        }

        if (setAgain)
        {
            applyValues (loaded);
            const std::lock_guard<std::mutex> guard (setLock);
            --stepsWriting;
            if (loadsBegun == loadsBefore && loadsWriting == 0)
                mixed = false;
        }

        takeTreeAndHistory (loaded.preset);
    }
}

void StateHandOff::takeTreeAndHistory (int preset)
{
    // The parameters hold the load; the tree takes their values as it takes
    // any change, and the undo history starts afresh. The preset index was
    // published by the load itself, so the tree's change is not published
    // again (a later load may have published its own meanwhile).
    parameters.copyState();
    if (preset >= 0)
        parameters.state.setProperty (presetProperty, preset, nullptr);
    else
        parameters.state.removeProperty (presetProperty, nullptr);

    if (auto* undo = parameters.undoManager)
    {
        undo->clearUndoHistory();
        // Later changes must not join a transaction named before the load.
        undo->beginNewTransaction();
    }
}

//==============================================================================
void StateHandOff::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (! settling && property == presetProperty && tree == parameters.state)
        publishTreePreset();
}

void StateHandOff::publishTreePreset()
{
    publishedPreset.store (presetIndexOf (parameters.state));
}
} // namespace pelorbank::processor
