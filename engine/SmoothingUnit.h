#pragma once

#include "engine/DspPrimitives.h"
#include "engine/InstructionSet.h"

#include <array>
#include <cstdint>

namespace pelorbank::engine
{
// Per-sample parameters of a SmoothingUnit. The defaults make a unit that
// follows the window minimum exactly and lets go at once.
struct GainComputerParams
{
    double fastRelease = 1.0;       // one-pole coefficient of the fast envelope's release
    double slowAttack = 1.0;        // one-pole coefficient of the slow envelope's attack
    double slowRelease = 1.0;       // one-pole coefficient of the slow envelope's release
    double slowScale = 1.0;         // share of the slow envelope in the applied gain
    double stereoLink = 0.0;        // 0 independent .. 1 both channels take the lower gain
    double takeoverThreshold = 0.0; // dB of slow reduction beyond which the fast envelope takes over; 0 = off
    double takeoverSlope = 0.0;     // how fast the slow reduction lets go beyond the threshold
    bool linearRelease = false;     // fast release in the gain domain rather than in dB
    int32_t secondaryWindow = 0;    // samples of extra window for the slow envelope's input; 0 = none
};

// A two-channel look-ahead gain computer. From the largest gain each sample
// may have (its required gain), it builds a smooth gain curve that reaches
// every required value exactly when that sample leaves the audio delay, and
// applies it. A fast envelope (instant attack, short release) and a slow one
// (the user's release) are combined in dB and shaped by a box cascade whose
// span is the look-ahead; a final min with the required gain makes the
// ceiling hold whatever the smoothing did.
//
// The latency is capacity - 1 whatever the look-ahead, so the look-ahead
// can change while the unit runs.
class SmoothingUnit
{
public:
    SmoothingUnit();

    // Sizes every ring for look-aheads up to `capacity` and hold windows up
    // to `maximumHold`, then configures one box of the full capacity and
    // resets. Allocates.
    void prepare (int32_t capacity, int32_t maximumHold);

    // Sets the look-ahead (held within 1..capacity) and its cascade. The
    // cascade restarts from the gain last applied, so there is no step.
    // Pass smoothingWeights(stages), or nullptr for a single box.
    void configure (int32_t lookAhead, int32_t stages, const SmoothingWeightSet* weights) noexcept;

    void reset() noexcept;

    // One sample of both channels: the per-sample form, which the tests hold
    // the run forms against. `required`, `audio` and `outputs` hold two
    // values each (left, right); `secondary` holds two or is nullptr.
    // `reductionOut` receives the largest applied reduction in dB (>= 0).
    void process (const double* required,
                  const double* audio,
                  int32_t holdWindow,
                  const GainComputerParams& params,
                  double* outputs,
                  double& reductionOut,
                  const double* secondary = nullptr) noexcept;

    // process without the reduction out: the smaller applied gain of the
    // sample is kept for appliedGain instead.
    void processGains (const double* required,
                       const double* audio,
                       int32_t holdWindow,
                       const GainComputerParams& params,
                       double* outputs,
                       const double* secondary = nullptr) noexcept;

    // processGains in two parts, for a caller that has the envelopes run
    // sample by sample over a run and the rest after: envelopeGains takes a
    // sample as far as its two gains in dB (left, right), which applyRun
    // then takes, with the required gains and audio of the same samples,
    // for `count` samples in turn, giving their outputs and each one's
    // smaller applied gain. The results and the state are processGains's.
    void envelopeGains (const double* required,
                        int32_t holdWindow,
                        const GainComputerParams& params,
                        double* gainDb,
                        const double* secondary = nullptr) noexcept;
    void applyRun (const double* gainDb,
                   const double* required,
                   const double* audio,
                   int32_t count,
                   double* outputs,
                   double* appliedGains) noexcept;

    // applyRun's kernel for the gains: the fastest the processor runs (the
    // default, set again by prepare) or the one asked for where it runs;
    // the results are the same. Returns the one now in use.
    InstructionSet useInstructionSet (InstructionSet wanted) noexcept;

