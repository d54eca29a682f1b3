#include "ui/render/juce705/Routes.h"

#if PELORBANK_JUCE705_ROUTES

#include "ui/render/GradientFills.h"

#include "ui/render/juce705/DeviceSpace.h"
#include "ui/render/Form.h"
#include "ui/render/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// Follows JUCE 7.0.5, juce_graphics/native/juce_RenderingHelpers.h: the
// gradient fills of SoftwareRendererSavedState::fillWithGradient
// (GradientPixelIterators::Linear and ::Radial, the edge table's iterate, the
// lookup table from ColourGradient::createLookupTable and PixelARGB::blend).
// The renderer fills a rectangle with a gradient through an edge table and
// one pixel at a time. This walks the same edge table with the same lookup
// table and the same index and blend arithmetic, and blends the fully covered
// runs four or eight pixels at a time.

namespace pelorbank::ui
{
    static_assert (sizeof (juce::PixelARGB) == sizeof (juce::uint32), "lookup colours are read as 32-bit words");

    namespace
    {
        // The gradient as the renderer places it on device pixels: half a pixel
        // back, its points moved instead when the transform is only a shift.
        std::pair<juce::ColourGradient, juce::AffineTransform> placedGradient (const DeviceSpace& space,
                                                                              const juce::ColourGradient& gradient)
        {
            auto shade = gradient;
            shade.multiplyOpacity (1.0f);
            auto transform = space.transform().translated (-0.5f, -0.5f);
            if (transform.isOnlyTranslation())
            {
                shade.point1.applyTransform (transform);
                shade.point2.applyTransform (transform);
                transform = {};
            }
            return { shade, transform };
        }

        // The lookup index of a pixel along a linear gradient, as the renderer computes it.
        struct LinearIndex
        {
            static constexpr int scaleBits = 12;

            LinearIndex (const juce::ColourGradient& gradient, const juce::AffineTransform& transform, int entries) noexcept
                : numEntries (entries)
            {
                auto p1 = gradient.point1;
                auto p2 = gradient.point2;

                if (! transform.isIdentity())
                {
                    auto p3 = juce::Line<float> (p2, p1).getPointAlongLine (0.0f, 100.0f);
                    p1.applyTransform (transform);
                    p2.applyTransform (transform);
                    p3.applyTransform (transform);
                    p2 = juce::Line<float> (p2, p3).findNearestPointTo (p1);
                }

                vertical = std::abs (p1.x - p2.x) < 0.001f;
                horizontal = std::abs (p1.y - p2.y) < 0.001f;

                if (vertical)
                {
                    scale = juce::roundToInt ((double) ((int64_t) numEntries << scaleBits) / (double) (p2.y - p1.y));
                    start = juce::roundToInt (p1.y * (float) scale);
                }
                else if (horizontal)
                {
                    scale = juce::roundToInt ((double) ((int64_t) numEntries << scaleBits) / (double) (p2.x - p1.x));
                    start = juce::roundToInt (p1.x * (float) scale);
                }
                else
                {
                    grad = (p2.getY() - p1.y) / (double) (p1.x - p2.x);
                    yTerm = p1.getY() - p1.x / grad;
                    scale = juce::roundToInt ((double) ((int64_t) numEntries << scaleBits) / (yTerm * grad - (p2.y * grad - p2.x)));
                    grad *= scale;
                }
            }

            void setY (int y) noexcept
            {
                if (vertical)
                    lineIndex = juce::jlimit (0, numEntries, (y * scale - start) >> scaleBits);
                else if (! horizontal)
                    start = juce::roundToInt ((y - yTerm) * grad);
            }

            int at (int x) const noexcept
            {
                return vertical ? lineIndex : juce::jlimit (0, numEntries, (x * scale - start) >> scaleBits);
            }

            const int numEntries;
            bool vertical = false, horizontal = false;
            int scale = 0, start = 0, lineIndex = 0;
            double grad = 0.0, yTerm = 0.0;
        };

       #if PELORBANK_RENDER_LANES
        // PixelARGB::blend of four or eight source pixels over as many
        // destination pixels: d * (256 - source alpha) >> 8 plus the source,
        // each byte on its own, saturated at 255 as the framework clamps.
        template <typename L>
        inline __attribute__ ((always_inline)) typename L::I blendPixels (typename L::I dest, typename L::I src) noexcept
        {
            const auto zero = L::zero();
            const auto full = L::splat16 (256);
            const auto d0 = L::interleaveLow8 (dest, zero), s0 = L::interleaveLow8 (src, zero);
            const auto d1 = L::interleaveHigh8 (dest, zero), s1 = L::interleaveHigh8 (src, zero);
            const auto low = L::add16 (L::template shiftRight16<8> (L::mulLow16 (d0, L::sub16 (full, L::spreadFourth16 (s0)))), s0);
            const auto high = L::add16 (L::template shiftRight16<8> (L::mulLow16 (d1, L::sub16 (full, L::spreadFourth16 (s1)))), s1);
            return L::packUnsigned16 (low, high);
        }

