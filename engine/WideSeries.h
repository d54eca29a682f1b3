#pragma once

// fastExp2 on the four lanes of an AVX vector, for the run forms that work
// out many independent values at once. Each lane performs the scalar
// function's operations in its order, so the results are the same to the
// bit. Compiled for AVX function by function; callers check
// wideSeriesSupported() first.
#include "engine/DspPrimitives.h"

#if PELORBANK_FIR_SSE2 && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
 #include <immintrin.h>
 #define PELORBANK_WIDE_SERIES 1
 #define PELORBANK_WIDE_SERIES_TARGET __attribute__ ((target ("avx")))
#else
 #define PELORBANK_WIDE_SERIES 0
#endif

namespace pelorbank::engine::detail
{
#if PELORBANK_WIDE_SERIES
inline bool wideSeriesSupported() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}

PELORBANK_WIDE_SERIES_TARGET inline __m256d fastExp2Wide (__m256d x) noexcept
{
    const __m256d inRange = _mm256_cmp_pd (x, _mm256_set1_pd (-1022.0), _CMP_GT_OQ);
    // std::min (x, 1000) keeps x unless 1000 < x; so does this but for
    // NaN, which is out of range anyway.
    const __m256d y = _mm256_min_pd (x, _mm256_set1_pd (1000.0));
    const __m256d a = _mm256_round_pd (y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d b = _mm256_mul_pd (_mm256_sub_pd (y, a), _mm256_set1_pd (ln2));

    constexpr double series[] = { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                                  1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,     1.0 / 720.0,
                                  1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,        1.0 / 2.0,
                                  1.0,                1.0 };
    __m256d p = _mm256_set1_pd (1.0 / 87178291200.0);
    for (const double c : series)
        p = _mm256_add_pd (_mm256_mul_pd (p, b), _mm256_set1_pd (c));

    // 2^a from its biased exponent; lanes out of range give garbage here
    // and 0 below.
    const __m128i e = _mm_add_epi32 (_mm256_cvtpd_epi32 (a), _mm_set1_epi32 (1023));
    const __m128i lo = _mm_slli_epi64 (_mm_cvtepi32_epi64 (e), 52);
    const __m128i hi = _mm_slli_epi64 (_mm_cvtepi32_epi64 (_mm_srli_si128 (e, 8)), 52);
    const __m256d scale = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_castsi128_pd (lo)), _mm_castsi128_pd (hi), 1);
    return _mm256_and_pd (_mm256_mul_pd (p, scale), inRange);
}

#endif
} // namespace pelorbank::engine::detail
