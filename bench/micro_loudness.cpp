// BS.1770 loudness core against libebur128 (M | S | I | LRA) on the same
// stereo signal, fed in host-sized blocks, each in its native layout.
// Reports ns per stereo frame for both and libebur128's time over ours.

#include "engine/Bs1770Loudness.h"

#include "BenchSignals.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int blockSize = 512;

struct Signal
{
    std::vector<float> left, right, interleaved;
};

// 2 s of low-passed noise with a level step, so the gates see real work.
Signal makeSignal (double rate)
{
    const auto n = static_cast<std::size_t> (2.0 * rate) / blockSize * blockSize;
    Signal s;
    s.left.resize (n);
    s.right.resize (n);
    s.interleaved.resize (2 * n);
    testing_support::Noise noise;
    auto next = [&] { return noise.next(); };
    double l = 0.0, r = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double g = i < n / 2 ? 0.5 : 0.1;
        l += 0.3 * (next() - l);
        r += 0.3 * (next() - r);
        s.left[i] = s.interleaved[2 * i] = static_cast<float> (g * l);
        s.right[i] = s.interleaved[2 * i + 1] = static_cast<float> (g * r);
    }
    return s;
}

void BM_LoudnessCore (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const Signal s = makeSignal (rate);
    const std::size_t frames = s.left.size();

    pelorbank::engine::Bs1770Loudness core;
    core.prepare (rate, 2, nullptr, 131072);
    ebur128_state* oracle = ebur128_init (2, static_cast<unsigned long> (rate),
                                          EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA);

    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0;
    double oracleSeconds = 0.0;
    int64_t totalFrames = 0;

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (std::size_t i = 0; i < frames; i += blockSize)
        {
            const float* ptrs[] = { s.left.data() + i, s.right.data() + i };
            core.process (ptrs, blockSize);
        }
        benchmark::DoNotOptimize (core.shortTermEnergy);
        const auto t1 = Clock::now();
        for (std::size_t i = 0; i < frames; i += blockSize)
            ebur128_add_frames_float (oracle, s.interleaved.data() + 2 * i, blockSize);
        const auto t2 = Clock::now();

        const double ours = std::chrono::duration<double> (t1 - t0).count();
        oursSeconds += ours;
        oracleSeconds += std::chrono::duration<double> (t2 - t1).count();
        totalFrames += static_cast<int64_t> (frames);
        state.SetIterationTime (ours);
    }

    ebur128_destroy (&oracle);
    const auto perFrame = [&] (double seconds) { return seconds * 1e9 / static_cast<double> (totalFrames); };
    state.counters["ns_per_frame"] = perFrame (oursSeconds);
    state.counters["ebur128_ns_per_frame"] = perFrame (oracleSeconds);
    state.counters["ebur128_over_ours"] = oracleSeconds / oursSeconds;
    state.SetItemsProcessed (totalFrames);
}

BENCHMARK (BM_LoudnessCore)->Arg (48000)->Arg (192000)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// The limiter feeds its codec-margin core one stereo sample per call.
void BM_LoudnessCorePerSample (benchmark::State& state)
{
    const Signal s = makeSignal (48000.0);
    const std::size_t frames = s.left.size();
    pelorbank::engine::Bs1770Loudness core;
    core.prepare (48000.0, 2, nullptr, 0);
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < frames; ++i)
        {
            const float* ptrs[] = { s.left.data() + i, s.right.data() + i };
            core.process (ptrs, 1);
        }
        benchmark::DoNotOptimize (core.shortTermEnergy);
    }
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (frames) * static_cast<double> (state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (BM_LoudnessCorePerSample)->Unit (benchmark::kMillisecond);

// Cost of one integrated-loudness plus loudness-range read (the meter's
// periodic read) with 131072 gated values held: the exact list full (about
// 3.6 hours of programme) or, with capacity 0, the histograms alone.
void BM_LoudnessReads (benchmark::State& state)
{
    const auto capacity = static_cast<int> (state.range (0));
    pelorbank::engine::Bs1770Loudness core;
    // 8 kHz mono fills 131072 blocks of 100 ms quickly.
    core.prepare (8000.0, 1, nullptr, capacity);
    std::vector<float> block (800);
    uint64_t seed = 12345;
    for (int b = 0; b < 131072; ++b)
    {
        const double g = std::pow (10.0, -0.05 * static_cast<double> ((b * 7919) % 300) / 10.0);
        for (auto& x : block)
        {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            x = static_cast<float> (g * (static_cast<double> (seed >> 11) * (2.0 / 9007199254740992.0) - 1.0));
        }
        const float* ptrs[] = { block.data() };
        core.process (ptrs, 800);
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (core.integratedLufs());
        benchmark::DoNotOptimize (core.loudnessRange());
    }
}

BENCHMARK (BM_LoudnessReads)->Arg (131072)->Arg (0)->Unit (benchmark::kMicrosecond);
} // namespace
