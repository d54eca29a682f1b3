/*
 * Adds two kinds of grain to rows of 32-bit pixels. The additive grain hashes each pixel's column
 * and row to a sum of 0..510, looks up its change in GrainSteps and adds it, clamped, to the first
 * three bytes, so alpha stays. The rounded grain multiplies those bytes by a factor from a second
 * hash, only for pixels whose centre lies inside a rounded rectangle. Both have lane versions,
 * picked by the thread's current form, that run on whole groups of pixels and return how many they
 * did, leaving the rest to the one-pixel loop.
 */
#include "ui/render/Grain.h"

#include "ui/render/Form.h"

#include <algorithm>
#include <cmath>

#include "ui/render/Lanes.h"

namespace pelorbank::ui::render
{
    namespace
    {
        // The grain's hash of a pixel: a sum of two bytes, 0..510.
        inline int grainHashSum (juce::uint32 xTerm, juce::uint32 yTerm) noexcept
        {
            // Mixes the column and row terms; the two low bytes summed give 0..510, one index into
            // GrainSteps::deltas for every possible sum.
            auto v = xTerm ^ yTerm;
            v ^= v >> 15;
            v *= 0x9E3779B1u;
            v ^= v >> 13;
            return (int) (((v >> 8) & 255u) + (v & 255u));
        }

        juce::uint8 clampByte (int v) noexcept
        {
            return (juce::uint8) juce::jlimit (0, 255, v);
        }

        void addGrainToPixel (juce::uint8* p, int delta) noexcept
        {
            // A zero change skips the writes; only the first three bytes are touched, leaving
            // alpha in the fourth.
            if (delta != 0)
                for (int c = 0; c < 3; ++c)
                    p[c] = clampByte (p[c] + delta);
        }

       #if PELORBANK_RENDER_LANES
        // Four or eight pixels at a time: the hash in vector lanes, the change
        // counted from the steps and added to blue, green and red with
        // saturation, which is the clamp to 0..255.
        template <typename L>
        int addGrainToRowLanes (juce::uint32* row, int width, juce::uint32 firstX, juce::uint32 yTerm,
                                const GrainSteps& steps) noexcept
        {
            // Lane i starts at column firstX + i; adding width times the constant each step keeps
            // every lane equal to its column times the constant modulo 2^32, as the one-pixel code
            // computes it.
            juce::uint32 firstTerms[L::width];
            for (int i = 0; i < L::width; ++i)
                firstTerms[i] = (firstX + (juce::uint32) i) * 0x85EBCA77u;
            auto xTerms = L::load (static_cast<const void*> (firstTerms));
            const auto xStep = L::splat32 ((int) ((juce::uint32) L::width * 0x85EBCA77u));
            const auto h = L::splat32 ((int) yTerm);
            const auto golden = L::splat32 ((int) 0x9E3779B1u);
            const auto lowByte = L::splat32 (255);

            int x = 0;
            for (; x + L::width <= width; x += L::width)
            {
                auto v = L::bitXor (xTerms, h);
                xTerms = L::add32 (xTerms, xStep);
                v = L::bitXor (v, L::template shiftRight32<15> (v));
                v = L::mulLow32 (v, golden);
                v = L::bitXor (v, L::template shiftRight32<13> (v));
                const auto n = L::add32 (L::bitAnd (L::template shiftRight32<8> (v), lowByte), L::bitAnd (v, lowByte));

                // Each step passed subtracts a true compare (minus one).
                auto up = L::zero();
                // Because the deltas never fall as n grows, the count of upFrom sums at or below n
                // is the pixel's positive change. With amount 4, deltas[286] is lround (0.486) = 0
                // and deltas[287] is lround (0.502) = 1, so upFrom[0] is 287 and a sum of 300
                // counts one step up.
                for (int i = 0; i < steps.ups; ++i)
                    up = L::sub32 (up, L::greater32 (n, L::splat32 (steps.upFrom[i] - 1)));
                auto down = L::zero();
                for (int i = 0; i < steps.downs; ++i)
                    down = L::sub32 (down, L::greater32 (L::splat32 (steps.downTo[i] + 1), n));

                // The count (below 256) into blue, green and red; alpha keeps 0.
                up = L::bitOr (L::bitOr (up, L::template shiftLeft32<8> (up)), L::template shiftLeft32<16> (up));
                down = L::bitOr (L::bitOr (down, L::template shiftLeft32<8> (down)), L::template shiftLeft32<16> (down));

                const auto pixels = L::load (static_cast<const void*> (row + x));
                // At most one of up and down is nonzero for a pixel, since a sum at or past
                // upFrom[0] has a positive change and one at or below downTo[0] a negative one, so
                // the saturated add then subtract matches the clamped sum of the one-pixel path.
                L::store (row + x, L::subSaturated8 (L::addSaturated8 (pixels, up), down));
            }
            // Columns done, a multiple of the lane width; the caller finishes the rest.
            return x;
        }

