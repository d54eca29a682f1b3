/*
 * Checks SmoothingUnit, which turns two channels of per-sample required gains into smoothed gains
 * and applies them to delayed audio. Each test feeds it synthetic streams and checks the outputs
 * against values it works out itself. The fixture prepares a unit with a 96-sample capacity and a
 * 64-sample hold ceiling. Tests then call configure for the look-ahead, stage count and optional
 * weights, and push samples through process, or through envelopeGains followed by applyRun,
 * checked against processGains. Each output is read latency samples after its input, because the
 * delay stays at capacity minus one whatever look-ahead is configured.
 */
#include "engine/SmoothingUnit.h"

#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace pelorbank::engine
{
namespace
{
using Pair = std::array<double, 2>;

// Gains below one give negative values, such as 0.5 giving about -6.02 dB, so tests negate the
// result to get a positive reduction.
double toDb (double gain) { return 20.0 * std::log10 (gain); }
// Inverse of toDb: fromDb(-6.0206) is about 0.5, and fromDb(0) is exactly 1.
double fromDb (double db) { return std::pow (10.0, db / 20.0); }

// Per-sample record of one run, indexed by input sample. The output stored at index i belongs to
// input i - latency.
struct Trace
{
    std::vector<Pair> outputs;
    std::vector<double> reductionOut; // from process
    std::vector<double> slowReduction; // SmoothingUnit::reduction after each sample
};

// Pushes each pair through process with one hold and one set of params. audio and the optional
// secondary are indexed by the same i as required, so they must be at least as long.
Trace run (SmoothingUnit& unit,
           const std::vector<Pair>& required,
           const std::vector<Pair>& audio,
           int32_t hold,
           const GainComputerParams& params,
           const std::vector<Pair>* secondary = nullptr)
{
    Trace t;
    for (std::size_t i = 0; i < required.size(); ++i)
    {
        Pair out {};
        // Reset to -1 before every call, so a call that did not write the reduction would leave a
        // negative value rather than a plausible zero.
        double reduction = -1.0;
        unit.process (required[i].data(), audio[i].data(), hold, params, out.data(), reduction,
                      secondary != nullptr ? (*secondary)[i].data() : nullptr);
        t.outputs.push_back (out);
        t.reductionOut.push_back (reduction);
        // Read after process, so it already includes this sample.
        t.slowReduction.push_back (unit.reduction());
    }
    return t;
}

// Times of a typical setting at 48 kHz: 40 ms fast release, 60 ms slow
// attack, 1 s slow release.
GainComputerParams typicalParams()
{
    // onePoleCoefficient takes a time in samples: 0.040 × 48000 = 1920 samples for fast release,
    // 2880 for slow attack and 48000 for slow release.
    GainComputerParams p;
    p.fastRelease = onePoleCoefficient (0.040 * 48000.0);
    p.slowAttack = onePoleCoefficient (0.060 * 48000.0);
    p.slowRelease = onePoleCoefficient (1.0 * 48000.0);
    p.slowScale = 1.0;
    return p;
}

// One configure() setting. weighted selects whether the smoothingWeights table for the same stage
// count is passed or null.
struct Config
{
    int32_t lookAhead;
    int32_t stages;
    bool weighted;
};

void configure (SmoothingUnit& unit, const Config& c)
{
    unit.configure (c.lookAhead, c.stages, c.weighted ? &smoothingWeights (c.stages) : nullptr);
}

class SmoothingUnitTest : public testing::Test
{
protected:
    static constexpr int32_t capacity = 96; // 2 ms at 48 kHz
    static constexpr int32_t maxHold = 64;
    // 95 samples, the output delay the first test requires for every configuration. Every test
    // reads the output for input i at i + latency.
    static constexpr int32_t latency = capacity - 1;

    // Each test starts from a unit prepared once. Later configure calls must leave the delay
    // unchanged.
    void SetUp() override { unit.prepare (capacity, maxHold); }

    SmoothingUnit unit;
};

//==============================================================================
TEST_F (SmoothingUnitTest, UnityGainsAreAPureDelayThroughReconfiguration)
{
    // Before any configure, the unit already reports a delay of 95 and the full look-ahead of 96.
    EXPECT_EQ (unit.delay(), latency);
    EXPECT_EQ (unit.lookAhead(), capacity);

    // Look-aheads of 0 and 500 lie outside 1..capacity. The checks below require lookAhead() to
    // land back in that range while delay() stays at latency.
    const Config configs[] = {
        { capacity, 1, false }, { capacity, 4, true }, { 48, 3, true }, { 24, 2, true },
        { 1, 1, false },        { 0, 3, true },        { 500, 4, true }, { 7, 4, true },
    };

    std::mt19937_64 rng (1);
    std::uniform_real_distribution<double> dist (-1.5, 1.5);
    std::vector<double> left, right;
    const GainComputerParams params = typicalParams();
    const Pair unity { 1.0, 1.0 };

    // No reset between configs, so the stream runs on through every reconfiguration. left and
    // right keep the whole history, so expected values can reach back across configs.
    for (const auto& c : configs)
    {
        configure (unit, c);
        EXPECT_EQ (unit.delay(), latency);
        EXPECT_GE (unit.lookAhead(), 1);
        EXPECT_LE (unit.lookAhead(), capacity);

        // 250 samples per config is more than the 95-sample latency, so each config's outputs
        // include audio that went in under the previous config.
        for (int i = 0; i < 250; ++i)
        {
            left.push_back (dist (rng));
            right.push_back (dist (rng));
            const Pair audio { left.back(), right.back() };
            Pair out {};
            double reduction = -1.0;
            // With unity required gains, the output must equal the delayed input exactly
            // (ASSERT_EQ, no tolerance), and both reductions must be exactly zero.
            unit.process (unity.data(), audio.data(), 10, params, out.data(), reduction);

            const std::size_t n = left.size() - 1;
            // The first 95 outputs of the whole stream are zero. For example, sample n = 100 must
            // output left[5].
            const double expectedL = n >= latency ? left[n - latency] : 0.0;
            const double expectedR = n >= latency ? right[n - latency] : 0.0;
            ASSERT_EQ (out[0], expectedL) << "look-ahead " << c.lookAhead << " sample " << n;
            ASSERT_EQ (out[1], expectedR) << "look-ahead " << c.lookAhead << " sample " << n;
            ASSERT_EQ (reduction, 0.0);
            ASSERT_EQ (unit.reduction(), 0.0);
        }
    }
}

//==============================================================================
TEST_F (SmoothingUnitTest, SingleDipIsMetAtItsSampleAndApproachedMonotonically)
{
    // Only in-range look-aheads here, since the test asserts that lookAhead() equals the requested
    // value.
    const Config configs[] = {
        { capacity, 1, false }, { capacity, 4, true }, { 48, 3, true }, { 24, 2, true }, { 1, 1, false },
    };
    constexpr int32_t hold = 5;
    constexpr std::size_t dip = 300;
    constexpr std::size_t total = 20000;

    std::vector<Pair> required (total, Pair { 1.0, 1.0 });
    // A single dip to 0.5 (about -6.02 dB) on the left channel only, at input sample 300.
    required[dip][0] = 0.5;
    const std::vector<Pair> audio (total, Pair { 1.0, 1.0 }); // output = applied gain

    for (const auto& c : configs)
    {
        SCOPED_TRACE (testing::Message() << "look-ahead " << c.lookAhead << " stages " << c.stages);
        unit.reset();
        configure (unit, c);
        // L is the look-ahead span in force, used below to bound where the gain may start to fall.
        const auto L = static_cast<std::size_t> (unit.lookAhead());
        ASSERT_EQ (L, static_cast<std::size_t> (c.lookAhead));

        const Trace t = run (unit, required, audio, hold, typicalParams());
        // Maps an input index to the left output carrying its gain, latency samples later. Because
        // the audio is unity, this is the applied gain itself.
        auto gainAt = [&] (std::size_t sample) { return t.outputs[sample + latency][0]; };

        // Untouched until the look-ahead span before the dip.
        for (std::size_t j = 0; j + L - 1 < dip; ++j)
            ASSERT_EQ (gainAt (j), 1.0) << j;

        // Falls without a rise over the span, reaching the dip exactly.
        if (L > 1)
        {
            EXPECT_LT (gainAt (dip - (L - 1)), 1.0);
        }
        // Across the span the gain must never rise, from its first drop down to the dip.
        for (std::size_t j = dip - (L - 1) + 1; j <= dip; ++j)
            ASSERT_LE (gainAt (j), gainAt (j - 1)) << j;

        // Met within 1e-12 and never exceeded: smoothing may fall further but never leaves the dip
        // sample louder than required.
        EXPECT_NEAR (gainAt (dip), 0.5, 1e-12);
        EXPECT_LE (gainAt (dip), 0.5);
        // The reduction returned with the dip's output, at the same index, is about 6.02 dB.
        EXPECT_NEAR (t.reductionOut[dip + latency], -toDb (0.5), 1e-9);

        // Held for the hold window, then recovering without a dip.
        for (std::size_t j = dip; j <= dip + hold; ++j)
            ASSERT_NEAR (gainAt (j), 0.5, 1e-12) << j;
        // With hold 5, samples 300 to 305 stay at 0.5. From 306 on the gain may only rise, and
        // about 19700 samples later it must be above 0.97.
        for (std::size_t j = dip + hold + 1; j + latency < total; ++j)
            ASSERT_GE (gainAt (j), gainAt (j - 1)) << j;
        EXPECT_GT (gainAt (dip + hold + 1), 0.5);
        // total - latency - 1 is the last input index whose output is in the trace.
        EXPECT_GT (gainAt (total - latency - 1), 0.97);

        // The other channel, unlinked, is untouched.
        for (const auto& out : t.outputs)
            ASSERT_TRUE (out[1] == 1.0 || out[1] == 0.0);
    }
}

//==============================================================================
TEST_F (SmoothingUnitTest, OutputNeverExceedsDelayedAudioTimesDelayedRequiredGain)
{
    // Six seeds, each drawing its own times, slow scale and link. Hold draws go up to 84 and
    // look-ahead draws up to 106, both past the prepared limits.
    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> unitDist (0.0, 1.0);
        std::uniform_real_distribution<double> audioDist (-2.0, 2.0);
        std::uniform_int_distribution<int32_t> holdDist (0, maxHold + 20); // also beyond the maximum
        std::uniform_int_distribution<int32_t> lookDist (0, capacity + 10);
        std::uniform_int_distribution<int32_t> stageDist (1, 5);

        GainComputerParams p;
        p.fastRelease = onePoleCoefficient (unitDist (rng) * 200.0);
        p.slowAttack = onePoleCoefficient (unitDist (rng) * 500.0);
        p.slowRelease = onePoleCoefficient (unitDist (rng) * 5000.0);
        p.slowScale = unitDist (rng) * 1.5;
        // Link is off on seeds 3 and 6, takeover on even seeds, and linear release on odd seeds.
        // The secondary window of 30 is on seeds 1 and 4, and the secondary input on seeds 2 and
        // 6.
        p.stereoLink = (seed % 3 == 0) ? 0.0 : unitDist (rng);
        p.takeoverThreshold = (seed % 2 == 0) ? 3.0 : 0.0;
        p.takeoverSlope = -2.0;
        p.linearRelease = (seed % 2 == 1);
        p.secondaryWindow = (seed % 3 == 1) ? 30 : 0;
        const bool useSecondary = (seed % 4 == 2);

        unit.reset();
        std::vector<Pair> audioIn, requiredIn;

        for (int i = 0; i < 30000; ++i)
        {
            // Reconfigured every 1500 samples without a reset. Weights are passed only on every
            // other reconfiguration (every 3000).
            if (i % 1500 == 0)
            {
                const int32_t stages = stageDist (rng);
                unit.configure (lookDist (rng), stages, (i % 3000 == 0) ? &smoothingWeights (stages) : nullptr);
            }

            Pair required { 1.0, 1.0 };
            // Each channel independently has a 5% chance of a deep dip, down to 1e-4 (-80 dB).
            // Otherwise, in one 200-sample block out of three, the gain lies between 0.5 and 1;
            // elsewhere it is unity.
            for (auto& g : required)
            {
                const double u = unitDist (rng);
                if (u < 0.05)
                    g = std::max (1e-4, unitDist (rng)); // isolated deep dips
                else if ((i / 200) % 3 == 0)
                    g = 0.5 + 0.5 * unitDist (rng); // busy passages
            }
            const Pair audio { audioDist (rng), audioDist (rng) };
            // Only the left secondary value varies; the right stays at 1.
            const Pair secondary { unitDist (rng), 1.0 };
            audioIn.push_back (audio);
            requiredIn.push_back (required);

            Pair out {};
            double reduction = -1.0;
            unit.process (required.data(), audio.data(), holdDist (rng), p, out.data(), reduction,
                          useSecondary ? secondary.data() : nullptr);

            const auto n = static_cast<std::size_t> (i);
            // The first latency outputs are zero on both channels, whatever gains are requested.
            if (n < latency)
            {
                ASSERT_EQ (out[0], 0.0);
                ASSERT_EQ (out[1], 0.0);
                continue;
            }

            // needed collects the larger of the two channels' required reductions. For example, r
            // = 0.25 on one channel gives about 12.04 dB.
            double needed = 0.0;
            for (std::size_t ch = 0; ch < 2; ++ch)
            {
                const double a = audioIn[n - latency][ch];
                const double r = requiredIn[n - latency][ch];
                // The output magnitude is bounded by the delayed audio times the delayed required
                // gain. The next check requires the same sign as the input, or zero.
                ASSERT_LE (std::abs (out[ch]), std::abs (a) * r) << "sample " << i << " channel " << ch;
                ASSERT_GE (out[ch] * a, 0.0) << "gain must not flip the sign";
                needed = std::max (needed, -toDb (r));
            }
            // The reported reduction must cover the deeper channel's requirement within 1e-9, even
            // when link is 0.
            ASSERT_GE (reduction, needed - 1e-9) << i;
            // Unlike the returned reduction, the accessor is only required to be non-negative.
            ASSERT_GE (unit.reduction(), 0.0);
        }
    }
}

//==============================================================================
struct TakeoverCase
{
    // Passed as takeoverThreshold; 0 turns takeover off, as the last case shows.
    double threshold;
    double slope;
    double slowDb;     // slow envelope reached
    double countsAsDb; // slow reduction it stands for
};

TEST_F (SmoothingUnitTest, TakeoverLetsTheSlowEnvelopeGoBeyondItsThreshold)
{
    // The cases fit reduction = threshold + slope × (slow reduction − threshold), floored at zero.
    // For example, 5 + (−2)(7 − 5) = 1 dB, and 5 + (−1)(12 − 5) = −2 becomes 0.
    const TakeoverCase cases[] = {
        { 5.0, -1.0, -7.0, -3.0 },  // 5 + 2 dB counts as 5 - 2
        { 5.0, -2.0, -7.0, -1.0 },  // 5 + 2 dB counts as 5 - 4
        { 5.0, -1.0, -12.0, 0.0 },  // let go completely
        { 5.0, -1.0, -4.0, -4.0 },  // below the threshold: unchanged
        { 0.0, -1.0, -7.0, -7.0 },  // takeover off
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "threshold " << c.threshold << " slope " << c.slope << " slow " << c.slowDb);

        // Instant slow attack and no slow release: the slow envelope lands on
        // the dip and stays there; the fast envelope lets go at once.
        GainComputerParams p;
        p.fastRelease = 1.0;
        p.slowAttack = 1.0;
        p.slowRelease = 0.0;
        p.slowScale = 1.0;
        p.takeoverThreshold = c.threshold;
        p.takeoverSlope = c.slope;

        unit.reset();
        configure (unit, { 24, 3, true });
        std::vector<Pair> required (400, Pair { 1.0, 1.0 });
        // The first 200 samples sit at the slow level on both channels, then 200 at unity. By the
        // last sample only the held slow envelope is left.
        std::fill (required.begin(), required.begin() + 200, Pair { fromDb (c.slowDb), fromDb (c.slowDb) });
        const Trace t = run (unit, required, std::vector<Pair> (400, Pair { 1.0, 1.0 }), 0, p);

        // slowEnvelope reports the raw envelope in negative dB, while reduction() reports the
        // mapped value as a positive reduction.
        EXPECT_NEAR (unit.slowEnvelope (0), c.slowDb, 1e-9);
        EXPECT_NEAR (unit.slowEnvelope (1), c.slowDb, 1e-9);
        EXPECT_NEAR (unit.reduction(), -c.countsAsDb, 1e-9);
        EXPECT_NEAR (t.outputs.back()[0], fromDb (c.countsAsDb), 1e-12);
        EXPECT_NEAR (t.outputs.back()[1], fromDb (c.countsAsDb), 1e-12);
        // Sample 150 is mid-dip: the applied gain is the dip level itself, so the takeover only
        // changes what remains once the dip ends.
        EXPECT_NEAR (t.outputs[150 + latency][0], fromDb (c.slowDb), 1e-12); // during the dip
    }
}

