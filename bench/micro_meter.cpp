// Cost of the stereo loudness and true-peak meter in ns per stereo frame at
// 48 kHz, fed in 512-frame host blocks: one BS.1770 core plus two 8x
// true-peak detectors. The processor runs up to four of these per instance.

#include "engine/LoudnessMeter.h"

#include "BenchSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

// 2 s of low-passed noise under a few tones, peaking near full scale, with a
// level step so that the gates see real work.
Stereo makeProgramme()
{
    const auto n = static_cast<std::size_t> (2.0 * sampleRate) / blockSize * blockSize;
    Stereo s { std::vector<float> (n), std::vector<float> (n) };
    testing_support::Noise noise;
    auto next = [&] { return noise.next(); };
    constexpr double twoPi = 6.283185307179586;
    double l = 0.0, r = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        const double g = i < n / 2 ? 1.0 : 0.3;
        l += 0.3 * (next() - l);
        r += 0.3 * (next() - r);
        s.left[i] = static_cast<float> (g * (0.4 * l + 0.3 * std::sin (twoPi * 220.0 * t) + 0.1 * std::sin (twoPi * 9300.0 * t)));
        s.right[i] = static_cast<float> (g * (0.4 * r + 0.3 * std::sin (twoPi * 330.0 * t) + 0.1 * std::sin (twoPi * 4400.0 * t)));
    }
    return s;
}

void BM_LoudnessMeter (benchmark::State& state)
{
    const Stereo s = makeProgramme();
    const std::size_t frames = s.left.size();
    auto meter = pelorbank::engine::LoudnessMeter::create();
    meter->prepare (sampleRate);

    for (auto _ : state)
    {
        for (std::size_t i = 0; i < frames; i += blockSize)
            meter->process (s.left.data() + i, s.right.data() + i, blockSize);
        benchmark::DoNotOptimize (meter->takeTruePeak());
        benchmark::DoNotOptimize (meter->shortTermLufs());
    }
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (frames) * static_cast<double> (state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (static_cast<int64_t> (frames) * state.iterations());
}

BENCHMARK (BM_LoudnessMeter)->Unit (benchmark::kMillisecond);
} // namespace
