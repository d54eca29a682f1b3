/*
 * Tests Bs1770Loudness, its K-weighting design and logarithm helpers, and LoudnessHistogram.
 * playSines feeds sine programmes in 10 ms segments, and its callback lets a test read the meter
 * at exact times; feed hands planar channel pointers to one process call. Results are checked
 * against the published 48 kHz coefficients, EBU Tech 3341 and 3342 cases and libebur128, and
 * against each other across block sizes, channel slots, resets and failed prepares. The histogram
 * tests compare the bin-based percentile search with the full selection over the stored list,
 * including overlapping bins and counts beyond 32 bits.
 */
#include "common/TestNoise.h"
#include "engine/Bs1770Loudness.h"

#include "common/AllocationCounter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using pelorbank::engine::Bs1770Loudness;
using pelorbank::engine::energyToLufs;
using pelorbank::engine::linearToDb;
using pelorbank::engine::LoudnessHistogram;

namespace
{
constexpr double kPi = 3.14159265358979323846;
// NaN and the infinities probe prepare's rate and weight checks and the floors of the logarithm
// helpers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing_support::Noise;

// Converts a level in dB to an amplitude gain: -20 dB gives 0.1, and -23 dB gives about 0.0708.
double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

// Feeds planar channels to the core in one call.
void feed (Bs1770Loudness& core, std::vector<std::vector<float>>& channels, int offset, int n)
{
    // Eight slots cover the most channels prepare accepts, so channels.size() must not exceed
    // eight. The array is value-initialised, so every slot past channels.size() is null, which
    // process reads as a silent channel.
    std::array<const float*, 8> ptrs {};
    for (std::size_t c = 0; c < channels.size(); ++c)
        ptrs[c] = channels[c].data() + offset;
    // n may be zero; the block-size test passes zero-length calls through here.
    core.process (ptrs.data(), n);
}

//==============================================================================
// EBU Tech 3341 / 3342 test signals: 1 kHz sines given as peak dBFS per step.
// Every step is a whole number of 10 ms, which is 10 whole cycles of 1 kHz at
// any rate, so one 10 ms table, scaled per step, makes the whole signal.
struct Step
{
    // Peak level of the sine in dBFS, before any per-channel offset is added.
    double dbfs;
    // Duration, expected to be a whole number of 10 ms; it is rounded to segments, so 20.1 s plays
    // 2010 segments.
    double seconds;
};

struct SineProgramme
{
    int channels = 2;
    std::vector<double> channelDbfs; // per-channel offset; empty = 0 dB on all
    std::vector<Step> steps;
};

// Calls onSegment (segmentIndex) after each 10 ms fed.
template <typename OnSegment>
void playSines (Bs1770Loudness& core, double rate, const SineProgramme& p, OnSegment&& onSegment)
{
    // Samples per 10 ms, rounded: 441 at 44.1 kHz and 480 at 48 kHz.
    const int n = static_cast<int> (std::lround (rate / 100.0));
    // One 10 ms table of a unit-amplitude 1 kHz sine; a step at g dBFS is this table times
    // dbToGain (g).
    std::vector<float> unit (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        unit[static_cast<std::size_t> (i)] = static_cast<float> (std::sin (2.0 * kPi * 1000.0 * i / rate));

    // One buffer per channel, refilled at each step and fed unchanged for every segment of that
    // step.
    std::vector<std::vector<float>> buffers (static_cast<std::size_t> (p.channels), std::vector<float> (unit.size()));
    int64_t segment = 0;
    for (const auto& step : p.steps)
    {
        for (int c = 0; c < p.channels; ++c)
        {
            const double offset = p.channelDbfs.empty() ? 0.0 : p.channelDbfs[static_cast<std::size_t> (c)];
            // Step level plus channel offset: in case6 the centre gets 0 + -24 dB, a gain of about
            // 0.063.
            const auto g = static_cast<float> (dbToGain (step.dbfs + offset));
            for (std::size_t i = 0; i < unit.size(); ++i)
                buffers[static_cast<std::size_t> (c)][i] = g * unit[i];
        }
        const auto segments = std::lround (step.seconds * 100.0);
        for (long k = 0; k < segments; ++k)
        {
            feed (core, buffers, 0, n);
            // The segment index runs on across steps and starts at 0, so after segment k exactly
            // (k + 1) x 10 ms has been fed; segment 39 ends at 0.4 s.
            onSegment (segment++);
        }
    }
}

// Uses the default weights (null) and a list capacity of 131072 unless a test asks for others.
bool prepared (Bs1770Loudness& core, double rate, int channels = 2, int capacity = 131072)
{
    return core.prepare (rate, channels, nullptr, capacity);
}

//==============================================================================
TEST (Bs1770KWeighting, CoefficientsAt48kAreThePublishedBs1770Set)
{
    Bs1770Loudness core;
    ASSERT_TRUE (prepared (core, 48000.0));
    // Exact equality: at 48 kHz the stored coefficients must be the published values down to the
    // last digit.
    const auto k = core.coefficients();
    // ITU-R BS.1770-4, Tables 1 and 2.
    EXPECT_EQ (k.b0, 1.53512485958697);
    EXPECT_EQ (k.b1, -2.69169618940638);
    EXPECT_EQ (k.b2, 1.19839281085285);
    EXPECT_EQ (k.a1, -1.69065929318241);
    EXPECT_EQ (k.a2, 0.73248077421585);
    EXPECT_EQ (k.highPassA1, -1.99004745483398);
    EXPECT_EQ (k.highPassA2, 0.99007225036621);
}

// The stored rows must be the design's own results, and the design must
// reproduce the published set: a typo in either shows up here.
TEST (Bs1770KWeighting, StoredRatesMatchTheDesign)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Bs1770Loudness core;
        ASSERT_TRUE (prepared (core, rate));
        const auto s = core.coefficients();
        // designKWeighting computes the filter for any rate; the row the prepared core stores must
        // agree with it within a few units of the last digit.
        const auto d = Bs1770Loudness::designKWeighting (rate);
        const double tol = rate == 48000.0 ? 1e-14 : 1e-15; // published set has 15 significant digits
        EXPECT_NEAR (s.b0, d.b0, 2 * tol);
        EXPECT_NEAR (s.b1, d.b1, 3 * tol);
        EXPECT_NEAR (s.b2, d.b2, 2 * tol);
        EXPECT_NEAR (s.a1, d.a1, 2 * tol);
        EXPECT_NEAR (s.a2, d.a2, tol);
        EXPECT_NEAR (s.highPassA1, d.highPassA1, 2 * tol);
        EXPECT_NEAR (s.highPassA2, d.highPassA2, tol);
    }
}

