#include "processor/PelorbankAudioProcessor.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pelorbank::processor;

namespace
{
const char* const parameterOrder[] = { "style",       "drive",        "ceiling",       "release",   "attack",
                                       "punch",       "link",         "curve",         "contain",   "codec_margin_auto",
                                       "listen",      "target_kind",  "target_value",  "dither",    "noise_shaping",
                                       "quality",     "bypass" };

float valueOf (const PelorbankAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

std::map<std::string, float> allValues (const PelorbankAudioProcessor& p)
{
    std::map<std::string, float> values;
    for (const char* id : parameterOrder)
        values[id] = valueOf (p, id);
    return values;
}

void setAll (PelorbankAudioProcessor& p, const std::map<std::string, float>& values)
{
    for (const auto& [id, value] : values)
        p.setParameterPlain (id, value);
}

// Every parameter away from its default, and away from `otherValues`.
const std::map<std::string, float> someValues = {
    { "style", 2 },        { "drive", 12.34f },  { "ceiling", -3.21f },     { "release", 12.3f }, { "attack", 1.23f },
    { "punch", 77.7f },    { "link", 33.3f },    { "curve", 0 },            { "contain", 0 },     { "codec_margin_auto", 1 },
    { "listen", 1 },       { "target_kind", 3 }, { "target_value", 9.5f },  { "dither", 2 },      { "noise_shaping", 1 },
    { "quality", 1 },      { "bypass", 1 },
};
const std::map<std::string, float> otherValues = {
    { "style", 0 },        { "drive", 3.5f },    { "ceiling", -0.5f },      { "release", 91.0f }, { "attack", 0.2f },
    { "punch", 5.0f },     { "link", 99.0f },    { "curve", 1 },            { "contain", 1 },     { "codec_margin_auto", 0 },
    { "listen", 2 },       { "target_kind", 2 }, { "target_value", -14.0f }, { "dither", 1 },     { "noise_shaping", 0 },
    { "quality", 0 },      { "bypass", 0 },
};

juce::MemoryBlock saveState (PelorbankAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

void load (PelorbankAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

juce::MemoryBlock wrapBytes (const std::string& text, juce::uint32 lengthField)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (lengthField));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock wrapBytes (const std::string& text)
{
    return wrapBytes (text, static_cast<juce::uint32> (text.size()));
}

juce::MemoryBlock wrapXml (const juce::XmlElement& xml)
{
    return wrapBytes (xml.toString (juce::XmlElement::TextFormat().singleLine()).toStdString());
}

std::string textOf (const juce::MemoryBlock& blob)
{
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

// A saved state of `values`, as a document to edit.
std::unique_ptr<juce::XmlElement> stateDocument (const std::map<std::string, float>& values, int preset = 6)
{
    PelorbankAudioProcessor source;
    source.applyFactoryPreset (preset);
    setAll (source, values);
    return juce::parseXML (juce::String (textOf (saveState (source))));
}

juce::XmlElement* entry (juce::XmlElement& doc, const char* id)
{
    return doc.getChildByName ("PARAMETERS")->getChildByAttribute ("id", id);
}

juce::MemoryBlock editedState (const std::function<void (juce::XmlElement&)>& edit)
{
    auto doc = stateDocument (someValues);
    edit (*doc);
    return wrapXml (*doc);
}

// Everything a load could change, to compare before and after.
struct Observed
{
    std::map<std::string, float> values;
    int preset;
    juce::StringArray undoSteps;

    explicit Observed (const PelorbankAudioProcessor& p)
        : values (allValues (p)), preset (p.currentPresetIndex()), undoSteps (p.undoManager.getUndoDescriptions())
    {
    }

    bool operator== (const Observed& o) const
    {
        return values == o.values && preset == o.preset && undoSteps == o.undoSteps;
    }
};

bool processesFiniteAudio (PelorbankAudioProcessor& p)
{
    // Enough blocks to come out of the limiter's latency.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 12; ++block)
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, std::sin (0.01f * i)), buffer.setSample (1, i, std::cos (0.01f * i));
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
    }
    return buffer.getMagnitude (0, 512) > 0.0f;
}

int liveLatencyAt48k()
{
    PelorbankAudioProcessor live;
    live.setParameterPlain ("quality", 1.0f);
    live.prepareToPlay (48000.0, 512);
    return live.getLatencySamples();
}
} // namespace

TEST (StateBlob, HasTheWrapperLayoutAndOneLineOfXmlInParameterOrder)
{
    PelorbankAudioProcessor p;
    EXPECT_FALSE (juce::parseXML (juce::String (textOf (saveState (p))))
                      ->getChildByName ("PARAMETERS")
                      ->hasAttribute ("preset"));

    p.applyFactoryPreset (0);
    const auto blob = saveState (p);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    const juce::uint32 length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (blob.getSize(), length + 9u);
    EXPECT_EQ (bytes[8 + length], 0);

    const auto text = textOf (blob);
    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.rfind ("<?xml", 0), 0u);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()));

    const auto root = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (root->hasTagName ("PELORBANK"));
    EXPECT_EQ (root->getStringAttribute ("stateVersion"), "1");
    ASSERT_EQ (root->getNumChildElements(), 1);

    const auto* params = root->getFirstChildElement();
    EXPECT_TRUE (params->hasTagName ("PARAMETERS"));
    EXPECT_EQ (params->getStringAttribute ("preset"), "0");
    ASSERT_EQ (params->getNumChildElements(), 17);
    int i = 0;
    for (auto* child : params->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getStringAttribute ("id"), parameterOrder[i++]);
    }
    EXPECT_EQ (params->getFirstChildElement()->getDoubleAttribute ("value"), 1.0);
    EXPECT_EQ (params->getChildByAttribute ("id", "bypass")->getDoubleAttribute ("value"), 0.0);
}

