/*
 * Tests a stage that turns float channels into integer samples: mode 2 scales by 32768, mode 1 by
 * 8388608, and any other mode is off. It can add triangular noise, and at exactly 44.1 or 48 kHz
 * in mode 2 it can feed the rounding error back through shaping taps. The helpers configure a
 * quantiser, feed whole channels through process in blocks while passing each block's absolute
 * sample index, and measure the shaping filter and the error spectrum. The call order is
 * configure, then an optional setCeiling, then process or toFloat. The noise depends only on the
 * seed, the channel and the absolute index, so blocks of any size give the same output.
 */
#include "engine/DitherQuantizer.h"

#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using pelorbank::engine::DitherQuantizer;

namespace
{
// The FieldsFollowModeRateAndShaping test expects configure to store this value unchanged in
// dq.seed.
constexpr uint64_t processorSeed = 5270626; // the seed the processor always passes
constexpr double pi = 3.14159265358979323846;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

// No setCeiling call is made here, so clipMin and clipMax keep configure's full range; the
// configure test checks that clipMax equals fullMax. The quantiser is returned by value.
DitherQuantizer makeQuantizer (double rate, int mode, int noise, int shaping, uint64_t seed = processorSeed)
{
    DitherQuantizer dq;
    dq.configure (rate, mode, noise, shaping, seed);
    return dq;
}

// Runs the quantiser over whole channels in blocks of blockSize samples.
std::vector<std::vector<int32_t>> quantise (DitherQuantizer& dq, const std::vector<std::vector<float>>& in,
                                            int blockSize, uint64_t firstIndex = 0)
{
    // Channel count and length come from in[0], so in must be non-empty and every channel must be
    // at least as long as the first.
    const auto channels = static_cast<int> (in.size());
    const auto length = static_cast<int> (in[0].size());
    std::vector<std::vector<int32_t>> out (in.size(), std::vector<int32_t> (in[0].size(), 0));

    // Each block passes firstIndex + start as its absolute index, so the noise lines up with a
    // single long call. For example, with 10000 samples and blockSize 7, the blocks start at 0, 7,
    // 14 and so on, and the last one runs from 9996 with n = 4.
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        // The pointer arrays are rebuilt for every block and offset by start, because process
        // takes one pointer per channel for the current block only.
        std::vector<const float*> inPtrs;
        std::vector<int32_t*> outPtrs;
        for (size_t c = 0; c < in.size(); ++c)
        {
            inPtrs.push_back (in[c].data() + start);
            outPtrs.push_back (out[c].data() + start);
        }
        dq.process (inPtrs.data(), outPtrs.data(), channels, n, firstIndex + static_cast<uint64_t> (start));
    }
    return out;
}

// Quantises one sample on one channel at index 0. q starts at 12345, a value no case expects, so
// an output left unwritten fails the comparison.
int32_t quantiseOne (DitherQuantizer& dq, float x)
{
    const float* in[] = { &x };
    int32_t q = 12345;
    int32_t* out[] = { &q };
    dq.process (in, out, 1, 1, 0);
    return q;
}

// A fixed mt19937 seed makes the signal, and so every expected output, the same on every run.
std::vector<float> randomSignal (size_t length, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (length);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// |1 + sum tap_k z^-(k+1)| in dB at frequency hz.
double shapingResponseDb (const DitherQuantizer& dq, double hz, double rate)
{
    // w is in radians per sample. At hz = rate / 2, w is pi, so tap k contributes taps[k] times
    // (-1)^(k+1); at hz = 0 the result is 20 log10 |1 + sum of the taps|.
    const double w = 2.0 * pi * hz / rate;
    std::complex<double> h = 1.0;
    for (int k = 0; k < dq.tapCount; ++k)
        h += dq.taps[static_cast<size_t> (k)] * std::polar (1.0, -w * (k + 1));
    return 20.0 * std::log10 (std::abs (h));
}

// Welch estimate (Hann, 50 % overlap) of the power density of x at hz,
// normalised so that white noise of variance v reads v.
double powerDensityAt (const std::vector<double>& x, double hz, double rate, int segment)
{
    // The Hann window is folded into a complex exponential at hz, so each segment's DFT bin at
    // that one frequency is a single dot product.
    std::vector<double> window (static_cast<size_t> (segment));
    std::vector<std::complex<double>> kernel (static_cast<size_t> (segment));
    double windowPower = 0.0;
    for (int n = 0; n < segment; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * n / segment);
        window[static_cast<size_t> (n)] = w;
        kernel[static_cast<size_t> (n)] = w * std::polar (1.0, -2.0 * pi * hz / rate * n);
        // For white noise of variance v, the expected |acc|^2 is v times the sum of w^2, so
        // dividing by windowPower makes the reading v whatever the segment length.
        windowPower += w * w;
    }

    double sum = 0.0;
    int segments = 0;
    // Segments step by half their length, which gives 50 % overlap. With 2^21 samples and segment
    // 2048, the starts run 0, 1024, ... up to 2046 * 1024, which is 2047 segments.
    for (size_t start = 0; start + static_cast<size_t> (segment) <= x.size(); start += static_cast<size_t> (segment / 2))
    {
        std::complex<double> acc = 0.0;
        for (int n = 0; n < segment; ++n)
            acc += x[start + static_cast<size_t> (n)] * kernel[static_cast<size_t> (n)];
        sum += std::norm (acc) / windowPower;
        ++segments;
    }
    return sum / segments;
}
} // namespace

