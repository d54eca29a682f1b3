#include "engine/OversampledStage.h"

#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <random>
#include <vector>

using pelorbank::engine::ClipCurve;
using pelorbank::engine::OversampledStage;
using pelorbank::engine::PolyphaseFir;
using pelorbank::engine::StereoPair;
using pelorbank::engine::clipLowpass;
using pelorbank::engine::halfBand175;
using pelorbank::engine::halfBand35;
using pelorbank::engine::InstructionSet;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 48000.0;

double toDb (double gain) { return 20.0 * std::log10 (std::fabs (gain)); }

struct Stereo
{
    std::vector<double> left, right;
    std::size_t size() const { return left.size(); }
};

// Sum of sines (hertz, amplitude); the right channel is shifted in phase.
Stereo tones (std::size_t length, std::vector<std::pair<double, double>> parts)
{
    Stereo s { std::vector<double> (length), std::vector<double> (length) };
    for (std::size_t n = 0; n < length; ++n)
    {
        const double t = static_cast<double> (n) / fs;
        for (const auto& [hz, amplitude] : parts)
        {
            s.left[n] += amplitude * std::sin (2.0 * pi * hz * t);
            s.right[n] += amplitude * std::sin (2.0 * pi * hz * t + 0.9);
        }
    }
    return s;
}

// Loud, busy material: every unit clips.
Stereo loud (std::size_t length)
{
    return tones (length, { { 55.0, 1.2 }, { 230.0, 0.8 }, { 1700.0, 0.6 }, { 7100.0, 0.3 } });
}

struct StageSetup
{
    double lowHz = 0.0, midHz = 0.0, bassHz = 0.0;
    bool bassOn = false;
    double threshold = 0.5;
    double lowThreshold = 0.5;
    double lowMix = 1.0;
    double mix = 1.0;
    double link = 0.0;
    double knee = 0.35;
    bool adaptive = false;
};

void configure (OversampledStage& stage, const StageSetup& s)
{
    stage.prepare (fs, s.lowHz, s.midHz, s.bassHz);
    stage.setMainThreshold (s.threshold);
    stage.setLowBand (s.lowThreshold, false, s.lowMix);
    stage.setBassFactor (1.25);
    stage.setBassBandOn (s.bassOn);
    stage.setCorrectionMix (s.mix);
    stage.setCorrectionLink (s.link);
    stage.curve().setKnee (s.knee);
    stage.setMainEnvelope (s.adaptive, 0.010 * fs, 0.080 * fs, std::pow (10.0, 0.5 / 20.0));
    stage.setEnvelopeWindows (1200, 1200);
    stage.reset();
}

struct Outputs
{
    Stereo out, low;
};

Outputs run (OversampledStage& stage, const Stereo& in)
{
    Outputs r { { std::vector<double> (in.size()), std::vector<double> (in.size()) },
            { std::vector<double> (in.size()), std::vector<double> (in.size()) } };
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        double l = in.left[n], rr = in.right[n];
        stage.process (l, rr);
        r.out.left[n] = l;
        r.out.right[n] = rr;
        r.low.left[n] = stage.lowOutput (0);
        r.low.right[n] = stage.lowOutput (1);
    }
    return r;
}

// Number of samples where out differs from in delayed by `delay` (zeros before).
std::size_t countNotDelayed (const Stereo& out, const Stereo& in, std::size_t delay, std::size_t from = 0)
{
    std::size_t bad = 0;
    for (std::size_t n = from; n < out.size(); ++n)
    {
        const double l = n >= delay ? in.left[n - delay] : 0.0;
        const double r = n >= delay ? in.right[n - delay] : 0.0;
        bad += (out.left[n] != l) + (out.right[n] != r);
    }
    return bad;
}

// Zero-phase response of a symmetric odd-length kernel at f cycles per sample.
double symmetricResponse (const double* h, int taps, double f)
{
    const int centre = taps / 2;
    double sum = h[centre];
    for (int k = 1; k <= centre; ++k)
        sum += 2.0 * h[centre + k] * std::cos (2.0 * pi * f * k);
    return sum;
}

// The full 175-tap half-band (centre 0.5, zeros at even distance) at f cycles
// per sample of its (2x) rate.
double halfBandResponse (double f)
{
    double sum = 0.5;
    for (int i = 0; i < 88; ++i)
        sum += halfBand175[static_cast<std::size_t> (i)] * std::cos (2.0 * pi * f * (2 * i - 87));
    return sum;
}
} // namespace