//==============================================================================
TEST_F (SmoothingUnitTest, StereoLinkPullsTheOtherChannelTowardTheLowerGain)
{
    const struct
    {
        double link;
        double otherDb;
    } cases[] = { { 0.0, 0.0 }, { 0.5, toDb (0.5) / 2.0 }, { 1.0, toDb (0.5) } };

    constexpr std::size_t dip = 200;
    std::vector<Pair> required (3000, Pair { 1.0, 1.0 });
    required[dip][0] = 0.5;
    const std::vector<Pair> audio (3000, Pair { 1.0, 1.0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        GainComputerParams p = typicalParams();
        p.stereoLink = c.link;
        unit.reset();
        configure (unit, { 32, 3, true });
        const Trace t = run (unit, required, audio, 4, p);

        EXPECT_NEAR (t.outputs[dip + latency][0], 0.5, 1e-12);
        EXPECT_NEAR (t.outputs[dip + latency][1], fromDb (c.otherDb), 1e-12);

        // Only at full link must the two channels match on every output, not just at the dip.
        if (c.link == 1.0) // both channels receive the same gain throughout
        {
            for (const auto& out : t.outputs)
                ASSERT_NEAR (out[0], out[1], 1e-12);
        }
    }
}

//==============================================================================
struct ReleaseCase
{
    bool linear;
    int32_t hold;
    // The cases show the hold clamped into 0..maxHold: -5 acts as 0 and 1000000 acts as 64.
    int32_t heldFor; // the hold in force
};

TEST_F (SmoothingUnitTest, FastReleaseFollowsItsCurveAfterTheHold)
{
    const ReleaseCase cases[] = {
        { false, 10, 10 }, { true, 10, 10 }, { false, -5, 0 }, { true, maxHold, maxHold }, { false, 1000000, maxHold },
    };

    GainComputerParams p;
    // A 20-sample release time, so the curve is easy to follow within the 500 samples after the
    // dip.
    p.fastRelease = onePoleCoefficient (20.0);
    p.slowScale = 0.0; // the fast envelope alone

    constexpr std::size_t dip = 100;
    std::vector<Pair> required (600, Pair { 1.0, 1.0 });
    // The dip is on both channels, so left and right outputs must be identical throughout.
    required[dip] = Pair { 0.5, 0.5 };
    const std::vector<Pair> audio (600, Pair { 1.0, 1.0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "linear " << c.linear << " hold " << c.hold);
        p.linearRelease = c.linear;
        unit.reset();
        // With look-ahead 1, the gain does not start falling before the dip, so the expected curve
        // is exactly 1, then 0.5, then the release.
        configure (unit, { 1, 1, false }); // no smoothing: the envelope itself
        const Trace t = run (unit, required, audio, c.hold, p);

        const auto end = dip + static_cast<std::size_t> (c.heldFor);
        for (std::size_t j = 0; j + latency < t.outputs.size(); ++j)
        {
            double expected = 1.0;
            if (j >= dip && j <= end)
                expected = 0.5;
            else if (j > end)
            {
                // decay = (1 − c)^k for k samples past the end of the hold. Linear release shrinks
                // the gain's shortfall from 1, giving 1 − 0.5·decay. Otherwise the dB value
                // shrinks, giving fromDb(−6.02·decay); at k = 0 both give 0.5.
                const double decay = std::pow (1.0 - p.fastRelease, static_cast<double> (j - end));
                expected = c.linear ? 1.0 - 0.5 * decay : fromDb (toDb (0.5) * decay);
            }
            ASSERT_NEAR (t.outputs[j + latency][0], expected, 1e-11) << j;
            ASSERT_EQ (t.outputs[j + latency][1], t.outputs[j + latency][0]);
        }
    }
}

//==============================================================================
struct SecondaryCase
{
    // Whether the dip goes into the secondary input instead of the required gains.
    bool secondaryInput;
    // Passed as secondaryWindow; 0 leaves the plain input.
    int32_t window;
    int32_t span; // samples the slow envelope sees the dip
};

TEST_F (SmoothingUnitTest, SlowEnvelopeFollowsTheSecondaryInputOrWindow)
{
    constexpr int32_t lookAhead = 8;
    // A 20-sample window widens the span from 8 samples to 28. A secondary input without a window
    // is seen on its own sample only.
    const SecondaryCase cases[] = {
        { false, 0, lookAhead },       // the primary window
        { false, 20, 20 + lookAhead }, // a longer window over the required gain
        { true, 0, 1 },                // the secondary input itself
        { true, 20, 20 + lookAhead },  // its window minimum
    };

    GainComputerParams p; // instant slow attack and release
    constexpr std::size_t dip = 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "input " << c.secondaryInput << " window " << c.window);
        p.secondaryWindow = c.window;
        unit.reset();
        configure (unit, { lookAhead, 2, true });

        std::vector<Pair> required (400, Pair { 1.0, 1.0 });
        std::vector<Pair> secondary (400, Pair { 1.0, 1.0 });
        (c.secondaryInput ? secondary : required)[dip] = Pair { 0.5, 0.5 };
        const Trace t = run (unit, required, std::vector<Pair> (400, Pair { 1.0, 1.0 }), 0, p,
                             c.secondaryInput ? &secondary : nullptr);

        // slowReduction is checked on the input timeline: the span starts at the dip sample
        // itself, not latency samples later.
        for (std::size_t j = 0; j < t.slowReduction.size(); ++j)
        {
            const bool inSpan = j >= dip && j < dip + static_cast<std::size_t> (c.span);
            ASSERT_NEAR (t.slowReduction[j], inSpan ? -toDb (0.5) : 0.0, 1e-9) << j;
        }

        // A dip held only in the secondary window still reaches the applied
        // gain in full: the slow envelope pulls the curve down with it.
        if (c.secondaryInput && c.window > 0)
        {
            EXPECT_NEAR (t.outputs[dip + latency][0], 0.5, 1e-12);
        }
    }
}