        // Only the eight-lane version is compiled for AVX2; it is called only when wideLanes()
        // holds.
        template __attribute__ ((target ("avx2")))
        int addGrainToRowLanes<Lanes8> (juce::uint32*, int, juce::uint32, juce::uint32, const GrainSteps&) noexcept;
       #endif
    }

    void addGrainToRow (juce::uint8* line, int pixelStride, int firstX, int y, int width, const GrainSteps& steps) noexcept
    {
        const auto h = (juce::uint32) y * 0xC2B2AE3Du;
        int x = 0;
       #if PELORBANK_RENDER_LANES
        // The lane path needs 4-byte pixels to load them as 32-bit words, and the upFrom and
        // downTo tables, which GrainSteps fills only when fewSteps holds.
        if (steps.fewSteps && pixelStride == 4)
        {
            auto* row = reinterpret_cast<juce::uint32*> (line);
            if (render::wideLanes())
                x = addGrainToRowLanes<Lanes8> (row, width, (juce::uint32) firstX, h, steps);
            // Four-lane groups continue from where the eight-lane ones stopped, with firstX
            // advanced so the hash stays per column; for width 21 on the wide form that is 16,
            // then 4, then 1 pixel for the loop below.
            x += addGrainToRowLanes<Lanes4> (row + x, width - x, (juce::uint32) (firstX + x), h, steps);
        }
       #endif
        for (auto* p = line + x * pixelStride; x < width; ++x, p += pixelStride)
            addGrainToPixel (p, steps.deltas[grainHashSum ((juce::uint32) (firstX + x) * 0x85EBCA77u, h)]);
    }

    namespace
    {
       #if PELORBANK_RENDER_LANES
        // One row of the rounded grain: where the corners begin, the row's
        // squared distance into a corner, the corner's square and the strength.
        struct RoundedGrainRow
        {
            float left, right, dySquared, cornerSquared, strength;
        };

