#include "ui/DrawingHelpers.h"

#include "ui/FaceCv.h"
#include "ui/render/GradientFills.h"
#include "ui/render/RenderPaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace pelorbank::ui
{
    juce::uint8 alphaByte (float fraction) noexcept
    {
        if (! (fraction > 0.0f))
            return 0;
        if (fraction >= 1.0f)
            return 255;
        return (juce::uint8) std::lround (255.0f * fraction);
    }

    namespace
    {
        juce::Colour withAlphaFraction (juce::uint32 rgb, float fraction)
        {
            return juce::Colour ((juce::uint32) alphaByte (fraction) << 24 | (rgb & 0xffffffu));
        }

        juce::uint8 clampByte (int v) noexcept
        {
            return (juce::uint8) juce::jlimit (0, 255, v);
        }
    }

    //==============================================================================
    void boxBlur (float* samples, int n, int stride, int radius, float* scratch) noexcept
    {
        if (n <= 0 || radius <= 0)
            return;

        const auto norm = 1.0f / (float) (2 * radius + 1);
        for (int pass = 0; pass < 3; ++pass)
        {
            float sum = 0.0f;
            for (int i = -radius; i <= radius; ++i)
                if (i >= 0 && i < n)
                    sum += samples[(size_t) i * (size_t) stride];

            for (int j = 0; j < n; ++j)
            {
                scratch[j] = sum * norm;
                if (j + radius + 1 < n)
                    sum += samples[(size_t) (j + radius + 1) * (size_t) stride];
                if (j - radius >= 0)
                    sum -= samples[(size_t) (j - radius) * (size_t) stride];
            }

            for (int j = 0; j < n; ++j)
                samples[(size_t) j * (size_t) stride] = scratch[j];
        }
    }

    int shadowBoxRadius (float blurPixels) noexcept
    {
        // Three box passes of this radius come close to a Gaussian of sigma blurPixels.
        if (! (blurPixels > 0.3f))
            return 0;
        return std::max (1, (int) std::floor (std::sqrt (4.0f * blurPixels * blurPixels + 1.0f) * 0.5f));
    }

    namespace
    {
        // A blurred mask kept with the mask it came from. The same shape at
        // another whole-pixel position rasterises to the same bytes (keys of
        // one size, the small dials, peak tags moving with the graph), and
        // equal bytes blur to equal values, so a match reuses the blur
        // without changing a pixel.
        struct ShadowMask
        {
            int width = 0, height = 0, radius = -1;
            std::uint64_t lastUse = 0;
            std::uint64_t generation = 0; // new each time the entry is filled
            std::vector<juce::uint8> bytes;
            std::vector<float> values;
        };

        // A path drawn through a transform lately, and the mask it made: the
        // same path through the same transform rasterises to the same bytes,
        // so it finds its blur without rasterising again (an item painted
        // again for each neighbour it overlaps).
        struct ShadowSource
        {
            juce::Path path;
            juce::AffineTransform toMask;
            int radius = -1;
            size_t mask = 0;
            std::uint64_t generation = 0; // the mask's, when it was made; 0 for none
            std::uint64_t lastUse = 0;
        };

        struct ShadowCache
        {
            static constexpr size_t size = 24; // the face's keys and dial bodies, tags, pill and card
            std::array<ShadowMask, size> masks;
            std::array<ShadowSource, 2 * size> sources;
            std::uint64_t uses = 0, generations = 0;
            juce::Image raster;                // kept, so a warm shadow makes no image
            std::vector<juce::uint8> bytes;
            std::vector<float> lanes, scratch;
        };

        ShadowCache& shadowCache()
        {
            thread_local ShadowCache cache;
            return cache;
        }

        // The path's coverage into cache.bytes, through a kept single-channel
        // image cleared and clipped to the mask's size: the same bytes as a
        // new image of exactly that size.
        void rasterise (ShadowCache& cache, const juce::Path& path, const juce::AffineTransform& toMask, int mw, int mh)
        {
            if (! RenderPaths::fast)
                cache.raster = {};
            if (cache.raster.isValid() && cache.raster.getWidth() >= mw && cache.raster.getHeight() >= mh)
                cache.raster.clear ({ 0, 0, mw, mh });
            else
                cache.raster = juce::Image (juce::Image::SingleChannel,
                                            std::max (mw, cache.raster.isValid() ? cache.raster.getWidth() : 0),
                                            std::max (mh, cache.raster.isValid() ? cache.raster.getHeight() : 0),
                                            true, juce::SoftwareImageType());
            {
                juce::Graphics g (cache.raster);
                g.reduceClipRegion (0, 0, mw, mh);
                g.setColour (juce::Colours::white);
                g.fillPath (path, toMask);
            }

            cache.bytes.resize ((size_t) mw * (size_t) mh);
            const juce::Image::BitmapData bits (cache.raster, 0, 0, mw, mh, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < mh; ++y)
            {
                const auto* line = bits.getLinePointer (y);
                auto* row = cache.bytes.data() + (size_t) y * (size_t) mw;
                if (bits.pixelStride == 1)
                    std::memcpy (row, line, (size_t) mw);
                else
                    for (int x = 0; x < mw; ++x)
                        row[x] = line[(size_t) x * (size_t) bits.pixelStride];
            }
        }

       #if defined(__SSE2__)
        // boxBlur on eight lines at once, interleaved (sample j of line i at
        // j * 8 + i): each line takes the same float steps in the same order
        // as alone, so the same values, without waiting on one running sum
        // per sample.
        void boxBlurEightLines (float* lines, int n, int radius, float* scratch) noexcept
        {
            const auto norm = _mm_set1_ps (1.0f / (float) (2 * radius + 1));
            const auto at = [lines] (int j, int half) { return _mm_loadu_ps (lines + (size_t) j * 8 + (size_t) half * 4); };
            for (int pass = 0; pass < 3; ++pass)
            {
                auto sumLow = _mm_setzero_ps(), sumHigh = _mm_setzero_ps();
                for (int i = -radius; i <= radius; ++i)
                    if (i >= 0 && i < n)
                    {
                        sumLow = _mm_add_ps (sumLow, at (i, 0));
                        sumHigh = _mm_add_ps (sumHigh, at (i, 1));
                    }

                for (int j = 0; j < n; ++j)
                {
                    _mm_storeu_ps (scratch + (size_t) j * 8, _mm_mul_ps (sumLow, norm));
                    _mm_storeu_ps (scratch + (size_t) j * 8 + 4, _mm_mul_ps (sumHigh, norm));
                    if (j + radius + 1 < n)
                    {
                        sumLow = _mm_add_ps (sumLow, at (j + radius + 1, 0));
                        sumHigh = _mm_add_ps (sumHigh, at (j + radius + 1, 1));
                    }
                    if (j - radius >= 0)
                    {
                        sumLow = _mm_sub_ps (sumLow, at (j - radius, 0));
                        sumHigh = _mm_sub_ps (sumHigh, at (j - radius, 1));
                    }
                }
                std::memcpy (lines, scratch, (size_t) n * 8 * sizeof (float));
            }
        }

        // The rows, then the columns, of a mask, eight lines at a time.
        void blurMaskInLanes (ShadowCache& cache, float* values, int mw, int mh, int radius)
        {
            const auto longest = (size_t) std::max (mw, mh);
            cache.lanes.resize (longest * 8);
            cache.scratch.resize (longest * 8);
            auto* lanes = cache.lanes.data();
            const auto at = [values, mw] (int x, int y) -> float& { return values[(size_t) y * (size_t) mw + (size_t) x]; };

            for (int y0 = 0; y0 < mh; y0 += 8)
            {
                const int count = std::min (8, mh - y0);
                std::fill (lanes, lanes + (size_t) mw * 8, 0.0f);
                for (int i = 0; i < count; ++i)
                    for (int x = 0; x < mw; ++x)
                        lanes[(size_t) x * 8 + (size_t) i] = at (x, y0 + i);
                boxBlurEightLines (lanes, mw, radius, cache.scratch.data());
                for (int i = 0; i < count; ++i)
                    for (int x = 0; x < mw; ++x)
                        at (x, y0 + i) = lanes[(size_t) x * 8 + (size_t) i];
            }

            for (int x0 = 0; x0 < mw; x0 += 8)
            {
                const auto count = (size_t) std::min (8, mw - x0);
                std::fill (lanes, lanes + (size_t) mh * 8, 0.0f);
                for (int y = 0; y < mh; ++y)
                    std::memcpy (lanes + (size_t) y * 8, &at (x0, y), count * sizeof (float));
                boxBlurEightLines (lanes, mh, radius, cache.scratch.data());
                for (int y = 0; y < mh; ++y)
                    std::memcpy (&at (x0, y), lanes + (size_t) y * 8, count * sizeof (float));
            }
        }
       #endif

        template <typename Entries>
        auto& leastRecentlyUsed (Entries& entries)
        {
            return *std::min_element (entries.begin(), entries.end(),
                                      [] (const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        }

        const std::vector<float>& blurredMask (const juce::Path& path, const juce::AffineTransform& toMask,
                                               int mw, int mh, int radius)
        {
            auto& cache = shadowCache();
            const auto use = ++cache.uses;

            if (RenderPaths::fast)
                for (auto& source : cache.sources)
                    if (auto& m = cache.masks[source.mask];
                        source.generation != 0 && m.generation == source.generation && m.width == mw && m.height == mh
                        && source.radius == radius && source.toMask == toMask && source.path == path)
                    {
                        source.lastUse = m.lastUse = use;
                        return m.values;
                    }

            rasterise (cache, path, toMask, mw, mh);

            const auto remember = [&cache, &path, &toMask, radius, use] (const ShadowMask& m)
            {
                if (! RenderPaths::fast)
                    return;
                auto& source = leastRecentlyUsed (cache.sources);
                source.path = path;
                source.toMask = toMask;
                source.radius = radius;
                source.mask = (size_t) (&m - cache.masks.data());
                source.generation = m.generation;
                source.lastUse = use;
            };

            if (RenderPaths::fast)
                for (auto& m : cache.masks)
                    if (m.width == mw && m.height == mh && m.radius == radius && m.bytes == cache.bytes)
                    {
                        m.lastUse = use;
                        remember (m);
                        return m.values;
                    }

            // The one used longest ago makes way.
            auto& m = leastRecentlyUsed (cache.masks);
            m.width = mw;
            m.height = mh;
            m.radius = radius;
            m.lastUse = use;
            m.generation = ++cache.generations;
            remember (m);
            m.bytes = cache.bytes;
            const auto count = m.bytes.size();
            m.values.resize (count);
            for (size_t i = 0; i < count; ++i)
                m.values[i] = (float) m.bytes[i] / 255.0f;

            if (radius > 0)
            {
               #if defined(__SSE2__)
                if (RenderPaths::fast)
                {
                    blurMaskInLanes (cache, m.values.data(), mw, mh, radius);
                    return m.values;
                }
               #endif
                cache.scratch.resize ((size_t) std::max (mw, mh));
                for (int y = 0; y < mh; ++y)
                    boxBlur (m.values.data() + (size_t) y * (size_t) mw, mw, 1, radius, cache.scratch.data());
                for (int x = 0; x < mw; ++x)
                    boxBlur (m.values.data() + x, mh, mw, radius, cache.scratch.data());
            }
            return m.values;
        }

        // One pixel of the shadow: its colour mixed in by k, alpha raised to k.
        inline void shadePixel (juce::uint8* p, float k, int cr, int cg, int cb, bool hasAlpha) noexcept
        {
            auto blend = [k] (int c, int d) { return clampByte ((int) ((float) (c - d) * k + (float) d + 0.5f)); };
            p[0] = blend (cb, p[0]); // blue, green, red, alpha
            p[1] = blend (cg, p[1]);
            p[2] = blend (cr, p[2]);
            if (hasAlpha)
                p[3] = (juce::uint8) std::max ((int) p[3], (int) (k * 255.0f));
        }

       #if defined(__SSE2__)
        // Four ARGB pixels at a time in the same float steps as shadePixel;
        // the saturating packs are its clamp, and pixels under the threshold
        // keep their bytes. Returns the pixels done.
        int shadeRowFour (juce::uint32* pixels, const float* row, int width, float strength,
                          int cr, int cg, int cb) noexcept
        {
            const auto s = _mm_set1_ps (strength);
            const auto threshold = _mm_set1_ps (0.001f);
            const auto half = _mm_set1_ps (0.5f);
            const auto full = _mm_set1_ps (255.0f);
            const auto byte = _mm_set1_epi32 (255);
            const auto alphaByte = _mm_set1_epi32 ((int) 0xff000000u);
            const auto blue = _mm_set1_epi32 (cb), green = _mm_set1_epi32 (cg), red = _mm_set1_epi32 (cr);

            int x = 0;
            for (; x + 4 <= width; x += 4)
            {
                const auto k = _mm_mul_ps (s, _mm_loadu_ps (row + x));
                const auto shaded = _mm_castps_si128 (_mm_cmpnlt_ps (k, threshold));
                if (_mm_movemask_epi8 (shaded) == 0)
                    continue;

                auto* p = reinterpret_cast<__m128i*> (pixels + x);
                const auto before = _mm_loadu_si128 (p);
                const auto mix = [&] (__m128i c, int shift)
                {
                    const auto d = _mm_and_si128 (_mm_srli_epi32 (before, shift), byte);
                    const auto v = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_cvtepi32_ps (_mm_sub_epi32 (c, d)), k),
                                                           _mm_cvtepi32_ps (d)), half);
                    return _mm_cvttps_epi32 (v);
                };
                const auto b = mix (blue, 0), g = mix (green, 8), r = mix (red, 16);
                const auto a = _mm_cvttps_epi32 (_mm_mul_ps (k, full));

                // Bytes b0..b3 r0..r3 g0..g3 a0..a3, then interleaved to b g r a a pixel.
                const auto packed = _mm_packus_epi16 (_mm_packs_epi32 (b, r), _mm_packs_epi32 (g, a));
                const auto pairs = _mm_unpacklo_epi8 (packed, _mm_srli_si128 (packed, 8));
                auto after = _mm_unpacklo_epi16 (pairs, _mm_srli_si128 (pairs, 8));
                after = _mm_or_si128 (_mm_andnot_si128 (alphaByte, after), _mm_and_si128 (alphaByte, _mm_max_epu8 (after, before)));
                _mm_storeu_si128 (p, _mm_or_si128 (_mm_and_si128 (shaded, after), _mm_andnot_si128 (shaded, before)));
            }
            return x;
        }

        // The same eight pixels at a time, where the processor has 256-bit
        // lanes: the packs and unpacks work within each 128-bit half, as the
        // four-pixel steps do.
        __attribute__ ((target ("avx2")))
        int shadeRowEight (juce::uint32* pixels, const float* row, int width, float strength,
                           int cr, int cg, int cb) noexcept
        {
            const auto s = _mm256_set1_ps (strength);
            const auto threshold = _mm256_set1_ps (0.001f);
            const auto half = _mm256_set1_ps (0.5f);
            const auto full = _mm256_set1_ps (255.0f);
            const auto byte = _mm256_set1_epi32 (255);
            const auto alphaByte = _mm256_set1_epi32 ((int) 0xff000000u);
            const auto blue = _mm256_set1_epi32 (cb), green = _mm256_set1_epi32 (cg), red = _mm256_set1_epi32 (cr);

            int x = 0;
            for (; x + 8 <= width; x += 8)
            {
                const auto k = _mm256_mul_ps (s, _mm256_loadu_ps (row + x));
                const auto shaded = _mm256_castps_si256 (_mm256_cmp_ps (k, threshold, _CMP_NLT_US));
                if (_mm256_testz_si256 (shaded, shaded))
                    continue;

                auto* p = reinterpret_cast<__m256i*> (pixels + x);
                const auto before = _mm256_loadu_si256 (p);
                const auto d0 = _mm256_and_si256 (before, byte);
                const auto d1 = _mm256_and_si256 (_mm256_srli_epi32 (before, 8), byte);
                const auto d2 = _mm256_and_si256 (_mm256_srli_epi32 (before, 16), byte);
                const auto b = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_sub_epi32 (blue, d0)), k),
                                                                                  _mm256_cvtepi32_ps (d0)), half));
                const auto g = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_sub_epi32 (green, d1)), k),
                                                                                  _mm256_cvtepi32_ps (d1)), half));
                const auto r = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_sub_epi32 (red, d2)), k),
                                                                                  _mm256_cvtepi32_ps (d2)), half));
                const auto a = _mm256_cvttps_epi32 (_mm256_mul_ps (k, full));

                const auto packed = _mm256_packus_epi16 (_mm256_packs_epi32 (b, r), _mm256_packs_epi32 (g, a));
                const auto pairs = _mm256_unpacklo_epi8 (packed, _mm256_srli_si256 (packed, 8));
                auto after = _mm256_unpacklo_epi16 (pairs, _mm256_srli_si256 (pairs, 8));
                after = _mm256_or_si256 (_mm256_andnot_si256 (alphaByte, after), _mm256_and_si256 (alphaByte, _mm256_max_epu8 (after, before)));
                _mm256_storeu_si256 (p, _mm256_blendv_epi8 (before, after, shaded));
            }
            return x;
        }
       #endif
    }

    void softShadow (juce::Image& target, float scale, const juce::Path& path, juce::Colour colour,
                     float blur, juce::Point<float> offset, juce::Rectangle<int> clip)
    {
        if (! target.isValid() || target.getFormat() == juce::Image::SingleChannel
            || ! (scale > 0.0f) || path.isEmpty())
            return;

        const auto s = blur * 0.5f * scale;
        const auto margin = (int) std::ceil (3.0f * std::max (0.0f, s)) + 2;
        const auto bounds = path.getBounds();
        const auto shape = juce::Rectangle<float> ((bounds.getX() + offset.x) * scale, (bounds.getY() + offset.y) * scale,
                                                   bounds.getWidth() * scale, bounds.getHeight() * scale)
                               .getSmallestIntegerContainer();

        const juce::Rectangle<int> maskArea (shape.getX() - margin, shape.getY() - margin,
                                             std::max (0, shape.getWidth() + 2 * margin),
                                             std::max (0, shape.getHeight() + 2 * margin));
        auto dest = maskArea.getIntersection (target.getBounds());
        if (clip.getWidth() > 0 && clip.getHeight() > 0)
            dest = dest.getIntersection (clip);
        if (dest.isEmpty() || maskArea.isEmpty())
            return;

        const int mw = maskArea.getWidth();
        const auto toMask = juce::AffineTransform::translation (offset.x, offset.y)
                                .scaled (scale)
                                .translated ((float) -maskArea.getX(), (float) -maskArea.getY());
        const auto& values = blurredMask (path, toMask, mw, maskArea.getHeight(), shadowBoxRadius (s));

        const auto strength = (float) colour.getAlpha() / 255.0f;
        const int cr = colour.getRed(), cg = colour.getGreen(), cb = colour.getBlue();
        juce::Image::BitmapData out (target, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(),
                                     juce::Image::BitmapData::readWrite);
        const bool hasAlpha = target.getFormat() == juce::Image::ARGB;
        const auto stride = (size_t) out.pixelStride;

        for (int y = 0; y < dest.getHeight(); ++y)
        {
            const auto* row = values.data() + (size_t) (dest.getY() + y - maskArea.getY()) * (size_t) mw
                                            + (size_t) (dest.getX() - maskArea.getX());
            auto* line = out.getLinePointer (y);
            int x = 0;
           #if defined(__SSE2__)
            if (RenderPaths::fast && hasAlpha && stride == 4)
            {
                auto* pixels = reinterpret_cast<juce::uint32*> (line);
                if (RenderPaths::wideLanes && wideLanesAvailable())
                    x = shadeRowEight (pixels, row, dest.getWidth(), strength, cr, cg, cb);
                x += shadeRowFour (pixels + x, row + x, dest.getWidth() - x, strength, cr, cg, cb);
            }
           #endif
            for (; x < dest.getWidth(); ++x)
            {
                const auto k = strength * row[x];
                if (k >= 0.001f)
                    shadePixel (line + (size_t) x * stride, k, cr, cg, cb, hasAlpha);
            }
        }
    }

    //==============================================================================
    juce::ColourGradient glowGradient (float strength)
    {
        constexpr juce::uint32 glow = 0xD6E4FF; // cool light from the top left
        juce::ColourGradient gradient (withAlphaFraction (glow, 0.05f * strength), 0.0f, 0.0f,
                                       withAlphaFraction (glow, 0.0f), 748.8f, 736.0f, false);
        gradient.addColour (0.22, withAlphaFraction (glow, 0.022f * strength));
        gradient.addColour (0.48, withAlphaFraction (glow, 0.006f * strength));
        return gradient;
    }

    namespace
    {
        // The fills the grounds are made of: on a plain context, or through a
        // Cv whose gradients take the faster route to the same pixels.
        struct GroundFills
        {
            juce::Graphics& g;
            FaceCv* cv = nullptr;

            void colour (juce::Colour c, juce::Rectangle<float> r) const
            {
                g.setColour (c);
                g.fillRect (r);
            }

            void gradient (const juce::ColourGradient& shade, juce::Rectangle<float> r) const
            {
                if (cv != nullptr)
                    return fillLinearGradient (*cv, r, shade);
                g.setGradientFill (shade);
                g.fillRect (r);
            }
        };

        void glowOn (const GroundFills& fills, juce::Rectangle<float> r)
        {
            // On whole pixels, the ground and the glow over it in one pass.
            if (fills.cv != nullptr && fillAlignedLinearGradientOver (*fills.cv, r, juce::Colour (0xff04060bu), glowGradient (1.0f)))
                return;
            fills.colour (juce::Colour (0xff04060bu), r); // the face's ground
            fills.gradient (glowGradient (1.0f), r);
        }

        void clippedBandOn (const GroundFills& fills, juce::Rectangle<float> r)
        {
            // Redraws, inside any rectangle, the shadow under the header (36..43)
            // and the line above the bottom strip (531..532).
            const auto left = std::max (0.0f, r.getX());
            const auto width = std::min (1040.0f, r.getRight()) - left;
            if (width <= 0.0f)
                return;

            if (const auto top = std::max (36.0f, r.getY()), height = std::min (43.0f, r.getBottom()) - top; height > 0.0f)
            {
                juce::ColourGradient shade (juce::Colour (0x8c000000u), 0.0f, 36.0f, juce::Colour (0x00000000u), 0.0f, 43.0f, false);
                shade.addColour (0.3, juce::Colour (0x38000000u));
                fills.gradient (shade, { left, top, width, height });
            }

            if (const auto top = std::max (531.0f, r.getY()), height = std::min (532.0f, r.getBottom()) - top; height > 0.0f)
                fills.colour (juce::Colour (0xb2000000u), { left, top, width, height });
        }

        void verticalGradientOn (const GroundFills& fills, juce::Rectangle<float> r, bool raised)
        {
            juce::ColourGradient body (juce::Colour (0xff15181eu), 0.0f, r.getY(), juce::Colour (0xff0c0e12u), 0.0f, r.getBottom(), false);
            body.addColour (0.42, juce::Colour (0xff14161cu));
            // On whole pixels, the body and the glow over it in one pass.
            if (fills.cv == nullptr || ! fillAlignedLinearGradientOverVertical (*fills.cv, r, body, glowGradient (1.35f)))
            {
                fills.gradient (body, r);
                fills.gradient (glowGradient (1.35f), r);
            }

            if (raised)
            {
                fills.colour (juce::Colour (0xff272c35u), { r.getX(), r.getY(), r.getWidth(), 1.0f });
                fills.colour (juce::Colour (0x09ffffffu), { r.getX(), r.getY() + 1.0f, r.getWidth(), 1.0f });
            }
            else
            {
                fills.colour (juce::Colour (0x0fffffffu), { r.getX(), r.getY(), r.getWidth(), 1.0f });
                fills.colour (juce::Colour (0xff020306u), { r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f });
                fills.colour (juce::Colour (0x8c272c35u), { r.getX(), r.getBottom() - 2.0f, r.getWidth(), 1.0f });
            }
        }
    }

    void fillGlow (juce::Graphics& g, juce::Rectangle<float> r)              { glowOn ({ g }, r); }
    void fillGlow (FaceCv& cv, juce::Rectangle<float> r)                     { glowOn ({ cv.graphics(), &cv }, r); }
    void fillClippedBand (juce::Graphics& g, juce::Rectangle<float> r)       { clippedBandOn ({ g }, r); }
    void fillClippedBand (FaceCv& cv, juce::Rectangle<float> r)              { clippedBandOn ({ cv.graphics(), &cv }, r); }
    void fillVerticalGradient (juce::Graphics& g, juce::Rectangle<float> r, bool raised)  { verticalGradientOn ({ g }, r, raised); }
    void fillVerticalGradient (FaceCv& cv, juce::Rectangle<float> r, bool raised)         { verticalGradientOn ({ cv.graphics(), &cv }, r, raised); }

    //==============================================================================
    namespace
    {
        // The grain's hash of a pixel: a sum of two bytes, 0..510.
        inline int grainHashSum (juce::uint32 xTerm, juce::uint32 yTerm) noexcept
        {
            auto v = xTerm ^ yTerm;
            v ^= v >> 15;
            v *= 0x9E3779B1u;
            v ^= v >> 13;
            return (int) (((v >> 8) & 255u) + (v & 255u));
        }

        // The change of a pixel for each hash sum, and the sums from which it
        // reaches each step up and each step down; the change never falls as
        // the sum grows, so a pixel's change is the count of steps it passes.
        struct GrainSteps
        {
            static constexpr int maxSteps = 16;
            int deltas[511];
            int upFrom[maxSteps];   // sum at which the change first reaches +1, +2, ...
            int downTo[maxSteps];   // last sum at which the change is still -1, -2, ...
            int ups = 0, downs = 0;
            bool fewSteps = true;   // few enough to count on the vector path

            explicit GrainSteps (float amount) noexcept
            {
                for (int n = 0; n < 511; ++n)
                    deltas[n] = (int) std::lround (((float) n / 255.0f - 1.0f) * amount);

                const int top = std::min (255, deltas[510]);
                const int bottom = std::min (255, -deltas[0]);
                fewSteps = top <= maxSteps && bottom <= maxSteps;
                if (! fewSteps)
                    return;

                for (int step = 1; step <= top; ++step)
                    for (int n = 0; n < 511; ++n)
                        if (deltas[n] >= step) { upFrom[ups++] = n; break; }
                for (int step = 1; step <= bottom; ++step)
                    for (int n = 510; n >= 0; --n)
                        if (deltas[n] <= -step) { downTo[downs++] = n; break; }
            }
        };

        void addGrainToPixel (juce::uint8* p, int delta) noexcept
        {
            if (delta != 0)
                for (int c = 0; c < 3; ++c)
                    p[c] = clampByte (p[c] + delta);
        }

       #if defined(__SSE2__)
        inline __m128i multiplyLanes (__m128i a, __m128i b) noexcept
        {
            const auto even = _mm_mul_epu32 (a, b);
            const auto odd = _mm_mul_epu32 (_mm_srli_epi64 (a, 32), _mm_srli_epi64 (b, 32));
            return _mm_unpacklo_epi32 (_mm_shuffle_epi32 (even, _MM_SHUFFLE (0, 0, 2, 0)),
                                       _mm_shuffle_epi32 (odd, _MM_SHUFFLE (0, 0, 2, 0)));
        }

        // Four pixels at a time: the hash in vector lanes, the change counted
        // from the steps and added to blue, green and red with saturation,
        // which is the clamp to 0..255.
        int addGrainToRowFour (juce::uint32* row, int width, juce::uint32 firstX, juce::uint32 yTerm,
                               const GrainSteps& steps) noexcept
        {
            const auto xStep = _mm_set1_epi32 ((int) (4u * 0x85EBCA77u));
            auto xTerms = _mm_setr_epi32 ((int) (firstX * 0x85EBCA77u), (int) ((firstX + 1u) * 0x85EBCA77u),
                                          (int) ((firstX + 2u) * 0x85EBCA77u), (int) ((firstX + 3u) * 0x85EBCA77u));
            const auto h = _mm_set1_epi32 ((int) yTerm);
            const auto golden = _mm_set1_epi32 ((int) 0x9E3779B1u);
            const auto lowByte = _mm_set1_epi32 (255);
            const auto one = _mm_set1_epi32 (1);

            int x = 0;
            for (; x + 4 <= width; x += 4)
            {
                auto v = _mm_xor_si128 (xTerms, h);
                xTerms = _mm_add_epi32 (xTerms, xStep);
                v = _mm_xor_si128 (v, _mm_srli_epi32 (v, 15));
                v = multiplyLanes (v, golden);
                v = _mm_xor_si128 (v, _mm_srli_epi32 (v, 13));
                const auto n = _mm_add_epi32 (_mm_and_si128 (_mm_srli_epi32 (v, 8), lowByte), _mm_and_si128 (v, lowByte));

                auto up = _mm_setzero_si128();
                for (int i = 0; i < steps.ups; ++i)
                    up = _mm_add_epi32 (up, _mm_and_si128 (_mm_cmpgt_epi32 (n, _mm_set1_epi32 (steps.upFrom[i] - 1)), one));
                auto down = _mm_setzero_si128();
                for (int i = 0; i < steps.downs; ++i)
                    down = _mm_add_epi32 (down, _mm_and_si128 (_mm_cmplt_epi32 (n, _mm_set1_epi32 (steps.downTo[i] + 1)), one));

                // The count into blue, green and red; alpha keeps 0.
                up = _mm_or_si128 (_mm_or_si128 (up, _mm_slli_epi32 (up, 8)), _mm_slli_epi32 (up, 16));
                down = _mm_or_si128 (_mm_or_si128 (down, _mm_slli_epi32 (down, 8)), _mm_slli_epi32 (down, 16));

                auto* p = reinterpret_cast<__m128i*> (row + x);
                const auto pixels = _mm_loadu_si128 (p);
                _mm_storeu_si128 (p, _mm_subs_epu8 (_mm_adds_epu8 (pixels, up), down));
            }
            return x;
        }

        // The same eight pixels at a time, where the processor has 256-bit lanes.
        __attribute__ ((target ("avx2")))
        int addGrainToRowEight (juce::uint32* row, int width, juce::uint32 firstX, juce::uint32 yTerm,
                                const GrainSteps& steps) noexcept
        {
            auto xTerms = _mm256_mullo_epi32 (_mm256_add_epi32 (_mm256_set1_epi32 ((int) firstX), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)),
                                              _mm256_set1_epi32 ((int) 0x85EBCA77u));
            const auto xStep = _mm256_set1_epi32 ((int) (8u * 0x85EBCA77u));
            const auto h = _mm256_set1_epi32 ((int) yTerm);
            const auto golden = _mm256_set1_epi32 ((int) 0x9E3779B1u);
            const auto lowByte = _mm256_set1_epi32 (255);
            const auto toColourBytes = _mm256_setr_epi8 (0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
                                                         0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);

            int x = 0;
            for (; x + 8 <= width; x += 8)
            {
                auto v = _mm256_xor_si256 (xTerms, h);
                xTerms = _mm256_add_epi32 (xTerms, xStep);
                v = _mm256_xor_si256 (v, _mm256_srli_epi32 (v, 15));
                v = _mm256_mullo_epi32 (v, golden);
                v = _mm256_xor_si256 (v, _mm256_srli_epi32 (v, 13));
                const auto n = _mm256_add_epi32 (_mm256_and_si256 (_mm256_srli_epi32 (v, 8), lowByte), _mm256_and_si256 (v, lowByte));

                // Each step passed subtracts a true compare (minus one).
                auto up = _mm256_setzero_si256();
                for (int i = 0; i < steps.ups; ++i)
                    up = _mm256_sub_epi32 (up, _mm256_cmpgt_epi32 (n, _mm256_set1_epi32 (steps.upFrom[i] - 1)));
                auto down = _mm256_setzero_si256();
                for (int i = 0; i < steps.downs; ++i)
                    down = _mm256_sub_epi32 (down, _mm256_cmpgt_epi32 (_mm256_set1_epi32 (steps.downTo[i] + 1), n));

                // The count's low byte into blue, green and red; alpha keeps 0.
                up = _mm256_shuffle_epi8 (up, toColourBytes);
                down = _mm256_shuffle_epi8 (down, toColourBytes);

                auto* p = reinterpret_cast<__m256i*> (row + x);
                const auto pixels = _mm256_loadu_si256 (p);
                _mm256_storeu_si256 (p, _mm256_subs_epu8 (_mm256_adds_epu8 (pixels, up), down));
            }
            return x;
        }
       #endif
    }

    namespace
    {
        // One row's grain: width pixels from column firstX of pixel row y,
        // line at the first of them.
        void addGrainToRow (juce::uint8* line, int pixelStride, int firstX, int y, int width, const GrainSteps& steps) noexcept
        {
            const auto h = (juce::uint32) y * 0xC2B2AE3Du;
            int x = 0;
           #if defined(__SSE2__)
            if (steps.fewSteps && pixelStride == 4)
            {
                auto* row = reinterpret_cast<juce::uint32*> (line);
                if (RenderPaths::wideLanes && wideLanesAvailable())
                    x = addGrainToRowEight (row, width, (juce::uint32) firstX, h, steps);
                x += addGrainToRowFour (row + x, width - x, (juce::uint32) (firstX + x), h, steps);
            }
           #endif
            for (auto* p = line + x * pixelStride; x < width; ++x, p += pixelStride)
                addGrainToPixel (p, steps.deltas[grainHashSum ((juce::uint32) (firstX + x) * 0x85EBCA77u, h)]);
        }
    }

    void addGrain (juce::Image& image, juce::Rectangle<int>& r, float amount)
    {
        r = r.getIntersection (image.getBounds());
        if (r.isEmpty() || ! (amount > 0.0f) || image.getFormat() == juce::Image::SingleChannel)
            return;

        // The change depends only on the hash's 0..510 sum: one table per call
        // keeps the rounding out of the pixel loop.
        const GrainSteps steps (amount);

        juce::Image::BitmapData bits (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                      juce::Image::BitmapData::readWrite);
        for (int y = 0; y < r.getHeight(); ++y)
            addGrainToRow (bits.getLinePointer (y), bits.pixelStride, r.getX(), r.getY() + y, r.getWidth(), steps);
    }

    juce::Range<int> fillGlowWithGrain (FaceCv& cv, juce::Rectangle<float> r, juce::Range<int> grainRows, float amount)
    {
        const int imageWidth = cv.target != nullptr ? cv.target->getWidth() : 0;
        juce::Range<int> grained;
        std::unique_ptr<GrainSteps> steps;
        if (amount > 0.0f)
            steps = std::make_unique<GrainSteps> (amount);

        // Each row takes its grain while it is still in the cache, when the
        // glow spans the image's full width there.
        const auto grainRow = [&] (juce::uint32* line, int y, int x, int width)
        {
            if (steps == nullptr || x != 0 || width != imageWidth || ! grainRows.contains (y))
                return;
            addGrainToRow (reinterpret_cast<juce::uint8*> (line), 4, 0, y, width, *steps);
            grained = grained.isEmpty() ? juce::Range<int> (y, y + 1) : grained.getUnionWith (juce::Range<int> (y, y + 1));
        };
        if (fillAlignedLinearGradientOver (cv, r, juce::Colour (0xff04060bu), glowGradient (1.0f), grainRow))
            return grained;

        fillGlow (cv, r);
        return {};
    }
}
