#pragma once

// Exact comparisons of two images, for tests that draw one thing two ways.

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <string>

namespace imagecompare
{
// Pixel-for-pixel equality of two images of one size.
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The first differing pixel as text, or empty when the images match byte for byte.
inline std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return "sizes differ";
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return "pixel " + std::to_string (x) + ", " + std::to_string (y) + ": "
                         + a.getPixelAt (x, y).toDisplayString (true).toStdString() + " vs "
                         + b.getPixelAt (x, y).toDisplayString (true).toStdString();
    return {};
}

// How many pixels of an area differ between two images, and the first of them.
struct Difference
{
    int count = 0;
    juce::Point<int> first;
};

inline Difference differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    Difference d;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                if (d.count++ == 0)
                    d.first = { x, y };
    return d;
}

// How many pixels outside a rectangle differ from a plain ground colour.
inline int changedOutside (const juce::Image& image, juce::uint32 ground, juce::Rectangle<int> inside = {})
{
    int changed = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! inside.contains (x, y) && image.getPixelAt (x, y).getARGB() != ground)
                ++changed;
    return changed;
}
} // namespace imagecompare
