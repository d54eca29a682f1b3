#include "engine/GainLink.h"
#include "engine/WideSeries.h"

#include <cfloat>

#if PELORBANK_ENGINE_AVX
namespace pelorbank::engine::detail
{
namespace
{
// fastExp2 on four lanes, its operations in its order.
PELORBANK_TARGET_AVX inline __m256d fastExp2Wide (__m256d x) noexcept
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

// gainToDb on four positive, normal, finite gains: the same split into
// exponent and mantissa and the same series, lane by lane.
PELORBANK_TARGET_AVX inline __m256d gainToDbWide (__m256d x) noexcept
{
    const __m256d mantissaMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x000fffffffffffffll));
    const __m256d m2 = _mm256_or_pd (_mm256_and_pd (x, mantissaMask), _mm256_set1_pd (1.0));

    // The biased exponents, below 2048, as four 32-bit integers.
    const __m128i lo = _mm_srli_epi64 (_mm_castpd_si128 (_mm256_castpd256_pd128 (x)), 52);
    const __m128i hi = _mm_srli_epi64 (_mm_castpd_si128 (_mm256_extractf128_pd (x, 1)), 52);
    const __m128i biased = _mm_unpacklo_epi64 (_mm_shuffle_epi32 (lo, _MM_SHUFFLE (2, 0, 2, 0)),
                                               _mm_shuffle_epi32 (hi, _MM_SHUFFLE (2, 0, 2, 0)));
    const __m256d octaves = _mm256_cvtepi32_pd (_mm_sub_epi32 (biased, _mm_set1_epi32 (1023)));

    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d s = _mm256_div_pd (_mm256_sub_pd (m2, one), _mm256_add_pd (m2, one));
    const __m256d s2 = _mm256_mul_pd (s, s);

    constexpr double series[] = { 1.0 / 21.0, 1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0,
                                  1.0 / 9.0,  1.0 / 7.0,  1.0 / 5.0,  1.0 / 3.0,  1.0 };
    __m256d p = _mm256_set1_pd (1.0 / 23.0);
    for (const double c : series)
        p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (c));

    const __m256d fraction = _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (twoOverLn2), s), p);
    return _mm256_mul_pd (_mm256_set1_pd (dbPerOctave), _mm256_add_pd (octaves, fraction));
}

// Lanes that gainToDbWide takes: positive, normal and finite.
PELORBANK_TARGET_AVX inline bool allNormalGains (__m256d x) noexcept
{
    const __m256d normal = _mm256_and_pd (_mm256_cmp_pd (x, _mm256_set1_pd (DBL_MIN), _CMP_GE_OQ),
                                          _mm256_cmp_pd (x, _mm256_set1_pd (DBL_MAX), _CMP_LE_OQ));
    return _mm256_movemask_pd (normal) == 0xf;
}

} // namespace

PELORBANK_TARGET_AVX void linkGainRunWide (double* pairs, int32_t count, double amount) noexcept
{
    const __m256d link = _mm256_set1_pd (amount);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // (a0, b0, a1, b1) and (a2, b2, a3, b3) into a = (a0, a1, a2, a3), b likewise.
        double* at = pairs + 2 * i;
        const __m256d first = _mm256_loadu_pd (at);
        const __m256d second = _mm256_loadu_pd (at + 4);
        // Unity pairs stay as they are (gainToDb (1) is 0, dbToGain (0) is
        // 1): nothing is limited for long stretches.
        const __m256d unity = _mm256_set1_pd (1.0);
        if (_mm256_movemask_pd (_mm256_and_pd (_mm256_cmp_pd (first, unity, _CMP_EQ_OQ),
                                               _mm256_cmp_pd (second, unity, _CMP_EQ_OQ))) == 0xf)
            continue;
        const __m256d lowHalves = _mm256_permute2f128_pd (first, second, 0x20);  // a0 b0 a2 b2
        const __m256d highHalves = _mm256_permute2f128_pd (first, second, 0x31); // a1 b1 a3 b3
        const __m256d a = _mm256_unpacklo_pd (lowHalves, highHalves);            // a0 a1 a2 a3
        const __m256d b = _mm256_unpackhi_pd (lowHalves, highHalves);            // b0 b1 b2 b3

        // m = std::min (a, b), which is b < a ? b : a; the larger is a where
        // a > b, else b.
        const __m256d m = _mm256_min_pd (b, a);
        const __m256d aLarger = _mm256_cmp_pd (a, b, _CMP_GT_OQ);
        const __m256d larger = _mm256_blendv_pd (b, a, aLarger);
        if (! (allNormalGains (larger) && allNormalGains (m)))
        {
            linkGainRunPlain (at, 4, amount);
            continue;
        }

        const __m256d largerDb = gainToDbWide (larger);
        const __m256d target = _mm256_add_pd (largerDb, _mm256_mul_pd (link, _mm256_sub_pd (gainToDbWide (m), largerDb)));
        const __m256d gain = fastExp2Wide (_mm256_mul_pd (target, _mm256_set1_pd (dbToLog2)));
        // std::min (larger, gain) is gain < larger ? gain : larger.
        const __m256d linked = _mm256_min_pd (gain, larger);

        const __m256d newA = _mm256_blendv_pd (a, linked, aLarger);
        const __m256d newB = _mm256_blendv_pd (linked, b, aLarger);
        const __m256d pairs01 = _mm256_unpacklo_pd (newA, newB); // a0 b0 a2 b2
        const __m256d pairs23 = _mm256_unpackhi_pd (newA, newB); // a1 b1 a3 b3
        _mm256_storeu_pd (at, _mm256_permute2f128_pd (pairs01, pairs23, 0x20));
        _mm256_storeu_pd (at + 4, _mm256_permute2f128_pd (pairs01, pairs23, 0x31));
    }
    linkGainRunPlain (pairs + 2 * i, count - i, amount);
}

PELORBANK_TARGET_AVX void levelGainsWide (const double* db, int32_t pairs, Lanes* gains) noexcept
{
    for (int32_t i = 0; i < pairs; ++i)
    {
        const __m256d d = _mm256_loadu_pd (db + 4 * i);
        const __m256d gain = fastExp2Wide (_mm256_mul_pd (d, _mm256_set1_pd (dbToLog2)));
        const __m256d below = _mm256_cmp_pd (d, _mm256_setzero_pd(), _CMP_LT_OQ);
        _mm256_storeu_pd (reinterpret_cast<double*> (gains + 2 * i), _mm256_blendv_pd (_mm256_set1_pd (1.0), gain, below));
    }
}
} // namespace pelorbank::engine::detail
#endif