//==============================================================================
TEST_F (SmoothingUnitTest, ResetAndResetPairReturnToTheFreshState)
{
    std::mt19937_64 rng (9);
    std::uniform_real_distribution<double> dist (0.0, 1.0);
    std::vector<Pair> required, audio, secondary;
    for (int i = 0; i < 2000; ++i)
    {
        required.push_back ({ dist (rng) < 0.1 ? dist (rng) : 1.0, dist (rng) < 0.1 ? dist (rng) : 1.0 });
        audio.push_back ({ dist (rng) - 0.5, dist (rng) - 0.5 });
        secondary.push_back ({ dist (rng), dist (rng) });
    }
    GainComputerParams p = typicalParams();
    p.stereoLink = 0.3;
    p.secondaryWindow = 12;

    // A reference unit, freshly prepared and configured, never run before.
    SmoothingUnit fresh;
    fresh.prepare (capacity, maxHold);
    configure (fresh, { 40, 3, true });
    const Trace expected = run (fresh, required, audio, 7, p, &secondary);

    // The fixture unit runs the whole stream, is reset, then must reproduce the reference bit for
    // bit. So reset must clear all state that affects outputs and reductions.
    configure (unit, { 40, 3, true });
    run (unit, required, audio, 7, p, &secondary);
    unit.reset();
    const Trace again = run (unit, required, audio, 7, p, &secondary);
    for (std::size_t i = 0; i < required.size(); ++i)
    {
        ASSERT_EQ (again.outputs[i], expected.outputs[i]) << i;
        ASSERT_EQ (again.reductionOut[i], expected.reductionOut[i]) << i;
    }

    SmoothingUnit first, second;
    // preparePair and configurePair set up two units together; both must report look-ahead 40.
    SmoothingUnit::preparePair (first, second, capacity, maxHold);
    SmoothingUnit::configurePair (first, second, 40, 3, &smoothingWeights (3));
    EXPECT_EQ (first.lookAhead(), 40);
    EXPECT_EQ (second.lookAhead(), 40);
    run (first, required, audio, 7, p, &secondary);
    // A different hold and no secondary, so the two units' histories differ before the reset.
    run (second, required, audio, 3, p);

    double envelope = 0.7;
    // resetPair also sets the double passed by reference to zero.
    SmoothingUnit::resetPair (first, second, envelope);
    EXPECT_EQ (envelope, 0.0);
    // After resetPair, both units must match the fresh reference exactly despite their different
    // histories.
    const Trace a = run (first, required, audio, 7, p, &secondary);
    const Trace b = run (second, required, audio, 7, p, &secondary);
    for (std::size_t i = 0; i < required.size(); ++i)
    {
        ASSERT_EQ (a.outputs[i], expected.outputs[i]) << i;
        ASSERT_EQ (b.outputs[i], expected.outputs[i]) << i;
    }
}

