/*
 * Checks dither inside the processing chain on a programme driven into limiting. The first test
 * turns 16-bit, shaped 16-bit and 24-bit dither on and expects the engine's ceiling to drop below
 * the user's -1 dB while the output lands on that word length's grid under it, then turns dither
 * off again. The second expects identical output for 512-sample and 10,000-sample host blocks.
 */
#include "ProcessorTestSupport.h"

#include <cmath>

using namespace pelorbank::processor;

using namespace processor_testing;
using Probe = ProcessorTestProbe;

namespace
{
// True when x is a whole number of steps: with 32768 steps, 0.5 scales to 16384 and passes. Both
// step counts used are powers of two, so the product is exact in double.
bool onGrid (float x, double steps)
{
    const double scaled = (double) x * steps;
    return scaled == std::floor (scaled);
}
} // namespace

TEST (DitherInTheRoad, LowersTheEngineCeilingWhileClippingAtTheUsersAndComesOffOnTheNextBlock)
{
    struct Case
    {
        const char* name;
        float choice;
        bool shaping;
        double steps; // integer steps per full scale
    };
    const Case cases[] = {
        { "16-bit", 2.0f, false, 32768.0 },
        { "16-bit shaped", 2.0f, true, 32768.0 },
        { "24-bit", 1.0f, false, 8388608.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelorbankAudioProcessor p;
        setPlain (p, "drive", 12.0f);
        setPlain (p, "noise_shaping", c.shaping ? 1.0f : 0.0f);
        p.prepareToPlay (48000.0, 512);
        Runner r (p);

        r.runProgramme (9600, Programme { 0.5f });
        // Before dither there is no offset, and the engine's ceiling equals the user's.
        EXPECT_EQ (Probe::ceilingOffsetDb (p), 0.0);
        EXPECT_NEAR (p.effectiveCeilingDb.load(), -1.0f, 1e-4f);

        setPlain (p, "dither", c.choice);
        r.runProgramme (512, Programme { 0.5f });
        EXPECT_GE (Probe::ceilingOffsetDb (p), 0.01);

        // Once the engine's ceiling has settled, it sits the offset below the user's.
        r.runProgramme (14400, Programme { 0.5f });
        EXPECT_LE (p.effectiveCeilingDb.load(), -1.0f - 0.01f + 1e-4f);
        // Exact at 16 bits; at 24 bits within what the engine's settling leaves.
        EXPECT_NEAR (Probe::dither (p).clipMax, std::floor (c.steps * std::pow (10.0, -1.0 / 20.0)), c.steps * 2e-6);
        EXPECT_EQ (Probe::dither (p).isShaping(), c.shaping && c.steps == 32768.0);

        // Only the samples produced after the settling run are checked.
        const auto from = r.output[0].size();
        r.runProgramme (4800, Programme { 0.5f });
        const auto userCeiling = (float) std::pow (10.0, -1.0 / 20.0);
        for (int ch = 0; ch < 2; ++ch)
            for (auto i = from; i < r.output[ch].size(); ++i)
            {
                ASSERT_TRUE (onGrid (r.output[ch][i], c.steps)) << i;
                ASSERT_LE (std::abs (r.output[ch][i]), userCeiling) << i;
            }

        // Off again: the offset is gone with the very next block.
        setPlain (p, "dither", 0.0f);
        const float lowered = p.effectiveCeilingDb.load();
        r.runProgramme (512, Programme { 0.5f });
        EXPECT_EQ (Probe::ceilingOffsetDb (p), 0.0);
        r.runProgramme (14400, Programme { 0.5f });
        EXPECT_GT (p.effectiveCeilingDb.load(), lowered);
        EXPECT_NEAR (p.effectiveCeilingDb.load(), -1.0f, 1e-4f);

        bool anyOffGrid = false;
        // At least one of the last 4800 samples must fall between grid steps, showing the output
        // is no longer held to the grid.
        for (auto i = r.output[0].size() - 4800; i < r.output[0].size(); ++i)
            anyOffGrid = anyOffGrid || ! onGrid (r.output[0][i], c.steps);
        EXPECT_TRUE (anyOffGrid);
    }
}

TEST (DitherInTheRoad, NoiseDoesNotDependOnHowTheHostCutsTheStream)
{
    // The same programme in blocks of 512 and of 10,000 (cut into chunks) dithers identically.
    std::vector<float> outputs[2];
    for (int blockSize : { 512, 10000 })
    {
        PelorbankAudioProcessor p;
        setPlain (p, "dither", 2.0f);
        p.prepareToPlay (48000.0, blockSize);
        Runner r (p, blockSize);
        r.runProgramme (30000, Programme { 0.05f });
        outputs[blockSize == 512 ? 0 : 1] = r.output[0];
    }
    EXPECT_EQ (outputs[0], outputs[1]);
}
