#include "common/AllocationCounter.h"
#include "common/FloatCeiling.h"
#include "common/IdealTruePeak.h"
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"
#include "LimiterEngineProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace pelorbank::engine;

namespace
{
constexpr double pi = 3.14159265358979323846;

EngineSettings built (int style = 1, bool live = false, float drive = 0.0f, float ceiling = -1.0f, float attack = 0.3f)
{
    SettingsSnapshot snap;
    snap.style = style;
    snap.liveQuality = live;
    snap.drive = drive;
    snap.ceiling = ceiling;
    snap.attack = attack;
    EngineSettings s;
    return buildEngineSettings (s, snap);
}

LimiterEngine::Owner preparedEngine (double rate, const EngineSettings& settings)
{
    auto engine = LimiterEngine::create();
    engine->prepare (rate, settings);
    return engine;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Runs the engine over a whole signal in blocks.
Stereo run (LimiterEngine& engine, Stereo signal, int blockSize = 256)
{
    const auto n = static_cast<int> (signal.left.size());
    for (int pos = 0; pos < n; pos += blockSize)
    {
        const int count = std::min (blockSize, n - pos);
        engine.processBlock (signal.left.data() + pos, signal.right.data() + pos, count, nullptr);
    }
    return signal;
}

using testing_support::floatCeiling;

double latencyFor (double rate, int style, bool live, float attack = 0.3f)
{
    return preparedEngine (rate, built (style, live, 0.0f, -1.0f, attack))->latencySamples();
}
} // namespace

//==============================================================================
TEST (LimiterEngineLatency, StagesAddUpAtFortyEightKilohertz)
{
    struct Case
    {
        bool live;
        LimiterEngineProbe::StageLatencies expected;
        int total;
    };
    const Case cases[] = {
        { false, { 455, 143, 50, 479, 37, 73 }, 1237 },
        { true, { 240, 0, 50, 47, 0, 73 }, 410 },
    };
    for (const auto& c : cases)
    {
        auto engine = preparedEngine (48000.0, built (0, c.live));
        const auto stages = LimiterEngineProbe::stageLatencies (*engine);
        EXPECT_EQ (stages.clipper, c.expected.clipper);
        EXPECT_EQ (stages.preLimit, c.expected.preLimit);
        EXPECT_EQ (stages.detector, c.expected.detector);
        EXPECT_EQ (stages.gain, c.expected.gain);
        EXPECT_EQ (stages.lowpass, c.expected.lowpass);
        EXPECT_EQ (stages.ceilingStage, c.expected.ceilingStage);
        EXPECT_EQ (engine->latencySamples(), c.total) << (c.live ? "Live" : "Master");
    }
}

TEST (LimiterEngineLatency, FollowsTheRateButNeitherStyleNorAttack)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const bool live : { false, true })
        {
            SCOPED_TRACE (::testing::Message() << rate << (live ? " Live" : " Master"));
            auto engine = preparedEngine (rate, built (1, live));
            const auto st = LimiterEngineProbe::stageLatencies (*engine);
            EXPECT_EQ (engine->latencySamples(), st.clipper + st.preLimit + st.detector + st.gain + st.lowpass + st.ceilingStage);

            // The look-ahead capacity is 10 ms (Master) or 1 ms (Live).
            EXPECT_EQ (st.gain, static_cast<int> (std::floor ((live ? 1.0 : 10.0) * 0.001 * rate + 0.5)) - 1);
            EXPECT_EQ (st.preLimit, live ? 0 : static_cast<int> (std::floor (0.003 * rate + 0.5)) - 1);
            EXPECT_EQ (st.lowpass, live ? 0 : (rate == 44100.0 ? 65 : rate == 48000.0 ? 37 : 0));
            EXPECT_EQ (st.detector, 50);
            EXPECT_EQ (st.ceilingStage, 50 + static_cast<int> (std::floor (0.0005 * rate + 0.5)) - 1);

            for (int style = 0; style < 3; ++style)
                for (const float attack : { 0.1f, 1.0f, 5.0f, 10.0f })
                    EXPECT_EQ (latencyFor (rate, style, live, attack), engine->latencySamples());

            // Settings never move the latency between preparations.
            engine->setSettings (built (0, live, 12.0f, -3.0f, 9.0f));
            EXPECT_EQ (engine->latencySamples(), st.clipper + st.preLimit + st.detector + st.gain + st.lowpass + st.ceilingStage);
        }
}

