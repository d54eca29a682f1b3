#include "engine/TruePeakCeilingStage.h"

#include <algorithm>

// The AVX kernel of the ceiling stage's filters over a block, compiled for
// AVX function by function; the stage takes it where its detectors run AVX.
#if PELORBANK_ENGINE_AVX
namespace pelorbank::engine
{
namespace
{
constexpr int32_t nearNyquistTaps = TruePeakCeilingStage::nearNyquistTaps;
constexpr int32_t nearNyquistCentre = TruePeakCeilingStage::nearNyquistCentre;
constexpr int32_t tapsPerPhase = TruePeakCeilingStage::tapsPerPhase;

// The same filters over a block: a 256-bit vector holds two consecutive
// frames, (left, right) of the earlier one low, and one load at tap k of
// the earlier frame is tap k of both. Each lane does what the per-frame
// form does for its frame and channel, in its order. V vectors (2V frames)
// run side by side so their sums do not wait on one another.
template <int32_t V>
PELORBANK_TARGET_AVX inline void nearNyquistFrames (const double* p, double* levels) noexcept
{
    constexpr int32_t n = nearNyquistTaps;
    const double* c = TruePeakCeilingStage::nearNyquistKernel.data();
    __m256d even[V], odd[V];
    for (int32_t j = 0; j < V; ++j)
    {
        const double* q = p + 4 * j;
        even[j] = _mm256_mul_pd (_mm256_broadcast_sd (c), _mm256_add_pd (_mm256_loadu_pd (q), _mm256_loadu_pd (q - 2 * (n - 1))));
        odd[j] = _mm256_mul_pd (_mm256_broadcast_sd (c + 1),
                                _mm256_add_pd (_mm256_loadu_pd (q - 2), _mm256_loadu_pd (q - 2 * (n - 2))));
    }
    for (int32_t k = 2; k + 1 < nearNyquistCentre; k += 2)
    {
        const __m256d ce = _mm256_broadcast_sd (c + k), co = _mm256_broadcast_sd (c + k + 1);
        for (int32_t j = 0; j < V; ++j)
        {
            const double* q = p + 4 * j;
            even[j] = _mm256_add_pd (even[j], _mm256_mul_pd (ce, _mm256_add_pd (_mm256_loadu_pd (q - 2 * k),
                                                                                _mm256_loadu_pd (q - 2 * (n - 1 - k)))));
            odd[j] = _mm256_add_pd (odd[j], _mm256_mul_pd (co, _mm256_add_pd (_mm256_loadu_pd (q - 2 * k - 2),
                                                                              _mm256_loadu_pd (q - 2 * (n - 2 - k)))));
        }
    }
    const __m256d cc = _mm256_broadcast_sd (c + nearNyquistCentre);
    const __m256d sign = _mm256_set1_pd (-0.0);
    for (int32_t j = 0; j < V; ++j)
    {
        const __m256d centre = _mm256_mul_pd (cc, _mm256_loadu_pd (p + 4 * j - 2 * nearNyquistCentre));
        const __m256d y = _mm256_add_pd (_mm256_add_pd (even[j], odd[j]), centre);
        _mm256_storeu_pd (levels + 4 * j, _mm256_andnot_pd (sign, y));
    }
}

template <int32_t V>
PELORBANK_TARGET_AVX inline void interpolatedFrames (const double* p, int32_t phaseStep, double* peaks) noexcept
{
    const __m256d sign = _mm256_set1_pd (-0.0);
    __m256d peak[V];
    for (int32_t j = 0; j < V; ++j)
        peak[j] = _mm256_setzero_pd();
    for (int32_t ph = 0; ph < TruePeakCeilingStage::phases; ph += phaseStep)
    {
        const double* c = TruePeakCeilingStage::interpolationKernel[static_cast<std::size_t> (ph)].data();
        __m256d even[V], odd[V];
        for (int32_t j = 0; j < V; ++j)
        {
            even[j] = _mm256_mul_pd (_mm256_broadcast_sd (c), _mm256_loadu_pd (p + 4 * j));
            odd[j] = _mm256_mul_pd (_mm256_broadcast_sd (c + 1), _mm256_loadu_pd (p + 4 * j - 2));
        }
        for (int32_t k = 2; k < tapsPerPhase; k += 2)
        {
            const __m256d ce = _mm256_broadcast_sd (c + k), co = _mm256_broadcast_sd (c + k + 1);
            for (int32_t j = 0; j < V; ++j)
            {
                even[j] = _mm256_add_pd (even[j], _mm256_mul_pd (ce, _mm256_loadu_pd (p + 4 * j - 2 * k)));
                odd[j] = _mm256_add_pd (odd[j], _mm256_mul_pd (co, _mm256_loadu_pd (p + 4 * j - 2 * k - 2)));
            }
        }
        for (int32_t j = 0; j < V; ++j)
        {
            // maxpd (a, b) is a > b ? a : b, so maxpd (b, a) is std::max (a, b),
            // NaN and signed zeros included. Swapping within each frame puts
            // std::max (|left|, |right|) in its low lane.
            const __m256d m = _mm256_andnot_pd (sign, _mm256_add_pd (even[j], odd[j]));
            peak[j] = _mm256_max_pd (_mm256_max_pd (_mm256_permute_pd (m, 0x5), m), peak[j]);
        }
    }
    for (int32_t j = 0; j < V; ++j)
    {
        peaks[2 * j] = _mm256_cvtsd_f64 (peak[j]);
        peaks[2 * j + 1] = _mm_cvtsd_f64 (_mm256_extractf128_pd (peak[j], 1));
    }
}

} // namespace

// Levels (magnitudes, left and right per frame) and interpolator peaks of
// the frames from `first` on, two at a time while both exist; returns how
// many it did.
PELORBANK_TARGET_AVX int32_t TruePeakCeilingStage::filterPairsAvx (const double* first, int32_t n, int32_t mode,
                                                                 double* levels, double* peaks) noexcept
{
    const int32_t pairs = n & ~1;
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8)
        nearNyquistFrames<4> (first + 2 * i, levels + 2 * i);
    for (; i < pairs; i += 2)
        nearNyquistFrames<1> (first + 2 * i, levels + 2 * i);

    if (mode == noInterpolation)
    {
        std::fill_n (peaks, pairs, 0.0);
        return pairs;
    }
    const int32_t phaseStep = mode == allPhases ? 1 : 2;
    i = 0;
    for (; i + 8 <= pairs; i += 8)
        interpolatedFrames<4> (first + 2 * i, phaseStep, peaks + i);
    for (; i < pairs; i += 2)
        interpolatedFrames<1> (first + 2 * i, phaseStep, peaks + i);
    return pairs;
}
} // namespace pelorbank::engine
#endif
