#pragma once

// Test material shared by the micro-benchmarks.
#include "tests/common/TestNoise.h"

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace bench_signals
{
// One second of programme-like material: noise under six tones spread over
// the band. `phase` shifts every tone, so channels made with different values
// differ; `gain` scales the whole.
inline std::vector<double> tonesAndNoise (double sampleRate, unsigned seed, double phase = 0.0, double gain = 1.0)
{
    const auto length = static_cast<std::size_t> (sampleRate);
    std::vector<double> x (length);
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 0.02);
    const double tones[][2] = { { 55.0, 0.3 }, { 220.0, 0.2 }, { 1250.0, 0.15 }, { 4400.0, 0.1 }, { 9300.0, 0.08 }, { 17500.0, 0.05 } };
    const double twoPi = 6.283185307179586;
    for (std::size_t n = 0; n < length; ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;
        double v = noise (rng);
        for (const auto& tone : tones)
            v += tone[1] * std::sin (twoPi * tone[0] * t + tone[0] + phase);
        x[n] = gain * v;
    }
    return x;
}
} // namespace bench_signals
