#pragma once

#include "engine/DspPrimitives.h"
#include "engine/TruePeakDetector8x.h"

#include <array>
#include <cstdint>

namespace pelorbank::engine
{
//==============================================================================
// The last gain stage in true-peak mode: a short, stereo-linked look-ahead
// limiter that catches the inter-sample peaks the earlier stages left above
// the ceiling. Each channel is measured twice, by an 8x detector and by the
// 4-phase interpolator of ITU-R BS.1770-4 Annex 2; the larger reading sets
// one required gain for both channels, which is held over the smoothing
// length plus 1 ms, released gently, smoothed by two box stages and applied
// to the delayed audio.
//
// prepare allocates (so does construction, which prepares for 48 kHz);
// nothing else does.
class TruePeakCeilingStage
{
public:
    static constexpr int32_t phases = 4;
    static constexpr int32_t tapsPerPhase = 12;
    using Kernel = std::array<std::array<double, tapsPerPhase>, phases>;

    // ITU-R BS.1770-4 Annex 2, phase by phase; tap 0 weighs the newest input.
    static const Kernel interpolationKernel;

    // What the interpolator computes at a given rate.
    enum InterpolationMode : int32_t
    {
        noInterpolation = 0, // 192 kHz and up: the 8x detectors alone
        allPhases = 1,       // below 96 kHz
        evenPhases = 2       // below 192 kHz: phases 0 and 2
    };

    TruePeakCeilingStage();

    // Sizes everything for the rate, then resets. Allocates.
    void prepare (double sampleRate);

    // Clears every state; gains return to 1.
    void reset() noexcept;

    // Limits one stereo sample in place. `ceilingRing` holds the linear
    // ceiling per engine sample, indexed by sample number & ceilingMask; the
    // sample entering this stage now entered the engine `offset` samples
    // earlier. Non-finite inputs count as 0.
    void process (double& left, double& right, const double* ceilingRing, int64_t ceilingMask,
                  int32_t offset) noexcept;

    // Input to output delay: detector delay + smoothing length - 1.
    int32_t latencySamples() const noexcept { return detectorDelay + smoothingLength - 1; }

    int32_t interpolationMode() const noexcept { return mode; }
    int32_t smoothingLengthSamples() const noexcept { return smoothingLength; }
    int32_t holdSamples() const noexcept { return hold; }

    // Content from about 0.45 fs up to Nyquist is what the 8x detectors
    // cannot resolve: they read it low. This highpass (delay 50, the
    // detectors' own) measures it, and its magnitude is added to each
    // detector's reading, so that such content can never slip past the
    // ceiling. Programme without energy there is not affected.
    static constexpr int32_t nearNyquistTaps = 101;
    static constexpr int32_t nearNyquistCentre = nearNyquistTaps / 2;
    static const std::array<double, nearNyquistCentre + 1> nearNyquistKernel; // taps 0..50; the rest mirror them

private:
    void nearNyquistLevels (double left, double right, double& levelLeft, double& levelRight) noexcept;
    double interpolatedPeak (double left, double right) noexcept;

    // Both channels always receive the same required gain, so the window
    // minimum, envelope, cascade and gain delay run once for the pair; the
    // results are those of a separate chain per channel, to the bit.
    StereoTruePeakDetector8x detectors; // left and right, each as a mono detector would
    std::array<DelayLine, 2> inputDelay; // detector delay
    std::array<DelayLine, 2> audioDelay; // smoothing length - 1, filled with 0
    DelayLine gainDelay;                 // smoothing length - 1, filled with 1
    SlidingMinimum windowMinimum;
    BoxCascade cascade;

    // The last 12 inputs, newest first from historyPosition, each stored
    // twice (12 apart) so a dot product reads one contiguous run; left and
    // right side by side so both channels are filtered in one pass.
    std::array<double, 2 * 2 * tapsPerPhase> history {};
    // Interpolated peak per sample number & 127; outlives the detector delay (50).
    static constexpr int64_t peakRingSize = 128;
    std::array<double, peakRingSize> peakRing {};
    int32_t historyPosition = 0;
    // The last 101 inputs of both channels, interleaved and stored twice.
    std::array<double, 2 * 2 * nearNyquistTaps> nearNyquistHistory {};
    int32_t nearNyquistPosition = 0;
    int32_t mode = allPhases;
    int64_t counter = 0;
    double envelope = 1.0;
    int32_t detectorDelay = 0;
    int32_t smoothingLength = 1;
    int32_t hold = 0;
};
} // namespace pelorbank::engine
