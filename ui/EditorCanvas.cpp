#include "ui/EditorCanvas.h"

#include <cstring>

namespace pelorbank::ui
{
    void EditorCanvas::restoreRegion (juce::Rectangle<int>& r)
    {
        r = r.getIntersection ({ 0, 0, width, height });
        if (r.isEmpty())
        {
            r = {};
            return;
        }

        // Images that do not (yet) match the canvas size are only copied where both exist.
        const auto copyArea = r.getIntersection (background.getBounds()).getIntersection (live.getBounds());
        if (copyArea.isEmpty())
            return;

        const juce::Image::BitmapData from (background, copyArea.getX(), copyArea.getY(),
                                            copyArea.getWidth(), copyArea.getHeight(), juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (live, copyArea.getX(), copyArea.getY(),
                                    copyArea.getWidth(), copyArea.getHeight(), juce::Image::BitmapData::writeOnly);

        const auto rowBytes = (size_t) (copyArea.getWidth() * from.pixelStride);
        for (int y = 0; y < copyArea.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    }
}