        template __attribute__ ((target ("avx2")))
        render::Lanes8::I blendPixels<render::Lanes8> (render::Lanes8::I, render::Lanes8::I) noexcept;

        // One colour blended over whole groups of four or eight pixels from x
        // on (replacing them when it is opaque); returns the pixels done.
        template <typename L>
        int blendColourRun (juce::uint32* pixels, int x, int end, juce::uint32 colour, bool opaque) noexcept
        {
            const int first = x;
            const auto src = L::splat32 ((int) colour);
            for (; x + L::width <= end; x += L::width)
                L::store (pixels + x, opaque ? src : blendPixels<L> (L::load (static_cast<const void*> (pixels + x)), src));
            return x - first;
        }

        template __attribute__ ((target ("avx2")))
        int blendColourRun<render::Lanes8> (juce::uint32*, int, int, juce::uint32, bool) noexcept;

        // The gradient's indexes for four or eight pixels of a row at a time,
        // in lanes with the same wrapping 32-bit products as one at a time.
        // The indexes move monotonically and slowly along a row: a group's
        // mostly fall within as many neighbouring entries, picked from one
        // load; a wider spread takes a gather.
        template <typename L>
        struct LaneIndexes
        {
            typename L::I step, position, last;
            int scale, start, numEntries;

            int indexAt (int px) const noexcept
            {
                const auto p = (int) ((juce::uint32) px * (juce::uint32) scale - (juce::uint32) start);
                return juce::jlimit (0, numEntries, p >> LinearIndex::scaleBits);
            }
        };

        // The indexes of a row from x on. (Free functions rather than members,
        // so that the eight-lane ones can be made for AVX2.)
        template <typename L>
        inline __attribute__ ((always_inline)) LaneIndexes<L> laneIndexesFrom (int x, const LinearIndex& index) noexcept
        {
            return { L::splat32 (L::width * index.scale),
                     L::sub32 (L::mulLow32 (L::add32 (L::splat32 (x), L::ramp32()), L::splat32 (index.scale)), L::splat32 (index.start)),
                     L::splat32 (index.numEntries),
                     index.scale, index.start, index.numEntries };
        }

        template __attribute__ ((target ("avx2")))
        LaneIndexes<render::Lanes8> laneIndexesFrom<render::Lanes8> (int, const LinearIndex&) noexcept;

        // The table's entries for the group of pixels from x on; call once per group, in order.
        template <typename L>
        inline __attribute__ ((always_inline)) typename L::I coloursOf (LaneIndexes<L>& lanes, const juce::uint32* table, int x) noexcept
        {
            const auto index = L::min32 (L::max32 (L::template shiftRightSigned32<LinearIndex::scaleBits> (lanes.position), L::zero()), lanes.last);
            lanes.position = L::add32 (lanes.position, lanes.step);
            const int firstIndex = lanes.indexAt (x), lastIndex = lanes.indexAt (x + L::width - 1);
            const int low = std::min (firstIndex, lastIndex);
            const auto* words = reinterpret_cast<const int*> (table);
            return std::max (firstIndex, lastIndex) - low < L::width && low + L::width <= lanes.numEntries + 1
                       ? L::gatherNear32 (words + low, L::sub32 (index, L::splat32 (low)))
                       : L::gather32 (words, index);
        }

        template __attribute__ ((target ("avx2")))
        render::Lanes8::I coloursOf<render::Lanes8> (LaneIndexes<render::Lanes8>&, const juce::uint32*, int) noexcept;

        // Two shortcuts give the blend's own bytes: an opaque colour replaces
        // any pixel (d * 1 >> 8 is 0), and over a group of pixels of the one
        // ground colour the blend of each entry is read from a table made over
        // that ground (the face's glow over its base).
        struct RunShortcuts
        {
            bool opaque = false;                  // every entry of the lookup has alpha 255
            const juce::uint32* overGround = nullptr; // the lookup blended over ground, or null
            juce::uint32 ground = 0;
        };

        // A linear gradient's lookup colours blended over whole groups of
        // four or eight pixels of a row from x on; returns the pixels done.
        template <typename L>
        int blendLinearRun (juce::uint32* pixels, int x, int end, const juce::uint32* lookup, const LinearIndex& index,
                            const RunShortcuts& shortcuts) noexcept
        {
            if (index.vertical)
                return blendColourRun<L> (pixels, x, end, lookup[index.lineIndex], shortcuts.opaque);

            const int first = x;
            const auto ground = L::splat32 ((int) shortcuts.ground);
            auto lanes = laneIndexesFrom<L> (x, index);
            for (; x + L::width <= end; x += L::width)
            {
                auto* p = pixels + x;
                if (shortcuts.opaque)
                {
                    L::store (p, coloursOf (lanes, lookup, x));
                    continue;
                }
                const auto dest = L::load (static_cast<const void*> (p));
                if (shortcuts.overGround != nullptr && L::all (L::equal32 (dest, ground)))
                    L::store (p, coloursOf (lanes, shortcuts.overGround, x));
                else
                    L::store (p, blendPixels<L> (dest, coloursOf (lanes, lookup, x)));
            }
            return x - first;
        }

