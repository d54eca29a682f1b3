/*
 * Loads the embedded typefaces and lays out, measures and draws styled text in the face's own
 * units. One lazily made Cache keeps, for each kind of font, the typeface, its HarfBuzz shaper and
 * its cap-height scale, along with text fits and rasterised masks. capHeightScale measures an "H"
 * so that a style's size sets cap height. layoutStyledText places glyphs through the shaper when
 * there is one, and otherwise through the framework, then adds tracking. fitText and measureText
 * derive ink bounds and aligned origins from that layout. drawStyledText blends a cached
 * single-channel mask into an image through a gamma table.
 */
#include "ui/Typography.h"

#include "corvane/compat/JuceCompat.h"
#include "resources/EmbeddedResources.h"
#include "ui/render/Form.h"
#include "ui/render/TextMasks.h"
#include "ui/TextShaper.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

namespace pelorbank::ui::type
{
    // Family 1 is the mono face. Any other family picks the 600 weight at weight 600 or above, and
    // 400 otherwise.
    FontKind kindOf (const TextStyle& style) noexcept
    {
        if (style.family == 1)
            return plexMono;
        return style.weight >= 600 ? archivo600 : archivo400;
    }

    const FamilyMetrics& familyMetrics (std::int32_t family) noexcept
    {
        return family == 1 ? monoMetrics : sansMetrics;
    }

    const char* fileNameForKind (int kind) noexcept
    {
        switch (kind)
        {
            case archivo600: return "ArchivoPelorbank-600.ttf";
            case plexMono:   return "IBMPlexMono-Regular.ttf";
            default:         return "ArchivoPelorbank-400.ttf";
        }
    }

    namespace
    {
        int validKind (int kind) noexcept
        {
            // Any unknown kind falls back to the 400 weight, so each cache map holds at most three
            // kinds.
            return kind == archivo600 || kind == plexMono ? kind : archivo400;
        }

        // Points at the one registered cache. A destructor clears it only if it still points at
        // that object.
        std::atomic<Cache*> cacheInstance { nullptr };
        std::atomic<ArchivoDefault*> lookAndFeelInstance { nullptr };

        const TextShaper* shaperFor (int kind)
        {
            auto& shapers = typefaceCache().shapers;
            loadTypeface (kind);
            const auto found = shapers.find (validKind (kind));
            return found != shapers.end() ? found->second.get() : nullptr;
        }

        juce::Path outlinesOf (const juce::GlyphArrangement& glyphs)
        {
            juce::Path path;
            glyphs.createPath (path);
            return path;
        }

        // The path has ink when it holds a line or curve, not only moves.
        bool hasInk (const juce::Path& path)
        {
            for (juce::Path::Iterator it (path); it.next();)
                if (it.elementType != juce::Path::Iterator::startNewSubPath
                    && it.elementType != juce::Path::Iterator::closePath)
                    return true;
            return false;
        }
    }

    //==============================================================================
    Cache::Cache() = default;

    Cache::~Cache()
    {
        auto* self = this;
        cacheInstance.compare_exchange_strong (self, nullptr);
    }

    Cache& typefaceCache()
    {
        // The cache is made on first use and reached from here after that.
        auto* cache = cacheInstance.load();
        if (cache == nullptr)
        {
            cache = new Cache();
            cacheInstance.store (cache);
        }
        return *cache;
    }

    //==============================================================================
    juce::Typeface::Ptr loadTypeface (Cache& cache, int kind, const FileLookup& lookup)
    {
        kind = validKind (kind);
        if (const auto known = cache.typefaces.find (kind); known != cache.typefaces.end())
            return known->second; // also a failure: a missing typeface is not looked for on every draw

        juce::Typeface::Ptr typeface;
        std::int32_t size = 0;
        if (const auto* bytes = lookup (fileNameForKind (kind), size); bytes != nullptr && size > 0)
        {
            typeface = juce::Typeface::createSystemTypefaceFor (bytes, (size_t) size);
            // A shaper is stored only for bytes the framework accepted. When HarfBuzz rejects
            // them, the kind simply has no shaper, and layout falls back to the framework.
            if (typeface != nullptr)
                if (auto shaper = TextShaper::create (bytes, size))
                    cache.shapers[kind] = std::move (shaper);
        }

        // A null typeface is stored too, so a failed load is not tried again.
        cache.typefaces[kind] = typeface;
        return typeface;
    }

    juce::Typeface::Ptr loadTypeface (int kind)
    {
        return loadTypeface (typefaceCache(), kind, [] (const char* fileName, std::int32_t& size)
        {
            return EmbeddedResources::findByFileName (fileName, size);
        });
    }

