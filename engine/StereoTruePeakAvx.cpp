#include "engine/StereoTruePeakKernels.h"

// The AVX kernel: two taps or two output samples of both channels in one
// 256-bit vector, each lane doing the mono detector's operations in its
// order. Compiled for AVX function by function; the detector takes it only
// where the processor runs it.
#if PELORBANK_ENGINE_AVX
namespace pelorbank::engine
{
using namespace detail;
using namespace detail::stereoPeaks;

namespace
{
// Where a block's frames come from and where its peaks go: the float
// channels of processBlock and their largest peaks, or processFrames' pairs
// and a peak per frame.
struct FloatChannels
{
    const float* left;
    const float* right;
    __m128d frame (int32_t t) const noexcept { return _mm_set_pd (finiteSample (right, t), finiteSample (left, t)); }
};

struct FramePairs
{
    const double* frames;
    __m128d frame (int32_t t) const noexcept { return _mm_loadu_pd (frames + 2 * t); }
};

struct LargestPeaks
{
    StereoTruePeakDetector8x::Peaks& best;
    void ready (int32_t, Lanes peak) const noexcept
    {
        keepLarger (best.left, _mm_cvtsd_f64 (peak.v));
        keepLarger (best.right, _mm_cvtsd_f64 (_mm_unpackhi_pd (peak.v, peak.v)));
    }
    // Frames t and t + 1, in that order.
    PELORBANK_TARGET_AVX void readyTwo (int32_t t, __m256d peaks) const noexcept
    {
        ready (t, { _mm256_castpd256_pd128 (peaks) });
        ready (t + 1, { _mm256_extractf128_pd (peaks, 1) });
    }
    void notReady (int32_t) const noexcept {}
};

struct EachPeak
{
    double* peaks;
    void ready (int32_t t, Lanes peak) const noexcept { _mm_storeu_pd (peaks + 2 * t, peak.v); }
    PELORBANK_TARGET_AVX void readyTwo (int32_t t, __m256d both) const noexcept { _mm256_storeu_pd (peaks + 2 * t, both); }
    void notReady (int32_t t) const noexcept { _mm_storeu_pd (peaks + 2 * t, _mm_setzero_pd()); }
};
} // namespace

struct StereoTruePeakDetector8x::Kernels::Avx : Kernels
{
    // The same operations per lane as baseline, two taps or two outputs of
    // both channels per vector: lanes (left, right) of one, then of the other.
    // Written without lambdas, which would not inherit the AVX target.
    PELORBANK_TARGET_AVX static inline __m256d pairs4 (const double* c, const double* v, const double* r) noexcept
    {
        return _mm256_mul_pd (_mm256_loadu_pd (c), _mm256_add_pd (_mm256_loadu_pd (v), _mm256_loadu_pd (r)));
    }

    PELORBANK_TARGET_AVX static inline __m256d tree4 (const __m256d* p) noexcept
    {
        const __m256d even = _mm256_add_pd (_mm256_add_pd (p[0], p[2]), _mm256_add_pd (p[4], p[6]));
        const __m256d odd = _mm256_add_pd (_mm256_add_pd (p[1], p[3]), _mm256_add_pd (p[5], p[7]));
        return _mm256_add_pd (_mm256_add_pd (even, odd), p[8]);
    }

