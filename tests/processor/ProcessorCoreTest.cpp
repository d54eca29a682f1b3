/*
 * Tests the processor as a host sees it: its parameter table, the bus layouts it accepts,
 * preparation at good and bad rates and block sizes, latency and tail reports, what it does to
 * audio and to extra channels, and the count of open editor windows. Helpers set plain values
 * through the host path and count latency notifications. Others play a fixed loud signal into a
 * comparable output vector and measure the bytes allocated by preparation and state loads under a
 * byte limit. Several tests prepare a processor at 48 kHz first, so a later preparation has a
 * known latency to change from.
 */
#include "processor/PelorbankAudioProcessor.h"
#include "common/AllocationCounter.h"
#include "common/FloatCeiling.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

using namespace pelorbank::processor;

namespace
{
using testing_support::floatCeiling;

void setPlain (PelorbankAudioProcessor& p, const char* id, float plainValue)
{
    // Converts the plain value into 0..1 before notifying; for example, drive 12 in its 0..30
    // range becomes 0.4. A failing ASSERT here returns from this helper only, so the calling test
    // keeps running.
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Counts only audioProcessorChanged calls whose details flag a latency change. Parameter
// notifications and other kinds of change are ignored, so reports is the number of latency reports
// since the counter was added.
struct LatencyCounter : juce::AudioProcessorListener
{
    int reports = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++reports;
    }
};
} // namespace

TEST (ProcessorParameters, MatchTheirTable)
{
    PelorbankAudioProcessor p;
    using Kind = int;
    // Kind picks which JUCE parameter class row i must be. For real rows the single string is the
    // unit label; for choice rows the list holds the choices.
    constexpr Kind choice = 0, real = 1, toggle = 2;
    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        float start, end, interval, skew, defaultValue;
        juce::StringArray choicesOrLabel;
    };
    // Rows follow the order getParameters returns, so row i is checked against parameter i: its
    // ID, version hint 1, name, range, default and concrete class.
    const Row table[] = {
        { "style", "Style", choice, 0, 2, 1, 1, 1, { "Clear", "Punch", "Dense" } },
        { "drive", "Drive", real, 0, 30, 0.01f, 1, 0, { "dB" } },
        { "ceiling", "Ceiling", real, -12, 0, 0.01f, 1, -1, { "dBTP" } },
        { "release", "Release", real, 0, 100, 0.1f, 1, 50, { "%" } },
        { "attack", "Attack", real, 0.1f, 10, 0.01f, 0.5f, 0.3f, { "ms" } },
        { "punch", "Punch", real, 0, 100, 0.1f, 1, 50, { "%" } },
        { "link", "Link", real, 0, 100, 0.1f, 1, 75, { "%" } },
        { "curve", "Curve", choice, 0, 1, 1, 1, 1, { "Smooth", "Converter" } },
        { "contain", "Contain", toggle, 0, 1, 1, 1, 1, {} },
        { "codec_margin_auto", "Codec Margin", toggle, 0, 1, 1, 1, 0, {} },
        { "listen", "Listen", choice, 0, 3, 1, 1, 0, { "Normal", "Unity", "Delta", "Codec" } },
        { "target_kind", "Target", choice, 0, 3, 1, 1, 1, { "Off", "Integrated", "Short-term max", "PLR" } },
        { "target_value", "Target Value", real, -30, 30, 0.1f, 1, -8, { "LUFS" } },
        { "dither", "Dither", choice, 0, 2, 1, 1, 0, { "Off", "24-bit", "16-bit" } },
        { "noise_shaping", "Noise Shaping", toggle, 0, 1, 1, 1, 0, {} },
        { "quality", "Quality", choice, 0, 1, 1, 1, 0, { "Master", "Live" } },
        { "bypass", "Bypass", toggle, 0, 1, 1, 1, 0, {} },
    };

    const auto& all = p.getParameters();
    // Exactly 17, the table's length, so no parameter goes unchecked and none is indexed past the
    // end.
    ASSERT_EQ (all.size(), 17);

    for (size_t i = 0; i < std::size (table); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (all[(int) i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), row.id);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (withId->getName (100), row.name);

        const auto& range = withId->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        // The default is held normalised, so it is converted back through the range before the
        // comparison.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (withId->getDefaultValue()), row.defaultValue);

        if (row.kind == choice)
        {
            auto* c = dynamic_cast<juce::AudioParameterChoice*> (withId);
            ASSERT_NE (c, nullptr);
            EXPECT_EQ (c->choices, row.choicesOrLabel);
        }
        else if (row.kind == real)
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (withId), nullptr);
            EXPECT_EQ (withId->getLabel(), row.choicesOrLabel[0]);
        }
        else
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (withId), nullptr);
        }
    }

    // The host's bypass parameter must be the very object registered under "bypass", compared by
    // pointer.
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("bypass"));
    EXPECT_EQ (p.parameters.state.getType().toString(), "PARAMETERS");
    EXPECT_EQ (p.getName(), "Pelorbank Limiter");
}

