// Loads the built VST3 module with the framework's own VST3 host code and
// drives it as a DAW would.
#include "common/FloatCeiling.h"
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"
#include "support/QuietXErrors.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

// Instantiates the first plug-in type the VST3 format finds in the bundle, prepared for the given
// rate and block size. It returns null when the bundle lists no type. A creation error only fails
// a non-fatal expectation, so the caller must still check the pointer.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = hostRate, int block = hostBlock)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, PELORBANK_VST3_BUNDLE);
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

using test_waits::pumpUntil;
using test_waits::runQueuedMessages;

// Builds a separate engine straight from the engine library, with default settings apart from the
// quality flag. This gives an expected latency that does not come from the plug-in, which must
// report exactly this number for the same rate and quality.
int engineLatencyFor (double rate, bool live)
{
    pelorbank::engine::SettingsSnapshot snapshot;
    snapshot.liveQuality = live;
    pelorbank::engine::EngineSettings settings;
    auto engine = pelorbank::engine::LimiterEngine::create();
    engine->prepare (rate, pelorbank::engine::buildEngineSettings (settings, snapshot));
    return engine->latencySamples();
}

// The framework's XEmbed component queues callbacks that hold on to it while
// the plug-in's view resizes; deleting the host's window with one still
// queued is a use-after-free inside the framework. Hide it and let pending
// messages run first. Some come from the X server, later than anything
// queued now, and nothing tells when the last has come: the host gives them
// a while.
void closeWindow (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    editor->setVisible (false);
    test_waits::pumpFor (200);
    editor.reset();
}

// Returns the first parameter whose name, read up to 100 characters, matches exactly, or null.
// Some tests below dereference the result unchecked, relying on the name being one of the
// seventeen listed.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

class Vst3Host : public ::testing::Test
{
protected:
    // An ASSERT here ends the test before its body runs, so every test body can use plugin without
    // a null check.
    void SetUp() override
    {
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr) << "could not load " << PELORBANK_VST3_BUNDLE;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F (Vst3Host, DescribesItself)
{
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ (desc.name, "Pelorbank Limiter");
    EXPECT_EQ (desc.manufacturerName, "Ostrel Audio");
    EXPECT_EQ (desc.version, "1.0.5");
    EXPECT_EQ (desc.category, "Fx|Dynamics|Mastering");
    EXPECT_FALSE (desc.isInstrument);
}

TEST_F (Vst3Host, ExposesTheSeventeenParametersWithTheirSteps)
{
    // The framework's step count for a continuous parameter; a stepped parameter reports its own
    // count instead, such as 3 for Style.
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    struct Expected
    {
        const char* name;
        int steps;
    };
    const Expected expected[] = {
        { "Style", 3 },      { "Drive", continuous },   { "Ceiling", continuous },      { "Release", continuous },
        { "Attack", continuous }, { "Punch", continuous }, { "Link", continuous },      { "Curve", 2 },
        { "Contain", 2 },    { "Codec Margin", 2 },     { "Listen", 4 },                { "Target", 4 },
        { "Target Value", continuous }, { "Dither", 3 }, { "Noise Shaping", 2 },        { "Quality", 2 },
        { "Bypass", 2 },
    };

    const auto& params = plugin->getParameters();
    // Parameters are checked by index, so the order the plug-in exposes them is part of what is
    // tested, and the saved-state test below relies on the same order.
    ASSERT_EQ (params.size(), 17);
    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (params[i]->getName (100), expected[i].name);
        EXPECT_EQ (params[i]->getNumSteps(), expected[i].steps);
    }

