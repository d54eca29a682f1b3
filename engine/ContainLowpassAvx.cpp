#include "engine/ContainLowpass.h"

// The AVX kernel of the contain lowpass's blocks, compiled for AVX function
// by function; the filter takes it only where the processor runs it.
#if PELORBANK_ENGINE_AVX
namespace pelorbank::engine
{
namespace
{
// A folded tap of two windows, one sample apart. Written without lambdas,
// which would not inherit the AVX target.
PELORBANK_TARGET_AVX inline __m256d termOfTwo (const double* t, const double* w, int32_t last, int32_t k) noexcept
{
    return _mm256_mul_pd (_mm256_broadcast_sd (t + 2 * k),
                          _mm256_add_pd (_mm256_loadu_pd (w + 2 * k), _mm256_loadu_pd (w + 2 * (last - k))));
}
} // namespace

// process's sum for two samples at once: `v` is the window of the newer,
// v + 1 that of the older, so one load gives a tap of both (newer in the
// low half). Each half does process's operations in its order.
PELORBANK_TARGET_AVX void ContainLowpass::filterTwoAvx (const detail::Lanes* c, const detail::Lanes* v, int32_t count,
                                                        detail::Lanes& newer, detail::Lanes& older) noexcept
{
    const auto* w = reinterpret_cast<const double*> (v);
    const auto* t = reinterpret_cast<const double*> (c);
    const int32_t last = count - 1;
    const int32_t half = count / 2;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    int32_t k = 0;
    for (; k + 4 <= half; k += 4)
    {
        s0 = _mm256_add_pd (s0, termOfTwo (t, w, last, k));
        s1 = _mm256_add_pd (s1, termOfTwo (t, w, last, k + 1));
        s2 = _mm256_add_pd (s2, termOfTwo (t, w, last, k + 2));
        s3 = _mm256_add_pd (s3, termOfTwo (t, w, last, k + 3));
    }
    for (; k < half; ++k)
        s0 = _mm256_add_pd (s0, termOfTwo (t, w, last, k));

    const __m256d y = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (s0, s1), _mm256_add_pd (s2, s3)),
                                     _mm256_mul_pd (_mm256_broadcast_sd (t + 2 * half), _mm256_loadu_pd (w + 2 * half)));
    newer.v = _mm256_castpd256_pd128 (y);
    older.v = _mm256_extractf128_pd (y, 1);
}
} // namespace pelorbank::engine
#endif