TEST (ProcessorBuses, AcceptOnlyMonoMonoStereoStereoAndMonoToStereo)
{
    PelorbankAudioProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Each case has one input and one output bus. Only mono to mono, stereo to stereo and mono to
    // stereo are supported. Stereo folded to mono, a disabled input and a three-channel output are
    // rejected.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },         { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },       { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },  { Set::stereo(), Set::createLCR(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorLifecycle, TailIsThirtyMillisecondsUntilPreparedThenTheLatency)
{
    PelorbankAudioProcessor p;
    // The tail stays at 0.03 s before any preparation and after a preparation at rate 0. Once
    // prepared at 44.1 kHz, it equals the latency in seconds.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.03);

    p.prepareToPlay (0.0, 512);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.03);

    p.prepareToPlay (44100.0, 512);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), p.getLatencySamples() / 44100.0);
}

TEST (ProcessorLifecycle, ReportsLatencyOncePerChange)
{
    PelorbankAudioProcessor p;
    LatencyCounter counter;
    p.addListener (&counter);

    p.prepareToPlay (48000.0, 512);
    const int masterLatency = p.getLatencySamples();
    const int afterFirst = counter.reports;
    // The expectation treats the unprepared latency as 0, so one report arrives exactly when the
    // prepared latency is non-zero.
    EXPECT_EQ (afterFirst, masterLatency != 0 ? 1 : 0);

    // Preparing again with the same rate and block leaves the latency as it was, so no further
    // report arrives.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (counter.reports, afterFirst);

    // A quality flip reaches the engine through the quality watch.
    setPlain (p, "quality", 1.0f);
    ASSERT_TRUE (test_waits::pumpUntil ([&] { return p.snapshotSettings().liveQuality; }));
    const int liveLatency = p.getLatencySamples();
    // The flip to Live reports again only if it changed the latency.
    EXPECT_EQ (counter.reports, afterFirst + (liveLatency != masterLatency ? 1 : 0));

    // counter is destroyed before p, so it is removed here to leave p no pointer to a destroyed
    // listener.
    p.removeListener (&counter);
}

TEST (ProcessorLifecycle, ProcessingBeforePreparationOrAtABadRateIsSilent)
{
    // -1 marks the case with no preparation at all. NaN compares unequal to -1, so it is prepared
    // like the other bad rates. A buffer of ±0.9 must come back entirely silent in every case.
    for (double rate : { -1.0, 0.0, std::nan (""), -1.0 / 0.0 })
    {
        PelorbankAudioProcessor p;
        if (! (rate == -1.0))
            p.prepareToPlay (rate, 256);

        juce::AudioBuffer<float> buffer (2, 1024);
        for (int i = 0; i < 1024; ++i)
            buffer.setSample (0, i, 0.9f), buffer.setSample (1, i, -0.9f);

        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 1024), 0.0f) << "rate " << rate;
    }
}

