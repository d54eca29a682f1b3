/*
 * Supplies the per-sample back steps as inline members of LimiterEngine, and `clipAndMeasure`
 * chains them in the only order they allow. First the clipper settings come from the active gain
 * computer's slow envelopes. Then the clipper's second half and the optional pre-limiter run, then
 * the detection, required gains and secondary input, and last the hold. The delay lines
 * `preLimitDelay`, `lowBandDelay` and `audioDelay` take exactly one push per processed sample.
 * `clipperRelax`, `gainParams.slowScale` and the dominance envelopes carry over from one sample to
 * the next.
 */
#pragma once

// The steps of one sample's back that every form of the engine shares, in
// line wherever they run: what the clipper takes from the gain computers,
// the clipper's second half with the pre-limiter, the measuring of the
// detectors' input and the sample's hold. Only the engine's own files
// include this.
#include "engine/LimiterEngine.h"
#include "engine/GainLink.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::engine
{
inline double LimiterEngine::ceilingAt (int64_t sample) const noexcept
{
    // Sample numbers below zero read slot 0, and the rest are masked by `ceilingMask` so they wrap
    // within the ring.
    return ceilingRing[static_cast<size_t> (std::max<int64_t> (0, sample) & ceilingMask)];
}

inline double LimiterEngine::driveGainAt (int64_t sample) const noexcept
{
    // Shares `ceilingMask` with the ceiling ring, so both rings are indexed alike.
    return driveRing[static_cast<size_t> (std::max<int64_t> (0, sample) & ceilingMask)];
}

inline LimiterEngine::ClipperFollow LimiterEngine::followAsTheyStand() const noexcept
{
    const auto& s = settings;
    const auto& active = gainComputers[static_cast<size_t> (activeUnit)];
    // The smaller of the two slow envelopes in dB is the channel with the most reduction, and it
    // alone decides the follow.
    const double smallerSlowDb = std::min (active.slowEnvelope (0), active.slowEnvelope (1));

    // Under heavy reduction the bass band may clip later and the adaptive
    // threshold relaxes toward its base.
    ClipperFollow follow;
    if ((s.bassBoostDb > 0.0 || s.adaptiveRelax > 0.0) && s.fastTakeoverDb > 0.0)
    {
        // With takeover 6 dB and range 4 dB, a slow envelope of -8 dB gives over 2 and excess 0.5.
        // At -12 dB it gives 1.5, clamped to 1.
        const double over = -smallerSlowDb - s.fastTakeoverDb;
        const double excess = over <= 0.0 ? 0.0 : std::min (1.0, over / s.boostRangeDb);
        follow.setsBassFactor = s.bassBoostDb > 0.0;
        follow.excess = excess;
        follow.relax = std::clamp (excess * s.adaptiveRelax, 0.0, 1.0);
    }
    else
    {
        // With neither feature active, the relax last stored is kept, so the clipper's relax stays
        // where it was.
        follow.relax = clipperRelax;
    }
    return follow;
}

inline LimiterEngine::ClipperFollow LimiterEngine::followGainComputers() noexcept
{
    // Unlike `followAsTheyStand`, this stores the relax, so the next fallback and any later guess
    // compare against it.
    const ClipperFollow follow = followAsTheyStand();
    clipperRelax = follow.relax;
    return follow;
}

inline void LimiterEngine::clipSample (const ClipperFollow& follow,
                                       const PendingSample& pending,
                                       OversampledStage::Pending& clip,
                                       double& outLeft,
                                       double& outRight) noexcept
{
    const auto& s = settings;
    const int64_t n = pending.sample;
    if (follow.setsBassFactor)
    {
        const double excess = follow.excess;
        // With excess 0 the factor is just `bassThresholdBase`. A larger excess applies that share
        // of `bassBoostDb`. The result never goes below 1.
        clipper.setBassFactor (std::max (1.0, bassThresholdBase * (excess > 0.0 ? bassBoostGain (s.bassBoostDb * excess) : 1.0)));
    }
    clipper.setRelax (follow.relax);

    double l = 0.0, r = 0.0;
    clipper.processSecondHalf (clip, l, r);
    const double* lowBand = pending.lowBand;

    // Two-band pre-limiter, outside Live quality.
    const double limitMix = pending.preLimitMix;
    if (! live)
    {
        const int32_t preLimitHold = std::min (preLimitHoldLimit, pending.bassHold);
        preLimitParams.lowHoldWindow = preLimitHold;
        // Pushed on every non-Live sample, even with the pre-limiter off, so the dry path keeps
        // its delay whenever the mix fades in.
        const detail::Lanes dry = preLimitDelay.push (detail::lanesMake (l, r));
        const double dryL = detail::lanesLo (dry);
        const double dryR = detail::lanesHi (dry);

        // Its output is unused while it is off and faded out; it restarts
        // from silence when it is switched on.
        if (limitMix > 0.0 || s.preLimitOn)
        {
            if (! preLimitRunning)
            {
                SmoothingUnit::resetPair (preLimitUnits[0], preLimitUnits[1], preLimitEnvelope);
                preLimitRunning = true;
            }
            const double rest[2] = { l - lowBand[0], r - lowBand[1] };
            double limited[2];
            // Uses the ceiling from `clipperLatency` samples back, the one in force when this
            // sample entered the clipper.
            preLimit (lowBand, rest, ceilingAt (n - clipperLatency), limited);
            // With mix 0.25, dry 0.8 and limited 0.6, the result is 0.75.
            l = dryL + (limited[0] - dryL) * limitMix;
            r = dryR + (limited[1] - dryR) * limitMix;
        }
        else
        {
            preLimitRunning = false;
            l = dryL;
            r = dryR;
        }
    }

    outLeft = l;
    outRight = r;
}

inline bool LimiterEngine::measureSample (const PendingSample& pending, double l, double r, const double* detected,
                                          const double* linked, MeasuredSample& m) noexcept
{
    const auto& s = settings;
    const int64_t n = pending.sample;
    const double* lowBand = pending.lowBand;

    // Pushed once per sample so the low band stays aligned with the delayed audio and the peaks.
    const detail::Lanes lowDelayed = lowBandDelay.push (detail::lanesMake (lowBand[0], lowBand[1]));
    m.delayedLow[0] = detail::lanesLo (lowDelayed);
    m.delayedLow[1] = detail::lanesHi (lowDelayed);

    // True-peak detection.
    double pL = 0.0, pR = 0.0;
    // A non-null `detected` holds peaks worked out over the chunk. When the detectors report no
    // output yet, the peaks are 0 and the required gains stay 1.
    if (detected != nullptr)
    {
        pL = detected[0];
        pR = detected[1];
    }
    else if (truePeakMode)
    {
        if (! detectors.process (l, r, pL, pR))
            pL = pR = 0.0;
    }
    else
    {
        pL = std::fabs (l);
        pR = std::fabs (r);
    }
    m.peaks[0] = pL;
    m.peaks[1] = pR;
    const detail::Lanes delayedAudio = audioDelay.push (detail::lanesMake (l, r));
    m.audio[0] = detail::lanesLo (delayedAudio);
    m.audio[1] = detail::lanesHi (delayedAudio);

    // Required gains against the ceiling the audio entered with.
    const double ceiling = ceilingAt (n - preLimitLatency - clipperLatency - detectorLatency);
    double* required = m.required;
    // Linked gains from `linkChunk` are already linked, so only the per-sample path links here.
    // With ceiling 0.9, a peak of 1.2 gives 0.75 and a peak of 0.5 gives 1.0.
    if (linked != nullptr)
    {
        required[0] = linked[0];
        required[1] = linked[1];
    }
    else
    {
        required[0] = pL > ceiling ? ceiling / pL : 1.0;
        required[1] = pR > ceiling ? ceiling / pR : 1.0;
        requiredLink.link (required[0], required[1], s.link);
    }

    // Secondary input of the gain computers (normally absent).
    const double* delayedLow = m.delayedLow;
    const double* peaks = m.peaks;
    double* secondary = m.secondary;
    secondary[0] = secondary[1] = 1.0;
    // Only the first enabled mode applies. Returning true tells the caller that `secondary` holds
    // values the gain computers should take.
    if (s.slowSkipLowRatio > 0.0)
    {
        // With ratio 2, a peak of 0.8 and a low band of 0.5, the test 1.6 <= 0.5 fails, so the
        // channel takes its required gain.
        for (int ch = 0; ch < 2; ++ch)
            secondary[ch] = (peaks[ch] > 0.0 && peaks[ch] * s.slowSkipLowRatio <= std::fabs (delayedLow[ch])) ? 1.0 : required[ch];
        return true;
    }
    if (s.slowOnlyLowRatio > 0.0)
    {
        for (int ch = 0; ch < 2; ++ch)
            secondary[ch] = (peaks[ch] <= 0.0 || std::fabs (delayedLow[ch]) < peaks[ch] * s.slowOnlyLowRatio) ? 1.0 : required[ch];
        return true;
    }
    if (s.lowLimitOn)
    {
        const double lowPeak = std::max (std::fabs (delayedLow[0]), std::fabs (delayedLow[1]));
        // With `lowPeak` 0 and a positive numerator the quotient is infinite, and `min` gives 1.
        const double g = std::min (1.0, ceiling * lowLimitMarginGain (-s.lowLimitMarginDb) / lowPeak);
        secondary[0] = secondary[1] = g;
        return true;
    }
    return false;
}

inline int32_t LimiterEngine::holdFor (const PendingSample& pending, const MeasuredSample& m,
                                       GainComputerParams& params) noexcept
{
    const auto& s = settings;
    // Copied before the new scale is stored: a copy that read it straight
    // back would wait on the store.
    params = gainParams;
    params.slowScale = gainParams.slowScale = pending.slowScale;
    int32_t hold = pending.hold;

    // Low-band dominance decides whether the bass hold applies.
    if (s.dominanceRatio > 0.0)
    {
        const auto& active = gainComputers[static_cast<size_t> (activeUnit)];
        const double smallerSlowDb = std::min (active.slowEnvelope (0), active.slowEnvelope (1));
        const double a = std::max (std::fabs (m.delayedLow[0]), std::fabs (m.delayedLow[1]));
        const double b = std::max (m.peaks[0], m.peaks[1]);
        // Both envelopes follow rises at once and fall by `dominanceRelease`. With ratio 0.5, a
        // low envelope of 0.4 against a peak envelope of 0.7 is dominant, since 0.4 >= 0.35.
        lowEnvelope = a > lowEnvelope ? a : lowEnvelope + (a - lowEnvelope) * dominanceRelease;
        peakEnvelope = b > peakEnvelope ? b : peakEnvelope + (b - peakEnvelope) * dominanceRelease;
        bool dominant = lowEnvelope >= s.dominanceRatio * peakEnvelope;
        // Beyond the allowed slow reduction, the low band is never treated as dominant.
        if (s.dominanceMaxReductionDb > 0.0 && smallerSlowDb < -s.dominanceMaxReductionDb)
            dominant = false;
        if (! dominant)
            hold = minHold;
        else if (s.dominanceReleaseMs > 0.0)
            params.fastRelease = lowDominanceRelease;
    }
    return hold;
}

inline void LimiterEngine::clipAndMeasure (PendingSample& pending, OversampledStage::Pending& clip, BackInputs& in) noexcept
{
    double l = 0.0, r = 0.0;
    // The follow is stored before clipping, so this sample's clipper settings and `clipperRelax`
    // agree. `measureSample` must then see the clipped output before `holdFor` reads its low band
    // and peaks.
    clipSample (followGainComputers(), pending, clip, l, r);
    const bool hasSecondary = measureSample (pending, l, r, nullptr, nullptr, in.m);
    in.hold = holdFor (pending, in.m, in.params);
    in.secondary = hasSecondary ? in.m.secondary : nullptr;
}
} // namespace pelorbank::engine
