#include "tools/ExactTruePeak.h"

#include "engine/TruePeakDetector8x.h"
#include "tools/KaiserWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelorbank::tools
{
namespace
{
constexpr int oversampling = 16;
constexpr int halfSpan = 256;                   // kernel reaches 256 samples either side
constexpr int span = 2 * halfSpan;              // taps per phase
constexpr double beta = 0.1102 * (150.0 - 8.7); // Kaiser beta for about 150 dB
constexpr double pi = 3.14159265358979323846;

// How far below the truth the 8x detector may read: every sample whose
// estimate comes within this of the best is looked at exactly. Full-band
// programme limited hard reads about 0.13 dB low; only content close to
// Nyquist and nothing else reads lower.
constexpr double detectorMarginDb = 0.5;

double kernel (double t)
{
    const double r = t / halfSpan;
    if (r <= -1.0 || r >= 1.0)
        return 0.0;
    const double window = besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
    return t == 0.0 ? window : std::sin (pi * t) / (pi * t) * window;
}

// table[p * span + j] = h(p / 16 + halfSpan - 1 - j): phase p's taps, applied
// to inputs b - halfSpan + 1 + j for the point at b + p / 16.
const std::vector<double>& phaseTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> t (static_cast<size_t> (oversampling * span));
        for (int p = 0; p < oversampling; ++p)
            for (int j = 0; j < span; ++j)
                t[static_cast<size_t> (p * span + j)] = kernel (static_cast<double> (p) / oversampling + halfSpan - 1 - j);
        return t;
    }();
    return table;
}

// |y| at b + p / 16; `x` points at input b - halfSpan + 1 of a padded signal.
double magnitudeAt (const double* x, int p)
{
    const double* h = phaseTable().data() + p * span;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int j = 0; j < span; j += 4)
    {
        s0 += h[j] * x[j];
        s1 += h[j + 1] * x[j + 1];
        s2 += h[j + 2] * x[j + 2];
        s3 += h[j + 3] * x[j + 3];
    }
    return std::fabs ((s0 + s1) + (s2 + s3));
}

// Largest |y| within half a sample of input i: the largest of the 16x points
// from i - 1/2 to i + 1/2, raised to the vertex of the parabola through it
// and its neighbours when it is a crest.
double peakAround (const std::vector<double>& padded, int64_t offset, int64_t i)
{
    constexpr int points = oversampling + 3;
    double value[points];
    for (int k = 0; k < points; ++k)
    {
        const int step = k - (oversampling / 2 + 1); // in 16ths of a sample from i
        const int64_t base = i + (step < 0 ? -1 : 0);
        const int phase = (step + oversampling) % oversampling;
        value[k] = magnitudeAt (padded.data() + offset + base - halfSpan + 1, phase);
    }
    const int best = static_cast<int> (std::max_element (value + 1, value + points - 1) - value);
    const double left = value[best - 1], centre = value[best], right = value[best + 1];
    // At the window's edge on a slope the crest lies in a neighbour's window.
    const double curvature = left - 2.0 * centre + right;
    if (centre < left || centre < right || curvature >= 0.0)
        return centre;
    return centre - (left - right) * (left - right) / (8.0 * curvature);
}
} // namespace

double exactTruePeak (const float* samples, int64_t count)
{
    if (samples == nullptr || count <= 0)
        return 0.0;

    // Pass 1: every sample's 8x estimate, never below the sample itself.
    std::vector<float> estimate (static_cast<size_t> (count));
    engine::TruePeakDetector8x detector;
    const int64_t late = detector.readyAfter();
    for (int64_t n = 0; n < count + late; ++n)
    {
        const double x = n < count && std::isfinite (samples[n]) ? static_cast<double> (samples[n]) : 0.0;
        double peak = 0.0;
        if (detector.process (x, peak) && n - late >= 0)
            estimate[static_cast<size_t> (n - late)] = static_cast<float> (peak);
    }
    float loudest = 0.0f;
    for (int64_t n = 0; n < count; ++n)
    {
        const float magnitude = std::isfinite (samples[n]) ? std::fabs (samples[n]) : 0.0f;
        estimate[static_cast<size_t> (n)] = std::max (estimate[static_cast<size_t> (n)], magnitude);
        loudest = std::max (loudest, estimate[static_cast<size_t> (n)]);
    }
    if (! (loudest > 0.0f))
        return 0.0;

    const double margin = std::pow (10.0, detectorMarginDb / 20.0);
    std::vector<int64_t> candidates;
    for (int64_t n = 0; n < count; ++n)
        if (estimate[static_cast<size_t> (n)] * margin >= loudest)
            candidates.push_back (n);
    std::sort (candidates.begin(), candidates.end(), [&estimate] (int64_t a, int64_t b) {
        return estimate[static_cast<size_t> (a)] > estimate[static_cast<size_t> (b)];
    });

    // Zeros around the signal, so every tap of every point stays inside.
    const int64_t offset = 2 * halfSpan;
    std::vector<double> padded (static_cast<size_t> (count + 2 * offset), 0.0);
    for (int64_t n = 0; n < count; ++n)
        padded[static_cast<size_t> (n + offset)] = std::isfinite (samples[n]) ? samples[n] : 0.0;

    double best = 0.0;
    for (const auto n : candidates)
    {
        if (estimate[static_cast<size_t> (n)] * margin < best)
            break;
        best = std::max (best, peakAround (padded, offset, n));
    }
    return best;
}
} // namespace pelorbank::tools
