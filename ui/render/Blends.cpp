#include "ui/render/Blends.h"

#include "ui/render/Form.h"

#include <juce_core/juce_core.h>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace pelorbank::ui::render
{
namespace
{
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2"))) void addWeightedWide (float* sum, const float* raw, float w, size_t n) noexcept
{
    size_t i = 0;
    const __m256 weight = _mm256_set1_ps (w);
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (sum + i, _mm256_add_ps (_mm256_loadu_ps (sum + i), _mm256_mul_ps (weight, _mm256_loadu_ps (raw + i))));
    for (; i < n; ++i)
        sum[i] += w * raw[i];
}
#endif

} // namespace

void addWeighted (float* sum, const float* raw, float w, size_t n) noexcept
{
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    if (render::wideLanes())
        return addWeightedWide (sum, raw, w, n);
#endif
    for (size_t i = 0; i < n; ++i)
        sum[i] += w * raw[i];
}

namespace
{
// Premultiplied source-over in 8 bits, two channels at a time:
// x = dst x (255 - alpha) + 128, out = src + ((x + (x >> 8)) >> 8).
inline std::uint32_t blendOver (std::uint32_t src, std::uint32_t dst) noexcept
{
    const std::uint32_t inverseAlpha = 255u - (src >> 24);
    std::uint32_t rb = (dst & 0x00ff00ffu) * inverseAlpha + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    std::uint32_t ag = ((dst >> 8) & 0x00ff00ffu) * inverseAlpha + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return src + (rb | ag);
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
 #define PELORBANK_BLEND_WIDE 1
// Eight at a time where the processor has 256-bit integer lanes: the same
// arithmetic per lane, so the same bytes as blendOver.
__attribute__ ((target ("avx2"))) int blendSpanWide (const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, int n) noexcept
{
    int i = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi32 (255);
    const __m256i half = _mm256_set1_epi16 (128);
    const __m256i times257 = _mm256_set1_epi16 (257);
    const __m256i alphaMask = _mm256_set1_epi32 (static_cast<int> (0xff000000u));
    for (; i + 8 <= n; i += 8)
    {
        const __m256i s = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (src + i));
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (_mm256_and_si256 (s, alphaMask), alphaMask)) == -1)
        {
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + i), s);
            continue;
        }
        const __m256i d = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (dst + i));
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (s, zero)) == -1)
        {
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + i), d);
            continue;
        }
        __m256i inverse = _mm256_sub_epi32 (full, _mm256_srli_epi32 (s, 24));
        inverse = _mm256_or_si256 (inverse, _mm256_slli_epi32 (inverse, 16));
        const __m256i lowX = _mm256_add_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (d, zero), _mm256_unpacklo_epi32 (inverse, inverse)), half);
        const __m256i highX = _mm256_add_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (d, zero), _mm256_unpackhi_epi32 (inverse, inverse)), half);
        const __m256i low = _mm256_mulhi_epu16 (lowX, times257);
        const __m256i high = _mm256_mulhi_epu16 (highX, times257);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + i), _mm256_add_epi8 (_mm256_packus_epi16 (low, high), s));
    }
    return i;
}

#endif

} // namespace

// The same blend over a run of pixels; eight or four at a time in 16-bit
// lanes where the processor has them, with results identical to blendOver.
void blendSpan (const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, int n) noexcept
{
    int i = 0;
#if PELORBANK_BLEND_WIDE
    if (render::wideLanes())
        i = blendSpanWide (src, dst, out, n);
#endif
#if defined(__SSE2__)
    const bool lanes = render::fastRoutes();
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32 (255);
    const __m128i half = _mm_set1_epi16 (128);
    const __m128i times257 = _mm_set1_epi16 (257);
    const __m128i alphaMask = _mm_set1_epi32 (static_cast<int> (0xff000000u));
    for (; lanes && i + 4 <= n; i += 4)
    {
        const __m128i s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + i));
        // Runs of opaque or empty ring pixels, common in the curtain and
        // above the levels, need no arithmetic.
        const int alphaBits = _mm_movemask_epi8 (_mm_cmpeq_epi8 (_mm_and_si128 (s, alphaMask), alphaMask)) & 0x8888;
        if (alphaBits == 0x8888)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dst + i));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (s, zero)) == 0xffff)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), d);
            continue;
        }
        __m128i inverse = _mm_sub_epi32 (full, _mm_srli_epi32 (s, 24));
        inverse = _mm_or_si128 (inverse, _mm_slli_epi32 (inverse, 16));
        // (x + (x >> 8)) >> 8 equals the high half of x times 257 for every 16-bit x.
        const auto scaled = [&] (__m128i channels, __m128i weights)
        {
            const __m128i x = _mm_add_epi16 (_mm_mullo_epi16 (channels, weights), half);
            return _mm_mulhi_epu16 (x, times257);
        };
        const __m128i low = scaled (_mm_unpacklo_epi8 (d, zero), _mm_unpacklo_epi32 (inverse, inverse));
        const __m128i high = scaled (_mm_unpackhi_epi8 (d, zero), _mm_unpackhi_epi32 (inverse, inverse));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), _mm_add_epi8 (_mm_packus_epi16 (low, high), s));
    }
#endif
    for (; i < n; ++i)
        out[i] = blendOver (src[i], dst[i]);
}

} // namespace pelorbank::ui::render