// ---------------------------------------------------------------------------
// configure

TEST (DitherQuantizerConfigure, FieldsFollowModeRateAndShaping)
{
    // The expected fields are the values configure normalises its arguments into. Noise becomes 0
    // or 1, and an unknown mode becomes 0 with scale 1 and a zero clip range.
    struct Case
    {
        const char* name;
        double rate;
        int mode, noise, shaping;
        int expectedMode, expectedNoise;
        double scale;
        int32_t fullMax, fullMin;
        int32_t tapCount;
        double errorClamp, headroom;
    };
    // As the cases show, shaping needs mode 2, a rate of exactly 44100 or 48000, and shaping
    // exactly 1. Unshaped, headroom is errorClamp: 0.5 step of rounding plus 1.0 step of noise
    // peak when noise is on. Off gives 0 headroom.
    const Case cases[] = {
        { "16 bit shaped 44.1k", 44100.0, 2, 1, 1, 2, 1, 32768.0, 32767, -32768, 9, 1.5, 5.676942433047579 },
        { "16 bit shaped 48k", 48000.0, 2, 1, 1, 2, 1, 32768.0, 32767, -32768, 9, 1.5, 5.5440777226857305 },
        { "16 bit shaped 96k: plain TPDF", 96000.0, 2, 1, 1, 2, 1, 32768.0, 32767, -32768, 0, 1.5, 1.5 },
        { "16 bit, rate not exactly 44.1k", 44100.5, 2, 1, 1, 2, 1, 32768.0, 32767, -32768, 0, 1.5, 1.5 },
        { "16 bit unshaped", 44100.0, 2, 1, 0, 2, 1, 32768.0, 32767, -32768, 0, 1.5, 1.5 },
        { "16 bit, shaping must be exactly 1", 44100.0, 2, 1, 2, 2, 1, 32768.0, 32767, -32768, 0, 1.5, 1.5 },
        { "16 bit shaped without noise", 44100.0, 2, 0, 1, 2, 0, 32768.0, 32767, -32768, 9, 0.5, 1.8923141443491927 },
        { "16 bit, any non-zero noise is on", 48000.0, 2, 2, 0, 2, 1, 32768.0, 32767, -32768, 0, 1.5, 1.5 },
        { "24 bit never shapes", 44100.0, 1, 1, 1, 1, 1, 8388608.0, 8388607, -8388608, 0, 1.5, 1.5 },
        { "off", 44100.0, 0, 1, 1, 0, 0, 1.0, 0, 0, 0, 0.5, 0.0 },
        { "unknown mode is off", 48000.0, 3, 1, 1, 0, 0, 1.0, 0, 0, 0, 0.5, 0.0 },
        { "negative mode is off", 48000.0, -1, 1, 1, 0, 0, 1.0, 0, 0, 0, 0.5, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto dq = makeQuantizer (c.rate, c.mode, c.noise, c.shaping);
        EXPECT_EQ (dq.mode, c.expectedMode);
        EXPECT_EQ (dq.noiseOn, c.expectedNoise);
        EXPECT_EQ (dq.seed, processorSeed);
        EXPECT_EQ (dq.scale, c.scale);
        // When off, invScale is 0 rather than 1 / 1, which makes toFloat and headroomFraction read
        // zero.
        EXPECT_EQ (dq.invScale, c.expectedMode == 0 ? 0.0 : 1.0 / c.scale);
        EXPECT_EQ (dq.fullMax, c.fullMax);
        EXPECT_EQ (dq.fullMin, c.fullMin);
        EXPECT_EQ (dq.clipMax, c.fullMax);
        EXPECT_EQ (dq.clipMin, c.fullMin);
        EXPECT_EQ (dq.tapCount, c.tapCount);
        EXPECT_EQ (dq.isShaping(), c.tapCount > 0);
        EXPECT_EQ (dq.errorClamp, c.errorClamp);
        EXPECT_NEAR (dq.headroom, c.headroom, 1e-12);
        // headroomFraction expresses the headroom in full-scale units. For example, 16 bit
        // unshaped gives 1.5 / 32768, about 4.58e-5.
        EXPECT_NEAR (dq.headroomFraction(), c.headroom * dq.invScale, 1e-18);
        // A rejected shaping request, whether a wrong rate, a wrong shaping value or 24 bit, must
        // leave every tap at zero, not just set tapCount to 0.
        if (c.tapCount == 0)
        {
            for (double tap : dq.taps)
                EXPECT_EQ (tap, 0.0);
        }
    }
}

TEST (DitherQuantizerConfigure, ValueInitialisedQuantiserIsOff)
{
    // Without configure, the value-initialised fields already read as off.
    const DitherQuantizer dq {};
    EXPECT_EQ (dq.mode, 0);
    EXPECT_EQ (dq.tapCount, 0);
    EXPECT_EQ (dq.headroomFraction(), 0.0);
}

// ---------------------------------------------------------------------------
// setCeiling, rounding and clipping

TEST (DitherQuantizerClip, CeilingSetsClipRange)
{
    struct Case
    {
        int mode;
        double ceiling;
        int32_t clipMin, clipMax;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases show clipMax = min(floor(ceiling * scale), fullMax) and clipMin =
    // max(-floor(ceiling * scale), fullMin). Zero, negative, NaN and tiny ceilings give an empty
    // range at 0, and an infinite ceiling gives the full range. At 0.5, clipMax is 16384, one
    // above 16383.
    const Case cases[] = {
        { 2, 1.0, -32768, 32767 },
        { 2, 0.5, -16384, 16384 },
        { 2, 2.0, -32768, 32767 },
        { 2, 0.0, 0, 0 },
        { 2, -0.5, 0, 0 },
        { 2, nan, 0, 0 },
        { 2, 0.7, -22937, 22937 },          // floor(22937.6), not rounded
        { 2, 1e-6, 0, 0 },
        { 2, std::numeric_limits<double>::infinity(), -32768, 32767 },
        { 1, 1.0, -8388608, 8388607 },
        { 1, 0.5, -4194304, 4194304 },
        { 1, 0.0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " ceiling " << c.ceiling);
        // Shaped and dithered, so clipping must also hold with feedback and noise.
        auto dq = makeQuantizer (44100.0, c.mode, 1, 1);
        dq.setCeiling (0.25); // a previous, different ceiling must not linger
        dq.setCeiling (c.ceiling);
        EXPECT_EQ (dq.clipMin, c.clipMin);
        EXPECT_EQ (dq.clipMax, c.clipMax);

        // Far beyond any ceiling, so the fed-back error cannot pull them inside.
        const std::vector<float> loud { inf, -inf, 4.0f, -4.0f, 1e30f, -1e30f, inf, -inf };
        // All eight samples fit in one block of 64.
        const auto out = quantise (dq, { loud }, 64)[0];
        // Positive overloads, infinity included, must land on clipMax and negative ones on
        // clipMin.
        for (size_t j = 0; j < loud.size(); ++j)
            EXPECT_EQ (out[j], loud[j] > 0.0f ? c.clipMax : c.clipMin) << "sample " << j;
    }
}

TEST (DitherQuantizerClip, SetCeilingIgnoredWhileOff)
{
    // In off mode, setCeiling leaves the zero clip range alone instead of building one from scale
    // 1.
    auto dq = makeQuantizer (44100.0, 0, 0, 0);
    dq.setCeiling (1.0);
    EXPECT_EQ (dq.clipMax, 0);
    EXPECT_EQ (dq.clipMin, 0);
}

TEST (DitherQuantizerClip, RoundsHalvesUpAndClipsWithoutNoise)
{
    struct Case
    {
        int mode;
        double ceiling;
        float input;
        int32_t expected;
    };
    constexpr float step16 = 1.0f / 32768.0f;
    constexpr float step24 = 1.0f / 8388608.0f;
    // The expected values follow floor(x * scale + 0.5). 2.5 gives 3, -2.5 gives -2, -0.5 gives 0,
    // and NaN gives 0. At ceiling 0.5, 0.6 * 32768 = 19660.8 clips to 16384. In mode 1, 1.0 at
    // ceiling 0.5 clips to 4194304.
    const Case cases[] = {
        { 2, 1.0, 2.5f * step16, 3 },
        { 2, 1.0, -2.5f * step16, -2 },
        { 2, 1.0, 0.5f * step16, 1 },
        { 2, 1.0, -0.5f * step16, 0 },
        { 2, 1.0, 2.4999f * step16, 2 },
        { 2, 1.0, -2.5001f * step16, -3 },
        { 2, 1.0, 0.0f, 0 },
        { 2, 1.0, 1.0f, 32767 },
        { 2, 1.0, -1.0f, -32768 },
        { 2, 1.0, 32767.5f * step16, 32767 },   // rounds to 32768, clips
        { 2, 1.0, nanF, 0 },
        { 2, 1.0, inf, 32767 },
        { 2, 1.0, -inf, -32768 },
        { 2, 0.5, 0.6f, 16384 },
        { 2, 0.5, -0.6f, -16384 },
        { 2, 0.5, 0.25f, 8192 },
        { 2, 2.0, 1.5f, 32767 },
        { 2, 2.0, -1.5f, -32768 },
        { 2, 0.0, 0.3f, 0 },
        { 2, 0.0, -1.0f, 0 },
        { 1, 1.0, 2.5f * step24, 3 },
        { 1, 1.0, -2.5f * step24, -2 },
        { 1, 1.0, 1.0f, 8388607 },
        { 1, 1.0, -1.0f, -8388608 },
        { 1, 0.5, 1.0f, 4194304 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " ceiling " << c.ceiling << " input " << c.input);
        // No noise and no shaping, so each output is the bare rounding of one sample.
        auto dq = makeQuantizer (44100.0, c.mode, 0, 0);
        dq.setCeiling (c.ceiling);
        EXPECT_EQ (quantiseOne (dq, c.input), c.expected);
    }
}

TEST (DitherQuantizerClip, DitheredFullScaleStaysInRange)
{
    // Dither without shaping, so each output depends only on its own sample and noise value.
    auto dq = makeQuantizer (44100.0, 2, 1, 0);
    dq.setCeiling (1.0);
    constexpr size_t length = 4096;
    const auto out = quantise (dq, { std::vector<float> (length, 1.0f), std::vector<float> (length, -1.0f) }, 512);

    int raisedCount = 0;
    for (size_t k = 0; k < length; ++k)
    {
        // +1.0 dithers to between 32767 and 32768 and always clips to 32767.
        ASSERT_EQ (out[0][k], 32767) << "sample " << k;
        // -1.0 rises one step exactly when the noise reaches +0.5 steps.
        const bool raised = DitherQuantizer::noise (dq.channelSeeds[1], k) >= 0.5;
        // Channel 1 uses channelSeeds[1] at index k, since quantise starts at firstIndex 0. For
        // example, noise 0.6 makes -32768 + 0.6 + 0.5 floor to -32767.
        ASSERT_EQ (out[1][k], raised ? -32767 : -32768) << "sample " << k;
        raisedCount += raised ? 1 : 0;
    }
    // Both outcomes must occur, which shows the noise really reaches this channel.
    EXPECT_GT (raisedCount, 0);
    EXPECT_LT (raisedCount, static_cast<int> (length));
}

// Whatever the signal did before, the output moves at most `headroom` steps
// away from any in-range input: the figure the processor subtracts from its
// ceiling. Loud, clipped stretches test the clamp of the fed-back error.
TEST (DitherQuantizerClip, OutputStaysWithinHeadroomOfInput)
{
    struct Case
    {
        double rate;
        int mode, noise, shaping;
        double ceiling;
    };
    const Case cases[] = {
        { 44100.0, 2, 1, 1, 1.0 },
        { 48000.0, 2, 1, 1, 1.0 },
        { 48000.0, 2, 1, 1, 0.5 },
        { 44100.0, 2, 0, 1, 1.0 },
        { 44100.0, 2, 1, 0, 1.0 },
        { 44100.0, 1, 1, 0, 1.0 },
    };

    // Random full-range audio, a full-scale square wave, hard overloads
    // (beyond the ceiling and infinite), and quiet noise right after them.
    std::vector<float> x = randomSignal (20000, 1.0f, 7);
    // A full-scale square wave of period 6 samples: three at +1, then three at -1.
    for (size_t j = 0; j < 4000; ++j)
        x.push_back ((j / 3) % 2 == 0 ? 1.0f : -1.0f);
    // Runs of 50 samples alternate between 3.0, above every ceiling, and -inf.
    for (size_t j = 0; j < 2000; ++j)
        x.push_back ((j / 50) % 2 == 0 ? 3.0f : -inf);
    const auto quiet = randomSignal (2000, 1e-4f, 8);
    x.insert (x.end(), quiet.begin(), quiet.end());
    // Full-scale alternation at every sample, the largest swing the shaping feedback can meet.
    for (size_t j = 0; j < 2000; ++j)
        x.push_back (j % 2 == 0 ? 1.0f : -1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " mode " << c.mode << " noise " << c.noise
                                         << " shaping " << c.shaping << " ceiling " << c.ceiling);
        auto dq = makeQuantizer (c.rate, c.mode, c.noise, c.shaping);
        dq.setCeiling (c.ceiling);
        const auto out = quantise (dq, { x }, 4096)[0];

        double worst = 0.0;
        for (size_t j = 0; j < x.size(); ++j)
        {
            ASSERT_GE (out[j], dq.clipMin);
            ASSERT_LE (out[j], dq.clipMax);
            // s is the ideal unrounded value in steps.
            const double s = static_cast<double> (x[j]) * dq.scale;
            // Only in-range inputs count, because clipped samples are expected to sit far from
            // their input.
            if (s >= dq.clipMin && s <= dq.clipMax)
                worst = std::max (worst, std::abs (out[j] - s));
        }
        EXPECT_LE (worst, dq.headroom);
    }
}

TEST (DitherQuantizerClip, OffQuantiserOutputsSilence)
{
    // Off must give zeros even for NaN and infinity.
    const std::vector<float> x { 0.5f, -1.0f, inf, -inf, nanF, 1e-3f };
    auto configuredOff = makeQuantizer (48000.0, 0, 1, 1);
    DitherQuantizer neverConfigured {};

    for (auto* dq : { &configuredOff, &neverConfigured })
    {
        const auto out = quantise (*dq, { x }, 3);
        for (int32_t q : out[0])
            EXPECT_EQ (q, 0);

        // toFloat multiplies by invScale, which is 0 when off, so the 9.0 placeholders must become
        // 0.
        const int32_t ints[] = { 32767, -5 };
        float floats[] = { 9.0f, 9.0f };
        dq->toFloat (ints, floats, 2);
        EXPECT_EQ (floats[0], 0.0f);
        EXPECT_EQ (floats[1], 0.0f);
    }
}

// ---------------------------------------------------------------------------
// toFloat

TEST (DitherQuantizerToFloat, ScalesStepsExactly)
{
    struct Case
    {
        int mode;
        int32_t in;
        float expected;
    };
    // Each result is in * invScale and is exact in float. For example, 32767 / 32768 =
    // 0.999969482421875, and 8388607 / 8388608 fits float's 24-bit significand.
    const Case cases[] = {
        { 2, 32767, 0.999969482421875f },
        { 2, -32768, -1.0f },
        { 2, 1, 1.0f / 32768.0f },
        { 2, 0, 0.0f },
        { 1, 8388607, 0.99999988079071044921875f },
        { 1, -8388608, -1.0f },
        { 1, -1, -1.0f / 8388608.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " in " << c.in);
        const auto dq = makeQuantizer (44100.0, c.mode, 1, 0);
        float out = 9.0f;
        dq.toFloat (&c.in, &out, 1);
        EXPECT_EQ (out, c.expected);
    }
}

// ---------------------------------------------------------------------------
// Noise

TEST (DitherQuantizerNoise, MatchesSplitMix64Reference)
{
    // The first two outputs of SplitMix64 seeded with 0 (published reference
    // values): noise(0, 0) is their upper halves summed and centred.
    const double expected = (static_cast<double> (0xe220a8397b1dcdafULL >> 32)
                             + static_cast<double> (0x6e789e6aa1b965f4ULL >> 32) - 4294967295.0)
                            / 4294967296.0;
    // Exact equality holds because the expected value is built in double from the same integers
    // the generator sums.
    EXPECT_EQ (DitherQuantizer::noise (0, 0), expected);

    // Per-channel seeds and a far sample index, cross-checked with an
    // independent 64-bit integer implementation.
    const auto dq = makeQuantizer (44100.0, 2, 1, 0);
    // These seeds are fixed values derived by configure from processorSeed; any change to that
    // derivation changes all dithered output.
    EXPECT_EQ (dq.channelSeeds[0], 0x251da1cae80b8bdcULL);
    EXPECT_EQ (dq.channelSeeds[1], 0x6071c6567be79521ULL);
    EXPECT_EQ (DitherQuantizer::noise (dq.channelSeeds[0], 0), 0.5244297408498824);
    // A far index checks that the noise is a direct function of the index, with no state stepped
    // sample by sample.
    EXPECT_NEAR (DitherQuantizer::noise (dq.channelSeeds[1], 123456789), -0.1950803434010595, 1e-15);
}

TEST (DitherQuantizerNoise, IsTriangularZeroMeanAndWhite)
{
    const auto dq = makeQuantizer (44100.0, 2, 1, 0);
    // 2^20 draws give the tolerances below: the standard error of the mean is sqrt(1/6 / 2^20),
    // about 0.0004.
    constexpr uint64_t count = 1u << 20;
    const uint64_t base = 1ull << 40; // far into a long stream

    double sum = 0.0, sumSq = 0.0, lo = 0.0, hi = 0.0, lag1 = 0.0;
    uint64_t inner = 0;
    double previous = 0.0;
    for (uint64_t k = 0; k < count; ++k)
    {
        const double d = DitherQuantizer::noise (dq.channelSeeds[0], base + k);
        sum += d;
        sumSq += d * d;
        lo = std::min (lo, d);
        hi = std::max (hi, d);
        lag1 += d * previous;
        previous = d;
        // For a triangle on (-1, 1), P(|d| > 0.5) = 2 * 0.125 = 0.25, so 0.75 of the draws fall
        // inside.
        inner += std::abs (d) < 0.5 ? 1 : 0;
    }
    const double n = static_cast<double> (count);
    EXPECT_NEAR (sum / n, 0.0, 0.002);                 // about 5 standard errors
    EXPECT_NEAR (sumSq / n, 1.0 / 6.0, 0.002);         // two uniforms of variance 1/12
    EXPECT_GT (lo, -1.0);
    EXPECT_LT (hi, 1.0);
    EXPECT_LT (lo, -0.98);
    EXPECT_GT (hi, 0.98);
    EXPECT_NEAR (static_cast<double> (inner) / n, 0.75, 0.003); // triangle, not uniform (0.5)
    // The lag-one autocorrelation should be near zero, as it is for white noise.
    EXPECT_NEAR (lag1 / sumSq, 0.0, 0.005);
}

TEST (DitherQuantizerNoise, ChannelsAreUncorrelated)
{
    const auto dq = makeQuantizer (48000.0, 2, 1, 0);
    constexpr uint64_t count = 1u << 18;
    // Index 7 is read, so channelSeeds must hold at least eight seeds.
    const std::pair<int, int> pairs[] = { { 0, 1 }, { 1, 2 }, { 0, 7 }, { 3, 4 }, { 6, 7 } };

    for (const auto& [a, b] : pairs)
    {
        SCOPED_TRACE (testing::Message() << "channels " << a << " and " << b);
        ASSERT_NE (dq.channelSeeds[static_cast<size_t> (a)], dq.channelSeeds[static_cast<size_t> (b)]);
        double cross = 0.0, powerA = 0.0, powerB = 0.0;
        for (uint64_t k = 0; k < count; ++k)
        {
            const double x = DitherQuantizer::noise (dq.channelSeeds[static_cast<size_t> (a)], k);
            const double y = DitherQuantizer::noise (dq.channelSeeds[static_cast<size_t> (b)], k);
            cross += x * y;
            powerA += x * x;
            powerB += y * y;
        }
        // Standard error of the correlation is about 0.002.
        EXPECT_NEAR (cross / std::sqrt (powerA * powerB), 0.0, 0.01);
    }
}

// ---------------------------------------------------------------------------
// Streaming

TEST (DitherQuantizerStream, OutputIndependentOfBlockSize)
{
    struct Case
    {
        double rate;
        int mode, shaping;
    };
    // At 96 kHz shaping is refused, and mode 1 never shapes; block independence is checked with
    // and without feedback.
    const Case cases[] = { { 44100.0, 2, 1 }, { 48000.0, 2, 1 }, { 96000.0, 2, 1 }, { 44100.0, 1, 0 } };
    const uint64_t firstIndex = 987654321012ull;

    std::vector<std::vector<float>> x { randomSignal (10000, 0.8f, 1), randomSignal (10000, 0.8f, 2) };
    // Channel 0 becomes a sine plus a little noise, so the two channels differ; the assertion
    // below needs that.
    for (size_t j = 0; j < x[0].size(); ++j)
        x[0][j] = static_cast<float> (0.5 * std::sin (0.01 * static_cast<double> (j))) + 1e-3f * x[0][j];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " mode " << c.mode << " shaping " << c.shaping);
        auto whole = makeQuantizer (c.rate, c.mode, 1, c.shaping);
        const auto reference = quantise (whole, x, 10000, firstIndex);
        ASSERT_NE (reference[0], reference[1]);

        for (int blockSize : { 1, 7, 64, 4096 })
        {
            auto dq = makeQuantizer (c.rate, c.mode, 1, c.shaping);
            // Equality at block size 1 requires process to carry the error history between calls.
            EXPECT_EQ (quantise (dq, x, blockSize, firstIndex), reference) << "block size " << blockSize;
        }
    }
}

