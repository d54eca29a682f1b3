#pragma once

// The true peak of a signal as the ideal band-limited reconstruction has it,
// for tests, computed by brute force and without any windowed kernel:
//
//   y(t) = sum over n of x[n] sinc(t - n),  sinc(u) = sin(pi u) / (pi u),
//
// the signal taken as silence before its first and after its last sample,
// over all real t. Outside [-D, N - 1 + D], D = N / 21 + 2, |y| stays below
// the largest sample (|y(t)| <= max|x| / pi x (1 / D + ln (1 + N / D)) < max|x|),
// so the peak lies inside. There y is evaluated exactly on a grid of 32
// points per sample: for each fraction f of a sample, the convolution of x
// with the sampled sinc(m + f) over every lag, by FFT. The grid's largest
// crests are then refined by golden-section search on y summed directly.
// Exact to about 1e-9 relative; a second of audio takes about a second.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

namespace testing_support
{
namespace ideal_true_peak_detail
{
constexpr double pi = 3.14159265358979323846;

// In-place complex FFT of a power-of-two size; the inverse is scaled by 1 / n.
inline void fft (std::vector<std::complex<double>>& a, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    std::vector<std::complex<double>> twiddle (n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar (1.0, (inverse ? 2.0 : -2.0) * pi * static_cast<double> (k) / static_cast<double> (n));
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const std::size_t stride = n / length;
        for (std::size_t i = 0; i < n; i += length)
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + length / 2] * twiddle[k * stride];
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
    }
    if (inverse)
        for (auto& v : a)
            v /= static_cast<double> (n);
}

// y(t) summed directly over every sample.
inline double reconstruct (const std::vector<double>& x, double t)
{
    const double whole = std::floor (t);
    const double sinePart = std::sin (pi * (t - whole)); // sin (pi (t - n)) = (-1)^(whole - n) sinePart
    const auto w = static_cast<long long> (whole);
    long double sum = 0.0L;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        if (x[n] == 0.0)
            continue;
        const double d = t - static_cast<double> (n);
        if (d == 0.0)
        {
            sum += x[n];
            continue;
        }
        const double sign = ((w - static_cast<long long> (n)) & 1) != 0 ? -1.0 : 1.0;
        sum += static_cast<long double> (x[n]) * sign * sinePart / (pi * d);
    }
    return static_cast<double> (sum);
}
} // namespace ideal_true_peak_detail

// Largest |y(t)| over all real t; 0 for silence.
inline double idealTruePeak (const std::vector<double>& x)
{
    namespace d = ideal_true_peak_detail;
    constexpr int perSample = 32;
    const auto length = static_cast<long long> (x.size());
    if (length == 0)
        return 0.0;
    const long long margin = length / 21 + 2;
    const long long first = -margin, points = length + 2 * margin;

    // Lags from first - (length - 1) to first + points - 1.
    const long long lags = points + length - 1;
    std::size_t size = 1;
    while (size < static_cast<std::size_t> (lags + length))
        size <<= 1;
    std::vector<std::complex<double>> spectrum (size);
    for (long long n = 0; n < length; ++n)
        spectrum[static_cast<std::size_t> (n)] = x[static_cast<std::size_t> (n)];
    d::fft (spectrum, false);

    std::vector<double> grid (static_cast<std::size_t> (points * perSample));
    for (long long n = 0; n < points; ++n)
    {
        const long long index = first + n;
        grid[static_cast<std::size_t> (n * perSample)] = index >= 0 && index < length ? x[static_cast<std::size_t> (index)] : 0.0;
    }
    // Two fractions at once: one kernel in the real part, one in the imaginary.
    const long long lowestLag = first - (length - 1);
    for (int f = 1; f < perSample; f += 2)
    {
        std::vector<std::complex<double>> kernel (size);
        for (long long i = 0; i < lags; ++i)
        {
            const double m = static_cast<double> (lowestLag + i);
            const double sign = ((lowestLag + i) & 1) != 0 ? -1.0 : 1.0;
            const double a = static_cast<double> (f) / perSample;
            const double re = sign * std::sin (d::pi * a) / (d::pi * (m + a));
            double im = 0.0;
            if (f + 1 < perSample)
            {
                const double b = static_cast<double> (f + 1) / perSample;
                im = sign * std::sin (d::pi * b) / (d::pi * (m + b));
            }
            kernel[static_cast<std::size_t> (i)] = { re, im };
        }
        d::fft (kernel, false);
        for (std::size_t i = 0; i < size; ++i)
            kernel[i] *= spectrum[i];
        d::fft (kernel, true);
        // y(first + n + fraction) = sum over k of x[k] kernel(first + n - k).
        for (long long n = 0; n < points; ++n)
        {
            const auto& v = kernel[static_cast<std::size_t> (n + length - 1)];
            grid[static_cast<std::size_t> (n * perSample + f)] = v.real();
            if (f + 1 < perSample)
                grid[static_cast<std::size_t> (n * perSample + f + 1)] = v.imag();
        }
    }

    double gridPeak = 0.0;
    for (const double v : grid)
        gridPeak = std::max (gridPeak, std::fabs (v));
    // Between grid points y can exceed them by at most pi^2 M / (8 x 32^2),
    // 0.12 %: every crest within 0.2 % of the grid's peak is refined.
    double best = gridPeak;
    const double step = 1.0 / perSample;
    for (std::size_t i = 1; i + 1 < grid.size(); ++i)
    {
        const double v = std::fabs (grid[i]);
        if (v < gridPeak * 0.998 || v < std::fabs (grid[i - 1]) || v < std::fabs (grid[i + 1]))
            continue;
        const double centre = static_cast<double> (first) + static_cast<double> (i) * step;
        double a = centre - step, b = centre + step;
        const double golden = 0.6180339887498949;
        double c = b - golden * (b - a), e = a + golden * (b - a);
        double fc = std::fabs (d::reconstruct (x, c)), fe = std::fabs (d::reconstruct (x, e));
        for (int k = 0; k < 60 && b - a > 1.0e-10; ++k)
        {
            if (fc > fe)
            {
                b = e;
                e = c;
                fe = fc;
                c = b - golden * (b - a);
                fc = std::fabs (d::reconstruct (x, c));
            }
            else
            {
                a = c;
                c = e;
                fc = fe;
                e = a + golden * (b - a);
                fe = std::fabs (d::reconstruct (x, e));
            }
        }
        best = std::max ({ best, fc, fe });
    }
    return best;
}

inline double idealTruePeakDb (const std::vector<double>& x)
{
    const double peak = idealTruePeak (x);
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}
} // namespace testing_support
