#pragma once

#include "engine/Bs1770Loudness.h"
#include "engine/SampleRates.h"
#include "engine/BassPeriodDetector.h"
#include "engine/ContainLowpass.h"
#include "engine/DspPrimitives.h"
#include "engine/EngineSettings.h"
#include "engine/InstructionSet.h"
#include "engine/OversampledStage.h"
#include "engine/SmoothingUnit.h"
#include "engine/TruePeakCeilingStage.h"
#include "engine/StereoTruePeakDetector8x.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelorbank::engine
{
// Result of one LimiterEngine::processBlock call.
struct BlockStats
{
    double maxGainReduction = 0.0; // largest applied gain reduction, dB >= 0
    double maxUnitReduction = 0.0; // largest slow-envelope reduction of the active gain computer, dB >= 0

    // Where to write, when not null, one linear drive gain per sample of the
    // block, as smoothed: the one each input sample was driven with, and the
    // one the input that each output sample came from was driven with.
    float* inputDriveGains = nullptr;
    float* outputDriveGains = nullptr;
};

// Stereo, double-precision, look-ahead, oversampled true-peak limiter that
// works in place on float channels. Allocates only when created or prepared.
class LimiterEngine
{
public:
    struct Deleter
    {
        void operator() (LimiterEngine* engine) const noexcept;
    };
    using Owner = std::unique_ptr<LimiterEngine, Deleter>;

    static Owner create();
    static void destroy (LimiterEngine* engine) noexcept;

    LimiterEngine();
    ~LimiterEngine();
    LimiterEngine (const LimiterEngine&) = delete;
    LimiterEngine& operator= (const LimiterEngine&) = delete;

    // Both take each setting within its range (clampToRanges); prepare takes
    // the rate up to 768 kHz.
    void prepare (double newSampleRate, const EngineSettings& newSettings);
    void setSettings (const EngineSettings& newSettings) noexcept;
    void reset() noexcept;
    void processBlock (float* left, float* right, int32_t numSamples, BlockStats* stats) noexcept;

    int32_t latencySamples() const noexcept { return totalLatency; }
    double codecMarginDb() const noexcept;
    double effectiveCeilingDb() const noexcept;

    static const char* version() noexcept { return "0.0.15"; }

    // How the two-band pre-limiter shares an excess over the ceiling between
    // the low band and the rest, and how it links the low bands.
    struct PreLimitShares
    {
        double balance = 0.5;
        double exponent = 2.0;
        bool equalGain = false;
        bool lowOnly = false;
        double lowOnlyFactor = 1.0;
        double envelopeAttack = 0.0;  // one-pole coefficients of the common
        double envelopeRelease = 0.0; // low-band envelope; no envelope at 0
    };

    // The pre-limiter's required gains of one sample, before its gain
    // computers: per channel gl for the low band and gr for the rest, both 1
    // unless |low + rest| is above the ceiling (shared and low-only gains
    // never below 0.0625; equal gain is ceiling / |low + rest| as it stands);
    // then the low bands linked, through `envelope` (which moves) when the
    // shares have an envelope attack.
    static void preLimitGains (const PreLimitShares& shares, const double* low, const double* rest, double ceiling,
                               double& envelope, double* gl, double* gr) noexcept;

    // The tests' narrow view of the forms and counts below
    // (tests/engine/LimiterEngineProbe.h).
    friend struct LimiterEngineProbe;

private:
    // How a chunk's back runs, from the samples' clipper second halves to
    // the gain computers' outputs. Every form gives the same bits.
    enum class BackForm
    {
        perSample,      // one sample after the other (LimiterEngineSample.cpp)
        detectorsAhead, // the detectors over the chunk first (outside Live)
        onAGuess,       // the clipper's second halves first, on a guess (Live)
        envelopesAhead  // the envelopes first, then the gains' smoothing at once
    };
    BackForm backFormFor (int32_t count) const noexcept;

    // Chunks whose back ran ahead on a guess about what the clipper takes
    // from the gain computers, and those of them taken back and run again
    // sample by sample because the guess failed; since prepare.
    struct GuessCounts
    {
        int64_t guessed = 0;
        int64_t takenBack = 0;
    };

    // The kernel of every unit that has more than one; the fastest the
    // processor runs unless the tests ask for another.
    void useKernels (InstructionSet wanted) noexcept;

    // Parameters of the two-band pre-limiter and its two gain computers.
    struct PreLimitParams : PreLimitShares
    {
        double link = 0.0;
        GainComputerParams lowUnit;
        GainComputerParams restUnit;
        int32_t lowHoldWindow = 0;
        int32_t restHoldWindow = 0;
    };

    // linkGains with its three conversions remembered: while neither
    // channel is limited both gains are 1 for long runs.
    struct LinkMemo
    {
        GainToDbMemo largerDbMemo, smallerDbMemo;
        DbToGainMemo gainMemo;

        void link (double& a, double& b, double amount) noexcept;
    };

    // What the first steps of a sample leave for the rest.
    struct PendingSample
    {
        int64_t sample = 0;
        double lowBand[2] = { 0.0, 0.0 };
        double preLimitMix = 0.0;
        double slowScale = 0.0;
        double containMix = 0.0;
        int32_t bassHold = 0;
        int32_t hold = 0; // before the dominance test
    };

    // A sample in two parts. The front does every step that nothing later
    // feeds back into (smoothing, drive, codec watch, bass detector and the
    // clipper's first half, whose upsampling and main clip then run over the
    // whole chunk at once); the back the rest up to the gain computers,
    // giving their outputs. The sample's gain reduction goes into steadyGain
    // or fadeReduction.
    // The front starts with driveChunk, which drives the chunk's input into
    // frontInput and runs the clipper's low split over it into frontLow;
    // processFront then takes the sample's part of both.
    void driveChunk (const float* left, const float* right, int32_t count) noexcept;
    void processFront (int32_t index, PendingSample& pending, OversampledStage::Pending& clip) noexcept;
    void processBack (PendingSample& pending, OversampledStage::Pending& clip, double& outLeft, double& outRight) noexcept;

    // The back in steps. What the clipper takes from the gain computers as
    // they stand before a sample; the clipper's second half and the
    // pre-limiter, giving the detectors' input; the measuring of that input
    // (with its detector peaks in `detected` when worked out ahead, else
    // nullptr), saying whether the gain computers have a secondary input;
    // the sample's hold and parameters, which follow the gain computers.
    struct ClipperFollow
    {
        double excess = 0.0; // share of the boost range the slow reduction is beyond the takeover
        double relax = 0.0;
        bool setsBassFactor = false;
    };
    struct MeasuredSample
    {
        double delayedLow[2];
        double peaks[2];
        double audio[2];
        double required[2];
        double secondary[2];
    };
    ClipperFollow followGainComputers() noexcept;
    // What followGainComputers would give now, without setting anything.
    ClipperFollow followAsTheyStand() const noexcept;
    void clipSample (const ClipperFollow& follow, const PendingSample& pending, OversampledStage::Pending& clip,
                     double& outLeft, double& outRight) noexcept;
    // With `linked`, the sample's required gains are taken from there, as
    // worked out and linked ahead; else from the peaks.
    bool measureSample (const PendingSample& pending, double l, double r, const double* detected,
                        const double* linked, MeasuredSample& m) noexcept;
    int32_t holdFor (const PendingSample& pending, const MeasuredSample& m, GainComputerParams& params) noexcept;
    // What a per-sample back hands its gain computers: the clipped sample
    // measured, its hold and parameters, and the slow envelope's own input
    // (null when it follows the required gain).
    struct BackInputs
    {
        MeasuredSample m;
        GainComputerParams params;
        int32_t hold = 0;
        const double* secondary = nullptr;
    };
    void clipAndMeasure (PendingSample& pending, OversampledStage::Pending& clip, BackInputs& in) noexcept;
    // The per-sample form over the chunk's first `count` samples, raising
    // `largestReduction` to their largest unit reduction.
    void backPerSample (int32_t count, double& largestReduction) noexcept;
    // Whether the detectors' input of the chunk's first `count` samples is
    // already known, and then the detectors over them at once.
    bool detectorsMayRunAhead (int32_t count) const noexcept;
    void detectChunk (int32_t count) noexcept;
    // The backs of the chunk's first `count` samples once detectChunk has
    // run, outside a look-ahead change; returns their largest unit reduction.
    double backAhead (int32_t count) noexcept;
    // processBack outside a look-ahead change, as far as the gain
    // computers' gains in dB of the chunk's sample `index`; applyGainChunk
    // then smooths and applies those of the chunk's first `count` samples,
    // giving their outputs.
    void processBackEnvelopes (PendingSample& pending, OversampledStage::Pending& clip, int32_t index) noexcept;
    void applyGainChunk (int32_t count) noexcept;
    // The backs of the chunk's first `count` samples, outside a look-ahead
    // change, when nothing before the detectors delays their input (Live):
    // the clipper's second halves run first on the guess that what it takes
    // from the gain computers stays as it is at the chunk's start, then the
    // detectors over the chunk at once, then the envelopes sample by sample,
    // each checking the guess first. Where it fails, the clipper and the
    // detectors are put back and the rest runs sample by sample. The guess
    // is tried only where it may hold for long (guessMayHold). Raises
    // `largestReduction` to the largest unit reduction.
    bool guessMayHold (int32_t count) const noexcept;
    void backOnAGuess (int32_t count, bool mainClippedAhead, double& largestReduction) noexcept;
    // The envelopes sample by sample, then the gains' smoothing and
    // application over the chunk at once.
    void backEnvelopesAhead (int32_t count, double& largestReduction) noexcept;
    // Whether the clipper's bass factor or relax follows the gain computers.
    bool followsGainComputers() const noexcept;
    // The required gains of the chunk's first `count` samples from their
    // peaks, (left, right) pairs, linked, into chunkLinked.
    void linkChunk (const double* peaks, int32_t count) noexcept;
    // Sets the clipper's relax for a block in which it stays as it is, and
    // says whether it does.
    bool relaxHoldsStill() noexcept;
    // The contain lowpass and the ceiling stage over the first `count`
    // samples of the chunk buffers; `first` is the number of the first.
    void containChunk (int32_t count) noexcept;
    void ceilingChunk (int64_t first, int32_t count) noexcept;
    void preLimit (const double* low, const double* rest, double ceiling, double* out) noexcept;
    void snapToSettings() noexcept;
    void updateCoefficients() noexcept;
    void beginLookAheadTransition() noexcept;
    void endLookAheadTransition() noexcept;
    double targetCeilingDb() const noexcept;
    int32_t samplesFor (double ms) const noexcept;
    int32_t lookAheadFor (double attackMs) const noexcept;
    double coefficientFor (double ms) const noexcept;
    double ceilingAt (int64_t sample) const noexcept;
    double driveGainAt (int64_t sample) const noexcept;

    EngineSettings settings;
    double sampleRate = fallbackRate;
    bool truePeakMode = true;
    double lowSplitHz = 120.0, midSplitHz = 0.0, bassSplitHz = 0.0;
    bool live = false;
    bool prepared = false;
    bool perSampleForm = false; // every back per sample, one sample per chunk
    InstructionSet kernels = fastestInstructionSet();

    double unitReduction = 0.0;
    int32_t lookAheadCapacity = 1;
    int32_t preLimitLength = 1;
    int32_t maxHoldLength = 1;
    int32_t clipperLatency = 0, preLimitLatency = 0, detectorLatency = 0, gainLatency = 0, lowpassLatency = 0,
            ceilingStageLatency = 0;
    int32_t totalLatency = 0;

    OversampledStage clipper;
    std::array<SmoothingUnit, 2> preLimitUnits;
    double preLimitEnvelope = 0.0;
    StereoDelayLine preLimitDelay; // left and right
    PreLimitParams preLimitParams;
    double preLimitMix = 0.0;
    bool preLimitRunning = false;

    StereoTruePeakDetector8x detectors;
    StereoDelayLine audioDelay;   // left and right
    StereoDelayLine lowBandDelay; // left and right
    double lowEnvelope = 0.0, peakEnvelope = 0.0;
    double dominanceRelease = 1.0;
    double lowDominanceRelease = 1.0;
    double bassThresholdBase = 1.0;

    std::array<SmoothingUnit, 2> gainComputers;
    int32_t activeUnit = 0;

    ContainLowpass containLowpass; // left and right
    StereoDelayLine containDelay;

    TruePeakCeilingStage ceilingStage;
    BassPeriodDetector bassDetector;

    Bs1770Loudness loudness;
    double codecFactor = 1.0;
    double codecCoefficient = 1.0;
    int64_t codecSamples = 0;
    bool codecActive = false;

    double smoothingCoefficient = 1.0;
    double smoothedDriveDb = 0.0;
    double smoothedCeilingDb = -1.0;
    double smoothedClipOffsetDb = 3.0;
    double smoothedSlowScale = 0.0;
    double smoothedKnee = 0.35;
    double smoothedCorrectionLink = 0.0;
    double smoothedLowSubtract = 0.0;
    double smoothedLowOffsetDb = 0.0;

    // Gains of the smoothed values, recomputed only when they move.
    DbToGainMemo ceilingGain, driveGain, clipOffsetGain, lowOffsetGain, bassBoostGain, lowLimitMarginGain;
    LinkMemo requiredLink, restLink;

    double lowMixToggle = 0.0;
    double bassLockEnvelope = 0.0;
    double bassLockCoefficient = 1.0;
    double correctionMixToggle = 0.0;
    double containMixToggle = 0.0;
    double toggleStep = 1.0;
    double clipperRelax = 0.0;

    double crossfade = 0.0;
    bool transitionActive = false;
    bool transitionPending = false;
    int32_t activeLookAhead = 1;
    int32_t stageCount = 3;

    GainComputerParams gainParams;
    int32_t minHold = 0, bassHoldLimit = 0, preLimitHoldLimit = 0;

    // Of the block so far: the smallest applied gain of the samples outside
    // a transition, and the largest reduction of those inside one.
    double steadyGain = 1.0;
    double fadeReduction = 0.0;

    // Linear ceiling of each processed sample. Sized at prepare to cover the
    // total latency at any sample rate, so that every stage and the output
    // clamp find the ceiling that was in force when their sample entered.
    std::vector<double> ceilingRing;
    int64_t ceilingMask = 0;
    // The same for the smoothed linear drive gain; it shares the ring's mask.
    std::vector<double> driveRing;
    int64_t sampleCount = 0;

    // The chunk buffers come last, so that the per-sample state above
    // stays together.
    // Samples per pass of processBlock; what the front leaves for the back
    // (the clipper's part together, for its run over the chunk); what the
    // gain computers gave (then the later stages in place), with the contain
    // mix of each sample.
    static constexpr int32_t chunkSize = PolyphaseFir::maxBlock;
    std::array<PendingSample, chunkSize> pendingSamples {};
    std::array<OversampledStage::Pending, chunkSize> pendingClips {};
    std::array<double, chunkSize> chunkLeft {}, chunkRight {}, chunkContainMix {};
    std::array<detail::Lanes, chunkSize> frontInput {}, frontLow {};
    bool frontLowReady = false;
    // The detectors' input and peaks of a chunk, as (left, right) pairs.
    std::array<double, 2 * chunkSize> detectorFrames {}, detectorPeaks {};
    // What backAhead keeps between its passes; pairs are (left, right).
    std::array<MeasuredSample, chunkSize> measured {};
    std::array<ClipperFollow, chunkSize> clipperFollows {};
    std::array<double, 2 * chunkSize> chunkGainDb {}, chunkRequired {}, chunkAudio {}, chunkOutputs {};
    std::array<double, chunkSize> chunkApplied {};
    std::array<double, 2 * chunkSize> chunkLinked {};
    // What backOnAGuess puts back when its guess fails.
    OversampledStage::SecondHalfState savedClipper;
    StereoTruePeakDetector8x::SavedState savedDetectors;
    GuessCounts guesses;
    std::array<detail::Lanes, chunkSize> containInput {}, containOutput {};
};
} // namespace pelorbank::engine
