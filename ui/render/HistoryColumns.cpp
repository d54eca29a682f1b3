/*
 * Paints history columns eight at a time, one column per float lane, into rows of 32-bit pixels
 * when the thread's form has 256-bit lanes; otherwise both entry points return false so the caller
 * paints another way. paintBlockWide first blends each column's glow grid between its left and
 * right sources into in.glow, laid out value by value with the eight columns side by side. Each
 * row then either takes a precomputed pixel or composites its layers with over, bottom to top
 * (level fill, rms fill, rms line, level line, glow, curtain, unit shade, reduction line), and
 * packs them to bytes.
 */
#include "ui/render/HistoryColumns.h"

#include "ui/render/Form.h"

#include <algorithm>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 // Only GCC or Clang builds with SSE2 get the block code; whether AVX2 runs is decided at run time
 // through wideLanes().
 #define PELORBANK_HISTORY_BLOCKS 1
#endif

namespace pelorbank::ui::render
{
#if PELORBANK_HISTORY_BLOCKS
namespace
{
constexpr int blockColumns = historyBlockColumns;

// Every helper is compiled for AVX2 and inlined into paintBlockWide, which is reached only when
// wideLanes() holds.
#define PELORBANK_WIDE __attribute__ ((target ("avx2"), always_inline)) inline

// std::min (a, b) and std::max (a, b), NaN and signed zeros included.
PELORBANK_WIDE __m256 minOf (__m256 a, __m256 b) noexcept { return _mm256_min_ps (b, a); }
// The intrinsics return their second operand when the compare fails, as with a NaN or two zeros,
// so swapping the operands returns a, as std::min and std::max do.
PELORBANK_WIDE __m256 maxOf (__m256 a, __m256 b) noexcept { return _mm256_max_ps (b, a); }

PELORBANK_WIDE __m256 clamp01Wide (__m256 x) noexcept
{
    return minOf (maxOf (x, _mm256_setzero_ps()), _mm256_set1_ps (1.0f));
}

// A layer's cover of the row between q and bottom, as the column painter works it out.
PELORBANK_WIDE __m256 coverWide (__m256 q, __m256 bottom, __m256 lo, __m256 hi, __m256 scale) noexcept
{
    // Overlap of the row span q..bottom with the layer span lo..hi, times scale, clamped: a row
    // 10..11 under a layer from 10.25 with scale 1 gets 0.75; a layer that misses the row gives a
    // negative span and so 0.
    return clamp01Wide (_mm256_mul_ps (_mm256_sub_ps (minOf (bottom, hi), maxOf (q, lo)), scale));
}

PELORBANK_WIDE int lanesOf (__m256 mask) noexcept { return _mm256_movemask_ps (mask); }

// Rows become columns: h[j] lane i takes h[i] lane j.
PELORBANK_WIDE void transposeEight (__m256* h) noexcept
{
    // Pairs interleaved, then quads shuffled, then 128-bit halves exchanged: the three stages of
    // an 8 by 8 transpose.
    const __m256 t0 = _mm256_unpacklo_ps (h[0], h[1]), t1 = _mm256_unpackhi_ps (h[0], h[1]);
    const __m256 t2 = _mm256_unpacklo_ps (h[2], h[3]), t3 = _mm256_unpackhi_ps (h[2], h[3]);
    const __m256 t4 = _mm256_unpacklo_ps (h[4], h[5]), t5 = _mm256_unpackhi_ps (h[4], h[5]);
    const __m256 t6 = _mm256_unpacklo_ps (h[6], h[7]), t7 = _mm256_unpackhi_ps (h[6], h[7]);
    const __m256 s0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), s1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), s3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0)), s5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0)), s7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
    h[0] = _mm256_permute2f128_ps (s0, s4, 0x20);
    h[1] = _mm256_permute2f128_ps (s1, s5, 0x20);
    h[2] = _mm256_permute2f128_ps (s2, s6, 0x20);
    h[3] = _mm256_permute2f128_ps (s3, s7, 0x20);
    h[4] = _mm256_permute2f128_ps (s0, s4, 0x31);
    h[5] = _mm256_permute2f128_ps (s1, s5, 0x31);
    h[6] = _mm256_permute2f128_ps (s2, s6, 0x31);
    h[7] = _mm256_permute2f128_ps (s3, s7, 0x31);
}