//==============================================================================
TEST (ClipCurve, KneeIsHeldToItsRange)
{
    const struct
    {
        double requested, expected;
    } cases[] = {
        { 0.35, 0.35 }, { 0.1, 0.1 }, { 0.001, 0.005 }, { -1.0, 0.005 }, { 0.9, 0.5 },
        { std::numeric_limits<double>::quiet_NaN(), 0.005 },
    };
    for (const auto& c : cases)
    {
        ClipCurve curve;
        curve.setKnee (c.requested);
        EXPECT_EQ (curve.knee(), c.expected) << c.requested;
        EXPECT_EQ (curve.lowerKnee(), 1.0 - c.expected);
        EXPECT_EQ (curve.upperKnee(), 1.0 + c.expected);
    }
    EXPECT_EQ (ClipCurve().knee(), 0.35);
}

TEST (ClipCurve, ShapeCorrectionAndAntiderivativeAgree)
{
    for (const double knee : { 0.35, 0.1, 0.005 })
    {
        ClipCurve curve;
        curve.setKnee (knee);
        const double y = curve.lowerKnee(), z = curve.upperKnee();

        // Landmarks of f: linear to y, +-1 from z on, c(z) = -k.
        EXPECT_EQ (curve.clip (0.5 * y), 0.5 * y);
        EXPECT_EQ (curve.clip (-y), -y);
        EXPECT_NEAR (curve.clip (z), 1.0, 1e-15);
        EXPECT_EQ (curve.clip (-3.0), -1.0);
        EXPECT_NEAR (curve.correction (z), -knee, 1e-15);
        EXPECT_EQ (curve.correction (0.9 * y), 0.0);
        EXPECT_EQ (curve.antiderivative (0.9 * y), 0.0);

        // c is the derivative of C everywhere, across both knees, and C is
        // even while c is odd.
        for (const double x : { 0.3, y + 0.3 * knee, 1.0, z - 1e-3, z + 1e-3, 1.7, 4.0 })
        {
            const double h = 1e-6 * std::min (1.0, knee);
            const double slope = (curve.antiderivative (x + h) - curve.antiderivative (x - h)) / (2.0 * h);
            EXPECT_NEAR (slope, curve.correction (x), 1e-6) << "knee " << knee << " x " << x;
            EXPECT_EQ (curve.antiderivative (-x), curve.antiderivative (x));
            EXPECT_EQ (curve.correction (-x), -curve.correction (x));
        }
        // C is continuous at both knees.
        EXPECT_NEAR (curve.antiderivative (z - 1e-12), curve.antiderivative (z + 1e-12), 1e-11);
        EXPECT_NEAR (curve.antiderivative (y + 1e-12), 0.0, 1e-11);
    }
}

//==============================================================================
TEST (PolyphaseFir, KernelFigures)
{
    // The base-rate lowpass: 115 taps, mirrored, unity DC gain, near the
    // reference design's taps.
    ASSERT_EQ (clipLowpass.size(), 115u);
    double sum = 0.0;
    for (std::size_t i = 0; i < clipLowpass.size(); ++i)
    {
        EXPECT_EQ (clipLowpass[i], clipLowpass[114 - i]) << i;
        sum += clipLowpass[i];
    }
    EXPECT_NEAR (sum, 1.0, 1e-14);
    EXPECT_NEAR (clipLowpass[57], 0.8534981483700413, 1e-3);
    EXPECT_NEAR (clipLowpass[0], 3.1213278621112727e-06, 1e-6);
    EXPECT_NEAR (clipLowpass[1], -4.109445532332687e-06, 1e-6);
    EXPECT_NEAR (clipLowpass[2], 2.0927126930713707e-06, 1e-6);

    const auto lowpassDb = [] (double f) { return toDb (symmetricResponse (clipLowpass.data(), 115, f)); };
    double passband = 0.0;
    for (int i = 0; i <= 4085; ++i)
        passband = std::max (passband, std::fabs (lowpassDb (0.4085 * i / 4085.0)));
    EXPECT_LE (passband, 0.1);

    double lo = 0.40, hi = 0.45;
    for (int i = 0; i < 60; ++i)
        (lowpassDb (0.5 * (lo + hi)) > -3.0 ? lo : hi) = 0.5 * (lo + hi);
    EXPECT_NEAR (lo, 0.4223, 1e-4);

    double stopband = -1000.0;
    for (int i = 0; i <= 5000; ++i)
        stopband = std::max (stopband, lowpassDb (0.45 + 0.05 * i / 5000.0));
    EXPECT_LE (stopband, -60.0);

    // The 175-tap half-band, relative to its 2x rate.
    lo = 0.2;
    hi = 0.25;
    for (int i = 0; i < 60; ++i)
        (toDb (halfBandResponse (0.5 * (lo + hi))) > -3.0 ? lo : hi) = 0.5 * (lo + hi);
    EXPECT_NEAR (lo, 0.2465, 5e-4);
    double rejection = -1000.0;
    for (int i = 0; i <= 8000; ++i)
        rejection = std::max (rejection, toDb (halfBandResponse (0.3 + 0.2 * i / 8000.0)));
    EXPECT_LT (rejection, -128.0);

    // The 35-tap table in full.
    const double short35[9] = { 6.204471276806703e-07,  -4.221021466289252e-05, 0.0003619905670060468,
                                -0.001712774295052842,  0.0057934721012099,     -0.015753005389110158,
                                0.037504593711367856,   -0.08793040153501355,   0.311777714607128 };
    for (std::size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (halfBand35[i], short35[i]) << i;
        EXPECT_EQ (halfBand35[17 - i], short35[i]) << i;
    }
}

