#include "engine/StereoTruePeakDetector8x.h"
#include "engine/TruePeakDetector8x.h"

#include "common/AllocationCounter.h"
#include "common/IdealTruePeak.h"
#include "common/SmoothTones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using pelorbank::engine::FirBranch;
using pelorbank::engine::StereoTruePeakDetector8x;
using pelorbank::engine::TruePeakDetector8x;
using pelorbank::engine::halfBand175;
using pelorbank::engine::halfBand175TapCount;
using pelorbank::engine::halfBand35;
using pelorbank::engine::halfBand35TapCount;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double notReady = -12345.0;

// Peak reported by each call, notReady where the call returned false.
std::vector<double> runDetector (TruePeakDetector8x& detector, const std::vector<double>& signal)
{
    std::vector<double> peaks;
    peaks.reserve (signal.size());
    for (const double x : signal)
    {
        double p = notReady;
        const bool ready = detector.process (x, p);
        EXPECT_EQ (ready, p != notReady);
        peaks.push_back (p);
    }
    return peaks;
}

using testing_support::fade;
using testing_support::sine;

// Magnitude response in dB of a half-band given by its stored odd taps, at
// f relative to the interpolator's input rate (the doubled rate's Nyquist is 1).
double halfBandResponseDb (const double* odd, int count, double f)
{
    double sum = 0.5; // the centre tap
    for (int i = 0; i < count; ++i)
    {
        const int distance = 2 * i - (count - 1);
        sum += odd[i] * std::cos (pi * f * distance);
    }
    return 20.0 * std::log10 (std::fabs (sum));
}

// The largest |sin(2 pi f t + phase)| over [m - reach, m + reach].
double crestWithin (double f, double phase, double m, double reach)
{
    double best = 0.0;
    for (int i = 0; i <= 4000; ++i)
    {
        const double t = m - reach + 2.0 * reach * i / 4000.0;
        best = std::max (best, std::fabs (std::sin (2.0 * pi * f * t + phase)));
    }
    return best;
}
} // namespace

//==============================================================================
TEST (TruePeakFirBranch, UnloadedBranchPassesInputThroughWithoutStoringIt)
{
    FirBranch branch;
    EXPECT_EQ (branch.length(), 1);
    EXPECT_EQ (branch.centreDelay(), 0);
    EXPECT_TRUE (branch.coefficients().empty());

    for (int i = 0; i < 5; ++i)
    {
        const FirBranch::Output out = branch.step (0.25 + i);
        EXPECT_EQ (out.firOut, 0.0);
        EXPECT_EQ (out.delayedOut, 0.25 + i);
        EXPECT_EQ (branch.writeIndex(), 0);
    }

    FirBranch::Output four[4];
    branch.stepFour (1.0, 2.0, 3.0, 4.0, four);
    FirBranch::Output two[2];
    branch.stepTwo (5.0, 6.0, two);
    EXPECT_EQ (four[3].delayedOut, 4.0);
    EXPECT_EQ (two[1].delayedOut, 6.0);
    EXPECT_EQ (two[0].firOut, 0.0);
    branch.resetHistory();

    // Loading nothing returns a loaded branch to that safe state.
    for (const int taps : { 0, -3 })
    {
        FirBranch loaded;
        loaded.loadHalfBand (halfBand35.data(), halfBand35TapCount);
        loaded.loadHalfBand (taps == 0 ? nullptr : halfBand35.data(), taps == 0 ? halfBand35TapCount : taps);
        EXPECT_EQ (loaded.length(), 1);
        const FirBranch::Output out = loaded.step (0.5);
        EXPECT_EQ (out.firOut, 0.0);
        EXPECT_EQ (out.delayedOut, 0.5);
    }
}

struct BranchCase
{
    std::string name;
    std::vector<double> table;
    int32_t taps;
    int32_t centreDelay;
    int32_t length;
};

void PrintTo (const BranchCase& c, std::ostream* os) { *os << c.name; }

class TruePeakFirBranchKernels : public ::testing::TestWithParam<BranchCase>
{
};

// An impulse walks through the history: firOut reads the doubled taps in
// order and delayedOut shows it after centreDelay steps, round the ring
// more than once, and again after a reset.
TEST_P (TruePeakFirBranchKernels, ImpulseGivesDoubledTapsAndCentreDelay)
{
    const BranchCase& c = GetParam();
    FirBranch branch;
    branch.loadHalfBand (c.table.data(), c.taps);
    ASSERT_EQ (branch.centreDelay(), c.centreDelay);
    ASSERT_EQ (branch.length(), c.length);
    const std::size_t stored = static_cast<std::size_t> ((c.taps + 1) / 2);
    ASSERT_EQ (branch.coefficients().size(), stored);

    for (int round = 0; round < 2; ++round)
    {
        for (int k = 0; k < 3 * c.length + 2; ++k)
        {
            const FirBranch::Output out = branch.step (k == 0 ? 1.0 : 0.0);
            const double tap = static_cast<std::size_t> (k) < stored ? 2.0 * c.table[static_cast<std::size_t> (k)] : 0.0;
            ASSERT_EQ (out.firOut, tap) << "step " << k << ", round " << round;
            ASSERT_EQ (out.delayedOut, k == c.centreDelay ? 1.0 : 0.0) << "step " << k;
        }
        branch.step (0.75); // leave something behind for the reset to clear
        branch.resetHistory();
        EXPECT_EQ (branch.writeIndex(), 0);
    }
}