//==============================================================================
TEST (LimiterEngineInput, NonFiniteAndSubnormalSamplesActExactlyAsZeros)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    const float specials[] = { std::nanf (""), INFINITY, -INFINITY, 1.0e-39f, -3.0e-42f, 1.0e-45f };

    Stereo dirty, clean;
    for (int i = 0; i < 24000; ++i)
    {
        float l = dist (rng), r = dist (rng);
        dirty.left.push_back (l);
        dirty.right.push_back (r);
        if (i % 7 == 3)
            dirty.left.back() = specials[(i / 7) % 6], l = 0.0f;
        if (i % 11 == 5)
            dirty.right.back() = specials[(i / 11) % 6], r = 0.0f;
        clean.left.push_back (l);
        clean.right.push_back (r);
    }

    for (const bool live : { false, true })
    {
        auto a = preparedEngine (48000.0, built (1, live, 12.0f));
        auto b = preparedEngine (48000.0, built (1, live, 12.0f));
        const auto outDirty = run (*a, dirty);
        const auto outClean = run (*b, clean);
        EXPECT_EQ (0, std::memcmp (outDirty.left.data(), outClean.left.data(), outClean.left.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (outDirty.right.data(), outClean.right.data(), outClean.right.size() * sizeof (float)));
    }
}

TEST (LimiterEngineInput, OutputIsExactlyZeroUntilThePipelineHasFilled)
{
    for (const bool live : { false, true })
    {
        auto engine = preparedEngine (44100.0, built (2, live, 6.0f));
        for (int round = 0; round < 2; ++round)
        {
            const int latency = engine->latencySamples();
            Stereo loud { std::vector<float> (static_cast<size_t> (latency + 64), 0.9f),
                          std::vector<float> (static_cast<size_t> (latency + 64), -0.9f) };
            const auto out = run (*engine, loud, 100);
            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (out.left[static_cast<size_t> (i)], 0.0f) << i;
            EXPECT_NE (out.left[static_cast<size_t> (latency + 63)], 0.0f);
            engine->reset(); // and the same again after a reset
        }
    }
}

