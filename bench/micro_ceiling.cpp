// Cost of the true-peak ceiling stage per stereo sample.
//
// Signal: one second of programme-like stereo material (tones spread over
// the band plus a little noise) driven to peak about 4 dB over a -1 dBTP
// ceiling, so the stage measures, holds, smooths and reduces all the time.
// The ceiling ring is read with an offset as the engine would.

#include "engine/TruePeakCeilingStage.h"

#include "BenchSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
std::vector<double> programme (double sampleRate, unsigned seed, double drive)
{
    return bench_signals::tonesAndNoise (sampleRate, seed, seed, drive);
}

void BM_TruePeakCeilingStage (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const std::vector<double> left = programme (rate, 1, 1.5);
    const std::vector<double> right = programme (rate, 2, 1.5);

    constexpr int64_t ringSize = 8192;
    const std::vector<double> ceilingRing (ringSize, std::pow (10.0, -1.0 / 20.0));
    constexpr int32_t offset = 1000; // a typical engine latency ahead of the stage

    pelorbank::engine::TruePeakCeilingStage stage;
    stage.prepare (rate);

    for (auto _ : state)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < left.size(); ++n)
        {
            double l = left[n], r = right[n];
            stage.process (l, r, ceilingRing.data(), ringSize - 1, offset);
            sum += l + r;
        }
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (left.size()));
    state.counters["time_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (left.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The block form in the engine's 64-sample chunks; arg 1 selects the kernel
// (0 baseline, 1 AVX where the processor has it, as the `kernel` counter shows).
void BM_TruePeakCeilingStageBlock (benchmark::State& state)
{
    using Kernel = pelorbank::engine::InstructionSet;
    const double rate = static_cast<double> (state.range (0));
    const std::vector<double> left = programme (rate, 1, 1.5);
    const std::vector<double> right = programme (rate, 2, 1.5);

    constexpr int64_t ringSize = 8192;
    const std::vector<double> ceilingRing (ringSize, std::pow (10.0, -1.0 / 20.0));
    constexpr int32_t offset = 1000;
    constexpr std::size_t chunk = 64;

    pelorbank::engine::TruePeakCeilingStage stage;
    stage.prepare (rate);
    const Kernel kernel = stage.useKernel (state.range (1) != 0 ? Kernel::avx : Kernel::baseline);

    std::vector<double> l (chunk), r (chunk);
    for (auto _ : state)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n + chunk <= left.size(); n += chunk)
        {
            std::copy_n (left.begin() + static_cast<std::ptrdiff_t> (n), chunk, l.begin());
            std::copy_n (right.begin() + static_cast<std::ptrdiff_t> (n), chunk, r.begin());
            stage.processBlock (l.data(), r.data(), static_cast<int32_t> (chunk), ceilingRing.data(), ringSize - 1, offset);
            sum += l[0] + r[chunk - 1];
        }
        benchmark::DoNotOptimize (sum);
    }

    const std::size_t frames = left.size() / chunk * chunk;
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (frames));
    state.counters["time_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["kernel"] = kernel == Kernel::avx ? 1.0 : 0.0;
}
} // namespace

BENCHMARK (BM_TruePeakCeilingStage)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TruePeakCeilingStageBlock)
    ->Args ({ 48000, 0 })
    ->Args ({ 48000, 1 })
    ->Args ({ 96000, 1 })
    ->Args ({ 192000, 1 })
    ->Unit (benchmark::kMillisecond);
