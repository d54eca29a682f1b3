// The run form of the gain link, plain and four at a time, against the
// per-pair link with memos: the same values to the bit on every kind of
// gain, including those the wide form hands back to the plain one.
#include "engine/GainLink.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace pelorbank::engine;

namespace
{
void linkWithMemos (std::vector<double>& pairs, double amount)
{
    GainToDbMemo larger, smaller;
    DbToGainMemo gain;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        linkGainPair (pairs[i], pairs[i + 1], amount, larger, smaller, gain);
}

std::vector<double> programmeOfPairs()
{
    // Limited stretches, equal pairs, unity, and the gains no series takes.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    std::vector<double> pairs;
    for (int i = 0; i < 997; ++i)
    {
        const double a = uni (rng) < 0.3 ? 1.0 : std::pow (10.0, -uni (rng));
        const double b = uni (rng) < 0.2 ? a : (uni (rng) < 0.3 ? 1.0 : std::pow (10.0, -2.0 * uni (rng)));
        pairs.push_back (a);
        pairs.push_back (b);
    }
    const double specials[] = { 0.0, -0.0, DBL_MIN, DBL_MIN / 8.0, 1.0e-300, 1.5, DBL_MAX,
                                std::numeric_limits<double>::infinity(), -0.25,
                                std::numeric_limits<double>::quiet_NaN() };
    for (size_t i = 0; i < std::size (specials); ++i)
    {
        pairs[40 * i + 2] = specials[i];
        pairs[40 * i + 9] = specials[i];
    }
    return pairs;
}
} // namespace

TEST (GainLink, RunFormsEqualTheMemoLinkToTheBit)
{
    for (const double amount : { 0.0, 0.1, 0.5, 0.75, 0.999, 1.0, 2.0, -0.5, std::numeric_limits<double>::quiet_NaN() })
    {
        const std::vector<double> input = programmeOfPairs();
        std::vector<double> expected = input;
        linkWithMemos (expected, amount);

        for (const InstructionSet kernel : availableInstructionSets())
        {
            std::vector<double> got = input;
            const auto count = static_cast<int32_t> (got.size() / 2);
            // In uneven runs, so the wide form also finishes with the plain one.
            for (int32_t done = 0; done < count;)
            {
                const int32_t run = std::min (count - done, 1 + (done * 7) % 67);
                linkGainRun (got.data() + 2 * done, run, amount, kernel);
                done += run;
            }
            ASSERT_EQ (std::memcmp (got.data(), expected.data(), got.size() * sizeof (double)), 0)
                << "amount " << amount << " " << nameOf (kernel);
        }
    }
}
