#pragma once

#include "ui/render/juce705/Routes.h"

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui
{
    // Pixel memory kept across the images made over it. A window resized or
    // reopened at a size that fits reuses pages already mapped, where a new
    // software image of that size would fault in (and later unmap) megabytes.
    // Keeping memory needs images laid out as the framework's own software
    // images, which only ui/render/juce705 follows; elsewhere every image is
    // a new software image and the store keeps nothing.
    class CanvasPixelStore
    {
    public:
        // Whether this build's store keeps memory across images.
        static constexpr bool keepsMemory = PELORBANK_JUCE705_ROUTES != 0;

        // An ARGB software image of w x h (both at least 1) laid out as the
        // framework's own: rows of 4 * w bytes, one after another. The kept
        // block is reused when no image made earlier still holds it and it
        // is large enough; otherwise a new block replaces it. Cleared to
        // transparent black when asked; otherwise what the block held stays
        // (a new image's pixels are whatever its new memory held).
        juce::Image makeImage (int w, int h, bool clear);

        // Bytes the kept block holds (0 before the first image, and always 0
        // where the store keeps no memory).
        size_t capacity() const noexcept;

    private:
        // The kept block, where the store keeps one.
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> block;
    };
}