TEST (PolyphaseFir, ImpulseCorrectionLeaves154SamplesLate)
{
    // A clipped impulse's correction is symmetric about the impulse, so its
    // largest value marks the delay; the same for every threshold and knee.
    for (const double knee : { 0.35, 0.05 })
    {
        PolyphaseFir unit;
        ClipCurve curve;
        curve.setKnee (knee);
        unit.reset (1.0);
        EXPECT_EQ (unit.latency(), 154);

        std::vector<double> out;
        StereoPair c;
        for (int n = 0; n < 500; ++n)
        {
            const double x = n == 20 ? 6.0 : 0.0;
            unit.process ({ x, -0.5 * x }, 1.0, 0.0, curve, c);
            out.push_back (c[0]);
        }
        const auto peak = std::max_element (out.begin(), out.end(), [] (double a, double b) { return std::fabs (a) < std::fabs (b); });
        ASSERT_EQ (peak - out.begin(), 20 + 154);
        EXPECT_LT (*peak, -1.0);
        for (int k = 1; k < 100; ++k)
            EXPECT_NEAR (out[static_cast<std::size_t> (174 - k)], out[static_cast<std::size_t> (174 + k)], 1e-9) << k;
    }
}

TEST (PolyphaseFir, LinkOneEqualisesRelativeCorrections)
{
    // Left is exactly twice right, so it clips harder. With link 1 both get
    // the same relative correction at every 4x sample, and the (linear)
    // decimation keeps left = 2 x right; without link it does not.
    const Stereo s = tones (4000, { { 200.0, 0.9 }, { 1234.0, 0.3 } });
    for (const double link : { 0.0, 1.0 })
    {
        PolyphaseFir unit;
        ClipCurve curve;
        curve.setKnee (0.1);
        unit.reset (1.0);
        double worst = 0.0, largest = 0.0;
        StereoPair c;
        for (std::size_t n = 0; n < s.size(); ++n)
        {
            unit.process ({ 2.0 * s.left[n], s.left[n] }, 1.0, link, curve, c);
            worst = std::max (worst, std::fabs (c[0] - 2.0 * c[1]));
            largest = std::max (largest, std::fabs (c[0]));
        }
        ASSERT_GT (largest, 0.5);
        if (link == 1.0)
            EXPECT_LT (worst, 1e-12 * largest);
        else
            EXPECT_GT (worst, 0.1 * largest);
    }
}

TEST (PolyphaseFir, SegmentIntoALoudValueStartsAtTheLastQuietValue)
{
    // 4x values given directly: a quiet sample (all within the knee), then
    // a loud one. Only the quiet sample's last value starts the segment
    // that crosses the knee; its other values leave no trace.
    const auto outputs = [] (double second, double last)
    {
        PolyphaseFir unit;
        ClipCurve curve;
        unit.reset (1.0);
        const auto lanes = [] (double v) { return pelorbank::engine::detail::lanesMake (v, -v); };
        std::vector<double> out;
        StereoPair c;
        for (int n = 0; n < 400; ++n)
        {
            PolyphaseFir::Upsampled up;
            if (n == 10)
                up.values = { lanes (0.1), lanes (second), lanes (0.3), lanes (last) };
            else if (n == 11)
                up.values = { lanes (3.0), lanes (3.0), lanes (2.0), lanes (0.5) };
            else
                up.values = { lanes (0.0), lanes (0.0), lanes (0.0), lanes (0.0) };
            unit.clipAndDecimate (up, 1.0, 0.0, curve, c);
            out.push_back (c[0]);
            out.push_back (c[1]);
        }
        return out;
    };
    const std::vector<double> reference = outputs (0.2, 0.4);
    EXPECT_EQ (outputs (0.25, 0.4), reference);
    EXPECT_NE (outputs (0.2, 0.45), reference);
}

