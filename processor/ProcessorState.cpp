#include "processor/PelorbankAudioProcessor.h"
#include "processor/StateTree.h"
#include "corvane/xml/PlainXml.h"

#include <cmath>

namespace pelorbank::processor
{
namespace
{
using namespace state_tree;

constexpr int stateVersion = 1;

// "VC2!" read as a little-endian uint32: the framework's binary XML wrapper.
constexpr juce::uint32 blobMagic = 0x21324356;

// Our document is three levels deep, with 19 elements and 36 attributes.
// Anything deeper, or with far more entries, is refused before parsing.
constexpr corvane::xml::PlainXmlLimits stateLimits { 32, 1024, 4096 };

// The XML document of a state blob, or nothing when the wrapper or its text is
// damaged. Mirrors the framework's reading of its own wrapper (size above 8,
// magic, a positive signed length, no more bytes than there are) and adds the
// checks its parser needs to be safe on outside data.
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != blobMagic)
        return {};

    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};

    // The text ends at its terminating zero at the latest: a host wrapper that
    // misreads its own trailer may claim more bytes than the blob really has.
    const char* text = bytes + 8;
    const int available = juce::jmin (length, sizeInBytes - 8);
    int textLength = 0;
    while (textLength < available && text[textLength] != 0)
        ++textLength;

    return corvane::xml::parsePlainXml (text, textLength, stateLimits);
}

// Children of the parameter tree whose "id" is the given identifier. The
// framework connects a parameter to any child carrying its id.
juce::Array<juce::ValueTree> entriesFor (const juce::ValueTree& params, const juce::String& id)
{
    juce::Array<juce::ValueTree> found;
    for (const auto& child : params)
        if (child.getProperty (idProperty).toString() == id)
            found.add (child);
    return found;
}

// A state's parameter tree as this version writes it: the preset index when
// there is one (>= 0), then one entry per parameter in declaration order.
juce::ValueTree stateParameterTree (const std::vector<juce::RangedAudioParameter*>& order, const ParameterSet& set)
{
    juce::ValueTree params (parametersType);
    if (set.preset >= 0)
        params.setProperty (presetProperty, set.preset, nullptr);

    for (size_t i = 0; i < order.size(); ++i)
    {
        juce::ValueTree entry (paramType);
        entry.setProperty (idProperty, order[i]->paramID, nullptr);
        entry.setProperty (valueProperty, static_cast<double> (set.values[i]), nullptr);
        params.appendChild (entry, nullptr);
    }
    return params;
}

double defaultPlainValue (const juce::RangedAudioParameter& param)
{
    return static_cast<double> (param.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param.getDefaultValue())));
}
} // namespace

//==============================================================================
juce::ValueTree PelorbankAudioProcessor::flushedTree()
{
    stateHandOff.settle();
    return parameters.copyState();
}

//==============================================================================
void PelorbankAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts may save from a thread of their own. The values come as one whole
    // set, never half of a step that sets several at once, and never from the
    // tree, which the message thread works on.
    auto set = stateHandOff.wholeSet();

    // A host may have set a value that is not a number; the audio plays its
    // default then, as every reader of the raw values falls back to it.
    const auto& order = stateHandOff.order();
    for (size_t i = 0; i < order.size(); ++i)
        if (! std::isfinite (set.values[i]))
            set.values[i] = static_cast<float> (defaultPlainValue (*order[i]));

    juce::ValueTree root (rootType);
    root.setProperty (versionProperty, stateVersion, nullptr);
    root.appendChild (stateParameterTree (order, set), nullptr);

    destData.reset();
    if (auto xml = root.createXml())
        copyXmlToBinary (*xml, destData);
}

void PelorbankAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateDocument (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (rootType.toString()))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (static_cast<int> (tree.getProperty (versionProperty, 0)) != stateVersion)
        return;

    const auto found = tree.getChildWithName (parametersType);
    if (! found.isValid())
        return;

    // A parameter a state lacks would take its default, so a state cut short
    // would silently become a default one. Only "bypass",
    // which older states lack, and "listen", which the load settles itself,
    // may be missing. Two entries for one parameter are refused too: which one
    // the state meant is unknowable.
    for (auto* p : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto entries = entriesFor (found, ranged->paramID);
        if (entries.size() > 1)
            return;

        const bool optional = ranged->paramID == idOf (Param::bypass) || ranged->paramID == idOf (Param::listen);
        if (! optional && (entries.isEmpty() || ! entries.getFirst().hasProperty (valueProperty)))
            return;
    }

    // Only what this version knows is taken: entries it cannot play, show or
    // check would otherwise be saved again and again, however many there are.
    const int listenNow = listenMode();
    ParameterSet loaded;
    loaded.preset = StateHandOff::presetIndexOf (found);
    for (const auto* param : stateHandOff.order())
    {
        const auto entry = found.getChildWithProperty (idProperty, param->paramID);
        double value = defaultPlainValue (*param);

        // Every loaded state plays "Normal"; a state without the entry keeps
        // what the user listens to now. A state without "bypass" is older
        // than it and plays.
        if (param->paramID == idOf (Param::listen))
            value = entry.isValid() ? 0.0 : static_cast<double> (listenNow);
        else if (entry.hasProperty (valueProperty))
        {
            // A non-finite value would pass the range's snapping as NaN; a
            // finite one is brought into the range before it becomes a float.
            const auto given = static_cast<double> (entry.getProperty (valueProperty));
            const auto& range = param->getNormalisableRange();
            if (std::isfinite (given))
                value = juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), given);
        }
        loaded.values.push_back (static_cast<float> (value));
    }

    // Audio, the host and the next save have the values at once, from this
    // thread; the tree and its undo history take the load on the message
    // thread, before anything there works on them.
    stateHandOff.load (loaded);

    stateLoaded.store (true);
    reprepare();
}
} // namespace pelorbank::processor
