#include "engine/TruePeakDetector8x.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::engine
{
void FirBranch::loadHalfBand (const double* table, int32_t tapCount)
{
    if (table == nullptr || tapCount < 1)
    {
        // Back to the empty state, which steps safely as a pass-through.
        taps.clear();
        history.clear();
        centre = 0;
        span = 1;
        position = 0;
        symmetric = false;
        return;
    }

    const int32_t stored = (tapCount + 1) / 2;
    taps.assign (table, table + stored);
    for (double& c : taps)
        c *= 2.0;

    symmetric = stored % 2 == 0;
    for (int32_t i = 0; symmetric && i < stored / 2; ++i)
        symmetric = taps[static_cast<std::size_t> (i)] == taps[static_cast<std::size_t> (stored - 1 - i)];

    // The centre tap sits between stored taps (T - 3) / 4 and (T + 1) / 4.
    centre = std::max (0, (tapCount - 3) / 4);
    span = std::max (stored, centre + 1);
    history.assign (2 * static_cast<std::size_t> (span), 0.0);
    resetHistory();
}

void FirBranch::resetHistory() noexcept
{
    std::fill (history.begin(), history.end(), 0.0);
    position = 0;
}

//==============================================================================
TruePeakDetector8x::TruePeakDetector8x()
{
    stage1.loadHalfBand (halfBand175.data(), halfBand175TapCount);
    stage2.loadHalfBand (halfBand35.data(), halfBand35TapCount);
    stage3.loadHalfBand (halfBand35.data(), halfBand35TapCount);

    // Each stage's firOut lags its input by centreDelay + 1/2 input samples;
    // in 8x samples that sums to 8 c1 + 4 c2 + 2 c3 + 4 + 2 + 1.
    groupDelay8x = 8 * stage1.centreDelay() + 4 * stage2.centreDelay() + 2 * stage3.centreDelay() + 7;
    // Reports lag by the smallest whole number of inputs at which the last
    // 8x sample of a window, and its right neighbour, are already computed.
    readyCalls = (groupDelay8x + 5) / 8;
    reset();
}

void TruePeakDetector8x::reset() noexcept
{
    stage1.resetHistory();
    stage2.resetHistory();
    stage3.resetHistory();
    ring.fill (0.0);
    ringWrite = 0;
    count = 0;
}

double TruePeakDetector8x::windowPeak (const Ring& magnitudes, int64_t first) noexcept
{
    const double* r = magnitudes.data();

    // A later value wins only when strictly larger, so ties keep the earliest.
    int64_t e = first;
    double d = r[first & ringMask];
    for (int64_t j = first + 1; j <= first + 8; ++j)
    {
        const double v = r[j & ringMask];
        if (v > d)
        {
            d = v;
            e = j;
        }
    }

    // Vertex of the parabola through the peak and its neighbours; when they
    // bracket a maximum it lies within half an 8x step of the peak.
    const double f = r[(e - 1) & ringMask];
    const double g = r[(e + 1) & ringMask];
    const double h = f - 2.0 * d + g;
    if (h < 0.0 && d >= f && d >= g)
        return std::max (d - (f - g) * (f - g) / (8.0 * h), d);
    return d;
}

bool TruePeakDetector8x::process (double x, double& peakOut) noexcept
{
    const FirBranch::Output s1 = stage1.step (x);
    FirBranch::Output s2[2];
    stage2.stepTwo (s1.firOut, s1.delayedOut, s2);
    FirBranch::Output s3[4];
    stage3.stepFour (s2[0].firOut, s2[0].delayedOut, s2[1].firOut, s2[1].delayedOut, s3);

    // The eight 8x samples of this input, in time order.
    double* r = ring.data();
    const int64_t w = ringWrite;
    for (int64_t k = 0; k < 4; ++k)
    {
        r[(w + 2 * k) & ringMask] = std::fabs (s3[k].firOut);
        r[(w + 2 * k + 1) & ringMask] = std::fabs (s3[k].delayedOut);
    }
    ringWrite = w + 8;

    const int64_t n = count;
    count = n + 1;
    if (n < readyCalls)
        return false;

    // The 8x sample of input n - readyAfter and four either side of it.
    peakOut = windowPeak (ring, 8 * (n - readyCalls) + groupDelay8x - 4);
    return true;
}
} // namespace pelorbank::engine