        template __attribute__ ((target ("avx2")))
        int blendLinearRun<render::Lanes8> (juce::uint32*, int, int, const juce::uint32*, const LinearIndex&, const RunShortcuts&) noexcept;

        // Whole groups of a row from x on, the table's colours at their
        // indexes stored outright; returns the pixels done.
        template <typename L>
        int storeLinearRun (juce::uint32* pixels, int x, int end, const juce::uint32* table, const LinearIndex& index) noexcept
        {
            const int first = x;
            auto lanes = laneIndexesFrom<L> (x, index);
            for (; x + L::width <= end; x += L::width)
                L::store (pixels + x, coloursOf (lanes, table, x));
            return x - first;
        }

        template __attribute__ ((target ("avx2")))
        int storeLinearRun<render::Lanes8> (juce::uint32*, int, int, const juce::uint32*, const LinearIndex&) noexcept;

        // Whole groups of a row from x on, the table's colours at their
        // indexes blended over one ground colour and stored outright.
        template <typename L>
        int blendOverLinearRun (juce::uint32* pixels, int x, int end, const juce::uint32* table, juce::uint32 ground,
                                const LinearIndex& index) noexcept
        {
            const int first = x;
            const auto dest = L::splat32 ((int) ground);
            auto lanes = laneIndexesFrom<L> (x, index);
            for (; x + L::width <= end; x += L::width)
                L::store (pixels + x, blendPixels<L> (dest, coloursOf (lanes, table, x)));
            return x - first;
        }

        template __attribute__ ((target ("avx2")))
        int blendOverLinearRun<render::Lanes8> (juce::uint32*, int, int, const juce::uint32*, juce::uint32, const LinearIndex&) noexcept;
       #endif

        // The lookup index of a pixel in a radial gradient, as the renderer
        // computes it: from the centre in device space when the transform is
        // a translation (already applied to the points), else through the
        // inverse transform, in the same float and double steps.
        struct RadialIndex
        {
            RadialIndex (const juce::ColourGradient& gradient, const juce::AffineTransform& transform, int entries) noexcept
                : numEntries (entries), gx1 (gradient.point1.x), gy1 (gradient.point1.y),
                  transformed (! transform.isIdentity()), inverse (transform.inverted())
            {
                const auto diff = gradient.point1 - gradient.point2;
                maxDist = diff.x * diff.x + diff.y * diff.y;
                invScale = numEntries / std::sqrt (maxDist);
                tM10 = inverse.mat10;
                tM00 = inverse.mat00;
            }

            void setY (int y) noexcept
            {
                if (transformed)
                {
                    const auto floatY = (float) y;
                    lineX = inverse.mat01 * floatY + inverse.mat02 - gx1;
                    lineY = inverse.mat11 * floatY + inverse.mat12 - gy1;
                }
                else
                {
                    dy = y - gy1;
                    dy *= dy;
                }
            }

            int at (int px) const noexcept
            {
                if (transformed)
                {
                    double x = px;
                    const auto y = tM10 * x + lineY;
                    x = tM00 * x + lineX;
                    x *= x;
                    x += y * y;
                    return x >= maxDist ? numEntries : juce::jmin (numEntries, juce::roundToInt (std::sqrt (x) * invScale));
                }
                auto x = px - gx1;
                x *= x;
                x += dy;
                return x >= maxDist ? numEntries : juce::roundToInt (std::sqrt (x) * invScale);
            }

            const int numEntries;
            const double gx1, gy1;
            const bool transformed;
            const juce::AffineTransform inverse;
            double maxDist = 0.0, invScale = 0.0, dy = 0.0;
            double tM10 = 0.0, tM00 = 0.0, lineX = 0.0, lineY = 0.0;
        };

