/*
 * Paints a blurred shadow of a path into an image. The path is rasterised into a single-channel
 * mask with a margin around it, and that mask is blurred by three box passes along its rows and
 * then its columns. Each target pixel then moves toward the shadow colour by its blurred coverage
 * times the colour's alpha. Blurred masks are kept per thread in a small least-recently-used
 * cache, found again by the same path and transform or by identical rasterised bytes. Where lanes
 * are built and fast routes are on, the blur and the shading run several lines or pixels a step in
 * the plain loops' own float order, so the pixels match.
 */
#include "ui/render/SoftShadow.h"

#include "ui/render/Form.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/render/Lanes.h"

namespace pelorbank::ui
{
    namespace
    {
        juce::uint8 clampByte (int v) noexcept
        {
            return (juce::uint8) juce::jlimit (0, 255, v);
        }
    }

    // Three running-sum passes in place over n samples spaced stride apart, and scratch must hold
    // n floats. Samples outside 0..n-1 count as zero while the divisor stays 2 * radius + 1, so
    // the ends fade. Example, radius 1 over 3, 0, 0: the first pass gives 1, 1, 0.
    void boxBlur (float* samples, int n, int stride, int radius, float* scratch) noexcept
    {
        if (n <= 0 || radius <= 0)
            return;

        const auto norm = 1.0f / (float) (2 * radius + 1);
        for (int pass = 0; pass < 3; ++pass)
        {
            float sum = 0.0f;
            // The first window, -radius..radius, takes only the samples inside the line.
            for (int i = -radius; i <= radius; ++i)
                if (i >= 0 && i < n)
                    sum += samples[(size_t) i * (size_t) stride];

            for (int j = 0; j < n; ++j)
            {
                // Output goes to scratch, not in place, because samples behind j are still to be
                // subtracted from the running sum.
                scratch[j] = sum * norm;
                // The window slides one on: the sample entering at j + radius + 1 is added and the
                // one leaving at j - radius taken away, each only when it lies inside the line.
                if (j + radius + 1 < n)
                    sum += samples[(size_t) (j + radius + 1) * (size_t) stride];
                if (j - radius >= 0)
                    sum -= samples[(size_t) (j - radius) * (size_t) stride];
            }

            for (int j = 0; j < n; ++j)
                samples[(size_t) j * (size_t) stride] = scratch[j];
        }
    }

