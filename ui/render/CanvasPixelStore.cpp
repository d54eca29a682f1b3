#include "ui/render/CanvasPixelStore.h"

#if ! PELORBANK_JUCE705_ROUTES
namespace pelorbank::ui
{
    // The framework's own software images: nothing kept, nothing of its layout assumed.
    juce::Image CanvasPixelStore::makeImage (int w, int h, bool clear)
    {
        jassert (w > 0 && h > 0);
        return juce::Image (juce::Image::ARGB, w, h, clear, juce::SoftwareImageType());
    }

    size_t CanvasPixelStore::capacity() const noexcept
    {
        return 0;
    }
}
#endif
