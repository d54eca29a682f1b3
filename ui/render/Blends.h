#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorbank::ui::render
{
// sum[n] += w * raw[n] over n cells; allowWide lets it use 256-bit lanes
// where present, each cell on its own, so the same sums.
void addWeighted (float* sum, const float* raw, float w, size_t n, bool allowWide) noexcept;

// Premultiplied source-over of n pixels (src over dst, into out), eight or
// four at a time in 16-bit lanes where the processor has them, each pixel
// the same bytes as one at a time; allowWide lets it use 256-bit lanes.
void blendSpan (const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, int n, bool allowWide) noexcept;
} // namespace pelorbank::ui::render
