// Cost of the oversampled clipper stage per stereo sample at 48 kHz with the
// built settings: low split 120 Hz, no mid split, bass split 300 Hz, bass
// band on, adaptive main threshold (10 ms / 80 ms, 25 ms window after 25 ms
// delay), knee 0.1, link 1, low mix 0, ceiling -1 dB.
//
// Drive 0 dB is programme material peaking near full scale: the main unit
// clips its transients, the bass unit (fixed threshold) clips often. +12 dB
// keeps every unit clipping nearly all the time, the worst case. -24 dB
// stays below every threshold, the floor. Dense adds the low gate at 0.5.

#include "engine/OversampledStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

std::vector<double> programme (std::size_t length, double gain, unsigned seed, double phase)
{
    std::vector<double> x (length);
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 0.03);
    const double tones[][2] = { { 45.0, 0.35 }, { 110.0, 0.2 }, { 660.0, 0.12 }, { 2500.0, 0.08 }, { 9000.0, 0.04 } };
    const double twoPi = 6.283185307179586;
    for (std::size_t n = 0; n < length; ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;
        double v = noise (rng);
        for (const auto& tone : tones)
            v += tone[1] * std::sin (twoPi * tone[0] * t + phase * tone[0]);
        // A drum-like hit every 0.25 s: a short decaying burst.
        const double beat = std::fmod (t, 0.25);
        v += 0.6 * std::exp (-beat * 60.0) * std::sin (twoPi * 80.0 * beat) + 0.3 * std::exp (-beat * 400.0) * noise (rng) * 20.0;
        x[n] = gain * v;
    }
    return x;
}

void configure (pelorbank::engine::OversampledStage& stage, double lowGate)
{
    const double ceiling = std::pow (10.0, -1.0 / 20.0);
    stage.prepare (sampleRate, 120.0, 0.0, 300.0);
    stage.setMainEnvelope (true, 0.010 * sampleRate, 0.080 * sampleRate, std::pow (10.0, 0.5 / 20.0));
    stage.setEnvelopeWindows (static_cast<int32_t> (0.025 * sampleRate + 0.5), static_cast<int32_t> (0.025 * sampleRate + 0.5));
    stage.setLowBand (ceiling, false, 0.0);
    stage.setLowBandTimes (0.0, 0.0);
    stage.setMainThreshold (ceiling * std::pow (10.0, 0.75 / 20.0));
    stage.curve().setKnee (0.1);
    stage.setCorrectionLink (1.0);
    stage.setLowSubtraction (0.0);
    stage.setBassFactor (std::pow (10.0, 1.0 / 20.0));
    stage.setBassBandOn (true);
    stage.setCorrectionMix (1.0);
    stage.setLowGateLevel (lowGate);
    stage.setRelaxGateLevel (0.0);
    stage.setRelax (0.0);
    stage.reset();
}

void BM_OversampledStage (benchmark::State& state)
{
    const double driveDb = static_cast<double> (state.range (0));
    const double lowGate = state.range (1) != 0 ? 0.5 : 0.0;
    const double gain = std::pow (10.0, driveDb / 20.0);
    const std::size_t length = 48000;
    const std::vector<double> left = programme (length, gain, 1, 0.0);
    const std::vector<double> right = programme (length, gain, 2, 0.7);

    pelorbank::engine::OversampledStage stage;
    configure (stage, lowGate);

    const double ceiling = std::pow (10.0, -1.0 / 20.0);
    const double mainThreshold = ceiling * std::pow (10.0, 0.75 / 20.0);
    for (auto _ : state)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < length; ++n)
        {
            // What the engine writes before every sample.
            stage.setMainThreshold (mainThreshold);
            stage.curve().setKnee (0.1);
            stage.setCorrectionLink (1.0);
            stage.setLowSubtraction (0.0);
            stage.setLowBand (ceiling, false, 0.0);
            stage.setCorrectionMix (1.0);
            double l = left[n], r = right[n];
            stage.process (l, r);
            sum += l + r;
        }
        benchmark::DoNotOptimize (sum);
    }
    // Seconds per stereo sample; the console shows it scaled (n = 1e-9).
    state.counters["per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (length), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_OversampledStage)
    ->ArgNames ({ "driveDb", "dense" })
    ->Args ({ -24, 0 })
    ->Args ({ 0, 0 })
    ->Args ({ 12, 0 })
    ->Args ({ 0, 1 })
    ->Unit (benchmark::kMillisecond);