        // Where a gradient's index steps up, as squared distances from its
        // centre: thresholds[k] is the least one given index k or more. The
        // index only grows with the distance, so counting the thresholds a
        // distance reaches gives the index at() works out, without a root.
        // Padded past the last entry with thresholds nothing reaches.
        std::vector<double> radialThresholds (const RadialIndex& index, int padding)
        {
            const auto indexOf = [&index] (double d)
            {
                if (d >= index.maxDist)
                    return index.numEntries;
                const int i = juce::roundToInt (std::sqrt (d) * index.invScale);
                return index.transformed ? juce::jmin (index.numEntries, i) : i;
            };
            const auto bitsOf = [] (double d) { std::int64_t b; std::memcpy (&b, &d, sizeof b); return b; };
            const auto valueOf = [] (std::int64_t b) { double d; std::memcpy (&d, &b, sizeof d); return d; };

            std::vector<double> thresholds (static_cast<size_t> (index.numEntries + 1 + padding), std::numeric_limits<double>::infinity());
            thresholds[0] = 0.0;
            const auto top = bitsOf (index.maxDist);
            for (int k = 1; k <= index.numEntries; ++k)
            {
                // Non-negative doubles order as their bits: step along those
                // from where the root says the index steps up (mostly a step
                // or two away), else search near there, else across them all.
                const double estimate = (k - 0.5) / index.invScale;
                auto at = std::clamp<std::int64_t> (bitsOf (estimate * estimate), 0, top);
                std::int64_t found = -1;
                if (indexOf (valueOf (at)) >= k)
                {
                    for (int n = 0; n < 16 && found < 0; ++n, --at)
                        if (at == 0 || indexOf (valueOf (at - 1)) < k)
                            found = at;
                }
                else
                {
                    for (int n = 0; n < 16 && found < 0; ++n) // the top reaches k, so at stays below it
                        if (indexOf (valueOf (++at)) >= k)
                            found = at;
                }
                if (found >= 0)
                {
                    thresholds[static_cast<size_t> (k)] = valueOf (found);
                    continue;
                }

                auto lo = std::max<std::int64_t> (0, bitsOf (estimate * estimate) - 4096);
                auto hi = std::min (top, lo + 8192);
                if (! (indexOf (valueOf (lo)) < k) || indexOf (valueOf (hi)) < k)
                {
                    lo = 0;
                    hi = top;
                }
                if (indexOf (valueOf (lo)) >= k)
                    hi = lo;
                while (hi - lo > 1)
                {
                    const auto mid = lo + (hi - lo) / 2;
                    (indexOf (valueOf (mid)) >= k ? hi : lo) = mid;
                }
                thresholds[static_cast<size_t> (k)] = valueOf (hi);
            }
            return thresholds;
        }

       #if PELORBANK_RENDER_LANES
        // Four or eight pixels at a time of a radial gradient without rotation
        // or shear: the squared distances as at() adds them (the column's term
        // plus the row's), their indexes counted against the thresholds from
        // the index of the nearest of the group, which index carries from
        // group to group; opaque colours (replace) are written without reading
        // what they cover. Returns the pixels done.
        template <typename L>
        int blendRadialRun (juce::uint32* pixels, int x, int end, const double* squares, double dy,
                            const double* thresholds, int numEntries, const juce::uint32* lookup, int& index,
                            bool replace) noexcept
        {
            constexpr int half = L::width / 2;
            const int first = x;
            const auto rowTerm = L::splatD (dy);
            const auto one = L::splatD (1.0);
            const auto* table = reinterpret_cast<const int*> (lookup);
            for (; x + L::width <= end; x += L::width)
            {
                const auto d0 = L::addD (L::loadD (squares + x), rowTerm);
                const auto d1 = L::addD (L::loadD (squares + x + half), rowTerm);
                const double nearest = L::leastD (L::minD (d0, d1));
                if (x == first) // a new run: look the index up rather than walk to it
                    index = static_cast<int> (std::upper_bound (thresholds, thresholds + numEntries + 1, nearest) - thresholds) - 1;
                while (index < numEntries && nearest >= thresholds[index + 1])
                    ++index;
                while (index > 0 && nearest < thresholds[index])
                    --index;

                auto steps0 = L::splatD (0.0), steps1 = L::splatD (0.0);
                int step = 1;
                for (;; ++step)
                {
                    const auto t = L::splatD (thresholds[index + step]);
                    const auto reached0 = L::atLeastD (d0, t);
                    const auto reached1 = L::atLeastD (d1, t);
                    if (L::noneD (L::bitOrD (reached0, reached1)))
                        break;
                    steps0 = L::addD (steps0, L::bitAndD (reached0, one));
                    steps1 = L::addD (steps1, L::bitAndD (reached1, one));
                }
                const auto steps = L::toInt32 (steps0, steps1);
                const auto src = step <= L::width ? L::gatherNear32 (table + index, steps)
                                                  : L::gather32 (table, L::add32 (steps, L::splat32 (index)));
                auto* p = pixels + x;
                L::store (p, replace ? src : blendPixels<L> (L::load (static_cast<const void*> (p)), src));
            }
            return x - first;
        }

        template __attribute__ ((target ("avx2")))
        int blendRadialRun<render::Lanes8> (juce::uint32*, int, int, const double*, double, const double*, int,
                                            const juce::uint32*, int&, bool) noexcept;

        // What the counted runs read: where the index steps up, each column's
        // squared distance from the centre (the same on every row while the
        // transform's offset stays), and the lookup's colours as words, padded
        // past the last entry for the loads of neighbouring entries.
        struct RadialCounting
        {
            // Without rotation or shear, and with a gradient of some size.
            static bool applies (const RadialIndex& index) noexcept
            {
                return (! index.transformed || (index.inverse.mat10 == 0.0f && index.inverse.mat01 == 0.0f))
                    && index.maxDist > 0.0 && std::isfinite (index.invScale) && index.invScale > 0.0;
            }