// Block steps must equal single steps to the bit, at every ring position.
TEST_P (TruePeakFirBranchKernels, BlockStepsEqualSingleSteps)
{
    const BranchCase& c = GetParam();
    FirBranch single, two, four;
    single.loadHalfBand (c.table.data(), c.taps);
    two.loadHalfBand (c.table.data(), c.taps);
    four.loadHalfBand (c.table.data(), c.taps);

    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    for (int round = 0; round < 3 * c.length; ++round)
    {
        const double x[4] = { dist (rng), dist (rng), dist (rng), dist (rng) };
        FirBranch::Output pairOut[4], quadOut[4];
        two.stepTwo (x[0], x[1], pairOut);
        two.stepTwo (x[2], x[3], pairOut + 2);
        four.stepFour (x[0], x[1], x[2], x[3], quadOut);
        for (int k = 0; k < 4; ++k)
        {
            const FirBranch::Output ref = single.step (x[k]);
            ASSERT_EQ (pairOut[k].firOut, ref.firOut) << "round " << round << ", input " << k;
            ASSERT_EQ (pairOut[k].delayedOut, ref.delayedOut);
            ASSERT_EQ (quadOut[k].firOut, ref.firOut) << "round " << round << ", input " << k;
            ASSERT_EQ (quadOut[k].delayedOut, ref.delayedOut);
        }
        ASSERT_EQ (two.writeIndex(), single.writeIndex());
        ASSERT_EQ (four.writeIndex(), single.writeIndex());
    }
}

INSTANTIATE_TEST_SUITE_P (
    TruePeakBranches, TruePeakFirBranchKernels,
    ::testing::Values (
        BranchCase { "halfBand175", { halfBand175.begin(), halfBand175.end() }, 175, 43, 88 },
        BranchCase { "halfBand35", { halfBand35.begin(), halfBand35.end() }, 35, 8, 18 },
        // Not mirrored: takes the plain dot product.
        BranchCase { "asymmetric13", { 0.1, -0.2, 0.3, 0.4, -0.05, 0.02, 0.7 }, 13, 2, 7 },
        // Centre delay past the stored taps: length grows to centreDelay + 1.
        BranchCase { "shortTable", { 0.25, 0.25 }, 3, 0, 2 }),
    [] (const auto& info) { return info.param.name; });

//==============================================================================
struct KernelFigures
{
    std::string name;
    const double* taps;
    int count;
    double passEdge; // flat within 1e-5 dB up to here (fraction of input rate)
    double stopEdge; // at least minStopDb down from here to the doubled rate's Nyquist
    double minStopDb;
};

void PrintTo (const KernelFigures& k, std::ostream* os) { *os << k.name; }

class TruePeakKernels : public ::testing::TestWithParam<KernelFigures>
{
};

TEST_P (TruePeakKernels, MeetTheirResponseFigures)
{
    const KernelFigures& k = GetParam();

    double sum = 0.0;
    for (int i = 0; i < k.count; ++i)
    {
        sum += k.taps[i];
        EXPECT_EQ (k.taps[i], k.taps[k.count - 1 - i]) << "tap " << i << " is not mirrored";
    }
    EXPECT_NEAR (sum, 0.5, 1e-15);

    double worstPass = 0.0;
    for (int i = 0; i <= 4000; ++i)
        worstPass = std::max (worstPass, std::fabs (halfBandResponseDb (k.taps, k.count, k.passEdge * i / 4000.0)));
    EXPECT_LT (worstPass, 1e-5);

    EXPECT_NEAR (halfBandResponseDb (k.taps, k.count, 0.5), -6.0206, 1e-4);

    double worstStop = -1000.0;
    for (int i = 0; i <= 8000; ++i)
        worstStop = std::max (worstStop, halfBandResponseDb (k.taps, k.count, k.stopEdge + (1.0 - k.stopEdge) * i / 8000.0));
    EXPECT_LE (worstStop, -k.minStopDb);
}

INSTANTIATE_TEST_SUITE_P (
    TruePeakTables, TruePeakKernels,
    ::testing::Values (KernelFigures { "taps175", halfBand175.data(), 88, 0.45, 0.55, 123.0 },
                       KernelFigures { "taps35", halfBand35.data(), 18, 0.2, 0.8, 122.0 }),
    [] (const auto& info) { return info.param.name; });