struct WidePixel
{
    // Eight pixels' channels as floats, colour already multiplied by coverage, since over adds
    // alpha times colour; that is why packWide can cap each colour at alpha.
    __m256 r, g, b, a;
};

// Pixel::over in the lanes of mask; the others keep their value.
PELORBANK_WIDE void over (WidePixel& p, __m256 cr, __m256 cg, __m256 cb, __m256 alpha, __m256 mask) noexcept
{
    // No lane on means no change; with every lane on the new values are taken without blending.
    const int on = lanesOf (mask);
    if (on == 0)
        return;
    const __m256 keep = _mm256_sub_ps (_mm256_set1_ps (1.0f), alpha);
    const WidePixel n { _mm256_add_ps (_mm256_mul_ps (alpha, cr), _mm256_mul_ps (keep, p.r)),
                        _mm256_add_ps (_mm256_mul_ps (alpha, cg), _mm256_mul_ps (keep, p.g)),
                        _mm256_add_ps (_mm256_mul_ps (alpha, cb), _mm256_mul_ps (keep, p.b)),
                        _mm256_add_ps (alpha, _mm256_mul_ps (keep, p.a)) };
    if (on == 0xff)
    {
        p = n;
        return;
    }
    p.r = _mm256_blendv_ps (p.r, n.r, mask);
    p.g = _mm256_blendv_ps (p.g, n.g, mask);
    p.b = _mm256_blendv_ps (p.b, n.b, mask);
    p.a = _mm256_blendv_ps (p.a, n.a, mask);
}

// Rounds value * 255 half up and divides back: truncation, then a true compare (minus one)
// subtracted when the fraction is at least 0.5; 0.5 gives 127.5, then 128, then 128/255. Values at
// or above 1 give exactly 1, values at or below 0 give 0.
PELORBANK_WIDE __m256 quantisedWide (__m256 value) noexcept
{
    const __m256 x = _mm256_mul_ps (_mm256_set1_ps (255.0f), value);
    __m256i whole = _mm256_cvttps_epi32 (x);
    const __m256 up = _mm256_cmp_ps (_mm256_sub_ps (x, _mm256_cvtepi32_ps (whole)), _mm256_set1_ps (0.5f), _CMP_GE_OQ);
    whole = _mm256_sub_epi32 (whole, _mm256_castps_si256 (up));
    const __m256 q = _mm256_div_ps (_mm256_cvtepi32_ps (whole), _mm256_set1_ps (255.0f));
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 capped = _mm256_blendv_ps (q, one, _mm256_cmp_ps (value, one, _CMP_GE_OQ));
    return _mm256_and_ps (capped, _mm256_cmp_ps (value, _mm256_setzero_ps(), _CMP_GT_OQ));
}

PELORBANK_WIDE __m256i byteOfWide (__m256 x) noexcept
{
    // x * 255 + 0.5 truncated rounds to the nearest byte, 0.5 giving 128; at or above 1 the byte
    // is 255, at or below 0 it is 0.
    const __m256i scaled = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_mul_ps (x, _mm256_set1_ps (255.0f)), _mm256_set1_ps (0.5f)));
    const __m256i full = _mm256_castps_si256 (_mm256_cmp_ps (x, _mm256_set1_ps (1.0f), _CMP_GE_OQ));
    const __m256i clipped = _mm256_blendv_epi8 (scaled, _mm256_set1_epi32 (255), full);
    return _mm256_and_si256 (clipped, _mm256_castps_si256 (_mm256_cmp_ps (x, _mm256_setzero_ps(), _CMP_GT_OQ)));
}