//==============================================================================
TEST_F (SmoothingUnitTest, ProcessConfigureAndResetNeverAllocate)
{
    // Linear release, secondary window, takeover and link are all on, so the allocation check
    // covers those paths.
    GainComputerParams p = typicalParams();
    p.linearRelease = true;
    p.secondaryWindow = 20;
    p.takeoverThreshold = 3.0;
    p.takeoverSlope = -1.0;
    p.stereoLink = 0.5;

    const Pair audio { 0.9, -0.8 };
    const Pair secondary { 0.7, 0.9 };
    Pair out {};
    double reduction = 0.0;

    // The count must stay at zero across 20000 process calls, four configure calls (look-aheads
    // 10, 15, 20 and 25) and a reset.
    testing_support::AllocationCounter counter;
    for (int i = 0; i < 20000; ++i)
    {
        const Pair required { (i % 50 == 0) ? 0.3 : 1.0, (i % 70 == 0) ? 0.6 : 1.0 };
        // Holds cycle from 0 to 68, past maxHold; the secondary input is given on odd samples
        // only.
        unit.process (required.data(), audio.data(), i % (maxHold + 5), p, out.data(), reduction,
                      (i & 1) ? secondary.data() : nullptr);
        if (i % 5000 == 0)
            unit.configure (10 + i / 1000, 4, &smoothingWeights (4));
    }
    unit.reset();
    EXPECT_EQ (counter.count(), 0u);
}

