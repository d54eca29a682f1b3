#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace testing_support
{
// A sampled sine; cyclesPerSample is its frequency over the sample rate.
inline std::vector<double> sine (std::size_t length, double cyclesPerSample, double phase, double amplitude = 1.0)
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<double> x (length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = amplitude * std::sin (2.0 * pi * cyclesPerSample * static_cast<double> (n) + phase);
    return x;
}

// Infinitely smooth fade in and out, so a test tone starts and ends without
// spreading past the band it sits in.
inline void fade (std::vector<double>& x, std::size_t length)
{
    const auto bump = [] (double s) { return s > 0.0 ? std::exp (-1.0 / s) : 0.0; };
    for (std::size_t n = 0; n < length && n < x.size(); ++n)
    {
        const double s = static_cast<double> (n) / static_cast<double> (length);
        const double g = bump (s) / (bump (s) + bump (1.0 - s));
        x[n] *= g;
        x[x.size() - 1 - n] *= g;
    }
}
} // namespace testing_support
