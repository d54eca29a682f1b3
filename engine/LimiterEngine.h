#pragma once

#include "engine/EngineSettings.h"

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

private:
    void processSample (double inLeft, double inRight, double& outLeft, double& outRight, double& gainReductionDb) noexcept;
    void snapToSettings() noexcept;
    void updateCoefficients() noexcept;
    double targetCeilingDb() const noexcept;

    EngineSettings settings;
    double sampleRate = 48000.0;
    bool truePeakMode = true;
    double lowSplitHz = 120.0, midSplitHz = 0.0, bassSplitHz = 0.0;
    bool live = false;
    bool prepared = false;

    double unitReduction = 0.0;
    int32_t totalLatency = 0;

    double codecFactor = 1.0;

    double smoothingCoefficient = 1.0;
    double smoothedDriveDb = 0.0;
    double smoothedCeilingDb = -1.0;

    // Linear ceiling of each processed sample. Sized at prepare to cover the
    // total latency at any sample rate, so that every stage and the output
    // clamp find the ceiling that was in force when their sample entered.
    std::vector<double> ceilingRing;
    int64_t ceilingMask = 0;
    int64_t sampleCount = 0;
};
} // namespace pelorbank::engine
