/*
 * Lays a single-channel text coverage mask into an area of an image in one colour. Each mask byte
 * goes through a 256-entry table made for the colour by the caller's CoverageTable function, which
 * gives a coverage c. Every pixel with nonzero c is mixed as d * (255 - c) + c * colour, divided
 * by 255, and made opaque. With SSE2 and fast routes, whole groups of four ARGB pixels take the
 * lane routine first, and a per-pixel loop finishes each row.
 */
#include "ui/render/TextMasks.h"

#include "ui/render/Form.h"

#include <algorithm>
#include <array>
#include <cstddef>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace pelorbank::ui::render
{
    namespace
    {
       #if defined(__SSE2__)
        // Four opaque-face pixels at a time in 16-bit lanes: the same
        // products and sums, and v / 255 as (v * 0x8081) >> 23, which is
        // exact for every v up to 255 * 255. A pixel of no coverage keeps its
        // colour through the same sum; only its alpha must stay.
        int blendRowFour (juce::uint32* pixels, const juce::uint8* mask, int width, const juce::uint8* lut,
                          int cb, int cg, int cr) noexcept
        {
            const auto zero = _mm_setzero_si128();
            const auto full = _mm_set1_epi16 (255);
            // Lanes follow the pixel's byte order (blue, green, red, alpha) with 0 in the alpha
            // lane, so alpha comes out as d * (255 - c) / 255 before the OR below.
            const auto colour = _mm_setr_epi16 ((short) cb, (short) cg, (short) cr, 0, (short) cb, (short) cg, (short) cr, 0);
            const auto divide = _mm_set1_epi16 ((short) 0x8081);
            int x = 0;
            for (; x + 4 <= width; x += 4)
            {
                const int c0 = lut[mask[x]], c1 = lut[mask[x + 1]], c2 = lut[mask[x + 2]], c3 = lut[mask[x + 3]];
                // A group with no coverage is neither read nor written.
                if ((c0 | c1 | c2 | c3) == 0)
                    continue;

                auto* p = reinterpret_cast<__m128i*> (pixels + x);
                const auto before = _mm_loadu_si128 (p);
                // Mixes two pixels: lanes 0 to 3 at coverage ca, lanes 4 to 7 at coverage cb2.
                const auto mix = [&] (__m128i d, int ca, int cb2)
                {
                    const auto c = _mm_setr_epi16 ((short) ca, (short) ca, (short) ca, (short) ca,
                                                   (short) cb2, (short) cb2, (short) cb2, (short) cb2);
                    // Each sum is at most 255 * 255 = 65025, which fits an unsigned 16-bit lane.
                    const auto v = _mm_add_epi16 (_mm_mullo_epi16 (d, _mm_sub_epi16 (full, c)), _mm_mullo_epi16 (c, colour));
                    // The high half of v * 0x8081 is v * 0x8081 >> 16, and seven more bits make >>
                    // 23. For example, 65025 gives 255.
                    return _mm_srli_epi16 (_mm_mulhi_epu16 (v, divide), 7);
                };
                auto after = _mm_packus_epi16 (mix (_mm_unpacklo_epi8 (before, zero), c0, c1),
                                               mix (_mm_unpackhi_epi8 (before, zero), c2, c3));
                // Uncovered pixels keep their alpha, because d * 255 / 255 = d.
                const auto covered = _mm_setr_epi32 (c0 != 0 ? (int) 0xff000000u : 0, c1 != 0 ? (int) 0xff000000u : 0,
                                                     c2 != 0 ? (int) 0xff000000u : 0, c3 != 0 ? (int) 0xff000000u : 0);
                after = _mm_or_si128 (after, covered);
                _mm_storeu_si128 (p, after);
            }
            // The count of pixels done; the last width % 4 are left to the caller's loop.
            return x;
        }
       #endif
    }

    void blendTextMask (juce::Image& image, const juce::Image& mask, juce::Point<int> maskOrigin,
                        juce::Rectangle<int> area, juce::uint32 colour, CoverageTable makeTable)
    {
        // The face draws in a handful of colours: their tables are kept, as
        // a table costs 256 powers.
        struct KeptTable
        {
            juce::uint32 colour = 0;
            bool made = false;
            juce::uint8 lut[256];
        };
        // Sixteen slots per thread, refilled round-robin: once all sixteen are made, a seventeenth
        // colour overwrites slot 0, then slot 1, and so on.
        thread_local std::array<KeptTable, 16> kept;
        thread_local size_t nextKept = 0;
        juce::uint8 fresh[256];
        const juce::uint8* lut = fresh;
        // The kept tables are used only on fast routes; otherwise the table is made anew on the
        // stack at every call.
        if (render::fastRoutes())
        {
            auto found = std::find_if (kept.begin(), kept.end(), [colour] (const KeptTable& t) { return t.made && t.colour == colour; });
            if (found == kept.end())
            {
                found = kept.begin() + (std::ptrdiff_t) nextKept;
                nextKept = (nextKept + 1) % kept.size();
                makeTable (colour, found->lut);
                found->colour = colour;
                found->made = true;
            }
            lut = found->lut;
        }
        else
        {
            makeTable (colour, fresh);
        }
        // Blue is byte 0, green byte 1 and red byte 2, the same byte order as the pixels written
        // below.
        const int cb = (int) (colour & 0xffu), cg = (int) ((colour >> 8) & 0xffu), cr = (int) ((colour >> 16) & 0xffu);
        const bool hasAlpha = image.getFormat() == juce::Image::ARGB;

        const juce::Image::BitmapData src (mask, juce::Image::BitmapData::readOnly);
        // dst begins at the area's corner, so x and y are relative to the area. For example, area
        // x 10 with maskOrigin x 4 reads mask column 6.
        juce::Image::BitmapData dst (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                     juce::Image::BitmapData::readWrite);
        const auto maskX = area.getX() - maskOrigin.x;
        const auto maskY = area.getY() - maskOrigin.y;

        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto* m = src.getPixelPointer (maskX, maskY + y);
            int x = 0;
           #if defined(__SSE2__)
            // The lanes need packed 4-byte ARGB pixels and a packed 1-byte mask; any other layout
            // takes only the loop below.
            if (render::fastRoutes() && hasAlpha && dst.pixelStride == 4 && src.pixelStride == 1)
                x = blendRowFour (reinterpret_cast<juce::uint32*> (dst.getLinePointer (y)), m, area.getWidth(), lut, cb, cg, cr);
            // Skips the mask bytes the lanes used, so the loop resumes at the same x.
            m += x;
           #endif
            for (; x < area.getWidth(); ++x, m += src.pixelStride)
            {
                const int c = lut[*m];
                if (c == 0)
                    continue;

                auto* p = dst.getPixelPointer (x, y); // blue, green, red, alpha
                // Integer division rounds down.
                p[0] = (juce::uint8) ((p[0] * (255 - c) + c * cb) / 255);
                p[1] = (juce::uint8) ((p[1] * (255 - c) + c * cg) / 255);
                p[2] = (juce::uint8) ((p[2] * (255 - c) + c * cr) / 255);
                if (hasAlpha)
                    p[3] = 255; // the face is opaque
            }
        }
    }
}