    PELORBANK_TARGET_AVX static inline __m256d join (__m128d lo, __m128d hi) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (lo), hi, 1);
    }

    PELORBANK_TARGET_AVX static inline bool avx (Detector& s, double left, double right, double& peakLeft,
                                                 double& peakRight) noexcept
    {
        if (s.twinsStale)
            restoreTwins (s);
        const __m128d x = _mm_set_pd (right, left);
        const double* c1 = s.taps1.data();
        const double* c2 = s.taps2.data();

        // Stage 1: accumulator j holds pairs k and k + 1 for k = 1 + 2j (mod 8),
        // foldedDot's a_j lanes 0 and 1; the partners of k and k + 1 lie
        // together, in that order, in the newest-last copy.
        push (s.history1.data(), s.position1, span1, { x });
        pushReversed (s, { x });
        const double* v = s.history1.data() + 2 * s.position1;
        const double* r = s.reversed1.data() + 2 * (s.reversedPosition1 + 1);

        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t k = 1; k + 8 <= 41; k += 8)
        {
            a0 = _mm256_add_pd (a0, pairs4 (c1 + 2 * k, v + 2 * k, r + 2 * k));
            a1 = _mm256_add_pd (a1, pairs4 (c1 + 2 * k + 4, v + 2 * k + 4, r + 2 * k + 4));
            a2 = _mm256_add_pd (a2, pairs4 (c1 + 2 * k + 8, v + 2 * k + 8, r + 2 * k + 8));
            a3 = _mm256_add_pd (a3, pairs4 (c1 + 2 * k + 12, v + 2 * k + 12, r + 2 * k + 12));
        }
        a0 = _mm256_add_pd (a0, pairs4 (c1 + 82, v + 82, r + 82));
        const __m256d t = _mm256_add_pd (_mm256_add_pd (a0, a1), _mm256_add_pd (a2, a3));
        const __m128d sum = _mm_add_pd (_mm256_castpd256_pd128 (t), _mm256_extractf128_pd (t, 1));
        const __m128d first = _mm_mul_pd (_mm_loadu_pd (c1), _mm_add_pd (x, _mm_loadu_pd (v + 2 * (span1 - 1))));
        const __m128d last = _mm_mul_pd (_mm_loadu_pd (c1 + 86), _mm_add_pd (_mm_loadu_pd (v + 86), _mm_loadu_pd (v + 88)));
        const __m128d fir1 = _mm_add_pd (_mm_add_pd (first, sum), last);
        const __m128d delayed1 = _mm_loadu_pd (v + 2 * stereoCentre1);

        // Stage 2: lanes j = 0 (output for delayed1) then j = 1 (for fir1);
        // pair i adds z[j + i] and z[j + 17 - i], z = delayed1, fir1, o0, ...
        const double* o2 = s.history2.data() + 2 * s.position2;
        __m256d p[9];
        for (int32_t i = 0; i < 9; ++i)
        {
            const __m256d recent = i == 0   ? join (delayed1, fir1)
                                   : i == 1 ? join (fir1, _mm_loadu_pd (o2))
                                            : _mm256_loadu_pd (o2 + 2 * (i - 2));
            p[i] = _mm256_mul_pd (_mm256_broadcast_sd (c2 + 2 * i),
                                  _mm256_add_pd (recent, _mm256_loadu_pd (o2 + 2 * (15 - i))));
        }
        const __m256d fir2 = tree4 (p);                      // (x2 | x0)
        const __m256d delayed2 = _mm256_loadu_pd (o2 + 12);  // (x3 | x1) = (o6 | o7)
        push (s.history2.data(), s.position2, span2, { fir1 });
        push (s.history2.data(), s.position2, span2, { delayed1 });

        // Stage 3 on x0..x3, z = x3, x2, x1, x0, o0, ...: `pa` lanes j = 0, 1,
        // `pb` lanes j = 2, 3.
        const __m128d x0 = _mm256_extractf128_pd (fir2, 1);
        const __m128d x2 = _mm256_castpd256_pd128 (fir2);
        const __m256d z01 = _mm256_permute2f128_pd (delayed2, fir2, 0x20); // x3 | x2
        const __m256d z12 = _mm256_blend_pd (fir2, delayed2, 0xC);        // x2 | x1
        const __m256d z23 = _mm256_permute2f128_pd (delayed2, fir2, 0x31); // x1 | x0
        const double* o3 = s.history3.data() + 2 * s.position3;
        const __m256d z34 = join (x0, _mm_loadu_pd (o3));                  // x0 | o0
        __m256d pa[9], pb[9];
        for (int32_t i = 0; i < 9; ++i)
        {
            const __m256d ci = _mm256_broadcast_sd (c2 + 2 * i);
            const __m256d na = i == 0 ? z01 : i == 1 ? z12 : i == 2 ? z23 : i == 3 ? z34 : _mm256_loadu_pd (o3 + 2 * (i - 4));
            const __m256d nb = i == 0 ? z23 : i == 1 ? z34 : _mm256_loadu_pd (o3 + 2 * (i - 2));
            pa[i] = _mm256_mul_pd (ci, _mm256_add_pd (na, _mm256_loadu_pd (o3 + 2 * (13 - i))));
            pb[i] = _mm256_mul_pd (ci, _mm256_add_pd (nb, _mm256_loadu_pd (o3 + 2 * (15 - i))));
        }
        const __m256d sign = _mm256_set1_pd (-0.0);
        const __m256d firA = _mm256_andnot_pd (sign, tree4 (pa));                          // |fir| q3 | q2
        const __m256d firB = _mm256_andnot_pd (sign, tree4 (pb));                          // q1 | q0
        const __m256d delA = _mm256_andnot_pd (sign, _mm256_loadu_pd (o3 + 8));            // o4 | o5
        const __m256d delB = _mm256_andnot_pd (sign, _mm256_loadu_pd (o3 + 12));           // o6 | o7
        push (s.history3.data(), s.position3, span2, { x0 });
        push (s.history3.data(), s.position3, span2, { _mm256_extractf128_pd (delayed2, 1) });
        push (s.history3.data(), s.position3, span2, { x2 });
        push (s.history3.data(), s.position3, span2, { _mm256_castpd256_pd128 (delayed2) });

        // Magnitudes in time order: fir then delayed of q = 0, 1, 2, 3.
        const __m256d m01 = _mm256_permute2f128_pd (firB, delB, 0x31);
        const __m256d m23 = _mm256_permute2f128_pd (firB, delB, 0x20);
        const __m256d m45 = _mm256_permute2f128_pd (firA, delA, 0x31);
        const __m256d m67 = _mm256_permute2f128_pd (firA, delA, 0x20);
        double* slots = s.magnitudes.data();
        _mm256_storeu_pd (slots + 16, m01);
        _mm256_storeu_pd (slots + 20, m23);
        _mm_storeu_pd (slots + 24, _mm256_castpd256_pd128 (m45));

        const int64_t n = s.count;
        s.count = n + 1;
        const bool ready = n >= stereoReady;
        if (ready)
        {
            const Lanes peak = peaksOfWindow (slots + 4);
            peakLeft = _mm_cvtsd_f64 (peak.v);
            peakRight = _mm_cvtsd_f64 (_mm_unpackhi_pd (peak.v, peak.v));
        }
        _mm256_storeu_pd (slots + 4, m23);
        _mm256_storeu_pd (slots + 8, m45);
        _mm256_storeu_pd (slots + 12, m67);
        return ready;
    }

    // Blocks run each stage over a whole chunk of frames before the next,
    // so no output waits on the one before it. Lanes are (left, right) of
    // two consecutive inputs, the later one first, each doing what the
    // per-sample form does for it. A stage's inputs lie newest first in a
    // scratch buffer, the chunk's own followed by the history's, so the
    // window of input t starts (number of inputs - 1 - t) slots in.
    static constexpr int32_t chunkFrames = 64; // even: stage 1 goes two frames at a time

    PELORBANK_TARGET_AVX static inline __m256d splat4 (const double* c) noexcept { return _mm256_broadcast_sd (c); }

    // Stores the outputs F and D of inputs u + 1 (low) and u (high) of a
    // stage as the next stage's inputs 2u + 3, 2u + 2, 2u + 1, 2u (newest
    // first: D then F of u + 1, D then F of u) from slot `at` on.
    PELORBANK_TARGET_AVX static inline void storeNewestFirst (double* at, __m256d f, __m256d d) noexcept
    {
        _mm256_storeu_pd (at, _mm256_permute2f128_pd (d, f, 0x20));
        _mm256_storeu_pd (at + 4, _mm256_permute2f128_pd (d, f, 0x31));
    }

    // The window scan of peaksOfWindow for two frames at once, frame t's
    // eleven slots from w and frame t + 1's from w + 16, as (t | t + 1).
    // Rather than find the last strict rise and then read its neighbours,
    // the neighbours are taken at each rise: the same values, no lane
    // extraction, no reload that waits on the scan.
    PELORBANK_TARGET_AVX static inline __m256d slotPair (const double* w, int32_t j) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (w + 2 * j)), _mm_loadu_pd (w + 16 + 2 * j), 1);
    }

    // Lane selection by the mask's sign bits, which the masks here set or
    // clear whole. Written out: GCC turns the blendv intrinsic into per-lane
    // branches here, and the and/andnot/or form costs three operations.
    PELORBANK_TARGET_AVX static inline __m256d choose (__m256d mask, __m256d yes, __m256d no) noexcept
    {
        __m256d chosen;
        __asm__ ("vblendvpd %3, %2, %1, %0" : "=x" (chosen) : "x" (no), "x" (yes), "x" (mask));
        return chosen;
    }

    PELORBANK_TARGET_AVX static inline __m256d peaksOfTwoWindows (const double* w) noexcept
    {
        __m256d f = slotPair (w, 0), d = slotPair (w, 1), next = slotPair (w, 2);
        __m256d g = next;
        for (int32_t j = 2; j <= 9; ++j)
        {
            const __m256d v = next;
            next = slotPair (w, j + 1);
            const __m256d rose = _mm256_cmp_pd (v, d, _CMP_GT_OQ);
            f = choose (rose, slotPair (w, j - 1), f);
            g = choose (rose, next, g);
            d = _mm256_max_pd (v, d);
        }

        const __m256d h = _mm256_add_pd (_mm256_sub_pd (f, _mm256_mul_pd (_mm256_set1_pd (2.0), d)), g);
        const __m256d fg = _mm256_sub_pd (f, g);
        const __m256d vertex = _mm256_sub_pd (d, _mm256_div_pd (_mm256_mul_pd (fg, fg), _mm256_mul_pd (_mm256_set1_pd (8.0), h)));
        const __m256d raised = _mm256_max_pd (d, vertex);
        const __m256d bracket = _mm256_and_pd (_mm256_cmp_pd (h, _mm256_setzero_pd(), _CMP_LT_OQ),
                                               _mm256_and_pd (_mm256_cmp_pd (d, f, _CMP_GE_OQ), _mm256_cmp_pd (d, g, _CMP_GE_OQ)));
        return choose (bracket, raised, d);
    }

    PELORBANK_TARGET_AVX static void scanTwo (const double* slots, double* peaks) noexcept
    {
        _mm256_storeu_pd (peaks, peaksOfTwoWindows (slots));
    }

    PELORBANK_TARGET_AVX static inline __m256d shortFir4 (const double* v, const double* c) noexcept
    {
        __m256d p[9];
        for (int32_t i = 0; i < 9; ++i)
            p[i] = _mm256_mul_pd (splat4 (c + 2 * i), _mm256_add_pd (_mm256_loadu_pd (v + 2 * i), _mm256_loadu_pd (v + 2 * (17 - i))));
        return tree4 (p);
    }

    // Stage 1 of frames t and t + 1 (their window from v, the later one's
    // first), with baseline()'s accumulators and tree.
    PELORBANK_TARGET_AVX static inline __m256d stage1Pair (const double* c1, const double* v, int32_t k) noexcept
    {
        return _mm256_mul_pd (splat4 (c1 + 2 * k), _mm256_add_pd (_mm256_loadu_pd (v + 2 * k), _mm256_loadu_pd (v + 2 * (span1 - 1 - k))));
    }

    PELORBANK_TARGET_AVX static inline __m256d stage1Tree (const __m256d* acc, const double* v, const double* c1) noexcept
    {
        const __m256d even = _mm256_add_pd (_mm256_add_pd (acc[0], acc[2]), _mm256_add_pd (acc[4], acc[6]));
        const __m256d odd = _mm256_add_pd (_mm256_add_pd (acc[1], acc[3]), _mm256_add_pd (acc[5], acc[7]));
        const __m256d first = stage1Pair (c1, v, 0);
        return _mm256_add_pd (_mm256_add_pd (first, _mm256_add_pd (even, odd)), stage1Pair (c1, v, 43));
    }

    PELORBANK_TARGET_AVX static inline __m256d stage1Two (const double* v, const double* c1) noexcept
    {
        __m256d acc[8];
        for (int32_t m = 0; m < 8; ++m)
            acc[m] = _mm256_setzero_pd();
        for (int32_t k = 1; k + 8 <= 41; k += 8)
            for (int32_t m = 0; m < 8; ++m)
                acc[m] = _mm256_add_pd (acc[m], stage1Pair (c1, v, k + m));
        for (int32_t m = 0; m < 2; ++m)
            acc[m] = _mm256_add_pd (acc[m], stage1Pair (c1, v, 41 + m));
        return stage1Tree (acc, v, c1);
    }

    // Half of stage1Four's accumulators: pairs 1 + 4 Half + m (mod 8) for
    // m = 0..3, of the later window (from v) and the earlier one (from u).
    template <int32_t Half>
    PELORBANK_TARGET_AVX static inline void stage1Half (const double* v, const double* u, const double* c1, __m256d* later,
                                                        __m256d* earlier) noexcept
    {
        __m256d l0 = _mm256_setzero_pd(), l1 = l0, l2 = l0, l3 = l0;
        __m256d e0 = l0, e1 = l0, e2 = l0, e3 = l0;
        for (int32_t k = 1 + 4 * Half; k + 8 <= 41 + 4 * Half; k += 8)
        {
            l0 = _mm256_add_pd (l0, stage1Pair (c1, v, k));
            e0 = _mm256_add_pd (e0, stage1Pair (c1, u, k));
            l1 = _mm256_add_pd (l1, stage1Pair (c1, v, k + 1));
            e1 = _mm256_add_pd (e1, stage1Pair (c1, u, k + 1));
            l2 = _mm256_add_pd (l2, stage1Pair (c1, v, k + 2));
            e2 = _mm256_add_pd (e2, stage1Pair (c1, u, k + 2));
            l3 = _mm256_add_pd (l3, stage1Pair (c1, v, k + 3));
            e3 = _mm256_add_pd (e3, stage1Pair (c1, u, k + 3));
        }
        if (Half == 0)
        {
            l0 = _mm256_add_pd (l0, stage1Pair (c1, v, 41));
            e0 = _mm256_add_pd (e0, stage1Pair (c1, u, 41));
            l1 = _mm256_add_pd (l1, stage1Pair (c1, v, 42));
            e1 = _mm256_add_pd (e1, stage1Pair (c1, u, 42));
        }
        later[0] = l0, later[1] = l1, later[2] = l2, later[3] = l3;
        earlier[0] = e0, earlier[1] = e1, earlier[2] = e2, earlier[3] = e3;
    }

    // stage1Two for frames t, t + 1 (`later`, window from v) and t + 2, t + 3
    // (`earlier`, from v - 4), each to the bit what stage1Two gives: both
    // share every coefficient and many loads; the accumulators go in two
    // halves (m 0-3, then 4-7) so that they stay in registers.
    PELORBANK_TARGET_AVX static inline void stage1Four (const double* v, const double* c1, __m256d& later, __m256d& earlier) noexcept
    {
        const double* u = v - 4;
        __m256d accL[8], accE[8];
        stage1Half<0> (v, u, c1, accL, accE);
        stage1Half<1> (v, u, c1, accL + 4, accE + 4);
        later = stage1Tree (accL, v, c1);
        earlier = stage1Tree (accE, u, c1);
    }

    template <typename Source, typename Sink>
    PELORBANK_TARGET_AVX static void avxChunk (Detector& s, const Source& source, int32_t frames, const Sink& sink) noexcept
    {
        constexpr int32_t older1 = span1 - 1, older2 = span2 - 1;
        alignas (32) double b1[2 * (chunkFrames + older1)];
        alignas (32) double b2[2 * (2 * chunkFrames + older2)];
        alignas (32) double b3[2 * (4 * chunkFrames + older2)];
        alignas (32) double mg[2 * (8 * chunkFrames + 8)]; // 8x magnitudes in time order, the last frame's first
        const int32_t n1 = frames, n2 = 2 * frames, n3 = 4 * frames;

        for (int32_t t = 0; t < frames; ++t)
            _mm_storeu_pd (b1 + 2 * (n1 - 1 - t), source.frame (t));
        std::copy_n (s.history1.data() + 2 * s.position1, 2 * older1, b1 + 2 * n1);
        std::copy_n (s.history2.data() + 2 * s.position2, 2 * older2, b2 + 2 * n2);
        std::copy_n (s.history3.data() + 2 * s.position3, 2 * older2, b3 + 2 * n3);
        std::copy_n (s.magnitudes.data(), 16, mg);

        // Stage 1 as baseline(): acc[m] holds pairs 1 + m (mod 8). Four
        // frames at a time where they are there, else two.
        const double* c1 = s.taps1.data();
        int32_t i1 = 0;
        for (; i1 + 4 <= n1; i1 += 4)
        {
            const double* v = b1 + 2 * (n1 - 2 - i1);
            __m256d later, earlier;
            stage1Four (v, c1, later, earlier);
            storeNewestFirst (b2 + 2 * (n2 - 4 - 2 * i1), later, _mm256_loadu_pd (v + 2 * stereoCentre1));
            storeNewestFirst (b2 + 2 * (n2 - 8 - 2 * i1), earlier, _mm256_loadu_pd (v - 4 + 2 * stereoCentre1));
        }
        for (; i1 < n1; i1 += 2)
        {
            const double* v = b1 + 2 * (n1 - 2 - i1);
            storeNewestFirst (b2 + 2 * (n2 - 4 - 2 * i1), stage1Two (v, c1), _mm256_loadu_pd (v + 2 * stereoCentre1));
        }

        const double* c2 = s.taps2.data();
        // Stages 2 and 3 take two output pairs per step: the second pair's
        // window is the first's moved two inputs on, so both in one
        // straight run share most loads and every coefficient. frames is
        // even, so the counts are multiples of four.
        for (int32_t u = 0; u < n2; u += 4)
        {
            const double* v = b2 + 2 * (n2 - 2 - u);
            const __m256d f0 = shortFir4 (v, c2), f1 = shortFir4 (v - 4, c2);
            storeNewestFirst (b3 + 2 * (n3 - 4 - 2 * u), f0, _mm256_loadu_pd (v + 2 * stereoCentre2));
            storeNewestFirst (b3 + 2 * (n3 - 8 - 2 * u), f1, _mm256_loadu_pd (v - 4 + 2 * stereoCentre2));
        }

        const __m256d sign = _mm256_set1_pd (-0.0);
        for (int32_t w = 0; w < n3; w += 4)
        {
            const double* v = b3 + 2 * (n3 - 2 - w);
            const __m256d f0 = shortFir4 (v, c2), f1 = shortFir4 (v - 4, c2);
            for (int32_t h = 0; h < 2; ++h)
            {
                const __m256d f = _mm256_andnot_pd (sign, h == 0 ? f0 : f1);
                const __m256d d = _mm256_andnot_pd (sign, _mm256_loadu_pd (v - 4 * h + 2 * stereoCentre2));
                _mm256_storeu_pd (mg + 2 * (8 + 2 * (w + 2 * h)), _mm256_permute2f128_pd (f, d, 0x31));
                _mm256_storeu_pd (mg + 2 * (10 + 2 * (w + 2 * h)), _mm256_permute2f128_pd (f, d, 0x20));
            }
        }

        // Frame t's window: its 8x samples -6 .. +4, slots 8t + 2 .. 8t + 12.
        for (int32_t t = 0; t < frames; t += 2)
        {
            if (s.count + t >= stereoReady)
            {
                sink.readyTwo (t, peaksOfTwoWindows (mg + 2 * (8 * t + 2)));
                continue;
            }
            for (int32_t u = t; u < t + 2; ++u)
            {
                if (s.count + u >= stereoReady)
                    sink.ready (u, peaksOfWindow (mg + 2 * (8 * u + 2)));
                else
                    sink.notReady (u);
            }
        }
        s.count += frames;

        // The newest inputs become the histories, from position 0; the last
        // frame's magnitudes the previous call's. Chunks read only these
        // newest-first copies, so the twins and stage 1's newest-last copy
        // wait until a per-sample call needs them.
        std::copy_n (b1, 2 * span1, s.history1.data());
        std::copy_n (b2, 2 * span2, s.history2.data());
        std::copy_n (b3, 2 * span2, s.history3.data());
        s.position1 = 0;
        s.reversedPosition1 = 0;
        s.position2 = 0;
        s.position3 = 0;
        s.twinsStale = true;
        std::copy_n (mg + 2 * 8 * frames, 16, s.magnitudes.data());
    }

    PELORBANK_TARGET_AVX static Peaks avxBlock (Detector& s, const float* left, const float* right,
                                                int32_t numSamples) noexcept
    {
        Peaks best;
        int32_t done = 0;
        while (numSamples - done >= 2)
        {
            const int32_t frames = std::min (chunkFrames, (numSamples - done) & ~1);
            avxChunk (s, FloatChannels { left == nullptr ? nullptr : left + done, right == nullptr ? nullptr : right + done },
                      frames, LargestPeaks { best });
            done += frames;
        }
        double pl = 0.0, pr = 0.0;
        if (done < numSamples && avx (s, finiteSample (left, done), finiteSample (right, done), pl, pr))
        {
            keepLarger (best.left, pl);
            keepLarger (best.right, pr);
        }
        return best;
    }

    PELORBANK_TARGET_AVX static void avxFrames (Detector& s, const double* frames, int32_t numFrames, double* peaks) noexcept
    {
        int32_t done = 0;
        while (numFrames - done >= 2)
        {
            const int32_t n = std::min (chunkFrames, (numFrames - done) & ~1);
            avxChunk (s, FramePairs { frames + 2 * done }, n, EachPeak { peaks + 2 * done });
            done += n;
        }
        if (done < numFrames)
            frameByFrame (s, frames + 2 * done, 1, peaks + 2 * done, avx);
    }
};

const StereoTruePeakDetector8x::Entries StereoTruePeakDetector8x::Kernels::avxEntries = {
    &Avx::avx, &Avx::avxBlock, &Avx::avxFrames, &Avx::scanTwo
};
} // namespace pelorbank::engine
#endif
