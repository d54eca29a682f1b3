#include "engine/StereoTruePeakKernels.h"

// The baseline kernel: left and right in the two lanes of an SSE2 vector, or
// of the plain C++ pair where the build has no SSE2. Every lane does the mono
// detector's operations in its order.
namespace pelorbank::engine
{
using namespace detail;
using namespace detail::stereoPeaks;

struct StereoTruePeakDetector8x::Kernels::Baseline : Kernels
{
    static bool baseline (Detector& s, double left, double right, double& peakLeft, double& peakRight) noexcept
    {
        if (s.twinsStale)
            restoreTwins (s);
        const Lanes x = detail::lanesMake (left, right);
        const double* c1 = s.taps1.data();
        const double* c2 = s.taps2.data();

        // Stage 1, FirBranch::step with foldedDot: its accumulator a_j lane l
        // summed pairs 1 + 2j + l (mod 8), here acc[2j + l] in both lanes.
        push (s.history1.data(), s.position1, span1, x);
        pushReversed (s, x);
        const double* v = s.history1.data() + 2 * s.position1;
        const auto pair = [c1, v] (int32_t k) noexcept
        { return lanesMul (lanesLoad (c1 + 2 * k), lanesAdd (lanesLoad (v + 2 * k), lanesLoad (v + 2 * (span1 - 1 - k)))); };

        Lanes acc[8];
        for (Lanes& a : acc)
            a = lanesZero();
        for (int32_t k = 1; k + 8 <= 41; k += 8)
            for (int32_t m = 0; m < 8; ++m)
                acc[m] = lanesAdd (acc[m], pair (k + m));
        acc[0] = lanesAdd (acc[0], pair (41));
        acc[1] = lanesAdd (acc[1], pair (42));
        const Lanes even = lanesAdd (lanesAdd (acc[0], acc[2]), lanesAdd (acc[4], acc[6]));
        const Lanes odd = lanesAdd (lanesAdd (acc[1], acc[3]), lanesAdd (acc[5], acc[7]));
        const Lanes first = lanesMul (lanesLoad (c1), lanesAdd (x, lanesLoad (v + 2 * (span1 - 1))));
        const Lanes fir1 = lanesAdd (lanesAdd (first, lanesAdd (even, odd)), pair (43));
        const Lanes delayed1 = lanesLoad (v + 2 * stereoCentre1);

        // Stage 2, stepTwo (fir1, delayed1).
        const double* o2 = s.history2.data() + 2 * s.position2;
        const Lanes z2[2] = { delayed1, fir1 };
        const Lanes x0 = shortFir<2> (z2, o2, c2, 1);
        const Lanes x1 = lanesLoad (o2 + 2 * 7);
        const Lanes x2 = shortFir<2> (z2, o2, c2, 0);
        const Lanes x3 = lanesLoad (o2 + 2 * 6);
        push (s.history2.data(), s.position2, span2, fir1);
        push (s.history2.data(), s.position2, span2, delayed1);

        // Stage 3, stepFour (x0, x1, x2, x3); output q has j = 3 - q and
        // delayedOut o[7 - q].
        const double* o3 = s.history3.data() + 2 * s.position3;
        const Lanes z3[4] = { x3, x2, x1, x0 };
        Lanes m[8];
        for (int32_t q = 0; q < 4; ++q)
        {
            m[2 * q] = lanesAbs (shortFir<4> (z3, o3, c2, 3 - q));
            m[2 * q + 1] = lanesAbs (lanesLoad (o3 + 2 * (7 - q)));
        }
        for (const Lanes& in : { x0, x1, x2, x3 })
            push (s.history3.data(), s.position3, span2, in);

        double* slots = s.magnitudes.data();
        for (int32_t k = 0; k < 5; ++k)
            lanesStore (slots + 2 * (8 + k), m[k]);
        return finish (s, m, peakLeft, peakRight);
    }

    static Peaks baselineBlock (Detector& s, const float* left, const float* right, int32_t numSamples) noexcept
    {
        Peaks best;
        double pl = 0.0, pr = 0.0;
        for (int32_t i = 0; i < numSamples; ++i)
        {
            if (baseline (s, finiteSample (left, i), finiteSample (right, i), pl, pr))
            {
                keepLarger (best.left, pl);
                keepLarger (best.right, pr);
            }
        }
        return best;
    }

    static void frames (Detector& s, const double* frames, int32_t numFrames, double* peaks) noexcept
    {
        frameByFrame (s, frames, numFrames, peaks, baseline);
    }

    static void scanTwo (const double* slots, double* peaks) noexcept
    {
        lanesStore (peaks, peaksOfWindow (slots));
        lanesStore (peaks + 2, peaksOfWindow (slots + 16));
    }
};

const StereoTruePeakDetector8x::Entries StereoTruePeakDetector8x::Kernels::baselineEntries = {
    &Baseline::baseline, &Baseline::baselineBlock, &Baseline::frames, &Baseline::scanTwo
};
} // namespace pelorbank::engine
