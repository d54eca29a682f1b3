#include "engine/DspPrimitives.h"

#include <gtest/gtest.h>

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
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

//==============================================================================
struct Exp2Case
{
    double x;
    double expected;
};

TEST (DspPrimitivesFastExp2, EdgeValues)
{
    const Exp2Case cases[] = {
        { -1022.0, 0.0 },                      // bottom of the range
        { -1e9, 0.0 },
        { -inf, 0.0 },
        { nan, 0.0 },
        { -1021.5, std::exp2 (-1021.5) },      // just inside: a normal double
        { 0.0, 1.0 },
        { 1.0, 2.0 },
        { -1.0, 0.5 },
        { 10.0, 1024.0 },
        { 1000.0, std::exp2 (1000.0) },
        { 2000.0, std::exp2 (1000.0) },        // saturates at 2^1000
        { inf, std::exp2 (1000.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        EXPECT_NEAR (fastExp2 (c.x), c.expected, std::abs (c.expected) * 4e-16);
    }

    EXPECT_EQ (fastExp2 (2000.0), fastExp2 (1000.0));
}

TEST (DspPrimitivesFastExp2, MatchesExp2AndDbLevelsAcrossTheRange)
{
    std::mt19937_64 rng (7);
    std::uniform_real_distribution<double> wide (-1021.0, 1000.0);
    std::uniform_real_distribution<double> levels (-200.0, 40.0);

    for (int i = 0; i < 20000; ++i)
    {
        const double x = wide (rng);
        const double truth = std::exp2 (x);
        ASSERT_NEAR (fastExp2 (x), truth, truth * 4e-15) << x;

        const double db = levels (rng);
        const double gain = std::pow (10.0, db / 20.0);
        ASSERT_NEAR (dbToGain (db), gain, gain * 1e-14) << db;
    }
}

TEST (DspPrimitivesOnePole, CoefficientIsOneMinusExpOfMinusOneOverT)
{
    EXPECT_EQ (onePoleCoefficient (0.0), 1.0); // the value jumps to its target
    EXPECT_EQ (onePoleCoefficient (-3.0), 1.0);
    EXPECT_EQ (onePoleCoefficient (nan), 1.0);
    EXPECT_EQ (onePoleCoefficient (inf), 0.0);

    for (double t : { 1e-3, 0.5, 1.0, 48.0, 1920.0, 48000.0, 4.8e6 })
    {
        SCOPED_TRACE (t);
        EXPECT_NEAR (onePoleCoefficient (t), -std::expm1 (-1.0 / t), 4e-15);
    }
}

//==============================================================================
TEST (DspPrimitivesGainToDb, EdgeValues)
{
    EXPECT_NEAR (gainToDb (0.5), 20.0 * std::log10 (0.5), 1e-12);
    EXPECT_NEAR (gainToDb (0.5), -6.0206, 5e-5);
    EXPECT_EQ (gainToDb (0.0), -12041.199826559248);
    EXPECT_EQ (gainToDb (-0.0), -12041.199826559248);
    EXPECT_EQ (gainToDb (-1.0), -12041.199826559248);
    EXPECT_EQ (gainToDb (nan), -12041.199826559248);
    EXPECT_EQ (gainToDb (inf), inf);
    EXPECT_EQ (gainToDb (1.0), 0.0);
    EXPECT_EQ (gainToDb (0.25), -2.0 * 6.020599913279624);
    EXPECT_NEAR (gainToDb (std::numeric_limits<double>::denorm_min()), 20.0 * std::log10 (4.9406564584124654e-324), 1e-9);
}

// The engine takes the largest reduction of a block from the logarithm of its
// smallest gain alone, which needs gainToDb never to fall as its input rises.
// Within a binade every step of the series is monotonic; across the binade
// edges it has to be checked, and so it is at each edge below 1 (subnormals
// included) and at random neighbours in between.
TEST (DspPrimitivesGainToDb, NeverFallsAsItsInputRises)
{
    for (int e = -1074; e <= 0; ++e)
    {
        const double edge = std::ldexp (1.0, e);
        const double below = std::nextafter (edge, 0.0);
        ASSERT_LE (gainToDb (below), gainToDb (edge)) << "2^" << e;
        ASSERT_LE (gainToDb (edge), gainToDb (std::nextafter (edge, 2.0))) << "2^" << e;
    }
    ASSERT_LE (gainToDb (0.0), gainToDb (std::numeric_limits<double>::denorm_min()));
    ASSERT_LE (gainToDb (std::nextafter (1.0, 0.0)), 0.0);

    std::mt19937_64 rng (17);
    std::uniform_real_distribution<double> exponent (-1074.0, 0.0);
    for (int i = 0; i < 200000; ++i)
    {
        const double x = std::exp2 (exponent (rng));
        const double next = std::nextafter (x, 2.0);
        ASSERT_LE (gainToDb (x), gainToDb (next)) << x;
    }
}

TEST (DspPrimitivesGainToDb, MatchesLog10AcrossTheRange)
{
    std::mt19937_64 rng (11);
    std::uniform_real_distribution<double> exponent (-300.0, 300.0);
    std::uniform_real_distribution<double> unit (1e-6, 1.0);

    for (int i = 0; i < 20000; ++i)
    {
        const double wide = std::pow (10.0, exponent (rng));
        ASSERT_NEAR (gainToDb (wide), 20.0 * std::log10 (wide), 1e-11) << wide;

        const double gain = unit (rng);
        ASSERT_NEAR (gainToDb (gain), 20.0 * std::log10 (gain), 1e-12) << gain;
    }
}

TEST (DspPrimitivesGainToDb, RoundTripsThroughFastExp2)
{
    for (double db = -150.0; db <= 0.0; db += 0.37)
        ASSERT_NEAR (gainToDb (dbToGain (db)), db, 1e-11) << db;
}

//==============================================================================
TEST (DspPrimitivesDelayLine, PlainUseDelaysByItsLength)
{
    for (int32_t length : { -3, 0, 1, 2, 7 })
    {
        SCOPED_TRACE (length);
        DelayLine line;
        line.prepare (length, 0.25);
        const int32_t d = std::max (0, length);

        for (int i = 0; i < 40; ++i)
        {
            const double out = line.push (static_cast<double> (i + 1));
            ASSERT_EQ (out, i < d ? 0.25 : static_cast<double> (i + 1 - d)) << i;
        }

        line.reset();
        if (d > 0)
        {
            EXPECT_EQ (line.push (99.0), 0.25);
        }
    }
}

TEST (DspPrimitivesDelayLine, TapUseReadsAnyDelayWithinTheRing)
{
    DelayLine line;
    line.prepareTap (9, 3, 1.0);
    std::vector<double> history;

    for (int i = 0; i < 100; ++i)
    {
        // Change the delay while running: the read follows the history.
        const int32_t delay = (i / 10) % 9;
        line.setDelay (delay);
        const double x = static_cast<double> (i + 1);
        history.push_back (x);

        const double out = line.pushTap (x);
        const double expected = i >= delay ? history[static_cast<std::size_t> (i - delay)] : 1.0;
        ASSERT_EQ (out, expected) << "sample " << i << " delay " << delay;
    }
}

TEST (DspPrimitivesDelayLine, TapDelayIsHeldInsideTheRing)
{
    DelayLine line;
    line.prepareTap (4, 10, 0.0);
    EXPECT_EQ (line.delay(), 3);

    line.setDelay (-2);
    EXPECT_EQ (line.delay(), 0);
    EXPECT_EQ (line.pushTap (5.0), 5.0);

    line.setDelay (1000);
    EXPECT_EQ (line.delay(), 3);
    for (int i = 0; i < 20; ++i)
        line.pushTap (static_cast<double> (i));
    EXPECT_EQ (line.pushTap (20.0), 17.0);

    // An unprepared line is a pass-through, not a crash.
    DelayLine fresh;
    EXPECT_EQ (fresh.push (3.0), 3.0);
    EXPECT_EQ (fresh.pushTap (4.0), 4.0);
}

//==============================================================================
// Brute-force reference: the impulse response of boxes in series is the
// convolution of their normalised rectangles.
std::vector<double> cascadeKernel (const BoxCascade& cascade)
{
    std::vector<double> kernel { 1.0 };
    for (int32_t k = 0; k < cascade.stageCount(); ++k)
    {
        const int32_t length = cascade.stageLength (k);
        std::vector<double> next (kernel.size() + static_cast<std::size_t> (length) - 1, 0.0);
        for (std::size_t i = 0; i < kernel.size(); ++i)
            for (int32_t j = 0; j < length; ++j)
                next[i + static_cast<std::size_t> (j)] += kernel[i] / static_cast<double> (length);
        kernel = next;
    }
    return kernel;
}

struct CascadeExample
{
    int32_t total;
    int32_t stages;
    std::vector<int32_t> lengths;
};

TEST (DspPrimitivesBoxCascade, WeightedLengthsOfTheDesignExamples)
{
    const CascadeExample examples[] = {
        { 24, 2, { 15, 10 } },
        { 480, 4, { 149, 132, 110, 92 } },
        { 3, 4, { 3 } },  // fewer samples than stages: one box
        { 4, 4, { 4 } },
        { 1, 3, { 1 } },
    };

    for (const auto& e : examples)
    {
        SCOPED_TRACE (e.total);
        BoxCascade cascade;
        cascade.allocate (e.total);
        cascade.configure (e.total, e.stages, &smoothingWeights (e.stages), 1.0);

        ASSERT_EQ (cascade.stageCount(), static_cast<int32_t> (e.lengths.size()));
        for (std::size_t k = 0; k < e.lengths.size(); ++k)
            EXPECT_EQ (cascade.stageLength (static_cast<int32_t> (k)), e.lengths[k]);
        EXPECT_EQ (cascade.effectiveLength(), e.total);
    }
}

TEST (DspPrimitivesBoxCascade, EffectiveLengthEqualsTheTotalAndTheResponseIsASymmetricBell)
{
    BoxCascade cascade;
    cascade.allocate (700);

    for (int32_t stages = 1; stages <= 5; ++stages)
    {
        for (int32_t total = 1; total <= 700; total += (total < 40 ? 1 : 37))
        {
            SCOPED_TRACE (testing::Message() << "stages " << stages << " total " << total);
            cascade.configure (total, stages, &smoothingWeights (stages), 0.0);
            ASSERT_EQ (cascade.effectiveLength(), total);
            ASSERT_LE (cascade.stageCount(), 4);

            const auto kernel = cascadeKernel (cascade);
            ASSERT_EQ (kernel.size(), static_cast<std::size_t> (total));

            double area = 0.0;
            for (std::size_t i = 0; i < kernel.size(); ++i)
            {
                const double out = cascade.process (i == 0 ? 1.0 : 0.0);
                ASSERT_NEAR (out, kernel[i], 1e-15) << i;
                ASSERT_NEAR (kernel[i], kernel[kernel.size() - 1 - i], 1e-15) << i;
                area += out;
            }
            EXPECT_NEAR (area, 1.0, 1e-12);
            EXPECT_NEAR (cascade.process (0.0), 0.0, 1e-15); // the span ends there
        }
    }
}

TEST (DspPrimitivesBoxCascade, ConstantInputGivesExactlyTheConstant)
{
    for (int32_t stages : { 1, 2, 3, 4 })
    {
        for (int32_t total : { 1, 7, 24, 49, 97, 480 })
        {
            BoxCascade cascade;
            cascade.allocate (total);
            cascade.configure (total, stages, &smoothingWeights (stages), 1.0);

            for (int i = 0; i < 3000; ++i)
                ASSERT_EQ (cascade.process (1.0), 1.0) << "stages " << stages << " total " << total;
        }
    }

    // Refilled with another value, it starts and stays there (up to the
    // rounding of sums of a value that is not a power of two).
    BoxCascade cascade;
    cascade.allocate (24);
    cascade.configure (24, 3, &smoothingWeights (3), 1.0);
    cascade.fill (0.3);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (cascade.process (0.3), 0.3, 1e-15);
}

TEST (DspPrimitivesBoxCascade, RunningSumsDoNotDriftFromBruteForce)
{
    BoxCascade cascade;
    cascade.allocate (96);
    cascade.configure (96, 3, &smoothingWeights (3), 0.0);

    std::vector<std::vector<double>> stageInputs (3);
    std::mt19937_64 rng (3);
    std::uniform_real_distribution<double> loud (-1e8, 1e8);
    std::uniform_real_distribution<double> quiet (0.0, 1.0);

    // Huge values first leave rounding residue in plain running sums; the
    // quiet values after them would show it long after the huge ones left.
    for (int i = 0; i < 120000; ++i)
    {
        double x = i < 40000 ? loud (rng) : quiet (rng);
        const double out = cascade.process (x);

        // Each stage recomputed from scratch over its window.
        for (int32_t k = 0; k < 3; ++k)
        {
            auto& in = stageInputs[static_cast<std::size_t> (k)];
            in.push_back (x);
            if (in.size() > static_cast<std::size_t> (cascade.stageLength (k)))
                in.erase (in.begin());
            double sum = 0.0;
            for (double v : in)
                sum += v;
            x = sum / static_cast<double> (cascade.stageLength (k));
        }

        if (i >= 40200)
        {
            ASSERT_NEAR (out, x, 1e-13) << i;
        }
    }
}

TEST (DspPrimitivesBoxCascade, TotalIsHeldToTheAllocatedRings)
{
    BoxCascade cascade;
    cascade.allocate (10);
    cascade.configure (100, 3, &smoothingWeights (3), 1.0);
    EXPECT_EQ (cascade.effectiveLength(), 10);

    for (int i = 0; i < 50; ++i)
        ASSERT_EQ (cascade.process (1.0), 1.0);

    cascade.configure (-5, 4, &smoothingWeights (4), 1.0);
    EXPECT_EQ (cascade.effectiveLength(), 1);
    EXPECT_EQ (cascade.process (0.7), 0.7);

    cascade.configure (10, 4, nullptr, 1.0); // no weights: one box
    EXPECT_EQ (cascade.stageCount(), 1);
    EXPECT_EQ (cascade.stageLength (0), 10);
}

TEST (DspPrimitivesSmoothingWeights, SetsByStageCountSumToOne)
{
    const struct
    {
        int32_t stages;
        int32_t setSize;
        double first;
    } cases[] = {
        { -1, 2, 0.5819455378898503 }, { 1, 2, 0.5819455378898503 }, { 2, 2, 0.5819455378898503 },
        { 3, 3, 0.4032198675295709 },  { 4, 4, 0.3078667295311574 }, { 9, 4, 0.3078667295311574 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stages);
        const auto& set = smoothingWeights (c.stages);
        EXPECT_EQ (set[0], c.first);

        double sum = 0.0;
        for (std::size_t k = 0; k < set.size(); ++k)
        {
            if (static_cast<int32_t> (k) >= c.setSize)
            {
                EXPECT_EQ (set[k], 0.0);
            }
            else if (k > 0)
            {
                EXPECT_LT (set[k], set[k - 1]);
            }
            sum += set[k];
        }
        EXPECT_NEAR (sum, 1.0, 2e-16);
    }
}

//==============================================================================
// Brute force of what the deque keeps: the minimum of the last `window`
// values, leaving out any value that already fell out of an earlier, shorter
// window (a growing window does not bring evicted values back).
class BruteMinimum
{
public:
    double push (double x, int32_t window)
    {
        values.push_back (x);
        const auto n = static_cast<int64_t> (values.size());
        const int64_t oldest = n - window;
        keptFrom = std::max (keptFrom, oldest);

        double result = x;
        for (int64_t j = keptFrom; j < n; ++j)
            result = std::min (result, values[static_cast<std::size_t> (j)]);
        return result;
    }

private:
    std::vector<double> values;
    int64_t keptFrom = 0; // everything before this has left some window
};

struct WindowPattern
{
    const char* name;
    bool freeJumps; // else windows grow by at most one per sample
};

TEST (DspPrimitivesSlidingMinimum, MatchesBruteForceOnRandomDataAndWindows)
{
    constexpr int32_t longest = 70;
    const WindowPattern patterns[] = { { "steady growth", false }, { "free jumps", true } };

    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE (pattern.name);
        SlidingMinimum minimum;
        minimum.prepare (longest);
        EXPECT_GE (minimum.ringSize(), longest + 2);

        std::mt19937_64 rng (5);
        std::uniform_real_distribution<double> value (-1.0, 1.0);
        std::uniform_int_distribution<int32_t> window (1, longest);
        std::vector<double> history;
        BruteMinimum brute;
        int32_t w = 1;
        int32_t target = 1;

        for (int i = 0; i < 50000; ++i)
        {
            // Runs of steady windows with changes; coarse values so ties occur.
            // Steady growth may shrink at once but grows one sample at a time.
            if (i % 97 == 0)
            {
                target = window (rng);
                w = pattern.freeJumps ? target : std::min (w, target);
            }
            else if (i % 13 == 0)
                w = std::clamp (w + (i % 3) - 1, 1, longest);
            else if (! pattern.freeJumps && w < target)
                ++w;

            const double x = (i % 5 == 0) ? std::round (value (rng) * 4.0) : value (rng);
            history.push_back (x);

            const double out = minimum.push (x, w);
            ASSERT_EQ (out, brute.push (x, w)) << "sample " << i << " window " << w;

            if (! pattern.freeJumps)
            {
                // Without jumps nothing is ever missing: the plain minimum.
                double plain = x;
                for (int32_t j = 0; j < w && j < static_cast<int32_t> (history.size()); ++j)
                    plain = std::min (plain, history[history.size() - 1 - static_cast<std::size_t> (j)]);
                ASSERT_EQ (out, plain) << "sample " << i << " window " << w;
            }
        }
    }
}

TEST (DspPrimitivesSlidingMinimum, WindowEdgesAndReset)
{
    SlidingMinimum minimum;
    minimum.prepare (6); // ring of 8: windows up to 7
    ASSERT_EQ (minimum.ringSize(), 8);

    // Window 1 returns its input; 0 and below count as 1.
    for (double x : { 3.0, 1.0, 2.0, -4.0, 5.0 })
    {
        EXPECT_EQ (minimum.push (x, 1), x);
        EXPECT_EQ (minimum.push (x + 0.5, 0), x + 0.5);
        EXPECT_EQ (minimum.push (x + 0.25, -9), x + 0.25);
    }

    // A window longer than the ring acts as the longest it can hold (7)
    // instead of overwriting the deque; a rising input fills the deque.
    minimum.reset();
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ (minimum.push (static_cast<double> (i), 1000), static_cast<double> (std::max (0, i - 6))) << i;

    // Reset forgets everything pushed before it.
    minimum.push (-50.0, 7);
    minimum.reset();
    EXPECT_EQ (minimum.push (2.0, 7), 2.0);
    EXPECT_EQ (minimum.push (3.0, 7), 2.0);
}

//==============================================================================
uint64_t bitsOf (double x)
{
    uint64_t b = 0;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// The stereo cascade is two BoxCascades in lanes: against a real pair, to the
// bit, with inputs that often repeat (so a lane that keeps its value skips its
// update while the other moves), refills with different values per channel,
// and reconfigurations of every kind mid-stream.
TEST (DspPrimitivesStereoBoxCascade, EachLaneIsABoxCascadeToTheBit)
{
    struct Config
    {
        int32_t total, stages;
        bool weighted;
    };
    const Config configs[] = { { 24, 3, true }, { 480, 4, true }, { 7, 2, true }, { 3, 4, true },
                               { 1, 3, true },  { 50, 1, false }, { 96, 3, true }, { 500, 3, true } };

    StereoBoxCascade stereo;
    BoxCascade left, right;
    stereo.allocate (480);
    left.allocate (480);
    right.allocate (480);
    ASSERT_EQ (stereo.bufferSize(), left.bufferSize());

    std::mt19937_64 rng (11);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::uniform_int_distribution<int> hold (0, 3);
    double l = 0.0, r = 0.0;
    for (const Config& c : configs)
    {
        const SmoothingWeightSet* weights = c.weighted ? &smoothingWeights (c.stages) : nullptr;
        const double fillLeft = value (rng), fillRight = value (rng);
        stereo.configure (c.total, c.stages, weights, fillLeft, fillRight);
        left.configure (c.total, c.stages, weights, fillLeft);
        right.configure (c.total, c.stages, weights, fillRight);
        ASSERT_EQ (stereo.effectiveLength(), left.effectiveLength());
        ASSERT_EQ (stereo.stageCount(), left.stageCount());

        for (int i = 0; i < 3000; ++i)
        {
            // Each channel keeps its value for a while now and then, on its own.
            if (hold (rng) != 0)
                l = value (rng);
            if (hold (rng) != 0)
                r = i % 500 < 250 ? value (rng) : l;
            if (i == 1500)
            {
                stereo.fill (0.25, -0.5);
                left.fill (0.25);
                right.fill (-0.5);
            }
            const detail::Lanes y = stereo.process (detail::lanesMake (l, r));
            ASSERT_EQ (bitsOf (detail::lanesLo (y)), bitsOf (left.process (l))) << c.total << " " << i;
            ASSERT_EQ (bitsOf (detail::lanesHi (y)), bitsOf (right.process (r))) << c.total << " " << i;
        }
    }
}

// The run forms give what process gives value by value, to the bit, with
// the same state after: runs shorter and longer than the boxes, values that
// hold still in one channel or both (the spared division), and a refill
// between runs.
TEST (DspPrimitivesBoxCascade, RunFormsMatchProcessToTheBit)
{
    struct Config
    {
        int32_t total, stages;
        bool weighted;
    };
    const Config configs[] = { { 24, 3, true }, { 480, 4, true }, { 7, 2, true }, { 3, 4, true },
                               { 1, 3, true },  { 50, 1, false }, { 96, 3, true } };

    BoxCascade single, run;
    StereoBoxCascade stereoSingle, stereoRun;
    single.allocate (480);
    run.allocate (480);
    stereoSingle.allocate (480);
    stereoRun.allocate (480);

    std::mt19937_64 rng (23);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::uniform_int_distribution<int> hold (0, 3);
    double l = 0.0, r = 0.0;
    for (const Config& c : configs)
    {
        const SmoothingWeightSet* weights = c.weighted ? &smoothingWeights (c.stages) : nullptr;
        single.configure (c.total, c.stages, weights, 0.5);
        run.configure (c.total, c.stages, weights, 0.5);
        stereoSingle.configure (c.total, c.stages, weights, 0.5, -0.25);
        stereoRun.configure (c.total, c.stages, weights, 0.5, -0.25);

        int n = 0;
        for (const int length : { 1, 64, 7, 2, 33, 600, 1, 50, 64, 9 })
        {
            if (length == 600)
            {
                single.fill (0.125);
                run.fill (0.125);
                stereoSingle.fill (0.125, 0.75);
                stereoRun.fill (0.125, 0.75);
            }
            std::vector<double> mono;
            std::vector<detail::Lanes> stereo;
            for (int i = 0; i < length; ++i)
            {
                // Long stretches where nothing changes, now and then.
                const bool still = (n + i) % 200 < 60;
                if (! still && hold (rng) != 0)
                    l = value (rng);
                if (! still && hold (rng) != 0)
                    r = (n + i) % 300 < 150 ? value (rng) : l;
                mono.push_back (l);
                stereo.push_back (detail::lanesMake (l, r));
            }
            const std::vector<detail::Lanes> stereoIn = stereo;
            const std::vector<double> monoIn = mono;
            run.processRun (mono.data(), length);
            stereoRun.processRun (stereo.data(), length);
            for (int i = 0; i < length; ++i, ++n)
            {
                const auto k = static_cast<size_t> (i);
                const detail::Lanes y = stereoSingle.process (stereoIn[k]);
                ASSERT_EQ (bitsOf (mono[k]), bitsOf (single.process (monoIn[k]))) << c.total << " " << n;
                ASSERT_EQ (bitsOf (detail::lanesLo (stereo[k])), bitsOf (detail::lanesLo (y))) << c.total << " " << n;
                ASSERT_EQ (bitsOf (detail::lanesHi (stereo[k])), bitsOf (detail::lanesHi (y))) << c.total << " " << n;
            }
        }
    }
}

TEST (DspPrimitivesStereoDelayLine, EachLaneIsADelayLine)
{
    std::mt19937_64 rng (12);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    // Plain use, including the pass-through lengths.
    for (const int32_t length : { -3, 0, 1, 5 })
    {
        StereoDelayLine stereo;
        DelayLine left, right;
        stereo.prepare (length, 0.5);
        left.prepare (length, 0.5);
        right.prepare (length, 0.5);
        for (int i = 0; i < 40; ++i)
        {
            if (i == 23)
            {
                stereo.reset();
                left.reset();
                right.reset();
            }
            const double l = value (rng), r = value (rng);
            const detail::Lanes y = stereo.push (detail::lanesMake (l, r));
            ASSERT_EQ (detail::lanesLo (y), left.push (l)) << length << " " << i;
            ASSERT_EQ (detail::lanesHi (y), right.push (r)) << length << " " << i;
        }
    }

    // Tap use, the delay changing (and held to the ring) as it runs.
    StereoDelayLine stereo;
    DelayLine left, right;
    stereo.prepareTap (10, 4, 1.0);
    left.prepareTap (10, 4, 1.0);
    right.prepareTap (10, 4, 1.0);
    const int32_t delays[] = { 4, 0, 9, 30, -2, 6 };
    for (int i = 0; i < 120; ++i)
    {
        if (i % 20 == 0)
        {
            const int32_t d = delays[i / 20];
            stereo.setDelay (d);
            left.setDelay (d);
            right.setDelay (d);
            ASSERT_EQ (stereo.delay(), left.delay());
        }
        const double l = value (rng), r = value (rng);
        const detail::Lanes y = stereo.pushTap (detail::lanesMake (l, r));
        ASSERT_EQ (detail::lanesLo (y), left.pushTap (l)) << i;
        ASSERT_EQ (detail::lanesHi (y), right.pushTap (r)) << i;
    }
}
} // namespace
} // namespace pelorbank::engine