PELORBANK_WIDE __m256i packWide (const WidePixel& p) noexcept
{
    const __m256i alpha = byteOfWide (p.a);
    // Colour bytes are capped at alpha so no channel exceeds it; alpha goes to the top byte, then
    // red, green and blue.
    const __m256i r = _mm256_min_epi32 (byteOfWide (p.r), alpha);
    const __m256i g = _mm256_min_epi32 (byteOfWide (p.g), alpha);
    const __m256i b = _mm256_min_epi32 (byteOfWide (p.b), alpha);
    return _mm256_or_si256 (_mm256_or_si256 (_mm256_slli_epi32 (alpha, 24), _mm256_slli_epi32 (r, 16)),
                            _mm256_or_si256 (_mm256_slli_epi32 (g, 8), b));
}

// One vector of a field across the eight columns.
#define PELORBANK_LANES(field) _mm256_setr_ps (c[0].field, c[1].field, c[2].field, c[3].field, \
                                               c[4].field, c[5].field, c[6].field, c[7].field)

__attribute__ ((target ("avx2"))) void paintBlockWide (const HistoryBlock& in) noexcept
{
    const auto* c = in.columns;
    const auto* rowTerms = in.rows;
    const bool glowing = in.glowing;

    // The glow grid blended across to each column once: the left and right
    // mix every row of the column takes, lane by lane, as deep as the grid
    // columns reach (below, every cell is a zero, and so is the glow).
    int reach = 0;
    // Deepest glowReach among the eight columns; rows whose glow cell is at or beyond it are
    // painted without glow.
    for (int lane = 0; lane < blockColumns; ++lane)
        reach = std::max (reach, c[lane].glowReach);
    if (glowing)
    {
        // Four values per cell, and one cell past reach because a row reads its cell and the next.
        // With reach 5 and 40 cells that is 24 values: three chunks of eight and no tail.
        const auto values = static_cast<size_t> (std::min (in.glowCells, reach + 1)) * 4;
        size_t n = 0;
        for (; n + 8 <= values; n += 8)
        {
            // Each h[lane] holds eight consecutive values of one column; after the transpose h[j]
            // holds value n + j of all eight columns, stored at (n + j) * blockColumns so one load
            // later fetches that value for the whole block.
            __m256 h[blockColumns];
            for (int lane = 0; lane < blockColumns; ++lane)
            {
                const __m256 fx = _mm256_set1_ps (c[lane].glowFraction);
                const __m256 fxKeep = _mm256_set1_ps (1.0f - c[lane].glowFraction);
                h[lane] = _mm256_add_ps (_mm256_mul_ps (fxKeep, _mm256_loadu_ps (c[lane].glowLeft + n)),
                                         _mm256_mul_ps (fx, _mm256_loadu_ps (c[lane].glowRight + n)));
            }
            transposeEight (h);
            for (int j = 0; j < blockColumns; ++j)
                _mm256_storeu_ps (in.glow + (n + static_cast<size_t> (j)) * blockColumns, h[j]);
        }
        // The values left after the chunks of eight, blended one at a time.
        for (int lane = 0; lane < blockColumns; ++lane)
        {
            const float fx = c[lane].glowFraction;
            for (size_t m = n; m < values; ++m)
                in.glow[m * blockColumns + static_cast<size_t> (lane)] = (1.0f - fx) * c[lane].glowLeft[m] + fx * c[lane].glowRight[m];
        }
    }

    // Per-column bounds and colours, the same for every row of the block.
    const __m256 levelTop = PELORBANK_LANES (levelTop), rmsTop = PELORBANK_LANES (rmsTop);
    const __m256 reductionBottom = PELORBANK_LANES (reductionBottom), unitBottom = PELORBANK_LANES (unitBottom);
    const __m256 depth = PELORBANK_LANES (depth), curtainEnd = PELORBANK_LANES (curtainEnd);
    const __m256 levelLo = PELORBANK_LANES (levelLo), levelHi = PELORBANK_LANES (levelHi);
    const __m256 rmsLo = PELORBANK_LANES (rmsLo), rmsHi = PELORBANK_LANES (rmsHi);
    const __m256 reductionLo = PELORBANK_LANES (reductionLo), reductionHi = PELORBANK_LANES (reductionHi);
    const __m256 fillFrom[3] = { PELORBANK_LANES (fillFrom[0]), PELORBANK_LANES (fillFrom[1]),
                                 PELORBANK_LANES (fillFrom[2]) };
    const __m256 fillStep[3] = { PELORBANK_LANES (fillStep[0]), PELORBANK_LANES (fillStep[1]),
                                 PELORBANK_LANES (fillStep[2]) };
    // Columns with depth zero or below take u = 1 in the curtain instead of dividing by depth.
    const __m256 depthPositive = _mm256_cmp_ps (depth, _mm256_setzero_ps(), _CMP_GT_OQ);

    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 scale = _mm256_set1_ps (in.scale);
    const __m256 topLine = _mm256_set1_ps (in.topLine);
    // A bottom no row reaches, for fills that run from their top to the bottom of the column.
    const __m256 below = _mm256_set1_ps (1.0e9f);
    const auto& accent = in.accent;
    const auto& levelFill = in.levelFill;
    const auto& rmsLineColour = in.rmsLineColour;
    const auto& unitShade = in.unitShade;

    for (int row = 0; row < in.rowCount; ++row)
    {
        const auto& r = rowTerms[row];
        const __m256 q = _mm256_set1_ps (r.top);
        const __m256 bottom = _mm256_set1_ps (r.bottom);
        auto* out = reinterpret_cast<__m256i*> (in.out + static_cast<size_t> (row) * in.stride);

        // A glow of nothing but zeros leaves every channel as it was.
        bool glowRow = glowing && r.glowCover > 0.0f && r.glowCell >= 0 && r.glowCell < reach;
        __m256 upper[4], lower[4];
        if (glowRow)
        {
            // upper is the four channel values of the row's glow cell and lower those of the next
            // cell, each loaded for all eight columns at once.
            const float* cell = in.glow + static_cast<size_t> (r.glowCell) * 4 * blockColumns;
            __m256 any = zero;
            for (int n = 0; n < 4; ++n)
            {
                upper[n] = _mm256_loadu_ps (cell + n * blockColumns);
                lower[n] = _mm256_loadu_ps (cell + (n + 4) * blockColumns);
                any = _mm256_or_ps (any, _mm256_or_ps (_mm256_cmp_ps (upper[n], zero, _CMP_NEQ_UQ),
                                                       _mm256_cmp_ps (lower[n], zero, _CMP_NEQ_UQ)));
            }
            // A row whose glow values are all zero is painted without the glow.
            glowRow = lanesOf (any) != 0;
        }

        // Rows below the curtain and its glow and clear of both lines take their known pixel.
        __m256 known = zero;
        __m256i knownPixel = _mm256_setzero_si256();
        if (! glowRow)
        {
            // Lanes past the curtain's end whose row lies wholly outside the level line and wholly
            // outside the rms line.
            const __m256 clear = _mm256_and_ps (
                _mm256_and_ps (_mm256_cmp_ps (q, curtainEnd, _CMP_GE_OQ),
                               _mm256_or_ps (_mm256_cmp_ps (q, levelHi, _CMP_GE_OQ), _mm256_cmp_ps (bottom, levelLo, _CMP_LE_OQ))),
                _mm256_or_ps (_mm256_cmp_ps (q, rmsHi, _CMP_GE_OQ), _mm256_cmp_ps (bottom, rmsLo, _CMP_LE_OQ)));
            const __m256 inLevel = _mm256_cmp_ps (q, levelTop, _CMP_GE_OQ);
            const __m256 both = _mm256_and_ps (inLevel, _mm256_cmp_ps (q, rmsTop, _CMP_GE_OQ));
            const __m256 levelOnly = _mm256_and_ps (inLevel, _mm256_cmp_ps (bottom, rmsTop, _CMP_LE_OQ));
            const __m256 neither = _mm256_and_ps (_mm256_cmp_ps (bottom, levelTop, _CMP_LE_OQ), _mm256_cmp_ps (bottom, rmsTop, _CMP_LE_OQ));
            // Known lanes are clear and either inside both fills (pixel r.bothFills), inside the
            // level fill but above the rms fill's top (r.levelOnly), or above both fills (0).
            known = _mm256_and_ps (clear, _mm256_or_ps (both, _mm256_or_ps (levelOnly, neither)));
            knownPixel = _mm256_blendv_epi8 (_mm256_and_si256 (_mm256_set1_epi32 (static_cast<int> (r.levelOnly)), _mm256_castps_si256 (levelOnly)),
                                             _mm256_set1_epi32 (static_cast<int> (r.bothFills)), _mm256_castps_si256 (both));
            if (lanesOf (known) == 0xff)
            {
                // All eight lanes known: one store and on to the next row.
                _mm256_storeu_si256 (out, knownPixel);
                continue;
            }
        }

        // Under a curtain that covers every lane whole, what lies beneath is multiplied by nothing.
        const __m256 curtain = coverWide (q, bottom, topLine, reductionBottom, scale);
        // A curtain of cover 1 in every lane replaces p entirely in over, so the layers under it,
        // glow included, are not computed.
        const bool curtainWhole = lanesOf (_mm256_cmp_ps (curtain, one, _CMP_EQ_OQ)) == 0xff;

        WidePixel p { zero, zero, zero, zero };
        if (! curtainWhole)
        {
            {
                // The mask leaves lanes with no cover untouched; the cover scales the row's
                // opacity for the fill.
                const __m256 f = coverWide (q, bottom, levelTop, below, scale);
                over (p, _mm256_set1_ps (levelFill[0]), _mm256_set1_ps (levelFill[1]), _mm256_set1_ps (levelFill[2]),
                      _mm256_mul_ps (f, _mm256_set1_ps (r.levelFillOpacity)), _mm256_cmp_ps (f, zero, _CMP_GT_OQ));
            }
            {
                const __m256 f = coverWide (q, bottom, rmsTop, below, scale);
                over (p, _mm256_set1_ps (r.rmsFill[0]), _mm256_set1_ps (r.rmsFill[1]), _mm256_set1_ps (r.rmsFill[2]),
                      _mm256_mul_ps (f, _mm256_set1_ps (r.rmsFillOpacity)), _mm256_cmp_ps (f, zero, _CMP_GT_OQ));
            }
            {
                const __m256 f = coverWide (q, bottom, rmsLo, rmsHi, scale);
                over (p, _mm256_set1_ps (rmsLineColour[0]), _mm256_set1_ps (rmsLineColour[1]), _mm256_set1_ps (rmsLineColour[2]),
                      f, _mm256_cmp_ps (f, zero, _CMP_GT_OQ));
            }
            {
                const __m256 f = coverWide (q, bottom, levelLo, levelHi, scale);
                over (p, _mm256_set1_ps (accent[0]), _mm256_set1_ps (accent[1]), _mm256_set1_ps (accent[2]),
                      _mm256_mul_ps (_mm256_set1_ps (in.levelLineOpacity), f), _mm256_cmp_ps (f, zero, _CMP_GT_OQ));
            }

            // The glow is added already multiplied: its values are added and what lies under keeps
            // 1 minus its alpha. It is blended between the two cells by r.glowFraction and scaled
            // by half the row's glowCover.
            if (glowRow)
            {
                const __m256 fy = _mm256_set1_ps (r.glowFraction);
                const __m256 fyKeep = _mm256_set1_ps (1.0f - r.glowFraction);
                const __m256 half = _mm256_set1_ps (0.5f * r.glowCover);
                __m256 glow[4];
                for (int n = 0; n < 4; ++n)
                    glow[n] = _mm256_mul_ps (half, _mm256_add_ps (_mm256_mul_ps (fyKeep, upper[n]), _mm256_mul_ps (fy, lower[n])));
                const __m256 keep = _mm256_sub_ps (one, glow[3]);
                p.r = _mm256_add_ps (glow[0], _mm256_mul_ps (keep, p.r));
                p.g = _mm256_add_ps (glow[1], _mm256_mul_ps (keep, p.g));
                p.b = _mm256_add_ps (glow[2], _mm256_mul_ps (keep, p.b));
                p.a = _mm256_add_ps (glow[3], _mm256_mul_ps (keep, p.a));
            }
        }

        if (const __m256 inCurtain = _mm256_cmp_ps (curtain, zero, _CMP_GT_OQ); lanesOf (inCurtain) != 0)
        {
            const __m256 v = _mm256_set1_ps (r.centre);
            // u is the row centre's distance below topLine as a fraction of depth, 0..1; each
            // channel runs from fillFrom to fillFrom + fillStep and is quantised to 255 steps
            // before the over with the curtain's cover.
            const __m256 u = _mm256_blendv_ps (one, clamp01Wide (_mm256_div_ps (_mm256_sub_ps (v, topLine), depth)), depthPositive);
            over (p, quantisedWide (_mm256_add_ps (fillFrom[0], _mm256_mul_ps (fillStep[0], u))),
                  quantisedWide (_mm256_add_ps (fillFrom[1], _mm256_mul_ps (fillStep[1], u))),
                  quantisedWide (_mm256_add_ps (fillFrom[2], _mm256_mul_ps (fillStep[2], u))), curtain, inCurtain);
        }
        {
            const __m256 f = coverWide (q, bottom, topLine, unitBottom, scale);
            over (p, _mm256_set1_ps (unitShade[0]), _mm256_set1_ps (unitShade[1]), _mm256_set1_ps (unitShade[2]),
                  _mm256_mul_ps (_mm256_set1_ps (in.unitShadeOpacity), f), _mm256_cmp_ps (f, zero, _CMP_GT_OQ));
        }
        {
            // The reduction line is laid last, over everything.
            const __m256 f = coverWide (q, bottom, reductionLo, reductionHi, scale);
            over (p, _mm256_set1_ps (r.reductionLine[0]), _mm256_set1_ps (r.reductionLine[1]), _mm256_set1_ps (r.reductionLine[2]),
                  f, _mm256_cmp_ps (f, zero, _CMP_GT_OQ));
        }

        // In a partly known row, known lanes take their precomputed pixel instead of the
        // composited one.
        _mm256_storeu_si256 (out, _mm256_blendv_epi8 (packWide (p), knownPixel, _mm256_castps_si256 (known)));
    }
}
#undef PELORBANK_LANES
#undef PELORBANK_WIDE
} // namespace
#endif

// Whether paintHistoryBlock will paint on this thread now: only in a build with the block code and
// with the lanes256 form current.
bool historyBlocks() noexcept
{
#if PELORBANK_HISTORY_BLOCKS
    return wideLanes();
#else
    return false;
#endif
}

bool paintHistoryBlock (const HistoryBlock& block) noexcept
{
#if PELORBANK_HISTORY_BLOCKS
    // Returns false before touching the block, so the caller paints the columns another way.
    if (! wideLanes())
        return false;
    paintBlockWide (block);
    return true;
#else
    (void) block;
    return false;
#endif
}
} // namespace pelorbank::ui::render
