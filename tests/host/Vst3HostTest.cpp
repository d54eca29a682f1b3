// Loads the built VST3 module with the framework's own VST3 host code and
// drives it as a DAW would.
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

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

// Latency changes reach the host through its own message loop.
void pumpMessages (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

int engineLatencyFor (double rate, bool live)
{
    pelorbank::engine::SettingsSnapshot snapshot;
    snapshot.live = live;
    pelorbank::engine::EngineSettings settings;
    auto engine = pelorbank::engine::LimiterEngine::create();
    engine->prepare (rate, pelorbank::engine::buildEngineSettings (settings, snapshot));
    return engine->latencySamples();
}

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
    ASSERT_EQ (params.size(), 17);
    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (params[i]->getName (100), expected[i].name);
        EXPECT_EQ (params[i]->getNumSteps(), expected[i].steps);
    }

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
    auto* drive = findParameter (*plugin, "Drive");
    ASSERT_NE (drive, nullptr);
    drive->setValueNotifyingHost (1.0f); // +30 dB

    plugin->setPlayConfigDetails (2, 2, hostRate, hostBlock);
    plugin->prepareToPlay (hostRate, hostBlock);
    pumpMessages (300);

    EXPECT_EQ (plugin->getLatencySamples(), engineLatencyFor (hostRate, false));

    // The largest float at or below -1 dB.
    const double linearCeiling = std::pow (10.0, -1.0 / 20.0);
    float ceiling = static_cast<float> (linearCeiling);
    if (static_cast<double> (ceiling) > linearCeiling)
        ceiling = std::nextafter (ceiling, 0.0f);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    float largest = 0.0f;
    bool finite = true;

    for (int block = 0; block < static_cast<int> (hostRate) / hostBlock; ++block)
    {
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
    EXPECT_GT (largest, 0.5f);
    EXPECT_LE (largest, ceiling);
}

TEST_F (Vst3Host, ReportsTheLiveLatencyAfterAQualitySwitch)
{
    plugin->setPlayConfigDetails (2, 2, hostRate, hostBlock);
    plugin->prepareToPlay (hostRate, hostBlock);
    pumpMessages (300);
    const int master = plugin->getLatencySamples();

    auto* quality = findParameter (*plugin, "Quality");
    ASSERT_NE (quality, nullptr);
    quality->setValueNotifyingHost (1.0f);
    pumpMessages (600);

    EXPECT_EQ (master, engineLatencyFor (hostRate, false));
    EXPECT_EQ (plugin->getLatencySamples(), engineLatencyFor (hostRate, true));
    plugin->releaseResources();
}
