#include "engine/SmoothingUnit.h"
#include "engine/WideSeries.h"

// The steps of processGains go in line both there and in the run forms.
#if defined(__GNUC__)
 #define PELORBANK_STEP_INLINE __attribute__ ((always_inline)) inline
#else
 #define PELORBANK_STEP_INLINE inline
#endif
// clang, which defines __GNUC__ too, takes no attribute on a lambda in C++17:
// there the lambda stays a call, at no cost seen in the engine's throughput.
#if defined(__GNUC__) && !defined(__clang__)
 #define PELORBANK_LAMBDA_INLINE __attribute__ ((always_inline))
#else
 #define PELORBANK_LAMBDA_INLINE
#endif

namespace pelorbank::engine
{
namespace
{
// Level of a gain in dB; gains of 1 and more are 0 dB (no reduction).
inline double levelDb (double gain) noexcept
{
    return gain >= 1.0 ? 0.0 : gainToDb (gain);
}

// Gain of a level in dB; 0 dB and above are unity.
inline double levelGain (double db) noexcept
{
    return db < 0.0 ? dbToGain (db) : 1.0;
}
} // namespace

// The window minimum and the envelopes hold one value for many samples in a
// row, so a one-entry memo spares most of the series evaluations. The memo
// only ever returns what the function itself gives for that input.
inline double SmoothingUnit::cachedLevelDb (Memo& memo, double gain) noexcept
{
    if (gain != memo.in)
    {
        memo.in = gain;
        memo.out = levelDb (gain);
    }
    return memo.out;
}

inline double SmoothingUnit::cachedLevelGain (Memo& memo, double db) noexcept
{
    if (db != memo.in)
    {
        memo.in = db;
        memo.out = levelGain (db);
    }
    return memo.out;
}

SmoothingUnit::SmoothingUnit()
{
    prepare (1, 0);
}

void SmoothingUnit::prepare (int32_t capacity, int32_t maximumHold)
{
#if PELORBANK_WIDE_SERIES
    wideGains = fastestInstructionSet() == InstructionSet::avx;
#endif
    capacityLength = std::max (1, capacity);
    delayLength = capacityLength - 1;
    maximumHoldLength = std::max (0, maximumHold);

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        primaryMinimum[ch].prepare (maximumHoldLength + capacityLength);
        secondaryMinimum[ch].prepare (maximumHoldLength + capacityLength);
    }
    cascade.allocate (capacityLength);

    // The gain delay makes up the difference between capacity and
    // look-ahead, so it must reach back the whole capacity.
    gainDelay.prepareTap (capacityLength + 1, 0, 1.0);
    audioDelay.prepareTap (delayLength + 1, delayLength, 0.0);
    requiredDelay.prepareTap (delayLength + 1, delayLength, 1.0);

    configure (capacityLength, 1, nullptr);
    reset();
}

void SmoothingUnit::configure (int32_t lookAhead, int32_t stages, const SmoothingWeightSet* weights) noexcept
{
    const int32_t d = std::min ({ cascade.bufferSize() - 4, capacityLength, lookAhead });
    cascade.configure (d, stages, weights, lastGain[0], lastGain[1]);

    lookAheadLength = cascade.effectiveLength();

    // The cascade reaches a minimum lookAhead - 1 samples after it enters;
    // this delay puts that moment where the sample leaves the audio delay.
    gainDelay.setDelay (std::max (0, std::min (gainDelay.size() - 1, capacityLength - lookAheadLength)));
}

void SmoothingUnit::reset() noexcept
{
    reductionDb = 0.0;
    appliedMinimum = 1.0;
    cascade.fill (1.0, 1.0);
    gainDelay.reset();
    audioDelay.reset();
    requiredDelay.reset();

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        primaryMinimum[ch].reset();
        secondaryMinimum[ch].reset();
        fastDb[ch] = 0.0;
        slowDb[ch] = 0.0;
        lastGain[ch] = 1.0;
    }
}

void SmoothingUnit::process (const double* required,
                             const double* audio,
                             int32_t holdWindow,
                             const GainComputerParams& params,
                             double* outputs,
                             double& reductionOut,
                             const double* secondary) noexcept
{
    processGains (required, audio, holdWindow, params, outputs, secondary);
    reductionOut = std::max (0.0, -cachedLevelDb (appliedDbMemo, appliedMinimum));
}

