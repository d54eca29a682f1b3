// Follows JUCE 7.0.5: juce_graphics/contexts/juce_GraphicsContext.cpp,
// Graphics::strokePath (the outline made at the context's physical pixel
// scale, then filled), and juce_graphics/native/juce_RenderingHelpers.h,
// SoftwareRendererSavedState::fillPath with EdgeTableFillers::SolidColour
// (the edge table of the outline cut to the clip, its runs blended by
// PixelARGB::blend, full runs of an opaque colour set outright).
#include "ui/render/juce705/Routes.h"

#if PELORBANK_JUCE705_ROUTES

#include "ui/render/KeptStrokes.h"

#include "ui/render/Canvas.h"
#include "ui/render/juce705/DeviceSpace.h"
#include "ui/render/Form.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace pelorbank::ui
{
    namespace
    {
        // Hashes a key by the bit pattern of each float, mixing one 32-bit word per value; the
        // map's equality still compares the floats themselves, so the hash only picks the bucket.
        struct OutlineKeyHash
        {
            size_t operator() (const std::vector<float>& key) const noexcept
            {
                std::uint64_t h = 1469598103934665603ull; // FNV-1a over the words
                for (const auto v : key)
                {
                    std::uint32_t word;
                    // memcpy reads the float's bits as an integer without breaking aliasing rules.
                    std::memcpy (&word, &v, sizeof word);
                    h = (h ^ word) * 1099511628211ull;
                }
                return (size_t) h;
            }
        };
    }

    namespace
    {
        // The outline's key: the accuracy, the stroke, the transform and
        // every element of the path, exactly; into key.
        void outlineKey (std::vector<float>& key, float accuracy, const juce::Path& path, const juce::PathStrokeType& type,
                         const juce::AffineTransform& transform)
        {
            // The key starts with eleven fixed values: accuracy, thickness, joint and end style,
            // six matrix entries, and the winding flag, in that order.
            key.assign ({ accuracy, type.getStrokeThickness(), (float) type.getJointStyle(), (float) type.getEndStyle(),
                          transform.mat00, transform.mat01, transform.mat02, transform.mat10, transform.mat11, transform.mat12,
                          path.isUsingNonZeroWinding() ? 1.0f : 0.0f });
            // Each path element adds seven floats, its type and then all six coordinate fields.
            // For example, a start plus one line gives 11 + 14 = 25 floats.
            for (juce::Path::Iterator it (path); it.next();)
                key.insert (key.end(), { (float) it.elementType, it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 });
        }

        // Builds the outline with createStrokedPath once per key and thread, and returns it from
        // then on. The reference lasts until a later miss on this thread clears the map, so
        // callers use it at once.
        const juce::Path& keptOutline (const std::vector<float>& key, float accuracy, const juce::Path& path,
                                       const juce::PathStrokeType& type, const juce::AffineTransform& transform)
        {
            // Each thread keeps its own map, so no lock is taken.
            thread_local std::unordered_map<std::vector<float>, juce::Path, OutlineKeyHash> kept;
            auto found = kept.find (key);
            if (found == kept.end())
            {
                // When full, the whole map is dropped instead of evicting single entries.
                if (kept.size() >= 4096)
                    kept.clear();
                juce::Path outline;
                type.createStrokedPath (outline, path, transform, accuracy);
                found = kept.emplace (key, std::move (outline)).first;
            }
            return found->second;
        }

        // The renderer's solid fill of an edge table (not replacing): the
        // same blends, a run of full alpha set outright.
        struct SolidFiller
        {
            const juce::Image::BitmapData& dest;
            juce::PixelARGB colour;
            // Set by setEdgeTableYPos; the recorded steps always start a row before any pixel or
            // run on it.
            juce::PixelARGB* line = nullptr;

            void setEdgeTableYPos (int y) noexcept { line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y)); }
            void handleEdgeTablePixel (int x, int alphaLevel) noexcept { line[x].blend (colour, (juce::uint32) alphaLevel); }
            void handleEdgeTablePixelFull (int x) noexcept { line[x].blend (colour); }

            // Scales the colour by the run's coverage. For example, an opaque colour at level 128
            // ends up about half alpha, so it is blended rather than set.
            void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
            {
                auto p = colour;
                p.multiplyAlpha (alphaLevel);
                fillLine (x, width, p);
            }

            void handleEdgeTableLineFull (int x, int width) noexcept { fillLine (x, width, colour); }

            void fillLine (int x, int width, juce::PixelARGB p) noexcept
            {
                // Only a fully opaque run can overwrite pixels, because blending at full alpha
                // would leave the same values.
                if (p.getAlpha() >= 0xff)
                    std::fill (line + x, line + x + width, p);
                else
                    for (int i = x; i < x + width; ++i)
                        line[i].blend (p);
            }
        };

        // What a context's fill of an edge table does, step by step, kept
        // compactly: the table itself spans the whole clip, row for row, and
        // a thousand of them would not stay in the cache.
        struct FillSteps
        {
            enum Op : int { row, pixel, pixelFull, line, lineFull };
            std::vector<int> steps;

            void setEdgeTableYPos (int y)                           { steps.insert (steps.end(), { row, y }); }
            void handleEdgeTablePixel (int x, int alpha)            { steps.insert (steps.end(), { pixel, x, alpha }); }
            void handleEdgeTablePixelFull (int x)                   { steps.insert (steps.end(), { pixelFull, x }); }
            void handleEdgeTableLine (int x, int width, int alpha)  { steps.insert (steps.end(), { line, x, width, alpha }); }
            void handleEdgeTableLineFull (int x, int width)         { steps.insert (steps.end(), { lineFull, x, width }); }

            template <typename Filler>
            void replay (Filler& filler) const noexcept
            {
                // i advances by each op's own length. The default case stands for lineFull, so
                // steps may only hold what these handlers wrote.
                for (size_t i = 0; i < steps.size();)
                {
                    const auto* s = steps.data() + i;
                    switch (s[0])
                    {
                        case row:       filler.setEdgeTableYPos (s[1]); i += 2; break;
                        case pixel:     filler.handleEdgeTablePixel (s[1], s[2]); i += 3; break;
                        case pixelFull: filler.handleEdgeTablePixelFull (s[1]); i += 2; break;
                        case line:      filler.handleEdgeTableLine (s[1], s[2], s[3]); i += 4; break;
                        default:        filler.handleEdgeTableLineFull (s[1], s[2]); i += 3; break;
                    }
                }
            }
        };
    }

    void strokeKept (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type,
                     const juce::AffineTransform& transform)
    {
        // With fast routes off, this draws exactly as the context would.
        if (! render::fastRoutes())
            return g.strokePath (path, type, transform);

        // Uses the scale the context's own strokePath would use. It is part of the key, so a new
        // scale builds a new outline.
        const auto accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
        // Reused across calls, so building a key does not allocate each time.
        thread_local std::vector<float> key;
        outlineKey (key, accuracy, path, type, transform);
        g.fillPath (keptOutline (key, accuracy, path, type, transform));
    }

    void strokeKept (render::Canvas& cv, juce::Colour colour, const juce::Path& path, const juce::PathStrokeType& type,
                     const juce::AffineTransform& transform)
    {
        auto& g = cv.graphics();
        g.setColour (colour);
        // SolidFiller writes PixelARGB straight into the bitmap lines, so only a software ARGB
        // image takes this route. The colour set on g above serves the fallbacks.
        if (! render::fastRoutes() || cv.target->getFormat() != juce::Image::ARGB
            || dynamic_cast<juce::SoftwareImageType*> (cv.target->getPixelData()->createType().get()) == nullptr)
            return strokeKept (g, path, type, transform);

        // The device transform as the context keeps it.
        const auto space = deviceSpaceOf (cv.designTransform());
        // A rotated device transform goes through the context instead.
        if (space.rotated)
            return strokeKept (g, path, type, transform);
        const auto device = space.transform();

        const auto clip = cv.pixelClip();
        // An empty clip draws nothing and records nothing.
        if (clip.isEmpty())
            return;

        const auto accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
        thread_local std::vector<float> key;
        outlineKey (key, accuracy, path, type, transform);
        const auto& outline = keptOutline (key, accuracy, path, type, transform);

        // The table for this outline, device transform and clip, kept too.
        key.insert (key.end(), { device.mat00, device.mat01, device.mat02, device.mat10, device.mat11, device.mat12,
                                 (float) clip.getX(), (float) clip.getY(), (float) clip.getWidth(), (float) clip.getHeight() });
        // The outline key is extended with the device transform and clip. A moved clip or changed
        // scale therefore records a new fill, while an unchanged one replays.
        thread_local std::unordered_map<std::vector<float>, FillSteps, OutlineKeyHash> fills;
        auto found = fills.find (key);
        if (found == fills.end())
        {
            // Cleared whole at this size, as the outlines are.
            if (fills.size() >= 8192)
                fills.clear();
            FillSteps kept;
            // If the transformed bounds miss the clip, no table is built. The empty record is
            // still kept, so later hits draw nothing without retesting.
            if (outline.getBoundsTransformed (device).getSmallestIntegerContainer().intersects (clip))
            {
                juce::EdgeTable table (clip, outline, device);
                clipTableTo (table, clip);
                if (! table.isEmpty())
                    table.iterate (kept);
            }
            // The record is kept long-term, so its spare capacity is given back.
            kept.steps.shrink_to_fit();
            found = fills.emplace (key, std::move (kept)).first;
        }

        // An empty record skips opening the bitmap.
        if (! found->second.steps.empty())
        {
            // The fill goes directly into the target's pixels through this bitmap data, not
            // through the graphics context.
            const juce::Image::BitmapData dest (*cv.target, juce::Image::BitmapData::readWrite);
            SolidFiller filler { dest, colour.getPixelARGB() };
            found->second.replay (filler);
        }
    }
}

#endif
