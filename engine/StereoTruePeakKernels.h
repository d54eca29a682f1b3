#pragma once

// What the stereo true-peak detector's kernels share: its fixed figures, the
// stores into its histories, the window scan, and how a call finishes. Only
// the detector's own files include this.
#include "engine/StereoTruePeakDetector8x.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <type_traits>

namespace pelorbank::engine
{
namespace detail::stereoPeaks
{
// The mono detector's figures for the two kernels, which the stereo one
// hard-wires.
constexpr int32_t stereoCentre1 = (halfBand175TapCount - 3) / 4; // 43
constexpr int32_t stereoCentre2 = (halfBand35TapCount - 3) / 4;  // 8
constexpr int32_t stereoDelay8x = 8 * stereoCentre1 + 4 * stereoCentre2 + 2 * stereoCentre2 + 7;
constexpr int32_t stereoReady = (stereoDelay8x + 5) / 8;
static_assert (stereoCentre1 == 43 && stereoCentre2 == detail::shortCentre, "stage delays");
static_assert (std::tuple_size<std::decay_t<decltype (halfBand175)>>::value == 88, "stage 1 taps");
static_assert (std::tuple_size<std::decay_t<decltype (halfBand35)>>::value == detail::shortTaps, "stage 2 taps");
// Call n's window starts at 8x sample 8 (n - ready) + delay8x - 4 and its
// own samples at 8n: five before them, so it reaches back into the previous
// call only, and its right neighbour is the call's fifth sample.
static_assert (stereoDelay8x - 4 - 8 * stereoReady == -5, "window placement");

// One 35-tap output per lane pair for the input j places before the newest
// of N new ones: z holds the new inputs newest first, o the history before
// they are stored. Pair i adds z[j + i] and z[j + 17 - i], summed by the
// tree of FirBranch::stepTwo and stepFour.
template <int32_t N>
inline Lanes shortFir (const Lanes* z, const double* o, const double* c, int32_t j) noexcept
{
    Lanes p[9];
    for (int32_t i = 0; i < 9; ++i)
    {
        const int32_t a = j + i;
        const Lanes za = a < N ? z[a] : lanesLoad (o + 2 * (a - N));
        p[i] = lanesMul (lanesLoad (c + 2 * i), lanesAdd (za, lanesLoad (o + 2 * (j + 17 - i - N))));
    }
    return detail::shortTree (p);
}

// TruePeakDetector8x::windowPeak for both lanes at once, on eleven (left,

#if PELORBANK_FIR_SSE2
inline Lanes peaksOfWindow (const double* w) noexcept
{
    // maxpd (v, d) is v > d ? v : d, the scan's own test, NaN included; the
    // index of the last strict rise is the largest j among them.
    __m128d d = _mm_loadu_pd (w + 2);
    __m128i e = _mm_set1_epi64x (1);
    for (int32_t j = 2; j <= 9; ++j)
    {
        const __m128d v = _mm_loadu_pd (w + 2 * j);
        const __m128i rose = _mm_castpd_si128 (_mm_cmpgt_pd (v, d));
        d = _mm_max_pd (v, d);
        e = _mm_max_epi16 (e, _mm_and_si128 (rose, _mm_set1_epi64x (j)));
    }
    const int el = _mm_extract_epi16 (e, 0);
    const int er = _mm_extract_epi16 (e, 4);
    const __m128d f = _mm_set_pd (w[2 * er - 1], w[2 * el - 2]);
    const __m128d g = _mm_set_pd (w[2 * er + 3], w[2 * el + 2]);

    const __m128d h = _mm_add_pd (_mm_sub_pd (f, _mm_mul_pd (_mm_set1_pd (2.0), d)), g);
    const __m128d fg = _mm_sub_pd (f, g);
    const __m128d vertex = _mm_sub_pd (d, _mm_div_pd (_mm_mul_pd (fg, fg), _mm_mul_pd (_mm_set1_pd (8.0), h)));
    // std::max (vertex, d) is vertex < d ? d : vertex, which maxpd (d, vertex) is.
    const __m128d raised = _mm_max_pd (d, vertex);
    const __m128d bracket = _mm_and_pd (_mm_cmplt_pd (h, _mm_setzero_pd()),
                                        _mm_and_pd (_mm_cmpge_pd (d, f), _mm_cmpge_pd (d, g)));
    return { _mm_or_pd (_mm_and_pd (bracket, raised), _mm_andnot_pd (bracket, d)) };
}
#else
inline double windowPeakLane (const double* w) noexcept
{
    int32_t e = 1;
    double d = w[2];
    for (int32_t j = 2; j <= 9; ++j)
    {
        if (w[2 * j] > d)
        {
            d = w[2 * j];
            e = j;
        }
    }
    const double f = w[2 * (e - 1)];
    const double g = w[2 * (e + 1)];
    const double h = f - 2.0 * d + g;
    if (h < 0.0 && d >= f && d >= g)
        return std::max (d - (f - g) * (f - g) / (8.0 * h), d);
    return d;
}

inline Lanes peaksOfWindow (const double* w) noexcept { return { windowPeakLane (w), windowPeakLane (w + 1) }; }
#endif

// A float sample as the detectors take it: non-finite ones as 0 (what the
// meter has always fed its detectors), subnormals as they are.
inline double finiteSample (const float* channel, int32_t i) noexcept
{
    if (channel == nullptr)
        return 0.0;
    const float v = channel[i];
    return std::fabs (v) <= std::numeric_limits<float>::max() ? static_cast<double> (v) : 0.0; // NaN fails too
}

inline void keepLarger (double& best, double candidate) noexcept
{
    if (candidate > best)
        best = candidate;
}
} // namespace detail::stereoPeaks

struct StereoTruePeakDetector8x::Kernels
{
    using Detector = StereoTruePeakDetector8x;
    using Lanes = detail::Lanes;