TEST (StateBlob, RoundTripThroughASecondProcessorKeepsEverythingButListening)
{
    PelorbankAudioProcessor source;
    source.applyFactoryPreset (7);
    setAll (source, someValues);
    const auto blob = saveState (source);

    PelorbankAudioProcessor target;
    target.prepareToPlay (48000.0, 512);
    target.applyFactoryPreset (2);
    setAll (target, otherValues);
    ASSERT_TRUE (target.undoManager.canUndo());

    load (target, blob);

    auto expected = allValues (source);
    expected["listen"] = 0.0f;
    EXPECT_EQ (allValues (target), expected);
    EXPECT_EQ (target.currentPresetIndex(), 7);
    EXPECT_FALSE (target.undoManager.canUndo());
    EXPECT_TRUE (target.stateLoaded.load());

    // Loading prepared the processor again for the loaded "Live" quality.
    EXPECT_TRUE (target.snapshotSettings().liveQuality);
    EXPECT_EQ (target.getLatencySamples(), liveLatencyAt48k());
    EXPECT_TRUE (processesFiniteAudio (target));

    // Saved again, it is the same state.
    source.setListenMode (0);
    EXPECT_EQ (textOf (saveState (target)), textOf (saveState (source)));
}

TEST (StateBlob, LoadingSetsListeningCompletesBypassAndCleansValues)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> edit;
        const char* id;
        float expected;
    };
    const auto setValue = [] (const char* id, const char* text)
    { return [=] (juce::XmlElement& doc) { entry (doc, id)->setAttribute ("value", text); }; };
    const auto removeEntry = [] (const char* id)
    { return [=] (juce::XmlElement& doc) { doc.getChildByName ("PARAMETERS")->removeChildElement (entry (doc, id), true); }; };

    // The processor listens to "Delta" (2) and is bypassed before each load.
    const Case cases[] = {
        { "listen entry is set to Normal", setValue ("listen", "3"), "listen", 0 },
        { "no listen entry keeps the current choice", removeEntry ("listen"), "listen", 2 },
        { "no bypass entry loads as not bypassed", removeEntry ("bypass"), "bypass", 0 },
        { "nan ceiling takes its default", setValue ("ceiling", "nan"), "ceiling", -1 },
        { "nan style takes its default", setValue ("style", "nan"), "style", 1 },
        { "infinite drive takes its default", setValue ("drive", "inf"), "drive", 0 },
        { "negative infinite release takes its default", setValue ("release", "-inf"), "release", 50 },
        { "nan attack takes its default", setValue ("attack", "NaN"), "attack", 0.3f },
        { "ceiling above the range", setValue ("ceiling", "5"), "ceiling", 0 },
        { "style above the range", setValue ("style", "9"), "style", 2 },
        { "drive below the range", setValue ("drive", "-4"), "drive", 0 },
        { "release far above the range", setValue ("release", "1e30"), "release", 100 },
        { "target value far below the range", setValue ("target_value", "-1e9"), "target_value", -30 },
        { "bypass between the steps", setValue ("bypass", "0.7"), "bypass", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelorbankAudioProcessor p;
        p.prepareToPlay (48000.0, 512);
        p.setListenMode (2);
        p.setParameterPlain ("bypass", 1.0f);

        load (p, editedState (c.edit));
        EXPECT_NEAR (valueOf (p, c.id), c.expected, 1e-4f);
        EXPECT_NEAR (valueOf (p, "link"), someValues.at ("link"), 1e-4f); // the rest loaded
        EXPECT_TRUE (processesFiniteAudio (p));

        // What was loaded is what is saved next.
        const auto saved = juce::parseXML (juce::String (textOf (saveState (p))));
        EXPECT_NEAR (entry (*saved, c.id)->getDoubleAttribute ("value"), c.expected, 1e-4);
        EXPECT_EQ (saved->getChildByName ("PARAMETERS")->getNumChildElements(), 17);
    }
}