TEST (Bs1770KWeighting, TanSeriesMatchesLibmOnBothBranches)
{
    // The test compares a ratio rather than a difference, so inputs near pi/2 are judged by
    // relative error, as the small ones are; tan (1.55) is about 48.
    for (double x : { 1e-6, 0.003, 0.1, 0.5, 0.66, 0.78, 0.79, 1.0, 1.3, 1.55 })
        EXPECT_NEAR (pelorbank::engine::tanSeries (x) / std::tan (x), 1.0, 4e-16) << x;
}

TEST (Bs1770Logarithms, MatchLog10AndMapMissingValuesToTheirFloors)
{
    for (double x : { 1e-300, 1e-12, 0.001, 0.5, 0.75, 1.0, 1.9999, 3.0, 1e7, 1e300 })
    {
        // energyToLufs is -0.691 + 10 log10 of the energy, and linearToDb is 20 log10 of the
        // amplitude; both are checked across inputs from 1e-300 to 1e300.
        EXPECT_NEAR (energyToLufs (x), -0.691 + 10.0 * std::log10 (x), 1e-12) << x;
        EXPECT_NEAR (linearToDb (x), 20.0 * std::log10 (x), 2e-12) << x;
    }
    // At an input of 1 both must return their exact values, with no rounding left from the
    // logarithm.
    EXPECT_EQ (linearToDb (1.0), 0.0);
    EXPECT_EQ (energyToLufs (1.0), -0.691);
    // Zero, negative, NaN and -inf inputs read as -inf LUFS, while linearToDb maps the same inputs
    // to one fixed finite floor.
    for (double x : { 0.0, -1.0, kNaN, -kInf })
    {
        EXPECT_EQ (energyToLufs (x), -kInf) << x;
        EXPECT_EQ (linearToDb (x), -12041.199826559248) << x;
    }
    // Both helpers pass +inf through unchanged.
    EXPECT_EQ (energyToLufs (kInf), kInf);
    EXPECT_EQ (linearToDb (kInf), kInf);
}

//==============================================================================
struct ToneLevel
{
    const char* name;
    float amplitude;
    // True means the right channel carries the same tone; false means it stays silent.
    bool rightChannel;
    double expectedLufs;
};

// BS.1770: a full-scale 997 Hz sine in both channels of a stereo pair reads 0 LUFS.
TEST (Bs1770Loudness, SineLevelsAt48k)
{
    // Loudness follows channel energy: the left channel alone halves it, 10 log10 (0.5) = -3.0103
    // LU, and amplitude 0.1 lowers it by 20 dB.
    const ToneLevel cases[] = {
        { "full scale, both channels", 1.0f, true, 0.0 },
        { "full scale, left only", 1.0f, false, -3.0103 },
        { "amplitude 0.1, both channels", 0.1f, true, -20.0 },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        Bs1770Loudness core;
        ASSERT_TRUE (prepared (core, 48000.0));
        std::vector<std::vector<float>> buf (2, std::vector<float> (48000));
        for (int i = 0; i < 48000; ++i)
        {
            const auto x = tc.amplitude * static_cast<float> (std::sin (2.0 * kPi * 997.0 * i / 48000.0));
            buf[0][static_cast<std::size_t> (i)] = x;
            buf[1][static_cast<std::size_t> (i)] = tc.rightChannel ? x : 0.0f;
        }
        feed (core, buf, 0, 48000);
        // After one second the 400 ms momentary window holds only the steady tone.
        EXPECT_NEAR (energyToLufs (core.momentaryEnergy), tc.expectedLufs, 0.001);
    }
}

TEST (Bs1770Loudness, SilenceHasNoLoudness)
{
    Bs1770Loudness core;
    ASSERT_TRUE (prepared (core, 48000.0));
    std::vector<std::vector<float>> buf (2, std::vector<float> (48000 * 4, 0.0f));
    feed (core, buf, 0, 48000 * 4);
    // Four seconds of zeros leave both windowed energies at exactly zero; with no block above the
    // absolute gate, integrated loudness and range report -inf.
    EXPECT_EQ (core.momentaryEnergy, 0.0);
    EXPECT_EQ (core.shortTermEnergy, 0.0);
    EXPECT_EQ (energyToLufs (core.momentaryEnergy), -kInf);
    EXPECT_EQ (core.integratedLufs(), -kInf);
    EXPECT_EQ (core.loudnessRange(), -kInf);
}

TEST (Bs1770Loudness, SegmentIsTenMillisecondsRoundedHalfUp)
{
    // Segment length is rate / 100 rounded half up: 22050 gives 220.5, so 221, and 11025 gives
    // 110.25, so 110.
    const std::pair<double, int> cases[] = { { 8000.0, 80 }, { 11025.0, 110 }, { 22050.0, 221 },
                                             { 44100.0, 441 }, { 768000.0, 7680 } };
    for (const auto& [rate, samples] : cases)
    {
        Bs1770Loudness core;
        // One channel and capacity 0 are enough here, since only the segment length is read.
        ASSERT_TRUE (prepared (core, rate, 1, 0));
        EXPECT_EQ (core.segmentLength(), samples) << rate;
    }
}