    // Stores x as the newest input of a doubled, newest-first history.
    static void push (double* history, int32_t& position, int32_t span, Lanes x) noexcept
    {
        const int32_t w = (position == 0 ? span : position) - 1;
        position = w;
        detail::lanesStore (history + 2 * w, x);
        detail::lanesStore (history + 2 * (w + span), x);
    }

    // Stores x in stage 1's newest-last copy.
    static void pushReversed (Detector& s, Lanes x) noexcept
    {
        const int32_t q = s.reversedPosition1 + 1 == span1 ? 0 : s.reversedPosition1 + 1;
        s.reversedPosition1 = q;
        detail::lanesStore (s.reversed1.data() + 2 * q, x);
        detail::lanesStore (s.reversed1.data() + 2 * (q + span1), x);
    }

    // Counts the call; then, when ready, scans the window of slots 2-12
    // (window 3-11) and moves this call's magnitudes 2-7 into the previous
    // call's place.
    static bool finish (Detector& s, const Lanes* m, double& peakLeft, double& peakRight) noexcept
    {
        double* slots = s.magnitudes.data();
        const int64_t n = s.count;
        s.count = n + 1;
        const bool ready = n >= detail::stereoPeaks::stereoReady;
        if (ready)
        {
            const Lanes peak = detail::stereoPeaks::peaksOfWindow (slots + 4);
            peakLeft = detail::lanesLo (peak);
            peakRight = detail::lanesHi (peak);
        }
        for (int32_t k = 2; k < 8; ++k)
            detail::lanesStore (slots + 2 * k, m[k]);
        return ready;
    }

    // Completes the histories a chunk left at position 0 as newest-first
    // copies only, as the per-sample kernels expect them.
    static void restoreTwins (Detector& s) noexcept
    {
        s.twinsStale = false;
        double* h1 = s.history1.data();
        for (int32_t i = 0; i < span1; ++i)
        {
            const Lanes x = detail::lanesLoad (h1 + 2 * i);
            detail::lanesStore (h1 + 2 * (i + span1), x);
            // Newest last: v[i] at slot span1 - i, and its twin.
            const int32_t r = i == 0 ? 0 : span1 - i;
            detail::lanesStore (s.reversed1.data() + 2 * r, x);
            detail::lanesStore (s.reversed1.data() + 2 * (r + span1), x);
        }
        for (double* h : { s.history2.data(), s.history3.data() })
            std::copy_n (h, 2 * span2, h + 2 * span2);
    }

    template <typename Step>
    static void frameByFrame (Detector& s, const double* frames, int32_t numFrames, double* peaks, Step step) noexcept
    {
        for (int32_t t = 0; t < numFrames; ++t)
        {
            double pl = 0.0, pr = 0.0;
            step (s, frames[2 * t], frames[2 * t + 1], pl, pr);
            peaks[2 * t] = pl;
            peaks[2 * t + 1] = pr;
        }
    }

    // Each kernel in a file of its own: the baseline (SSE2 lanes, or plain
    // C++ without them) and AVX.
    struct Baseline;
    struct Avx;
    static const Entries baselineEntries;
    static const Entries avxEntries;
};
} // namespace pelorbank::engine
