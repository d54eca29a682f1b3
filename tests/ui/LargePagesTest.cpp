/*
 * Checks that preferLargePages leaves every byte of its target unchanged. It fills a software
 * image and several word buffers with random data, applies the advice, and compares each one with
 * a copy taken beforehand. Null and empty inputs come last, and the test only needs those calls to
 * return.
 */
#include "ui/render/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using pelorbank::ui::preferLargePages;

TEST (LargePages, AdviceKeepsEveryByteOfImagesAndBuffers)
{
    // An image as large as the canvas at scale 2, a buffer of the ring's size
    // starting off a page boundary, and buffers too small to take large pages.
    juce::Random random (5);
    // The image is not cleared (last argument false), so every pixel is written below before the
    // copy is taken.
    juce::Image image (juce::Image::ARGB, 2080, 1280, false, juce::SoftwareImageType());
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                reinterpret_cast<std::uint32_t*> (pixels.getLinePointer (y))[x] = static_cast<std::uint32_t> (random.nextInt());
    }
    const auto before = image.createCopy();
    preferLargePages (image);
    {
        const juce::Image::BitmapData a (image, juce::Image::BitmapData::readOnly), b (before, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.height; ++y)
            ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), static_cast<size_t> (a.width) * 4u), 0) << "row " << y;
    }

    for (const size_t words : { static_cast<size_t> (1576 * 992), static_cast<size_t> (1000), static_cast<size_t> (0) })
    {
        // Three extra words in front make the advised region start 12 bytes into the vector's
        // storage. With zero words the call gets a zero length.
        std::vector<std::uint32_t> buffer (words + 3);
        for (auto& w : buffer)
            w = static_cast<std::uint32_t> (random.nextInt());
        const auto copy = buffer;
        preferLargePages (buffer.data() + 3, words * sizeof (std::uint32_t));
        EXPECT_EQ (buffer, copy) << words << " words";
    }

    // These two calls only have to return: a null pointer with a 16 MiB length, and an image with
    // no pixels.
    preferLargePages (nullptr, 1u << 24);
    preferLargePages (juce::Image());
}
