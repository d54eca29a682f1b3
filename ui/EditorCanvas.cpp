/*
 * Puts the editor canvas's pixels in step with the design space. restoreRegion copies the static
 * background over the live image inside a rectangle, clipping the caller's rectangle in place.
 * pixelRectFor turns design units into whole canvas pixels that never leave the canvas.
 */
#include "ui/EditorCanvas.h"

#include "ui/render/BulkPixels.h"

#include <algorithm>
#include <cmath>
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

        // The width is taken from the source's pixel stride, so both images must share a pixel
        // format.
        const auto rowBytes = (size_t) (copyArea.getWidth() * from.pixelStride);
        // Whole rows of images laid out alike are one block.
        if (rowBytes == (size_t) from.lineStride && from.lineStride == to.lineStride)
        {
            copyBulk (to.data, from.data, rowBytes * (size_t) copyArea.getHeight());
            return;
        }
        // Where lines are padded or strides differ, only the pixels of each row are copied, one
        // row at a time.
        for (int y = 0; y < copyArea.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    }

    juce::Rectangle<int> EditorCanvas::pixelRectFor (juce::Rectangle<float> design) const noexcept
    {
        const auto edge = [this] (float designUnits, bool up)
        {
            const float px = designUnits * scale;
            return static_cast<int> (up ? std::ceil (px) : std::floor (px));
        };
        // Example: at scale 2, x 10.3 and width 5 give left floor(20.6) = 20 and right ceil(30.6)
        // = 31, so 11 pixels wide.
        const int left = std::max (edge (design.getX(), false), 0);
        const int top = std::max (edge (design.getY(), false), 0);
        const int right = std::min (width, edge (design.getRight(), true));
        const int bottom = std::min (height, edge (design.getBottom(), true));
        // A rectangle wholly past the canvas edge gives right below left, which becomes the empty
        // rectangle.
        if (right < left || bottom < top)
            return {};
        return { left, top, right - left, bottom - top };
    }
}
