#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorbank::ui::render
{
// sum[n] += w * raw[n] over n cells, in 256-bit lanes in that form, each
// cell on its own, so the same sums.
void addWeighted (float* sum, const float* raw, float w, size_t n) noexcept;

// Premultiplied source-over of n pixels (src over dst, into out), eight or
// four at a time in 16-bit lanes in the lane forms, each pixel the same
// bytes as one at a time.
void blendSpan (const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, int n) noexcept;
} // namespace pelorbank::ui::render