TEST (Bs1770Loudness, GatedValuesStartAtTheFirstWholeWindow)
{
    // The first 400 ms gating block ends at 0.4 s, the first 3 s short-term
    // value at 3 s: one segment earlier nothing has been measured.
    Bs1770Loudness core;
    ASSERT_TRUE (prepared (core, 48000.0));
    SineProgramme p { 2, {}, { { -20.0, 3.0 } } };
    playSines (core, 48000.0, p, [&] (int64_t segment) {
        // Segment 38 ends at 390 ms, one segment before the first 400 ms block can be complete;
        // segment 39 ends at 400 ms.
        if (segment == 38)
            EXPECT_EQ (core.integratedLufs(), -kInf);
        if (segment == 39)
            EXPECT_NEAR (core.integratedLufs(), -20.0, 0.01);
        // Segment 299 ends at 3 s, the first whole short-term window; a steady tone then gives a
        // range of exactly 0.
        if (segment == 298)
            EXPECT_EQ (core.loudnessRange(), -kInf);
        if (segment == 299)
            EXPECT_EQ (core.loudnessRange(), 0.0);
    });
}

TEST (Bs1770Loudness, AbsoluteGateAtMinus70Lufs)
{
    // Levels 0.1 dB either side of -70. A stereo sine with a peak of L dBFS reads L LUFS, as
    // SineLevelsAt48k shows at 0 and -20.
    for (const auto& [level, passes] : { std::pair { -69.9, true }, std::pair { -70.1, false } })
    {
        SCOPED_TRACE (level);
        Bs1770Loudness core;
        ASSERT_TRUE (prepared (core, 48000.0));
        playSines (core, 48000.0, { 2, {}, { { level, 5.0 } } }, [] (int64_t) {});
        if (passes)
        {
            EXPECT_NEAR (core.integratedLufs(), level, 0.01);
            EXPECT_NEAR (core.loudnessRange(), 0.0, 1e-9);
        }
        else
        {
            // Below the gate no block is kept, so both results stay at -inf.
            EXPECT_EQ (core.integratedLufs(), -kInf);
            EXPECT_EQ (core.loudnessRange(), -kInf);
        }
    }
}

TEST (Bs1770Loudness, DefaultSurroundWeights)
{
    // 5 channels L R C Ls Rs: surrounds weigh 1.41; 6 channels: the LFE (4th) weighs 0.
    Bs1770Loudness five;
    ASSERT_TRUE (prepared (five, 48000.0, 5));
    // channelWeights exposes eight entries; slots past the channel count read 0.
    EXPECT_EQ (std::vector<double> (five.channelWeights(), five.channelWeights() + 8),
               (std::vector<double> { 1, 1, 1, 1.41, 1.41, 0, 0, 0 }));

    Bs1770Loudness six;
    ASSERT_TRUE (prepared (six, 48000.0, 6));
    // Only the fourth channel, the LFE of a six-channel layout, plays at full scale, while the
    // others sit at -200 dBFS. With the LFE weighted 0, the momentary reading falls below -150
    // LUFS and no block passes the absolute gate.
    SineProgramme lfeOnly { 6, { -200, -200, -200, 0, -200, -200 }, { { 0.0, 2.0 } } };
    playSines (six, 48000.0, lfeOnly, [] (int64_t) {});
    EXPECT_LT (energyToLufs (six.momentaryEnergy), -150.0);
    EXPECT_EQ (six.integratedLufs(), -kInf);
}

TEST (Bs1770Loudness, BadSamplesCountAsSilence)
{
    // NaN, infinities and subnormals must read exactly like zeros; a null
    // channel pointer reads as a silent channel.
    const int n = 48000;
    std::vector<std::vector<float>> clean (2, std::vector<float> (n)), dirty;
    Noise noise;
    for (int i = 0; i < n; ++i)
        clean[0][static_cast<std::size_t> (i)] = clean[1][static_cast<std::size_t> (i)] = 0.5f * noise.next();
    // Quiet NaN, both infinities, the smallest subnormal, and a negative subnormal, since 1e-39
    // lies below the smallest normal float.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                          -1e-39f };
    dirty = clean;
    // Every 97th sample, alternating between left and right, takes the next bad value in turn;
    // clean gets 0 at the same place, so the two cores must give equal bits.
    for (int i = 0; i < n; i += 97)
    {
        dirty[static_cast<std::size_t> (i % 2)][static_cast<std::size_t> (i)] = bad[(i / 97) % 5];
        clean[static_cast<std::size_t> (i % 2)][static_cast<std::size_t> (i)] = 0.0f;
    }

    Bs1770Loudness a, b;
    ASSERT_TRUE (prepared (a, 48000.0));
    ASSERT_TRUE (prepared (b, 48000.0));
    feed (a, clean, 0, n);
    feed (b, dirty, 0, n);
    EXPECT_EQ (a.momentaryEnergy, b.momentaryEnergy);
    EXPECT_EQ (a.integratedLufs(), b.integratedLufs());

    // Left alone versus left plus a null right channel.
    Bs1770Loudness c, d;
    ASSERT_TRUE (prepared (c, 48000.0));
    ASSERT_TRUE (prepared (d, 48000.0));
    std::vector<float> zeros (n, 0.0f);
    const float* withZeros[] = { clean[0].data(), zeros.data() };
    const float* withNull[] = { clean[0].data(), nullptr };
    // A null right pointer must read exactly like a buffer of zeros.
    c.process (withZeros, n);
    d.process (withNull, n);
    EXPECT_EQ (c.momentaryEnergy, d.momentaryEnergy);
    // A non-zero reading keeps the equality above from passing with both cores silent.
    EXPECT_GT (d.momentaryEnergy, 0.0);
}

