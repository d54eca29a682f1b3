// Saved states that take a run back: after saving, running something else
// and restoring, a stage must go on exactly as if the other run never
// happened (the engine's Live guess relies on it).
#include "engine/OversampledStage.h"
#include "engine/StereoTruePeakDetector8x.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace pelorbank::engine;

namespace
{
bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0;
}

// Loud noise with a slow swell, as (left, right) pairs.
std::vector<double> noiseFrames (int frames, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> gauss (0.0, 1.0);
    std::vector<double> f (static_cast<size_t> (2 * frames));
    for (int i = 0; i < frames; ++i)
    {
        const double swell = 0.5 + 0.5 * std::sin (0.01 * i);
        f[static_cast<size_t> (2 * i)] = swell * gauss (rng);
        f[static_cast<size_t> (2 * i + 1)] = swell * gauss (rng);
    }
    return f;
}

// Peaks of `frames` by blocks of 64, or sample by sample.
std::vector<double> detect (StereoTruePeakDetector8x& d, const std::vector<double>& frames, bool blocks)
{
    const int count = static_cast<int> (frames.size() / 2);
    std::vector<double> peaks (frames.size(), 0.0);
    for (int done = 0; done < count;)
    {
        const int n = blocks ? std::min (64, count - done) : 1;
        if (blocks)
            d.processFrames (frames.data() + 2 * done, n, peaks.data() + 2 * done);
        else if (! d.process (frames[static_cast<size_t> (2 * done)], frames[static_cast<size_t> (2 * done + 1)],
                              peaks[static_cast<size_t> (2 * done)], peaks[static_cast<size_t> (2 * done + 1)]))
            peaks[static_cast<size_t> (2 * done)] = peaks[static_cast<size_t> (2 * done + 1)] = 0.0;
        done += n;
    }
    return peaks;
}

TEST (TakingBackState, DetectorRestoredGoesOnAsIfTheRunNeverHappened)
{
    // Saved after a block (only newest-first histories current) and after
    // single samples (everything current); taken back after either form.
    for (const bool warmInBlocks : { true, false })
        for (const bool runInBlocks : { true, false })
        {
            StereoTruePeakDetector8x d;
            detect (d, noiseFrames (300, 1), warmInBlocks);
            StereoTruePeakDetector8x untouched = d;

            StereoTruePeakDetector8x::SavedState saved;
            d.saveState (saved);
            detect (d, noiseFrames (100, 2), runInBlocks);
            d.restoreState (saved);

            const auto next = noiseFrames (200, 3);
            EXPECT_TRUE (sameBits (detect (d, next, ! runInBlocks), detect (untouched, next, ! runInBlocks)))
                << "warm in blocks " << warmInBlocks << ", run in blocks " << runInBlocks;
        }
}

TEST (TakingBackState, DetectorTakenBackBeforeItIsReady)
{
    StereoTruePeakDetector8x d;
    detect (d, noiseFrames (20, 4), true);
    StereoTruePeakDetector8x untouched = d;
    StereoTruePeakDetector8x::SavedState saved;
    d.saveState (saved);
    detect (d, noiseFrames (64, 5), true);
    d.restoreState (saved);

    const auto next = noiseFrames (100, 6);
    EXPECT_TRUE (sameBits (detect (d, next, true), detect (untouched, next, true)));
}

// Runs `frames` through the stage's first halves as one run, then the
// second halves with the bass factor and relax given; returns the outputs.
std::vector<double> runStage (OversampledStage& stage, const std::vector<double>& frames, bool clipMain,
                              double bassFactor, double relax)
{
    const int count = static_cast<int> (frames.size() / 2);
    std::vector<OversampledStage::Pending> pending (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        stage.processFirstHalfBands (frames[static_cast<size_t> (2 * i)], frames[static_cast<size_t> (2 * i + 1)],
                                     pending[static_cast<size_t> (i)]);
    stage.finishFirstHalves (pending.data(), count, clipMain);

    std::vector<double> out (frames.size());
    stage.setBassFactor (bassFactor);
    stage.setRelax (relax);
    for (int i = 0; i < count; ++i)
        stage.processSecondHalf (pending[static_cast<size_t> (i)], out[static_cast<size_t> (2 * i)],
                                 out[static_cast<size_t> (2 * i + 1)]);
    return out;
}

TEST (TakingBackState, ClipperSecondHalvesRestoredRunAgainAsIfTheyNeverRan)
{
    // The main band clipped ahead or with the second halves (its relax then
    // follows), and the bass unit sharing the main unit's upsampling or
    // running on its own after a pause of the bass band.
    for (const bool clipMain : { true, false })
        for (const bool bassPaused : { false, true })
        {
            OversampledStage stage;
            stage.prepare (48000.0, 0.0, 0.0, 300.0);
            stage.setMainThreshold (0.4);
            stage.setMainEnvelope (true, 480.0, 3840.0, 1.06);
            stage.setEnvelopeWindows (1200, 1200);
            stage.setCorrectionMix (1.0);
            stage.setBassBandOn (true);
            runStage (stage, noiseFrames (64, 7), clipMain, 1.12, 0.0);
            if (bassPaused)
            {
                stage.setBassBandOn (false);
                runStage (stage, noiseFrames (64, 8), clipMain, 1.12, 0.0);
                stage.setBassBandOn (true);
            }
            const auto frames = noiseFrames (64, 9);

            // Two copies in the same state; one runs the second halves on
            // another bass factor and relax first, then takes them back.
            OversampledStage guessed = stage;
            OversampledStage plain = stage;
            OversampledStage::SecondHalfState saved;
            guessed.prepareSecondHalfState (saved);

            const int count = static_cast<int> (frames.size() / 2);
            std::vector<OversampledStage::Pending> pending (static_cast<size_t> (count));
            for (int i = 0; i < count; ++i)
                guessed.processFirstHalfBands (frames[static_cast<size_t> (2 * i)], frames[static_cast<size_t> (2 * i + 1)],
                                               pending[static_cast<size_t> (i)]);
            guessed.finishFirstHalves (pending.data(), count, clipMain);
            guessed.saveSecondHalves (saved, clipMain);
            guessed.setBassFactor (3.0);
            guessed.setRelax (0.8);
            double l = 0.0, r = 0.0;
            for (auto& p : pending)
                guessed.processSecondHalf (p, l, r);
            guessed.restoreSecondHalves (saved, clipMain);
            for (auto& p : pending)
                p.mainClipped = p.mainClipped && clipMain;

            std::vector<double> fromGuessed (frames.size());
            for (int i = 0; i < count; ++i)
                guessed.processSecondHalf (pending[static_cast<size_t> (i)], fromGuessed[static_cast<size_t> (2 * i)],
                                           fromGuessed[static_cast<size_t> (2 * i + 1)]);
            const auto fromPlain = runStage (plain, frames, clipMain, 1.12, 0.0);
            EXPECT_TRUE (sameBits (fromGuessed, fromPlain)) << "clip main " << clipMain << ", bass paused " << bassPaused;

            // And on from there.
            const auto after = noiseFrames (256, 10);
            EXPECT_TRUE (sameBits (runStage (guessed, after, clipMain, 1.5, 0.3), runStage (plain, after, clipMain, 1.5, 0.3)))
                << "clip main " << clipMain << ", bass paused " << bassPaused;
        }
}
} // namespace
