#pragma once

// The plain form of the 8x true-peak detector: one channel, one half-band
// branch per stage, step by step. It is the readable reference that every
// kernel of the stereo detector (StereoTruePeakDetector8x.h) is proven
// against to the bit, and the measure of the offline renderer's report.
#include "engine/HalfBandTables.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pelorbank::engine
{
//==============================================================================
// One half-band interpolator x2 in polyphase form. Each input yields two
// output samples: the filtered phase (firOut) and, half an output period
// later, the delayed input itself (delayedOut), which is all the centre tap
// contributes since the other even-distance taps are zero.
class FirBranch
{
public:
    struct Output
    {
        double firOut;     // earlier of the two samples
        double delayedOut; // later one: the input centreDelay samples back
    };

    // Empty: no coefficients, no history. Stepping it passes the input
    // straight through as delayedOut with firOut 0.
    FirBranch() = default;

    // Copies the first (taps + 1) / 2 values of `table`, doubled so each
    // output phase has unity gain at DC, and sizes the history. A null table
    // or taps < 1 leaves the branch empty. Allocates.
    void loadHalfBand (const double* table, int32_t taps);

    Output step (double x) noexcept;

    // The same as step on x0 then x1 (then x2, x3), results in that order
    // and equal to the bit; faster for the 35-tap kernel, whose outputs are
    // then computed side by side.
    void stepTwo (double x0, double x1, Output* out) noexcept;
    void stepFour (double x0, double x1, double x2, double x3, Output* out) noexcept;

    // Zeroes the history; the kernel stays.
    void resetHistory() noexcept;

    int32_t centreDelay() const noexcept { return centre; }
    int32_t length() const noexcept { return span; }
    int32_t writeIndex() const noexcept { return position; }
    const std::vector<double>& coefficients() const noexcept { return taps; }

private:
    double filter (const double* v, double x) const noexcept;
    void push (double x) noexcept;
    bool isShortKernel() const noexcept;

    std::vector<double> taps;    // the stored taps, doubled
    std::vector<double> history; // 2 x span: each input at position and position + span
    int32_t centre = 0;          // (T - 3) / 4
    int32_t span = 1;            // max(tap count, centre + 1)
    int32_t position = 0;        // where the newest input sits
    bool symmetric = false;      // taps mirror exactly: fold the dot product
};

//==============================================================================
// True peak of one channel: upsamples 8x through three half-band branches
// and reports, 50 input samples late, the largest reconstructed magnitude
// within half an input sample either side of each input sample, refined by
// a parabola through the largest 8x value and its two neighbours.
// Construction allocates; nothing allocates afterwards.
class TruePeakDetector8x
{
public:
    TruePeakDetector8x();

    // Takes one finite sample (callers replace non-finite ones by 0).
    // False (peakOut untouched) for the first readyAfter() calls after
    // construction or reset; then true with peakOut set (linear) to the peak
    // around the input readyAfter() calls back.
    bool process (double x, double& peakOut) noexcept;

    void reset() noexcept;

    // Calls that return false after a reset; also the delay in input samples
    // between a sample and the call that reports its peak.
    int32_t readyAfter() const noexcept { return readyCalls; }

    // Group delay of the cascade in 8x samples.
    int32_t delay8x() const noexcept { return groupDelay8x; }

    static constexpr int32_t ringSize = 32;
    using Ring = std::array<double, ringSize>;

    // The largest of the nine ring values from `first` on (indexes modulo
    // 32; on ties the earliest), raised to the vertex of the parabola through
    // it and its two ring neighbours when they bracket a maximum.
    static double windowPeak (const Ring& magnitudes, int64_t first) noexcept;

private:
    static constexpr int64_t ringMask = ringSize - 1;

    FirBranch stage1; // x1 -> x2, 175 taps
    FirBranch stage2; // x2 -> x4, 35 taps
    FirBranch stage3; // x4 -> x8, 35 taps
    int32_t groupDelay8x = 0;
    int32_t readyCalls = 0;
    Ring ring {};                         // magnitudes of the latest 8x samples
    int64_t ringWrite = 0;                // 8x samples written since reset
    int64_t count = 0;                    // input samples since reset
};

//==============================================================================
namespace detail
{
// sum c[i] v[i] for a kernel of even length n that mirrors exactly, as
// sum over pairs c[k] (v[k] + v[n-1-k]): half the multiplications. Pair 0
// takes the newest input x from a register rather than from the history it
// was just stored to, so no vector load has to wait for that store.
inline double foldedDot (const double* c, const double* v, double x, int32_t n) noexcept
{
    const int32_t pairs = n / 2;
    const double first = c[0] * (x + v[n - 1]);

    Lanes a0 = lanesZero(), a1 = lanesZero(), a2 = lanesZero(), a3 = lanesZero();
    const auto pair = [c, v, n] (Lanes acc, int32_t k) noexcept
    {
        const Lanes s = lanesAdd (lanesLoad (v + k), lanesLoadReversed (v + n - 2 - k));
        return lanesAdd (acc, lanesMul (lanesLoad (c + k), s));
    };

    // Four independent accumulators keep the adds from queuing on one another.
    int32_t k = 1;
    for (; k + 8 <= pairs; k += 8)
    {
        a0 = pair (a0, k);
        a1 = pair (a1, k + 2);
        a2 = pair (a2, k + 4);
        a3 = pair (a3, k + 6);
    }
    for (; k + 2 <= pairs; k += 2)
        a0 = pair (a0, k);

    double sum = first + lanesSum (lanesAdd (lanesAdd (a0, a1), lanesAdd (a2, a3)));
    if (k < pairs)
        sum += c[k] * (v[k] + v[n - 1 - k]);
    return sum;
}

inline double shortFoldedDot (const double* c, const double* v, double x) noexcept
{
    const Lanes p01 = lanesMul (lanesLoad (c), lanesAdd (lanesMake (x, v[1]), lanesLoadReversed (v + 16)));
    const Lanes p23 = lanesMul (lanesLoad (c + 2), lanesAdd (lanesLoad (v + 2), lanesLoadReversed (v + 14)));
    const Lanes p45 = lanesMul (lanesLoad (c + 4), lanesAdd (lanesLoad (v + 4), lanesLoadReversed (v + 12)));
    const Lanes p67 = lanesMul (lanesLoad (c + 6), lanesAdd (lanesLoad (v + 6), lanesLoadReversed (v + 10)));
    const double p8 = c[8] * (v[8] + v[9]);
    return lanesSum (lanesAdd (lanesAdd (p01, p23), lanesAdd (p45, p67))) + p8;
}

// sum c[i] v[i] for any kernel, with v[0] taken as x.
inline double plainDot (const double* c, const double* v, double x, int32_t n) noexcept
{
    double s0 = c[0] * x, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t i = 1;
    for (; i + 4 <= n; i += 4)
    {
        s0 += c[i] * v[i];
        s1 += c[i + 1] * v[i + 1];
        s2 += c[i + 2] * v[i + 2];
        s3 += c[i + 3] * v[i + 3];
    }
    for (; i < n; ++i)
        s0 += c[i] * v[i];
    return (s0 + s1) + (s2 + s3);
}
} // namespace detail

inline bool FirBranch::isShortKernel() const noexcept
{
    return symmetric && taps.size() == static_cast<std::size_t> (detail::shortTaps) && centre == detail::shortCentre;
}

inline double FirBranch::filter (const double* v, double x) const noexcept
{
    const auto n = static_cast<int32_t> (taps.size());
    if (! symmetric)
        return detail::plainDot (taps.data(), v, x, n);
    if (n == detail::shortTaps)
        return detail::shortFoldedDot (taps.data(), v, x);
    return detail::foldedDot (taps.data(), v, x, n);
}

inline void FirBranch::push (double x) noexcept
{
    const int32_t w = (position == 0 ? span : position) - 1;
    position = w;
    double* h = history.data();
    h[w] = x;
    h[w + span] = x;
}

inline FirBranch::Output FirBranch::step (double x) noexcept
{
    // Never loaded: there is nowhere to store the input, and with no
    // coefficients and no delay the branch is a plain pass-through.
    if (history.empty())
        return { 0.0, x };

    push (x);

    // The newest span inputs lie contiguous from the write position, newest first.
    const double* v = history.data() + position;
    return { filter (v, x), v[centre] };
}

// Both block steps work before storing: the history still holds the older
// inputs (o0 = newest of them), the new ones come from registers, and with
// z = new inputs newest first followed by o0, o1, ..., input k's window is z
// from its own place on. Lane j of a block carries the output of the j-th
// newest input.
inline void FirBranch::stepTwo (double x0, double x1, Output* out) noexcept
{
    using namespace detail;
    if (! isShortKernel())
    {
        out[0] = step (x0);
        out[1] = step (x1);
        return;
    }

    const double* c = taps.data();
    const double* o = history.data() + position;

    // z = x1, x0, o0, o1, ...; lane 0 is x1, lane 1 is x0. Pair i adds
    // z[j + i] and z[j + 17 - i]; the latter is o[j + 15 - i].
    Lanes p[9];
    p[0] = lanesMul (lanesSplat (c), lanesAdd (lanesMake (x1, x0), lanesLoad (o + 15)));
    p[1] = lanesMul (lanesSplat (c + 1), lanesAdd (lanesMake (x0, o[0]), lanesLoad (o + 14)));
    for (int32_t i = 2; i < 9; ++i)
        p[i] = lanesMul (lanesSplat (c + i), lanesAdd (lanesLoad (o + i - 2), lanesLoad (o + 15 - i)));
    const Lanes fir = shortTree (p);

    out[0] = { lanesHi (fir), o[shortCentre - 1] };
    out[1] = { lanesLo (fir), o[shortCentre - 2] };
    push (x0);
    push (x1);
}

inline void FirBranch::stepFour (double x0, double x1, double x2, double x3, Output* out) noexcept
{
    using namespace detail;
    if (! isShortKernel())
    {
        out[0] = step (x0);
        out[1] = step (x1);
        out[2] = step (x2);
        out[3] = step (x3);
        return;
    }

    const double* c = taps.data();
    const double* o = history.data() + position;

    // z = x3, x2, x1, x0, o0, o1, ...; lanes 0, 1 (x3, x2) in `a`, lanes
    // 2, 3 (x1, x0) in `b`. Pair i adds z[j + i] and z[j + 17 - i], the
    // latter o[j + 13 - i].
    const Lanes z01 = lanesMake (x3, x2);
    const Lanes z12 = lanesMake (x2, x1);
    const Lanes z23 = lanesMake (x1, x0);
    const Lanes z34 = lanesMake (x0, o[0]);
    const Lanes firstA[4] = { z01, z12, z23, z34 };
    const Lanes firstB[4] = { z23, z34, lanesLoad (o), lanesLoad (o + 1) };

    Lanes pa[9], pb[9];
    for (int32_t i = 0; i < 9; ++i)
    {
        const Lanes ci = lanesSplat (c + i);
        const Lanes fa = i < 4 ? firstA[i] : lanesLoad (o + i - 4);
        const Lanes fb = i < 4 ? firstB[i] : lanesLoad (o + i - 2);
        pa[i] = lanesMul (ci, lanesAdd (fa, lanesLoad (o + 13 - i)));
        pb[i] = lanesMul (ci, lanesAdd (fb, lanesLoad (o + 15 - i)));
    }
    const Lanes firA = shortTree (pa);
    const Lanes firB = shortTree (pb);

    // delayedOut of lane j is z[j + 8] = o[j + 4].
    out[0] = { lanesHi (firB), o[7] };
    out[1] = { lanesLo (firB), o[6] };
    out[2] = { lanesHi (firA), o[5] };
    out[3] = { lanesLo (firA), o[4] };
    push (x0);
    push (x1);
    push (x2);
    push (x3);
}
} // namespace pelorbank::engine