// The designed 175-tap kernel against values of the reference design, and
// the figures the clipper's oversampling relies on (relative to the doubled
// rate: 3 dB down near 0.2465, more than 128 dB down above 0.3).
TEST (TruePeakKernels, DesignedKernelIsCloseToReferenceDesign)
{
    EXPECT_NEAR (halfBand175[0], -1.212368265150775e-07, 1e-18);
    EXPECT_NEAR (halfBand175[1], 4.6264654442263274e-07, 1e-18);
    EXPECT_NEAR (halfBand175[2], -1.1513139093827562e-06, 1e-17);
    const double innermost[4] = { 0.31805819295400689, -0.10535038285646857, 0.062414394811217584, -0.043741366643531752 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (halfBand175[static_cast<std::size_t> (44 + i)], innermost[i], 1e-14);
        EXPECT_NEAR (halfBand175[static_cast<std::size_t> (43 - i)], innermost[i], 1e-14);
    }

    EXPECT_NEAR (halfBandResponseDb (halfBand175.data(), 88, 2.0 * 0.2465), -3.01, 0.05);
    double worst = -1000.0;
    for (int i = 0; i <= 8000; ++i)
        worst = std::max (worst, halfBandResponseDb (halfBand175.data(), 88, 0.6 + 0.4 * i / 8000.0));
    EXPECT_LT (worst, -128.0);
}

//==============================================================================
TEST (TruePeakDetector, ReadyFromCallFiftyAfterConstructionAndReset)
{
    TruePeakDetector8x detector;
    EXPECT_EQ (detector.readyAfter(), 50);
    EXPECT_EQ (detector.delay8x(), 399);

    for (int round = 0; round < 2; ++round)
    {
        for (int n = 0; n < 50; ++n)
        {
            double p = notReady;
            ASSERT_FALSE (detector.process (0.9, p)) << "call " << n;
            ASSERT_EQ (p, notReady);
        }
        for (int n = 50; n < 120; ++n)
        {
            double p = notReady;
            ASSERT_TRUE (detector.process (0.9, p)) << "call " << n;
        }
        detector.reset();
    }
}

// Call n reports input n - 50; for an impulse the windows of calls 51, 52
// and 53 hold the reconstructed sinc from 0.5, 1.5 and 2.5 samples on.
TEST (TruePeakDetector, ImpulseResponse)
{
    TruePeakDetector8x detector;
    for (int round = 0; round < 2; ++round)
    {
        std::vector<double> x (120, 0.0);
        x[0] = 1.0;
        const std::vector<double> p = runDetector (detector, x);

        EXPECT_EQ (p[50], 1.0);
        // The window's largest value is its left edge, half a sample out:
        // the stage-1 interpolated phase, twice the innermost tap.
        EXPECT_NEAR (p[51], 2.0 * halfBand175[43], 1e-12);
        EXPECT_NEAR (p[51], 0.636, 0.001);
        EXPECT_NEAR (p[52], 0.211, 0.001);
        EXPECT_NEAR (p[53], 0.126, 0.001);
        for (std::size_t n = 60; n < p.size(); ++n)
            EXPECT_LT (p[n], 0.04) << "call " << n;

        // Leave the detector busy; the reset must start it afresh.
        double ignored = 0.0;
        for (int n = 0; n < 30; ++n)
            detector.process (0.8 * std::sin (n), ignored);
        detector.reset();
    }
}

TEST (TruePeakDetector, ConstantSettlesToItsMagnitude)
{
    for (const double level : { 0.5, -0.25, 1e-3 })
    {
        TruePeakDetector8x detector;
        const std::vector<double> p = runDetector (detector, std::vector<double> (600, level));
        for (std::size_t n = 200; n < p.size(); ++n)
            ASSERT_NEAR (p[n], std::fabs (level), 1e-12 * std::fabs (level)) << "level " << level << ", call " << n;
    }
}

// Samples alternate near +-0.7071 while every window holds a crest of 1.
TEST (TruePeakDetector, QuarterRateSineAt45Degrees)
{
    TruePeakDetector8x detector;
    const std::vector<double> x = sine (2000, 0.25, pi / 4.0);
    EXPECT_NEAR (std::fabs (x[1]), std::sqrt (0.5), 1e-12);
    const std::vector<double> p = runDetector (detector, x);
    for (std::size_t n = 300; n < p.size(); ++n)
        ASSERT_NEAR (p[n], 1.0, 1e-6) << "call " << n;
}

// Every settled call reports the crest of the continuous sine within its
// window of half a sample either side; the parabola may reach half an 8x
// step (1/16 sample) further out. Near Nyquist the crests of |x| lie 1.11
// samples apart, so with that reach every call finds one and reports 1.
struct SineCase
{
    double frequency; // cycles per sample
    double phase;
};

void PrintTo (const SineCase& c, std::ostream* os) { *os << c.frequency << " cycles/sample, phase " << c.phase; }

class TruePeakDetectorSines : public ::testing::TestWithParam<SineCase>
{
};