// Channels are filtered in packed pairs and singly; the same signal must give
// the same bits in any slot of any layout.
TEST (Bs1770Loudness, EveryChannelSlotMeasuresAlike)
{
    const int n = 48000;
    std::vector<float> x (n);
    Noise noise;
    for (auto& v : x)
        v = 0.4f * noise.next();

    Bs1770Loudness mono;
    ASSERT_TRUE (prepared (mono, 48000.0, 1));
    const float* monoPtrs[] = { x.data() };
    mono.process (monoPtrs, n);
    ASSERT_GT (mono.momentaryEnergy, 0.0);

    for (int channels : { 2, 3, 8 })
        for (int slot = 0; slot < channels; ++slot)
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, slot " << slot);
            Bs1770Loudness core;
            ASSERT_TRUE (prepared (core, 48000.0, channels));
            std::array<const float*, 8> ptrs {};
            // Only this slot carries the noise; the other pointers stay null and read as silence.
            ptrs[static_cast<std::size_t> (slot)] = x.data();
            core.process (ptrs.data(), n);
            // EXPECT_EQ on doubles: the result must match the mono core to the bit, whichever slot
            // and layout carries the signal.
            EXPECT_EQ (core.momentaryEnergy, mono.momentaryEnergy);
            EXPECT_EQ (core.integratedLufs(), mono.integratedLufs());
        }
}

TEST (Bs1770Loudness, BlockSizeDoesNotChangeTheResult)
{
    // The engine feeds one sample at a time, the meter whole host blocks.
    const int n = 48000 * 5;
    std::vector<std::vector<float>> buf (2, std::vector<float> (n));
    Noise noise;
    for (int i = 0; i < n; ++i)
    {
        // The level alternates every 24000 samples (0.5 s) between 0.6 and 0.05, so gating and
        // range see changing blocks.
        const float env = (i / 24000) % 2 ? 0.05f : 0.6f;
        buf[0][static_cast<std::size_t> (i)] = env * noise.next();
        buf[1][static_cast<std::size_t> (i)] = env * noise.next();
    }

    Bs1770Loudness whole, odd, single;
    ASSERT_TRUE (prepared (whole, 48000.0));
    ASSERT_TRUE (prepared (odd, 48000.0));
    ASSERT_TRUE (prepared (single, 48000.0));
    feed (whole, buf, 0, n);
    for (int done = 0, k = 0; done < n; ++k)
    {
        // Lengths of (k x 7919) mod 1500 run from 0 to 1499 in a scattered order; k = 0 makes a
        // zero-length call first, and the last call is cut to the samples left.
        const int len = std::min ((k * 7919) % 1500, n - done); // includes zero-length calls
        feed (odd, buf, done, len);
        done += len;
    }
    for (int i = 0; i < n; ++i)
        feed (single, buf, i, 1);

    for (auto* other : { &odd, &single })
    {
        // Every result must be bit-identical to the single-call run.
        EXPECT_EQ (other->momentaryEnergy, whole.momentaryEnergy);
        EXPECT_EQ (other->shortTermEnergy, whole.shortTermEnergy);
        EXPECT_EQ (other->integratedLufs(), whole.integratedLufs());
        EXPECT_EQ (other->loudnessRange(), whole.loudnessRange());
    }
}

TEST (Bs1770Loudness, ResetStartsAFreshMeasurement)
{
    // A loud first measurement must leave nothing behind in the bins or the list.
    for (int capacity : { 0, 131072 })
    {
        SCOPED_TRACE (capacity);
        Bs1770Loudness used, fresh;
        // Capacity 0 keeps the values in the histogram only; 131072 uses the exact list.
        ASSERT_TRUE (prepared (used, 48000.0, 2, capacity));
        ASSERT_TRUE (prepared (fresh, 48000.0, 2, capacity));
        // Twelve seconds at -5 then -40 dBFS fill the windows, bins and list with values the
        // second programme never produces.
        playSines (used, 48000.0, { 2, {}, { { -5.0, 6.0 }, { -40.0, 6.0 } } }, [] (int64_t) {});
        used.reset();
        EXPECT_EQ (used.momentaryEnergy, 0.0);
        EXPECT_EQ (used.integratedLufs(), -kInf);
        EXPECT_EQ (used.loudnessRange(), -kInf);

        const SineProgramme second { 2, {}, { { -30.0, 5.0 }, { -24.0, 5.0 } } };
        playSines (used, 48000.0, second, [] (int64_t) {});
        playSines (fresh, 48000.0, second, [] (int64_t) {});
        // Matching a fresh core to the bit shows that reset cleared every window and every gated
        // value.
        EXPECT_EQ (used.integratedLufs(), fresh.integratedLufs());
        EXPECT_EQ (used.loudnessRange(), fresh.loudnessRange());
        EXPECT_EQ (used.shortTermEnergy, fresh.shortTermEnergy);
    }
}

TEST (Bs1770Loudness, ProcessingAndReadingNeverAllocate)
{
    Bs1770Loudness core;
    ASSERT_TRUE (prepared (core, 48000.0));
    std::vector<std::vector<float>> buf (2, std::vector<float> (48000 * 4));
    Noise noise;
    for (auto& ch : buf)
        for (auto& x : ch)
            x = 0.3f * noise.next();

    testing_support::AllocationCounter counter;
    feed (core, buf, 0, 48000 * 4);
    // Storing into a volatile keeps the reads from being dropped, so they are counted too.
    volatile double sink = core.integratedLufs() + core.loudnessRange();
    // reset is also inside the counted region.
    core.reset();
    sink = sink + core.integratedLufs();
    (void) sink;
    EXPECT_EQ (counter.count(), 0u);
}

//==============================================================================
struct PrepareCase
{
    const char* name;
    double rate;
    int channels;
    std::vector<double> weights; // empty = defaults
    int capacity;
    bool accepted;
};

