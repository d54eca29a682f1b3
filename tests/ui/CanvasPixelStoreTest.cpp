/*
 * Tests CanvasPixelStore, which hands out ARGB images over one kept block of memory. It may reuse
 * that block only once no earlier image still refers to it, and it replaces the block when a
 * larger image is asked for. Its images must draw, copy and lay out their rows like plain software
 * images. The last test drives two editors, resizes one over memory left dirty at a larger size,
 * and requires its background and live canvases to match those of an editor resized fresh.
 */
#include "support/EditorTestProbe.h"
#include "support/ImageCompare.h"
#include "support/LiveRig.h"

#include "ui/render/CanvasPixelStore.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pelorbank::processor;

namespace
{
// Returns the address of the first pixel. The BitmapData is released on return, but the pointer is
// only compared as an identity of the memory and is never read through.
const juce::uint8* pixelsOf (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return data.data;
}

void scribble (juce::Image& image, juce::uint32 colour)
{
    image.clear (image.getBounds(), juce::Colour (colour));
}

// A gradient-filled, antialiased shape: what a painter lays on a canvas.
void drawSample (juce::Image& image)
{
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xc0ff8020), 3.0f, 5.0f, juce::Colour (0x402080ff), 90.0f, 60.0f, false));
    g.fillEllipse (4.5f, 3.25f, 80.0f, 50.5f);
    g.setColour (juce::Colour (0x90e0e0e0));
    g.drawLine (0.0f, 0.0f, 97.0f, 63.0f, 1.7f);
}

using Editor = pelorbank::ui::PelorbankAudioProcessorEditor;

std::unique_ptr<Editor> openEditor (PelorbankAudioProcessor& p)
{
    return std::unique_ptr<Editor> (dynamic_cast<Editor*> (p.createEditor()));
}
} // namespace

TEST (CanvasPixelStore, ReusesItsMemoryOnlyWhenNoEarlierImageHoldsIt)
{
    if (! pelorbank::ui::CanvasPixelStore::keepsMemory)
        GTEST_SKIP() << "this build's store makes plain software images and keeps no memory";
    pelorbank::ui::CanvasPixelStore store;
    auto first = store.makeImage (40, 30, true);
    const auto* memory = pixelsOf (first);
    // A 40 by 30 ARGB image needs 40 x 30 x 4 = 4800 bytes, and the block is sized exactly to it.
    EXPECT_EQ (store.capacity(), 40u * 30u * 4u);

    // Held: a new block, and the earlier image keeps its pixels.
    scribble (first, 0xff123456);
    auto second = store.makeImage (20, 10, false);
    // 20 x 10 x 4 = 800 bytes would fit in the 4800-byte block, so a different address shows the
    // store refused the block because first still holds it.
    EXPECT_NE (pixelsOf (second), memory);
    EXPECT_EQ (first.getPixelAt (39, 29).getARGB(), 0xff123456u);

    // Released: the same memory, cleared when asked, left as it was when not.
    first = {};
    // second's memory is what the store now keeps; once both images are dropped, the next request
    // that fits lands on it.
    const auto* secondMemory = pixelsOf (second);
    scribble (second, 0xff654321);
    second = {};
    auto kept = store.makeImage (20, 10, false);
    EXPECT_EQ (pixelsOf (kept), secondMemory);
    // Asked not to clear, the reused memory still shows second's colour at the corner pixel.
    EXPECT_EQ (kept.getPixelAt (19, 9).getARGB(), 0xff654321u);
    kept = {};
    // 10 by 20 differs in shape from 20 by 10 but needs the same 800 bytes, so it still fits the
    // block; asked to clear, no pixel may differ from 0.
    auto cleared = store.makeImage (10, 20, true);
    EXPECT_EQ (pixelsOf (cleared), secondMemory);
    EXPECT_EQ (imagecompare::changedOutside (cleared, 0u), 0);

    // Larger than the block: a new one.
    cleared = {};
    auto larger = store.makeImage (41, 30, true);
    // 41 x 30 x 4 = 4920 bytes exceeds the kept 4800, so the store takes a new block and capacity
    // becomes exactly that.
    EXPECT_EQ (store.capacity(), 41u * 30u * 4u);
    EXPECT_EQ (imagecompare::changedOutside (larger, 0u), 0);
}