    juce::Font fontForKind (int kind, float heightPx)
    {
        if (auto typeface = loadTypeface (kind))
            return corvane::compat::makeFont (typeface, heightPx);
        return juce::Font (heightPx); // the default sans-serif face
    }

    float capHeightScale (const TextStyle& style)
    {
        const auto kind = (int) kindOf (style);
        auto& scales = typefaceCache().capHeightScales;
        if (const auto known = scales.find (kind); known != scales.end())
            return known->second;

        juce::GlyphArrangement glyphs;
        // The outline of "H" at 100 px tops out at minus its cap height. For example, a top at -70
        // gives a ratio of 0.7.
        glyphs.addLineOfText (fontForKind (kind, 100.0f), "H", 0.0f, 0.0f);
        const auto path = outlinesOf (glyphs);
        const auto ratio = hasInk (path) ? -path.getBounds().getY() / 100.0f : 0.63f;
        // The font height becomes the style size times this scale. That makes the drawn H the
        // family's capHeight times the size. A missing or inkless outline uses the fixed fallback
        // ratio.
        const auto scale = familyMetrics (style.family).capHeight / (ratio > 0.0f ? ratio : 0.63f);
        scales[kind] = scale;
        return scale;
    }

    juce::Font fontForStyle (const TextStyle& style, float scale)
    {
        const auto capScale = capHeightScale (style);
        auto font = fontForKind (kindOf (style), scale * style.size * capScale);
        // The extra kerning is a fraction of the font height, and tracking is a fraction of the
        // style size. Dividing by capScale keeps the same spacing. For example, tracking 0.05 with
        // capScale 1.25 gives 0.04.
        font.setExtraKerningFactor (style.tracking / capScale);
        return font;
    }

    //==============================================================================
    void layoutStyledText (juce::GlyphArrangement& glyphsOut, const TextStyle& style,
                           const juce::String& text, float scale, float& widthOut)
    {
        const auto s = scale * style.size;
        const auto kind = kindOf (style);
        // This is the font height in pixels. Shaper positions, which are in font heights, are
        // multiplied by it.
        const auto height = capHeightScale (style) * s;
        const auto font = fontForKind (kind, height);

        glyphsOut.clear();
        widthOut = 0.0f;
        if (text.isEmpty())
            return;

        if (const auto* shaper = shaperFor (kind))
        {
            for (const auto& glyph : shaper->shape (text))
                glyphsOut.addGlyph ({ font, glyph.character, (int) glyph.character, glyph.x * height, 0.0f,
                                      glyph.advance * height, juce::CharacterFunctions::isWhitespace (glyph.character) });
        }
        else
        {
            glyphsOut.addLineOfText (font, text, 0.0f, 0.0f);
        }

        const auto count = glyphsOut.getNumGlyphs();
        if (count == 0)
            return;

        const auto t = s * style.tracking;
        for (int i = 1; i < count; ++i)
            glyphsOut.getGlyph (i).moveBy ((float) i * t, 0.0f);

        const auto& last = glyphsOut.getGlyph (count - 1);
        // The width runs to the right edge of the last glyph's box, plus one more step of
        // tracking.
        widthOut = last.getLeft() + last.getBounds().getWidth() + t;
    }

    static TextMetrics measureFit (const TextStyle& style, const juce::String& text);

    TextMetrics fitText (const TextStyle& style, const juce::String& text)
    {
        if (text.isEmpty())
            return {};

        // A text's fit depends on nothing else, and every draw asks for it.
        if (! render::fastRoutes())
            return measureFit (style, text);
        auto& fits = typefaceCache().fits;
        const auto bits = [] (float v)
        {
            std::uint32_t word;
            std::memcpy (&word, &v, sizeof word);
            return juce::String::toHexString ((int) word);
        };
        // Size and tracking enter the key by their exact bit patterns, so any difference in value
        // makes a separate entry.
        const auto key = text + "|" + juce::String ((int) kindOf (style)) + "|" + bits (style.size) + "|" + bits (style.tracking);
        if (const auto known = fits.find (key); known != fits.end())
            return known->second;
        // Once the cache passes the limit, it is emptied all at once rather than entry by entry.
        if (fits.size() > Cache::maskLimit)
            fits.clear();
        return fits[key] = measureFit (style, text);
    }

