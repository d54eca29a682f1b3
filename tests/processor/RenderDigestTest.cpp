#include "ProcessorTestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace pelorbank::processor;

// Renders a music-like programme through the whole processor with several
// settings and hashes every bit a host or the window can see: the audio, the
// meter frames, the loudness readouts, the learn readings and the published
// values. Speed work on the audio road must leave every digest unchanged; a
// change of behaviour that is meant must come with new digests (the failure
// message prints them).
using namespace processor_testing;

namespace
{
// 64-bit FNV-1a over the bytes of what it is given.
struct Digest
{
    std::uint64_t value = 0xcbf29ce484222325ull;

    void bytes (const void* data, std::size_t size)
    {
        const auto* b = static_cast<const unsigned char*> (data);
        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ b[i]) * 0x100000001b3ull;
    }
    void f32 (float x) { bytes (&x, sizeof x); }
    void i32 (int x) { bytes (&x, sizeof x); }
};

// Drums over a bass line, chords and noise: the limiter works on every beat,
// the release adapts to the bass, and the top octave keeps the true-peak
// stages busy. Same numbers on every run and machine.
float musicLike (int channel, std::int64_t i, double rate)
{
    const double t = static_cast<double> (i) / rate;
    const double twoPi = 6.283185307179586;
    auto h = static_cast<std::uint32_t> (i * 2654435761u + static_cast<std::uint32_t> (channel) * 40503u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const double noise = static_cast<double> (h) / 4294967296.0 - 0.5;

    const double beat = std::fmod (t, 0.5);
    const double kick = 0.8 * std::exp (-beat * 22.0) * std::sin (twoPi * (50.0 + 40.0 * std::exp (-beat * 30.0)) * beat);
    const double snareTime = std::fmod (t + 0.25, 0.5);
    const double snare = 0.45 * std::exp (-snareTime * 35.0) * noise * (channel == 0 ? 1.0 : 0.8);
    const double bassHz = (std::fmod (t, 4.0) < 2.0) ? 55.0 : 73.4;
    const double bass = 0.3 * std::sin (twoPi * bassHz * t);
    const double chord = 0.12 * (std::sin (twoPi * 261.6 * t + channel) + std::sin (twoPi * 329.6 * t)
                                 + std::sin (twoPi * 392.0 * t + 0.5 * channel));
    const double air = 0.04 * std::sin (twoPi * 0.43 * rate * t + channel);
    const double swell = 0.7 + 0.3 * std::sin (twoPi * 0.07 * t); // a slow rise and fall for the range
    return static_cast<float> (swell * (kick + snare + bass + chord + air + 0.06 * noise));
}

struct Scenario
{
    const char* name;
    double rate;
    int blockSize;
    double seconds;
    std::vector<std::pair<const char*, float>> settings; // set before preparation
    bool monoBuses = false;
    bool editorOpen = true;
    bool learn = false;
    // Stretches of the render in seconds, half-open.
    double bypassFrom = -1.0, bypassTo = -1.0;
    double hostBypassFrom = -1.0, hostBypassTo = -1.0;
    double loudnessResetAt = -1.0;
};

std::uint64_t render (const Scenario& s, RoadCosts* costs = nullptr)
{
    PelorbankAudioProcessor p;
    p.attachRoadCosts (costs);
    if (s.monoBuses)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (p.setBusesLayout (mono));
    }
    for (const auto& [id, value] : s.settings)
        setPlain (p, id, value);
    p.prepareToPlay (s.rate, s.blockSize);
    if (s.editorOpen)
        p.editorOpened();
    if (s.learn)
        p.toggleLearn();

    const int channels = s.monoBuses ? 1 : 2;
    juce::AudioBuffer<float> buffer (channels, s.blockSize);
    juce::MidiBuffer midi;
    std::vector<MeterFrame> frames (MeterFifo::capacity);
    Digest d;
    d.i32 (p.getLatencySamples());

    const auto total = static_cast<std::int64_t> (s.seconds * s.rate);
    bool resetAsked = false;
    for (std::int64_t pos = 0; pos < total; pos += s.blockSize)
    {
        const int n = static_cast<int> (std::min<std::int64_t> (s.blockSize, total - pos));
        const double t = static_cast<double> (pos) / s.rate;
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, musicLike (ch, pos + i, s.rate));

        setPlain (p, "bypass", (t >= s.bypassFrom && t < s.bypassTo) ? 1.0f : 0.0f);
        if (! resetAsked && s.loudnessResetAt >= 0.0 && t >= s.loudnessResetAt)
        {
            p.loudnessResetRequest = true;
            resetAsked = true;
        }

        if (t >= s.hostBypassFrom && t < s.hostBypassTo)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
            d.bytes (buffer.getReadPointer (ch), sizeof (float) * static_cast<std::size_t> (n));

        const int popped = p.meterFifo.pop (frames.data(), MeterFifo::capacity);
        d.bytes (frames.data(), sizeof (MeterFrame) * static_cast<std::size_t> (popped));

        for (const auto* readout : { &p.momentaryLufs, &p.shortTermLufs, &p.integratedLufs, &p.loudnessRange,
                                     &p.truePeakHoldDb, &p.effectiveCeilingDb, &p.codecMarginDb, &p.unityGainDb,
                                     &p.learnInputLufs, &p.learnOutputLufs, &p.learnPeakShortTermLufs,
                                     &p.learnOutputTruePeakDb })
            d.f32 (readout->load());
        d.i32 (p.activeListenMode.load());
        d.i32 (p.hostBypassedPublished.load() ? 1 : 0);
        d.i32 (static_cast<int> (p.learnMeasuredSamples.load()));
    }
    return d.value;
}