//==============================================================================
TEST (OversampledStage, LatencyAndPureDelayWithoutCorrection)
{
    const struct
    {
        const char* name;
        double rate, low, mid, bass;
        int32_t latency;
    } cases[] = {
        { "master 48k (431, 173)", 48000.0, 120.0, 0.0, 300.0, 455 },
        { "live 48k", 48000.0, 0.0, 0.0, 300.0, 240 },
        { "no bands", 48000.0, 0.0, 0.0, 0.0, 154 },
        { "odd length stays (215)", 48000.0, 240.0, 0.0, 0.0, 107 + 154 },
        { "even length to next odd (53)", 48000.0, 0.0, 1000.0, 0.0, 154 + 26 },
        { "at least 3", 48000.0, 30000.0, 0.0, 0.0, 1 + 154 },
        { "master 44.1k (395, 159)", 44100.0, 120.0, 0.0, 300.0, 197 + 154 + 79 },
        { "negative and NaN are off", 48000.0, -120.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 154 },
        { "invalid rate is 48k", -1.0, 120.0, 0.0, 300.0, 455 },
    };
    const Stereo in = loud (1500);
    for (const auto& c : cases)
    {
        OversampledStage stage;
        stage.prepare (c.rate, c.low, c.mid, c.bass);
        EXPECT_EQ (stage.latency(), c.latency) << c.name;

        // Correction mix 0: however hard it clips, the output is the input
        // delayed by the latency, to the bit.
        stage.setMainThreshold (0.1);
        stage.setBassBandOn (true);
        stage.setCorrectionMix (0.0);
        stage.setCorrectionLink (1.0);
        const Outputs r = run (stage, in);
        EXPECT_EQ (countNotDelayed (r.out, in, static_cast<std::size_t> (c.latency)), 0u) << c.name;
    }
}

TEST (OversampledStage, AbsurdSplitIsCapped)
{
    OversampledStage stage;
    stage.prepare (fs, 1e-12, 0.0, 0.0);
    EXPECT_EQ (stage.latency(), 131072 + 154);
}

TEST (OversampledStage, LowOutputIsAlignedWithTheOutput)
{
    // The low band's impulse response is centred on the stage latency and
    // passes DC at unity, so output minus low output is the rest, aligned.
    for (const double bass : { 0.0, 300.0 })
    {
        OversampledStage stage;
        configure (stage, { 120.0, 0.0, bass, true });
        stage.setCorrectionMix (0.0);
        Stereo impulse { std::vector<double> (1500), std::vector<double> (1500) };
        impulse.left[0] = 1.0;
        const Outputs r = run (stage, impulse);
        const auto n = static_cast<std::size_t> (stage.latency());
        double sum = 0.0;
        for (const double v : r.low.left)
            sum += v;
        EXPECT_NEAR (sum, 1.0, 1e-12);
        for (std::size_t k = 1; k <= n; ++k)
            EXPECT_NEAR (r.low.left[n - k], r.low.left[n + k], 1e-15) << k;
        EXPECT_GT (r.low.left[n], 0.0);
        EXPECT_EQ (r.low.right[n], 0.0);
    }
}

