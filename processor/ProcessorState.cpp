#include "processor/PelorbankAudioProcessor.h"
#include "processor/MessageThreadHold.h"
#include "corvane/xml/PlainXml.h"

#include <cmath>

namespace
{
const juce::Identifier rootType { "PELORBANK" };
const juce::Identifier versionProperty { "stateVersion" };
const juce::Identifier parametersType { "PARAMETERS" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

constexpr int stateVersion = 1;

// "VC2!" read as a little-endian uint32: the framework's binary XML wrapper.
constexpr juce::uint32 blobMagic = 0x21324356;

// Our document is three levels deep; anything deeper is refused before parsing.
constexpr int maxElementDepth = 32;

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

    return corvane::xml::parsePlainXml (text, textLength, { maxElementDepth });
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

// Orders the saved entries as the parameters are declared; the framework's
// tree keeps them alphabetically. Entries of no parameter follow, as they were.
struct ParameterOrder
{
    const juce::Array<juce::AudioProcessorParameter*>& order;

    int rankOf (const juce::ValueTree& child) const
    {
        const auto id = child.getProperty (idProperty).toString();
        for (int i = 0; i < order.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (order.getUnchecked (i)))
                if (ranged->paramID == id)
                    return i;
        return order.size();
    }

    int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
    {
        return rankOf (a) - rankOf (b);
    }
};
} // namespace

//==============================================================================
void PelorbankAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts may save from a thread of their own, while the message thread
    // works on the tree and its undo history (flushes, presets, A/B, undo).
    juce::ValueTree params;
    {
        const MessageThreadHold messageThreadHold;
        params = parameters.copyState();
    }
    ParameterOrder order { getParameters() };
    params.sort (order, nullptr, true);

    juce::ValueTree root (rootType);
    root.setProperty (versionProperty, stateVersion, nullptr);
    root.appendChild (params, nullptr);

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

    auto params = found.createCopy();

    // Replacing the tree resets every parameter it lacks to its default, so a
    // state cut short would silently become a default one. Only "bypass",
    // which older states lack, and "listen", which the load settles itself,
    // may be missing. Two entries for one parameter are refused too: which one
    // the state meant is unknowable.
    for (auto* p : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto entries = entriesFor (params, ranged->paramID);
        if (entries.size() > 1)
            return;

        const bool optional = ranged->paramID == "bypass" || ranged->paramID == "listen";
        if (! optional && (entries.isEmpty() || ! entries.getFirst().hasProperty (valueProperty)))
            return;
    }

    // Every loaded state plays "Normal"; a state without the entry keeps what
    // the user listens to now.
    auto listen = params.getChildWithProperty (idProperty, "listen");
    if (listen.isValid())
    {
        listen.setProperty (valueProperty, 0.0, nullptr);
    }
    else
    {
        juce::ValueTree entry (paramType);
        entry.setProperty (idProperty, "listen", nullptr);
        entry.setProperty (valueProperty, static_cast<double> (listenMode()), nullptr);
        params.appendChild (entry, nullptr);
    }

    if (! params.getChildWithProperty (idProperty, "bypass").isValid())
    {
        juce::ValueTree entry (paramType);
        entry.setProperty (idProperty, "bypass", nullptr);
        entry.setProperty (valueProperty, 0.0, nullptr);
        params.appendChild (entry, nullptr);
    }

    // A non-finite value would pass the range's snapping as NaN; it takes the default.
    for (auto child : params)
    {
        auto* param = parameters.getParameter (child.getProperty (idProperty).toString());
        if (param == nullptr || ! child.hasProperty (valueProperty))
            continue;

        const auto value = static_cast<double> (child.getProperty (valueProperty));
        if (! std::isfinite (value))
            child.setProperty (
                valueProperty,
                static_cast<double> (param->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param->getDefaultValue()))),
                nullptr);
    }

    {
        // As in getStateInformation: the tree and its undo history belong to
        // the message thread, which holds still while a host thread loads.
        const MessageThreadHold messageThreadHold;

        // Replaces the tree under its lock and clears the undo history.
        parameters.replaceState (params);

        // Later changes must not join a transaction named before the load.
        undoManager.beginNewTransaction();
    }

    stateLoaded.store (true);
    reprepare();
}