namespace
{
// Far above any single buffer a preparation needs, far below what an
// absurd announced block would ask for.
constexpr std::size_t largestSensibleAllocation = std::size_t { 64 } << 20;

// Runs `fn`, true when an exception left it. The failure is reported by the
// caller, outside any allocation limit the call ran under.
template <typename Fn>
bool throwsAnything (Fn&& fn)
{
    // Catches every exception type, including whatever the allocation limit makes a failing
    // allocation throw, and turns it into a flag.
    try
    {
        fn();
        return false;
    }
    catch (...)
    {
        return true;
    }
}

// Blocks longer than a chunk of a steady, loud signal; returns every output
// sample, channel after channel.
std::vector<float> playLoudBlocks (PelorbankAudioProcessor& p, int channels)
{
    // 10000 samples is longer than one chunk, so each block crosses chunk edges inside the
    // processor. Six blocks give 60000 samples per channel, appended block by block with each
    // block's channels in order.
    constexpr int blockLength = 10000;
    juce::AudioBuffer<float> buffer (channels, blockLength);
    juce::MidiBuffer midi;
    std::vector<float> output;
    for (int block = 0; block < 6; ++block)
    {
        // The sine's phase runs on across blocks through block * blockLength + i. Each channel is
        // offset by ch radians, so the channels differ.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockLength; ++i)
                buffer.setSample (ch, i, 0.9f * std::sin (0.031f * static_cast<float> (block * blockLength + i) + ch));
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            output.insert (output.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockLength);
    }
    return output;
}

std::ptrdiff_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Vectors of different lengths count as differing at index 0. Equal vectors give -1; otherwise
    // the result is the index of the first unequal sample, for example 10000 for the first sample
    // of channel 1 in a stereo run's first block.
    if (a.size() != b.size())
        return 0;
    const auto where = std::mismatch (a.begin(), a.end(), b.begin());
    return where.first == a.end() ? -1 : where.first - a.begin();
}

// What a processor laid out as given costs to prepare for an announced
// block and to load a state, and what it then plays.
struct AnnouncedBlockRun
{
    bool threw = false;
    std::size_t preparationBytes = 0;
    std::size_t stateLoadBytes = 0;
    std::vector<float> output;

    // The state is captured before preparation, so the reload under the limit restores the same
    // settings, drive 12 included. Preparation and state load run inside one AllocationLimit, each
    // with its own counter. If preparation throws, || skips the state load, and no audio is played
    // after any exception.
    AnnouncedBlockRun (const juce::AudioChannelSet& bus, int bufferChannels, int announcedBlock)
    {
        PelorbankAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (bus);
        layout.outputBuses.add (bus);
        EXPECT_TRUE (p.setBusesLayout (layout));
        setPlain (p, "drive", 12.0f);

        juce::MemoryBlock state;
        p.getStateInformation (state);
        {
            const testing_support::AllocationLimit limit (largestSensibleAllocation);
            const testing_support::AllocationCounter preparation;
            threw = throwsAnything ([&] { p.prepareToPlay (48000.0, announcedBlock); });
            preparationBytes = preparation.bytes();

            const testing_support::AllocationCounter stateLoad;
            threw = threw || throwsAnything ([&] { p.setStateInformation (state.getData(), static_cast<int> (state.getSize())); });
            stateLoadBytes = stateLoad.bytes();
        }
        if (! threw)
            output = playLoudBlocks (p, bufferChannels);
    }
};
} // namespace

// The buffers used a chunk at a time are sized by the chunk: a host that
// announces an absurd block gets what an ordinary announcement gets, at
// preparation and at every state load, and the same audio.
TEST (ProcessorLifecycle, AnAbsurdAnnouncedBlockCostsAndPlaysAsAnOrdinaryOne)
{
    const struct
    {
        const char* name;
        juce::AudioChannelSet bus;
        int bufferChannels;
    } layouts[] = {
        { "stereo", juce::AudioChannelSet::stereo(), 2 },
        { "mono, one-channel buffer", juce::AudioChannelSet::mono(), 1 },
    };

    for (const auto& layout : layouts)
    {
        // The 512-sample announcement is the baseline for both bytes and audio. Its peak above 0.5
        // shows the baseline really plays, so the comparison is not silence matched against
        // silence.
        const AnnouncedBlockRun ordinary (layout.bus, layout.bufferChannels, 512);
        ASSERT_FALSE (ordinary.threw) << layout.name;
        ASSERT_GT (*std::max_element (ordinary.output.begin(), ordinary.output.end()), 0.5f) << layout.name;

        // Announcements of 2^28 and INT_MAX samples. Their preparation and state load may allocate
        // at most 64 KiB more than the baseline, and their output must match it sample for sample.
        for (const int announced : { 1 << 28, INT_MAX })
        {
            SCOPED_TRACE (std::string (layout.name) + ", announced " + std::to_string (announced));
            const AnnouncedBlockRun absurd (layout.bus, layout.bufferChannels, announced);
            ASSERT_FALSE (absurd.threw);
            EXPECT_LE (absurd.preparationBytes, ordinary.preparationBytes + 64 * 1024);
            EXPECT_LE (absurd.stateLoadBytes, ordinary.stateLoadBytes + 64 * 1024);
            EXPECT_EQ (firstDifference (absurd.output, ordinary.output), -1);
        }
    }
}

