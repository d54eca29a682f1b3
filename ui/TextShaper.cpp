/*
 * Wraps HarfBuzz to position the glyphs of one line of text. create builds a blob, face, font and
 * buffer over the caller's font bytes and sets the font scale to units per em, so positions come
 * out in font units. It then reads the height unit from the 'hhea' table. shape reuses the one
 * buffer, switches off the substituting features, and maps each glyph back to its character
 * through cluster byte offsets. Positions are returned in units of that height.
 */
#include "ui/TextShaper.h"

#include <hb.h>

namespace pelorbank::ui::type
{
    namespace
    {
        int bigEndian16 (const char* p) noexcept
        {
            // Reads two bytes, high byte first, as a signed 16-bit value. For example, the bytes
            // 0xFF 0x38 give -200, so a negative descender works in the subtraction below.
            return (int) (std::int16_t) (((unsigned) (unsigned char) p[0] << 8) | (unsigned) (unsigned char) p[1]);
        }
    }

    std::unique_ptr<TextShaper> TextShaper::create (const char* data, int size)
    {
        if (data == nullptr || size <= 0)
            return nullptr;

        std::unique_ptr<TextShaper> shaper (new TextShaper());
        shaper->blob = hb_blob_create (data, (unsigned) size, HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        shaper->face = hb_face_create (shaper->blob, 0);
        // Bytes that HarfBuzz cannot read as a font give a face with no glyphs, and then no shaper
        // is returned.
        if (hb_face_get_glyph_count (shaper->face) == 0)
            return nullptr;

        shaper->font = hb_font_create (shaper->face);
        const auto upem = (int) hb_face_get_upem (shaper->face);
        // With the scale equal to units per em, each advance and offset comes out in the font's
        // own units.
        hb_font_set_scale (shaper->font, upem, upem);
        shaper->buffer = hb_buffer_create();

        // The framework sizes a font by the 'hhea' ascender minus descender, so
        // positions are given in those units.
        auto* hhea = hb_face_reference_table (shaper->face, HB_TAG ('h', 'h', 'e', 'a'));
        unsigned length = 0;
        const auto* bytes = hb_blob_get_data (hhea, &length);
        // The table must be at least 8 bytes long to hold both values. Otherwise the height counts
        // as 0, and units per em are used instead.
        const auto height = length >= 8 ? bigEndian16 (bytes + 4) - bigEndian16 (bytes + 6) : 0;
        hb_blob_destroy (hhea);
        // Example: an ascender of 900 and a descender of -250 give 1150. An advance of 575 then
        // becomes 0.5 heights.
        shaper->unitsPerHeight = (float) (height > 0 ? height : upem);
        return shaper;
    }

    TextShaper::~TextShaper()
    {
        hb_buffer_destroy (buffer);
        hb_font_destroy (font);
        hb_face_destroy (face);
        hb_blob_destroy (blob);
    }

    std::vector<TextShaper::Glyph> TextShaper::shape (const juce::String& text) const
    {
        std::vector<Glyph> glyphs;
        if (text.isEmpty())
            return glyphs;

        // Byte offset of each character, to find a glyph's character from its cluster.
        const auto utf8 = text.toUTF8();
        std::vector<std::pair<int, juce::juce_wchar>> characters;
        // Example: in "aé b" the characters start at bytes 0, 1 and 3, because é takes two bytes.
        for (auto p = utf8; ! p.isEmpty();)
        {
            const auto offset = (int) (p.getAddress() - utf8.getAddress());
            characters.emplace_back (offset, p.getAndAdvance());
        }

        hb_buffer_clear_contents (buffer);
        hb_buffer_add_utf8 (buffer, utf8.getAddress(), -1, 0, -1);
        // With this cluster level, each glyph's cluster is the byte offset of a character, so it
        // can be matched against the offsets collected above.
        hb_buffer_set_cluster_level (buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_buffer_guess_segment_properties (buffer);

        // Each feature gets the value 0 over the whole text. This switches off ligatures,
        // contextual forms, composition and localised forms, so each glyph stands for one
        // character.
        static const hb_feature_t plainGlyphs[] = {
            { HB_TAG ('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
            { HB_TAG ('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
            { HB_TAG ('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
            { HB_TAG ('r', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
            { HB_TAG ('c', 'c', 'm', 'p'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
            { HB_TAG ('l', 'o', 'c', 'l'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
        };
        hb_shape (font, buffer, plainGlyphs, (unsigned) (sizeof (plainGlyphs) / sizeof (plainGlyphs[0])));

        unsigned count = 0;
        const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
        const auto* positions = hb_buffer_get_glyph_positions (buffer, &count);
        glyphs.reserve (count);

        const auto toHeights = 1.0f / unitsPerHeight;
        int pen = 0;
        size_t next = 0;
        for (unsigned i = 0; i < count; ++i)
        {
            // Moves to the last character starting at or before the cluster, and back again if
            // clusters run backwards. With offsets 0, 1 and 3, cluster 3 picks the third
            // character.
            while (next + 1 < characters.size() && characters[next + 1].first <= (int) infos[i].cluster)
                ++next;
            while (next > 0 && characters[next].first > (int) infos[i].cluster)
                --next;

            // x adds the glyph's own offset to the pen, which adds up the plain advances in whole
            // font units.
            glyphs.push_back ({ characters[next].second,
                                (float) (pen + positions[i].x_offset) * toHeights,
                                (float) positions[i].x_advance * toHeights });
            pen += positions[i].x_advance;
        }

        return glyphs;
    }
}