TEST (LimiterEngineBlocks, EmptyBlocksAndNullStatsAreAccepted)
{
    auto engine = preparedEngine (48000.0, built());
    BlockStats stats { 5.0, 5.0 };
    float l = 0.5f, r = 0.5f;
    engine->processBlock (&l, &r, 0, &stats);
    EXPECT_EQ (stats.maxGainReduction, 0.0);
    EXPECT_EQ (stats.maxUnitReduction, 0.0);
    engine->processBlock (&l, &r, -3, &stats);
    engine->processBlock (&l, &r, 1, nullptr);
    EXPECT_EQ (l, 0.0f); // still inside the latency

    auto unprepared = LimiterEngine::create();
    float block[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    unprepared->processBlock (block, block, 4, &stats);
    EXPECT_EQ (block[3], 0.0f);
}

// Every sample's output is the same however the host cuts the stream into
// blocks: one sample at a time, blocks longer than the engine's internal
// passes, and sizes at random, with the settings changing at the same samples
// in each (styles whose clipper follows the limiter, attack changes that start
// look-ahead transitions, the pre-limiter and low mix toggled, codec margin).
// The largest reductions of the whole stream agree too.
TEST (LimiterEngineBlocks, OutputDoesNotDependOnHowTheBlocksAreCut)
{
    struct Rate
    {
        double rate;
        bool live;
    };
    for (const Rate& q : { Rate { 44100.0, false }, Rate { 48000.0, true } })
    {
        const int length = static_cast<int> (q.rate * 3.0);
        std::mt19937 rng (31);
        std::normal_distribution<double> noise (0.0, 0.3);
        Stereo input { std::vector<float> (static_cast<size_t> (length)), std::vector<float> (static_cast<size_t> (length)) };
        for (int i = 0; i < length; ++i)
        {
            const double t = i / q.rate;
            const double kick = std::exp (-std::fmod (t, 0.25) * 20.0) * std::sin (2.0 * pi * 55.0 * t);
            input.left[static_cast<size_t> (i)] = static_cast<float> (noise (rng) + kick);
            input.right[static_cast<size_t> (i)] = static_cast<float> (0.7 * noise (rng) + kick);
        }

        // Settings from these samples on.
        std::vector<std::pair<int, EngineSettings>> changes;
        for (int k = 0; k < 12; ++k)
        {
            EngineSettings s = built (k % 3, q.live, static_cast<float> (3 * k % 19), -1.0f - 0.25f * (k % 4), 0.2f + 0.9f * (k % 5));
            s.preLimitOn = k % 4 == 1;
            s.lowMixOn = k % 3 == 2;
            s.codecMarginAuto = k >= 8;
            changes.emplace_back (k * length / 12 + (k % 2) * 37, s);
        }

        const auto runCut = [&] (const std::function<int (int)>& nextSize, double& maxGain, double& maxUnit)
        {
            auto engine = preparedEngine (q.rate, changes[0].second);
            Stereo out = input;
            size_t change = 1;
            maxGain = maxUnit = 0.0;
            for (int pos = 0; pos < length;)
            {
                if (change < changes.size() && pos == changes[change].first)
                    engine->setSettings (changes[change++].second);
                int count = std::min (nextSize (pos), length - pos);
                if (change < changes.size())
                    count = std::min (count, changes[change].first - pos);
                BlockStats stats;
                engine->processBlock (out.left.data() + pos, out.right.data() + pos, count, &stats);
                maxGain = std::max (maxGain, stats.maxGainReduction);
                maxUnit = std::max (maxUnit, stats.maxUnitReduction);
                pos += count;
            }
            return out;
        };

        double gainOne = 0.0, unitOne = 0.0;
        const Stereo one = runCut ([] (int) { return 1; }, gainOne, unitOne);
        std::mt19937 sizes (7);
        std::uniform_int_distribution<int> sizeDist (1, 300);
        for (const std::function<int (int)>& cut : std::vector<std::function<int (int)>> {
                 [] (int) { return 1000; }, [&] (int) { return sizeDist (sizes); } })
        {
            double gain = 0.0, unit = 0.0;
            const Stereo other = runCut (cut, gain, unit);
            int differing = 0;
            for (size_t i = 0; i < one.left.size(); ++i)
                differing += (std::memcmp (&one.left[i], &other.left[i], sizeof (float)) != 0)
                           + (std::memcmp (&one.right[i], &other.right[i], sizeof (float)) != 0);
            EXPECT_EQ (differing, 0) << q.rate;
            EXPECT_EQ (gain, gainOne) << q.rate;
            EXPECT_EQ (unit, unitOne) << q.rate;
        }
        EXPECT_GT (gainOne, 1.0);
    }
}

//==============================================================================
namespace
{
using Generator = std::function<float (int channel, int index, double rate)>;

struct SignalCase
{
    std::string name;
    Generator generate;
    bool fullBand; // carries energy up to Nyquist, edges included
};

float whiteNoise (int ch, int i)
{
    std::minstd_rand rng (static_cast<unsigned> (i * 2 + ch + 1));
    rng.discard (3);
    return static_cast<float> (rng() / 2147483646.0 * 1.6 - 0.8);
}

// White noise through a windowed-sinc lowpass at 0.42 fs: the content a
// converter's anti-alias filter lets through.
float bandLimitedNoise (int ch, int i)
{
    constexpr int half = 40;
    constexpr double cutoff = 0.42;
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
    {
        const double sinc = k == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * k) / (pi * k);
        const double window = 0.42 + 0.5 * std::cos (pi * k / (half + 1)) + 0.08 * std::cos (2.0 * pi * k / (half + 1));
        sum += sinc * window * whiteNoise (ch, i - k);
    }
    return static_cast<float> (1.2 * sum);
}

// A square wave built from its harmonics below 0.45 fs.
float bandLimitedSquare (int, int i, double rate)
{
    const double f = 441.0;
    double sum = 0.0;
    for (int h = 1; h * f < 0.45 * rate; h += 2)
        sum += std::sin (2.0 * pi * h * f * i / rate) / h;
    return static_cast<float> (0.7 * 4.0 / pi * sum);
}

std::vector<SignalCase> stressSignals()
{
    return {
        { "noise", [] (int ch, int i, double) { return bandLimitedNoise (ch, i); }, false },
        { "square", bandLimitedSquare, false },
        { "impulses", [] (int ch, int i, double rate) { return i % static_cast<int> (rate / 50) == 100 + ch ? 1.0f : 0.0f; }, false },
        { "sweep",
          [] (int, int i, double rate) {
              const double t = i / rate;
              return static_cast<float> (0.5 * std::sin (2.0 * pi * (30.0 * t + 0.5 * 40000.0 * t * t)));
          },
          false },
        { "sine at 0.45 fs",
          [] (int ch, int i, double) { return static_cast<float> (0.5 * std::sin (2.0 * pi * 0.45 * i + ch * 0.7 + 0.3)); },
          false },
        { "bass and kick",
          [] (int, int i, double rate) {
              const double t = i / rate;
              const double beat = std::fmod (t, 0.25);
              return static_cast<float> (0.45 * std::sin (2.0 * pi * 55.0 * t) + 0.3 * std::sin (2.0 * pi * 110.0 * t + 0.4)
                                         + 0.6 * std::exp (-beat * 30.0) * std::sin (2.0 * pi * 70.0 * beat));
          },
          false },
        { "white noise", [] (int ch, int i, double) { return whiteNoise (ch, i); }, true },
        { "naive square", [] (int, int i, double rate) { return std::fmod (i * 441.0 / rate, 1.0) < 0.5 ? 0.7f : -0.7f; }, true },
        { "sine at 0.47 fs",
          [] (int ch, int i, double) { return static_cast<float> (0.5 * std::sin (2.0 * pi * 0.47 * i + ch * 0.7 + 0.3)); },
          false },
        { "abrupt sine at 0.45 fs",
          [] (int ch, int i, double) { return static_cast<float> (0.5 * std::sin (2.0 * pi * 0.45 * i + ch * 1.9 + 0.6)); },
          true },
    };
}

struct GridCase
{
    int style;
    bool live;
    double rate;
};

std::string gridName (const ::testing::TestParamInfo<GridCase>& info)
{
    const char* styles[] = { "Clear", "Punch", "Dense" };
    return std::string (styles[info.param.style]) + (info.param.live ? "Live" : "Master")
           + std::to_string (static_cast<int> (info.param.rate));
}

std::vector<GridCase> gridCases()
{
    std::vector<GridCase> cases;
    for (int style = 0; style < 3; ++style)
        for (const bool live : { false, true })
            for (const double rate : { 44100.0, 48000.0, 96000.0 })
                cases.push_back ({ style, live, rate });
    return cases;
}

// How far the true peak may pass the ceiling in force, in dB, as measured on
// these signals at drives of 0, 12 and 24 dB. Master's band limit (CONTAIN,
// on by default, at 44.1 and 48 kHz only) holds it on every signal; without
// one, what the engine's 8x detector cannot see (content above 0.45 fs) goes
// over on full-band signals: Live's 0.05 dB allowance covers most of it at
// 44.1 and 48 kHz, not all, and less at 96 kHz, in Live and Master alike.
double allowedOvershootDb (const GridCase& grid, const SignalCase& signal)
{
    const bool bandLimit = ! grid.live && grid.rate < 96000.0;
    if (bandLimit)
        return 0.002; // 0.0012 at most: band-limited noise at 44.1 kHz
    if (! signal.fullBand)
        return 0.003; // 0.0024 at most: band-limited noise at 96 kHz
    if (grid.rate < 96000.0)
        return 0.07; // 0.060 at most: white noise in Live
    return 0.16;     // 0.149 at most: white noise in Master and in Live
}

class LimiterEngineGrid : public ::testing::TestWithParam<GridCase>
{
};
} // namespace

