// Cost of the 8x true-peak detector per input sample, and of libebur128's
// true-peak measurement on the same signal in the same run; and the cost of
// the stereo detector per stereo sample, against two mono detectors.
//
// Signal: one second of programme-like material at the given rate: a few
// tones spread over the audible band plus a little noise, peaking near full
// scale, so that neither meter sees trivial input.
//
// libebur128 oversamples 4x below 96 kHz, 2x below 192 kHz and not at all
// from 192 kHz on, so at 192 kHz its figure is that of a sample peak and the
// ratio compares unlike work.

#include "engine/StereoTruePeakDetector8x.h"
#include "engine/TruePeakDetector8x.h"

#include "BenchSignals.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<double> programme (double sampleRate)
{
    return bench_signals::tonesAndNoise (sampleRate, 1234);
}

double runDetector (pelorbank::engine::TruePeakDetector8x& detector, const std::vector<double>& x)
{
    double peak = 0.0;
    for (const double v : x)
    {
        double p = 0.0;
        if (detector.process (v, p))
            peak = p > peak ? p : peak;
    }
    return peak;
}

double runEbur128 (double sampleRate, const std::vector<double>& x)
{
    ebur128_state* state = ebur128_init (1, static_cast<unsigned long> (sampleRate), EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_double (state, x.data(), x.size());
    double peak = 0.0;
    ebur128_true_peak (state, 0, &peak);
    ebur128_destroy (&state);
    return peak;
}

void BM_TruePeakDetector8x (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const std::vector<double> x = programme (rate);
    pelorbank::engine::TruePeakDetector8x detector;
    for (auto _ : state)
        benchmark::DoNotOptimize (runDetector (detector, x));
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (x.size()));
    state.counters["time_per_sample"] = benchmark::Counter (
        static_cast<double> (x.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double runStereo (pelorbank::engine::StereoTruePeakDetector8x& detector, const std::vector<double>& left,
                  const std::vector<double>& right)
{
    double peak = 0.0;
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        double pl = 0.0, pr = 0.0;
        if (detector.process (left[n], right[n], pl, pr))
            peak = std::max (peak, std::max (pl, pr));
    }
    return peak;
}

// Right: the same programme half a second on, so the channels differ.
std::vector<double> rotated (const std::vector<double>& x)
{
    std::vector<double> y (x.begin() + static_cast<std::ptrdiff_t> (x.size() / 2), x.end());
    y.insert (y.end(), x.begin(), x.begin() + static_cast<std::ptrdiff_t> (x.size() / 2));
    return y;
}

void setStereoCounters (benchmark::State& state, std::size_t frames)
{
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (frames));
    state.counters["time_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The stereo detector per stereo sample; arg 1 selects the kernel (0
// baseline, 1 AVX where the processor has it, else baseline again, as the
// `kernel` counter shows).
void BM_StereoTruePeakDetector8x (benchmark::State& state)
{
    using pelorbank::engine::StereoTruePeakDetector8x;
    const double rate = static_cast<double> (state.range (0));
    const std::vector<double> left = programme (rate), right = rotated (left);
    StereoTruePeakDetector8x detector;
    using pelorbank::engine::InstructionSet;
    const auto kernel = detector.useKernel (state.range (1) != 0 ? InstructionSet::avx : InstructionSet::baseline);
    for (auto _ : state)
        benchmark::DoNotOptimize (runStereo (detector, left, right));
    setStereoCounters (state, left.size());
    state.counters["kernel"] = kernel == InstructionSet::avx ? 1.0 : 0.0;
}

// The stereo detector's block form on float input, as the meter drives it.
void BM_StereoTruePeakDetector8xBlock (benchmark::State& state)
{
    using pelorbank::engine::StereoTruePeakDetector8x;
    constexpr int32_t blockSize = 512;
    const double rate = static_cast<double> (state.range (0));
    const std::vector<double> l = programme (rate), r = rotated (l);
    const std::size_t frames = l.size() / blockSize * blockSize;
    const std::vector<float> left (l.begin(), l.begin() + static_cast<std::ptrdiff_t> (frames));
    const std::vector<float> right (r.begin(), r.begin() + static_cast<std::ptrdiff_t> (frames));
    StereoTruePeakDetector8x detector;
    for (auto _ : state)
    {
        double peak = 0.0;
        for (std::size_t i = 0; i < frames; i += blockSize)
        {
            const StereoTruePeakDetector8x::Peaks p = detector.processBlock (left.data() + i, right.data() + i, blockSize);
            peak = std::max (peak, std::max (p.left, p.right));
        }
        benchmark::DoNotOptimize (peak);
    }
    setStereoCounters (state, frames);
}

// What the stereo detector replaces: two mono detectors, per stereo sample.
void BM_TwoMonoTruePeakDetectors8x (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const std::vector<double> left = programme (rate), right = rotated (left);
    pelorbank::engine::TruePeakDetector8x detectorLeft, detectorRight;
    for (auto _ : state)
    {
        double peak = 0.0;
        for (std::size_t n = 0; n < left.size(); ++n)
        {
            double pl = 0.0, pr = 0.0;
            if (detectorLeft.process (left[n], pl) && detectorRight.process (right[n], pr))
                peak = std::max (peak, std::max (pl, pr));
        }
        benchmark::DoNotOptimize (peak);
    }
    setStereoCounters (state, left.size());
}

void BM_Ebur128TruePeak (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const std::vector<double> x = programme (rate);
    for (auto _ : state)
        benchmark::DoNotOptimize (runEbur128 (rate, x));
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (x.size()));
    state.counters["time_per_sample"] = benchmark::Counter (
        static_cast<double> (x.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Both on the same signal, alternating in every iteration so that they see
// the same machine conditions; the counters give each one's cost per sample
// and the detector's cost relative to libebur128's.
void BM_TruePeakVsEbur128 (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const std::vector<double> x = programme (rate);
    pelorbank::engine::TruePeakDetector8x detector;
    double detectorNs = 0.0, ebur128Ns = 0.0;
    double detectorPeak = 0.0, ebur128Peak = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        detectorPeak = runDetector (detector, x);
        const auto t1 = Clock::now();
        ebur128Peak = runEbur128 (rate, x);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize (detectorPeak);
        benchmark::DoNotOptimize (ebur128Peak);
        detectorNs += std::chrono::duration<double, std::nano> (t1 - t0).count();
        ebur128Ns += std::chrono::duration<double, std::nano> (t2 - t1).count();
    }
    const double samples = static_cast<double> (state.iterations()) * static_cast<double> (x.size());
    state.counters["detector_ns_per_sample"] = detectorNs / samples;
    state.counters["ebur128_ns_per_sample"] = ebur128Ns / samples;
    state.counters["detector_over_ebur128"] = detectorNs / ebur128Ns;
    state.counters["detector_peak_db"] = 20.0 * std::log10 (detectorPeak);
    state.counters["ebur128_peak_db"] = 20.0 * std::log10 (ebur128Peak);
}
} // namespace

BENCHMARK (BM_TruePeakDetector8x)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Ebur128TruePeak)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TruePeakVsEbur128)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StereoTruePeakDetector8x)->Args ({ 48000, 0 })->Args ({ 48000, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StereoTruePeakDetector8xBlock)->Arg (48000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TwoMonoTruePeakDetectors8x)->Arg (48000)->Unit (benchmark::kMillisecond);