TEST (OversampledStage, BelowTheLowerKneeNothingIsCorrected)
{
    // Peaks under y x threshold: exactly zero correction in every unit, so
    // the output is the delayed input and the low output the delayed low
    // band, to the bit.
    const struct
    {
        const char* name;
        StageSetup setup;
    } cases[] = {
        { "no bands", { 0.0, 0.0, 0.0, false } },
        { "master bands", { 120.0, 0.0, 300.0, true } },
        { "bass band paused", { 120.0, 0.0, 300.0, false } },
        { "mid split", { 120.0, 2000.0, 300.0, true } },
        { "adaptive, linked, hard knee", { 120.0, 0.0, 300.0, true, 0.5, 0.5, 1.0, 1.0, 1.0, 0.01, true } },
    };
    for (const auto& c : cases)
    {
        // Threshold 0.5, knee 0.35 or less: y x threshold >= 0.325.
        const Stereo in = tones (6000, { { 70.0, 0.12 }, { 900.0, 0.1 }, { 5000.0, 0.05 } });
        OversampledStage stage;
        configure (stage, c.setup);
        const Outputs r = run (stage, in);
        EXPECT_EQ (countNotDelayed (r.out, in, static_cast<std::size_t> (stage.latency())), 0u) << c.name;

        StageSetup quiet = c.setup;
        quiet.mix = 0.0;
        OversampledStage reference;
        configure (reference, quiet);
        const Outputs q = run (reference, in);
        EXPECT_EQ (r.low.left, q.low.left) << c.name;
        EXPECT_EQ (r.low.right, q.low.right) << c.name;
    }
}

//==============================================================================
TEST (OversampledStage, AdaptiveThresholdFollowsTheDelayedWindowMaximum)
{
    OversampledStage stage;
    stage.setMainEnvelope (true, 1.0, 1.0, 1.2);
    stage.setEnvelopeWindows (10, 5);
    stage.curve().setKnee (0.35);
    const double base = 0.1;
    const auto expected = [] (double level) { return std::max (0.1, level * 1.2 / 0.65); };

    // One loud sample at 50 in a level of 0.2: seen from 55 to 64 only.
    for (int n = 0; n < 100; ++n)
    {
        const double level = n == 50 ? 1.0 : 0.2;
        const double t = stage.adaptiveThreshold ({ -0.5 * level, level }, OversampledStage::Envelope::main, base, 1.0, 1.0);
        const double want = n < 5 ? base : (n >= 55 && n < 65 ? expected (1.0) : expected (0.2));
        EXPECT_NEAR (t, want, 1e-12) << n;
    }

    // Without a window, a one-pole envelope: attack up, release down.
    stage.setEnvelopeWindows (0, 5);
    stage.reset();
    const double attack = 0.25, release = 0.01;
    double t = stage.adaptiveThreshold ({ 1.0, 0.0 }, OversampledStage::Envelope::low, 0.0, attack, release);
    EXPECT_NEAR (t, expected (0.25), 1e-12);
    t = stage.adaptiveThreshold ({ 0.0, 0.0 }, OversampledStage::Envelope::low, 0.0, attack, release);
    EXPECT_NEAR (t, 0.25 * (1.0 - release) * 1.2 / 0.65, 1e-12);
}

TEST (OversampledStage, SteadySineIsLeftAloneOnceTheWindowHasFilled)
{
    // Base threshold 0.25; the window (25 ms after 25 ms) fills by sample
    // 2400, the correction chain is flushed a few hundred samples later.
    const struct
    {
        double hz, amplitude;
    } cases[] = { { 100.0, 0.5 }, { 1000.0, 2.0 }, { 5000.0, 8.0 } };
    for (const auto& c : cases)
    {
        StageSetup s;
        s.threshold = 0.25;
        s.knee = 0.1;
        s.adaptive = true;
        Stereo in = tones (9000, { { c.hz, c.amplitude } });
        // A transient: +6 dB for 5 ms.
        for (std::size_t n = 7000; n < 7240; ++n)
        {
            in.left[n] *= 2.0;
            in.right[n] *= 2.0;
        }
        OversampledStage stage;
        configure (stage, s);
        const Outputs r = run (stage, in);
        const auto latency = static_cast<std::size_t> (stage.latency());

        Stereo steady = r.out;
        steady.left.resize (7000 + latency - 200);
        steady.right.resize (7000 + latency - 200);
        EXPECT_EQ (countNotDelayed (steady, in, latency, 2400 + latency + 400), 0u) << c.hz;

        double dryPeak = 0.0, outPeak = 0.0;
        for (std::size_t n = 7000 + latency; n < 7240 + latency; ++n)
        {
            dryPeak = std::max (dryPeak, std::fabs (in.left[n - latency]));
            outPeak = std::max (outPeak, std::fabs (r.out.left[n]));
        }
        EXPECT_LT (outPeak, 0.85 * dryPeak) << c.hz;
    }
}

