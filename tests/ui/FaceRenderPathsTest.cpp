// The face's fast drawing paths against the plain ones they stand in for:
// every pixel must come out the same.
#include "ui/DrawingHelpers.h"
#include "ui/FaceCv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace pelorbank::ui;

namespace
{
    // Premultiplied pixels of every kind, the extremes included.
    juce::Image noiseImage (int w, int h, unsigned seed)
    {
        juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        std::mt19937 random (seed);
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto* p = bits.getPixelPointer (x, y);
                const auto pick = random() % 8;
                const auto alpha = (juce::uint8) (pick == 0 ? 0 : pick == 1 ? 255 : random() % 256);
                for (int c = 0; c < 3; ++c)
                {
                    const auto extreme = random() % 4;
                    p[c] = (juce::uint8) (extreme == 0 ? 0 : extreme == 1 ? alpha : random() % (alpha + 1u));
                }
                p[3] = alpha;
            }
        return image;
    }

    // The first differing pixel as text, or empty when the images match byte for byte.
    std::string firstDifference (const juce::Image& a, const juce::Image& b)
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

    // The additive grain one pixel at a time, straight from its definition.
    void plainGrain (juce::Image& image, juce::Rectangle<int> r, float amount)
    {
        r = r.getIntersection (image.getBounds());
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const auto h = (juce::uint32) y * 0xC2B2AE3Du;
                auto v = ((juce::uint32) x * 0x85EBCA77u) ^ h;
                v ^= v >> 15;
                v *= 0x9E3779B1u;
                v ^= v >> 13;
                const auto n = (float) (((v >> 8) & 255u) + (v & 255u));
                const auto delta = (int) std::lround ((n / 255.0f - 1.0f) * amount);
                auto* p = bits.getPixelPointer (x, y);
                for (int c = 0; c < 3; ++c)
                    p[c] = (juce::uint8) juce::jlimit (0, 255, p[c] + delta);
            }
    }
}

//==============================================================================
TEST (FaceRenderPaths, GrainMatchesItsDefinitionAtEveryAmount)
{
    // Small amounts take the vector path, large ones (more than 16 steps) the plain one;
    // odd offsets and widths leave tails of one to three pixels.
    for (const float amount : { 0.3f, 0.5f, 1.0f, 1.49f, 2.5f, 9.0f, 16.4f, 40.0f, 300.0f })
        for (const auto area : { juce::Rectangle<int> (0, 0, 67, 9), { 3, 2, 61, 7 }, { 1, 0, 2, 9 }, { -4, -1, 90, 20 } })
        {
            auto fast = noiseImage (67, 9, 7);
            auto plain = fast.createCopy();
            auto clipped = area;
            addGrain (fast, clipped, amount);
            plainGrain (plain, area, amount);
            EXPECT_EQ (firstDifference (fast, plain), "") << "amount " << amount << " over " << area.toString();
        }

    // Far from the origin the coordinates' products wrap as they do one pixel at a time.
    const auto patch = noiseImage (40, 3, 11);
    juce::Image big (juce::Image::ARGB, 5000, 3, true, juce::SoftwareImageType());
    {
        juce::Graphics g (big);
        g.drawImageAt (patch, 4950, 0);
    }
    auto shiftedPlain = big.createCopy();
    juce::Rectangle<int> part (4950, 0, 40, 3);
    addGrain (big, part, 1.0f);
    plainGrain (shiftedPlain, part, 1.0f);
    EXPECT_EQ (firstDifference (big, shiftedPlain), "");
}
