#pragma once

// Test material shared by the benchmarks.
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

// Stereo programme: pink-ish noise with drum-like bursts every half second,
// steady content plus transients that make the limiter work.
inline void drumsAndNoise (double rate, double seconds, std::vector<float>& left, std::vector<float>& right)
{
    constexpr double pi = 3.14159265358979323846;
    const auto n = static_cast<std::size_t> (rate * seconds);
    left.resize (n);
    right.resize (n);
    std::mt19937 rng (2024);
    std::normal_distribution<double> gauss (0.0, 1.0);
    double lowL = 0.0, lowR = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        lowL += 0.05 * (gauss (rng) - lowL);
        lowR += 0.05 * (gauss (rng) - lowR);
        const double beat = std::fmod (t, 0.5);
        const double kick = 0.9 * std::exp (-beat * 25.0) * std::sin (2.0 * pi * 60.0 * beat);
        const double snareTime = std::fmod (t + 0.25, 0.5);
        const double snare = 0.5 * std::exp (-snareTime * 40.0) * gauss (rng);
        left[i] = static_cast<float> (0.12 * gauss (rng) + 0.5 * lowL + kick + snare);
        right[i] = static_cast<float> (0.12 * gauss (rng) + 0.5 * lowR + kick + 0.8 * snare);
    }
}
} // namespace bench_signals