double SmoothingUnit::reductionFor (double gain) noexcept { return std::max (0.0, -levelDb (gain)); }

PELORBANK_STEP_INLINE void SmoothingUnit::envelopeStep (const double* required,
                                                        int32_t holdWindow,
                                                        const GainComputerParams& params,
                                                        const double* secondary,
                                                        double* gainDbOut) noexcept
{
    // Windows beyond what the rings were sized for are held at the prepared
    // maximum rather than overrunning the deques.
    const int32_t window = std::clamp (holdWindow, 0, maximumHoldLength) + lookAheadLength;
    const int32_t secondaryHold = std::clamp (params.secondaryWindow, 0, maximumHoldLength);
    const int32_t secondarySpan = secondaryHold + lookAheadLength;

    // Each channel's results stay in registers: gathered from memory, the
    // pair would be read back as one vector that waits on both stores.
    const auto channel = [&] (std::size_t ch, double& candidate) noexcept PELORBANK_LAMBDA_INLINE
    {
        const double v = cachedLevelDb (minimumDbMemo[ch], primaryMinimum[ch].push (required[ch], window));

        // Fast envelope: instant attack, one-pole release in dB or in gain.
        double& fast = fastDb[ch];
        if (v < fast)
        {
            fast = v;
        }
        else if (params.linearRelease)
        {
            // The fast envelope's gain is usually the gain applied last sample.
            const double g = cachedLevelGain (appliedGainMemo[ch], fast);
            const double u = cachedLevelGain (targetGainMemo[ch], v);
            fast = levelDb (g + (u - g) * params.fastRelease);
        }
        else
        {
            fast += (v - fast) * params.fastRelease;
        }

        // The slow envelope may follow a separate input or a longer window.
        double h = v;
        if (secondary != nullptr)
            h = cachedLevelDb (secondaryDbMemo[ch],
                               secondaryHold > 0 ? secondaryMinimum[ch].push (secondary[ch], secondarySpan) : secondary[ch]);
        else if (secondaryHold > 0)
            h = cachedLevelDb (secondaryDbMemo[ch], secondaryMinimum[ch].push (required[ch], secondarySpan));

        double& slow = slowDb[ch];
        slow += (h - slow) * (h < slow ? params.slowAttack : params.slowRelease);

        // Beyond the takeover threshold the slow reduction counts for less
        // (slope -1: T + x dB counts as T - x), handing heavy limiting to
        // the fast envelope.
        double held = slow;
        const double threshold = params.takeoverThreshold;
        if (threshold > 0.0 && slow < -threshold)
            held = std::min (0.0, (slow + threshold) * params.takeoverSlope - threshold);
        candidate = -params.slowScale * held;
        return std::min (params.slowScale * held, fast);
    };

    double candidate0 = 0.0, candidate1 = 0.0;
    double gain0 = channel (0, candidate0);
    double gain1 = channel (1, candidate1);
    reductionDb = std::max (candidate0, candidate1);

    if (params.stereoLink > 0.0)
    {
        const double lower = std::min (gain0, gain1);
        gain0 += (lower - gain0) * params.stereoLink;
        gain1 += (lower - gain1) * params.stereoLink;
    }

    gainDbOut[0] = gain0;
    gainDbOut[1] = gain1;
}

PELORBANK_STEP_INLINE detail::Lanes SmoothingUnit::gainsOf (const double* gainDb) noexcept
{
    // With the channels linked their gains are often equal: one series
    // then serves both.
    const double g0 = cachedLevelGain (appliedGainMemo[0], gainDb[0]);
    double g1 = g0;
    // The memo is rebuilt from registers: copying the one just stored
    // would wait on those stores.
    if (gainDb[1] == gainDb[0])
        appliedGainMemo[1] = Memo { gainDb[1], g0 };
    else
        g1 = cachedLevelGain (appliedGainMemo[1], gainDb[1]);
    return detail::lanesMake (g0, g1);
}