    static TextMetrics measureFit (const TextStyle& style, const juce::String& text)
    {
        constexpr float measureScale = 16.0f; // measured large, then brought back to design units
        juce::GlyphArrangement glyphs;
        float width = 0.0f;
        layoutStyledText (glyphs, style, text, measureScale, width);
        const auto bounds = outlinesOf (glyphs).getBounds();

        // Layout at 16 is divided back to design units. The advance drops the trailing step of
        // tracking that layout added, and the ink top is given as a positive height above the
        // baseline.
        return { width / measureScale - style.size * style.tracking,
                 bounds.getX() / measureScale,
                 bounds.getRight() / measureScale,
                 -bounds.getY() / measureScale,
                 bounds.getBottom() / measureScale };
    }

    juce::Point<float> measureText (const TextStyle& style, const juce::String& text,
                                    float x, float y, int align, bool tabular)
    {
        const auto m = fitText (style, text);
        float origin = x;

        if (! tabular)
        {
            // Left alignment rounds up, so the ink starts at or right of x. Right alignment rounds
            // down, so it ends at or left of x. The tiny epsilon keeps a whole-number result from
            // moving a unit because of rounding error.
            if (align == alignLeft)
                origin = std::ceil (x - m.inkLeft - 0.000001f);
            else if (align == alignCentre)
                origin = x - (m.inkLeft + m.inkRight) / 2.0f;
            else
                origin = std::floor (x - m.inkRight + 0.000001f);
        }
        else if (align == alignCentre)
        {
            // Centred on the ink of the same text with every digit a zero, so a
            // changing number does not move.
            juce::String zeros;
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();
                // Example: "-12.5" is centred as if it read "-00.0".
                zeros += juce::CharacterFunctions::isDigit (c) ? (juce::juce_wchar) '0' : c;
            }
            const auto z = fitText (style, zeros);
            // Centres the advance on x, then shifts it by how far the zeros' ink centre sits from
            // their advance centre.
            origin = x - m.advance / 2.0f - ((z.inkLeft + z.inkRight) / 2.0f - z.advance / 2.0f);
        }
        else if (align != alignLeft)
        {
            origin = x - m.advance;
        }