            RadialCounting (const RadialIndex& index, const juce::PixelARGB* lookup, int columns)
                : thresholds (radialThresholds (index, 8)), squares (static_cast<size_t> (columns)),
                  padded (static_cast<size_t> (index.numEntries + 9), lookup[index.numEntries].getNativeARGB())
            {
                for (int i = 0; i <= index.numEntries; ++i)
                    padded[static_cast<size_t> (i)] = lookup[i].getNativeARGB();
            }

            // The columns' terms from..to for the row index is set to.
            void prepareRow (const RadialIndex& index, int from, int to) noexcept
            {
                if (filled && (! index.transformed || std::memcmp (&index.lineX, &squaresLineX, sizeof (double)) == 0))
                    return;
                filled = true;
                squaresLineX = index.lineX;
                for (int px = from; px < to; ++px)
                {
                    double d = px;
                    d = index.transformed ? index.tM00 * d + index.lineX : px - index.gx1;
                    d *= d;
                    squares[static_cast<size_t> (px)] = d;
                }
            }

            // Whole groups of a run from x on, eight at a time where the
            // processor has the lanes, then four; returns the pixels done.
            int blendRun (juce::uint32* pixels, int x, int end, const RadialIndex& index, bool replace) noexcept
            {
                const double dy = index.transformed ? index.lineY * index.lineY : index.dy;
                int done = 0;
                if (render::wideLanes())
                    done = blendRadialRun<render::Lanes8> (pixels, x, end, squares.data(), dy, thresholds.data(), index.numEntries,
                                                           padded.data(), carried, replace);
                return done + blendRadialRun<render::Lanes4> (pixels, x + done, end, squares.data(), dy, thresholds.data(),
                                                              index.numEntries, padded.data(), carried, replace);
            }

            std::vector<double> thresholds, squares;
            std::vector<juce::uint32> padded;
            double squaresLineX = 0.0;
            bool filled = false;
            int carried = 0;
        };
       #endif

        struct GradientFiller
        {
            const juce::Image::BitmapData& dest;
            const juce::PixelARGB* lookup;
            LinearIndex index;
            juce::PixelARGB* line = nullptr;

            GradientFiller (const juce::Image::BitmapData& d, const juce::PixelARGB* l, LinearIndex i) noexcept
                : dest (d), lookup (l), index (i) {}

           #if PELORBANK_RENDER_LANES
            RunShortcuts shortcuts;
            std::vector<juce::uint32> overGround;
            bool groundTried = false;

            // The lookup blended over the colour under the first long run, once a fill.
            void prepareShortcuts (int x, int width)
            {
                if (groundTried || width < 64)
                    return;
                groundTried = true;
                const auto count = (size_t) index.numEntries + 1;
                shortcuts.opaque = std::all_of (lookup, lookup + count, [] (const juce::PixelARGB& c) { return c.getAlpha() == 255; });
                if (shortcuts.opaque)
                    return;
                const auto ground = line[x];
                overGround.resize (count);
                for (size_t i = 0; i < count; ++i)
                {
                    auto blended = ground;
                    blended.blend (lookup[i]);
                    overGround[i] = blended.getNativeARGB();
                }
                shortcuts.ground = ground.getNativeARGB();
                shortcuts.overGround = overGround.data();
            }
           #endif

            void setEdgeTableYPos (int y) noexcept
            {
                line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
                index.setY (y);
            }

            void handleEdgeTablePixel (int x, int alphaLevel) const noexcept
            {
                line[x].blend (lookup[index.at (x)], (juce::uint32) alphaLevel);
            }

            void handleEdgeTablePixelFull (int x) const noexcept
            {
                line[x].blend (lookup[index.at (x)]);
            }

            void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
            {
                if (alphaLevel >= 0xff)
                    return handleEdgeTableLineFull (x, width);
                for (int end = x + width; x < end; ++x)
                    line[x].blend (lookup[index.at (x)], (juce::uint32) alphaLevel);
            }

            void handleEdgeTableLineFull (int x, int width) noexcept
            {
                const int end = x + width;
               #if PELORBANK_RENDER_LANES
                auto* pixels = reinterpret_cast<juce::uint32*> (line);
                const auto* colours = reinterpret_cast<const juce::uint32*> (lookup);
                prepareShortcuts (x, width);
                if (render::wideLanes())
                    x += blendLinearRun<render::Lanes8> (pixels, x, end, colours, index, shortcuts);
                x += blendLinearRun<render::Lanes4> (pixels, x, end, colours, index, shortcuts);
               #endif
                for (; x < end; ++x)
                    line[x].blend (lookup[index.at (x)]);
            }
        };

        void plainFill (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient)
        {
            auto& g = cv.graphics();
            g.setGradientFill (gradient);
            g.fillRect (r);
        }
    }

    namespace
    {
        bool canFillFast (const render::Canvas& cv, const juce::ColourGradient& gradient)
        {
            return render::fastRoutes() && ! gradient.isRadial && cv.target != nullptr && cv.target->isValid()
                && cv.target->getFormat() == juce::Image::ARGB
                && dynamic_cast<juce::SoftwareImageType*> (cv.target->getPixelData()->createType().get()) != nullptr;
        }