TEST (OversampledStage, FullRelaxUndoesTheAdaptiveThreshold)
{
    const Stereo in = loud (4000);
    StageSetup fixed { 120.0, 0.0, 300.0, true };
    StageSetup adaptive = fixed;
    adaptive.adaptive = true;

    OversampledStage a, b, c;
    configure (a, fixed);
    configure (b, adaptive);
    configure (c, adaptive);
    b.setRelax (1.0);
    const Outputs ra = run (a, in), rb = run (b, in), rc = run (c, in);
    EXPECT_EQ (ra.out.left, rb.out.left);
    EXPECT_EQ (ra.out.right, rb.out.right);
    EXPECT_NE (ra.out.left, rc.out.left);
}

TEST (OversampledStage, LowGateHoldsBackTheMainCorrectionOnBass)
{
    // A bass tone is nearly all low band: the high part's share stays far
    // under 0.5, so the gate closes and the main correction fades out.
    const Stereo in = tones (9600, { { 40.0, 1.0 } });
    double deviation[2] {};
    for (int gated = 0; gated < 2; ++gated)
    {
        OversampledStage stage;
        StageSetup s { 120.0, 0.0, 0.0, false };
        s.threshold = 0.3;
        s.lowMix = 0.0;
        configure (stage, s);
        stage.setLowGateLevel (gated != 0 ? 0.5 : 0.0);
        const Outputs r = run (stage, in);
        const auto latency = static_cast<std::size_t> (stage.latency());
        for (std::size_t n = 4800; n < in.size(); ++n)
            deviation[gated] = std::max (deviation[gated], std::fabs (r.out.left[n] - in.left[n - latency]));
    }
    EXPECT_GT (deviation[0], 0.3);
    EXPECT_LT (deviation[1], 1e-3 * deviation[0]);
}

//==============================================================================
TEST (OversampledStage, PausedBassBandPassesTheWholeCorrection)
{
    // With the bass band prepared but off, the main correction is not cut to
    // its bass part: the stage is the one without a bass band, later by the
    // bass split's delay.
    const Stereo in = loud (3000);
    OversampledStage paused, plain;
    configure (paused, { 0.0, 0.0, 300.0, false });
    configure (plain, { 0.0, 0.0, 0.0, false });
    const Outputs rp = run (paused, in), rq = run (plain, in);
    const auto shift = static_cast<std::size_t> (paused.latency() - plain.latency());
    ASSERT_EQ (shift, 86u);
    std::size_t bad = 0;
    for (std::size_t n = 0; n + shift < in.size(); ++n)
        bad += (rp.out.left[n + shift] != rq.out.left[n]) + (rp.out.right[n + shift] != rq.out.right[n]);
    EXPECT_EQ (bad, 0u);
}

TEST (OversampledStage, LowUnitCatchesUpAfterTheLowMixWasOff)
{
    // The same stage with the low mix on throughout and with it off for a
    // while: once it is back on, every output agrees to the bit, whether the
    // pause was shorter or longer than the unit's memory.
    const Stereo in = loud (6000);
    for (const std::size_t pause : { 1u, 120u, 3000u })
    {
        StageSetup s { 120.0, 0.0, 0.0, false };
        s.lowThreshold = 0.2;
        s.link = 1.0;
        OversampledStage always, paused;
        configure (always, s);
        configure (paused, s);

        std::size_t bad = 0, corrected = 0;
        for (std::size_t n = 0; n < in.size(); ++n)
        {
            paused.setLowBand (0.2, false, n >= 500 && n < 500 + pause ? 0.0 : 1.0);
            double al = in.left[n], ar = in.right[n], pl = in.left[n], pr = in.right[n];
            always.process (al, ar);
            paused.process (pl, pr);
            if (n >= 500 + pause)
            {
                bad += (al != pl) + (ar != pr) + (always.lowOutput (0) != paused.lowOutput (0))
                     + (always.lowOutput (1) != paused.lowOutput (1));
                corrected += always.lowOutput (0) != in.left[n - static_cast<std::size_t> (always.latency())];
            }
        }
        EXPECT_EQ (bad, 0u) << pause;
        EXPECT_GT (corrected, 100u) << pause;
    }
}

