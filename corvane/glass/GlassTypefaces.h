#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::glass
{
    // The sans-serif typefaces the kit's fonts use, one per weight; installed
    // by the application once it has loaded its own. Until then (or after
    // clearing them) fonts fall back to the framework's default sans-serif
    // typeface with a "Bold" or "Regular" style.
    struct GlassTypefaces
    {
        // Either may be null. Clears the framework's typeface cache so that
        // default sans-serif fonts resolve afresh.
        static void install (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold);
        static void clear();

        // The installed typeface of that weight, or null.
        static juce::Typeface::Ptr get (bool bold);

        // The installed typeface for a font that asks for the default
        // sans-serif family (bold when its style says so), or null.
        static juce::Typeface::Ptr findForDefaultSans (const juce::Font& font);
    };
}