// The processor plays at the rates its meters measure at, 8 to 768 kHz. At
// any other rate it plays silence, tells the host it has no latency, and
// reports the tail it has before any preparation: a tail as long as the
// latency at 1 Hz would be 256 s, and endless at a denormal rate. Where it
// plays, the tail is the latency, at most a few hundredths of a second.
TEST (ProcessorLifecycle, AtARateItDoesNotPlayAtItReportsNoLatencyAndAShortTail)
{
    // Every case, playing or not, must report a finite, positive tail of at most 0.1 s.
    constexpr double longestSensibleTailSeconds = 0.1;
    const struct
    {
        const char* name;
        double rate;
        bool plays;
    } cases[] = {
        { "zero", 0.0, false },
        { "negative", -48000.0, false },
        { "not a number", std::nan (""), false },
        { "infinite", 1.0 / 0.0, false },
        { "minus infinite", -1.0 / 0.0, false },
        { "denormal", 1.0e-310, false },
        { "one hertz", 1.0, false },
        { "just below the lowest", 7999.0, false },
        { "just above the highest", 768001.0, false },
        { "absurdly high", 1.0e300, false },
        { "the lowest", 8000.0, true },
        { "44.1 kHz", 44100.0, true },
        { "the highest", 768000.0, true },
    };

    for (const auto& c : cases)
        for (const float attackMs : { 0.3f, 10.0f }) // the longest attack looks furthest ahead
        {
            SCOPED_TRACE (std::string (c.name) + ", attack " + std::to_string (attackMs) + " ms");
            PelorbankAudioProcessor p;
            LatencyCounter counter;
            p.addListener (&counter);
            setPlain (p, "attack", attackMs);
            // A first preparation at 48 kHz gives a positive latency. Moving to a rate that does
            // not play is then a real change to 0, which must reach the host exactly once.
            p.prepareToPlay (48000.0, 512);
            ASSERT_GT (p.getLatencySamples(), 0);
            const int reportsBefore = counter.reports;

            p.prepareToPlay (c.rate, 512);
            const double tail = p.getTailLengthSeconds();
            // The tail is read before playing. The loudest sample over 60000 stereo samples tells
            // playing from silent.
            const auto output = playLoudBlocks (p, 2);
            const float loudest = *std::max_element (output.begin(), output.end());
            p.removeListener (&counter);

            EXPECT_TRUE (std::isfinite (tail));
            EXPECT_GT (tail, 0.0);
            EXPECT_LE (tail, longestSensibleTailSeconds);
            // Where it plays, tail and latency agree exactly. Where it does not, latency is 0, the
            // tail falls back to 0.03 s and every sample is zero.
            if (c.plays)
            {
                EXPECT_GT (p.getLatencySamples(), 0);
                EXPECT_DOUBLE_EQ (tail, p.getLatencySamples() / c.rate);
                EXPECT_GT (loudest, 0.5f);
            }
            else
            {
                EXPECT_EQ (p.getLatencySamples(), 0);
                EXPECT_EQ (counter.reports, reportsBefore + 1) << "the host is told";
                EXPECT_DOUBLE_EQ (tail, 0.03);
                EXPECT_EQ (loudest, 0.0f);
            }
        }
}

