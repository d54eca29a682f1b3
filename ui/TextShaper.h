#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;
struct hb_buffer_t;

namespace pelorbank::ui::type
{
    // Glyph positions of one line of text from a typeface's glyph-positioning
    // table (its kerning). Substitutions are switched off, so every glyph is
    // the plain glyph of one character and its outline can come from the
    // framework's typeface.
    class TextShaper
    {
    public:
        // Null when the bytes are not a usable font. The bytes must outlive the shaper.
        static std::unique_ptr<TextShaper> create (const char* data, int size);
        ~TextShaper();

        struct Glyph
        {
            juce::juce_wchar character;
            float x;        // in units of the font height (ascender + descender)
            float advance;
        };

        std::vector<Glyph> shape (const juce::String& text) const;

    private:
        TextShaper() = default;

        hb_blob_t* blob = nullptr;
        hb_face_t* face = nullptr;
        hb_font_t* font = nullptr;
        hb_buffer_t* buffer = nullptr; // reused: shaping runs on the message thread only
        float unitsPerHeight = 1.0f;

        JUCE_DECLARE_NON_COPYABLE (TextShaper)
    };
}