    // The smaller of the two gains applied at the last sample.
    double appliedGain() const noexcept { return appliedMinimum; }

    // What process gives as its reduction out for a sample whose smaller
    // applied gain is `gain`: max(0, -dB(gain)). It never falls as the gain
    // falls (gainToDb never falls as its input rises), so the largest
    // reduction of a run of samples is that of their smallest gain.
    static double reductionFor (double gain) noexcept;

    // The same on both units of a pair.
    static void preparePair (SmoothingUnit& first, SmoothingUnit& second, int32_t capacity, int32_t maximumHold);
    static void configurePair (SmoothingUnit& first,
                               SmoothingUnit& second,
                               int32_t lookAhead,
                               int32_t stages,
                               const SmoothingWeightSet* weights) noexcept;
    // Also clears the envelope the pair's owner keeps alongside it.
    static void resetPair (SmoothingUnit& first, SmoothingUnit& second, double& pairEnvelope) noexcept;

    // Largest slow reduction of the last sample, dB >= 0.
    double reduction() const noexcept { return reductionDb; }

    // Slow envelope of a channel (0 or 1), dB <= 0.
    double slowEnvelope (int32_t channel) const noexcept { return slowDb[static_cast<std::size_t> (channel)]; }

    // Span of the configured cascade in samples.
    int32_t lookAhead() const noexcept { return lookAheadLength; }

    int32_t capacity() const noexcept { return capacityLength; }

    // The unit's latency in samples: capacity - 1.
    int32_t delay() const noexcept { return delayLength; }

private:
    // A remembered input and what a pure function gave for it.
    struct Memo
    {
        double in;
        double out;
    };

    static double cachedLevelDb (Memo& memo, double gain) noexcept;
    static double cachedLevelGain (Memo& memo, double db) noexcept;

    // The steps of processGains: the envelopes as far as the gains in dB,
    // their gains, and the smoothing and application.
    void envelopeStep (const double* required, int32_t holdWindow, const GainComputerParams& params,
                       const double* secondary, double* gainDbOut) noexcept;
    detail::Lanes gainsOf (const double* gainDb) noexcept;
    void applyStep (detail::Lanes gains, const double* required, const double* audio, double* outputs) noexcept;
    // applyStep from the cascade's output on.
    void applySmoothed (detail::Lanes smoothed, const double* required, const double* audio, double* outputs) noexcept;

    // Samples whose gains applyRun works out before smoothing any of them.
    static constexpr int32_t runLength = 64;

    std::array<SlidingMinimum, 2> primaryMinimum;
    std::array<SlidingMinimum, 2> secondaryMinimum;
    // Left and right side by side: both channels always share lengths.
    StereoBoxCascade cascade;
    StereoDelayLine gainDelay;     // tap use, fill 1.0
    StereoDelayLine audioDelay;    // tap use, fill 0
    StereoDelayLine requiredDelay; // tap use, fill 1.0
    std::array<double, 2> fastDb {};
    std::array<double, 2> slowDb {};
    std::array<double, 2> lastGain { 1.0, 1.0 };
    std::array<Memo, 2> minimumDbMemo { Memo { 1.0, 0.0 }, Memo { 1.0, 0.0 } };   // window minimum -> dB
    std::array<Memo, 2> secondaryDbMemo { Memo { 1.0, 0.0 }, Memo { 1.0, 0.0 } }; // slow input -> dB
    std::array<Memo, 2> appliedGainMemo { Memo { 0.0, 1.0 }, Memo { 0.0, 1.0 } }; // dB -> gain into the cascade
    std::array<Memo, 2> targetGainMemo { Memo { 0.0, 1.0 }, Memo { 0.0, 1.0 } };  // dB -> gain the release aims at
    Memo appliedDbMemo { 1.0, 0.0 };                                                // applied gain -> dB
    double appliedMinimum = 1.0;
    bool wideGains = false; // applyRun's gains four at a time
    double reductionDb = 0.0;
    int32_t lookAheadLength = 1;
    int32_t capacityLength = 1;
    int32_t delayLength = 0;
    int32_t maximumHoldLength = 0;
};
} // namespace pelorbank::engine
