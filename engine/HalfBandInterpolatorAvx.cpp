#include "engine/OversampledStage.h"

// The AVX kernel of the half-band interpolators' blocks, compiled for AVX
// function by function; the stage takes it only where the processor runs it.
#if PELORBANK_ENGINE_AVX
namespace pelorbank::engine
{
using detail::Lanes;

namespace
{
// foldedSumAny for the windows of two consecutive inputs at once: with the
// newer window starting at w (the older one at w + 1), lanes 0-1 take the
// newer input's (left, right) and lanes 2-3 the older one's. Each lane adds
// the same terms in the same order as foldedSumAny.
template <int32_t N>
PELORBANK_TARGET_AVX inline __m256d twoWindowTerm (const double* c, const double* w, int32_t k) noexcept
{
    const __m256d sum = _mm256_add_pd (_mm256_loadu_pd (w + 2 * k), _mm256_loadu_pd (w + 2 * (N - 1 - k)));
    return _mm256_mul_pd (_mm256_broadcast_pd (reinterpret_cast<const __m128d*> (c + 2 * k)), sum);
}

template <int32_t N>
PELORBANK_TARGET_AVX inline __m256d twoWindowSum (const double* c, const double* w) noexcept
{
    constexpr int32_t pairs = N / 2;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    int32_t k = 0;
    for (; k + 4 <= pairs; k += 4)
    {
        s0 = _mm256_add_pd (s0, twoWindowTerm<N> (c, w, k));
        s1 = _mm256_add_pd (s1, twoWindowTerm<N> (c, w, k + 1));
        s2 = _mm256_add_pd (s2, twoWindowTerm<N> (c, w, k + 2));
        s3 = _mm256_add_pd (s3, twoWindowTerm<N> (c, w, k + 3));
    }
    if (k < pairs)
        s0 = _mm256_add_pd (s0, twoWindowTerm<N> (c, w, k++));
    if (k < pairs)
        s1 = _mm256_add_pd (s1, twoWindowTerm<N> (c, w, k++));
    if (k < pairs)
        s2 = _mm256_add_pd (s2, twoWindowTerm<N> (c, w, k));
    return _mm256_add_pd (_mm256_add_pd (s0, s1), _mm256_add_pd (s2, s3));
}

// Outputs of inputs t and t + 1 for t = 0, 2, 4, ... while both exist; z
// holds the inputs newest first, so input t's window starts at count - 1 - t.
template <int32_t N>
PELORBANK_TARGET_AVX void twoWindowBlock (const Lanes* taps, const Lanes* z, int32_t count, int32_t centre,
                                           HalfBandInterpolator::Output* out) noexcept
{
    const auto* c = reinterpret_cast<const double*> (taps);
    for (int32_t t = 0; t + 1 < count; t += 2)
    {
        const auto* w = reinterpret_cast<const double*> (z + (count - 2 - t));
        const __m256d fir = twoWindowSum<N> (c, w);
        const __m256d delayed = _mm256_loadu_pd (w + 2 * centre);
        out[t] = { { _mm256_extractf128_pd (fir, 1) }, { _mm256_extractf128_pd (delayed, 1) } };
        out[t + 1] = { { _mm256_castpd256_pd128 (fir) }, { _mm256_castpd256_pd128 (delayed) } };
    }
}
} // namespace

void HalfBandInterpolator::twoWindowsAvx (const Lanes* taps, const Lanes* z, int32_t count, int32_t centre,
                                          int32_t stored, Output* out) noexcept
{
    if (stored == 88)
        twoWindowBlock<88> (taps, z, count, centre, out);
    else
        twoWindowBlock<18> (taps, z, count, centre, out);
}
} // namespace pelorbank::engine
#endif