// The envelopes sample by sample and the rest over a run give what
// processGains gives, to the bit, with the same state after: a unit fed runs
// of odd and even lengths against a copy fed sample by sample, through
// linked, unlinked and linear-release settings, holds that change every
// sample and a secondary input on some runs.
TEST_F (SmoothingUnitTest, RunFormMatchesProcessGainsToTheBit)
{
    configure (unit, { 40, 3, true });
    // Copied after configure, so both units start in the same state and then run independently.
    SmoothingUnit single = unit;

    std::mt19937 rng (7);
    std::uniform_real_distribution<double> level (0.05, 1.6);
    GainComputerParams p = typicalParams();
    p.takeoverThreshold = 3.0;
    p.takeoverSlope = -1.0;

    int n = 0;
    for (const int length : { 1, 64, 7, 2, 33, 64, 1, 50, 64, 9 })
    {
        // n counts the samples done so far, and settings change only between runs. Link is 1 while
        // (n / 100) % 3 is 0, and 0.4 or 0.8 otherwise.
        p.stereoLink = (n / 100) % 3 == 0 ? 1.0 : 0.4 * ((n / 100) % 3);
        p.linearRelease = (n / 150) % 2 == 1;
        p.secondaryWindow = (n / 200) % 2 == 1 ? 12 : 0;

        // Interleaved left and right values, two per sample.
        std::vector<double> required, audio, secondary, gainDb (static_cast<size_t> (2 * length));
        std::vector<int32_t> holds;
        for (int i = 0; i < 2 * length; ++i)
        {
            // Required gains are capped at 1 and audio lies between -0.75 and 0.8.
            required.push_back (std::min (1.0, level (rng)));
            audio.push_back (level (rng) - 0.8);
            secondary.push_back (std::min (1.0, level (rng)));
        }
        // Holds cycle from 0 to 66, reaching past maxHold.
        for (int i = 0; i < length; ++i)
            holds.push_back ((n + i) % (maxHold + 3));

        // Chosen once per run from the value of n at its start.
        const bool withSecondary = (n / 2) % 2 == 1;
        // First every envelope gain of the run, sample by sample into gainDb, then a single
        // applyRun over the whole run. The copy does both steps per sample through processGains.
        for (int i = 0; i < length; ++i)
            unit.envelopeGains (&required[static_cast<size_t> (2 * i)], holds[static_cast<size_t> (i)], p,
                                &gainDb[static_cast<size_t> (2 * i)], withSecondary ? &secondary[static_cast<size_t> (2 * i)] : nullptr);
        std::vector<double> outputs (static_cast<size_t> (2 * length)), applied (static_cast<size_t> (length));
        unit.applyRun (gainDb.data(), required.data(), audio.data(), length, outputs.data(), applied.data());

        for (int i = 0; i < length; ++i, ++n)
        {
            Pair out {};
            single.processGains (&required[static_cast<size_t> (2 * i)], &audio[static_cast<size_t> (2 * i)],
                                 holds[static_cast<size_t> (i)], p, out.data(),
                                 withSecondary ? &secondary[static_cast<size_t> (2 * i)] : nullptr);
            ASSERT_EQ (outputs[static_cast<size_t> (2 * i)], out[0]) << n;
            ASSERT_EQ (outputs[static_cast<size_t> (2 * i + 1)], out[1]) << n;
            ASSERT_EQ (applied[static_cast<size_t> (i)], single.appliedGain()) << n;
        }
        // After each run, reduction, slow envelopes and applied gain must agree exactly, so later
        // runs start from the same state.
        ASSERT_EQ (unit.reduction(), single.reduction()) << n;
        ASSERT_EQ (unit.slowEnvelope (0), single.slowEnvelope (0)) << n;
        ASSERT_EQ (unit.slowEnvelope (1), single.slowEnvelope (1)) << n;
        ASSERT_EQ (unit.appliedGain(), single.appliedGain()) << n;
    }
}