TEST (DitherQuantizerStream, NoiseFollowsSeedChannelAndAbsoluteIndex)
{
    const auto x = randomSignal (3000, 0.3f, 3);
    auto reference = makeQuantizer (44100.0, 2, 1, 1);
    // The same signal sits on both channels, starting at absolute index 5000.
    const auto stereo = quantise (reference, { x, x }, 3000, 5000);
    const auto& expected = stereo[0];

    // A fresh quantiser started at the same absolute index agrees ...
    auto same = makeQuantizer (44100.0, 2, 1, 1);
    EXPECT_EQ (quantise (same, { x }, 3000, 5000)[0], expected);
    // ... while the same input on the second channel gets other noise.
    EXPECT_NE (stereo[1], expected);

    auto otherSeed = makeQuantizer (44100.0, 2, 1, 1, processorSeed + 1);
    // A different seed must change the output, as must an index one later below.
    EXPECT_NE (quantise (otherSeed, { x }, 3000, 5000)[0], expected);
    auto otherIndex = makeQuantizer (44100.0, 2, 1, 1);
    EXPECT_NE (quantise (otherIndex, { x }, 3000, 5001)[0], expected);
}

TEST (DitherQuantizerStream, ReconfigureClearsHistoriesButKeepsNoiseIndex)
{
    const auto x = randomSignal (6000, 0.5f, 4);
    const std::vector<float> firstHalf (x.begin(), x.begin() + 3000);
    const std::vector<float> secondHalf (x.begin() + 3000, x.end());

    auto dq = makeQuantizer (48000.0, 2, 1, 1);
    quantise (dq, { firstHalf }, 512, 0);
    // Reconfiguring must zero the error histories while the caller keeps passing the running
    // index.
    dq.configure (48000.0, 2, 1, 1, processorSeed);
    for (const auto& history : dq.errorHistory)
        for (double e : history)
            EXPECT_EQ (e, 0.0);
    const auto continued = quantise (dq, { secondHalf }, 512, 3000)[0];

    auto fresh = makeQuantizer (48000.0, 2, 1, 1);
    // A fresh quantiser given the same index must match, so no other state survives configure.
    EXPECT_EQ (quantise (fresh, { secondHalf }, 512, 3000)[0], continued);
}