    // Besides sitting last in the list, Bypass must also be what the host finds as its dedicated
    // bypass parameter.
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST_F (Vst3Host, AcceptsOnlyTheSupportedBusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Each case has one input and one output bus: mono and stereo pass through at equal width and
    // mono may be widened to stereo, but stereo folded to mono and 5.1 in and out are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST_F (Vst3Host, ProcessesOneSecondUnderTheCeilingAndReportsItsLatency)
{
    // Full drive pushes the noise hard into the limiter, so the ceiling check below tests the
    // limiting rather than quiet input.
    auto* drive = findParameter (*plugin, "Drive");
    ASSERT_NE (drive, nullptr);
    drive->setValueNotifyingHost (1.0f); // +30 dB

    // Channel counts and rate are set on the instance before prepareToPlay, so the plug-in
    // prepares for stereo at the host rate.
    plugin->setPlayConfigDetails (2, 2, hostRate, hostBlock);
    plugin->prepareToPlay (hostRate, hostBlock);
    // The reported latency may arrive only after queued messages run, so the test pumps until it
    // matches the master-quality engine's figure or the wait gives up.
    const int masterLatency = engineLatencyFor (hostRate, false);
    EXPECT_TRUE (pumpUntil ([&] { return plugin->getLatencySamples() == masterLatency; }))
        << plugin->getLatencySamples() << " reported, " << masterLatency << " expected";

    const float ceiling = testing_support::floatCeiling (-1.0);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    // A fixed seed makes the noise, and so the result, the same on every run.
    juce::Random random (1234);
    float largest = 0.0f;
    bool finite = true;

    // Integer division gives 48000 / 512 = 93 blocks, and 93 × 512 = 47616 samples, just short of
    // one second.
    for (int block = 0; block < static_cast<int> (hostRate) / hostBlock; ++block)
    {
        // Uniform noise in [-1, 1) on both channels.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < hostBlock; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < hostBlock; ++i)
            {
                const float s = buffer.getSample (ch, i);
                finite = finite && std::isfinite (s);
                largest = std::max (largest, std::abs (s));
            }
    }

    plugin->releaseResources();
    EXPECT_TRUE (finite);
    // Output above 0.5 shows the signal was passed on rather than silenced, while no sample may
    // exceed the ceiling or be NaN or infinite.
    EXPECT_GT (largest, 0.5f);
    EXPECT_LE (largest, ceiling);
}

// The switch reaches the host as a latency change, whether or not an audio
// thread is processing back to back (as in a render or a busy session) while
// the plug-in's message thread re-prepares. Each waits for the change itself.
TEST_F (Vst3Host, ReportsTheLiveLatencyAfterAQualitySwitch)
{
    // Expected latencies for both qualities are taken from separate engines before the plug-in is
    // touched.
    const int masterLatency = engineLatencyFor (hostRate, false);
    const int liveLatency = engineLatencyFor (hostRate, true);
    auto* quality = findParameter (*plugin, "Quality");
    ASSERT_NE (quality, nullptr);

    for (const bool audioRuns : { false, true })
    {
        SCOPED_TRACE (audioRuns ? "audio running" : "no audio");
        // Each pass starts from master quality and a fresh prepare, waiting for the master
        // latency. The second pass therefore does not begin already switched by the first.
        quality->setValueNotifyingHost (0.0f);
        plugin->setPlayConfigDetails (2, 2, hostRate, hostBlock);
        plugin->prepareToPlay (hostRate, hostBlock);
        ASSERT_TRUE (pumpUntil ([&] { return plugin->getLatencySamples() == masterLatency; }))
            << plugin->getLatencySamples();

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio;
        // The audio thread processes blocks back to back until stop is set, calling processBlock
        // concurrently with the message-thread work that follows.
        if (audioRuns)
            audio = std::thread ([&]
            {
                juce::AudioBuffer<float> buffer (2, hostBlock);
                juce::MidiBuffer midi;
                while (! stop.load())
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < hostBlock; ++i)
                            buffer.setSample (ch, i, 0.5f * std::sin (0.01f * static_cast<float> (i + ch)));
                    plugin->processBlock (buffer, midi);
                    ++blocks;
                }
            });

        // The switch is made from this thread while the audio thread, if any, keeps running. Stop
        // is set only once the live latency has been seen or the wait has ended.
        quality->setValueNotifyingHost (1.0f);
        const bool switched = pumpUntil ([&] { return plugin->getLatencySamples() == liveLatency; });
        // The thread is stopped and joined before any check, so a failure cannot leave a joinable
        // std::thread to be destroyed, which would call std::terminate.
        stop = true;
        if (audio.joinable())
            audio.join();

        EXPECT_TRUE (switched) << plugin->getLatencySamples();
        // A positive count shows the audio thread really ran during the switch.
        if (audioRuns)
            EXPECT_GT (blocks.load(), 0);
        plugin->releaseResources();
    }
}