namespace
{
// Everything the audio plays that a state holds, as the processor's own
// readers take it; what a state's "listen" holds is never played on load.
std::vector<float> whatPlays (const PelorbankAudioProcessor& p)
{
    const auto s = p.snapshotSettings();
    return { static_cast<float> (s.style), s.drive, s.ceiling, s.release, s.attack, s.punch,
             static_cast<float> (s.curve), s.link, static_cast<float> (s.contain), static_cast<float> (s.codecMarginAuto),
             static_cast<float> (p.targetKind()), p.targetValue() };
}

float plainDefault (const PelorbankAudioProcessor& p, const char* id)
{
    const auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}
} // namespace

// A host may give a parameter's own setter a value that is no number. The
// framework keeps a NaN (a switch takes it as off, an infinity becomes an
// end of the range); the audio plays the parameter's default meanwhile. A
// save writes what the audio plays, so the state reloads as what was heard.
TEST (StateBlob, ASaveWritesWhatTheAudioPlaysWhenAHostSetAValueThatIsNoNumber)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const char* id : parameterOrder)
        for (const float given : { nan, inf, -inf })
        {
            SCOPED_TRACE (std::string (id) + " given " + std::to_string (given));
            PelorbankAudioProcessor p;
            setAll (p, someValues);
            p.setListenMode (0);
            auto* param = p.parameters.getParameter (id);
            param->setValueNotifyingHost (given);

            const auto saved = saveState (p);
            const auto text = textOf (saved);
            EXPECT_EQ (text.find ("nan"), std::string::npos);
            EXPECT_EQ (text.find ("inf"), std::string::npos);

            const float raw = valueOf (p, id);
            const float plays = std::isfinite (raw) ? raw : plainDefault (p, id);
            const auto doc = juce::parseXML (juce::String (text));
            EXPECT_EQ (static_cast<float> (entry (*doc, id)->getDoubleAttribute ("value")), plays);

            // Through the framework's conversions a value may move by a step of the float.
            PelorbankAudioProcessor reloaded;
            load (reloaded, saved);
            const auto before = whatPlays (p), after = whatPlays (reloaded);
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_NEAR (after[i], before[i], 1.0e-5f) << "reading " << i;
        }
}

TEST (StateBlob, ALengthBeyondTheDataReadsWhatIsThere)
{
    auto blob = wrapBytes (textOf (wrapXml (*stateDocument (someValues))), 0x7fffffffu);
    PelorbankAudioProcessor p;
    load (p, blob);
    EXPECT_NEAR (valueOf (p, "drive"), someValues.at ("drive"), 1e-4f);
}

