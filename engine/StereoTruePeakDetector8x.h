#pragma once

#include "engine/HalfBandTables.h"
#include "engine/InstructionSet.h"

#include <array>
#include <cstdint>

namespace pelorbank::engine
{
// True peaks of a left/right pair: each channel's report is, to the bit, what
// a TruePeakDetector8x fed that channel alone would give (same readiness,
// same latency, same values), at about the cost of one mono detector.
//
// Every vector lane carries one channel through exactly the mono detector's
// operations in its order: the baseline kernel puts left and right in the
// two lanes of an SSE2 vector (plain C++ where SSE2 is missing); the AVX
// kernel puts two taps or two output samples of both channels in one 256-bit
// vector. Each kernel lives in a file of its own; the detector starts with
// the fastest the processor runs (InstructionSet.h).
//
// The kernels are fixed, so all storage is inline: nothing allocates, not
// even construction.
class StereoTruePeakDetector8x
{
public:
    StereoTruePeakDetector8x() noexcept;

    // As TruePeakDetector8x::process for each channel: takes finite samples;
    // false (outputs untouched) for the first readyAfter() calls after
    // construction or reset, then true with both peaks set.
    bool process (double left, double right, double& peakLeft, double& peakRight) noexcept
    {
        return entries->process (*this, left, right, peakLeft, peakRight);
    }

    struct Peaks
    {
        double left = 0.0;
        double right = 0.0;
    };

    // Runs numSamples frames through process. A null channel reads as
    // silence and non-finite samples as 0. Returns each channel's largest
    // reported peak in the block (0 where nothing was ready; a NaN peak,
    // possible only from overflowing inputs, never wins). The AVX kernel
    // runs it stage by stage over chunks of 64 frames, with about 20 KB of
    // scratch on the stack; the results are the same.
    Peaks processBlock (const float* left, const float* right, int32_t numSamples) noexcept
    {
        return entries->block (*this, left, right, numSamples);
    }

    // Runs numFrames frames, given as (left, right) pairs of finite samples,
    // through process and writes each frame's (left, right) peaks to
    // `peaks`, (0, 0) for a frame that is not ready. The AVX kernel works
    // stage by stage as processBlock does; every peak is process's to the bit.
    void processFrames (const double* frames, int32_t numFrames, double* peaks) noexcept
    {
        entries->frames (*this, frames, numFrames, peaks);
    }

    void reset() noexcept;

    int32_t readyAfter() const noexcept { return readyCalls; }
    int32_t delay8x() const noexcept { return groupDelay8x; }

    // TruePeakDetector8x::windowPeak for both channels at once, on eleven
    // (left, right) slots in time order: a neighbour, the nine window values,
    // the other neighbour. Both kernels scan with it.
    static void windowPeaks (const double* slots, double& peakLeft, double& peakRight) noexcept;

    // windowPeaks for two frames: the first's eleven slots from `slots`, the
    // second's from slots + 16; writes (left, right) of the first, then of
    // the second, to `peaks`. The AVX kernel's block scans use it.
    static void windowPeaksOfTwo (const double* slots, double* peaks) noexcept;

    // Switches the kernel, keeping the state (they share it and agree to the
    // bit, so a switch mid-stream changes nothing). Asking for one the
    // processor does not run keeps the baseline. Returns the one now in use.
    InstructionSet useKernel (InstructionSet wanted) noexcept;
    InstructionSet kernel() const noexcept { return active; }

private:
    struct Kernels; // the code of every kernel, which shares this state

    // A kernel's entry points.
    struct Entries
    {
        bool (*process) (StereoTruePeakDetector8x&, double, double, double&, double&) noexcept;
        Peaks (*block) (StereoTruePeakDetector8x&, const float*, const float*, int32_t) noexcept;
        void (*frames) (StereoTruePeakDetector8x&, const double*, int32_t, double*) noexcept;
        void (*windowsOfTwo) (const double*, double*) noexcept;
    };
    static const Entries& entriesOf (InstructionSet set) noexcept;

    static constexpr int32_t span1 = 88; // stage 1 stored taps
    static constexpr int32_t span2 = 18; // stages 2 and 3 stored taps

    // Histories hold (left, right) per slot, each input at slot p and
    // p + span so the newest span inputs lie contiguous. history1 runs
    // newest first from position1; reversed1 holds the same inputs newest
    // last, ending at slot reversedPosition1 + span1, so the mirrored
    // partners of two ascending taps load as one contiguous block.
    alignas (16) std::array<double, 4 * span1> history1 {};
    alignas (16) std::array<double, 4 * span1> reversed1 {};
    alignas (16) std::array<double, 4 * span2> history2 {};
    alignas (16) std::array<double, 4 * span2> history3 {};
    // 8x magnitudes, (left, right) per slot: slots 0-7 the previous call's,
    // 8-15 this call's. A call's window starts five 8x samples before its
    // own, so the last call's magnitudes replace the mono detector's ring.
    alignas (16) std::array<double, 32> magnitudes {};
    // The doubled taps, each stored twice: one load gives both lanes.
    alignas (16) std::array<double, 2 * span1> taps1 {};
    alignas (16) std::array<double, 2 * span2> taps2 {};

    int32_t position1 = 0;
    int32_t reversedPosition1 = 0;
    int32_t position2 = 0;
    int32_t position3 = 0;
    int64_t count = 0;
    int32_t groupDelay8x = 0;
    int32_t readyCalls = 0;
    InstructionSet active = InstructionSet::baseline;
    const Entries* entries = nullptr;
    // After a block: only the newest-first copies of the histories, from
    // position 0, are current (see Kernels::restoreTwins).
    bool twinsStale = false;

public:
    // What processing changes, kept aside and put back, for a caller that
    // may have to take a run of frames back (nothing allocates). After a
    // block only the histories' newest-first copies are current, and then
    // only those are copied.
    struct SavedState
    {
        std::array<double, 4 * span1> history1 {};
        std::array<double, 4 * span1> reversed1 {};
        std::array<double, 4 * span2> history2 {};
        std::array<double, 4 * span2> history3 {};
        std::array<double, 32> magnitudes {};
        int32_t position1 = 0;
        int32_t reversedPosition1 = 0;
        int32_t position2 = 0;
        int32_t position3 = 0;
        int64_t count = 0;
        bool twinsStale = false;
    };
    void saveState (SavedState& saved) const noexcept;
    void restoreState (const SavedState& saved) noexcept;

private:
    template <typename From, typename To>
    static void copyState (const From& from, To& to) noexcept;
};

} // namespace pelorbank::engine