TEST (DitherQuantizerStream, ChannelsBeyondEighthUntouched)
{
    constexpr int channels = 10;
    constexpr int length = 256;
    constexpr int32_t sentinel = -777777;
    const auto x = randomSignal (length, 0.5f, 5);
    std::vector<std::vector<int32_t>> out (channels, std::vector<int32_t> (length, sentinel));
    std::vector<const float*> inPtrs (channels, x.data());
    std::vector<int32_t*> outPtrs;
    for (auto& o : out)
        outPtrs.push_back (o.data());

    auto dq = makeQuantizer (44100.0, 2, 1, 1);
    // Ten channels are passed, but only the first maxChannels may be written.
    dq.process (inPtrs.data(), outPtrs.data(), channels, length, 0);

    for (int c = 0; c < channels; ++c)
    {
        const bool touched = std::any_of (out[static_cast<size_t> (c)].begin(), out[static_cast<size_t> (c)].end(),
                                          [] (int32_t q) { return q != sentinel; });
        // Channels at or beyond maxChannels must keep the sentinel in every sample.
        EXPECT_EQ (touched, c < DitherQuantizer::maxChannels) << "channel " << c;
    }
}

// ---------------------------------------------------------------------------
// Noise shaping

// The total error (output minus input) is the white quantisation-plus-dither
// error (variance 1/4 step^2) shaped by the feedback filter. Both the filter
// built from the taps and the measured error spectrum must meet the design
// figures.
TEST (DitherQuantizerShaping, ErrorSpectrumMatchesDesign)
{
    struct Case
    {
        double rate;
        int shaping;
        double hz;
        double expectedDb;
    };
    // The expected dB values are the shaped error relative to white error: a dip near 3300 Hz, 0
    // dB near 10.5 to 10.8 kHz, and a rise at the top. Unshaped, every frequency reads 0 dB.
    const Case cases[] = {
        { 44100.0, 1, 0.0, -7.0 },
        { 44100.0, 1, 3300.0, -15.6 },
        { 44100.0, 1, 10500.0, 0.0 },
        { 44100.0, 1, 22050.0, 9.55 },
        { 48000.0, 1, 0.0, -7.75 },
        { 48000.0, 1, 3300.0, -16.4 },
        { 48000.0, 1, 10800.0, 0.0 },
        { 48000.0, 1, 21450.0, 8.76 },
        // Unshaped: the measurement itself reads flat.
        { 44100.0, 0, 0.0, 0.0 },
        { 44100.0, 0, 3300.0, 0.0 },
        { 44100.0, 0, 22050.0, 0.0 },
    };
    // 2^21 samples in segments of 2048 give 2047 averaged segments.
    constexpr size_t length = 1u << 21;
    constexpr int segment = 2048;
    constexpr double whiteErrorPower = 0.25; // TPDF 1/6 plus rounding 1/12
    const auto x = randomSignal (length, 0.25f, 6);

    double cachedRate = 0.0;
    int cachedShaping = -1;
    std::vector<double> error;
    DitherQuantizer dq;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz shaping " << c.shaping << " at " << c.hz << " Hz");
        // The signal is quantised once for each rate and shaping pair, and reused across that
        // pair's frequencies.
        if (c.rate != cachedRate || c.shaping != cachedShaping)
        {
            dq = makeQuantizer (c.rate, 2, 1, c.shaping);
            const auto q = quantise (dq, { x }, 4096)[0];
            error.resize (length);
            for (size_t j = 0; j < length; ++j)
                error[j] = q[j] - static_cast<double> (x[j]) * dq.scale;
            cachedRate = c.rate;
            cachedShaping = c.shaping;
        }

        EXPECT_NEAR (shapingResponseDb (dq, c.hz, c.rate), c.expectedDb, 0.5);
        // Dividing by the white error power makes an unshaped run read 0 dB.
        const double measuredDb = 10.0 * std::log10 (powerDensityAt (error, c.hz, c.rate, segment) / whiteErrorPower);
        EXPECT_NEAR (measuredDb, c.expectedDb, 0.5);
    }
}