TEST (StateBlob, MalformedBlobsLeaveTheStateAndTheProcessorAsTheyWere)
{
    const auto goodText = textOf (wrapXml (*stateDocument (someValues)));
    const auto good = wrapBytes (goodText);
    const auto withByte = [] (juce::MemoryBlock blob, size_t at, char value)
    {
        static_cast<char*> (blob.getData())[at] = value;
        return blob;
    };
    // Built as text: the framework's own XML code would recurse just as deeply.
    const auto nested = [&goodText] (int levels)
    {
        std::string inner;
        for (int i = 0; i < levels; ++i)
            inner += "<a>";
        for (int i = 0; i < levels; ++i)
            inner += "</a>";
        auto text = goodText;
        text.insert (text.find ("</PARAMETERS>"), inner);
        return wrapBytes (text);
    };
    const auto deep = [] (int levels)
    {
        std::string text = "<PELORBANK stateVersion=\"1\">";
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        return wrapBytes (text);
    };
    juce::Random random (77);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    std::memcpy (noise.getData(), "VC2!", 4);

    constexpr int blobSize = std::numeric_limits<int>::min();
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        int size = blobSize;
    };
    const Case cases[] = {
        { "empty", {}, 0 },
        { "negative size", good, -20 },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "header and one byte", juce::MemoryBlock (good.getData(), 9) },
        { "wrong magic", withByte (good, 0, 'W') },
        { "zero length", wrapBytes (goodText, 0) },
        { "negative length", wrapBytes (goodText, 0x80000000u) },
        { "huge length, text cut", juce::MemoryBlock (wrapBytes (goodText, 0x7fffffffu).getData(), 300) },
        { "zero byte inside the text", withByte (good, 200, 0) },
        { "random bytes", noise },
        { "cut right after the root name", wrapBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PELORBANK") },
        { "cut inside the root tag", wrapBytes ("<PELORBANK stateVersion=\"1\"") },
        { "cut right after the parameters name", wrapBytes ("<PELORBANK stateVersion=\"1\"><PARAMETERS") },
        { "wrong root", wrapXml (*stateDocument (someValues)->getChildByName ("PARAMETERS")) },
        { "no version", editedState ([] (juce::XmlElement& d) { d.removeAttribute ("stateVersion"); }) },
        { "version 2", editedState ([] (juce::XmlElement& d) { d.setAttribute ("stateVersion", 2); }) },
        { "version 0", editedState ([] (juce::XmlElement& d) { d.setAttribute ("stateVersion", 0); }) },
        { "version not a number", editedState ([] (juce::XmlElement& d) { d.setAttribute ("stateVersion", "one"); }) },
        { "no parameters", editedState ([] (juce::XmlElement& d) { d.deleteAllChildElements(); }) },
        { "parameters under another name",
          editedState ([] (juce::XmlElement& d) { d.getChildByName ("PARAMETERS")->setTagName ("PARAMS"); }) },
        { "empty parameters",
          editedState ([] (juce::XmlElement& d) { d.getChildByName ("PARAMETERS")->deleteAllChildElements(); }) },
        { "a parameter missing",
          editedState ([] (juce::XmlElement& d)
                       { d.getChildByName ("PARAMETERS")->removeChildElement (entry (d, "quality"), true); }) },
        { "a parameter without value", editedState ([] (juce::XmlElement& d) { entry (d, "drive")->removeAttribute ("value"); }) },
        { "a parameter twice",
          editedState ([] (juce::XmlElement& d)
                       {
                           auto* copy = new juce::XmlElement (*entry (d, "drive"));
                           copy->setAttribute ("value", 29.0);
                           d.getChildByName ("PARAMETERS")->addChildElement (copy);
                       }) },
        { "nested one level past the limit", nested (31) },
        { "nested very deeply", nested (200000) },
        { "deep and unterminated", deep (200000) },
        // The framework's parser never returns from this one.
        { "invalid UTF-8 in an unterminated quoted value",
          wrapBytes ("<PELORBANK stateVersion=\"<\xA6\x8E\xBB\x9A\xCF") },
        { "invalid UTF-8 in a value", wrapBytes ("<PELORBANK stateVersion=\"1\"><PARAMETERS preset=\"\xFF\"/></PELORBANK>") },
        { "document type with entities",
          wrapBytes ("<!DOCTYPE PELORBANK [<!ENTITY x \"1\">]><PELORBANK stateVersion=\"&x;\"></PELORBANK>") },
    };

    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.applyFactoryPreset (9);
    p.undoManager.beginNewTransaction ("Drive");
    p.setParameterPlain ("drive", 5.5f);
    p.setListenMode (1);
    p.flushParameterChanges();
    const Observed before (p);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int size = c.size == blobSize ? (int) c.blob.getSize() : c.size;
        p.setStateInformation (c.blob.isEmpty() ? nullptr : c.blob.getData(), size);
        EXPECT_TRUE (Observed (p) == before);
        EXPECT_FALSE (p.stateLoaded.load());
        EXPECT_TRUE (processesFiniteAudio (p));
    }

    // A good state still loads afterwards.
    load (p, good);
    EXPECT_NEAR (valueOf (p, "drive"), someValues.at ("drive"), 1e-4f);
}

TEST (StateBlob, EveryCutOfAStateLoadsWholeOrNotAtAll)
{
    PelorbankAudioProcessor donor;
    donor.applyFactoryPreset (3);
    setAll (donor, otherValues);
    donor.setListenMode (0);
    const auto beforeBlob = saveState (donor);

    const auto fullText = textOf (wrapXml (*stateDocument (someValues)));

    PelorbankAudioProcessor p;
    load (p, beforeBlob);
    const auto before = allValues (p);
    load (p, wrapBytes (fullText));
    const auto after = allValues (p);
    ASSERT_NE (before, after);

    for (size_t cut = 0; cut < fullText.size(); ++cut)
    {
        load (p, beforeBlob);
        const auto text = fullText.substr (0, cut);
        load (p, wrapBytes (text));
        const auto now = allValues (p);
        ASSERT_TRUE (now == before || now == after) << "cut at " << cut << ": " << text;
    }
}

namespace
{
// What a processor that loaded `state` on its message thread holds and saves.
struct Loaded
{
    std::map<std::string, float> values;
    int preset;
    std::string text;

