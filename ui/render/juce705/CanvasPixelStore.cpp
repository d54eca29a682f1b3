// Follows JUCE 7.0.5, juce_graphics/images/juce_Image.cpp: SoftwarePixelData,
// the software image's pixel data (rows of 4 * w bytes for ARGB, one after
// another, its bitmap data, context and copy made as there, and its type a
// SoftwareImageType), over memory the store keeps instead of its own.
#include "ui/render/juce705/Routes.h"

#if PELORBANK_JUCE705_ROUTES

#include "ui/render/CanvasPixelStore.h"

#include "ui/render/BulkPixels.h"

#include <cstring>

namespace pelorbank::ui
{
    namespace
    {
        constexpr int argbPixelBytes = 4;

        struct Block : juce::ReferenceCountedObject
        {
            Block (size_t bytes, bool clear) : size (bytes) { data.allocate (bytes, clear); }

            juce::HeapBlock<juce::uint8> data;
            const size_t size;
        };

        // The same layout and image type as the framework's software pixels,
        // so every software fast path takes these images as its own.
        class StoredPixelData final : public juce::ImagePixelData
        {
        public:
            StoredPixelData (juce::ReferenceCountedObjectPtr<Block> b, int w, int h)
                : juce::ImagePixelData (juce::Image::ARGB, w, h), block (std::move (b)), lineStride (argbPixelBytes * w)
            {
            }

            std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
            {
                sendDataChangeMessage();
                return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
            }

            void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
            {
                const auto offset = static_cast<size_t> (x) * argbPixelBytes + static_cast<size_t> (y) * static_cast<size_t> (lineStride);
                bitmap.data = block->data.get() + offset;
                bitmap.size = static_cast<size_t> (height) * static_cast<size_t> (lineStride) - offset;
                bitmap.pixelFormat = pixelFormat;
                bitmap.lineStride = lineStride;
                bitmap.pixelStride = argbPixelBytes;

                if (mode != juce::Image::BitmapData::readOnly)
                    sendDataChangeMessage();
            }

            // A copy owns a block of its own: the store may reuse this one.
            ImagePixelData::Ptr clone() override
            {
                const auto bytes = static_cast<size_t> (lineStride) * static_cast<size_t> (height);
                juce::ReferenceCountedObjectPtr<Block> copy (new Block (bytes, false));
                std::memcpy (copy->data.get(), block->data.get(), bytes);
                return *new StoredPixelData (std::move (copy), width, height);
            }

            std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

        private:
            juce::ReferenceCountedObjectPtr<Block> block;
            const int lineStride;
        };
    }

    juce::Image CanvasPixelStore::makeImage (int w, int h, bool clear)
    {
        jassert (w > 0 && h > 0);
        const auto bytes = static_cast<size_t> (argbPixelBytes) * static_cast<size_t> (w) * static_cast<size_t> (h);

        // Only the store holds the block: no image can see it change.
        auto* kept = static_cast<Block*> (block.get());
        const bool reusable = kept != nullptr && kept->getReferenceCount() == 1 && kept->size >= bytes;
        if (reusable)
        {
            if (clear)
                clearBulk (kept->data.get(), bytes);
        }
        else
        {
            block = nullptr; // the old block goes before the new one is mapped
            kept = new Block (bytes, clear);
            block = kept;
        }
        return juce::Image (*new StoredPixelData (kept, w, h));
    }

    size_t CanvasPixelStore::capacity() const noexcept
    {
        return block != nullptr ? static_cast<const Block*> (block.get())->size : 0;
    }
}

#endif
