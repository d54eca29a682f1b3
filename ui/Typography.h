#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// The face's own text: three embedded typefaces, named text styles sized by
// cap height, glyph positions with the typefaces' kerning, and texts drawn as
// cached single-channel masks blended with a brightness-dependent gamma.
namespace pelorbank::ui::type
{
    enum FontKind : int
    {
        archivo400 = 0,
        archivo600 = 1,
        plexMono = 2
    };

    struct TextStyle
    {
        std::int32_t weight;  // 400 or 600
        float size;           // design units; capitals are FamilyMetrics::capHeight x size tall
        float tracking;       // extra space after each glyph, as a fraction of size
        std::int32_t family;  // 0 sans (Archivo), 1 monospaced (IBM Plex Mono)
    };

    FontKind kindOf (const TextStyle& style) noexcept;

    // Per family, in units of a style's size: the typefaces' ascender,
    // descender and capital height over their em.
    struct FamilyMetrics
    {
        float ascent;
        float descent;
        float capHeight;
    };

    inline constexpr FamilyMetrics sansMetrics { 0.878f, 0.21f, 0.686f };   // Archivo
    inline constexpr FamilyMetrics monoMetrics { 1.025f, 0.275f, 0.698f };  // IBM Plex Mono

    const FamilyMetrics& familyMetrics (std::int32_t family) noexcept;

    // 2/13: exactly 2 units of space per glyph at size 13.
    inline constexpr float productTracking = 0.153846f;

    inline constexpr TextStyle legendStyle       { 600, 10.0f, 0.08f, 0 };
    inline constexpr TextStyle sectionLabelStyle { 400, 8.0f, 0.16f, 1 };
    inline constexpr TextStyle integratedStyle   { 400, 26.0f, 0.0f, 1 };
    inline constexpr TextStyle readoutStyle      { 400, 18.0f, 0.0f, 1 };
    inline constexpr TextStyle rowValueStyle     { 400, 11.0f, 0.0f, 1 };
    inline constexpr TextStyle noteStyle         { 400, 9.0f, 0.0f, 1 };
    inline constexpr TextStyle targetValueStyle  { 400, 13.0f, 0.0f, 1 };
    inline constexpr TextStyle driveValueStyle   { 400, 16.0f, 0.0f, 0 };
    inline constexpr TextStyle bodyStyle         { 400, 13.0f, 0.0f, 0 };
    inline constexpr TextStyle captionStyle      { 400, 11.0f, 0.0f, 0 };
    inline constexpr TextStyle smallLabelStyle   { 400, 10.0f, 0.0f, 0 };
    inline constexpr TextStyle productStyle      { 600, 13.0f, productTracking, 0 };
    inline constexpr TextStyle productDimStyle   { 400, 13.0f, productTracking, 0 };
    inline constexpr TextStyle noticeHeadStyle   { 600, 16.0f, 0.08f, 0 };
    inline constexpr TextStyle noticeStyle       { 600, 11.0f, 0.0f, 0 };

    // Design units at the style's size, baseline at y = 0, y downwards.
    struct TextMetrics
    {
        float advance;   // without the tracking after the last glyph
        float inkLeft;
        float inkRight;
        float ascent;    // of the outlines above the baseline
        float descent;
    };

    class TextShaper;

    // The process-wide typography cache, deleted with the framework's other
    // shut-down objects.
    class Cache : public juce::DeletedAtShutdown
    {
    public:
        Cache();
        ~Cache() override;

        struct Mask
        {
            juce::Image image;  // single channel; null for a text without ink
            int offsetX = 0;
            int offsetY = 0;

            // The exact scale, size and tracking the mask was laid out at, and
            // the laid-out width: a draw with the same three needs no layout.
            float layoutScale = -1.0f, layoutSize = 0.0f, layoutTracking = 0.0f;
            float layoutWidth = 0.0f;
        };

        // A kind that is present with a null pointer failed to load and is not tried again.
        std::map<int, juce::Typeface::Ptr> typefaces;
        std::map<int, std::unique_ptr<TextShaper>> shapers;
        std::map<int, float> capHeightScales;
        std::map<juce::String, Mask> textMasks;

        // fitText's answers by text, kind, and the exact size and tracking.
        std::map<juce::String, TextMetrics> fits;

        // The mask map is emptied whole when a miss finds more entries than
        // this, and so is the map of fits.
        static constexpr size_t maskLimit = 2048;

        JUCE_DECLARE_NON_COPYABLE (Cache)
    };

    Cache& typefaceCache();

    // How a typeface file is found: by file name, returning its bytes and size, or null.
    using FileLookup = std::function<const char* (const char* fileName, std::int32_t& sizeOut)>;

    juce::Typeface::Ptr loadTypeface (int kind);
    juce::Typeface::Ptr loadTypeface (Cache& cache, int kind, const FileLookup& lookup);

    const char* fileNameForKind (int kind) noexcept;

    juce::Font fontForKind (int kind, float heightPx);
    float capHeightScale (const TextStyle& style);
    juce::Font fontForStyle (const TextStyle& style, float scale);

    // One line at (0, 0) in pixels, tracking applied; widthOut is the advance
    // width in pixels including the tracking after the last glyph.
    void layoutStyledText (juce::GlyphArrangement& glyphsOut, const TextStyle& style,
                           const juce::String& text, float scale, float& widthOut);

    TextMetrics fitText (const TextStyle& style, const juce::String& text);

    enum Align : int { alignLeft = 0, alignCentre = 1, alignRight = 2 };

    // The pixel-snapped baseline origin (design units) that places the text's
    // ink at x (left, centre or right); tabular places by advance, and a centred
    // tabular number keeps its place when its digits change.
    juce::Point<float> measureText (const TextStyle& style, const juce::String& text,
                                    float x, float y, int align, bool tabular);

    // Draws text with its baseline origin at (x, y) design units into image
    // (scale pixels per unit), never outside the image or a clip of positive
    // size. Returns the text's box in design units.
    juce::Rectangle<float> drawStyledText (juce::Image& image, float scale, const TextStyle& style,
                                           const juce::String& text, float x, float y,
                                           juce::uint32 colour, juce::Rectangle<int> clip);

    // The coverage table of a colour: mask value to blend weight.
    void coverageTable (juce::uint32 colour, juce::uint8 (&lut)[256]) noexcept;

    // The process's default look-and-feel, with Archivo 400 as its sans-serif
    // face so that the framework's own widgets match the face.
    class ArchivoDefault : public juce::LookAndFeel_V4,
                           public juce::DeletedAtShutdown
    {
    public:
        static ArchivoDefault& getInstance();
        ~ArchivoDefault() override;

    private:
        ArchivoDefault();
    };
}