TEST (OversampledStage, BassBandResumesAfterAPause)
{
    // Off for a while, then on again: the bass unit carries on from where it
    // stopped and, once its memory and the bass splits have passed, the
    // stage runs as if it had never paused.
    const Stereo in = loud (6000);
    StageSetup s { 120.0, 0.0, 300.0, true };
    s.link = 1.0;
    OversampledStage always, paused;
    configure (always, s);
    configure (paused, s);
    double worst = 0.0, early = 0.0;
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        paused.setBassBandOn (n < 1000 || n >= 2500);
        double al = in.left[n], ar = in.right[n], pl = in.left[n], pr = in.right[n];
        always.process (al, ar);
        paused.process (pl, pr);
        if (n >= 2600 && n < 2700)
            early = std::max (early, std::fabs (al - pl));
        if (n >= 3600)
            worst = std::max ({ worst, std::fabs (al - pl), std::fabs (ar - pr) });
    }
    EXPECT_GT (early, 1e-3);
    EXPECT_LT (worst, 1e-12);
}

TEST (OversampledStage, BassUnitSharingIsInvisible)
{
    // The bass unit borrows the main unit's upsampling while that gives the
    // same values. Against units that never share, run by hand through the
    // recombination (no low split: the main band is the input), the stage
    // agrees to the bit, also across pauses of the bass band shorter and
    // longer than the interpolators' memory.
    const Stereo in = loud (4000);
    const double threshold = 0.5, factor = 1.25, link = 1.0;
    OversampledStage stage;
    configure (stage, { 0.0, 0.0, 300.0, true, threshold, 0.5, 1.0, 1.0, link, 0.35, false });
    ASSERT_EQ (stage.latency(), 240);

    PolyphaseFir mainUnit, bassUnit;
    mainUnit.reset (threshold);
    bassUnit.reset (threshold);
    ClipCurve curve;
    std::array<pelorbank::engine::BoxCascade, 2> split, correctionSplit;
    std::array<pelorbank::engine::DelayLine, 2> correctionDelay, dryDelay;
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        for (auto* cascade : { &split[ch], &correctionSplit[ch] })
        {
            cascade->allocate (173);
            cascade->configure (173, 3, &pelorbank::engine::smoothingWeights (3), 0.0);
        }
        correctionDelay[ch].prepareTap (87, 86);
        dryDelay[ch].prepareTap (241, 240);
    }

    std::size_t bad = 0;
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        const bool on = ! ((n >= 600 && n < 650) || (n >= 1500 && n < 2500) || n == 3000);
        stage.setBassBandOn (on);
        double l = in.left[n], r = in.right[n];
        stage.process (l, r);

        StereoPair g, b { 0.0, 0.0 };
        mainUnit.process ({ in.left[n], in.right[n] }, threshold, link, curve, g);
        if (on)
            bassUnit.process ({ in.left[n], in.right[n] }, factor * threshold, link, curve, b);
        const double input[2] = { in.left[n], in.right[n] };
        double expected[2];
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            const double d = 0.0;
            double corr = g[ch] * 1.0;
            if (on)
                corr = correctionDelay[ch].pushTap (corr) - correctionSplit[ch].process (corr) + split[ch].process (d + b[ch]);
            else
                corr = correctionDelay[ch].pushTap (corr + d);
            expected[ch] = corr * 1.0 + dryDelay[ch].pushTap (input[ch]);
        }
        bad += (l != expected[0]) + (r != expected[1]);
    }
    EXPECT_EQ (bad, 0u);
}