namespace
{
// Normalised values away from the defaults that are exact points of each
// parameter's grid, so the plug-in keeps them as they are.
const std::pair<const char*, float> hostTestValues[] = {
    { "Style", 0.0f },        { "Drive", 0.5f },          { "Ceiling", 0.25f },       { "Release", 0.25f },
    { "Attack", 1.0f },       { "Punch", 0.75f },         { "Link", 0.5f },           { "Curve", 0.0f },
    { "Contain", 0.0f },      { "Codec Margin", 1.0f },   { "Listen", 1.0f / 3.0f },  { "Target", 1.0f },
    { "Target Value", 0.25f }, { "Dither", 1.0f },        { "Noise Shaping", 1.0f },  { "Quality", 1.0f },
    { "Bypass", 1.0f },
};

// The normalised value of every parameter, in the plug-in's parameter order.
std::vector<float> hostValues (juce::AudioPluginInstance& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

juce::MemoryBlock hostState (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

// The host keeps the plug-in's own state, base64 encoded, in an "IComponent" element.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& state)
{
    // Returns an empty block when the state is not the framework's XML or has no IComponent
    // element.
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

// Puts a replacement component state into a copy of a saved host state, leaving the rest of its
// XML alone. The parse result and the element are dereferenced unchecked, so the state passed must
// be one that componentStateOf reads successfully.
juce::MemoryBlock withComponentState (const juce::MemoryBlock& state, const juce::MemoryBlock& component)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    auto* element = xml->getChildByName ("IComponent");
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// Runs one stereo block of a sine and a cosine through the plug-in and reports whether every
// output sample is finite.
bool processesFiniteAudio (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < hostBlock; ++i)
        buffer.setSample (0, i, std::sin (0.01f * i)), buffer.setSample (1, i, std::cos (0.01f * i));
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < hostBlock; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

TEST_F (Vst3Host, AStateSavedByOneInstanceLoadsIntoANewOne)
{
    // Every parameter is given a value away from its default.
    for (const auto& [name, value] : hostTestValues)
    {
        auto* param = findParameter (*plugin, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (value);
    }
    // Saved at once, as a host may: the values set are in it.
    const auto saved = hostState (*plugin);

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    // The new instance's own values are kept, to show afterwards that the loaded values came from
    // the state and are not defaults.
    const auto defaults = hostValues (*second);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    // Read at once too: the host sees the loaded values.

    const auto loaded = hostValues (*second);
    const auto& params = second->getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        const auto name = params[i]->getName (100);
        SCOPED_TRACE (name.toStdString());
        // Index i pairs the plug-in's i-th parameter with the i-th test value; the name check on
        // the next line confirms that the two orders agree.
        const float expected = name == "Listen" ? 0.0f : hostTestValues[i].second; // loading plays "Normal"
        EXPECT_EQ (juce::String (hostTestValues[i].first), name);
        EXPECT_NEAR (loaded[(size_t) i], expected, 1e-6f);
        // Listen is left out here, since its loaded value is the expected one rather than the one
        // that was set.
        if (name != "Listen")
            EXPECT_NE (loaded[(size_t) i], defaults[(size_t) i]);
    }
}

TEST_F (Vst3Host, AMalformedStateLeavesTheParametersAsTheyWere)
{
    // A state worth loading, from an instance with other settings.
    auto donor = loadPlugin();
    ASSERT_NE (donor, nullptr);
    // These lookups are unchecked because every name in the list is one of the plug-in's
    // parameters.
    for (const auto& [name, value] : hostTestValues)
        findParameter (*donor, name)->setValueNotifyingHost (value);
    const auto donorState = hostState (*donor);
    // Only the plug-in's own bytes are damaged below; the host's XML around them stays valid, so
    // each case reaches the plug-in's loader.
    const auto component = componentStateOf (donorState);

    // The wrapper appends its own trailer: a zero, a 64-bit length and its tag.
    const juce::String tag ("JUCEPrivateData");
    // The state must be long enough for the 31-byte tail that cutXml copies, which covers the
    // 24-byte trailer of zero, length and tag.
    ASSERT_GT (component.getSize(), 31u);
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + component.getSize() - 15, 15), tag);
    // The 8-byte length field sits just before the 15-byte tag.
    const size_t trailerLengthAt = component.getSize() - 15 - 8;
    // Returns a copy of the component state with only the trailer's length field overwritten, in
    // this machine's byte order.
    const auto withTrailerLength = [&] (juce::uint64 length)
    {
        auto damaged = component;
        damaged.copyFrom (&length, (int) trailerLengthAt, sizeof (length));
        return damaged;
    };
    // Keeps the "VC2!" header and halves the XML length read little-endian from bytes 4 to 7. It
    // copies only that first half of the XML and a zero byte, then appends the original last 31
    // bytes, so the trailer itself is unchanged.
    const auto cutXml = [&]
    {
        const auto* bytes = static_cast<const char*> (component.getData());
        const juce::uint32 length = juce::ByteOrder::littleEndianInt (bytes + 4);
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) length / 2);
        out.write (bytes + 8, length / 2);
        out.writeByte (0);
        out.write (bytes + component.getSize() - 31, 31);
        return out.getMemoryBlock();
    }();
    // Random bytes of the same size, seeded so this case is the same on each run.
    juce::MemoryBlock noise (component.getSize());
    juce::Random (5).fillBitsRandomly (noise.getData(), noise.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock component;
    };
    // The third case's length, 2^32 + 100, reads as 100 if cut to 32 bits.
    const Case cases[] = {
        { "trailer length as large as the state", withTrailerLength (component.getSize()) },
        { "trailer length leaving 20 bytes", withTrailerLength (component.getSize() - 51) },
        { "trailer length past 32 bits, cutting the XML", withTrailerLength ((juce::uint64 { 1 } << 32) + 100) },
        { "XML cut in half", cutXml },
        { "random bytes", noise },
        { "empty", {} },
    };