// Memory can run out in any preparation. Nothing may reach the host, and no
// block may run on buffers left half-sized: the processor plays silence
// until a later preparation succeeds, and then plays as if nothing happened.
TEST (ProcessorLifecycle, APreparationThatRunsOutOfMemoryThrowsNothingAndPlaysSilence)
{
    // reference goes through the same two preparations without the failure, so it shows what p
    // must play once its 96 kHz preparation finally succeeds.
    PelorbankAudioProcessor reference;
    reference.prepareToPlay (48000.0, 512);
    reference.prepareToPlay (96000.0, 512);

    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    bool threw = false;
    {
        // A limit of 0 bytes makes every allocation during this preparation fail. The limit ends
        // with the scope, before the results are checked.
        const testing_support::AllocationLimit nothingFits (0);
        threw = throwsAnything ([&] { p.prepareToPlay (96000.0, 512); });
    }
    EXPECT_FALSE (threw);
    // After the failed preparation the tail is back at the unprepared 0.03 s, not the 48 kHz value
    // from before.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.03);

    const auto silent = playLoudBlocks (p, 2);
    EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (float x) { return x == 0.0f; }));

    // A retry without the limit must leave p indistinguishable from reference, sample for sample
    // over the whole run.
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (firstDifference (playLoudBlocks (p, 2), playLoudBlocks (reference, 2)), -1);
}

namespace
{
struct Signal
{
    const char* name;
    std::function<float (int, int)> sample; // (channel, index) -> value
};

// Four signals that are hard on a limiter, each a pure function of channel and index, so every
// block is reproducible. White noise comes from a juce::Random seeded per sample with ch * 7919 +
// i, mapped from [0, 1) to [-1, 1). There is a square with 24-sample half-periods (1 kHz at 48
// kHz), and a square flipping every sample with the two channels in opposite phase. Finally, a
// full-scale impulse every 4800 samples, starting at index 100.
std::vector<Signal> stressSignals()
{
    return {
        { "white noise", [] (int ch, int i) { return juce::Random (ch * 7919 + i).nextFloat() * 2.0f - 1.0f; } },
        { "square 1 kHz", [] (int, int i) { return (i / 24) % 2 == 0 ? 1.0f : -1.0f; } },
        { "square near Nyquist", [] (int ch, int i) { return ((i + ch) % 2 == 0) ? 1.0f : -1.0f; } },
        { "impulses", [] (int, int i) { return i % 4800 == 100 ? 1.0f : 0.0f; } },
    };
}
} // namespace

TEST (ProcessorAudio, HoldsEveryOutputSampleUnderTheFloatCeilingAtFullDrive)
{
    // At full drive of 30 dB, and at each of three ceilings, each signal runs for 100 blocks of
    // 480 samples, one second at 48 kHz. The loudest sample over both channels must not exceed
    // floatCeiling of that ceiling, and must be above zero so a silent output cannot pass.
    for (const double ceilingDb : { -1.0, -0.1, -6.0 })
        for (const auto& signal : stressSignals())
        {
            SCOPED_TRACE (std::string (signal.name) + " at ceiling " + std::to_string (ceilingDb));
            PelorbankAudioProcessor p;
            setPlain (p, "drive", 30.0f);
            setPlain (p, "ceiling", static_cast<float> (ceilingDb));
            p.prepareToPlay (48000.0, 480);

            const float limit = floatCeiling (ceilingDb);
            juce::AudioBuffer<float> buffer (2, 480);
            juce::MidiBuffer midi;
            float largest = 0.0f;
            for (int block = 0; block < 100; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 480; ++i)
                        buffer.setSample (ch, i, signal.sample (ch, block * 480 + i));
                p.processBlock (buffer, midi);
                largest = std::max (largest, buffer.getMagnitude (0, 480));
            }
            EXPECT_LE (largest, limit);
            EXPECT_GT (largest, 0.0f);
        }
}

TEST (ProcessorAudio, NonFiniteInputGivesFiniteOutput)
{
    PelorbankAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const float specials[] = { std::nanf (""), INFINITY, -INFINITY, 1.0e-40f, 0.5f };
    // The index (i + ch + block) % 5 shifts by one per sample, channel and block. Over 40 blocks
    // every position meets NaN, both infinities, a denormal and a plain 0.5. The first non-finite
    // output sample stops the test.
    for (int block = 0; block < 40; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, specials[(i + ch + block) % 5]);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}

