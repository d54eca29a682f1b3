#include "engine/TruePeakCeilingStage.h"

#include "common/AllocationCounter.h"
#include "common/IdealTruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

using pelorbank::engine::TruePeakCeilingStage;

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Stereo
{
    std::vector<double> left, right;
};

double dbToLinear (double db) { return std::pow (10.0, db / 20.0); }

uint64_t bitsOf (double x)
{
    uint64_t b = 0;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// A ceiling ring the way the engine holds one: a power of two in size.
struct CeilingRing
{
    explicit CeilingRing (double linear, int64_t size = 8192) : values (static_cast<std::size_t> (size), linear) {}
    int64_t mask() const { return static_cast<int64_t> (values.size()) - 1; }
    std::vector<double> values;
};

// Runs a whole signal and the zeros that flush it out; output k is the
// processed input k (the stage's latency taken off).
Stereo runAligned (TruePeakCeilingStage& stage, const Stereo& in, const CeilingRing& ring, int32_t offset = 0)
{
    const auto length = in.left.size();
    const auto latency = static_cast<std::size_t> (stage.latencySamples());
    Stereo out { std::vector<double> (length), std::vector<double> (length) };
    for (std::size_t n = 0; n < length + latency; ++n)
    {
        double l = n < length ? in.left[n] : 0.0;
        double r = n < length ? in.right[n] : 0.0;
        stage.process (l, r, ring.values.data(), ring.mask(), offset);
        if (n >= latency)
        {
            out.left[n - latency] = l;
            out.right[n - latency] = r;
        }
    }
    return out;
}

// The Kaiser window's modified Bessel function I0, by its power series.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500 && term > 1e-21 * sum; ++k)
    {
        const double q = x / (2.0 * k);
        term *= q * q;
        sum += term;
    }
    return sum;
}

// Both 8x detectors and the BS.1770-4 interpolator read accurately only
// below 0.45 fs (the engine's contain lowpass keeps the band above out at
// 44.1 and 48 kHz), so stress signals are band-limited to that range first:
// a 511-tap Kaiser-windowed sinc (beta 10, about 100 dB stopband) with its
// half-gain point at 0.44 fs, its passband ending near 0.434 fs and its
// stopband starting near 0.446 fs. The whole convolution is kept, tails
// included, so no edge reintroduces the band.
std::vector<double> bandLimited (const std::vector<double>& x)
{
    constexpr int half = 255;
    constexpr double cutoff = 0.44;
    constexpr double beta = 10.0;

    std::vector<double> h (2 * half + 1);
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
    {
        const double r = static_cast<double> (k) / (half + 1);
        const double window = besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
        const double sinc = k == 0 ? 1.0 : std::sin (2.0 * pi * cutoff * k) / (2.0 * pi * cutoff * k);
        h[static_cast<std::size_t> (k + half)] = 2.0 * cutoff * sinc * window;
        sum += h[static_cast<std::size_t> (k + half)];
    }

    std::vector<double> y (x.size() + h.size() - 1, 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < h.size(); ++k)
            y[n + k] += x[n] * h[k] / sum;
    return y;
}

std::vector<double> sine (std::size_t length, double cyclesPerSample, double phase, double amplitude = 1.0)
{
    std::vector<double> x (length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = amplitude * std::sin (2.0 * pi * cyclesPerSample * static_cast<double> (n) + phase);
    return x;
}

std::vector<double> square (std::size_t length, double cyclesPerSample, double phase)
{
    std::vector<double> x = sine (length, cyclesPerSample, phase);
    for (double& v : x)
        v = v >= 0.0 ? 1.0 : -1.0;
    return x;
}

// Isolated impulses and short bursts (doublets, alternating runs), whose
// reconstructions peak well above their samples.
std::vector<double> impulses (std::size_t length, std::size_t shift)
{
    const std::vector<std::vector<double>> patterns = {
        { 1.0 }, { -1.0 }, { 1.0, -1.0 }, { 1.0, 1.0 }, { 1.0, -1.0, 1.0, -1.0 }, { 1.0, 1.0, -1.0, -1.0 }, { -1.0, 1.0, 1.0, -1.0 },
    };
    std::vector<double> x (length, 0.0);
    std::size_t which = 0;
    for (std::size_t start = 50 + shift; start + 8 < length; start += 211, ++which)
    {
        const auto& p = patterns[which % patterns.size()];
        std::copy (p.begin(), p.end(), x.begin() + static_cast<std::ptrdiff_t> (start));
    }
    return x;
}

std::vector<double> clippedNoise (std::size_t length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 2.0);
    std::vector<double> x (length);
    for (double& v : x)
        v = std::clamp (noise (rng), -1.0, 1.0);
    return x;
}

