#pragma once

#include "engine/Bs1770Loudness.h"
#include "engine/BassPeriodDetector.h"
#include "engine/ContainLowpass.h"
#include "engine/DspPrimitives.h"
#include "engine/EngineSettings.h"
#include "engine/OversampledStage.h"
#include "engine/SmoothingUnit.h"
#include "engine/TruePeakCeilingStage.h"
#include "engine/TruePeakDetector8x.h"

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

    void prepare (double newSampleRate, const EngineSettings& newSettings);
    void setSettings (const EngineSettings& newSettings) noexcept;
    void reset() noexcept;
    void processBlock (float* left, float* right, int32_t numSamples, BlockStats* stats) noexcept;

    int32_t latencySamples() const noexcept { return totalLatency; }
    double codecMarginDb() const noexcept;
    double effectiveCeilingDb() const noexcept;
    bool isPrepared() const noexcept { return prepared; }

    static const char* version() noexcept { return "0.0.15"; }

    // Latency of each stage, in samples; they add up to latencySamples().
    struct StageLatencies
    {
        int32_t clipper, preLimit, detector, gain, lowpass, ceilingStage;
    };
    StageLatencies stageLatencies() const noexcept;

private:
    // Parameters of the two-band pre-limiter and its two gain computers.
    struct PreLimitParams
    {
        double balance = 0.5;
        double exponent = 2.0;
        bool equalGain = false;
        bool lowOnly = false;
        double lowOnlyFactor = 1.0;
        double envelopeAttack = 0.0;
        double envelopeRelease = 0.0;
        double link = 0.0;
        GainComputerParams lowUnit;
        GainComputerParams restUnit;
        int32_t lowHoldWindow = 0;
        int32_t restHoldWindow = 0;
    };

    void processSample (double inLeft, double inRight, double& outLeft, double& outRight, double& gainReductionDb) noexcept;
    void preLimit (const double* low, const double* rest, double ceiling, double* out) noexcept;
    void snapToSettings() noexcept;
    void updateCoefficients() noexcept;
    void beginLookAheadTransition() noexcept;
    void endLookAheadTransition() noexcept;
    double targetCeilingDb() const noexcept;
    int32_t samplesFor (double ms) const noexcept;
    double coefficientFor (double ms) const noexcept;
    double ceilingAt (int64_t sample) const noexcept;

    EngineSettings settings;
    double sampleRate = 48000.0;
    bool truePeakMode = true;
    double lowSplitHz = 120.0, midSplitHz = 0.0, bassSplitHz = 0.0;
    bool live = false;
    bool prepared = false;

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
    std::array<DelayLine, 2> preLimitDelay;
    PreLimitParams preLimitParams;
    double preLimitMix = 0.0;
    bool preLimitRunning = false;

    StereoTruePeakDetector8x detectors;
    std::array<DelayLine, 2> audioDelay;
    std::array<DelayLine, 2> lowBandDelay;
    double lowEnvelope = 0.0, peakEnvelope = 0.0;
    double dominanceRelease = 1.0;
    double lowDominanceRelease = 1.0;
    double bassThresholdBase = 1.0;

    std::array<SmoothingUnit, 2> gainComputers;
    int32_t activeUnit = 0;

    std::array<ContainLowpass, 2> containLowpass;
    std::array<DelayLine, 2> containDelay;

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

    // Linear ceiling of each processed sample. Sized at prepare to cover the
    // total latency at any sample rate, so that every stage and the output
    // clamp find the ceiling that was in force when their sample entered.
    std::vector<double> ceilingRing;
    int64_t ceilingMask = 0;
    int64_t sampleCount = 0;
};
} // namespace pelorbank::engine
