#include "engine/LimiterEngineSteps.h"

#include <cstring>

// The chunked forms of the engine's back, outside a look-ahead change: the
// detectors, the required gains' link and the gains' smoothing each over a
// chunk at once, with only the envelopes sample by sample. Each equals the
// per-sample form (LimiterEngineSample.cpp) to the bit.
namespace pelorbank::engine
{
namespace
{
inline bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}
} // namespace

LimiterEngine::BackForm LimiterEngine::backFormFor (int32_t count) const noexcept
{
    // Through a look-ahead change both gain computers run and fade, sample
    // by sample. Otherwise the back runs ahead of the clipper where it can:
    // the detectors over the chunk at once where their input is already
    // known (outside Live), or the clipper's second halves on a guess (Live).
    if (perSampleForm || transitionActive)
        return BackForm::perSample;
    if (detectorsMayRunAhead (count))
        return BackForm::detectorsAhead;
    if (guessMayHold (count))
        return BackForm::onAGuess;
    return BackForm::envelopesAhead;
}

bool LimiterEngine::detectorsMayRunAhead (int32_t count) const noexcept
{
    // With the pre-limiter out for the whole chunk, the detectors take its
    // dry delay's output, which was pushed before the chunk began; otherwise
    // their input follows the gain computers through the clipper's bass band.
    if (! truePeakMode || live || settings.preLimitOn || preLimitDelay.length() < count)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (pendingSamples[static_cast<size_t> (i)].preLimitMix > 0.0)
            return false;
    return true;
}

void LimiterEngine::detectChunk (int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        detail::lanesStore (detectorFrames.data() + 2 * i, preLimitDelay.peek (i));
    detectors.processFrames (detectorFrames.data(), count, detectorPeaks.data());
}

double LimiterEngine::backAhead (int32_t count) noexcept
{
    // The detectors' input came from before the chunk, and so does every
    // input of the gain computers. Their envelopes run sample by sample,
    // with what the clipper takes from them kept for each sample; their
    // gains and smoothing over the chunk after; then the clipper.
    double largestReduction = 0.0;
    bool hasSecondary = false;

    linkChunk (detectorPeaks.data(), count);
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        hasSecondary = measureSample (pendingSamples[k], detectorFrames[2 * k], detectorFrames[2 * k + 1],
                                      detectorPeaks.data() + 2 * k, chunkLinked.data() + 2 * k, measured[k]);
    }

    auto& activeComputer = gainComputers[static_cast<size_t> (activeUnit)];
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        clipperFollows[k] = followGainComputers();
        GainComputerParams params;
        const int32_t hold = holdFor (pendingSamples[k], measured[k], params);
        activeComputer.envelopeGains (measured[k].required, hold, params, chunkGainDb.data() + 2 * k,
                                      hasSecondary ? measured[k].secondary : nullptr);
        unitReduction = activeComputer.reduction();
        largestReduction = std::max (largestReduction, unitReduction);
    }

    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        chunkRequired[2 * k] = measured[k].required[0];
        chunkRequired[2 * k + 1] = measured[k].required[1];
        chunkAudio[2 * k] = measured[k].audio[0];
        chunkAudio[2 * k + 1] = measured[k].audio[1];
        chunkContainMix[k] = pendingSamples[k].containMix;
    }
    applyGainChunk (count);

    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        double l = 0.0, r = 0.0;
        clipSample (clipperFollows[k], pendingSamples[k], pendingClips[k], l, r);
    }
    return largestReduction;
}

void LimiterEngine::linkChunk (const double* peaks, int32_t count) noexcept
{
    // The required gains hang on the detected peaks and the ceilings alone,
    // so the chunk's are worked out and linked together.
    const int64_t entered = preLimitLatency + clipperLatency + detectorLatency;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        const double ceiling = ceilingAt (pendingSamples[k].sample - entered);
        const double pL = peaks[2 * k], pR = peaks[2 * k + 1];
        chunkLinked[2 * k] = pL > ceiling ? ceiling / pL : 1.0;
        chunkLinked[2 * k + 1] = pR > ceiling ? ceiling / pR : 1.0;
    }
    linkGainRun (chunkLinked.data(), count, settings.link, kernels);
}

bool LimiterEngine::guessMayHold (int32_t count) const noexcept
{
    if (! live || count <= 0)
        return false;

    // The clipper follows the gain computers only through the share of the
    // boost range their slow reduction is beyond the takeover. Below the
    // takeover that share is 0 and beyond the range 1, and there it tends
    // to stay for a long while; in between it moves every sample.
    const ClipperFollow guess = followAsTheyStand();
    return ! (followsGainComputers() && ! (guess.excess == 0.0 || guess.excess == 1.0));
}