TEST (Bs1770Prepare, RejectsOutOfRangeArguments)
{
    // Accepted: rates from 8 kHz to 768 kHz, 1 to 8 channels, a capacity of 0 or more, and each
    // weight from 0 to 16; a NaN rate or weight is rejected.
    const PrepareCase cases[] = {
        { "lowest rate", 8000.0, 2, {}, 0, true },
        { "highest rate", 768000.0, 2, {}, 0, true },
        { "rate below 8 kHz", 7999.0, 2, {}, 0, false },
        { "rate above 768 kHz", 768001.0, 2, {}, 0, false },
        { "NaN rate", kNaN, 2, {}, 0, false },
        { "infinite rate", kInf, 2, {}, 0, false },
        { "no channels", 48000.0, 0, {}, 0, false },
        { "one channel", 48000.0, 1, {}, 0, true },
        { "eight channels", 48000.0, 8, {}, 0, true },
        { "nine channels", 48000.0, 9, {}, 0, false },
        { "negative capacity", 48000.0, 2, {}, -1, false },
        { "weight 16", 48000.0, 2, { 1.0, 16.0 }, 0, true },
        { "weight 0", 48000.0, 2, { 0.0, 1.0 }, 0, true },
        { "weight 16.5", 48000.0, 2, { 1.0, 16.5 }, 0, false },
        { "weight -0.1", 48000.0, 2, { -0.1, 1.0 }, 0, false },
        { "weight NaN", 48000.0, 2, { 1.0, kNaN }, 0, false },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        Bs1770Loudness core;
        EXPECT_EQ (core.prepare (tc.rate, tc.channels, tc.weights.empty() ? nullptr : tc.weights.data(), tc.capacity),
                   tc.accepted);
        // A rejected prepare leaves channelCount at 0.
        EXPECT_EQ (core.channelCount(), tc.accepted ? tc.channels : 0);
    }
}

TEST (Bs1770Prepare, FailureLeavesTheCoreInertWithItsLastResults)
{
    Bs1770Loudness core;
    ASSERT_TRUE (prepared (core, 48000.0));
    playSines (core, 48000.0, { 2, {}, { { -20.0, 4.0 } } }, [] (int64_t) {});
    const double integrated = core.integratedLufs();
    const double shortTerm = core.shortTermEnergy;
    ASSERT_NEAR (integrated, -20.0, 0.01);

    const double badWeights[] = { 1.0, -0.1 };
    // A negative weight makes the prepare at 44.1 kHz fail.
    EXPECT_FALSE (core.prepare (44100.0, 2, badWeights, 0));
    // The core must then ignore a full-scale programme, keep its -20 LUFS results and keep the 48
    // kHz coefficients.
    playSines (core, 48000.0, { 2, {}, { { 0.0, 4.0 } } }, [] (int64_t) {});
    EXPECT_EQ (core.integratedLufs(), integrated);
    EXPECT_EQ (core.shortTermEnergy, shortTerm);
    EXPECT_EQ (core.coefficients().b0, 1.53512485958697); // design of the failed rate not applied
}

// An unprepared core ignores input and reports nothing.
TEST (Bs1770Prepare, UnpreparedCoreIsInert)
{
    Bs1770Loudness core;
    std::vector<float> x (4800, 1.0f);
    const float* ptrs[] = { x.data(), x.data() };
    // Before prepare, neither process nor reset may change anything.
    core.process (ptrs, 4800);
    core.reset();
    EXPECT_EQ (core.momentaryEnergy, 0.0);
    EXPECT_EQ (core.integratedLufs(), -kInf);
    EXPECT_EQ (core.loudnessRange(), -kInf);
}

//==============================================================================
// EBU Tech 3341 minimum requirements, at 44.1 and 48 kHz. The standard's
// tolerance is +-0.1 LU.
enum class Check
{
    steady,            // M, S and I at the end
    integrated,        // I at the end
    shortTermConstant, // S at every 10 ms from 3 s on
    momentaryConstant, // M at every 10 ms from 0.4 s on
};

struct Tech3341Case
{
    const char* name;
    SineProgramme programme;
    Check check;
    double expected;
};

// Cycles through period until the steps add up to at least seconds; the 1e-9 slack stops a float
// sum that lands just under the end from adding one more step. Example: 1.34 s and 1.66 s towards
// 20 s give 14 steps, 21 s in all. period must be non-empty and its durations positive.
std::vector<Step> repeat (std::vector<Step> period, double seconds)
{
    std::vector<Step> out;
    double t = 0.0;
    for (std::size_t i = 0; t < seconds - 1e-9; i = (i + 1) % period.size())
    {
        out.push_back (period[i]);
        t += period[i].seconds;
    }
    return out;
}

// Case 9 repeats a 3 s period, the length of the short-term window, so every whole window holds
// the same energy; case 12 repeats 0.4 s, the momentary window.
const Tech3341Case tech3341Cases[] = {
    { "case1", { 2, {}, { { -23.0, 20.0 } } }, Check::steady, -23.0 },
    { "case2", { 2, {}, { { -33.0, 20.0 } } }, Check::steady, -33.0 },
    { "case3", { 2, {}, { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } } }, Check::integrated, -23.0 },
    { "case4",
      { 2, {}, { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } } },
      Check::integrated, -23.0 },
    { "case5", { 2, {}, { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } } }, Check::integrated, -23.0 },
    // 5.0: L R at -28, C at -24, Ls Rs at -30 dBFS.
    { "case6", { 5, { -28.0, -28.0, -24.0, -30.0, -30.0 }, { { 0.0, 20.0 } } }, Check::integrated, -23.0 },
    { "case9", { 2, {}, repeat ({ { -20.0, 1.34 }, { -30.0, 1.66 } }, 20.0) }, Check::shortTermConstant, -23.0 },
    { "case12", { 2, {}, repeat ({ { -20.0, 0.18 }, { -30.0, 0.22 } }, 20.0) }, Check::momentaryConstant, -23.0 },
};

class Tech3341 : public ::testing::TestWithParam<std::tuple<Tech3341Case, double>>
{
};