// The two halves of process, the first run ahead over runs of samples and
// the second after, give what process gives, to the bit: with the relax fixed
// for a run (the main band clipped ahead) or moving every sample (clipped in
// the second half), the bass factor moving every sample, the bass band paused
// and resumed and the low unit put to sleep and woken between runs, and the
// other settings moving every sample in front of the first half. The first
// half runs sample by sample or in its two steps (upsampling each run at
// once, runs longer than a block included), with and without AVX.
namespace
{
void expectHalvesEqualProcess (bool wide)
{
    const Stereo in = loud (9000);
    OversampledStage whole, halves;
    for (auto* stage : { &whole, &halves })
    {
        configure (*stage, { 120.0, 2500.0, 300.0, true, 0.5, 0.4, 1.0, 1.0, 1.0, 0.1, true });
        stage->setLowGateLevel (0.4);
        stage->setRelaxGateLevel (0.3);
    }
    const auto kernel = wide ? InstructionSet::avx : InstructionSet::baseline;
    if (halves.useInstructionSet (kernel) != kernel)
        return; // no AVX here

    std::mt19937 rng (5);
    std::uniform_int_distribution<int> runLength (1, 80);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<OversampledStage::Pending> pending (80);
    std::size_t n = 0, bad = 0;
    for (int run = 0; n < in.size(); ++run)
    {
        const auto count = std::min (static_cast<std::size_t> (runLength (rng)), in.size() - n);
        const bool bassOn = run % 7 != 3;
        const double lowMix = run % 5 == 2 ? 0.0 : 1.0;
        const bool fixedRelax = run % 2 == 0;
        const double runRelax = unit (rng);

        // What the first half takes, per sample.
        const auto front = [&] (OversampledStage& stage, std::size_t i)
        {
            stage.setBassBandOn (bassOn);
            stage.setMainThreshold (0.45 + 0.1 * std::sin (0.001 * static_cast<double> (i)));
            stage.curve().setKnee (0.1 + 0.05 * std::sin (0.0007 * static_cast<double> (i)));
            stage.setCorrectionLink (0.5 + 0.5 * std::cos (0.0003 * static_cast<double> (i)));
            stage.setLowSubtraction (0.3);
            stage.setLowBand (0.4, false, lowMix);
            stage.setCorrectionMix (1.0);
        };
        // What the second half takes.
        const auto back = [&] (OversampledStage& stage, std::size_t i)
        {
            stage.setBassFactor (1.1 + 0.5 * std::fabs (std::sin (0.002 * static_cast<double> (i))));
            stage.setRelax (fixedRelax ? runRelax : 0.5 + 0.5 * std::sin (0.01 * static_cast<double> (i)));
        };

        if (fixedRelax)
            back (halves, n);
        const bool inSteps = run % 3 != 0;
        std::vector<StereoPair> lows (count);
        for (std::size_t k = 0; k < count; ++k)
        {
            front (halves, n + k);
            if (inSteps)
                halves.processFirstHalfBands (in.left[n + k], in.right[n + k], pending[k]);
            else
                halves.processFirstHalf (in.left[n + k], in.right[n + k], pending[k], fixedRelax);
            lows[k] = { halves.lowOutput (0), halves.lowOutput (1) };
        }
        if (inSteps)
            halves.finishFirstHalves (pending.data(), static_cast<int32_t> (count), fixedRelax);
        for (std::size_t k = 0; k < count; ++k, ++n)
        {
            front (whole, n);
            back (whole, n);
            double l = in.left[n], r = in.right[n];
            whole.process (l, r);

            back (halves, n);
            double hl = 0.0, hr = 0.0;
            halves.processSecondHalf (pending[k], hl, hr);
            bad += (l != hl) + (r != hr) + (whole.lowOutput (0) != lows[k][0]) + (whole.lowOutput (1) != lows[k][1]);
        }
    }
    EXPECT_EQ (bad, 0u) << (wide ? "wide" : "baseline");
}
} // namespace

TEST (OversampledStage, HalvesRunAheadEqualProcess)
{
    static_assert (pelorbank::engine::PolyphaseFir::maxBlock < 80, "runs longer than a block");
    expectHalvesEqualProcess (false);
    expectHalvesEqualProcess (true);
}

TEST (OversampledStage, NothingAllocatesAfterPrepare)
{
    OversampledStage stage;
    configure (stage, { 120.0, 500.0, 300.0, true, 0.5, 0.4, 0.0, 1.0, 1.0, 0.1, true });
    const Stereo in = loud (4000);

    testing_support::AllocationCounter counter;
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        // Every switch flips on the way: bass band, low mix (sleep and
        // wake), gates, relax, envelopes, windows.
        stage.setBassBandOn ((n / 700) % 2 == 0);
        stage.setLowBand (0.4, (n / 900) % 2 == 1, (n / 400) % 2 == 0 ? 0.0 : 1.0);
        stage.setLowBandTimes ((n / 1300) % 2 == 0 ? 0.0 : 200.0, 900.0);
        stage.setLowGateLevel ((n / 1100) % 2 == 0 ? 0.0 : 0.5);
        stage.setRelaxGateLevel ((n / 1500) % 2 == 0 ? 0.0 : 0.3);
        stage.setRelax ((n / 600) % 2 == 0 ? 0.0 : 0.5);
        stage.setMainEnvelope ((n / 1700) % 2 == 0, 480.0, 3840.0, 1.06);
        stage.setEnvelopeWindows ((n / 1900) % 2 == 0 ? 1200 : 0, 600);
        stage.setBassFactor (1.2);
        stage.setMainThreshold (0.5);
        stage.curve().setKnee (0.1);
        double l = in.left[n], r = in.right[n];
        stage.process (l, r);
    }
    stage.reset();
    EXPECT_EQ (counter.count(), 0u);
}