// The gains of a run, worked out several at a time, are those of one sample
// at a time to the bit across the whole range of the series: unity at and
// above 0 dB, the ends of the exponent range, silence, infinities and NaN.
// With one box of one sample, unity required gains and unit audio, each
// output is the sample's gain itself.
TEST (SmoothingUnitRunGains, MatchOneSampleRunsToTheBit)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double gainDb[] = { 0.0,      -0.0,      1.0e-300, -1.0e-300, -1.0e-12, -6.0205999, -0.5,     5.0,
                              -3000.0,  -6150.0,   -6152.8,  -6153.5,   -6160.0,  silenceDb,   -1.0e308, -inf,
                              inf,      std::nan (""), 6021.0,   6030.0,    -96.0,    -96.0,       -96.0,    -12.5,
                              -12.5,    -1.0e-300, -48.25 };
    // An odd number of samples, so a run also ends on one alone.
    constexpr int32_t count = static_cast<int32_t> (sizeof (gainDb) / sizeof (gainDb[0])) / 2;
    // 27 table values give 13 frames of two values; applyRun walks the first 26 values.
    static_assert (count % 2 == 1);

    // wide takes all 13 frames in one applyRun call; single takes one frame per call.
    SmoothingUnit wide, single;
    for (auto* unit : { &wide, &single })
    {
        // Capacity 1, hold 0 and look-ahead 1 with one unweighted stage: each output is the gain
        // of its own sample.
        unit->prepare (1, 0);
        unit->configure (1, 1, nullptr);
    }
    const std::vector<double> ones (2 * count, 1.0);
    std::vector<double> wideOut (2 * count), singleOut (2 * count), applied (count);
    // Both channels and every offset of the table against the vector lanes.
    for (int32_t offset = 0; offset < 4; ++offset)
    {
        std::vector<double> db (2 * count);
        for (int32_t i = 0; i < 2 * count; ++i)
            db[static_cast<size_t> (i)] = gainDb[(i + offset) % (2 * count)];
        wide.applyRun (db.data(), ones.data(), ones.data(), count, wideOut.data(), applied.data());
        for (int32_t i = 0; i < count; ++i)
            single.applyRun (db.data() + 2 * i, ones.data(), ones.data(), 1, singleOut.data() + 2 * i, applied.data());
        for (int32_t i = 0; i < 2 * count; ++i)
        {
            // Compared as raw 64-bit patterns, so NaN outputs and signed zeros must match too;
            // comparing the doubles directly would fail for NaN.
            uint64_t a, b;
            std::memcpy (&a, &wideOut[static_cast<size_t> (i)], sizeof a);
            std::memcpy (&b, &singleOut[static_cast<size_t> (i)], sizeof b);
            ASSERT_EQ (a, b) << "dB " << db[static_cast<size_t> (i)] << " offset " << offset;
        }
    }
}

