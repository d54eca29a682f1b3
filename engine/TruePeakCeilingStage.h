#pragma once

#include "engine/DspPrimitives.h"
#include "engine/StereoTruePeakDetector8x.h"

#include <array>
#include <cstdint>
#include <vector>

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

    // Limits one stereo sample in place: the per-sample form, which the tests
    // hold processBlock against. `ceilingRing` holds the linear
    // ceiling per engine sample, indexed by sample number & ceilingMask; the
    // sample entering this stage now entered the engine `offset` samples
    // earlier. Non-finite inputs count as 0.
    void process (double& left, double& right, const double* ceilingRing, int64_t ceilingMask,
                  int32_t offset) noexcept;

    // The same as numSamples process calls on the samples in turn, to the
    // bit and on the same state, so the two can be mixed. Sample i entered
    // the engine `offset` samples before it entered this stage. Faster: the
    // detectors and filters run over up to blockFrames samples at a time,
    // then the gain follows sample by sample.
    void processBlock (double* left, double* right, int32_t numSamples, const double* ceilingRing,
                       int64_t ceilingMask, int32_t offset) noexcept;

    static constexpr int32_t blockFrames = 64;

    // The detectors' and filters' kernel: the fastest the processor runs
    // (the default), or the one asked for where it runs. All give the same
    // bits, so a switch mid-stream changes nothing. Returns the one now in use.
    InstructionSet useKernel (InstructionSet wanted) noexcept;
    InstructionSet kernel() const noexcept { return detectors.kernel(); }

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
    // Appends n frames to the history (sliding it back first when full) and
    // returns where the first of them goes.
    double* appendFrames (int32_t n) noexcept;
    void filterBlock (const double* first, int32_t n) noexcept;
    // filterBlock's AVX kernel over the frames two at a time while both
    // exist (TruePeakCeilingAvx.cpp); returns how many it did.
    static int32_t filterPairsAvx (const double* first, int32_t n, int32_t mode, double* levels, double* peaks) noexcept;
    // Keeps the interpolator's peak for sample number d and returns the
    // gain sample d - detectorDelay requires.
    double requiredGain (int64_t d, double interpolatorPeak, double peakLeft, double peakRight, const double* ceilingRing,
                         int64_t ceilingMask, int32_t offset) noexcept;
    // Holds, smooths and delays the gain of sample number d and applies it
    // to the delayed input frame; takes the envelope and returns its update.
    double applyGain (int64_t d, double required, double level, const double* delayedFrame, double& left,
                      double& right) noexcept;
    // applyGain's parts: the held envelope's update, and from the
    // cascade's output on.
    double followLevel (double required, double level) noexcept;
    void applySmoothed (int64_t d, double required, double smoothed, const double* delayedFrame, double& left,
                        double& right) noexcept;

    // Both channels always receive the same required gain, so the window
    // minimum, envelope, cascade and gain delay run once for the pair; the
    // results are those of a separate chain per channel, to the bit.
    StereoTruePeakDetector8x detectors; // left and right, each as a mono detector would
    SlidingMinimum windowMinimum;
    BoxCascade cascade;

    // The input as (left, right) frames, oldest first: `reach` frames of
    // the past, then the `appended` since the history last slid back. Both
    // filters read back from a frame, and the audio delay is a read further
    // back, so per-sample and block calls share one layout and a block's
    // frames lie contiguous for the vector kernels.
    static constexpr int32_t historyCapacity = 512;
    std::vector<double> history;
    int32_t reach = nearNyquistTaps - 1;
    int32_t appended = 0;
    int32_t audioDelay = 0; // detector delay + smoothing length - 1

    // Required gains by sample number & requiredMask, for the gain delay;
    // 1 before the first.
    std::vector<double> requiredRing;
    int64_t requiredMask = 0;

    // Interpolated peak per sample number & 127; outlives the detector delay (50).
    static constexpr int64_t peakRingSize = 128;
    std::array<double, peakRingSize> peakRing {};

    // A block's detector peaks, near-Nyquist levels (left, right per frame),
    // interpolator peaks and required gains.
    std::array<double, 2 * blockFrames> detected {};
    std::array<double, 2 * blockFrames> levels {};
    std::array<double, blockFrames> interpolated {};
    std::array<double, blockFrames> required {};

    int32_t mode = allPhases;
    int64_t counter = 0;
    double envelope = 1.0;
    int32_t detectorDelay = 0;
    int32_t smoothingLength = 1;
    int32_t hold = 0;
};
} // namespace pelorbank::engine