PELORBANK_STEP_INLINE void SmoothingUnit::applySmoothed (detail::Lanes smoothed, const double* required,
                                                         const double* audio, double* outputs) noexcept
{
    using namespace detail;

    const Lanes b = gainDelay.pushTap (smoothed);

    // Never above the sample's own required gain, whatever the smoothing
    // did: min (required, max (b, 0)) in each lane, as std::min and std::max
    // decide it.
    const Lanes zero = lanesZero();
    const Lanes r = requiredDelay.pushTap (lanesMake (required[0], required[1]));
    const Lanes floored = select (isLess (b, zero), zero, b);
    const Lanes applied = select (isLess (floored, r), floored, r);
    lanesStore (outputs, lanesMul (audioDelay.pushTap (lanesMake (audio[0], audio[1])), applied));

    // The larger of the two reductions comes from the smaller gain.
    appliedMinimum = std::min (lanesLo (applied), lanesHi (applied));
}

PELORBANK_STEP_INLINE void SmoothingUnit::applyStep (detail::Lanes gains, const double* required, const double* audio,
                                                     double* outputs) noexcept
{
    lastGain[0] = detail::lanesLo (gains);
    lastGain[1] = detail::lanesHi (gains);
    applySmoothed (cascade.process (gains), required, audio, outputs);
}

void SmoothingUnit::processGains (const double* required,
                                  const double* audio,
                                  int32_t holdWindow,
                                  const GainComputerParams& params,
                                  double* outputs,
                                  const double* secondary) noexcept
{
    double gainDb[2];
    envelopeStep (required, holdWindow, params, secondary, gainDb);
    applyStep (gainsOf (gainDb), required, audio, outputs);
}

void SmoothingUnit::envelopeGains (const double* required,
                                   int32_t holdWindow,
                                   const GainComputerParams& params,
                                   double* gainDb,
                                   const double* secondary) noexcept
{
    envelopeStep (required, holdWindow, params, secondary, gainDb);
}

void SmoothingUnit::applyRun (const double* gainDb, const double* required, const double* audio, int32_t count,
                              double* outputs, double* appliedGains) noexcept
{
    // The gains first: no series waits on the cascade, nor the cascade on a
    // series.
    detail::Lanes gains[runLength];
    for (int32_t done = 0; done < count;)
    {
        const int32_t n = std::min (runLength, count - done);
        int32_t first = 0;
#if PELORBANK_WIDE_SERIES
        if (wideGains && n >= 2)
        {
            // The memos only spare work; they are left as gainsOf would
            // have left them.
            first = n & ~1;
            detail::levelGainsWide (gainDb + 2 * done, first / 2, gains);
            for (std::size_t ch = 0; ch < 2; ++ch)
            {
                const double last = gainDb[2 * (done + first - 1) + static_cast<int32_t> (ch)];
                appliedGainMemo[ch] = Memo { last, ch == 0 ? detail::lanesLo (gains[first - 1]) : detail::lanesHi (gains[first - 1]) };
            }
        }
#endif
        for (int32_t i = first; i < n; ++i)
            gains[i] = gainsOf (gainDb + 2 * (done + i));
        lastGain[0] = detail::lanesLo (gains[n - 1]);
        lastGain[1] = detail::lanesHi (gains[n - 1]);
        cascade.processRun (gains, n);
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t k = done + i;
            applySmoothed (gains[i], required + 2 * k, audio + 2 * k, outputs + 2 * k);
            appliedGains[k] = appliedMinimum;
        }
        done += n;
    }
}

InstructionSet SmoothingUnit::useInstructionSet (InstructionSet wanted) noexcept
{
    wideGains = PELORBANK_WIDE_SERIES && runnableInstructionSet (wanted) == InstructionSet::avx;
    return wideGains ? InstructionSet::avx : InstructionSet::baseline;
}

void SmoothingUnit::preparePair (SmoothingUnit& first, SmoothingUnit& second, int32_t capacity, int32_t maximumHold)
{
    first.prepare (capacity, maximumHold);
    second.prepare (capacity, maximumHold);
}

void SmoothingUnit::configurePair (SmoothingUnit& first,
                                   SmoothingUnit& second,
                                   int32_t lookAhead,
                                   int32_t stages,
                                   const SmoothingWeightSet* weights) noexcept
{
    first.configure (lookAhead, stages, weights);
    second.configure (lookAhead, stages, weights);
}

void SmoothingUnit::resetPair (SmoothingUnit& first, SmoothingUnit& second, double& pairEnvelope) noexcept
{
    first.reset();
    second.reset();
    pairEnvelope = 0.0;
}
} // namespace pelorbank::engine