TEST (ProcessorAudio, MonoInputBusGivesDualMonoAndOneChannelBuffersWork)
{
    PelorbankAudioProcessor p;
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (monoToStereo));
    setPlain (p, "drive", 12.0f);
    p.prepareToPlay (48000.0, 10000);

    juce::AudioBuffer<float> buffer (2, 10000);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10000; ++i)
    {
        buffer.setSample (0, i, 0.5f * std::sin (0.05f * i));
        buffer.setSample (1, i, 0.9f); // whatever the host left there
    }
    p.processBlock (buffer, midi);
    // With a mono input bus both output channels come out identical, so the 0.9 the host left in
    // channel 1 plays no part in the result.
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;

    PelorbankAudioProcessor single;
    juce::AudioProcessor::BusesLayout monoMono;
    monoMono.inputBuses.add (juce::AudioChannelSet::mono());
    monoMono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (single.setBusesLayout (monoMono));
    single.prepareToPlay (48000.0, 10000);
    juce::AudioBuffer<float> one (1, 10000);
    for (int i = 0; i < 10000; ++i)
        one.setSample (0, i, std::sin (0.05f * i));
    // A mono-to-mono processor with a one-channel buffer still limits at the default ceiling of -1
    // dB while passing sound above 0.5.
    single.processBlock (one, midi);
    EXPECT_LE (one.getMagnitude (0, 10000), floatCeiling (-1.0));
    EXPECT_GT (one.getMagnitude (0, 10000), 0.5f);
}

// A host may hand over a buffer with more channels than the layout has
// (+6 dBFS in every one here); those beyond it leave silent, whatever the
// layout, bypassed by the host or not.
TEST (ProcessorAudio, ChannelsBeyondTheLayoutLeaveSilent)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const struct
    {
        const char* name;
        juce::AudioChannelSet in, out;
        int bufferChannels;
        bool hostBypass;
    } cases[] = {
        { "stereo, four channels", stereo, stereo, 4, false },
        { "stereo, eight channels, bypassed by the host", stereo, stereo, 8, true },
        { "mono to stereo, three channels", mono, stereo, 3, false },
        { "mono, two channels", mono, mono, 2, false },
        { "mono, three channels, bypassed by the host", mono, mono, 3, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelorbankAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 1024);

        // inLayout is the number of channels the output layout names. Every buffer channel from
        // there up must be silent after every block.
        const int inLayout = c.out.size();
        juce::AudioBuffer<float> buffer (c.bufferChannels, 1024);
        juce::MidiBuffer midi;
        // Past the latency, so that the channels in the layout carry sound.
        for (int block = 0; block < 4; ++block)
        {
            for (int ch = 0; ch < c.bufferChannels; ++ch)
                for (int i = 0; i < 1024; ++i)
                    buffer.setSample (ch, i, 2.0f * std::sin (0.05f * static_cast<float> (block * 1024 + i) + ch));
            // The host-bypass cases go through processBlockBypassed, and their extra channels must
            // still be zeroed.
            if (c.hostBypass)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            for (int ch = inLayout; ch < c.bufferChannels; ++ch)
                ASSERT_EQ (buffer.getMagnitude (ch, 0, 1024), 0.0f) << "channel " << ch << ", block " << block;
        }
        // After four blocks, 4096 samples, each channel in the layout carries sound above 0.5 in
        // the last block.
        for (int ch = 0; ch < inLayout; ++ch)
            EXPECT_GT (buffer.getMagnitude (ch, 0, 1024), 0.5f) << "channel " << ch;
    }
}

TEST (ProcessorEditor, OpeningAndClosingTheWindowIsCounted)
{
    PelorbankAudioProcessor p;
    p.setListenMode (2); // Delta does not outlive the last window
    {
        // Two editors from createEditor raise the count to 2, and destroying one keeps listen mode
        // 2. Only when the second goes at the end of the scope does the count reach 0 and
        // listening return to 0.
        std::unique_ptr<juce::AudioProcessorEditor> first (p.createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> second (p.createEditor());
        EXPECT_EQ (p.openEditorCount.load(), 2);
        first.reset();
        EXPECT_EQ (p.listenMode(), 2);
    }
    EXPECT_EQ (p.openEditorCount.load(), 0);
    EXPECT_EQ (p.listenMode(), 0);
}