// Without the reduction out, a unit gives the same outputs, and the largest
// reduction out of any run of samples is the reduction of the run's smallest
// applied gain: what the engine works out once per block instead of per
// sample. Runs of every length, with linked and unlinked channels.
TEST (SmoothingUnitReduction, LargestOfARunComesFromItsSmallestGain)
{
    std::mt19937 rng (99);
    std::uniform_real_distribution<double> unitDist (0.0, 1.0);
    std::uniform_real_distribution<double> audioDist (-1.0, 1.0);
    std::uniform_int_distribution<int32_t> runDist (1, 300);

    for (const double link : { 0.0, 0.6, 1.0 })
    {
        SmoothingUnit perSample, perRun;
        // Capacity 480 and hold ceiling 4800, with look-ahead 240 below; hold 100 stays within the
        // ceiling.
        perSample.prepare (480, 4800);
        perRun.prepare (480, 4800);
        perSample.configure (240, 3, &smoothingWeights (3));
        perRun.configure (240, 3, &smoothingWeights (3));
        GainComputerParams p = typicalParams();
        p.stereoLink = link;

        for (int run = 0; run < 400; ++run)
        {
            const int32_t length = runDist (rng);
            double largest = 0.0, smallestGain = 1.0;
            for (int32_t i = 0; i < length; ++i)
            {
                Pair required { 1.0, 1.0 };
                if (unitDist (rng) < 0.1)
                    required = { std::max (1e-6, unitDist (rng)), std::max (1e-6, unitDist (rng)) };
                const Pair audio { audioDist (rng), audioDist (rng) };
                Pair a {}, b {};
                double reduction = -1.0;
                // The same input goes through process, with its reduction out, and through
                // processGains, without it, on twin units. The outputs must be equal.
                perSample.process (required.data(), audio.data(), 100, p, a.data(), reduction);
                perRun.processGains (required.data(), audio.data(), 100, p, b.data());
                ASSERT_EQ (a, b);
                largest = std::max (largest, reduction);
                // Read straight after processGains, so it is this sample's applied gain.
                smallestGain = std::min (smallestGain, perRun.appliedGain());
            }
            // Exact equality: reductionFor of the run's smallest applied gain must give the same
            // double as the largest per-sample reduction out.
            ASSERT_EQ (SmoothingUnit::reductionFor (smallestGain), largest) << "link " << link << ", run " << run;
        }
    }
}
} // namespace
} // namespace pelorbank::engine