    // The instance is prepared and given values unlike the donor's (Drive 0.2 against 0.5), so a
    // partial load would show in the values compared below.
    plugin->setPlayConfigDetails (2, 2, hostRate, hostBlock);
    plugin->prepareToPlay (hostRate, hostBlock);
    findParameter (*plugin, "Drive")->setValueNotifyingHost (0.2f);
    findParameter (*plugin, "Release")->setValueNotifyingHost (0.9f);
    const auto before = hostValues (*plugin);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto state = withComponentState (donorState, c.component);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        // Messages queued by the load run before the check, so a deferred change would show up
        // too.
        ASSERT_TRUE (runQueuedMessages()); // nor later, from what the load queued
        // Comparing the whole vector checks every parameter, not only the two changed above.
        EXPECT_EQ (hostValues (*plugin), before);
        EXPECT_TRUE (processesFiniteAudio (*plugin));
    }

    // The undamaged state does load, so the cases above were refused.
    plugin->setStateInformation (donorState.getData(), (int) donorState.getSize());
    ASSERT_TRUE (runQueuedMessages());
    // 0.5 is the donor's Drive, so this load took effect where the damaged ones did not.
    EXPECT_NEAR (findParameter (*plugin, "Drive")->getValue(), 0.5f, 1e-6f);
    EXPECT_TRUE (processesFiniteAudio (*plugin));
    plugin->releaseResources();
}

TEST_F (Vst3Host, OpensResizesAndClosesItsWindow)
{
    // The plug-in's window needs an X display; a bare one has no window
    // manager, so keep Xlib from ending the process on a missing atom.
    quietXErrors();

    auto* listen = findParameter (*plugin, "Listen");
    ASSERT_NE (listen, nullptr);
    // 2/3 is an exact point of Listen's four-step grid, so the later comparisons can use a tight
    // tolerance.
    listen->setValueNotifyingHost (2.0f / 3.0f); // "Delta"

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // Placing the editor on the desktop and showing it gives it a real window, whose size settles
    // only after messages run, hence the pump.
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The result of this wait is not checked; the two expectations after it report the size either
    // way.
    pumpUntil ([&] { return editor->getWidth() == 1040 && editor->getHeight() == 640; });
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 640);

    // A host resize goes through the window's limits and aspect ratio (the
    // wrapper does not ask the window's snapping rule).
    struct Case
    {
        int proposedWidth, proposedHeight, width, height;
    };
    // Each expected size keeps the opening ratio 1040 / 640 = 1.625. A 700-high request gives 700
    // × 1.625 = 1137.5, kept as 1138 wide, while the small and large requests end at 780 × 480 and
    // 1664 × 1024.
    for (const Case c : { Case { 1200, 700, 1138, 700 }, Case { 600, 300, 780, 480 }, Case { 2400, 1400, 1664, 1024 } })
    {
        editor->setSize (c.proposedWidth, c.proposedHeight);
        pumpUntil ([&] { return editor->getWidth() == c.width && editor->getHeight() == c.height; });
        EXPECT_EQ (editor->getWidth(), c.width) << c.proposedWidth;
        EXPECT_EQ (editor->getHeight(), c.height) << c.proposedWidth;
    }

    EXPECT_NEAR (listen->getValue(), 2.0f / 3.0f, 1.0e-6f) << "listening stays while the window is open";
    // Closing goes through the helper rather than a plain reset, so queued framework callbacks run
    // before the editor is deleted.
    closeWindow (editor);
    // The window counted itself out: the last one to close ends Delta listening.
    EXPECT_TRUE (pumpUntil ([&] { return listen->getValue() == 0.0f; })) << listen->getValue();

    // And a second window opens and closes the same way.
    listen->setValueNotifyingHost (2.0f / 3.0f);
    // The same instance must build a fresh editor once the first is gone, and that editor opens at
    // the starting size again.
    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() == 1040 && editor->getHeight() == 640; }))
        << editor->getWidth() << " x " << editor->getHeight();
    EXPECT_NEAR (listen->getValue(), 2.0f / 3.0f, 1.0e-6f);
    closeWindow (editor);
    EXPECT_TRUE (pumpUntil ([&] { return listen->getValue() == 0.0f; })) << listen->getValue();
}