TEST (DitherQuantizerShaping, ExtremesOfResponseWhereDesigned)
{
    struct Case
    {
        double rate;
        double minimumHz, minimumDb, maximumHz, maximumDb;
    };
    const Case cases[] = { { 44100.0, 3300.0, -15.6, 22050.0, 9.55 }, { 48000.0, 3300.0, -16.4, 21450.0, 8.76 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto dq = makeQuantizer (c.rate, 2, 1, 1);
        double minDb = 1e9, minHz = 0.0, maxDb = -1e9, maxHz = 0.0;
        // A 5 Hz grid up to Nyquist locates the minimum and maximum within the 100 Hz tolerance.
        for (double hz = 0.0; hz <= c.rate / 2.0; hz += 5.0)
        {
            const double db = shapingResponseDb (dq, hz, c.rate);
            if (db < minDb) { minDb = db; minHz = hz; }
            if (db > maxDb) { maxDb = db; maxHz = hz; }
        }
        EXPECT_NEAR (minHz, c.minimumHz, 100.0);
        EXPECT_NEAR (minDb, c.minimumDb, 0.5);
        EXPECT_NEAR (maxHz, c.maximumHz, 100.0);
        EXPECT_NEAR (maxDb, c.maximumDb, 0.5);
    }
}

// ---------------------------------------------------------------------------
// Real-time safety

TEST (DitherQuantizerRealtime, NoAllocation)
{
    constexpr int length = 4096;
    const auto left = randomSignal (length, 1.0f, 9);
    const auto right = randomSignal (length, 1.0f, 10);
    std::vector<int32_t> leftInts (length), rightInts (length);
    std::vector<float> leftOut (length), rightOut (length);
    const float* in[] = { left.data(), right.data() };
    int32_t* out[] = { leftInts.data(), rightInts.data() };
    DitherQuantizer dq;

    // The counter sees allocations for its lifetime, so all buffers are made above it.
    testing_support::AllocationCounter counter;
    // configure and setCeiling sit inside the counted region, so reconfiguring must not allocate
    // either.
    for (int mode : { 2, 1 })
    {
        dq.configure (44100.0, mode, 1, 1, processorSeed);
        dq.setCeiling (0.9);
        dq.process (in, out, 2, length, 0);
        dq.process (in, out, 2, length, length);
        dq.toFloat (leftInts.data(), leftOut.data(), length);
        dq.toFloat (rightInts.data(), rightOut.data(), length);
    }
    EXPECT_EQ (counter.count(), 0u);
}