    explicit Loaded (const juce::MemoryBlock& state)
    {
        PelorbankAudioProcessor reference;
        load (reference, state);
        values = allValues (reference);
        preset = reference.currentPresetIndex();
        text = textOf (saveState (reference));
    }
};

// The tree holds what the parameters hold, and the preset index `preset`.
::testing::AssertionResult treeAgrees (PelorbankAudioProcessor& p, int preset)
{
    const auto tree = p.parameters.copyState();
    for (const char* id : parameterOrder)
    {
        const auto inTree = static_cast<float> (tree.getChildWithProperty ("id", id).getProperty ("value"));
        if (inTree != valueOf (p, id))
            return ::testing::AssertionFailure() << id << " is " << valueOf (p, id) << ", in the tree " << inTree;
    }
    if (static_cast<int> (tree.getProperty ("preset", -1)) != preset)
        return ::testing::AssertionFailure() << "the tree's preset is " << tree.getProperty ("preset", -1).toString();
    return ::testing::AssertionSuccess();
}

// Runs the message loop until every message posted so far has been handled.
bool pumpUntilPostedMessagesRan()
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return test_waits::pumpUntil ([&] { return reached->load(); });
}

// Each host thread loads its states in turn, `loadsPerThread` times, and
// saves after each load, while this thread, the message thread, runs nothing
// until every call is answered. Returns each thread's saves, or nothing when
// the guard ran out first: far more calls than a wait of a second or more on
// the message thread each would fit in it.
std::optional<std::vector<std::vector<std::string>>> savesWhileTheMessageThreadWaits (
    PelorbankAudioProcessor& p, const std::vector<std::vector<juce::MemoryBlock>>& statesByThread, int loadsPerThread)
{
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    std::vector<std::vector<std::string>> saves (statesByThread.size());
    std::vector<std::future<void>> hosts;
    for (size_t t = 0; t < statesByThread.size(); ++t)
        hosts.push_back (std::async (std::launch::async, [&, t]
        {
            const auto& states = statesByThread[t];
            for (int i = 0; i < loadsPerThread; ++i)
            {
                load (p, states[static_cast<size_t> (i) % states.size()]);
                saves[t].push_back (textOf (saveState (p)));
            }
        }));

    const auto guardEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (test_waits::generousMs);
    bool answered = true;
    for (auto& host : hosts)
        answered = answered && host.wait_until (guardEnd) == std::future_status::ready;

    // A run that waited on this thread is let go before it fails.
    for (auto& host : hosts)
        test_waits::pumpUntil ([&] { return host.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                               10 * test_waits::generousMs);
    if (! answered)
        return std::nullopt;
    return saves;
}
} // namespace

// A host may save and load from a thread of its own while its message thread
// waits for that thread (say, a project saved or opened by workers the UI
// joins). Every call is answered without the message thread; each save holds
// what was loaded just before it; once the message thread runs again, the
// tree and the undo history take the latest load on.
TEST (StateBlob, AHostThreadSavesAndLoadsWhileTheMessageThreadWaitsForIt)
{
    const std::vector<juce::MemoryBlock> states = { wrapXml (*stateDocument (someValues, 6)),
                                                    wrapXml (*stateDocument (otherValues, 2)),
                                                    wrapXml (*stateDocument ({ { "drive", 7.0f }, { "ceiling", -2.0f } }, 11)) };
    std::vector<Loaded> expected;
    for (const auto& state : states)
        expected.emplace_back (state);

    // Unprepared, so that a call costs little even in a sanitizer's build:
    // the guard is to be far longer than the work.
    PelorbankAudioProcessor p;
    p.applyFactoryPreset (9); // an undo step the load is to clear
    ASSERT_TRUE (p.undoManager.canUndo());

    constexpr int loads = 60;
    const auto saves = savesWhileTheMessageThreadWaits (p, { states }, loads);
    ASSERT_TRUE (saves.has_value()) << "the host's calls waited for the message thread";
    for (int i = 0; i < loads; ++i)
        EXPECT_EQ ((*saves)[0][static_cast<size_t> (i)], expected[static_cast<size_t> (i) % states.size()].text) << "save " << i;

    const auto& last = expected[static_cast<size_t> (loads - 1) % states.size()];
    EXPECT_EQ (allValues (p), last.values);
    EXPECT_EQ (p.currentPresetIndex(), last.preset);

    ASSERT_TRUE (test_waits::pumpUntil ([&] { return ! p.undoManager.canUndo(); }));
    EXPECT_TRUE (treeAgrees (p, last.preset));
    EXPECT_EQ (allValues (p), last.values);
    EXPECT_EQ (textOf (saveState (p)), last.text);
}