        void plainFillPath (render::Canvas& cv, const juce::Path& path, const juce::ColourGradient& gradient)
        {
            auto& g = cv.graphics();
            g.setGradientFill (gradient);
            g.fillPath (path);
        }

        // An edge table filled with the gradient placed as the context places
        // it, each pixel's lookup entry found by Index.
        template <typename Filler, typename Index>
        void fillTableWith (render::Canvas& cv, juce::EdgeTable& table, const DeviceSpace& space, const juce::ColourGradient& gradient)
        {
            auto [shade, transform] = placedGradient (space, gradient);
            juce::HeapBlock<juce::PixelARGB> lookup;
            const auto entries = shade.createLookupTable (transform, lookup);
            if (entries <= 0)
                return;

            const juce::Image::BitmapData dest (*cv.target, juce::Image::BitmapData::readWrite);
            Filler filler { dest, lookup, Index (shade, transform, entries - 1) };
            table.iterate (filler);
        }

        // An edge table clipped to the context's clip rectangle, as the
        // context clips a shape, filled with the gradient placed as it places it.
        void fillTable (render::Canvas& cv, juce::EdgeTable& table, juce::Rectangle<int> clip, const DeviceSpace& space,
                        const juce::ColourGradient& gradient)
        {
            clipTableTo (table, clip);
            if (table.isEmpty())
                return;

            fillTableWith<GradientFiller, LinearIndex> (cv, table, space, gradient);
        }
    }