// Every output sample stays under the ceiling, whatever the setting. The true
// peak, read exactly (the ideal reconstruction), stays within a few
// thousandths of a dB of it where the band is limited, by CONTAIN or by the
// programme itself, and passes it by up to 0.15 dB on full-band signals
// without a band limit (allowedOvershootDb).
TEST_P (LimiterEngineGrid, HoldsEverySampleAndTheBandLimitedTruePeakUnderTheCeiling)
{
    const auto& grid = GetParam();
    constexpr double ceilingDb = -1.0;
    const float sampleLimit = floatCeiling (ceilingDb);

    double worstOvershootDb = -100.0;
    for (const auto& signal : stressSignals())
        for (const float drive : { 0.0f, 12.0f, 24.0f })
        {
            SCOPED_TRACE (signal.name + " drive " + std::to_string (drive));
            auto engine = preparedEngine (grid.rate, built (grid.style, grid.live, drive, static_cast<float> (ceilingDb)));

            // The programme, then silence until the limiter has played it out,
            // so the output is measured whole rather than cut off mid-signal.
            // Band-limited programme fades in and out over 5 ms, as music
            // does; an abrupt edge is itself full-band content.
            const int programme = static_cast<int> (grid.rate * 0.35);
            const int length = programme + engine->latencySamples() + static_cast<int> (grid.rate * 0.05);
            const double fade = grid.rate * 0.005;
            Stereo in;
            for (int i = 0; i < length; ++i)
            {
                double gain = i < programme ? 1.0 : 0.0;
                if (! signal.fullBand && i < programme)
                    gain = 0.5 - 0.5 * std::cos (pi * std::min (1.0, std::min (i, programme - 1 - i) / fade));
                in.left.push_back (static_cast<float> (gain * signal.generate (0, i, grid.rate)));
                in.right.push_back (static_cast<float> (gain * signal.generate (1, i, grid.rate)));
            }
            const auto out = run (*engine, in, 256);

            float largest = 0.0f;
            for (size_t i = 0; i < out.left.size(); ++i)
                largest = std::max ({ largest, std::fabs (out.left[i]), std::fabs (out.right[i]) });
            EXPECT_LE (largest, sampleLimit);

            // Live holds the ceiling 0.05 dB lower.
            const double inForceDb = engine->effectiveCeilingDb();
            const double truePeakDb = std::max (testing_support::idealTruePeakDb (out.left), testing_support::idealTruePeakDb (out.right));
            EXPECT_LE (truePeakDb - inForceDb, allowedOvershootDb (grid, signal));
            worstOvershootDb = std::max (worstOvershootDb, truePeakDb - inForceDb);
        }
    std::printf ("worst true-peak overshoot %.4f dB over the ceiling in force\n", worstOvershootDb);
}