// Two host threads loading and saving at once: every save is one whole
// state, never part of one and part of the other, and the latest load is
// what the processor, its tree and the next save hold afterwards.
TEST (StateBlob, TwoHostThreadsLoadingAtOnceNeverSaveHalfOfEither)
{
    const juce::MemoryBlock first = wrapXml (*stateDocument (someValues, 6));
    const juce::MemoryBlock second = wrapXml (*stateDocument (otherValues, 2));
    const Loaded expected[] = { Loaded (first), Loaded (second) };

    PelorbankAudioProcessor p;
    p.applyFactoryPreset (9);

    constexpr int loads = 40;
    const auto saves = savesWhileTheMessageThreadWaits (p, { { first }, { second } }, loads);
    ASSERT_TRUE (saves.has_value()) << "the host's calls waited for the message thread";
    for (const auto& thread : *saves)
        for (const auto& text : thread)
            ASSERT_TRUE (text == expected[0].text || text == expected[1].text) << text;

    ASSERT_TRUE (test_waits::pumpUntil ([&] { return ! p.undoManager.canUndo(); }));
    const bool firstWon = allValues (p) == expected[0].values;
    const auto& winner = expected[firstWon ? 0 : 1];
    EXPECT_EQ (allValues (p), winner.values);
    EXPECT_TRUE (treeAgrees (p, winner.preset));
    EXPECT_EQ (textOf (saveState (p)), winner.text);
}

