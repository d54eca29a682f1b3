/*
 * Sets up the detector and manages its state and its kernel choice. The constructor fills the
 * lane-doubled tap tables, picks a kernel and clears the state. saveState and restoreState both go
 * through copyState, so the two directions copy the same fields. entriesOf maps an instruction set
 * to a kernel's entry table, and useKernel asks runnableInstructionSet for a set before looking
 * its table up there.
 */
#include "engine/StereoTruePeakKernels.h"

namespace pelorbank::engine
{
using namespace detail;
using namespace detail::stereoPeaks;

StereoTruePeakDetector8x::StereoTruePeakDetector8x() noexcept
    : groupDelay8x (stereoDelay8x), readyCalls (stereoReady)
{
    // The mono detector's coefficients: the stored taps doubled.
    for (int32_t k = 0; k < span1; ++k)
        taps1[static_cast<std::size_t> (2 * k)] = taps1[static_cast<std::size_t> (2 * k + 1)] =
            2.0 * halfBand175[static_cast<std::size_t> (k)];
    for (int32_t k = 0; k < span2; ++k)
        taps2[static_cast<std::size_t> (2 * k)] = taps2[static_cast<std::size_t> (2 * k + 1)] =
            2.0 * halfBand35[static_cast<std::size_t> (k)];

    // useKernel sets `entries`, which process, processBlock and processFrames dereference with no
    // check; it is null until this line.
    useKernel (fastestInstructionSet());
    reset();
}

void StereoTruePeakDetector8x::reset() noexcept
{
    history1.fill (0.0);
    reversed1.fill (0.0);
    history2.fill (0.0);
    history3.fill (0.0);
    magnitudes.fill (0.0);
    position1 = 0;
    reversedPosition1 = 0;
    position2 = 0;
    position3 = 0;
    count = 0;
    // Both copies of every history are zero here, so they already agree and no restoreTwins pass
    // is needed.
    twinsStale = false;
}

// The histories' parts a saved state holds: the newest-first copies alone
// after a block, else everything.
template <typename From, typename To>
void StereoTruePeakDetector8x::copyState (const From& from, To& to) noexcept
{
    // Only the first 2 * span doubles (the newest-first copies from position 0) are current. The
    // twins and reversed1 in `to` keep whatever they held, and restoreTwins rebuilds them on the
    // next per-sample call, since twinsStale is copied too.
    if (from.twinsStale)
    {
        std::copy_n (from.history1.begin(), 2 * span1, to.history1.begin());
        std::copy_n (from.history2.begin(), 2 * span2, to.history2.begin());
        std::copy_n (from.history3.begin(), 2 * span2, to.history3.begin());
    }
    else
    {
        to.history1 = from.history1;
        to.reversed1 = from.reversed1;
        to.history2 = from.history2;
        to.history3 = from.history3;
    }
    to.magnitudes = from.magnitudes;
    to.position1 = from.position1;
    to.reversedPosition1 = from.reversedPosition1;
    to.position2 = from.position2;
    to.position3 = from.position3;
    to.count = from.count;
    to.twinsStale = from.twinsStale;
}

void StereoTruePeakDetector8x::saveState (SavedState& saved) const noexcept { copyState (*this, saved); }

void StereoTruePeakDetector8x::restoreState (const SavedState& saved) noexcept { copyState (saved, *this); }

void StereoTruePeakDetector8x::windowPeaks (const double* slots, double& peakLeft, double& peakRight) noexcept
{
    const Lanes peak = peaksOfWindow (slots);
    peakLeft = detail::lanesLo (peak);
    peakRight = detail::lanesHi (peak);
}

void StereoTruePeakDetector8x::windowPeaksOfTwo (const double* slots, double* peaks) noexcept
{
    // Being static, it has no detector to ask, so it takes the fastest set's table.
    entriesOf (fastestInstructionSet()).windowsOfTwo (slots, peaks);
}

const StereoTruePeakDetector8x::Entries& StereoTruePeakDetector8x::entriesOf (InstructionSet set) noexcept
{
#if PELORBANK_ENGINE_AVX
    if (set == InstructionSet::avx)
        return Kernels::avxEntries;
#endif
    (void) set;
    return Kernels::baselineEntries;
}

InstructionSet StereoTruePeakDetector8x::useKernel (InstructionSet wanted) noexcept
{
    active = runnableInstructionSet (wanted);
    entries = &entriesOf (active);
    return active;
}
} // namespace pelorbank::engine