// Tones across the band plus noise, peaking near full scale, times 10 (+20 dB).
std::vector<double> driven (std::size_t length, double fs, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 0.02);
    const double tones[][2] = { { 55.0, 0.3 }, { 220.0, 0.2 }, { 1250.0, 0.15 }, { 4400.0, 0.1 }, { 9300.0, 0.08 }, { 17500.0, 0.05 } };
    std::vector<double> x (length);
    for (std::size_t n = 0; n < length; ++n)
    {
        double v = noise (rng);
        for (const auto& tone : tones)
            v += tone[1] * std::sin (2.0 * pi * tone[0] * static_cast<double> (n) / fs + tone[0] + seed);
        x[n] = 10.0 * v;
    }
    return x;
}
} // namespace

//==============================================================================
struct RateCase
{
    double rate;
    int32_t latency;
    int32_t mode;
};

// Latency and interpolation per rate; an impulse under the ceiling comes out
// untouched exactly `latency` samples later, and nothing else comes out.
TEST (TruePeakCeilingStage, LatencyAndInterpolationModePerRate)
{
    const RateCase cases[] = {
        { 44100.0, 71, TruePeakCeilingStage::allPhases },    // 50 + 22 - 1
        { 48000.0, 73, TruePeakCeilingStage::allPhases },    // 50 + 24 - 1
        { 95999.0, 97, TruePeakCeilingStage::allPhases },
        { 96000.0, 97, TruePeakCeilingStage::evenPhases },   // 50 + 48 - 1
        { 176400.0, 137, TruePeakCeilingStage::evenPhases }, // 50 + 88 - 1
        { 192000.0, 145, TruePeakCeilingStage::noInterpolation },
        { 384000.0, 241, TruePeakCeilingStage::noInterpolation },
    };
    const CeilingRing ring (1.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TruePeakCeilingStage stage;
        stage.prepare (c.rate);
        EXPECT_EQ (stage.latencySamples(), c.latency);
        EXPECT_EQ (stage.interpolationMode(), c.mode);

        for (int n = 0; n < c.latency + 100; ++n)
        {
            double l = n == 0 ? 0.5 : 0.0;
            double r = n == 0 ? -0.25 : 0.0;
            stage.process (l, r, ring.values.data(), ring.mask(), 0);
            ASSERT_EQ (l, n == c.latency ? 0.5 : 0.0) << "call " << n;
            ASSERT_EQ (r, n == c.latency ? -0.25 : 0.0) << "call " << n;
        }
    }
}

// The BS.1770-4 interpolator reads a steady level 8205/8192 high (the DC
// gain of its phases 0 and 3), so a level exactly at the ceiling is trimmed
// by that much wherever it runs; at 192 kHz only the 8x detectors measure
// and the level passes.
TEST (TruePeakCeilingStage, InterpolatorReadingCountsBelow192kHzOnly)
{
    const double ceiling = 0.5;
    const CeilingRing ring (ceiling);
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        TruePeakCeilingStage stage;
        stage.prepare (rate);
        const Stereo in { std::vector<double> (8000, ceiling), std::vector<double> (8000, -ceiling) };
        const Stereo out = runAligned (stage, in, ring);

        // Well after the onset's overshoot has been released.
        const double expected = rate < 192000.0 ? ceiling * 8192.0 / 8205.0 : ceiling;
        EXPECT_NEAR (out.left[7000], expected, 1e-12);
        EXPECT_NEAR (out.right[7000], -expected, 1e-12);
    }
}

//==============================================================================
struct StressCase
{
    std::string name;
    std::function<Stereo (std::size_t length, double fs)> make;
};