    void fillLinearGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient)
    {
        if (! canFillFast (cv, gradient))
            return plainFill (cv, r, gradient);

        const auto space = deviceSpaceOf (cv.designTransform());
        if (space.rotated)
            return plainFill (cv, r, gradient);

        // The context's clip: the image, narrowed to the canvas's clip.
        const auto clip = cv.pixelClip();
        if (clip.isEmpty())
            return;

        const auto target = space.onDevice (r);
        const auto clipped = clip.toFloat().getIntersection (target);
        if (clipped.isEmpty())
            return;

        juce::EdgeTable table (clipped);
        fillTable (cv, table, clip, space, gradient);
    }

    void fillLinearGradientPath (render::Canvas& cv, const juce::Path& path, const juce::ColourGradient& gradient)
    {
        if (! canFillFast (cv, gradient))
            return plainFillPath (cv, path, gradient);

        const auto space = deviceSpaceOf (cv.designTransform());
        if (space.rotated)
            return plainFillPath (cv, path, gradient);

        const auto clip = cv.pixelClip();
        if (clip.isEmpty())
            return;

        // The path's edge table as the context builds it for a fill.
        const auto trans = space.transform();
        if (! path.getBoundsTransformed (trans).getSmallestIntegerContainer().intersects (clip))
            return;
        juce::EdgeTable table (clip, path, trans);
        fillTable (cv, table, clip, space, gradient);
    }

    namespace
    {
        // The pixels of r when it lands on whole pixels within the canvas's clip;
        // false when it does not.
        bool alignedArea (const render::Canvas& cv, const DeviceSpace& space, juce::Rectangle<float> r, juce::Rectangle<int>& area)
        {
            if (space.rotated)
                return false;
            const auto target = space.onDevice (r);
            const auto whole = target.toNearestInt();
            if (whole.toFloat() != target)
                return false;

            const auto clip = cv.pixelClip();
            area = clip.getIntersection (whole);
            return true;
        }

        // The gradient over an opaque ground whose colour may change from row
        // to row (groundAt), laid in one pass over area; a ground of one
        // colour (uniform) reads each blend from a table.
        template <typename GroundAt>
        void fillOverGround (render::Canvas& cv, const DeviceSpace& space, juce::Rectangle<int> area, GroundAt&& groundAt, bool uniform,
                             const juce::ColourGradient& gradient, const RowFinish& finishRow)
        {
            auto [shade, transform] = placedGradient (space, gradient);

            juce::HeapBlock<juce::PixelARGB> lookup;
            const auto entries = shade.createLookupTable (transform, lookup);
            const juce::Image::BitmapData dest (*cv.target, juce::Image::BitmapData::readWrite);
            if (entries <= 0)
            {
                // Nothing of the gradient to lay: the ground alone, as its own fill leaves it.
                for (int y = area.getY(); y < area.getBottom(); ++y)
                {
                    auto* line = reinterpret_cast<juce::uint32*> (dest.getLinePointer (y));
                    std::fill (line + area.getX(), line + area.getRight(), groundAt (y).getNativeARGB());
                    if (finishRow)
                        finishRow (line, y, area.getX(), area.getWidth());
                }
                return;
            }

            // Over a ground of one colour, each entry blends to one colour.
            std::vector<juce::uint32> over;
            if (uniform)
            {
                over.resize ((size_t) entries);
                for (int i = 0; i < entries; ++i)
                {
                    auto pixel = groundAt (area.getY());
                    pixel.blend (lookup[i]);
                    over[(size_t) i] = pixel.getNativeARGB();
                }
            }
            std::vector<juce::uint32> colours ((size_t) entries);
            for (int i = 0; i < entries; ++i)
                colours[(size_t) i] = lookup[i].getNativeARGB();

            LinearIndex index (shade, transform, entries - 1);
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                index.setY (y);
                auto* line = reinterpret_cast<juce::uint32*> (dest.getLinePointer (y));
                int x = area.getX();
                const int end = area.getRight();
                const auto ground = groundAt (y);
                const auto blended = [&] (int i)
                {
                    if (uniform)
                        return over[(size_t) i];
                    auto pixel = ground;
                    pixel.blend (lookup[i]);
                    return pixel.getNativeARGB();
                };
                if (index.vertical)
                {
                    std::fill (line + x, line + end, blended (index.lineIndex));
                }
                else
                {
                   #if PELORBANK_RENDER_LANES
                    if (render::wideLanes())
                        x += uniform ? storeLinearRun<render::Lanes8> (line, x, end, over.data(), index)
                                     : blendOverLinearRun<render::Lanes8> (line, x, end, colours.data(), ground.getNativeARGB(), index);
                   #endif
                    for (; x < end; ++x)
                        line[x] = blended (index.at (x));
                }
                if (finishRow)
                    finishRow (line, y, area.getX(), area.getWidth());
            }
        }
    }

    bool fillAlignedLinearGradientOver (render::Canvas& cv, juce::Rectangle<float> r, juce::Colour ground,
                                        const juce::ColourGradient& gradient, const RowFinish& finishRow)
    {
        if (! ground.isOpaque() || ! canFillFast (cv, gradient))
            return false;

        const auto space = deviceSpaceOf (cv.designTransform());
        juce::Rectangle<int> area;
        if (! alignedArea (cv, space, r, area))
            return false;
        if (! area.isEmpty())
            fillOverGround (cv, space, area, [pixel = ground.getPixelARGB()] (int) { return pixel; }, true, gradient, finishRow);
        return true;
    }

    bool fillAlignedLinearGradientOverVertical (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& ground,
                                                const juce::ColourGradient& gradient)
    {
        if (! canFillFast (cv, ground) || ! canFillFast (cv, gradient))
            return false;

        const auto space = deviceSpaceOf (cv.designTransform());
        juce::Rectangle<int> area;
        if (! alignedArea (cv, space, r, area))
            return false;

        // The ground as its own fill lays it: one opaque colour a row.
        auto [groundShade, groundTransform] = placedGradient (space, ground);
        juce::HeapBlock<juce::PixelARGB> groundLookup;
        const auto groundEntries = groundShade.createLookupTable (groundTransform, groundLookup);
        if (groundEntries <= 0)
            return false;
        LinearIndex groundIndex (groundShade, groundTransform, groundEntries - 1);
        if (! groundIndex.vertical
            || ! std::all_of (groundLookup.get(), groundLookup.get() + groundEntries,
                              [] (const juce::PixelARGB& c) { return c.getAlpha() == 255; }))
            return false;

        if (! area.isEmpty())
            fillOverGround (cv, space, area, [&] (int y) { groundIndex.setY (y); return groundLookup[groundIndex.lineIndex]; },
                            false, gradient, {});
        return true;
    }

    namespace
    {
        // The renderer's radial filler over an edge table: each pixel blends
        // the entry at its index, at the table's coverage.
        struct RadialFiller
        {
            const juce::Image::BitmapData& dest;
            const juce::PixelARGB* lookup;
            RadialIndex index;
            juce::PixelARGB* line = nullptr;

            RadialFiller (const juce::Image::BitmapData& d, const juce::PixelARGB* l, RadialIndex i) noexcept
                : dest (d), lookup (l), index (i) {}

            void setEdgeTableYPos (int y) noexcept
            {
                line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
                index.setY (y);
            }

            void handleEdgeTablePixel (int x, int alphaLevel) noexcept      { line[x].blend (lookup[index.at (x)], (juce::uint32) alphaLevel); }
            void handleEdgeTablePixelFull (int x) noexcept                  { line[x].blend (lookup[index.at (x)]); }

            void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
            {
                if (alphaLevel >= 0xff)
                    return handleEdgeTableLineFull (x, width);
                for (const int end = x + width; x < end; ++x)
                    line[x].blend (lookup[index.at (x)], (juce::uint32) alphaLevel);
            }

            void handleEdgeTableLineFull (int x, int width) noexcept
            {
                const int end = x + width;
               #if PELORBANK_RENDER_LANES
                // Counted once a run is long enough to pay for the thresholds.
                if (! counting.has_value() && width >= 16 && RadialCounting::applies (index))
                    counting.emplace (index, lookup, dest.width);
                if (counting.has_value())
                {
                    counting->prepareRow (index, 0, dest.width);
                    x += counting->blendRun (reinterpret_cast<juce::uint32*> (line), x, end, index, false);
                }
               #endif
                for (; x < end; ++x)
                    line[x].blend (lookup[index.at (x)]);
            }

           #if PELORBANK_RENDER_LANES
            std::optional<RadialCounting> counting;
           #endif
        };
    }

    void fillRadialGradientInPath (render::Canvas& cv, const juce::Path& clipPath, juce::Rectangle<float> r,
                                   const juce::ColourGradient& gradient)
    {
        const auto space = cv.target != nullptr && cv.target->isValid() ? deviceSpaceOf (cv.designTransform()) : DeviceSpace();
        if (! render::fastRoutes() || ! gradient.isRadial || cv.target == nullptr || ! cv.target->isValid()
            || cv.target->getFormat() != juce::Image::ARGB
            || dynamic_cast<juce::SoftwareImageType*> (cv.target->getPixelData()->createType().get()) == nullptr
            || space.rotated)
        {
            auto& g = cv.graphics();
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (clipPath);
            g.setGradientFill (gradient);
            g.fillRect (r);
            return;
        }

        // The clip as the context makes it: its rectangle as an edge table,
        // narrowed to the path's own.
        const auto clip = cv.pixelClip();
        if (clip.isEmpty())
            return;
        const auto trans = space.transform();
        juce::EdgeTable clipTable ((juce::RectangleList<int> (clip)));
        {
            const juce::EdgeTable pathTable (clipTable.getMaximumBounds(), clipPath, trans);
            clipTable.clipToEdgeTable (pathTable);
        }
        if (clipTable.isEmpty())
            return;

        // The rectangle as the context fills it within that clip.
        const auto target = space.onDevice (r);
        const auto clipped = clipTable.getMaximumBounds().toFloat().getIntersection (target);
        if (clipped.isEmpty())
            return;
        juce::EdgeTable table (clipped);
        table.clipToEdgeTable (clipTable);
        if (table.isEmpty())
            return;

        fillTableWith<RadialFiller, RadialIndex> (cv, table, space, gradient);
    }

    namespace
    {
    // Over ground when given: the lookup colours laid over it first, opaque,
    // so that they replace what lies under them.
    bool fillAlignedRadial (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient, const juce::PixelARGB* ground)
    {
        if (! render::fastRoutes() || ! gradient.isRadial || cv.target == nullptr || ! cv.target->isValid()
            || cv.target->getFormat() != juce::Image::ARGB
            || dynamic_cast<juce::SoftwareImageType*> (cv.target->getPixelData()->createType().get()) == nullptr)
            return false;

        const auto space = deviceSpaceOf (cv.designTransform());
        if (space.rotated)
            return false;
        const auto target = space.onDevice (r);
        const auto whole = target.toNearestInt();
        if (whole.toFloat() != target)
            return false;

        const auto clip = cv.pixelClip();
        const auto area = clip.getIntersection (whole);
        if (area.isEmpty())
            return true;

        auto [shade, transform] = placedGradient (space, gradient);

        juce::HeapBlock<juce::PixelARGB> lookup;
        const auto entries = shade.createLookupTable (transform, lookup);
        if (entries <= 0)
            return ground == nullptr;
        if (ground != nullptr)
            for (int i = 0; i < entries; ++i)
            {
                auto over = *ground;
                over.blend (lookup[i]);
                lookup[i] = over;
            }

        RadialIndex index (shade, transform, entries - 1);
        const juce::Image::BitmapData dest (*cv.target, juce::Image::BitmapData::readWrite);
       #if PELORBANK_RENDER_LANES
        // Without rotation or shear, a pixel's squared distance from the
        // centre is its column's term plus its row's, the column terms the
        // same on every row; the indexes are counted against thresholds.
        std::optional<RadialCounting> counting;
        if (RadialCounting::applies (index))
            counting.emplace (index, lookup, area.getRight());
       #endif
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            index.setY (y);
            auto* line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
            int x = area.getX();
            const int end = area.getRight();
           #if PELORBANK_RENDER_LANES
            if (counting.has_value())
            {
                counting->prepareRow (index, area.getX(), end);
                x += counting->blendRun (reinterpret_cast<juce::uint32*> (dest.getLinePointer (y)), x, end, index, ground != nullptr);
            }
           #endif
            for (; x < end; ++x)
                line[x].blend (lookup[index.at (x)]);
        }
        return true;
    }
    }

    bool fillAlignedRadialGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient)
    {
        return fillAlignedRadial (cv, r, gradient, nullptr);
    }

    bool fillAlignedRadialGradient (render::Canvas& cv, juce::Rectangle<float> r, const juce::ColourGradient& gradient, juce::Colour ground)
    {
        if (! ground.isOpaque())
            return false;
        const juce::PixelARGB groundPixel (ground.getPixelARGB());
        return fillAlignedRadial (cv, r, gradient, &groundPixel);
    }
}

#endif
