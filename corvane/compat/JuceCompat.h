#pragma once

// What the framework version we build against lacks or does differently in
// its public interface. The window's fast drawing routes that follow the
// framework's private renderer arithmetic know their version too: they sit in
// ui/render/juce705 and are built only against exactly that version.

#include <juce_graphics/juce_graphics.h>

namespace corvane::compat
{
    // A font of a given typeface and height (newer framework versions
    // describe this with a font-options record).
    inline juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
    {
        return juce::Font (typeface).withHeight (height);
    }

    // A font of a typeface family and style by name (newer framework
    // versions take these through a font-options record as well).
    inline juce::Font makeFont (const juce::String& typefaceName, const juce::String& typefaceStyle, float height)
    {
        return juce::Font (typefaceName, typefaceStyle, height);
    }
}