namespace
{
void PrintTo (const GridCase& c, std::ostream* os) { *os << gridName ({ c, 0 }); }
} // namespace

INSTANTIATE_TEST_SUITE_P (StylesQualitiesRates, LimiterEngineGrid, ::testing::ValuesIn (gridCases()), gridName);

//==============================================================================
TEST (LimiterEngineCodecMargin, FullForThreeSecondsThenFollowsShortTermLoudness)
{
    constexpr double rate = 48000.0;
    auto settings = built (1, false);
    settings.codecMarginAuto = true;

    // A sine's loudness at 1 kHz is its RMS in dBFS plus about 0.69 dB of K-weighting gain.
    struct Case
    {
        double amplitude;
        double expectedFactor;
    };
    const Case cases[] = { { 0.5, 1.0 }, { 0.05, 0.0 } };
    for (const auto& c : cases)
    {
        auto engine = preparedEngine (rate, settings);
        EXPECT_DOUBLE_EQ (engine->codecMarginDb(), 1.0);

        std::vector<float> l (480), r (480);
        int sample = 0;
        auto feed = [&] (double seconds) {
            for (int block = 0; block < static_cast<int> (seconds * rate / 480); ++block)
            {
                for (int i = 0; i < 480; ++i, ++sample)
                    l[static_cast<size_t> (i)] = r[static_cast<size_t> (i)]
                        = static_cast<float> (c.amplitude * std::sin (2.0 * pi * 1000.0 * sample / rate));
                engine->processBlock (l.data(), r.data(), 480, nullptr);
            }
        };

        feed (2.9);
        EXPECT_NEAR (engine->codecMarginDb(), 1.0, 1e-12) << "held at full for the first 3 s";
        feed (6.0);
        EXPECT_NEAR (engine->codecMarginDb(), c.expectedFactor, 0.01);

        // Switching the watch off removes the margin at once.
        auto off = settings;
        off.codecMarginAuto = false;
        engine->setSettings (off);
        EXPECT_EQ (engine->codecMarginDb(), 0.0);
    }
}

