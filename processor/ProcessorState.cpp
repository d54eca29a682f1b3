#include "processor/PelorbankAudioProcessor.h"
#include "processor/MessageThreadHold.h"
#include "corvane/xml/PlainXml.h"

#include <cmath>

namespace pelorbank::processor
{
namespace
{
const juce::Identifier rootType { "PELORBANK" };
const juce::Identifier versionProperty { "stateVersion" };
const juce::Identifier parametersType { "PARAMETERS" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier presetProperty { "preset" };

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
template <typename ValueOf>
juce::ValueTree stateParameterTree (const juce::Array<juce::AudioProcessorParameter*>& order, int presetIndex, ValueOf&& valueOf)
{
    juce::ValueTree params (parametersType);
    if (presetIndex >= 0)
        params.setProperty (presetProperty, presetIndex, nullptr);

    for (auto* p : order)
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (p))
        {
            juce::ValueTree entry (paramType);
            entry.setProperty (idProperty, ranged->paramID, nullptr);
            entry.setProperty (valueProperty, static_cast<double> (valueOf (*ranged)), nullptr);
            params.appendChild (entry, nullptr);
        }
    return params;
}

int presetIndexOf (const juce::ValueTree& params)
{
    if (! params.hasProperty (presetProperty))
        return -1;
    return juce::jlimit (0, numFactoryPresets - 1, static_cast<int> (params.getProperty (presetProperty)));
}

double defaultPlainValue (const juce::RangedAudioParameter& param)
{
    return static_cast<double> (param.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param.getDefaultValue())));
}
} // namespace

//==============================================================================
PelorbankAudioProcessor::TreeHandOff::TreeHandOff (PelorbankAudioProcessor& o) : owner (o)
{
    owner.parameters.state.addListener (this);
    publishPreset();
}

PelorbankAudioProcessor::TreeHandOff::~TreeHandOff()
{
    owner.parameters.state.removeListener (this);
}

void PelorbankAudioProcessor::TreeHandOff::request (int presetIndexLoaded)
{
    publishedPreset.store (presetIndexLoaded);
    pending.store (true);
    triggerAsyncUpdate();
}

void PelorbankAudioProcessor::TreeHandOff::drop() noexcept
{
    pending.store (false);
}

void PelorbankAudioProcessor::TreeHandOff::settle()
{
    if (! pending.load())
        return;

    // Taken under the lock, so that a load coming later asks again for itself.
    const std::lock_guard<std::mutex> guard (mutex);
    if (! pending.exchange (false))
        return;

    // The parameters already hold the loaded values; the tree takes them,
    // and the undo history starts afresh, as after a load that held on.
    owner.parameters.replaceState (owner.parameterTreeFromValues());
    owner.undoManager.beginNewTransaction();
}

void PelorbankAudioProcessor::TreeHandOff::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == presetProperty && tree == owner.parameters.state)
        publishPreset();
}

void PelorbankAudioProcessor::TreeHandOff::publishPreset()
{
    publishedPreset.store (presetIndexOf (owner.parameters.state));
}

juce::ValueTree PelorbankAudioProcessor::parameterTreeFromValues() const
{
    return stateParameterTree (getParameters(), treeHandOff.presetIndex(), [this] (const juce::RangedAudioParameter& param)
                               { return parameters.getRawParameterValue (param.paramID)->load(); });
}

juce::ValueTree PelorbankAudioProcessor::flushedTree()
{
    treeHandOff.settle();
    return parameters.copyState();
}

//==============================================================================
void PelorbankAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree root (rootType);
    root.setProperty (versionProperty, stateVersion, nullptr);
    {
        // Hosts may save from a thread of their own. The state is read from
        // the parameters' values, never from the tree, which the message
        // thread works on; the hold only lets a step that sets several
        // parameters at once (a preset, a recall) finish first.
        const MessageThreadHold messageThreadHold;
        root.appendChild (parameterTreeFromValues(), nullptr);
    }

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

        const auto entries = entriesFor (found, ranged->paramID);
        if (entries.size() > 1)
            return;

        const bool optional = ranged->paramID == "bypass" || ranged->paramID == "listen";
        if (! optional && (entries.isEmpty() || ! entries.getFirst().hasProperty (valueProperty)))
            return;
    }

    // Only what this version knows is taken: entries it cannot play, show or
    // check would otherwise be saved again and again, however many there are.
    const int listenNow = listenMode();
    const int presetIndex = presetIndexOf (found);
    const auto loaded = stateParameterTree (getParameters(), presetIndex, [&] (const juce::RangedAudioParameter& param)
    {
        const auto entry = found.getChildWithProperty (idProperty, param.paramID);

        // Every loaded state plays "Normal"; a state without the entry keeps
        // what the user listens to now. A state without "bypass" is older
        // than it and plays.
        if (param.paramID == "listen")
            return entry.isValid() ? 0.0 : static_cast<double> (listenNow);
        if (! entry.hasProperty (valueProperty))
            return defaultPlainValue (param);

        // A non-finite value would pass the range's snapping as NaN.
        const auto value = static_cast<double> (entry.getProperty (valueProperty));
        return std::isfinite (value) ? value : defaultPlainValue (param);
    });

    {
        // As in getStateInformation: the tree and its undo history belong to
        // the message thread, which holds still while a host thread loads.
        const MessageThreadHold messageThreadHold;
        const std::lock_guard<std::mutex> loadGuard (treeHandOff.loadLock());

        if (messageThreadHold.isHeld())
        {
            // A hand-over still waiting would only repeat what this does.
            treeHandOff.drop();

            // Replaces the tree under its lock and clears the undo history.
            parameters.replaceState (loaded);

            // Later changes must not join a transaction named before the load.
            undoManager.beginNewTransaction();
        }
        else
        {
            // The message thread is busy past the hold's limit and may be
            // working on the tree right now. Audio and the host get the
            // loaded values at once through the parameters' own setters, as
            // the tree would set them; the tree and its undo history follow on
            // the message thread, before anything there works on them.
            for (const auto& entry : loaded)
            {
                auto* param = parameters.getParameter (entry.getProperty (idProperty).toString());
                const auto value = static_cast<float> (entry.getProperty (valueProperty));
                if (param != nullptr && value != parameters.getRawParameterValue (param->paramID)->load())
                    param->setValueNotifyingHost (param->convertTo0to1 (value));
            }
            treeHandOff.request (presetIndex);
        }
    }

    stateLoaded.store (true);
    reprepare();
}
} // namespace pelorbank::processor
