#pragma once

// The true peak of a signal as the ideal band-limited reconstruction has it,
// for tests, computed without any windowed kernel:
//
//   y(t) = sum over n of x[n] sinc(t - n),  sinc(u) = sin(pi u) / (pi u),
//
// the signal taken as silence before its first and after its last sample,
// over all real t. Outside [-D, N - 1 + D], D = N / 21 + 2, |y| stays below
// the largest sample (|y(t)| <= max|x| / pi x (1 / D + ln (1 + N / D)) < max|x|),
// so the peak P lies inside. There y is evaluated exactly on a grid of 8
// points per sample: for each fraction f of a sample, the convolution of x
// with the sampled sinc(m + f) over every lag, by FFT.
//
// Between grid points y is bounded, not guessed. y is band-limited to pi, so
// by Bernstein's inequality |y^(k)| <= pi^k P everywhere. Hence:
// - over a step of length s, |y| exceeds the larger end by at most
//   pi^2 P s^2 / 8; a step whose ends fall further below the best value known
//   cannot hold the peak, and is skipped;
// - the Lagrange polynomial through the 8 grid points around a grid step
//   misses y on that step by at most pi^8 P h^8 x 43.07 / 8! (h = 1 / 8:
//   6.1e-7 P), so it stands in for y there, read at 32 points per grid step
//   and again at 32 points within each of those sub-steps that may hold the
//   peak.
// The result is within 7e-7 of P relative (6e-6 dB) on any signal. A second
// of 48 kHz audio takes a few hundredths of a second; the first signal of
// each length some tenths more, for the transformed kernels kept for the next.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace testing_support
{
namespace ideal_true_peak_detail
{
constexpr double pi = 3.14159265358979323846;
constexpr int perSample = 8;        // exact grid points per sample
constexpr int nodes = 8;            // Lagrange points around a grid step: -3 .. 4
constexpr int firstNode = -3;
constexpr int subSteps = 32;        // interpolated points per grid step, and per sub-step
constexpr int fineSteps = subSteps * subSteps;
constexpr double nodeProductPeak = 43.06640625; // max over [0, 1] of |prod (s - k)|, k = -3..4, at s = 1/2: (3.5 x 2.5 x 1.5 x 0.5)^2

// In-place complex FFT of a power-of-two size on separate real and
// imaginary parts, each stage's twiddles side by side; the inverse is left
// unscaled (a factor of n).
class Fft
{
public:
    explicit Fft (std::size_t sizeIn) : size (sizeIn), cosines (sizeIn), sines (sizeIn), reversed (sizeIn)
    {
        for (std::size_t half = 1; half < size; half <<= 1)
            for (std::size_t k = 0; k < half; ++k)
            {
                cosines[half + k] = std::cos (pi * static_cast<double> (k) / static_cast<double> (half));
                sines[half + k] = -std::sin (pi * static_cast<double> (k) / static_cast<double> (half));
            }
        for (std::size_t i = 1, j = 0; i < size; ++i)
        {
            std::size_t bit = size >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            reversed[i] = j;
        }
    }

    void run (double* re, double* im, bool inverse) const
    {
        for (std::size_t i = 1; i < size; ++i)
            if (i < reversed[i])
            {
                std::swap (re[i], re[reversed[i]]);
                std::swap (im[i], im[reversed[i]]);
            }
        const double direction = inverse ? -1.0 : 1.0;
        for (std::size_t half = 1; half < size; half <<= 1)
            for (std::size_t i = 0; i < size; i += 2 * half)
            {
                double *ar = re + i, *ai = im + i, *br = re + i + half, *bi = im + i + half;
                const double *c = cosines.data() + half, *s = sines.data() + half;
                for (std::size_t k = 0; k < half; ++k)
                {
                    const double sk = direction * s[k];
                    const double vr = br[k] * c[k] - bi[k] * sk, vi = br[k] * sk + bi[k] * c[k];
                    br[k] = ar[k] - vr;
                    bi[k] = ai[k] - vi;
                    ar[k] += vr;
                    ai[k] += vi;
                }
            }
    }

private:
    std::size_t size;
    std::vector<double> cosines, sines;
    std::vector<std::size_t> reversed;
};

// Lagrange weights of the 8 nodes at s = k / fineSteps of a grid step, k = 0 .. fineSteps.
inline const std::vector<std::array<double, nodes>>& lagrangeWeights()
{
    static const std::vector<std::array<double, nodes>> table = [] {
        std::vector<std::array<double, nodes>> t (fineSteps + 1);
        for (int k = 0; k <= fineSteps; ++k)
        {
            const double s = static_cast<double> (k) / fineSteps;
            for (int a = 0; a < nodes; ++a)
            {
                double w = 1.0;
                for (int b = 0; b < nodes; ++b)
                    if (b != a)
                        w *= (s - (firstNode + b)) / static_cast<double> (a - b);
                t[static_cast<std::size_t> (k)][static_cast<std::size_t> (a)] = w;
            }
        }
        return t;
    }();
    return table;
}

// The span of the grid for a signal of some length: a sample past
// [-D, N - 1 + D] either side, so every step inside has its 8 nodes.
struct GridSpan
{
    explicit GridSpan (long long lengthIn)
        : length (lengthIn), margin (lengthIn / 21 + 2), first (-margin - 1), points (lengthIn + 2 * margin + 2)
    {
    }
    long long length, margin, first, points;
};

// y exactly at first + i / perSample for i = 0 .. points x perSample - 1,
// for any signal of one length: the sampled sinc of each fraction over every
// lag, two fractions to a kernel (one in the real part, one in the
// imaginary), transformed once and kept for the next signal of that length.
class GridMaker
{
public:
    explicit GridMaker (long long lengthIn) : span (lengthIn), lags (span.points + lengthIn - 1), size (sizeFor (lags)), fft (size)
    {
        const long long lowestLag = span.first - (span.length - 1); // to first + points - 1
        for (int f = 1; f < perSample; f += 2)
        {
            const bool pair = f + 1 < perSample;
            const double a = static_cast<double> (f) / perSample;
            const double b = static_cast<double> (f + 1) / perSample;
            const double sineA = std::sin (pi * a), sineB = std::sin (pi * b);
            Kernel kernel { std::vector<double> (size), std::vector<double> (size) };
            for (long long i = 0; i < lags; ++i)
            {
                const double m = static_cast<double> (lowestLag + i);
                const double sign = ((lowestLag + i) & 1) != 0 ? -1.0 : 1.0;
                kernel.re[static_cast<std::size_t> (i)] = sign * sineA / (pi * (m + a));
                kernel.im[static_cast<std::size_t> (i)] = pair ? sign * sineB / (pi * (m + b)) : 0.0;
            }
            fft.run (kernel.re.data(), kernel.im.data(), false);
            kernels.push_back (std::move (kernel));
        }
    }

    long long length() const { return span.length; }

    // The grid of x, in a buffer kept for the next signal: fresh pages cost
    // more than the transforms.
    const std::vector<double>& grid (const std::vector<double>& x)
    {
        std::fill (xr.begin(), xr.end(), 0.0);
        std::fill (xi.begin(), xi.end(), 0.0);
        std::copy (x.begin(), x.end(), xr.begin());
        fft.run (xr.data(), xi.data(), false);

        for (long long n = 0; n < span.points; ++n)
        {
            const long long index = span.first + n;
            values[static_cast<std::size_t> (n * perSample)] = index >= 0 && index < span.length ? x[static_cast<std::size_t> (index)] : 0.0;
        }
        const double scale = 1.0 / static_cast<double> (size);
        for (std::size_t k = 0; k < kernels.size(); ++k)
        {
            const auto& kernel = kernels[k];
            for (std::size_t i = 0; i < size; ++i)
            {
                yr[i] = kernel.re[i] * xr[i] - kernel.im[i] * xi[i];
                yi[i] = kernel.re[i] * xi[i] + kernel.im[i] * xr[i];
            }
            fft.run (yr.data(), yi.data(), true);
            // y(first + n + fraction) = sum over j of x[j] kernel(first + n - j);
            // the circular convolution wraps none of these, as size >= lags.
            const int f = 1 + 2 * static_cast<int> (k);
            for (long long n = 0; n < span.points; ++n)
            {
                const auto at = static_cast<std::size_t> (n + span.length - 1);
                values[static_cast<std::size_t> (n * perSample + f)] = yr[at] * scale;
                if (f + 1 < perSample)
                    values[static_cast<std::size_t> (n * perSample + f + 1)] = yi[at] * scale;
            }
        }
        return values;
    }

    const GridSpan span;

private:
    static std::size_t sizeFor (long long lags)
    {
        std::size_t n = 1;
        while (n < static_cast<std::size_t> (lags))
            n <<= 1;
        return n;
    }

    long long lags;
    std::size_t size;
    Fft fft;
    struct Kernel
    {
        std::vector<double> re, im;
    };
    std::vector<Kernel> kernels;
    std::vector<double> xr = std::vector<double> (size), xi = std::vector<double> (size), yr = std::vector<double> (size),
                        yi = std::vector<double> (size), values = std::vector<double> (static_cast<std::size_t> (span.points * perSample));
};

// Tests read many signals of one length in a row, from one thread.
inline GridMaker& gridMakerFor (long long length)
{
    static std::unique_ptr<GridMaker> last;
    if (last == nullptr || last->length() != length)
    {
        last.reset();
        last = std::make_unique<GridMaker> (length);
    }
    return *last;
}
} // namespace ideal_true_peak_detail

// Largest |y(t)| over all real t; 0 for silence.
inline double idealTruePeak (const std::vector<double>& x)
{
    namespace d = ideal_true_peak_detail;
    const auto length = static_cast<long long> (x.size());
    if (length == 0)
        return 0.0;
    auto& maker = d::gridMakerFor (length);
    const std::vector<double>& grid = maker.grid (x);

    double gridPeak = 0.0;
    for (const double v : grid)
        gridPeak = std::max (gridPeak, std::fabs (v));
    if (gridPeak == 0.0)
        return 0.0;

    const double h = 1.0 / d::perSample;
    const auto chord = [] (double peak, double step) { return d::pi * d::pi * peak * step * step / 8.0; };
    const double peakBound = gridPeak / (1.0 - chord (1.0, h)); // P <= gridPeak + chord (P, h)
    const double interpolationError = std::pow (d::pi * h, 8) * peakBound * d::nodeProductPeak / 40320.0;
    const double gridChord = chord (peakBound, h);
    const double subChord = chord (peakBound, h / d::subSteps);

    const auto& weights = d::lagrangeWeights();
    const auto interpolate = [&] (std::size_t step, int k) {
        const auto& w = weights[static_cast<std::size_t> (k)];
        const double* g = grid.data() + step + d::firstNode;
        double sum = 0.0;
        for (int j = 0; j < d::nodes; ++j)
            sum += w[static_cast<std::size_t> (j)] * g[j];
        return std::fabs (sum);
    };
    // Steps that start inside [-D, N - 1 + D].
    const auto firstStep = static_cast<std::size_t> (d::perSample);
    const auto lastStep = static_cast<std::size_t> ((maker.span.points - 2) * d::perSample);
    const auto mayHold = [&] (std::size_t step) {
        return std::max (std::fabs (grid[step]), std::fabs (grid[step + 1])) + gridChord >= gridPeak;
    };

    // First the sub-steps' best, then a finer look wherever a sub-step may
    // come within reach of it.
    double subPeak = gridPeak;
    for (std::size_t step = firstStep; step < lastStep; ++step)
        if (mayHold (step))
            for (int k = 1; k < d::subSteps; ++k)
                subPeak = std::max (subPeak, interpolate (step, k * d::subSteps));

    double best = subPeak;
    const double reach = subPeak - 2.0 * interpolationError - subChord;
    for (std::size_t step = firstStep; step < lastStep; ++step)
    {
        if (! mayHold (step))
            continue;
        double previous = std::fabs (grid[step]);
        for (int k = 1; k <= d::subSteps; ++k)
        {
            const double next = k < d::subSteps ? interpolate (step, k * d::subSteps) : std::fabs (grid[step + 1]);
            if (std::max (previous, next) >= reach)
                for (int m = 1; m < d::subSteps; ++m)
                    best = std::max (best, interpolate (step, (k - 1) * d::subSteps + m));
            previous = next;
        }
    }
    return best;
}

inline double idealTruePeak (const std::vector<float>& x) { return idealTruePeak (std::vector<double> (x.begin(), x.end())); }

inline double idealTruePeakDb (const std::vector<double>& x)
{
    const double peak = idealTruePeak (x);
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}

inline double idealTruePeakDb (const std::vector<float>& x) { return idealTruePeakDb (std::vector<double> (x.begin(), x.end())); }
} // namespace testing_support