// The output's true peak, read exactly (the ideal reconstruction), stays
// within 0.005 dB of the ceiling on band-limited signals built to have
// inter-sample peaks, from about 1 dB to 19 dB over the ceiling: 0.0026 dB
// over at most, at 192 kHz where only the 8x detectors measure.
TEST (TruePeakCeilingStage, HoldsTruePeakUnderCeilingOnStressSignals)
{
    const std::vector<StressCase> signals = {
        { "square 1 kHz / 5.5 kHz", [] (std::size_t n, double fs) {
              return Stereo { square (n, 1000.0 / fs, 0.0), square (n, 5500.0 / fs, 0.3) }; } },
        { "square 997 Hz / 3.1 kHz", [] (std::size_t n, double fs) {
              return Stereo { square (n, 997.0 / fs, 1.0), square (n, 3100.0 / fs, 2.0) }; } },
        { "sine fs/4 at 45 and 67.5 degrees", [] (std::size_t n, double) {
              return Stereo { sine (n, 0.25, pi / 4.0), sine (n, 0.25, 3.0 * pi / 8.0) }; } },
        { "sine 0.43 fs at 0 and 45 degrees", [] (std::size_t n, double) {
              return Stereo { sine (n, 0.43, 0.0), sine (n, 0.43, pi / 4.0) }; } },
        { "sine 0.4 fs at 18 and 90 degrees", [] (std::size_t n, double) {
              return Stereo { sine (n, 0.4, pi / 10.0), sine (n, 0.4, pi / 2.0) }; } },
        { "sine 0.42 fs at 60 and 135 degrees", [] (std::size_t n, double) {
              return Stereo { sine (n, 0.42, pi / 3.0), sine (n, 0.42, 3.0 * pi / 4.0) }; } },
        { "impulses and bursts", [] (std::size_t n, double) { return Stereo { impulses (n, 0), impulses (n, 101) }; } },
        { "clipped noise", [] (std::size_t n, double) { return Stereo { clippedNoise (n, 1), clippedNoise (n, 2) }; } },
        { "programme +20 dB", [] (std::size_t n, double fs) { return Stereo { driven (n, fs, 1), driven (n, fs, 2) }; } },
    };

    const double ceiling = dbToLinear (-1.0);
    const CeilingRing ring (ceiling);
    double largestOvershootDb = -std::numeric_limits<double>::infinity();
    std::string largestCase;

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        TruePeakCeilingStage stage;
        stage.prepare (rate);
        for (const auto& signal : signals)
        {
            SCOPED_TRACE (signal.name + " at " + std::to_string (rate));
            stage.reset();
            const Stereo raw = signal.make (3000, rate);
            const Stereo out = runAligned (stage, Stereo { bandLimited (raw.left), bandLimited (raw.right) }, ring);
            for (const auto* channel : { &out.left, &out.right })
            {
                const double overshootDb = 20.0 * std::log10 (testing_support::idealTruePeak (*channel) / ceiling);
                EXPECT_LE (overshootDb, 0.005);
                if (overshootDb > largestOvershootDb)
                {
                    largestOvershootDb = overshootDb;
                    largestCase = signal.name + " at " + std::to_string (rate);
                }
            }
        }
    }

    RecordProperty ("largestOvershootDb", std::to_string (largestOvershootDb));
    std::cout << "[          ] largest true-peak overshoot " << largestOvershootDb << " dB (" << largestCase << ")\n";
}

//==============================================================================
// One gain for both channels: a quiet channel is reduced exactly as much as
// the loud one beside it.
TEST (TruePeakCeilingStage, LinksBothChannelsToOneGain)
{
    TruePeakCeilingStage stage;
    stage.prepare (48000.0);
    const CeilingRing ring (dbToLinear (-1.0));
    const std::size_t length = 4000;
    Stereo in { sine (length, 1000.0 / 48000.0, 0.2, 1.6), sine (length, 440.0 / 48000.0, 0.0, 0.1) };
    const Stereo out = runAligned (stage, in, ring);

    double smallestGain = 1.0;
    for (std::size_t n = 0; n < length; ++n)
    {
        if (std::fabs (in.left[n]) < 1e-4 || std::fabs (in.right[n]) < 1e-4)
            continue;
        const double gain = out.left[n] / in.left[n];
        smallestGain = std::min (smallestGain, gain);
        ASSERT_NEAR (out.right[n], in.right[n] * gain, 1e-15) << "sample " << n;
    }
    EXPECT_LT (smallestGain, 0.6);
}