TEST (CanvasPixelStore, ImagesDrawAndCopyAsSoftwareImages)
{
    pelorbank::ui::CanvasPixelStore store;
    auto stored = store.makeImage (97, 63, true);
    juce::Image plain (juce::Image::ARGB, 97, 63, true, juce::SoftwareImageType());

    EXPECT_NE (dynamic_cast<juce::SoftwareImageType*> (stored.getPixelData()->createType().get()), nullptr)
        << "the software fast paths must take it";
    const juce::Image::BitmapData data (stored, juce::Image::BitmapData::readOnly);
    // Rows are packed with no padding: 97 pixels of 4 bytes each, an odd width that would show any
    // row alignment the store added.
    EXPECT_EQ (data.lineStride, 97 * 4);
    EXPECT_EQ (data.pixelStride, 4);

    drawSample (stored);
    drawSample (plain);
    // The same antialiased gradient drawn on both must give identical pixels; an empty string from
    // firstDifference means none differ.
    EXPECT_EQ (imagecompare::firstDifference (stored, plain), "");

    // A copy is its own: the store may reuse the memory under the original.
    auto copy = stored.createCopy();
    stored = {};
    auto reused = store.makeImage (97, 63, true);
    // copy was made while stored was alive, so it owns separate memory; reused may take stored's
    // old block, and copy must still equal plain.
    EXPECT_NE (pixelsOf (copy), pixelsOf (reused));
    EXPECT_EQ (imagecompare::firstDifference (copy, plain), "");
}

// A canvas remade over memory that still holds an earlier, larger face comes
// out as a new window's first render of that size.
TEST (CanvasPixelStore, AReusedCanvasRendersAsANewWindow)
{
    struct Case
    {
        int width, height;
        bool panel;
    };
    // Sizes below, between and at 2080 by 1280, with and without the advanced panel; the 2080
    // cases equal the size of the canvases dirtied below.
    for (const auto c : { Case { 1560, 960, false }, Case { 1040, 640, true }, Case { 1299, 799, false }, Case { 2080, 1280, true } })
    for (const bool withHistory : { false, true })
    {
        // Separate processors, so the reused and fresh editors share no state and the fresh one
        // serves as the reference render.
        PelorbankAudioProcessor reusedProcessor, freshProcessor;
        auto reused = openEditor (reusedProcessor);
        auto fresh = openEditor (freshProcessor);
        EditorTestProbe reusedProbe { *reused }, freshProbe { *fresh };
        for (auto* probe : { &reusedProbe, &freshProbe })
        {
            probe->face().setAdvancedOpen (c.panel);
            if (! withHistory)
                continue;
            // 4000 frames are pushed in blocks of 1000 so the live layer has a history to draw in
            // the cases that want one.
            const auto frames = programme (0, 4000);
            for (size_t i = 0; i < frames.size(); i += 1000)
                probe->liveLayer().pushHistory (frames.data() + i, 1000);
            for (int i = 0; i < 100; ++i) // the scroll settles at the newest entries
                probe->liveLayer().advance (0.1);
        }

        // The reused editor is first sized to the largest case and its canvases painted in
        // conspicuous colours, so any pixel the later render fails to repaint shows up in the
        // comparison.
        reused->resizeBuffers (2080, 1280);
        scribble (reusedProbe.canvas().background, 0x80ff00ff);
        scribble (reusedProbe.canvas().live, 0xff00ff00);
        const auto* backgroundMemory = pixelsOf (reusedProbe.canvas().background);
        const auto* liveMemory = pixelsOf (reusedProbe.canvas().live);

        // The step through 1 by 1 makes the last resize come from a different size, as in the
        // other cases, while the kept memory still holds the scribbled pixels.
        if (c.width == 2080)
            reused->resizeBuffers (1, 1); // the same size again, through a tiny one
        reused->resizeBuffers (c.width, c.height);
        fresh->resizeBuffers (c.width, c.height);
        const auto label = std::to_string (c.width) + (c.panel ? " with the panel" : "") + (withHistory ? " with a history" : "");
        if (pelorbank::ui::CanvasPixelStore::keepsMemory) // else every image has new memory
        {
            // Same addresses as before the resize: the canvases were remade over the kept blocks,
            // not on new memory.
            EXPECT_EQ (pixelsOf (reusedProbe.canvas().background), backgroundMemory) << label;
            EXPECT_EQ (pixelsOf (reusedProbe.canvas().live), liveMemory) << label;
        }
        // Both the background and the live layer must match the fresh editor's exactly, whatever
        // the reused memory held.
        EXPECT_EQ (imagecompare::firstDifference (reusedProbe.canvas().background, freshProbe.canvas().background), "") << label;
        EXPECT_EQ (imagecompare::firstDifference (reusedProbe.canvas().live, freshProbe.canvas().live), "") << label;
    }
}
