#pragma once

// An independent true-peak meter for tests: the largest magnitude of the
// band-limited reconstruction of a whole signal, with the signal taken as
// zero before its first and after its last sample.
//
// Method: the reconstruction y(t) = sum_k x[k] h(t - k) with h a Kaiser-
// windowed sinc of cutoff fs/2 spanning 512 input samples (beta 15.6, about
// 150 dB stopband; within 1e-7 of unity gain up to 0.485 fs). It is evaluated
// on a 16x grid over the whole support of y, including the tails past either
// end; the largest grid crests are then refined by a golden-section search on
// y evaluated directly at arbitrary t. The result is exact to about 1e-7 for
// content below 0.48 fs, far inside the 0.05 dB that level checks need.
//
// Cost: about 8200 multiply-adds per input sample (some 0.2 s per second of
// 48 kHz audio), so keep test signals to a few seconds.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace testing_support
{
struct ReferenceTruePeakResult
{
    double linear = 0.0;                                   // largest |y(t)|
    double dbtp = -std::numeric_limits<double>::infinity(); // 20 log10(linear); -inf for silence
    double position = 0.0;                                 // where it occurs, in input samples
};

namespace reference_true_peak_detail
{
constexpr int oversampling = 16;
constexpr int halfSpan = 256;                  // kernel reaches 256 samples either side
constexpr int span = 2 * halfSpan;             // taps per phase
constexpr double beta = 0.1102 * (150.0 - 8.7); // Kaiser beta for ~150 dB
constexpr double pi = 3.14159265358979323846;

inline double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k)
    {
        const double q = x / (2.0 * k);
        term *= q * q;
        sum += term;
        if (term < 1e-21 * sum)
            break;
    }
    return sum;
}

// Windowed sinc at any real offset t (in input samples); 0 beyond the span.
inline double kernel (double t)
{
    static const double norm = besselI0 (beta);
    const double r = t / halfSpan;
    if (r <= -1.0 || r >= 1.0)
        return 0.0;
    const double window = besselI0 (beta * std::sqrt (1.0 - r * r)) / norm;
    if (t == 0.0)
        return window;
    return std::sin (pi * t) / (pi * t) * window;
}

// table[p * span + j] = h(p / 16 + halfSpan - 1 - j): phase p's taps, applied
// to inputs b - halfSpan + 1 + j for the output at b + p / 16.
inline const std::vector<double>& phaseTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> t (static_cast<std::size_t> (oversampling * span));
        for (int p = 0; p < oversampling; ++p)
            for (int j = 0; j < span; ++j)
                t[static_cast<std::size_t> (p * span + j)] =
                    kernel (static_cast<double> (p) / oversampling + halfSpan - 1 - j);
        return t;
    }();
    return table;
}

// y(t) evaluated directly; `padded` holds the signal after `offset` zeros.
inline double evaluate (const std::vector<double>& padded, std::size_t offset, double t)
{
    const auto lo = static_cast<long> (std::floor (t)) - halfSpan + 1;
    double sum = 0.0;
    for (long k = lo; k < lo + span; ++k)
    {
        const long index = k + static_cast<long> (offset);
        if (index >= 0 && index < static_cast<long> (padded.size()))
            sum += padded[static_cast<std::size_t> (index)] * kernel (t - static_cast<double> (k));
    }
    return sum;
}

// Largest |y| near a grid crest at t0, by golden-section search over one
// grid step either side.
inline void refine (const std::vector<double>& padded, std::size_t offset, double t0,
                    double& bestValue, double& bestPosition)
{
    const double step = 1.0 / oversampling;
    const double ratio = 0.6180339887498949;
    double a = t0 - step, b = t0 + step;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = std::fabs (evaluate (padded, offset, c));
    double fd = std::fabs (evaluate (padded, offset, d));
    for (int i = 0; i < 60 && b - a > 1e-12; ++i)
    {
        if (fc > fd)
        {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = std::fabs (evaluate (padded, offset, c));
        }
        else
        {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = std::fabs (evaluate (padded, offset, d));
        }
    }
    const double t = 0.5 * (a + b);
    const double value = std::fabs (evaluate (padded, offset, t));
    if (value > bestValue)
    {
        bestValue = value;
        bestPosition = t;
    }
}
} // namespace reference_true_peak_detail