TEST_P (TruePeakDetectorSines, ReportsTheCrestWithinEachWindow)
{
    const SineCase c = GetParam();
    TruePeakDetector8x detector;
    const std::vector<double> p = runDetector (detector, sine (1200, c.frequency, c.phase));
    const bool crestInEveryWindow = 0.5 / c.frequency <= 1.125;

    for (std::size_t n = 400; n < p.size(); ++n)
    {
        const double m = static_cast<double> (n) - 50.0;
        ASSERT_GE (p[n], crestWithin (c.frequency, c.phase, m, 0.5) - 4e-4) << "call " << n;
        ASSERT_LE (p[n], crestWithin (c.frequency, c.phase, m, 0.5625) + 2e-6) << "call " << n;
        ASSERT_LE (p[n], 1.0 + 2e-6) << "call " << n;
        if (crestInEveryWindow)
            ASSERT_GE (p[n], 0.9996) << "call " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (TruePeakFrequencies, TruePeakDetectorSines,
                          ::testing::Values (SineCase { 0.45, 0.0 }, SineCase { 0.45, 1.3 }, SineCase { 0.449, 0.4 },
                                             SineCase { 0.4, 2.0 }, SineCase { 0.3, 0.7 }, SineCase { 0.1, 0.2 },
                                             SineCase { 0.01, 0.5 }),
                          [] (const auto& info) {
                              // 0.449 cycles/sample at phase 0.4 is f0p449_phase0p4.
                              const auto text = [] (double x) {
                                  std::ostringstream out;
                                  out << x;
                                  auto t = out.str();
                                  std::replace (t.begin(), t.end(), '.', 'p');
                                  return t;
                              };
                              return "f" + text (info.param.frequency) + "_phase" + text (info.param.phase);
                          });

// Window of the nine values at positions first .. first + 8 (modulo 32).
struct WindowCase
{
    std::string name;
    int64_t first;
    std::vector<double> values; // neighbour, nine window values, neighbour
    double expected;
};

void PrintTo (const WindowCase& c, std::ostream* os) { *os << c.name; }

class TruePeakDetectorWindow : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P (TruePeakDetectorWindow, PicksAndRefinesThePeak)
{
    const WindowCase& c = GetParam();
    TruePeakDetector8x::Ring ring {};
    for (std::size_t k = 0; k < c.values.size(); ++k)
        ring[static_cast<std::size_t> ((c.first - 1 + static_cast<int64_t> (k)) & 31)] = c.values[k];
    EXPECT_NEAR (TruePeakDetector8x::windowPeak (ring, c.first), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P (
    TruePeakWindows, TruePeakDetectorWindow,
    ::testing::Values (
        // Two equal maxima: the earlier one, with neighbours 1 and 2.5, gives
        // 3 + 1.5^2 / 20; the later one would give 3 + 2.5^2 / 28.
        WindowCase { "tieTakesEarliest", 5, { 0, 0, 1, 3, 2.5, 3, 0, 0, 0, 0, 0 }, 3.1125 },
        WindowCase { "tieAcrossTheRingEnd", 28, { 0, 0, 1, 3, 2.5, 3, 0, 0, 0, 0, 0 }, 3.1125 },
        // A symmetric crest needs no refinement.
        WindowCase { "symmetricCrest", 0, { 0, 0, 0, 0.5, 1, 0.5, 0, 0, 0, 0, 0 }, 1.0 },
        // At the window's edge with a larger value outside: the edge value.
        WindowCase { "risingOutside", 12, { 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 }, 0.9 },
        // At the edge, outside value smaller: refined as usual.
        WindowCase { "crestAtEdge", 20, { 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 3 }, 4.0 + 1.0 / 24.0 },
        WindowCase { "flat", 3, { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 }, 0.5 }),
    [] (const auto& info) { return info.param.name; });

// The detector equals, to the bit, the cascade written out with single
// FirBranch steps and a plain scan of the last 32 8x magnitudes.
TEST (TruePeakDetector, EqualsTheCascadeOfSingleSteps)
{
    FirBranch s1, s2, s3;
    s1.loadHalfBand (halfBand175.data(), halfBand175TapCount);
    s2.loadHalfBand (halfBand35.data(), halfBand35TapCount);
    s3.loadHalfBand (halfBand35.data(), halfBand35TapCount);
    std::vector<double> history; // every 8x magnitude

    TruePeakDetector8x detector;
    std::mt19937 rng (11);
    std::normal_distribution<double> dist (0.0, 0.4);
    for (int64_t n = 0; n < 3000; ++n)
    {
        const double x = dist (rng);
        const FirBranch::Output ab = s1.step (x);
        for (const double y : { ab.firOut, ab.delayedOut })
        {
            const FirBranch::Output cd = s2.step (y);
            for (const double z : { cd.firOut, cd.delayedOut })
            {
                const FirBranch::Output ef = s3.step (z);
                history.push_back (std::fabs (ef.firOut));
                history.push_back (std::fabs (ef.delayedOut));
            }
        }

        double p = notReady;
        const bool ready = detector.process (x, p);
        ASSERT_EQ (ready, n >= 50);
        if (! ready)
            continue;

        const int64_t centre = 8 * (n - 50) + 399;
        int64_t e = centre - 4;
        for (int64_t j = centre - 3; j <= centre + 4; ++j)
            if (history[static_cast<std::size_t> (j)] > history[static_cast<std::size_t> (e)])
                e = j;
        const double d = history[static_cast<std::size_t> (e)];
        const double f = history[static_cast<std::size_t> (e - 1)];
        const double g = history[static_cast<std::size_t> (e + 1)];
        const double h = f - 2.0 * d + g;
        const double expected = (h < 0.0 && d >= f && d >= g) ? std::max (d - (f - g) * (f - g) / (8.0 * h), d) : d;
        ASSERT_EQ (p, expected) << "call " << n;
    }
}

// Over a whole programme-like signal (tones below 0.45 fs at random
// frequencies and phases, faded in and out), the largest reported peak is the
// true peak of the ideal reconstruction.
TEST (TruePeakDetector, AgreesWithTheIdealReconstruction)
{
    for (const unsigned seed : { 1u, 2u, 3u, 4u })
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> freq (0.002, 0.45);
        std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
        std::vector<double> x (6000, 0.0);
        for (int tone = 0; tone < 6; ++tone)
        {
            const std::vector<double> s = sine (x.size(), freq (rng), phase (rng), 0.15);
            for (std::size_t n = 0; n < x.size(); ++n)
                x[n] += s[n];
        }
        fade (x, 300);

        TruePeakDetector8x detector;
        std::vector<double> flushed = x;
        flushed.resize (x.size() + 64, 0.0); // the last sample's report comes 50 calls later
        const std::vector<double> p = runDetector (detector, flushed);
        const double detected = *std::max_element (p.begin(), p.end());

        const double reference = testing_support::idealTruePeak (x);
        const double samplePeak = std::fabs (*std::max_element (x.begin(), x.end(), [] (double a, double b) { return std::fabs (a) < std::fabs (b); }));
        EXPECT_NEAR (20.0 * std::log10 (detected / reference), 0.0, 0.005) << "seed " << seed;
        EXPECT_GE (reference, samplePeak);
    }
}

TEST (TruePeakDetector, ProcessingDoesNotAllocate)
{
    TruePeakDetector8x detector;
    FirBranch branch;
    branch.loadHalfBand (halfBand35.data(), halfBand35TapCount);
    FirBranch empty;

    std::size_t allocations = 0;
    double sum = 0.0;
    {
        testing_support::AllocationCounter counter;
        for (int n = 0; n < 2000; ++n)
        {
            double p = 0.0;
            if (detector.process (std::sin (0.3 * n), p))
                sum += p;
            FirBranch::Output out[4];
            branch.stepFour (0.1, 0.2, 0.3, 0.4, out);
            branch.stepTwo (0.1, 0.2, out);
            sum += branch.step (0.5).firOut + empty.step (0.5).delayedOut + out[0].firOut;
        }
        detector.reset();
        branch.resetHistory();
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

//==============================================================================
// The stereo detector against two mono detectors, bit for bit.
namespace
{
using Kernel = pelorbank::engine::InstructionSet;

uint64_t bitsOf (double x)
{
    uint64_t b = 0;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// The kernels this processor runs: the baseline always, AVX where supported.
std::vector<Kernel> runnableKernels() { return pelorbank::engine::availableInstructionSets(); }

std::string kernelName (Kernel k) { return pelorbank::engine::nameOf (k); }

bool avxRuns() { return pelorbank::engine::fastestInstructionSet() == Kernel::avx; }

std::vector<double> gaussian (std::size_t length, unsigned seed, double deviation)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist (0.0, deviation);
    std::vector<double> x (length);
    for (double& v : x)
        v = dist (rng);
    return x;
}

std::vector<double> signs (std::size_t length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::vector<double> x (length);
    for (double& v : x)
        v = (rng() & 1u) != 0 ? 1.0 : -1.0;
    return x;
}

std::vector<double> alternating (std::size_t length, double level)
{
    std::vector<double> x (length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = n % 2 == 0 ? level : -level;
    return x;
}

std::vector<double> concat (std::vector<double> a, const std::vector<double>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Feeds both detectors the signals; at every sample in `resets` both are
// reset first. Compares every call's ready flag and both peaks' bits, and
// that a call that is not ready leaves the outputs alone.
void expectStereoMatchesMono (StereoTruePeakDetector8x& stereo, const std::vector<double>& left,
                              const std::vector<double>& right, const std::vector<std::size_t>& resets = {},
                              bool alternateKernels = false)
{
    TruePeakDetector8x monoLeft, monoRight;
    int64_t sinceReset = 0;
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        if (std::find (resets.begin(), resets.end(), n) != resets.end())
        {
            stereo.reset();
            monoLeft.reset();
            monoRight.reset();
            sinceReset = 0;
        }
        if (alternateKernels)
            stereo.useKernel (n % 3 == 0 ? Kernel::baseline : Kernel::avx);

        double expectedLeft = notReady, expectedRight = notReady, gotLeft = notReady, gotRight = notReady;
        const bool readyLeft = monoLeft.process (left[n], expectedLeft);
        const bool readyRight = monoRight.process (right[n], expectedRight);
        ASSERT_EQ (readyLeft, readyRight);
        ASSERT_EQ (readyLeft, sinceReset >= 50) << "sample " << n;
        ++sinceReset;

        ASSERT_EQ (stereo.process (left[n], right[n], gotLeft, gotRight), readyLeft) << "sample " << n;
        ASSERT_EQ (bitsOf (gotLeft), bitsOf (expectedLeft)) << "left, sample " << n << ": " << gotLeft << " vs " << expectedLeft;
        ASSERT_EQ (bitsOf (gotRight), bitsOf (expectedRight)) << "right, sample " << n << ": " << gotRight << " vs " << expectedRight;
    }
}

struct StereoCase
{
    std::string name;
    std::function<std::vector<double>()> left, right;
    std::vector<std::size_t> resets;
};

void PrintTo (const StereoCase& c, std::ostream* os) { *os << c.name; }

class StereoTruePeakDetectorSignals : public ::testing::TestWithParam<StereoCase>
{
};
} // namespace

TEST_P (StereoTruePeakDetectorSignals, EachChannelEqualsAMonoDetectorToTheBit)
{
    const StereoCase& c = GetParam();
    const std::vector<double> left = c.left(), right = c.right();
    ASSERT_EQ (left.size(), right.size());
    for (const Kernel kernel : runnableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        StereoTruePeakDetector8x stereo;
        ASSERT_EQ (stereo.useKernel (kernel), kernel);
        expectStereoMatchesMono (stereo, left, right, c.resets);
    }
}

INSTANTIATE_TEST_SUITE_P (
    StereoTruePeak, StereoTruePeakDetectorSignals,
    ::testing::Values (
        StereoCase { "random", [] { return gaussian (4000, 21, 0.4); }, [] { return gaussian (4000, 22, 0.3); }, {} },
        // Resets mid-stream, one of them before the first report, and the
        // stream going on with other content in each channel.
        StereoCase { "randomAcrossResets", [] { return gaussian (3000, 23, 0.5); }, [] { return gaussian (3000, 24, 0.5); },
                     { 700, 730, 1901 } },
        StereoCase { "silent", [] { return std::vector<double> (600, 0.0); }, [] { return std::vector<double> (600, 0.0); }, { 300 } },
        // One channel silent, including signed zeros, the other busy.
        StereoCase { "silentBesideRandom", [] { return concat (std::vector<double> (500, -0.0), std::vector<double> (500, 0.0)); },
                     [] { return gaussian (1000, 25, 0.4); }, {} },
        // Full scale: random signs (overshoots far above 1), against a
        // constant that settles to exactly 1.
        StereoCase { "fullScale", [] { return signs (2500, 26); }, [] { return std::vector<double> (2500, -1.0); }, { 1200 } },
        // At and near Nyquist, where the 8x crests fall between the samples
        // and ties and edge maxima in the window are common.
        StereoCase { "nearNyquist", [] { return alternating (2000, 1.0); }, [] { return sine (2000, 0.49, 0.3); }, {} },
        StereoCase { "quarterRateAnd045", [] { return sine (2000, 0.25, pi / 4.0); }, [] { return sine (2000, 0.45, 1.1); }, { 999 } },
        // Each channel's impulse at a different time: any crosstalk between
        // lanes shows up in the silent one.
        StereoCase { "impulses",
                     [] { std::vector<double> x (400, 0.0); x[3] = 1.0; return x; },
                     [] { std::vector<double> x (400, 0.0); x[77] = -0.5; return x; }, {} },
        // Overflowing inputs drive the filters to inf and NaN; the scan must
        // still treat them as the mono one does.
        StereoCase { "overflowing",
                     [] { std::vector<double> x = signs (600, 27); for (double& v : x) v *= 1e307; return x; },
                     [] { std::vector<double> x = gaussian (600, 28, 1.0); x[200] = std::numeric_limits<double>::max(); return x; }, {} }),
    [] (const auto& info) { return info.param.name; });

// The window scans on values drawn from a handful, so that ties (the earliest
// wins), flat runs, maxima at either edge, overflow in the parabola and NaN
// (which the scan never takes, unless it comes first) all occur; each
// channel against the mono scan at a ring position that wraps. The scan of
// two frames at once reads them eight slots apart, overlapping, as the
// block kernels lay them out.
TEST (StereoTruePeakDetector, WindowScanEqualsTheMonoScanOnBothChannels)
{
    const double values[] = { 0.0, 0.25, 0.5, 0.5, 1.0, 1.0, 2.0, std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    std::mt19937 rng (51);
    std::uniform_int_distribution<int> pick (0, 9);
    for (int trial = 0; trial < 20000; ++trial)
    {
        double slots[38];
        for (int k = 0; k < 19; ++k)
        {
            slots[2 * k] = values[pick (rng)];
            slots[2 * k + 1] = trial % 2 == 0 ? values[pick (rng)] : slots[2 * k];
        }
        double both[4] = {};
        StereoTruePeakDetector8x::windowPeaksOfTwo (slots, both);

        for (int frame = 0; frame < 2; ++frame)
        {
            TruePeakDetector8x::Ring left {}, right {};
            const int64_t first = (trial + 7 * frame) % 32;
            for (int k = 0; k < 11; ++k)
            {
                left[static_cast<std::size_t> ((first - 1 + k) & 31)] = slots[2 * (8 * frame + k)];
                right[static_cast<std::size_t> ((first - 1 + k) & 31)] = slots[2 * (8 * frame + k) + 1];
            }
            const uint64_t expectedLeft = bitsOf (TruePeakDetector8x::windowPeak (left, first));
            const uint64_t expectedRight = bitsOf (TruePeakDetector8x::windowPeak (right, first));
            if (frame == 0)
            {
                double peakLeft = 0.0, peakRight = 0.0;
                StereoTruePeakDetector8x::windowPeaks (slots, peakLeft, peakRight);
                ASSERT_EQ (bitsOf (peakLeft), expectedLeft) << "trial " << trial;
                ASSERT_EQ (bitsOf (peakRight), expectedRight) << "trial " << trial;
            }
            ASSERT_EQ (bitsOf (both[2 * frame]), expectedLeft) << "two frames, frame " << frame << ", trial " << trial;
            ASSERT_EQ (bitsOf (both[2 * frame + 1]), expectedRight) << "two frames, frame " << frame << ", trial " << trial;
        }
    }
}

// The kernels share the state, so switching between them mid-stream changes
// nothing; asking for AVX where it is missing keeps the baseline.
TEST (StereoTruePeakDetector, KernelsAgreeWhenSwitchedMidStream)
{
    StereoTruePeakDetector8x stereo;
    EXPECT_EQ (stereo.kernel(), avxRuns() ? Kernel::avx : Kernel::baseline);
    EXPECT_EQ (stereo.useKernel (Kernel::avx), stereo.kernel());
    EXPECT_EQ (stereo.kernel() == Kernel::avx, avxRuns());
    EXPECT_EQ (stereo.useKernel (Kernel::baseline), Kernel::baseline);
    EXPECT_EQ (stereo.readyAfter(), TruePeakDetector8x().readyAfter());
    EXPECT_EQ (stereo.delay8x(), TruePeakDetector8x().delay8x());

    if (! avxRuns())
        GTEST_SKIP() << "no AVX on this processor";
    expectStereoMatchesMono (stereo, gaussian (2000, 31, 0.5), sine (2000, 0.47, 0.2), { 1000 }, true);
}

// The block form: float input, a null channel as silence, non-finite samples
// as 0, each channel's largest report per block, blocks of any size and
// mixed with single calls on the same state.
TEST (StereoTruePeakDetector, BlockReportsEachChannelsLargestPeak)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<double> l = gaussian (3000, 41, 0.5), r = sine (3000, 0.44, 0.9, 0.7);
    std::vector<float> left (l.begin(), l.end()), right (r.begin(), r.end());
    left[100] = std::numeric_limits<float>::quiet_NaN();
    right[1500] = inf;
    left[2100] = -inf;
    const auto clean = [] (float v) { return std::isfinite (v) ? static_cast<double> (v) : 0.0; };

    for (const Kernel kernel : runnableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        StereoTruePeakDetector8x stereo;
        stereo.useKernel (kernel);
        TruePeakDetector8x monoLeft, monoRight;

        // Blocks: nothing ready yet, a partly ready one, a single frame,
        // empty and negative sizes, a whole host block, a null left channel,
        // odd sizes, a run of two-frame blocks (so a wrong peak in any frame
        // shows), and single calls in between.
        std::vector<int32_t> sizes { 30, 40, 1, 0, -5, 512, 777, 3 };
        sizes.insert (sizes.end(), 250, 2);
        sizes.push_back (101);
        std::size_t at = 0;
        std::size_t block = 0;
        for (const int32_t size : sizes)
        {
            const bool nullLeft = block == 6;
            const StereoTruePeakDetector8x::Peaks got =
                stereo.processBlock (nullLeft ? nullptr : left.data() + at, right.data() + at, size);
            double expectedLeft = 0.0, expectedRight = 0.0, p = 0.0;
            for (int32_t i = 0; i < size; ++i)
            {
                if (monoLeft.process (nullLeft ? 0.0 : clean (left[at + i]), p) && p > expectedLeft)
                    expectedLeft = p;
                if (monoRight.process (clean (right[at + i]), p) && p > expectedRight)
                    expectedRight = p;
            }
            EXPECT_EQ (bitsOf (got.left), bitsOf (expectedLeft)) << "block " << block;
            EXPECT_EQ (bitsOf (got.right), bitsOf (expectedRight)) << "block " << block;
            at += static_cast<std::size_t> (std::max (size, 0));

            double pl = 0.0, pr = 0.0, ml = 0.0, mr = 0.0;
            ASSERT_EQ (stereo.process (l[at], r[at], pl, pr), monoLeft.process (l[at], ml));
            monoRight.process (r[at], mr);
            EXPECT_EQ (bitsOf (pl), bitsOf (ml));
            EXPECT_EQ (bitsOf (pr), bitsOf (mr));
            ++at;
            ++block;
        }
        EXPECT_LT (at, left.size());
        EXPECT_GT (stereo.processBlock (left.data(), right.data(), 1).left, 0.0);
    }
}

// The per-frame block form against process on the baseline, bit for bit,
// for every kernel: block sizes that split the AVX chunks oddly (single
// frames, odd sizes, sizes that straddle readiness), single calls between
// blocks on the same state, and signals whose 8x values tie, run flat, sit
// at Nyquist or overflow to inf and NaN, all of which the window scan must
// treat as process does. Frames that are not ready read (0, 0).
TEST (StereoTruePeakDetector, FramesReportEachFramesPeaksAsProcessDoes)
{
    struct Signal
    {
        std::string name;
        std::vector<double> left, right;
    };
    std::vector<double> overflowing = signs (1500, 61);
    for (double& v : overflowing)
        v *= 1e307;
    std::vector<double> spiky = gaussian (1500, 62, 0.3);
    spiky[700] = std::numeric_limits<double>::max();
    const std::vector<Signal> signals = {
        { "random", gaussian (1500, 63, 0.4), gaussian (1500, 64, 0.3) },
        { "silentThenConstant", concat (std::vector<double> (700, 0.0), std::vector<double> (800, -1.0)), signs (1500, 65) },
        { "nearNyquist", alternating (1500, 1.0), sine (1500, 0.49, 0.3) },
        { "overflowing", overflowing, spiky },
    };
    const std::vector<int32_t> sizes { 1, 7, 64, 2, 33, 49, 3, 97, 32, 31, 0, 130 };

    for (const Kernel kernel : runnableKernels())
    {
        for (const Signal& signal : signals)
        {
            SCOPED_TRACE (kernelName (kernel) + " " + signal.name);
            StereoTruePeakDetector8x blocks, single;
            blocks.useKernel (kernel);
            single.useKernel (Kernel::baseline);

            std::vector<double> frames, peaks;
            std::size_t at = 0;
            for (std::size_t b = 0; at < signal.left.size(); ++b)
            {
                const auto n = std::min<std::size_t> (static_cast<std::size_t> (sizes[b % sizes.size()]), signal.left.size() - at);
                frames.assign (2 * n, 0.0);
                for (std::size_t i = 0; i < n; ++i)
                {
                    frames[2 * i] = signal.left[at + i];
                    frames[2 * i + 1] = signal.right[at + i];
                }
                peaks.assign (2 * n, notReady);
                blocks.processFrames (frames.data(), static_cast<int32_t> (n), peaks.data());
                for (std::size_t i = 0; i < n; ++i)
                {
                    double expectedLeft = 0.0, expectedRight = 0.0;
                    single.process (signal.left[at + i], signal.right[at + i], expectedLeft, expectedRight);
                    ASSERT_EQ (bitsOf (peaks[2 * i]), bitsOf (expectedLeft)) << "left, sample " << at + i;
                    ASSERT_EQ (bitsOf (peaks[2 * i + 1]), bitsOf (expectedRight)) << "right, sample " << at + i;
                }
                at += n;

                if (b % 3 == 2 && at < signal.left.size())
                {
                    double gotLeft = notReady, gotRight = notReady, expectedLeft = notReady, expectedRight = notReady;
                    ASSERT_EQ (blocks.process (signal.left[at], signal.right[at], gotLeft, gotRight),
                               single.process (signal.left[at], signal.right[at], expectedLeft, expectedRight));
                    ASSERT_EQ (bitsOf (gotLeft), bitsOf (expectedLeft)) << "single call, sample " << at;
                    ASSERT_EQ (bitsOf (gotRight), bitsOf (expectedRight)) << "single call, sample " << at;
                    ++at;
                }
            }
        }
    }
}

TEST (StereoTruePeakDetector, NeitherConstructionNorProcessingAllocates)
{
    const std::vector<float> block (512, 0.25f);
    const std::vector<Kernel> kernels = runnableKernels();
    double sum = 0.0;
    std::size_t allocations = 0;
    {
        testing_support::AllocationCounter counter;
        StereoTruePeakDetector8x stereo;
        for (const Kernel kernel : kernels)
        {
            stereo.useKernel (kernel);
            for (int n = 0; n < 300; ++n)
            {
                double pl = 0.0, pr = 0.0;
                if (stereo.process (std::sin (0.3 * n), std::cos (0.2 * n), pl, pr))
                    sum += pl + pr;
            }
            const StereoTruePeakDetector8x::Peaks peaks = stereo.processBlock (block.data(), nullptr, 512);
            sum += peaks.left + peaks.right;
            std::array<double, 2 * 99> frames {}, framePeaks {};
            frames.fill (0.5);
            stereo.processFrames (frames.data(), 99, framePeaks.data());
            sum += framePeaks[196];
            stereo.reset();
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (sum, 0.0);
}
