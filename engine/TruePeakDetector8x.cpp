#include "engine/TruePeakDetector8x.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::engine
{
//==============================================================================
// Both kernels are Kaiser-windowed half-band sincs, h[k] = 0.5 sinc(k / 2) w[k],
// with beta = 0.1102 (122 - 8.7) = 12.48566, their odd taps scaled to sum to
// 0.5 (unity gain at DC) and mirrored exactly. tools/design_halfband.cpp
// prints them and their response figures.

// Relative to its input rate: within 6e-6 dB of unity up to 0.45, -6.02 dB at
// 0.5, at least 123.2 dB down from 0.55 upward.
const std::array<double, 88> halfBand175 = {
    -1.212368265150775e-07, 4.6264654442263274e-07, -1.151313909382756e-06,
    2.392352519876815e-06, -4.4686727467492135e-06, 7.7593361651227649e-06,
    -1.2759873598491702e-05, 2.0104358848683542e-05, -3.0588959344207135e-05,
    4.5196625596262665e-05, -6.5122540634965525e-05, 9.1799936497020116e-05,
    -0.00012692590623719169, 0.00017248690676638815, -0.00023078377136095385,
    0.00030445624416652114, -0.00039650732861485645, 0.00051032812817142128,
    -0.00064972437927619808, 0.00081894657220791753, -0.0010227264834130759,
    0.001266324188664326, -0.0015555913217533278, 0.0018970586928064937,
    -0.0022980597071795626, 0.002766905850600417, -0.0033131376818176365,
    0.0039478857285947643, -0.0046843928650966878, 0.0055387774720672732,
    -0.0065311627811816047, 0.0076873770190248334, -0.0090415701341686559,
    0.010640355069969959, -0.012549592177065472, 0.014865986806764082,
    -0.017737983548453653, 0.021405957542370759, -0.026286248512577694,
    0.033167219451686214, -0.043741366643531746, 0.062414394811217584,
    -0.10535038285646857, 0.31805819295400684, 0.31805819295400684,
    -0.10535038285646857, 0.062414394811217584, -0.043741366643531746,
    0.033167219451686214, -0.026286248512577694, 0.021405957542370759,
    -0.017737983548453653, 0.014865986806764082, -0.012549592177065472,
    0.010640355069969959, -0.0090415701341686559, 0.0076873770190248334,
    -0.0065311627811816047, 0.0055387774720672732, -0.0046843928650966878,
    0.0039478857285947643, -0.0033131376818176365, 0.002766905850600417,
    -0.0022980597071795626, 0.0018970586928064937, -0.0015555913217533278,
    0.001266324188664326, -0.0010227264834130759, 0.00081894657220791753,
    -0.00064972437927619808, 0.00051032812817142128, -0.00039650732861485645,
    0.00030445624416652114, -0.00023078377136095385, 0.00017248690676638815,
    -0.00012692590623719169, 9.1799936497020116e-05, -6.5122540634965525e-05,
    4.5196625596262665e-05, -3.0588959344207135e-05, 2.0104358848683542e-05,
    -1.2759873598491702e-05, 7.7593361651227649e-06, -4.4686727467492135e-06,
    2.392352519876815e-06, -1.151313909382756e-06, 4.6264654442263274e-07,
    -1.212368265150775e-07,
};

// The shared 35-tap table of the engine's oversampling (the same Kaiser
// design; kept digit for digit). Relative to its input rate: within 7e-6 dB
// of unity up to 0.2, at least 122.8 dB down from 0.8 upward.
const std::array<double, 18> halfBand35 = {
    6.2044712768067026e-07, -4.2210214662892521e-05, 0.00036199056700604679,
    -0.001712774295052842, 0.0057934721012098999, -0.015753005389110158,
    0.037504593711367856, -0.087930401535013553, 0.311777714607128,
    0.311777714607128, -0.087930401535013553, 0.037504593711367856,
    -0.015753005389110158, 0.0057934721012098999, -0.001712774295052842,
    0.00036199056700604679, -4.2210214662892521e-05, 6.2044712768067026e-07,
};

//==============================================================================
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