namespace
{
// Runs `action` on a host thread from inside the first parameter change the
// message thread makes while armed, as a host's callback might, and waits
// for it there: the message thread is then half-way through its step.
struct MidStepHost : juce::AudioProcessorListener
{
    std::function<void()> action;
    std::atomic<bool> armed { false };
    bool ran = false;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread() || ! armed.exchange (false))
            return;
        auto host = std::async (std::launch::async, action);
        ran = host.wait_for (std::chrono::milliseconds (test_waits::generousMs)) == std::future_status::ready;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

// A load that lands half-way through a step of the message thread (here a
// recall of slot B, which sets every parameter) wins over it: a save from
// the host thread meanwhile holds the load, and so do the parameters, the
// tree and the next save once the step is over.
TEST (StateBlob, ALoadLandingHalfWayThroughARecallWins)
{
    const auto state = wrapXml (*stateDocument (otherValues, 2));
    const Loaded expected (state);

    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.applyFactoryPreset (6);
    setAll (p, someValues);
    p.setListenMode (0);
    p.copyToOtherSlot();
    p.recallSlot (1);
    p.applyFactoryPreset (11); // slot B differs from both the state and slot A
    p.recallSlot (0);

    MidStepHost host;
    std::string savedMidStep;
    host.action = [&]
    {
        load (p, state);
        savedMidStep = textOf (saveState (p));
    };
    p.addListener (&host);
    host.armed = true;
    p.recallSlot (1);
    p.removeListener (&host);
    ASSERT_TRUE (host.ran) << "the load waited for the message thread";

    EXPECT_EQ (savedMidStep, expected.text);
    EXPECT_EQ (allValues (p), expected.values);
    EXPECT_EQ (p.currentPresetIndex(), expected.preset);
    EXPECT_TRUE (treeAgrees (p, expected.preset));
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (textOf (saveState (p)), expected.text);
}

// While the message thread goes back and forth between two whole sets of
// values by steps that set many parameters at once, a host thread's saves
// hold one set or the other, never part of each.
TEST (StateBlob, SavesFromAHostThreadNeverHoldHalfOfAStep)
{
    struct Case
    {
        const char* name;
        std::function<void (PelorbankAudioProcessor&)> setUp; // leaves the first set
        std::function<void (PelorbankAudioProcessor&, int)> step; // the n-th step
    };
    const Case cases[] = {
        { "recalling A and B",
          [] (PelorbankAudioProcessor& p)
          {
              p.applyFactoryPreset (6);
              setAll (p, someValues);
              p.setListenMode (0);
              p.copyToOtherSlot();
              p.recallSlot (1);
              setAll (p, otherValues);
              p.setListenMode (0);
              p.applyFactoryPreset (2);
              p.recallSlot (0);
          },
          [] (PelorbankAudioProcessor& p, int n) { p.recallSlot (n % 2 == 0 ? 1 : 0); } },
        { "undoing and redoing a preset",
          [] (PelorbankAudioProcessor& p)
          {
              p.applyFactoryPreset (6);
              setAll (p, someValues);
              p.setListenMode (0);
              p.applyFactoryPreset (13);
              p.undoRedo (false);
          },
          [] (PelorbankAudioProcessor& p, int n) { p.undoRedo (n % 2 == 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelorbankAudioProcessor p;
        c.setUp (p);
        const auto firstSet = textOf (saveState (p));
        c.step (p, 0);
        const auto secondSet = textOf (saveState (p));
        c.step (p, 1);
        ASSERT_EQ (textOf (saveState (p)), firstSet);
        ASSERT_NE (firstSet, secondSet);

        constexpr int saves = 200;
        std::atomic<int> saved { 0 };
        std::vector<std::string> texts;
        auto host = std::async (std::launch::async, [&]
        {
            for (int i = 0; i < saves; ++i, ++saved)
                texts.push_back (textOf (saveState (p)));
        });

        // Step after step, the message loop never running, until the saves
        // are done; the guard only ends a stuck run.
        int steps = 0;
        const auto guardEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (test_waits::generousMs);
        while (saved.load() < saves && std::chrono::steady_clock::now() < guardEnd)
            c.step (p, steps++);
        const bool answered = saved.load() == saves;
        test_waits::pumpUntil ([&] { return host.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                               10 * test_waits::generousMs);
        ASSERT_TRUE (answered) << "the saves waited for the message thread";

        int halfWay = 0;
        for (const auto& text : texts)
            halfWay += text != firstSet && text != secondSet ? 1 : 0;
        EXPECT_EQ (halfWay, 0) << "of " << texts.size() << " saves beside " << steps << " steps";
    }
}

namespace
{
// A state of `someValues` with `entries` parameter entries of no parameter
// and `attributes` unknown attributes on the parameters' element, as text.
juce::MemoryBlock stateWithUnknown (int entries, int attributes)
{
    auto text = textOf (wrapXml (*stateDocument (someValues)));
    std::string extra;
    for (int i = 0; i < attributes; ++i)
        extra += " unknown" + std::to_string (i) + "=\"1\"";
    text.insert (text.find ("<PARAMETERS") + std::strlen ("<PARAMETERS"), extra);

    extra.clear();
    for (int i = 0; i < entries; ++i)
        extra += "<PARAM id=\"unknown" + std::to_string (i) + "\" value=\"1\"/>";
    text.insert (text.find ("</PARAMETERS>"), extra);
    return wrapBytes (text);
}
} // namespace

// Whatever a state carries besides the parameters and the preset index is
// not kept, so the next save is what it would have been without it; a flood
// of it, far past any document this product writes, is refused unparsed.
TEST (StateBlob, EntriesItDoesNotKnowAreNotKeptAndAFloodOfThemIsRefused)
{
    PelorbankAudioProcessor reference;
    load (reference, wrapXml (*stateDocument (someValues)));
    const auto referenceText = textOf (saveState (reference));

    const auto someUnknown = editedState ([] (juce::XmlElement& doc)
    {
        doc.setAttribute ("writtenBy", "a later version");
        doc.createNewChildElement ("EXTRA")->setAttribute ("n", 1);
        auto* params = doc.getChildByName ("PARAMETERS");
        params->setAttribute ("futureSetting", 3);
        entry (doc, "drive")->setAttribute ("curveShape", "s");
        entry (doc, "drive")->createNewChildElement ("NOTE")->setAttribute ("text", "kept?");
        for (int i = 0; i < 40; ++i)
        {
            auto* unknown = params->createNewChildElement (i % 2 == 0 ? "PARAM" : "OTHER");
            unknown->setAttribute ("id", "unknown" + juce::String (i));
            unknown->setAttribute ("value", i);
        }
    });

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool loads;
    };
    const Case cases[] = {
        { "unknown entries and attributes everywhere", someUnknown, true },
        { "100k unknown entries", stateWithUnknown (100000, 0), false },
        { "1M unknown entries", stateWithUnknown (1000000, 0), false },
        { "100k unknown attributes", stateWithUnknown (0, 100000), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelorbankAudioProcessor p;
        p.applyFactoryPreset (9);
        const auto textBefore = textOf (saveState (p));
        const Observed before (p);

        load (p, c.blob);
        if (c.loads)
        {
            EXPECT_EQ (allValues (p), allValues (reference));
            EXPECT_EQ (textOf (saveState (p)), referenceText);
            EXPECT_EQ (p.parameters.state.getNumChildren(), 17);
            EXPECT_EQ (p.parameters.state.getNumProperties(), 1); // the preset index
        }
        else
        {
            EXPECT_TRUE (Observed (p) == before);
            EXPECT_EQ (textOf (saveState (p)), textBefore);
        }
    }
}

// A load on a host thread, while the message thread is busy (here: waiting
// for that very host thread), gives audio, the host and the next save the
// loaded state at once but leaves the tree and its undo history alone. The
// message thread takes the loaded state on before it works on them again.
TEST (StateBlob, AHostThreadsLoadLeavesTheTreeAndUndoHistoryToTheMessageThread)
{
    const auto blob = wrapXml (*stateDocument (someValues, 6));
    PelorbankAudioProcessor reference;
    load (reference, blob);

    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.applyFactoryPreset (9);
    p.undoManager.beginNewTransaction ("Drive");
    p.setParameterPlain ("drive", 5.5f);
    p.flushParameterChanges();
    const auto treeBefore = p.parameters.state;
    const auto undoBefore = p.undoManager.getUndoDescriptions();

    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    auto work = std::async (std::launch::async, [&]
    {
        load (p, blob);
        return saveState (p);
    });
    ASSERT_EQ (work.wait_for (std::chrono::seconds (60)), std::future_status::ready);
    const auto savedAtOnce = work.get();

    EXPECT_EQ (allValues (p), allValues (reference));
    EXPECT_EQ (p.currentPresetIndex(), 6);
    EXPECT_EQ (textOf (savedAtOnce), textOf (saveState (reference)));
    EXPECT_TRUE (p.stateLoaded.load());

    EXPECT_TRUE (p.parameters.state == treeBefore) << "the tree was replaced beside the message thread";
    EXPECT_EQ (static_cast<float> (treeBefore.getChildWithProperty ("id", "drive").getProperty ("value")), 5.5f)
        << "the tree was written beside the message thread";
    EXPECT_EQ (p.undoManager.getUndoDescriptions(), undoBefore);

    // Undo now finds the history the load started: nothing to undo.
    p.undoRedo (false);
    EXPECT_EQ (allValues (p), allValues (reference));
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (p.parameters.copyState().toXmlString(), reference.parameters.copyState().toXmlString());

    // The hand-over happens once: a step taken after it stays undoable once
    // the hand-over's own message has come.
    p.undoManager.beginNewTransaction ("Drive");
    p.setParameterPlain ("drive", 7.0f);
    p.flushParameterChanges();
    ASSERT_TRUE (pumpUntilPostedMessagesRan());
    p.undoRedo (false);
    EXPECT_EQ (valueOf (p, "drive"), valueOf (reference, "drive"));
}

// The same with the message thread busy working on the tree and its undo
// history all the while: presets, A/B, undo and redo, and the window's reads,
// as long as a host thread loads and saves beside it. Nothing but the message
// thread may touch them (ThreadSanitizer reports any race); afterwards the
// tree agrees with the parameters and undo works.
TEST (StateBlob, HostLoadsAndSavesBesideAMessageThreadBusyWithPresetsAbAndUndo)
{
    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.applyFactoryPreset (4);
    p.copyToOtherSlot();
    const juce::MemoryBlock states[] = { wrapXml (*stateDocument (someValues, 6)), wrapXml (*stateDocument (otherValues, 2)) };

    std::atomic<bool> hostDone { false };
    auto host = std::async (std::launch::async, [&]
    {
        for (const auto& state : states)
        {
            load (p, state);
            saveState (p);
        }
        hostDone = true;
    });

    // One long busy stretch: the message loop does not run until the host is done.
    int steps = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while (! hostDone.load() && std::chrono::steady_clock::now() < deadline)
    {
        switch (steps++ % 6)
        {
            case 0: p.applyFactoryPreset (steps % numFactoryPresets); break;
            case 1: p.undoRedo (false); break;
            case 2: p.undoRedo (true); break;
            case 3: p.copyToOtherSlot(); break;
            case 4: p.recallSlot (steps % 2); break;
            default:
                (void) p.undoManager.canUndo();
                (void) p.undoManager.canRedo();
                (void) p.currentPresetIndex();
                (void) p.isPresetModified();
                break;
        }
    }
    ASSERT_TRUE (hostDone.load());
    host.get();
    ASSERT_TRUE (pumpUntilPostedMessagesRan());

    p.flushParameterChanges();
    const auto tree = p.parameters.state;
    for (const char* id : parameterOrder)
        EXPECT_EQ (static_cast<float> (tree.getChildWithProperty ("id", id).getProperty ("value")), valueOf (p, id)) << id;

    p.undoManager.beginNewTransaction ("Drive");
    const float driveBefore = valueOf (p, "drive");
    p.setParameterPlain ("drive", driveBefore == 9.0f ? 8.0f : 9.0f);
    p.flushParameterChanges();
    p.undoRedo (false);
    EXPECT_EQ (valueOf (p, "drive"), driveBefore);
}