//==============================================================================
TEST (LimiterEngineRealTime, SettingsBlocksAndResetNeverAllocate)
{
    for (const bool live : { false, true })
    {
        auto engine = preparedEngine (48000.0, built (0, live));
        std::vector<float> l (512), r (512);
        for (int i = 0; i < 512; ++i)
            l[static_cast<size_t> (i)] = r[static_cast<size_t> (i)] = std::sin (0.1f * i);

        const testing_support::AllocationCounter counter;
        for (int round = 0; round < 40; ++round)
        {
            auto s = built (round % 3, live, static_cast<float> (round), -1.0f, 0.1f + static_cast<float> (round % 5));
            s.codecMarginAuto = round % 2 == 0;
            engine->setSettings (s);
            engine->processBlock (l.data(), r.data(), 512, nullptr);
            if (round == 20)
                engine->reset();
        }
        EXPECT_EQ (counter.count(), 0u);
    }
}

TEST (LimiterEngineTransitions, AttackAndStyleChangesFadeWithoutSteps)
{
    // A limited 100 Hz tone. Changing the look-ahead or the smoothing must
    // not make the output step more than either setting does on its own.
    struct Change
    {
        int block;
        int style;
        float attack;
    };
    auto largestStep = [] (int style, float attack, std::vector<Change> changes) {
        auto engine = preparedEngine (48000.0, built (style, false, 6.0f, -1.0f, attack));
        std::vector<float> l (480), r (480);
        float previous = 0.0f, largest = 0.0f;
        int sample = 0;
        for (int block = 0; block < 400; ++block)
        {
            for (const auto& c : changes)
                if (c.block == block)
                    engine->setSettings (built (c.style, false, 6.0f, -1.0f, c.attack));
            for (int i = 0; i < 480; ++i, ++sample)
                l[static_cast<size_t> (i)] = r[static_cast<size_t> (i)]
                    = static_cast<float> (0.8 * std::sin (2.0 * pi * 100.0 * sample / 48000.0));
            engine->processBlock (l.data(), r.data(), 480, nullptr);
            for (int i = 0; i < 480; ++i)
            {
                if (block > 60)
                    largest = std::max (largest, std::fabs (l[static_cast<size_t> (i)] - previous));
                previous = l[static_cast<size_t> (i)];
            }
        }
        return largest;
    };

    const float steady = std::max ({ largestStep (1, 1.0f, {}), largestStep (0, 8.0f, {}), largestStep (2, 0.1f, {}) });
    // A change while the previous fade still runs waits for it.
    const float changing = largestStep (1, 1.0f, { { 100, 1, 8.0f }, { 101, 0, 8.0f }, { 250, 2, 0.1f } });
    EXPECT_LT (changing, 1.5f * steady);
}