TEST_P (Tech3341, WithinTolerance)
{
    // Not a structured binding: the lambda below captures the case, and
    // C++17 captures no binding.
    const Tech3341Case& tc = std::get<0> (GetParam());
    const double rate = std::get<1> (GetParam());
    constexpr double tolerance = 0.1;
    Bs1770Loudness core;
    ASSERT_TRUE (prepared (core, rate, tc.programme.channels));
    double worst = 0.0;
    playSines (core, rate, tc.programme, [&] (int64_t segment) {
        // From segment 299 (3 s fed) every short-term value must lie within tolerance; momentary
        // values must do so from segment 39 (0.4 s).
        if (tc.check == Check::shortTermConstant && segment >= 299)
            worst = std::max (worst, std::abs (energyToLufs (core.shortTermEnergy) - tc.expected));
        if (tc.check == Check::momentaryConstant && segment >= 39)
            worst = std::max (worst, std::abs (energyToLufs (core.momentaryEnergy) - tc.expected));
    });
    EXPECT_LE (worst, tolerance);
    if (tc.check == Check::steady)
    {
        EXPECT_NEAR (energyToLufs (core.momentaryEnergy), tc.expected, tolerance);
        EXPECT_NEAR (energyToLufs (core.shortTermEnergy), tc.expected, tolerance);
        // A steady tone gives equal short-term values, so the range is 0.
        EXPECT_NEAR (core.loudnessRange(), 0.0, 1e-9);
    }
    // Integrated loudness is checked for the steady and integrated cases only, not for the two
    // constant-window cases.
    if (tc.check != Check::shortTermConstant && tc.check != Check::momentaryConstant)
        EXPECT_NEAR (core.integratedLufs(), tc.expected, tolerance);
}

// Test names end in the whole rate, as in case1_44100.
std::string rateName (double rate) { return std::to_string (static_cast<int> (rate)); }

// gtest prints a case by its label instead of its raw bytes.
void PrintTo (const Tech3341Case& c, std::ostream* os) { *os << c.name; }

// Each of the eight cases runs at 44.1 and 48 kHz, which makes 16 tests.
INSTANTIATE_TEST_SUITE_P (Bs1770, Tech3341,
                          ::testing::Combine (::testing::ValuesIn (tech3341Cases), ::testing::Values (44100.0, 48000.0)),
                          [] (const auto& info) {
                              return std::string (std::get<0> (info.param).name) + "_" + rateName (std::get<1> (info.param));
                          });

//==============================================================================
// EBU Tech 3342 loudness range cases 1 to 4; tolerance +-1 LU.
struct Tech3342Case
{
    const char* name;
    std::vector<Step> steps;
    double expectedRange;
};

