#pragma once

// Follows JUCE 7.0.5, juce_graphics/native/juce_RenderingHelpers.h:
// TranslationOrTransform (a shift of whole pixels kept as an offset, tested
// to 1/32 of a pixel in 8-bit fixed point) and the clip region's cut of an
// edge table to a rectangle list (ClipRegions::EdgeTableRegion::clipToRectangleList).

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui
{
    // What the software renderer keeps of the one transform a canvas adds to a new
    // context: a shift of whole pixels (to 1/32) as a plain offset, anything
    // else as it stands. Fast paths that stand in for the renderer place
    // their shapes through this, as it does.
    struct DeviceSpace
    {
        bool onlyTranslated = true;
        juce::Point<int> offset;
        juce::AffineTransform complex;
        bool rotated = false;

        juce::AffineTransform transform() const noexcept
        {
            return onlyTranslated ? juce::AffineTransform().translated (offset) : juce::AffineTransform().followedBy (complex);
        }

        juce::Rectangle<float> onDevice (juce::Rectangle<float> r) const noexcept
        {
            return onlyTranslated ? r + offset.toFloat() : r.transformedBy (complex);
        }
    };

    inline DeviceSpace deviceSpaceOf (const juce::AffineTransform& t) noexcept
    {
        DeviceSpace d;
        if (t.isOnlyTranslation())
        {
            const auto tx = (int) (t.getTranslationX() * 256.0f);
            const auto ty = (int) (t.getTranslationY() * 256.0f);
            if (((tx | ty) & 0xf8) == 0)
            {
                d.offset = { tx >> 8, ty >> 8 };
                return d;
            }
        }
        d.complex = t.translated (d.offset);
        d.onlyTranslated = false;
        d.rotated = d.complex.mat01 != 0.0f || d.complex.mat10 != 0.0f || d.complex.mat00 < 0 || d.complex.mat11 < 0;
        return d;
    }

    // An edge table cut to a clip rectangle, as the context cuts a shape.
    inline void clipTableTo (juce::EdgeTable& table, juce::Rectangle<int> clip)
    {
        juce::RectangleList<int> outside (table.getMaximumBounds());
        if (outside.subtract (juce::RectangleList<int> (clip)))
            for (auto& part : outside)
                table.excludeRectangle (part);
    }
}