// Around one peak over the ceiling: the gain starts falling no more than a
// smoothing length (plus the neighbour that shares the peak) ahead, holds
// at or below the peak's required gain for the smoothing length plus 1 ms
// after it, then releases gently back to 1.
TEST (TruePeakCeilingStage, AttackAheadHoldAndReleaseAroundOnePeak)
{
    TruePeakCeilingStage stage;
    stage.prepare (48000.0);
    const int32_t length = stage.smoothingLengthSamples(); // 24
    const int32_t hold = stage.holdSamples();              // 48
    ASSERT_EQ (length, 24);
    ASSERT_EQ (hold, 48);

    const double ceiling = 1.0;
    const CeilingRing ring (ceiling);
    const std::size_t peak = 1000;
    Stereo in { std::vector<double> (8000, 0.25), std::vector<double> (8000, 0.25) };
    in.left[peak] = 2.0;
    const Stereo out = runAligned (stage, in, ring);

    const auto gain = [&] (std::size_t n) { return out.right[n] / in.right[n]; };
    EXPECT_LE (out.left[peak], ceiling);
    const double atPeak = gain (peak);
    EXPECT_LE (atPeak, 0.5);

    for (std::size_t n = 100; n + length + 1 < peak; ++n)
        ASSERT_EQ (gain (n), 1.0) << "sample " << n;
    for (std::size_t n = peak - static_cast<std::size_t> (length); n < peak; ++n)
        ASSERT_LE (gain (n + 1), gain (n)) << "sample " << n;
    EXPECT_LT (gain (peak - 10), 1.0);
    // A lone spike is full-band: the near-Nyquist term spreads its estimate
    // a little over its neighbours, so the held gain may sit a hair apart.
    for (std::size_t n = peak; n <= peak + static_cast<std::size_t> (hold); ++n)
        ASSERT_LE (gain (n), atPeak + 1.0e-6) << "sample " << n;

    const std::size_t releaseStart = peak + static_cast<std::size_t> (hold + length);
    for (std::size_t n = releaseStart; n + 1 < 8000 - 100; ++n)
        ASSERT_GE (gain (n + 1), gain (n)) << "sample " << n;
    EXPECT_LT (gain (releaseStart + 300), 0.9);
    EXPECT_GT (gain (releaseStart + 3000), 0.99);
}

// The ceiling of a sample is the ring entry of the engine sample it came
// from: `offset` samples before it entered this stage, through ring wraps.
TEST (TruePeakCeilingStage, ReadsCeilingOfTheSamplesOwnEngineInput)
{
    constexpr int64_t ringSize = 4096;
    constexpr int64_t ceilingDrop = 4000; // engine sample at which 1.0 becomes 0.5
    for (const int32_t offset : { 0, 137, 3000 })
    {
        SCOPED_TRACE (offset);
        TruePeakCeilingStage stage;
        stage.prepare (48000.0);
        CeilingRing ring (1.0, ringSize);
        const auto latency = stage.latencySamples();

        std::vector<double> out;
        for (int64_t n = 0; n < 9000; ++n)
        {
            // Written as the engine does, for its sample n, before the stage runs.
            ring.values[static_cast<std::size_t> (n & ring.mask())] = n < ceilingDrop ? 1.0 : 0.5;
            double l = 0.8, r = -0.8; // this stage's input n is the engine's input n - offset
            stage.process (l, r, ring.values.data(), ring.mask(), offset);
            if (n >= latency)
                out.push_back (l);
        }

        for (int64_t j = 0; j < static_cast<int64_t> (out.size()); ++j)
        {
            const int64_t engineSample = j - offset;
            if (engineSample < ceilingDrop - 30)
                ASSERT_EQ (out[static_cast<std::size_t> (j)], 0.8) << "input " << j;
            else if (engineSample >= ceilingDrop)
                ASSERT_LE (out[static_cast<std::size_t> (j)], 0.5) << "input " << j;
        }
    }
}

//==============================================================================
// After a reset the stage behaves exactly as a fresh one; non-finite input
// counts as silence; nothing allocates once prepared.
TEST (TruePeakCeilingStage, ResetRestoresFreshStateAndNothingAllocates)
{
    const CeilingRing ring (dbToLinear (-1.0));
    const std::size_t length = 3000;
    const Stereo loud { driven (length, 48000.0, 3), clippedNoise (length, 4) };
    Stereo probe { sine (length, 0.2, 0.1, 1.3), square (length, 0.01, 0.0) };

    TruePeakCeilingStage fresh;
    fresh.prepare (48000.0);
    const Stereo expected = runAligned (fresh, probe, ring);

    TruePeakCeilingStage used;
    used.prepare (48000.0);
    {
        testing_support::AllocationCounter counter;
        for (std::size_t n = 0; n < length; ++n)
        {
            double l = loud.left[n], r = loud.right[n];
            used.process (l, r, ring.values.data(), ring.mask(), 17);
        }
        used.reset();
        EXPECT_EQ (counter.count(), 0u);
    }
    const Stereo fromUsed = runAligned (used, probe, ring);
    EXPECT_EQ (fromUsed.left, expected.left);
    EXPECT_EQ (fromUsed.right, expected.right);

    // The same probe with some samples made non-finite, where the original
    // probe is replaced by zeros: identical results.
    Stereo zeroed = probe;
    for (const std::size_t n : { std::size_t { 500 }, std::size_t { 501 }, std::size_t { 1700 } })
    {
        probe.left[n] = n == 1700 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
        probe.right[n] = -std::numeric_limits<double>::infinity();
        zeroed.left[n] = zeroed.right[n] = 0.0;
    }
    used.reset();
    const Stereo fromBad = runAligned (used, probe, ring);
    used.reset();
    const Stereo fromZeros = runAligned (used, zeroed, ring);
    EXPECT_EQ (fromBad.left, fromZeros.left);
    EXPECT_EQ (fromBad.right, fromZeros.right);
}