// Two-plateau cases expect the level difference as the range: -20 then -30 gives 10 LU.
const Tech3342Case tech3342Cases[] = {
    { "case1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, 10.0 },
    { "case2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, 5.0 },
    { "case3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, 20.0 },
    { "case4", { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, 15.0 },
};

class Tech3342 : public ::testing::TestWithParam<std::tuple<Tech3342Case, double>>
{
};

TEST_P (Tech3342, WithinTolerance)
{
    // A structured binding is allowed here, because no lambda captures it.
    const auto& [tc, rate] = GetParam();
    Bs1770Loudness core;
    ASSERT_TRUE (prepared (core, rate));
    playSines (core, rate, { 2, {}, tc.steps }, [] (int64_t) {});
    // The range must lie within 1 LU, the Tech 3342 tolerance.
    EXPECT_NEAR (core.loudnessRange(), tc.expectedRange, 1.0);
}

void PrintTo (const Tech3342Case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P (Bs1770, Tech3342,
                          ::testing::Combine (::testing::ValuesIn (tech3342Cases), ::testing::Values (44100.0, 48000.0)),
                          [] (const auto& info) {
                              return std::string (std::get<0> (info.param).name) + "_" + rateName (std::get<1> (info.param));
                          });

//==============================================================================
// Programmes for comparisons: noise or a mix of tones, stereo, on level
// plateaus with a pause, so that both gates have work to do. libebur128 takes
// a short-term value for the range every 1 s where this core takes one every
// 100 ms; the plateaus keep both percentiles away from the level changes,
// where that difference in sampling would show.
enum class Material
{
    noise,
    tones
};

// 48 s of programme, split into the plateaus below.
constexpr double programmeSeconds = 48.0;

std::vector<std::vector<float>> makeProgramme (Material m, double rate)
{
    const auto n = static_cast<std::size_t> (rate * programmeSeconds);
    std::vector<std::vector<float>> out (2, std::vector<float> (n));
    // (end in seconds, level in dB): the quietest plateau first and the pause
    // between loud ones, so few level changes read below the quiet plateau.
    const std::pair<double, double> plateaus[] = { { 14, -30 }, { 24, -16 }, { 29, -90 }, { 40, -20 }, { 48, -24 } };
    Noise noise;
    double lp0 = 0.0, lp1 = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        double db = plateaus[0].second;
        for (const auto& [end, level] : plateaus)
            if (t < end)
            {
                db = level;
                break;
            }
        const double g = dbToGain (db);
        double l, r;
        if (m == Material::noise)
        {
            // Gently low-passed noise: more like music than white noise.
            lp0 += 0.3 * (noise.next() - lp0);
            // Each channel runs its own one-pole low-pass, coefficient 0.3, on separate noise
            // draws.
            lp1 += 0.3 * (noise.next() - lp1);
            // The right channel adds half of the left's filtered noise, so the two channels are
            // partly correlated.
            l = 3.0 * lp0;
            r = 3.0 * lp1 + 0.5 * lp0;
        }
        else
        {
            // Different tones per channel, from 55 Hz to 15 kHz, covering both the low and the
            // high end of the K-weighting curve.
            l = 0.6 * std::sin (2 * kPi * 55.0 * t) + 0.3 * std::sin (2 * kPi * 1250.0 * t)
                + 0.2 * std::sin (2 * kPi * 7000.0 * t);
            r = 0.5 * std::sin (2 * kPi * 180.0 * t) + 0.4 * std::sin (2 * kPi * 3100.0 * t)
                + 0.1 * std::sin (2 * kPi * 15000.0 * t);
        }
        out[0][i] = static_cast<float> (g * l);
        out[1][i] = static_cast<float> (g * r);
    }
    return out;
}

struct Measured
{
    double integrated;
    double range;
};

Measured measureWithLibebur128 (const std::vector<std::vector<float>>& x, double rate)
{
    // ebur128_destroy takes the address of the state pointer, which is why the deleter is a
    // lambda.
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> st (
        ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    // libebur128 takes interleaved frames, whereas the core takes planar channels.
    std::vector<float> interleaved (x[0].size() * 2);
    for (std::size_t i = 0; i < x[0].size(); ++i)
    {
        interleaved[2 * i] = x[0][i];
        interleaved[2 * i + 1] = x[1][i];
    }
    ebur128_add_frames_float (st.get(), interleaved.data(), x[0].size());
    Measured m {};
    // libebur128's global (integrated) loudness and loudness range serve as the reference.
    ebur128_loudness_global (st.get(), &m.integrated);
    ebur128_loudness_range (st.get(), &m.range);
    return m;
}

class Libebur128Agreement : public ::testing::TestWithParam<std::tuple<Material, double>>
{
};

TEST_P (Libebur128Agreement, IntegratedAndRange)
{
    const auto [material, rate] = GetParam();
    auto x = makeProgramme (material, rate);
    const Measured oracle = measureWithLibebur128 (x, rate);

    Bs1770Loudness core;
    ASSERT_TRUE (prepared (core, rate));
    feed (core, x, 0, static_cast<int> (x[0].size()));
    const double integrated = core.integratedLufs();
    const double range = core.loudnessRange();
    // The tolerance is 0.05 LU for integrated loudness and 0.1 LU for range; the deviations are
    // also recorded as test properties and printed.
    EXPECT_NEAR (integrated, oracle.integrated, 0.05);
    EXPECT_NEAR (range, oracle.range, 0.1);
    RecordProperty ("integratedDeviation", std::to_string (integrated - oracle.integrated));
    RecordProperty ("rangeDeviation", std::to_string (range - oracle.range));
    std::printf ("    I %.4f vs %.4f (%+.1e)  LRA %.4f vs %.4f (%+.1e)\n", integrated, oracle.integrated,
                 integrated - oracle.integrated, range, oracle.range, range - oracle.range);
}

void PrintTo (Material m, std::ostream* os) { *os << (m == Material::noise ? "noise" : "tones"); }

// Two materials at three rates, which makes six tests.
INSTANTIATE_TEST_SUITE_P (Bs1770, Libebur128Agreement,
                          ::testing::Combine (::testing::Values (Material::noise, Material::tones),
                                              ::testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& info) {
                              return std::string (std::get<0> (info.param) == Material::noise ? "noise" : "tones") + "_"
                                   + rateName (std::get<1> (info.param));
                          });

//==============================================================================
// The exact list and the histograms must tell the same story: capacity 0 is
// all histogram, a small capacity overflows into the histogram mid-way.
TEST (Bs1770Histogram, ExactAndHistogramPathsAgree)
{
    auto x = makeProgramme (Material::noise, 48000.0);
    // 48 s at one value per 100 ms is far below 131072, so the exact core keeps every value in its
    // list.
    const int n = static_cast<int> (x[0].size());
    Bs1770Loudness exact;
    ASSERT_TRUE (prepared (exact, 48000.0, 2, 131072));
    feed (exact, x, 0, n);
    // Capacity 100 fills after about 10 s, so the rest of the 48 s goes into the histogram.
    for (int capacity : { 0, 100 })
    {
        SCOPED_TRACE (capacity);
        Bs1770Loudness binned;
        ASSERT_TRUE (prepared (binned, 48000.0, 2, capacity));
        feed (binned, x, 0, n);
        EXPECT_NEAR (binned.integratedLufs(), exact.integratedLufs(), 0.01);
        EXPECT_NEAR (binned.loudnessRange(), exact.loudnessRange(), 0.01);
    }
}

// Values 0.1 LU apart: each sits alone in its bin, so both paths must return
// exactly the value at the nearest rank to 0.10 (j - 1) and 0.95 (j - 1).
TEST (Bs1770Histogram, PercentileRanksOnBothPaths)
{
    struct RankCase
    {
        int j;
        int lo;
        int hi;
    };
    // Nearest ranks: j = 10 gives 0.9 -> 1 and 8.55 -> 9, and j = 100 gives 9.9 -> 10 and 94.05 ->
    // 94.
    for (const auto& rc : { RankCase { 1, 0, 0 }, RankCase { 2, 0, 1 }, RankCase { 10, 1, 9 }, RankCase { 100, 10, 94 } })
    {
        std::vector<double> energies;
        // For these j, (k x 37) mod j visits each of 0 to j - 1 once, so the values are -50,
        // -49.9, ... LUFS in shuffled order; adding 0.691 makes energyToLufs return them exactly.
        for (int k = 0; k < rc.j; ++k)
            energies.push_back (std::pow (10.0, (-50.0 + 0.1 * ((k * 37) % rc.j) + 0.691) / 10.0)); // shuffled
        std::vector<double> sorted = energies;
        std::sort (sorted.begin(), sorted.end());

        // Capacity 0 keeps bins only; 200 holds all of the at most 100 values in the list.
        for (int capacity : { 0, 200 })
        {
            SCOPED_TRACE (testing::Message() << "j " << rc.j << " capacity " << capacity);
            LoudnessHistogram h;
            h.prepare (capacity, true);
            for (double e : energies)
                h.push (e, energyToLufs (e));
            double low = 0.0, high = 0.0;
            // A gate of 0 energy keeps every value.
            ASSERT_TRUE (h.percentiles (0.0, low, high));
            EXPECT_EQ (low, energyToLufs (sorted[static_cast<std::size_t> (rc.lo)]));
            EXPECT_EQ (high, energyToLufs (sorted[static_cast<std::size_t> (rc.hi)]));
        }
    }
}

TEST (Bs1770Histogram, ValuesInOneBinSpreadBetweenItsExtremes)
{
    LoudnessHistogram h;
    h.prepare (0, false);
    // Three values inside one 0.01 LU bin.
    const double e0 = std::pow (10.0, (-29.995 + 0.691) / 10.0);
    // e0 sits at -29.995 LUFS; e2 and e1 lie 0.004 and 0.001 LU above it.
    const double e2 = e0 * std::pow (10.0, 0.004 / 10.0);
    const double e1 = e0 * std::pow (10.0, 0.001 / 10.0);
    for (double e : { e2, e0, e1 })
        h.push (e, energyToLufs (e));
    ASSERT_EQ (h.minBin, h.maxBin);
    EXPECT_EQ (h.valueAtRank (0.0, 0), energyToLufs (e0));
    // Rank 1 of three lies halfway between the bin's extremes, -29.995 and -29.991, which gives
    // -29.993.
    EXPECT_NEAR (h.valueAtRank (0.0, 1), -29.993, 1e-9); // halfway, not the smallest
    EXPECT_NEAR (h.valueAtRank (0.0, 2), energyToLufs (e2), 1e-12);
    // Rank 3 lies past the three values, so nothing is found.
    EXPECT_EQ (h.valueAtRank (0.0, 3), -kInf);
    EXPECT_EQ (h.valueAtRank (1.0, 0), -kInf); // gate above every value
}

// The exact percentiles are found through the bins instead of a selection
// over the whole list; the two must agree to the bit, whatever the gate cuts:
// nothing, everything, or the middle of a bin. Duplicates included.
TEST (Bs1770Histogram, BinShortcutGivesTheFullSelectionsResult)
{
    Noise noise;
    for (int size : { 1, 2, 3, 10, 100, 5000 })
    {
        LoudnessHistogram h;
        h.prepare (size, true);
        std::vector<double> values;
        for (int i = 0; i < size; ++i)
        {
            // Every value at i mod 7 = 3 repeats the energy before it, which gives duplicates; the
            // rest are spread around -30 LUFS.
            const double lufs = i % 7 == 3 && i > 0 ? energyToLufs (values.back()) : -30.0 + 15.0 * noise.next();
            const double e = i % 7 == 3 && i > 0 ? values.back() : std::pow (10.0, (lufs + 0.691) / 10.0);
            values.push_back (e);
            h.push (e, energyToLufs (e));
        }
        std::vector<double> sorted = values;
        std::sort (sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        // Gates at 0, at the smallest value, at the median, just below the median (inside its
        // bin), at the largest value, and at 0.01 of the mean energy.
        const double gates[] = { 0.0, sorted.front(), median, median * (1.0 - 1e-7), sorted.back(), 0.01 * h.total / size };
        for (double gate : gates)
        {
            SCOPED_TRACE (testing::Message() << "size " << size << " gate " << gate);
            // A copy taken before the bin search, so the full selection starts from the same
            // contents.
            LoudnessHistogram reference = h;
            double low = 0.0, high = 0.0, refLow = 0.0, refHigh = 0.0;
            const bool found = h.percentiles (gate, low, high);
            ASSERT_EQ (found, reference.selectFromList (gate, refLow, refHigh));
            if (found)
            {
                EXPECT_EQ (low, refLow);
                EXPECT_EQ (high, refHigh);
            }
        }
    }
}

// Overlapping bins (which a non-monotonic logarithm could make) must send the
// percentiles back to the full selection.
TEST (Bs1770Histogram, OverlappingBinsFallBackToFullSelection)
{
    LoudnessHistogram h;
    h.prepare (10, true);
    for (double lufs : { -40.0, -35.0, -30.0, -25.0, -20.0 })
    {
        const double e = std::pow (10.0, (lufs + 0.691) / 10.0);
        h.push (e, energyToLufs (e));
    }
    // Giving the top bin the smallest energy of all makes its range overlap every other bin.
    h.bins[static_cast<std::size_t> (h.maxBin)].smallest = h.list[0]; // reaches below its neighbours
    double low = 0.0, high = 0.0;
    EXPECT_EQ (h.selectThroughBins (0.0, low, high), LoudnessHistogram::Outcome::undecided);
    ASSERT_TRUE (h.percentiles (0.0, low, high));
    // The fallback still returns nearest ranks 0 and 4 of the five values: -40 and -20.
    EXPECT_NEAR (low, -40.0, 1e-9);
    EXPECT_NEAR (high, -20.0, 1e-9);
}

// Years of 100 ms values put more than 2^31 values in the bins; the ranks
// (95 x count) must not wrap.
TEST (Bs1770Histogram, RanksBeyond32Bits)
{
    LoudnessHistogram h;
    h.prepare (0, true);
    const double quiet = std::pow (10.0, (-40.0 + 0.691) / 10.0);
    const double loud = std::pow (10.0, (-25.0 + 0.691) / 10.0);
    h.push (quiet, energyToLufs (quiet));
    h.push (loud, energyToLufs (loud));
    // 3e9 per bin makes 6e9 in all, and 95 x 6e9 lies far beyond 2^32.
    const int64_t perBin = 3'000'000'000;
    for (auto& bin : h.bins)
        if (bin.count > 0)
        {
            bin.sum = bin.sum * static_cast<double> (perBin);
            bin.count = perBin;
        }
    h.count = 2 * perBin;
    h.total = (quiet + loud) * static_cast<double> (perBin);

    double low = 0.0, high = 0.0;
    ASSERT_TRUE (h.percentiles (0.0, low, high));
    // With two equally filled bins, the low percentile falls in the quiet bin and the high one in
    // the loud bin.
    EXPECT_EQ (low, energyToLufs (quiet));
    EXPECT_EQ (high, energyToLufs (loud));
}
} // namespace
