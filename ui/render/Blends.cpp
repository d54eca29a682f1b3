#include "ui/render/Blends.h"

#include "ui/render/Form.h"
#include "ui/render/Lanes.h"

#include <juce_core/juce_core.h>

namespace pelorbank::ui::render
{
namespace
{
#if PELORBANK_RENDER_LANES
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
#if PELORBANK_RENDER_LANES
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

#if PELORBANK_RENDER_LANES
// Four or eight at a time in 16-bit lanes: the same arithmetic per lane, so
// the same bytes as blendOver. Returns the pixels done.
template <typename L>
int blendSpanLanes (const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, int n) noexcept
{
    int i = 0;
    const auto zero = L::zero();
    const auto full = L::splat32 (255);
    const auto half = L::splat16 (128);
    const auto times257 = L::splat16 (257);
    const auto alphaMask = L::splat32 (static_cast<int> (0xff000000u));
    for (; i + L::width <= n; i += L::width)
    {
        const auto s = L::load (src + i);
        // Runs of opaque or empty ring pixels, common in the curtain and
        // above the levels, need no arithmetic.
        if (L::all (L::equal32 (L::bitAnd (s, alphaMask), alphaMask)))
        {
            L::store (out + i, s);
            continue;
        }
        const auto d = L::load (dst + i);
        if (L::all (L::equal32 (s, zero)))
        {
            L::store (out + i, d);
            continue;
        }
        auto inverse = L::sub32 (full, L::template shiftRight32<24> (s));
        inverse = L::bitOr (inverse, L::template shiftLeft32<16> (inverse));
        // (x + (x >> 8)) >> 8 equals the high half of x times 257 for every 16-bit x.
        const auto lowX = L::add16 (L::mulLow16 (L::interleaveLow8 (d, zero), L::interleaveLow32 (inverse, inverse)), half);
        const auto highX = L::add16 (L::mulLow16 (L::interleaveHigh8 (d, zero), L::interleaveHigh32 (inverse, inverse)), half);
        const auto low = L::mulHigh16 (lowX, times257);
        const auto high = L::mulHigh16 (highX, times257);
        L::store (out + i, L::add8 (L::packUnsigned16 (low, high), s));
    }
    return i;
}

template __attribute__ ((target ("avx2")))
int blendSpanLanes<Lanes8> (const std::uint32_t*, const std::uint32_t*, std::uint32_t*, int) noexcept;
#endif

} // namespace

// The same blend over a run of pixels; eight or four at a time in 16-bit
// lanes where the processor has them, with results identical to blendOver.
void blendSpan (const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, int n) noexcept
{
    int i = 0;
#if PELORBANK_RENDER_LANES
    if (render::wideLanes())
        i = blendSpanLanes<Lanes8> (src, dst, out, n);
    if (render::fastRoutes())
        i += blendSpanLanes<Lanes4> (src + i, dst + i, out + i, n - i);
#endif
    for (; i < n; ++i)
        out[i] = blendOver (src[i], dst[i]);
}

} // namespace pelorbank::ui::render