void LimiterEngine::backOnAGuess (int32_t count, bool mainClippedAhead, double& largestReduction) noexcept
{
    const ClipperFollow guess = followAsTheyStand();
    const bool follows = followsGainComputers();

    if (follows)
    {
        clipper.saveSecondHalves (savedClipper, mainClippedAhead);
        if (truePeakMode)
            detectors.saveState (savedDetectors);
    }
    ++guesses.guessed;

    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        clipSample (guess, pendingSamples[k], pendingClips[k], detectorFrames[2 * k], detectorFrames[2 * k + 1]);
    }
    if (truePeakMode)
        detectors.processFrames (detectorFrames.data(), count, detectorPeaks.data());
    else
        for (int32_t i = 0; i < 2 * count; ++i)
            detectorPeaks[static_cast<size_t> (i)] = std::fabs (detectorFrames[static_cast<size_t> (i)]);
    const double* peaks = detectorPeaks.data();
    linkChunk (peaks, count);

    auto& activeComputer = gainComputers[static_cast<size_t> (activeUnit)];
    int32_t failedAt = count;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        // What the clipper took for this sample must be what the gain
        // computers give it as they now stand.
        if (follows)
        {
            const ClipperFollow actual = followGainComputers();
            if (! (sameBits (actual.excess, guess.excess) && sameBits (actual.relax, guess.relax)
                   && actual.setsBassFactor == guess.setsBassFactor))
            {
                failedAt = i;
                break;
            }
        }
        MeasuredSample& m = measured[k];
        const bool hasSecondary = measureSample (pendingSamples[k], detectorFrames[2 * k], detectorFrames[2 * k + 1],
                                                 peaks + 2 * k, chunkLinked.data() + 2 * k, m);
        GainComputerParams params;
        const int32_t hold = holdFor (pendingSamples[k], m, params);
        activeComputer.envelopeGains (m.required, hold, params, chunkGainDb.data() + 2 * k,
                                      hasSecondary ? m.secondary : nullptr);
        unitReduction = activeComputer.reduction();
        largestReduction = std::max (largestReduction, unitReduction);
        chunkRequired[2 * k] = m.required[0];
        chunkRequired[2 * k + 1] = m.required[1];
        chunkAudio[2 * k] = m.audio[0];
        chunkAudio[2 * k + 1] = m.audio[1];
    }

    if (failedAt < count)
    {
        // Back to the chunk's start for the clipper and the detectors, then
        // forward again over the samples the guess held for; the rest
        // sample by sample.
        ++guesses.takenBack;
        clipper.restoreSecondHalves (savedClipper, mainClippedAhead);
        if (truePeakMode)
            detectors.restoreState (savedDetectors);
        if (! mainClippedAhead)
            for (int32_t i = 0; i < count; ++i)
                pendingClips[static_cast<size_t> (i)].mainClipped = false;
        for (int32_t i = 0; i < failedAt; ++i)
        {
            const auto k = static_cast<size_t> (i);
            clipSample (guess, pendingSamples[k], pendingClips[k], detectorFrames[2 * k], detectorFrames[2 * k + 1]);
        }
        if (truePeakMode && failedAt > 0)
            detectors.processFrames (detectorFrames.data(), failedAt, detectorPeaks.data());
        for (int32_t i = failedAt; i < count; ++i)
        {
            processBackEnvelopes (pendingSamples[static_cast<size_t> (i)], pendingClips[static_cast<size_t> (i)], i);
            largestReduction = std::max (largestReduction, unitReduction);
        }
    }

    for (int32_t i = 0; i < count; ++i)
        chunkContainMix[static_cast<size_t> (i)] = pendingSamples[static_cast<size_t> (i)].containMix;
    applyGainChunk (count);
}

void LimiterEngine::backEnvelopesAhead (int32_t count, double& largestReduction) noexcept
{
    // Nothing in the back waits on the smoothing and application of the
    // gains, which then run over the chunk at once.
    for (int32_t i = 0; i < count; ++i)
    {
        auto& p = pendingSamples[static_cast<size_t> (i)];
        processBackEnvelopes (p, pendingClips[static_cast<size_t> (i)], i);
        chunkContainMix[static_cast<size_t> (i)] = p.containMix;
        largestReduction = std::max (largestReduction, unitReduction);
    }
    applyGainChunk (count);
}

void LimiterEngine::applyGainChunk (int32_t count) noexcept
{
    gainComputers[static_cast<size_t> (activeUnit)].applyRun (chunkGainDb.data(), chunkRequired.data(), chunkAudio.data(),
                                                               count, chunkOutputs.data(), chunkApplied.data());
    // The smallest gain in a register: the chunk stores would otherwise
    // make every step reload it.
    double smallestGain = steadyGain;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        chunkLeft[k] = chunkOutputs[2 * k];
        chunkRight[k] = chunkOutputs[2 * k + 1];
        smallestGain = std::min (smallestGain, chunkApplied[k]);
    }
    steadyGain = smallestGain;
}

void LimiterEngine::processBackEnvelopes (PendingSample& pending, OversampledStage::Pending& clip, int32_t index) noexcept
{
    BackInputs in;
    clipAndMeasure (pending, clip, in);
    const MeasuredSample& m = in.m;

    const auto k = static_cast<size_t> (index);
    auto& activeComputer = gainComputers[static_cast<size_t> (activeUnit)];
    activeComputer.envelopeGains (m.required, in.hold, in.params, chunkGainDb.data() + 2 * k, in.secondary);
    unitReduction = activeComputer.reduction();
    chunkRequired[2 * k] = m.required[0];
    chunkRequired[2 * k + 1] = m.required[1];
    chunkAudio[2 * k] = m.audio[0];
    chunkAudio[2 * k + 1] = m.audio[1];
}
} // namespace pelorbank::engine