//==============================================================================
// The block form against per-sample calls on the baseline kernel, to the bit:
// at each interpolation mode; for each kernel, and switching kernels from
// block to block; with blocks of 1, 7 and 64 samples, odd sizes, sizes beyond
// the stage's own 64-sample block, single calls in between, a ceiling that
// moves from sample to sample, non-finite samples, samples so large the
// filters overflow, and a reset mid-stream.
// The block calls never allocate.
TEST (TruePeakCeilingStage, BlocksEqualSampleBySampleCallsToTheBit)
{
    using Kernel = pelorbank::engine::InstructionSet;
    const bool avx = pelorbank::engine::fastestInstructionSet() == Kernel::avx;
    struct KernelCase
    {
        std::string name;
        std::function<Kernel (std::size_t block)> pick;
    };
    std::vector<KernelCase> kernels { { "baseline", [] (std::size_t) { return Kernel::baseline; } } };
    if (avx)
    {
        kernels.push_back ({ "avx", [] (std::size_t) { return Kernel::avx; } });
        kernels.push_back ({ "switching", [] (std::size_t b) { return b % 2 == 0 ? Kernel::avx : Kernel::baseline; } });
    }

    const std::vector<int32_t> sizes { 1, 7, 64, 3, 130, 63, 2, 64, 200, 17, 0, 65, 1, 1, 31 };
    constexpr int32_t offset = 137;
    constexpr std::size_t length = 6000, resetAt = 4100;

    for (const double rate : { 48000.0, 96000.0, 192000.0 }) // all phases, even phases, none
    {
        // Driven programme beside clipped noise, so the gain moves all the time.
        Stereo in { driven (length, rate, 5), clippedNoise (length, 6) };
        in.left[300] = std::numeric_limits<double>::quiet_NaN();
        in.right[301] = std::numeric_limits<double>::infinity();
        in.left[2000] = -std::numeric_limits<double>::infinity();
        // Finite but far too loud: the filters overflow to inf and NaN.
        for (std::size_t n = 3000; n < 3040; ++n)
            in.left[n] = n % 3 == 0 ? -1e308 : 1e308;
        CeilingRing ring (1.0);
        for (std::size_t k = 0; k < ring.values.size(); ++k)
            ring.values[k] = dbToLinear (-1.0 - 2.0 * std::fabs (std::sin (0.01 * static_cast<double> (k))));

        TruePeakCeilingStage reference;
        reference.prepare (rate);
        reference.useKernel (Kernel::baseline);
        Stereo expected = in;
        for (std::size_t n = 0; n < length; ++n)
        {
            if (n == resetAt)
                reference.reset();
            reference.process (expected.left[n], expected.right[n], ring.values.data(), ring.mask(), offset);
        }

        for (const auto& kernel : kernels)
        {
            SCOPED_TRACE (kernel.name + " at " + std::to_string (rate));
            TruePeakCeilingStage stage;
            stage.prepare (rate);
            Stereo out = in;
            std::size_t allocations = 0;
            {
                testing_support::AllocationCounter counter;
                std::size_t at = 0;
                for (std::size_t b = 0; at < length; ++b)
                {
                    stage.useKernel (kernel.pick (b));
                    if (at == resetAt)
                        stage.reset();
                    const std::size_t wanted = static_cast<std::size_t> (sizes[b % sizes.size()]);
                    // Blocks end at the reset, so it falls between calls as it does above.
                    const std::size_t limit = at < resetAt ? resetAt : length;
                    const std::size_t n = std::min (wanted, limit - at);
                    stage.processBlock (out.left.data() + at, out.right.data() + at, static_cast<int32_t> (n),
                                        ring.values.data(), ring.mask(), offset);
                    at += n;
                    if (b % 4 == 3 && at < limit)
                    {
                        stage.process (out.left[at], out.right[at], ring.values.data(), ring.mask(), offset);
                        ++at;
                    }
                }
                allocations = counter.count();
            }
            EXPECT_EQ (allocations, 0u);

            for (std::size_t n = 0; n < length; ++n)
            {
                ASSERT_EQ (bitsOf (out.left[n]), bitsOf (expected.left[n])) << "left, sample " << n;
                ASSERT_EQ (bitsOf (out.right[n]), bitsOf (expected.right[n])) << "right, sample " << n;
            }
        }
    }
}