inline ReferenceTruePeakResult measureReferenceTruePeak (const double* samples, std::size_t count)
{
    namespace d = reference_true_peak_detail;
    ReferenceTruePeakResult result;
    if (samples == nullptr || count == 0)
        return result;

    // Zeros around the signal: y has support from -halfSpan to
    // count - 1 + halfSpan, and every tap of every grid point stays inside.
    const std::size_t offset = 2 * d::halfSpan;
    std::vector<double> padded (count + 2 * offset, 0.0);
    std::copy (samples, samples + count, padded.begin() + static_cast<std::ptrdiff_t> (offset));

    const std::vector<double>& table = d::phaseTable();

    // Grid crests: keep the few largest, by their parabolic estimate, for
    // the exact refinement. Equal crests (a steady sine) are all alike, so
    // a handful is plenty.
    constexpr int keep = 8;
    std::array<double, keep> crestValue {};
    std::array<double, keep> crestTime {};
    crestValue.fill (-1.0);

    double gridMax = 0.0, gridMaxTime = 0.0;
    double prev2 = 0.0, prev1 = 0.0; // |y| at the two previous grid points
    double prevTime = 0.0;

    const long first = -d::halfSpan;
    const long last = static_cast<long> (count) - 1 + d::halfSpan;
    for (long b = first; b <= last; ++b)
    {
        const double* x = padded.data() + (b - d::halfSpan + 1 + static_cast<long> (offset));
        for (int p = 0; p < d::oversampling; ++p)
        {
            const double* h = table.data() + p * d::span;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (int j = 0; j < d::span; j += 4)
            {
                s0 += h[j] * x[j];
                s1 += h[j + 1] * x[j + 1];
                s2 += h[j + 2] * x[j + 2];
                s3 += h[j + 3] * x[j + 3];
            }
            const double value = std::fabs ((s0 + s1) + (s2 + s3));
            const double time = static_cast<double> (b) + static_cast<double> (p) / d::oversampling;

            if (value > gridMax)
            {
                gridMax = value;
                gridMaxTime = time;
            }

            // prev1 is a crest when no smaller than both neighbours.
            if (prev1 > 0.0 && prev1 >= prev2 && prev1 >= value)
            {
                const double curvature = prev2 - 2.0 * prev1 + value;
                const double estimate = curvature < 0.0
                    ? prev1 - (prev2 - value) * (prev2 - value) / (8.0 * curvature)
                    : prev1;
                const auto smallest = std::min_element (crestValue.begin(), crestValue.end());
                if (estimate > *smallest)
                {
                    *smallest = estimate;
                    crestTime[static_cast<std::size_t> (smallest - crestValue.begin())] = prevTime;
                }
            }
            prev2 = prev1;
            prev1 = value;
            prevTime = time;
        }
    }

    double best = gridMax, bestTime = gridMaxTime;
    for (int i = 0; i < keep; ++i)
        if (crestValue[static_cast<std::size_t> (i)] >= 0.0)
            d::refine (padded, offset, crestTime[static_cast<std::size_t> (i)], best, bestTime);

    result.linear = best;
    result.position = bestTime;
    if (best > 0.0)
        result.dbtp = 20.0 * std::log10 (best);
    return result;
}

inline ReferenceTruePeakResult measureReferenceTruePeak (const std::vector<double>& signal)
{
    return measureReferenceTruePeak (signal.data(), signal.size());
}

inline ReferenceTruePeakResult measureReferenceTruePeak (const std::vector<float>& signal)
{
    const std::vector<double> widened (signal.begin(), signal.end());
    return measureReferenceTruePeak (widened);
}

// Linear true peak of a whole signal.
inline double referenceTruePeak (const std::vector<double>& signal) { return measureReferenceTruePeak (signal).linear; }
inline double referenceTruePeak (const std::vector<float>& signal) { return measureReferenceTruePeak (signal).linear; }

// The same in dBTP (-inf for silence).
inline double referenceTruePeakDb (const std::vector<double>& signal) { return measureReferenceTruePeak (signal).dbtp; }
inline double referenceTruePeakDb (const std::vector<float>& signal) { return measureReferenceTruePeak (signal).dbtp; }
} // namespace testing_support