    // Example: blurPixels 2 gives floor (sqrt (17) * 0.5) = 2; blurPixels 0.5 gives floor (0.71) =
    // 0, raised to 1. Values of 0.3 or less, and NaN, give 0, which leaves the mask unblurred.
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
            // Radius -1 marks an entry never filled; no request matches it, since requested radii
            // are never negative.
            int width = 0, height = 0, radius = -1;
            std::uint64_t lastUse = 0;
            // A source pointing here matches only while the generation it recorded equals this
            // one, so refilling the entry for another shape orphans those sources.
            std::uint64_t generation = 0; // new each time the entry is filled
            std::vector<juce::uint8> bytes;
            // Blurred coverage from 0 to 1, width floats a row, row after row.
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
            // Index into the cache's masks of the mask this source made or matched.
            size_t mask = 0;
            std::uint64_t generation = 0; // the mask's, when it was made; 0 for none
            std::uint64_t lastUse = 0;
        };

        // There are twice as many source slots as masks, since several paths or transforms may
        // lead to one mask's bytes.
        struct ShadowMaskCache
        {
            static constexpr size_t size = 24; // the face's keys and dial bodies, tags, pill and card
            std::array<ShadowMask, size> masks;
            std::array<ShadowSource, 2 * size> sources;
            // uses ticks once per blurredMask call and stamps lastUse; generations ticks once per
            // fill, starting at 1, so 0 can mean none.
            std::uint64_t uses = 0, generations = 0;
            juce::Image raster;                // kept, so a warm shadow makes no image
            // The latest rasterisation, mw * mh bytes row by row, compared against the kept masks.
            std::vector<juce::uint8> bytes;
            std::vector<float> lanes, scratch;
        };

        // thread_local gives each painting thread its own cache without locking.
        ShadowMaskCache& shadowMaskCache()
        {
            thread_local ShadowMaskCache cache;
            return cache;
        }

        // The path's coverage into cache.bytes, through a kept single-channel
        // image cleared and clipped to the mask's size: the same bytes as a
        // new image of exactly that size.
        void rasterise (ShadowMaskCache& cache, const juce::Path& path, const juce::AffineTransform& toMask, int mw, int mh)
        {
            // With fast routes off the kept image is dropped, so each shadow rasterises into a new
            // image of exactly the mask's size.
            if (! render::fastRoutes())
                cache.raster = {};
            // A kept image at least as large is reused with only its mw by mh corner cleared;
            // otherwise it grows to cover the old and the new size in each direction.
            if (cache.raster.isValid() && cache.raster.getWidth() >= mw && cache.raster.getHeight() >= mh)
                cache.raster.clear ({ 0, 0, mw, mh });
            else
                cache.raster = juce::Image (juce::Image::SingleChannel,
                                            std::max (mw, cache.raster.isValid() ? cache.raster.getWidth() : 0),
                                            std::max (mh, cache.raster.isValid() ? cache.raster.getHeight() : 0),
                                            true, juce::SoftwareImageType());
            {
                juce::Graphics g (cache.raster);
                // The clip keeps a larger kept image from taking coverage outside the cleared
                // corner.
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

       #if PELORBANK_RENDER_LANES
        // boxBlur on eight lines at once, interleaved (sample j of line i at
        // j * 8 + i): each line takes the same float steps in the same order
        // as alone, so the same values, without waiting on one running sum
        // per sample.
        void boxBlurEightLines (float* lines, int n, int radius, float* scratch) noexcept
        {
            // Each 128-bit half carries four of the eight lines and follows boxBlur's steps
            // exactly: start at 0, add in index order, multiply the sum by norm.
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
                    // Scratch must hold n * 8 floats; the pass's input stays intact until all
                    // eight lines are copied back.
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
        void blurMaskInLanes (ShadowMaskCache& cache, float* values, int mw, int mh, int radius)
        {
            // Both buffers hold eight lines of the longer side, so one size serves rows and
            // columns.
            const auto longest = (size_t) std::max (mw, mh);
            cache.lanes.resize (longest * 8);
            cache.scratch.resize (longest * 8);
            auto* lanes = cache.lanes.data();
            const auto at = [values, mw] (int x, int y) -> float& { return values[(size_t) y * (size_t) mw + (size_t) x]; };

            // Rows first, then columns, as on the plain path, so each value sees the same sums.
            // When fewer than eight rows remain, the spare lanes are zeros that are blurred and
            // thrown away.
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

            // Eight neighbouring columns already lie side by side in each row, so each mask row
            // copies straight into one interleaved sample.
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

        // On a tie the first entry wins, so entries never used, all at 0, are taken in order.
        template <typename Entries>
        auto& leastRecentlyUsed (Entries& entries)
        {
            return *std::min_element (entries.begin(), entries.end(),
                                      [] (const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        }

        // The returned reference is into a cache entry and holds until a later call on this thread
        // refills that entry. The lookups run cheapest first: a kept source with the same path and
        // transform, then a kept mask with the same bytes, then a fresh blur in the least recently
        // used entry.
        const std::vector<float>& blurredMask (const juce::Path& path, const juce::AffineTransform& toMask,
                                               int mw, int mh, int radius)
        {
            auto& cache = shadowMaskCache();
            const auto use = ++cache.uses;

            // A source counts only while its mask still has the generation it recorded; sizes,
            // radius and transform are compared before the path.
            if (render::fastRoutes())
                for (auto& source : cache.sources)
                    if (auto& m = cache.masks[source.mask];
                        source.generation != 0 && m.generation == source.generation && m.width == mw && m.height == mh
                        && source.radius == radius && source.toMask == toMask && source.path == path)
                    {
                        source.lastUse = m.lastUse = use;
                        return m.values;
                    }

            rasterise (cache, path, toMask, mw, mh);

            // Records, in the source slot used longest ago, that this path and transform led to
            // mask m, so the next identical call skips rasterising. With fast routes off nothing
            // is recorded.
            const auto remember = [&cache, &path, &toMask, radius, use] (const ShadowMask& m)
            {
                if (! render::fastRoutes())
                    return;
                auto& source = leastRecentlyUsed (cache.sources);
                source.path = path;
                source.toMask = toMask;
                source.radius = radius;
                source.mask = (size_t) (&m - cache.masks.data());
                source.generation = m.generation;
                source.lastUse = use;
            };

            // The same size, radius and bytes blur to the same values, so a match returns the kept
            // blur.
            if (render::fastRoutes())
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
            // A new generation orphans every source pointing at this entry's old contents.
            m.generation = ++cache.generations;
            // Only the entry's index and generation are recorded, so the bytes being copied in
            // afterwards does not matter.
            remember (m);
            m.bytes = cache.bytes;
            const auto count = m.bytes.size();
            m.values.resize (count);
            // Bytes become 0..1: 255 gives 1.0, 128 about 0.502.
            for (size_t i = 0; i < count; ++i)
                m.values[i] = (float) m.bytes[i] / 255.0f;

            if (radius > 0)
            {
               #if PELORBANK_RENDER_LANES
                if (render::fastRoutes())
                {
                    blurMaskInLanes (cache, m.values.data(), mw, mh, radius);
                    return m.values;
                }
               #endif
                // The plain path blurs each row, then each column with stride mw, in place with
                // one line of scratch.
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
            // (c - d) * k + d, rounded by adding 0.5 and truncating, then clamped. Example: shadow
            // blue 0 over 200 at k 0.5 gives -100 + 200 + 0.5 = 100.5, so 100.
            auto blend = [k] (int c, int d) { return clampByte ((int) ((float) (c - d) * k + (float) d + 0.5f)); };
            p[0] = blend (cb, p[0]); // blue, green, red, alpha
            p[1] = blend (cg, p[1]);
            p[2] = blend (cr, p[2]);
            // Alpha only rises, to the larger of the old alpha and k * 255 truncated. Three-byte
            // pixels keep their bytes beyond red.
            if (hasAlpha)
                p[3] = (juce::uint8) std::max ((int) p[3], (int) (k * 255.0f));
        }

       #if PELORBANK_RENDER_LANES
        // Four or eight ARGB pixels at a time in the same float steps as
        // shadePixel; the saturating packs are its clamp, and pixels under
        // the threshold keep their bytes. Returns the pixels done.
        template <typename L>
        int shadeRow (juce::uint32* pixels, const float* row, int width, float strength, int cr, int cg, int cb) noexcept
        {
            const auto s = L::splat (strength);
            const auto threshold = L::splat (0.001f);
            const auto half = L::splat (0.5f);
            const auto full = L::splat (255.0f);
            const auto byte = L::splat32 (255);
            const auto alphaByte = L::splat32 ((int) 0xff000000u);
            const auto blue = L::splat32 (cb), green = L::splat32 (cg), red = L::splat32 (cr);

            int x = 0;
            for (; x + L::width <= width; x += L::width)
            {
                // k is strength times coverage, as in the scalar loop; a group with every k under
                // 0.001 is skipped before its pixels are loaded.
                const auto k = L::mul (s, L::load (row + x));
                const auto shaded = L::notLess (k, threshold);
                if (L::none (shaded))
                    continue;

                const auto before = L::load (static_cast<const void*> (pixels + x));
                // Blue, green and red are the low three bytes of each little-endian ARGB pixel, in
                // shadePixel's byte order.
                const auto d0 = L::bitAnd (before, byte);
                const auto d1 = L::bitAnd (L::template shiftRight32<8> (before), byte);
                const auto d2 = L::bitAnd (L::template shiftRight32<16> (before), byte);
                // Each channel keeps shadePixel's float order: the integer difference to float,
                // times k, plus d, plus 0.5, truncated.
                const auto b = L::truncate (L::add (L::add (L::mul (L::toFloat (L::sub32 (blue, d0)), k), L::toFloat (d0)), half));
                const auto g = L::truncate (L::add (L::add (L::mul (L::toFloat (L::sub32 (green, d1)), k), L::toFloat (d1)), half));
                const auto r = L::truncate (L::add (L::add (L::mul (L::toFloat (L::sub32 (red, d2)), k), L::toFloat (d2)), half));
                const auto a = L::truncate (L::mul (k, full));

                // Per 128 bits, bytes b0..b3 r0..r3 g0..g3 a0..a3, then interleaved to b g r a a pixel.
                const auto packed = L::packUnsigned16 (L::packSigned32 (b, r), L::packSigned32 (g, a));
                // Interleaving with the bytes eight on gives b g and r a pairs, and interleaving
                // those pairs gives b g r a per pixel. In eight lanes each 128-bit half holds its
                // own four pixels, so pixel order holds.
                const auto pairs = L::interleaveLow8 (packed, L::template shiftRightBytes<8> (packed));
                auto after = L::interleaveLow16 (pairs, L::template shiftRightBytes<8> (pairs));
                // Only the alpha byte takes the bytewise maximum with the old pixel.
                after = L::bitOr (L::bitAndNot (alphaByte, after), L::bitAnd (alphaByte, L::max8 (after, before)));
                // Lanes under the threshold keep their old bytes, as the scalar loop skips them.
                L::store (pixels + x, L::select (shaded, after, before));
            }
            return x;
        }

        // The 256-bit form, compiled with AVX2 enabled; softShadow calls it only where wide lanes
        // are on.
        template __attribute__ ((target ("avx2")))
        int shadeRow<render::Lanes8> (juce::uint32*, const float*, int, float, int, int, int) noexcept;
       #endif
    }

    void softShadow (juce::Image& target, float scale, const juce::Path& path, juce::Colour colour,
                     float blur, juce::Point<float> offset, juce::Rectangle<int> clip)
    {
        // An invalid or single-channel target, a scale that is not positive (NaN included) or an
        // empty path paints nothing.
        if (! target.isValid() || target.getFormat() == juce::Image::SingleChannel
            || ! (scale > 0.0f) || path.isEmpty())
            return;

        // s is the blur's spread in pixels. Example: blur 8 at scale 2 gives s = 8, a margin of
        // ceil (24) + 2 = 26 pixels, and a radius of floor (sqrt (257) * 0.5) = 8.
        const auto s = blur * 0.5f * scale;
        const auto margin = (int) std::ceil (3.0f * std::max (0.0f, s)) + 2;
        const auto bounds = path.getBounds();
        const auto shape = juce::Rectangle<float> ((bounds.getX() + offset.x) * scale, (bounds.getY() + offset.y) * scale,
                                                   bounds.getWidth() * scale, bounds.getHeight() * scale)
                               .getSmallestIntegerContainer();

        const juce::Rectangle<int> maskArea (shape.getX() - margin, shape.getY() - margin,
                                             std::max (0, shape.getWidth() + 2 * margin),
                                             std::max (0, shape.getHeight() + 2 * margin));
        // A clip of zero width or height means no clip.
        auto dest = maskArea.getIntersection (target.getBounds());
        if (clip.getWidth() > 0 && clip.getHeight() > 0)
            dest = dest.getIntersection (clip);
        if (dest.isEmpty() || maskArea.isEmpty())
            return;

        const int mw = maskArea.getWidth();
        // Offset, then scale, then the mask's corner moved to 0, 0: a shape moved by whole pixels
        // can reach the same transform, and so the same bytes.
        const auto toMask = juce::AffineTransform::translation (offset.x, offset.y)
                                .scaled (scale)
                                .translated ((float) -maskArea.getX(), (float) -maskArea.getY());
        // The reference stays valid through the loop, since nothing here calls blurredMask again.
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
           #if PELORBANK_RENDER_LANES
            // ARGB with four-byte pixels only: eight pixels a step where wide lanes are on, then
            // four on what remains. The scalar loop finishes the rest, with the same bytes on
            // every route.
            if (render::fastRoutes() && hasAlpha && stride == 4)
            {
                auto* pixels = reinterpret_cast<juce::uint32*> (line);
                if (render::wideLanes())
                    x = shadeRow<render::Lanes8> (pixels, row, dest.getWidth(), strength, cr, cg, cb);
                x += shadeRow<render::Lanes4> (pixels + x, row + x, dest.getWidth() - x, strength, cr, cg, cb);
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
}
