#pragma once

#include "support/ImageCompare.h"

#include "ui/EditorCanvas.h"
#include "ui/Face.h"
#include "ui/render/Canvas.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// Looking at painted pixels by design coordinates.
namespace facepixels
{
inline int brightness (juce::Colour c)
{
    return std::max ({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

// The pixel under a design point.
inline juce::Colour at (const juce::Image& image, float x, float y, float scale)
{
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}

// The pixels of a design area that pass a test: their bounding box (pixels) and
// the brightest of them.
struct Ink
{
    juce::Rectangle<int> box;
    juce::Colour brightest;
    int count = 0;
};

inline Ink inkIn (const juce::Image& image, juce::Rectangle<float> area, float scale,
                  const std::function<bool (juce::Colour)>& test = [] (juce::Colour c) { return brightness (c) > 24; })
{
    Ink ink;
    const auto pixels = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (! test (c))
                continue;
            ++ink.count;
            left = std::min (left, x);
            top = std::min (top, y);
            right = std::max (right, x + 1);
            bottom = std::max (bottom, y + 1);
            if (brightness (c) > brightness (ink.brightest))
                ink.brightest = c;
        }
    if (ink.count > 0)
        ink.box = { left, top, right - left, bottom - top };
    return ink;
}

// An empty canvas of width x height pixels for a face to paint into.
inline pelorbank::ui::EditorCanvas blankCanvas (int width, int height)
{
    pelorbank::ui::EditorCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.scale = static_cast<float> (width) / 1040.0f;
    canvas.background = juce::Image (juce::Image::ARGB, width, height, true);
    canvas.live = juce::Image (juce::Image::ARGB, width, height, true);
    return canvas;
}

// The face's item of that name ("hdr.undo"); a name the face does not have
// throws, which fails the test that asked.
inline pelorbank::ui::Face::Item& item (pelorbank::ui::Face& face, std::string_view name)
{
    for (auto& i : face.items)
        if (name == i.name)
            return i;
    throw std::invalid_argument ("the face has no item named " + std::string (name));
}

// One item painted alone on an opaque black face at a canvas scale.
inline juce::Image paintAlone (pelorbank::ui::Face& face, std::string_view name, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, (int) std::lround (1040.0f * scale), (int) std::lround (640.0f * scale), true);
    image.clear (image.getBounds(), juce::Colours::black);
    pelorbank::ui::Face::Cv cv;
    cv.target = &image;
    cv.scale = scale;
    item (face, name).paint (cv);
    return image;
}

using imagecompare::sameImage;
using imagecompare::firstDifference;
} // namespace facepixels