std::string hex (std::uint64_t v)
{
    char text[32];
    std::snprintf (text, sizeof text, "0x%016llx", static_cast<unsigned long long> (v));
    return text;
}

const Scenario masterDefaults { "Master, defaults, drive 8, 48 kHz", 48000.0, 512, 8.0, { { "drive", 8.0f } } };
constexpr std::uint64_t masterDefaultsDigest = 0xaeff9000cd130f5bull;
} // namespace

TEST (RenderDigest, EveryBitOfOutputAndReadingsStaysAsRecorded)
{
    struct Case
    {
        Scenario scenario;
        std::uint64_t digest;
    };

    const Case cases[] = {
        { masterDefaults, masterDefaultsDigest },
        { { "Live, Dense, drive 12, 44.1 kHz, blocks of 1000", 44100.0, 1000, 8.0,
            { { "quality", 1.0f }, { "style", 2.0f }, { "drive", 12.0f }, { "link", 20.0f }, { "release", 80.0f } } },
          0xd26c3397ac10069aull },
        { { "Master, 16-bit shaped dither, Unity, codec margin, 96 kHz, blocks of 10000", 96000.0, 10000, 6.0,
            { { "dither", 2.0f }, { "noise_shaping", 1.0f }, { "listen", 1.0f }, { "drive", 6.0f },
              { "ceiling", -0.3f }, { "codec_margin_auto", 1.0f }, { "curve", 0.0f }, { "style", 0.0f } } },
          0x4d6e72da2520faa3ull },
        { { "Master, Delta, learning, bypass and host bypass, blocks of 256", 48000.0, 256, 8.0,
            { { "listen", 2.0f }, { "drive", 10.0f }, { "attack", 2.0f }, { "punch", 90.0f }, { "contain", 0.0f },
              { "target_kind", 3.0f }, { "target_value", 9.0f } },
            false, true, true, 3.0, 4.0, 5.0, 5.5, 4.5 },
          0x215b96e2d4b7d749ull },
        { { "Live, mono buses, 24-bit dither, no editor, blocks of 333", 48000.0, 333, 8.0,
            { { "quality", 1.0f }, { "dither", 1.0f }, { "drive", 9.0f } }, true, false },
          0x20ff55f1b4506a00ull },
        { { "Live, Unity, learning short-term max, 48 kHz", 48000.0, 480, 8.0,
            { { "quality", 1.0f }, { "listen", 1.0f }, { "drive", 5.0f }, { "target_kind", 2.0f } }, false, true, true },
          0x7873abab1710b297ull },
    };

    for (const auto& c : cases)
    {
        const auto digest = render (c.scenario);
        EXPECT_EQ (hex (digest), hex (c.digest)) << c.scenario.name;
    }
}

// The bench's cost record only reads the clock: the audio and readings stay
// the same to the bit, and every part of the road is accounted for.
TEST (RenderDigest, CostRecordChangesNothingAndSeesEveryPart)
{
    RoadCosts costs;
    EXPECT_EQ (hex (render (masterDefaults, &costs)), hex (masterDefaultsDigest));
    EXPECT_GT (costs.seconds[RoadCosts::engine], 0.0);
    EXPECT_GT (costs.seconds[RoadCosts::meters], 0.0);
    EXPECT_GT (costs.seconds[RoadCosts::dryAndListening], 0.0);
    EXPECT_GT (costs.seconds[RoadCosts::dither], 0.0);
    EXPECT_GT (costs.seconds[RoadCosts::engine], costs.seconds[RoadCosts::dither]);
}