        // Eight pixels at a time, each with the same float steps in the same
        // order as one at a time (no fused multiply-add), so the same bytes.
        __attribute__ ((target ("avx2")))
        int roundedGrainRowEight (juce::uint32* row, int width, int firstX, juce::uint32 yTerm, RoundedGrainRow g) noexcept
        {
            const auto lanes = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
            const auto half = _mm256_set1_ps (0.5f);
            const auto zero = _mm256_setzero_ps();
            const auto ten = _mm256_set1_epi32 (1023);
            const auto byte = _mm256_set1_epi32 (255);
            const auto top = _mm256_set1_epi32 ((int) 0xff000000u);

            int x = 0;
            for (; x + 8 <= width; x += 8)
            {
                const auto column = _mm256_add_epi32 (_mm256_set1_epi32 (firstX + x), lanes);
                const auto px = _mm256_add_ps (_mm256_cvtepi32_ps (column), half);
                // dx is how far the pixel centre lies left of left or right of right, zero
                // between; inside holds the lanes within the radius, the same test the one-pixel
                // loop skips on, and a group with no lane inside is left untouched.
                const auto dx = _mm256_max_ps (_mm256_max_ps (_mm256_sub_ps (_mm256_set1_ps (g.left), px), zero),
                                               _mm256_sub_ps (px, _mm256_set1_ps (g.right)));
                const auto inside = _mm256_castps_si256 (_mm256_cmp_ps (_mm256_add_ps (_mm256_mul_ps (dx, dx), _mm256_set1_ps (g.dySquared)),
                                                                        _mm256_set1_ps (g.cornerSquared), _CMP_LE_OQ));
                if (_mm256_testz_si256 (inside, inside))
                    continue;

                // mullo keeps the low 32 bits, matching the unsigned wrap of the one-pixel hash.
                auto v = _mm256_add_epi32 (_mm256_mullo_epi32 (column, _mm256_set1_epi32 ((int) 0x165667B1u)), _mm256_set1_epi32 ((int) yTerm));
                v = _mm256_xor_si256 (v, _mm256_srli_epi32 (v, 13));
                v = _mm256_mullo_epi32 (v, _mm256_set1_epi32 ((int) 0x4BF19F61u));
                v = _mm256_xor_si256 (v, _mm256_srli_epi32 (v, 16));
                const auto k = _mm256_set1_ps (1023.0f);
                const auto u1 = _mm256_div_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (_mm256_srli_epi32 (v, 10), ten)), k);
                const auto u2 = _mm256_div_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (v, ten)), k);
                const auto u3 = _mm256_div_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (_mm256_srli_epi32 (v, 20), ten)), k);
                // Three 10-bit fields each scaled to 0..1; their sum minus 1.5 lies in -1.5..1.5,
                // so f runs from 1 - strength to 1 + strength.
                const auto sum = _mm256_sub_ps (_mm256_add_ps (_mm256_add_ps (u1, u2), u3), _mm256_set1_ps (1.5f));
                const auto f = _mm256_add_ps (_mm256_set1_ps (1.0f),
                                              _mm256_div_ps (_mm256_mul_ps (_mm256_set1_ps (g.strength), sum), _mm256_set1_ps (1.5f)));

                auto* p = reinterpret_cast<__m256i*> (row + x);
                const auto pixels = _mm256_loadu_si256 (p);
                auto out = _mm256_and_si256 (pixels, top);
                for (int shift = 0; shift < 24; shift += 8)
                {
                    const auto channel = _mm256_cvtepi32_ps (_mm256_and_si256 (_mm256_srli_epi32 (pixels, shift), byte));
                    // Adding 0.5 and truncating rounds each channel; with f 1.1 a channel of 100
                    // gives 110.5, stored as 110. Results are clamped to 0..255, and the top byte,
                    // alpha, is copied unchanged.
                    auto scaled = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_mul_ps (channel, f), half));
                    scaled = _mm256_min_epi32 (_mm256_max_epi32 (scaled, _mm256_setzero_si256()), byte);
                    out = _mm256_or_si256 (out, _mm256_slli_epi32 (scaled, shift));
                }
                // Lanes outside the corner keep their original pixels.
                _mm256_storeu_si256 (p, _mm256_blendv_epi8 (pixels, out, inside));
            }
            return x;
        }
       #endif
    }

    void addRoundedGrain (const juce::Image::BitmapData& bits, juce::Rectangle<int> area, juce::Rectangle<float> shape,
                          float corner, float strength)
    {
       #if PELORBANK_RENDER_LANES
        const auto wide = render::wideLanes();
       #endif
        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto py = (float) (area.getY() + y) + 0.5f;
            // dy is zero for rows between the corner bands, so those rows test only dx.
            const auto dy = std::max ({ shape.getY() + corner - py, 0.0f, py - (shape.getBottom() - corner) });
            const auto yTerm = (juce::uint32) (area.getY() + y) * 0x27D4EB2Fu;
            int x = 0;
           #if PELORBANK_RENDER_LANES
            if (wide)
                x = roundedGrainRowEight (reinterpret_cast<juce::uint32*> (bits.getLinePointer (y)), area.getWidth(),
                                          area.getX(), yTerm, { shape.getX() + corner, shape.getRight() - corner, dy * dy, corner * corner, strength });
           #endif
            for (; x < area.getWidth(); ++x)
            {
                const auto px = (float) (area.getX() + x) + 0.5f;
                const auto dx = std::max ({ shape.getX() + corner - px, 0.0f, px - (shape.getRight() - corner) });
                // A pixel centre farther than the radius from the nearest corner centre, or
                // outside the shape, is skipped. With the shape at x 0..100 and corner 10, column
                // 0 has dx 9.5: on a middle row (dy 0) 90.25 is within 100 and it gets grain; on
                // the top row (dy 9.5) 180.5 is not.
                if (dx * dx + dy * dy > corner * corner)
                    continue;

                auto v = (juce::uint32) (area.getX() + x) * 0x165667B1u + yTerm;
                v ^= v >> 13;
                v *= 0x4BF19F61u;
                v ^= v >> 16;
                const auto u1 = (float) ((v >> 10) & 1023u) / 1023.0f;
                const auto u2 = (float) (v & 1023u) / 1023.0f;
                const auto u3 = (float) ((v >> 20) & 1023u) / 1023.0f;
                const auto f = 1.0f + strength * (u1 + u2 + u3 - 1.5f) / 1.5f;

                auto* pixel = bits.getPixelPointer (x, y);
                for (int ch = 0; ch < 3; ++ch)
                    pixel[ch] = (juce::uint8) juce::jlimit (0, 255, (int) ((float) pixel[ch] * f + 0.5f));
            }
        }
    }
}
