#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui
{
    // Pixel memory kept across the images made over it. A window resized or
    // reopened at a size that fits reuses pages already mapped, where a new
    // software image of that size would fault in (and later unmap) megabytes.
    class CanvasPixelStore
    {
    public:
        // An ARGB software image of w x h (both at least 1) laid out as the
        // framework's own: rows of 4 * w bytes, one after another. The kept
        // block is reused when no image made earlier still holds it and it
        // is large enough; otherwise a new block replaces it. Cleared to
        // transparent black when asked; otherwise what the block held stays.
        juce::Image makeImage (int w, int h, bool clear);

        // Bytes the kept block holds (0 before the first image).
        size_t capacity() const noexcept;

        struct Block : juce::ReferenceCountedObject
        {
            Block (size_t bytes, bool clear) : size (bytes) { data.allocate (bytes, clear); }

            juce::HeapBlock<juce::uint8> data;
            const size_t size;
        };

    private:
        juce::ReferenceCountedObjectPtr<Block> block;
    };
}
