#pragma once

#include "processor/PelorbankAudioProcessor.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Looks at the processor's inner audio-road state, which has no public reader.
struct ProcessorTestProbe
{
    using P = pelorbank::processor::PelorbankAudioProcessor;
    static int frameSize (const P& p) { return p.frameSize; }
    static int frameFilled (const P& p) { return p.frameFilled; }
    static int readoutInterval (const P& p) { return p.readoutInterval; }
    static int meterDelayFrames (const P& p) { return p.meterDelayFrames; }
    static constexpr int inputPeakRingSize = P::inputPeakRingSize;
    static double ceilingOffsetDb (const P& p) { return p.ceilingOffsetDb; }
    static const pelorbank::engine::DitherQuantizer& dither (const P& p) { return p.dither; }
    static void learnTimerTick (P& p) { p.timerCallback(); }
    // Weight of the dry signal in the bypass crossfade, and where it is heading.
    static float bypassMix (const P& p) { return p.bypassMix; }
    static float bypassTarget (const P& p) { return p.bypassTarget; }
    // The engine's smoothed ceiling now; audio thread (or while it is held off).
    static double engineCeilingDb (const P& p) { return p.engine->effectiveCeilingDb(); }
};

namespace processor_testing
{
inline void setPlain (pelorbank::processor::PelorbankAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// A steady stereo programme: three partials and a little noise, the same for
// every run. Its loudness scales with `gain`.
struct Programme
{
    float gain = 0.25f;
    float noise = 0.1f; // share of broadband noise

    float sample (int channel, std::int64_t i) const
    {
        const double t = static_cast<double> (i) / 48000.0;
        const double twoPi = 6.283185307179586;
        double v = 0.5 * std::sin (twoPi * 110.0 * t + channel) + 0.3 * std::sin (twoPi * 870.0 * t)
                   + 0.2 * std::sin (twoPi * 3100.0 * t + 2.0 * channel);
        // Cheap deterministic noise.
        auto h = static_cast<std::uint32_t> (i * 2654435761u + static_cast<std::uint32_t> (channel) * 40503u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        v += noise * (static_cast<double> (h) / 4294967296.0 - 0.5);
        return static_cast<float> (gain * v);
    }
};

// Feeds a processor block by block and keeps its input and output.
class Runner
{
public:
    explicit Runner (pelorbank::processor::PelorbankAudioProcessor& processor, int blockSize = 512)
        : p (processor), buffer (2, blockSize), block (blockSize)
    {
    }

    // Processes numSamples of fn(channel, absoluteIndex); returns the output.
    template <typename Fn>
    void run (std::int64_t numSamples, Fn&& fn, bool hostBypass = false)
    {
        juce::MidiBuffer midi;
        while (numSamples > 0)
        {
            const int n = static_cast<int> (std::min<std::int64_t> (block, numSamples));
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float x = fn (ch, position + i);
                    buffer.setSample (ch, i, x);
                    input[static_cast<size_t> (ch)].push_back (x);
                }
            if (hostBypass)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    output[static_cast<size_t> (ch)].push_back (buffer.getSample (ch, i));
            position += n;
            numSamples -= n;
        }
    }

    void runProgramme (std::int64_t numSamples, const Programme& programme = {}, bool hostBypass = false)
    {
        run (numSamples, [&] (int ch, std::int64_t i) { return programme.sample (ch, i); }, hostBypass);
    }

    void runSilence (std::int64_t numSamples)
    {
        run (numSamples, [] (int, std::int64_t) { return 0.0f; });
    }

    pelorbank::processor::PelorbankAudioProcessor& p;
    juce::AudioBuffer<float> buffer;
    int block;
    std::int64_t position = 0;
    std::vector<float> input[2];
    std::vector<float> output[2];
};

// Loudness of a stretch of stereo audio, measured by an independent meter.
struct ReferenceLoudness
{
    explicit ReferenceLoudness (double rate)
        : state (ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_M))
    {
    }
    ~ReferenceLoudness() { ebur128_destroy (&state); }
    ReferenceLoudness (const ReferenceLoudness&) = delete;
    ReferenceLoudness& operator= (const ReferenceLoudness&) = delete;

    void add (const std::vector<float>* channels, size_t from, size_t to)
    {
        std::vector<float> interleaved;
        interleaved.reserve (2 * (to - from));
        for (size_t i = from; i < to; ++i)
        {
            interleaved.push_back (channels[0][i]);
            interleaved.push_back (channels[1][i]);
        }
        ebur128_add_frames_float (state, interleaved.data(), to - from);
    }

    double integrated() const
    {
        double v = 0.0;
        ebur128_loudness_global (state, &v);
        return v;
    }
    double momentary() const
    {
        double v = 0.0;
        ebur128_loudness_momentary (state, &v);
        return v;
    }
    double shortTerm() const
    {
        double v = 0.0;
        ebur128_loudness_shortterm (state, &v);
        return v;
    }

    ebur128_state* state;
};

// Integrated loudness of a stretch of stereo audio.
inline double integratedLoudness (const std::vector<float>* channels, size_t from, size_t to, double rate = 48000.0)
{
    ReferenceLoudness meter (rate);
    meter.add (channels, from, to);
    return meter.integrated();
}
} // namespace processor_testing
