#include "ui/paint/LiveLayer.h"

#include <algorithm>
#include <cstring>

namespace pelorbank::ui
{
void LiveLayer::updateGraphColumns (EditorCanvas&)
{
    // No history columns are drawn into the ring yet, so the span of drawn
    // columns stays empty and the graph shows the background.
}

namespace
{
// Premultiplied source-over in 8 bits, two channels at a time.
inline std::uint32_t blendOver (std::uint32_t src, std::uint32_t dst) noexcept
{
    const std::uint32_t inverseAlpha = 255u - (src >> 24);
    std::uint32_t rb = (dst & 0x00ff00ffu) * inverseAlpha + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    std::uint32_t ag = ((dst >> 8) & 0x00ff00ffu) * inverseAlpha + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return src + (rb | ag);
}
} // namespace

void LiveLayer::composeGraph (EditorCanvas& canvas) noexcept
{
    const int width = graphRect.getWidth();
    const int height = graphRect.getHeight();

    // Ring columns shown, as offsets into the graph; empty when nothing is drawn.
    const std::int64_t firstShown = rightColumn - width + 1;
    const std::int64_t spanFirst = std::max (firstShown, firstValidColumn);
    const std::int64_t spanLast = std::min (rightColumn, nextColumn - 1);
    const bool hasSpan = ! historyEmpty() && spanLast >= spanFirst;
    const int spanStart = hasSpan ? static_cast<int> (spanFirst - firstShown) : width;
    const int spanEnd = hasSpan ? static_cast<int> (spanLast - firstShown + 1) : width;
    const int ringStart = hasSpan ? static_cast<int> (((spanFirst % ringWidth) + ringWidth) % ringWidth) : 0;

    const juce::Image::BitmapData source (canvas.background, graphRect.getX(), graphRect.getY(), width, height, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (canvas.live, graphRect.getX(), graphRect.getY(), width, height, juce::Image::BitmapData::writeOnly);

    for (int row = 0; row < height; ++row)
    {
        const auto* back = reinterpret_cast<const std::uint32_t*> (source.getLinePointer (row));
        auto* out = reinterpret_cast<std::uint32_t*> (target.getLinePointer (row));
        std::memcpy (out, back, sizeof (std::uint32_t) * static_cast<size_t> (spanStart));
        if (spanEnd < width)
            std::memcpy (out + spanEnd, back + spanEnd, sizeof (std::uint32_t) * static_cast<size_t> (width - spanEnd));

        const auto* ring = ringImage.data() + static_cast<size_t> (row) * static_cast<size_t> (ringWidth);
        int ringColumn = ringStart;
        for (int x = spanStart; x < spanEnd; ++x)
        {
            out[x] = blendOver (ring[ringColumn], back[x]);
            if (++ringColumn == ringWidth)
                ringColumn = 0;
        }
    }
}
} // namespace pelorbank::ui
