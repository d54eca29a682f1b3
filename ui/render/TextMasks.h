#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui::render
{
    // Fills table with the alpha each coverage byte of a text mask gives in colour.
    using CoverageTable = void (*) (juce::uint32 colour, juce::uint8 (&table)[256]) noexcept;

    // A text's coverage mask (single channel, its pixel (0, 0) at maskOrigin
    // on image) laid into area of image in colour, each coverage through the
    // colour's table: every covered pixel mixed toward the colour and made opaque.
    void blendTextMask (juce::Image& image, const juce::Image& mask, juce::Point<int> maskOrigin,
                        juce::Rectangle<int> area, juce::uint32 colour, CoverageTable makeTable);
}
