/*
 * Provides Lanes, a pair of doubles, with loads, arithmetic, comparisons that yield a Mask,
 * per-lane selection and stores, built either on SSE2 intrinsics or on a plain pair of doubles.
 * The macro block chooses SSE2 when the compiler reports it and the build has not already set the
 * macro. In both forms lane lo matches element 0 in memory and lane hi element 1, so calling code
 * needs no change between them. Masks come from the comparison functions and feed both, select,
 * allOf and anyOf.
 */
#pragma once

// Two doubles side by side, for the engine's stereo and two-tap arithmetic.
// A build may define PELORBANK_FIR_SSE2=0 to run the portable forms on x86.
#ifndef PELORBANK_FIR_SSE2
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define PELORBANK_FIR_SSE2 1
 #else
  // Zero selects the struct-of-two-doubles forms below, which need no intrinsics header.
  #define PELORBANK_FIR_SSE2 0
 #endif
#endif
#if PELORBANK_FIR_SSE2
 #include <emmintrin.h>
#endif

#include <cmath>

namespace pelorbank::engine::detail
{
// Two doubles processed side by side. The SSE2 form and the portable form
// perform the same IEEE operations in the same order, so results agree to
// the bit whichever one is compiled.
#if PELORBANK_FIR_SSE2
struct Lanes
{
    __m128d v;
};
inline Lanes lanesZero() noexcept { return { _mm_setzero_pd() }; }
// The unaligned load, so p needs no 16-byte alignment; it reads p[0] into lo and p[1] into hi.
inline Lanes lanesLoad (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
// (p[1], p[0]): the mirrored partners of two taps read in ascending order.
inline Lanes lanesLoadReversed (const double* p) noexcept
{
    const __m128d a = _mm_loadu_pd (p);
    // Shuffle selector 1 takes element 1 of the first operand for the low lane and element 0 of
    // the second for the high lane, which swaps the pair.
    return { _mm_shuffle_pd (a, a, 1) };
}
// Reads the one double at p into both lanes.
inline Lanes lanesSplat (const double* p) noexcept { return { _mm_load1_pd (p) }; }
// _mm_set_pd takes the high element first, so the arguments are reversed to keep lo in element 0.
inline Lanes lanesMake (double lo, double hi) noexcept { return { _mm_set_pd (hi, lo) }; }
inline Lanes lanesAdd (Lanes a, Lanes b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline Lanes lanesMul (Lanes a, Lanes b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
inline double lanesLo (Lanes a) noexcept { return _mm_cvtsd_f64 (a.v); }
// unpackhi copies the high element into the low slot, where cvtsd_f64 can read it.
inline double lanesHi (Lanes a) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (a.v, a.v)); }
#else
struct Lanes
{
    double lo, hi;
};
inline Lanes lanesZero() noexcept { return { 0.0, 0.0 }; }
inline Lanes lanesLoad (const double* p) noexcept { return { p[0], p[1] }; }
inline Lanes lanesLoadReversed (const double* p) noexcept { return { p[1], p[0] }; }
inline Lanes lanesSplat (const double* p) noexcept { return { p[0], p[0] }; }
inline Lanes lanesMake (double lo, double hi) noexcept { return { lo, hi }; }
inline Lanes lanesAdd (Lanes a, Lanes b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
inline Lanes lanesMul (Lanes a, Lanes b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
inline double lanesLo (Lanes a) noexcept { return a.lo; }
inline double lanesHi (Lanes a) noexcept { return a.hi; }
#endif

// Adds lo then hi in the same order in both forms, so the sum matches too.
inline double lanesSum (Lanes a) noexcept { return lanesLo (a) + lanesHi (a); }

// Comparisons, selection and the rest of the arithmetic.
#if PELORBANK_FIR_SSE2
struct Mask
{
    __m128d m;
};
inline Lanes splat (double x) noexcept { return { _mm_set1_pd (x) }; }
inline Lanes lanesSub (Lanes a, Lanes b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline Lanes lanesDiv (Lanes a, Lanes b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
// Clearing the sign bit with andnot of -0.0 gives fabs, NaN included.
inline Lanes lanesAbs (Lanes a) noexcept { return { _mm_andnot_pd (_mm_set1_pd (-0.0), a.v) }; }
inline Lanes lanesNeg (Lanes a) noexcept { return { _mm_xor_pd (_mm_set1_pd (-0.0), a.v) }; }
inline Lanes lanesSwap (Lanes a) noexcept { return { _mm_shuffle_pd (a.v, a.v, 1) }; }
// Each lane becomes all ones when true and all zeros otherwise; NaN compares false.
inline Mask isLess (Lanes a, Lanes b) noexcept { return { _mm_cmplt_pd (a.v, b.v) }; }
inline Mask isLessEqual (Lanes a, Lanes b) noexcept { return { _mm_cmple_pd (a.v, b.v) }; }
inline Mask isEqual (Lanes a, Lanes b) noexcept { return { _mm_cmpeq_pd (a.v, b.v) }; }
inline Mask both (Mask a, Mask b) noexcept { return { _mm_and_pd (a.m, b.m) }; }
inline Lanes select (Mask s, Lanes a, Lanes b) noexcept
{
    // A bitwise blend, which relies on each mask lane being all ones or all zeros, as the
    // comparisons and both produce.
    return { _mm_or_pd (_mm_and_pd (s.m, a.v), _mm_andnot_pd (s.m, b.v)) };
}
// movemask packs the lo sign bit into bit 0 and the hi sign bit into bit 1, so 3 means both lanes
// are true.
inline bool allOf (Mask s) noexcept { return _mm_movemask_pd (s.m) == 3; }
inline bool anyOf (Mask s) noexcept { return _mm_movemask_pd (s.m) != 0; }
// True where the values differ, NaN included, as != is.
inline Mask isNotEqual (Lanes a, Lanes b) noexcept { return { _mm_cmpneq_pd (a.v, b.v) }; }
inline void lanesStore (double* p, Lanes a) noexcept { _mm_storeu_pd (p, a.v); }
#else
struct Mask
{
    // One bool per lane stands for an all-ones or all-zeros SSE2 mask lane.
    bool lo, hi;
};
inline Lanes splat (double x) noexcept { return { x, x }; }
inline Lanes lanesSub (Lanes a, Lanes b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
inline Lanes lanesDiv (Lanes a, Lanes b) noexcept { return { a.lo / b.lo, a.hi / b.hi }; }
inline Lanes lanesAbs (Lanes a) noexcept { return { std::fabs (a.lo), std::fabs (a.hi) }; }
inline Lanes lanesNeg (Lanes a) noexcept { return { -a.lo, -a.hi }; }
inline Lanes lanesSwap (Lanes a) noexcept { return { a.hi, a.lo }; }
inline Mask isLess (Lanes a, Lanes b) noexcept { return { a.lo < b.lo, a.hi < b.hi }; }
inline Mask isLessEqual (Lanes a, Lanes b) noexcept { return { a.lo <= b.lo, a.hi <= b.hi }; }
inline Mask isEqual (Lanes a, Lanes b) noexcept { return { a.lo == b.lo, a.hi == b.hi }; }
inline Mask both (Mask a, Mask b) noexcept { return { a.lo && b.lo, a.hi && b.hi }; }
// Takes a where the lane is true and b otherwise, matching the SSE2 blend.
inline Lanes select (Mask s, Lanes a, Lanes b) noexcept { return { s.lo ? a.lo : b.lo, s.hi ? a.hi : b.hi }; }
inline bool allOf (Mask s) noexcept { return s.lo && s.hi; }
inline bool anyOf (Mask s) noexcept { return s.lo || s.hi; }
inline Mask isNotEqual (Lanes a, Lanes b) noexcept { return { a.lo != b.lo, a.hi != b.hi }; }
inline void lanesStore (double* p, Lanes a) noexcept
{
    p[0] = a.lo;
    p[1] = a.hi;
}
#endif
} // namespace pelorbank::engine::detail