        // The origin is rounded half up to a whole design unit.
        return { std::floor (origin + 0.5f), std::floor (y + 0.5f) };
    }

    //==============================================================================
    void coverageTable (juce::uint32 colour, juce::uint8 (&lut)[256]) noexcept
    {
        const auto r = (double) ((colour >> 16) & 0xffu) / 255.0;
        const auto g = (double) ((colour >> 8) & 0xffu) / 255.0;
        const auto b = (double) (colour & 0xffu) / 255.0;
        // The colour is packed as alpha, red, green and blue, eight bits each.
        const auto a = (double) (colour >> 24);
        // Light text on the dark face is thinned less than dark text would be.
        const auto luminance = std::sqrt (0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
        // An exponent below 1 raises partial coverage. Colours brighter than 0.3 get the stronger
        // raise.
        const auto gamma = luminance > 0.3 ? 0.65 : 0.85;
        for (int i = 0; i < 256; ++i)
            lut[i] = (juce::uint8) juce::jlimit (0, 255, (int) (std::pow (i / 255.0, gamma) * 255.0 * a / 255.0 + 0.5));
    }

    namespace
    {
        // juce::String (v, places), remembered for the few values text is drawn
        // at: the key of every draw needs three of them.
        juce::String decimalText (float v, int places)
        {
            struct Kept
            {
                float value;
                // An unused slot has places -1, which never equals the 2 or 3 places asked for
                // here, so its value is never compared.
                int places = -1;
                juce::String text;
            };
            thread_local std::array<Kept, 16> kept;
            thread_local size_t next = 0;
            for (const auto& k : kept)
                if (k.places == places && std::memcmp (&k.value, &v, sizeof v) == 0)
                    return k.text;
            auto& k = kept[next];
            // When there is no match, the slots are refilled in turn, so the oldest of the 16
            // entries is replaced.
            next = (next + 1) % kept.size();
            k = { v, places, juce::String (v, places) };
            return k.text;
        }

        juce::String maskKey (const TextStyle& style, const juce::String& text, float scale)
        {
            // Size, tracking and scale are rounded in the key. Values that differ only beyond
            // those places share a mask, which is why drawStyledText checks the exact layout
            // values before reusing a width.
            return text + "|" + juce::String ((int) kindOf (style)) + "|" + decimalText (style.size, 2)
                 + "|" + decimalText (style.tracking, 3) + "|" + decimalText (scale, 3);
        }

        Cache::Mask rasterise (const juce::GlyphArrangement& glyphs)
        {
            const auto path = outlinesOf (glyphs);
            const auto bounds = path.getBounds();
            // An outline with no area, such as spaces only, gives an invalid mask. Nothing is
            // blended, but the width is still returned.
            if (! (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
                return {};

            Cache::Mask mask;
            mask.offsetX = (int) std::floor (bounds.getX()) - 1;
            mask.offsetY = (int) std::floor (bounds.getY()) - 1;
            // The mask spans the outline plus one pixel on each side. For example, ink from x 2.3
            // to 10.6 gives offset 1 and width 11.
            const auto w = std::max (1, (int) std::ceil (bounds.getRight()) - mask.offsetX + 1);
            const auto h = std::max (1, (int) std::ceil (bounds.getBottom()) - mask.offsetY + 1);
            mask.image = juce::Image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
            juce::Graphics g (mask.image);
            g.setColour (juce::Colours::white);
            g.fillPath (path, juce::AffineTransform::translation ((float) -mask.offsetX, (float) -mask.offsetY));
            return mask;
        }

    }

    juce::Rectangle<float> drawStyledText (juce::Image& image, float scale, const TextStyle& style,
                                           const juce::String& text, float x, float y,
                                           juce::uint32 colour, juce::Rectangle<int> clip)
    {
        if (text.isEmpty() || ! (scale > 0.0f) || ! image.isValid())
            return {};

        auto& cache = typefaceCache();
        const auto key = maskKey (style, text, scale);

        juce::GlyphArrangement glyphs;
        float width = 0.0f;

        auto found = cache.textMasks.find (key);
        if (found == cache.textMasks.end())
        {
            // Past the limit, all masks are dropped at once before the new one is added.
            if (cache.textMasks.size() > Cache::maskLimit)
                cache.textMasks.clear();
            layoutStyledText (glyphs, style, text, scale, width);
            found = cache.textMasks.emplace (key, rasterise (glyphs)).first;
            auto& made = found->second;
            made.layoutScale = scale;
            made.layoutSize = style.size;
            made.layoutTracking = style.tracking;
            made.layoutWidth = width;
        }
        else if (const auto& kept = found->second;
                 render::fastRoutes() && kept.layoutScale == scale && kept.layoutSize == style.size && kept.layoutTracking == style.tracking)
        {
            width = kept.layoutWidth;
        }
        else
        {
            layoutStyledText (glyphs, style, text, scale, width);
        }

        // The text origin snaps to a whole pixel, and the mask is placed relative to that pixel.
        const auto ix = (int) std::nearbyint (scale * x);
        const auto iy = (int) std::nearbyint (scale * y);
        const auto& mask = found->second;

        if (mask.image.isValid() && image.getFormat() != juce::Image::SingleChannel)
        {
            const juce::Point<int> maskOrigin (ix + mask.offsetX, iy + mask.offsetY);
            auto area = juce::Rectangle<int> (maskOrigin.x, maskOrigin.y, mask.image.getWidth(), mask.image.getHeight())
                            .getIntersection (image.getBounds());
            // A clip with no width or height means no clip. Only images that are not
            // single-channel receive the text.
            if (clip.getWidth() > 0 && clip.getHeight() > 0)
                area = area.getIntersection (clip);
            if (! area.isEmpty())
                render::blendTextMask (image, mask.image, maskOrigin, area, colour, coverageTable);
        }

        const auto& metrics = familyMetrics (style.family);
        // Returns the drawn box in design units: the snapped x, the top at the family's ascent
        // above y, the laid-out width, and ascent plus descent as the height.
        return { (float) ix / scale, y - style.size * metrics.ascent,
                 width / scale, style.size * (metrics.ascent + metrics.descent) };
    }

    //==============================================================================
    ArchivoDefault::ArchivoDefault()
    {
        if (auto typeface = loadTypeface (archivo400))
            setDefaultSansSerifTypeface (typeface);
        // Installs this object as the process-wide default. The destructor removes it only if it
        // is still the default.
        juce::LookAndFeel::setDefaultLookAndFeel (this);
    }

    ArchivoDefault::~ArchivoDefault()
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        auto* self = this;
        lookAndFeelInstance.compare_exchange_strong (self, nullptr);
    }

    ArchivoDefault& ArchivoDefault::getInstance()
    {
        auto* instance = lookAndFeelInstance.load();
        if (instance == nullptr)
        {
            // The desktop must outlive the look-and-feel at shut-down (objects
            // made earlier are deleted later), so that the destructor can uninstall it.
            juce::Desktop::getInstance();
            instance = new ArchivoDefault();
            lookAndFeelInstance.store (instance);
        }
        return *instance;
    }
}
