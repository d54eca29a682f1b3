// The tests' own true-peak reference (common/IdealTruePeak.h), which the
// ceiling tests read the limiter's output with: signals whose peaks are known,
// and full-band ones against the reconstruction summed directly.
#include "common/IdealTruePeak.h"
#include "common/SmoothTones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

using testing_support::fade;
using testing_support::sine;

// The reconstruction at t, summed over every sample.
double directSum (const std::vector<double>& x, double t)
{
    double sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double d = t - static_cast<double> (n);
        sum += d == 0.0 ? x[n] : x[n] * std::sin (pi * d) / (pi * d);
    }
    return sum;
}

// Its largest magnitude by brute force: every 1/64 of a sample over the span
// the peak can lie in, then each crest within reach of the largest (the
// reconstruction bends by at most pi^2 P / 8 x (1/64)^2 between points,
// 0.03 %) refined by golden-section search.
double directPeak (const std::vector<double>& x)
{
    const auto length = static_cast<double> (x.size());
    const double margin = std::floor (length / 21.0) + 2.0, step = 1.0 / 64.0;
    std::vector<double> t, value;
    for (double u = -margin; u <= length - 1.0 + margin; u += step)
    {
        t.push_back (u);
        value.push_back (std::fabs (directSum (x, u)));
    }
    const double top = *std::max_element (value.begin(), value.end());
    double best = top;
    for (std::size_t i = 1; i + 1 < value.size(); ++i)
    {
        if (value[i] < top * 0.9995 || value[i] < value[i - 1] || value[i] < value[i + 1])
            continue;
        double a = t[i] - step, b = t[i] + step;
        const double golden = 0.6180339887498949;
        for (int k = 0; k < 60; ++k)
        {
            const double c = b - golden * (b - a), e = a + golden * (b - a);
            if (std::fabs (directSum (x, c)) > std::fabs (directSum (x, e)))
                b = e;
            else
                a = c;
        }
        best = std::max (best, std::fabs (directSum (x, 0.5 * (a + b))));
    }
    return best;
}
} // namespace

TEST (IdealTruePeak, QuarterRateSineAt45DegreesPeaksAtOne)
{
    std::vector<double> x = sine (4000, 0.25, pi / 4.0);
    fade (x, 1000);
    EXPECT_NEAR (std::fabs (x[2001]), std::sqrt (0.5), 1e-9);
    EXPECT_NEAR (testing_support::idealTruePeak (x), 1.0, 1e-6);
    EXPECT_NEAR (testing_support::idealTruePeakDb (x), 0.0, 1e-5);
}

// Faded slowly enough that the fades' own spread stays below Nyquist even
// from 0.49 of the rate.
TEST (IdealTruePeak, SinesOfKnownAmplitudeUpToNearNyquist)
{
    for (const double f : { 0.01, 0.13, 0.3, 0.41, 0.45, 0.47, 0.49 })
        for (const double phase : { 0.0, 0.9, 2.2 })
        {
            std::vector<double> x = sine (12000, f, phase, 0.8);
            fade (x, 3200);
            EXPECT_NEAR (testing_support::idealTruePeakDb (x), 20.0 * std::log10 (0.8), 1e-5) << "f " << f << ", phase " << phase;
        }
}

// Outside its ends the signal is zero: a lone sample is its own peak, two
// equal samples peak between them at 4 / pi, and a final step rings past the
// end, all as the band-limited reconstruction of the samples alone.
TEST (IdealTruePeak, SignalIsZeroOutsideItsEnds)
{
    EXPECT_NEAR (testing_support::idealTruePeak (std::vector<double> { -0.6 }), 0.6, 1e-12);
    EXPECT_NEAR (testing_support::idealTruePeak (std::vector<double> { 1.0, 1.0 }), 4.0 / pi, 1e-6);

    // sinc (t) - sinc (t - 1) peaks outside the two samples, on either side.
    double expected = 0.0;
    for (int i = -40000; i <= 80000; ++i)
    {
        const double t = i / 20000.0;
        expected = std::max (expected, std::fabs (directSum ({ 1.0, -1.0 }, t)));
    }
    EXPECT_NEAR (testing_support::idealTruePeak (std::vector<double> { 1.0, -1.0 }), expected, 1e-6);

    EXPECT_EQ (testing_support::idealTruePeak (std::vector<double> (100, 0.0)), 0.0);
    EXPECT_EQ (testing_support::idealTruePeakDb (std::vector<double> (100, 0.0)), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (testing_support::idealTruePeak (std::vector<double> {}), 0.0);
}

TEST (IdealTruePeak, FloatSignalsMeasureLikeDoubles)
{
    std::vector<double> x = sine (2000, 0.37, 0.3, 0.5);
    fade (x, 400);
    const std::vector<float> f (x.begin(), x.end());
    const std::vector<double> widened (f.begin(), f.end());
    EXPECT_EQ (testing_support::idealTruePeak (f), testing_support::idealTruePeak (widened));
    EXPECT_EQ (testing_support::idealTruePeakDb (f), testing_support::idealTruePeakDb (widened));
    EXPECT_NEAR (testing_support::idealTruePeak (f), 0.5, 1e-6);
}

// Where an oversampling estimate fails: content up to Nyquist, abrupt ends,
// far samples adding up. The search skips no crest that could be the peak,
// whatever length came before (the transforms are kept per length).
TEST (IdealTruePeak, AgreesWithTheReconstructionSummedDirectly)
{
    std::mt19937 rng (11);
    std::normal_distribution<double> gaussian (0.0, 0.4);
    const auto make = [] (std::size_t length, const std::function<double (std::size_t)>& sample) {
        std::vector<double> x (length);
        for (std::size_t n = 0; n < length; ++n)
            x[n] = sample (n);
        return x;
    };
    struct Case
    {
        std::string what;
        std::vector<double> x;
    };
    const Case cases[] = {
        { "random full-scale signs", make (200, [&] (std::size_t) { return (rng() & 1u) != 0 ? 1.0 : -1.0; }) },
        { "white noise", make (300, [&] (std::size_t) { return gaussian (rng); }) },
        { "white noise again, same length", make (300, [&] (std::size_t) { return gaussian (rng); }) },
        { "Nyquist turned over halfway", make (400, [] (std::size_t n) { return ((n & 1) != 0) == (n < 200) ? -0.5 : 0.5; }) },
        { "Nyquist cut in and out", make (64, [] (std::size_t n) { return (n & 1) != 0 ? -0.9 : 0.9; }) },
        { "a doublet on the last samples", make (150, [] (std::size_t n) { return n >= 148 ? 1.0 : 0.0; }) },
        { "a step to half scale", make (300, [] (std::size_t) { return 0.5; }) },
        { "a tone at 0.499 of the rate", sine (500, 0.499, 1.3, 0.7) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const double direct = directPeak (c.x);
        EXPECT_NEAR (testing_support::idealTruePeak (c.x) / direct, 1.0, 1e-6);
    }
}
