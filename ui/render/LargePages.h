#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace pelorbank::ui
{
// Asks the system to back a large buffer with large memory pages, keeping its
// contents. Each live frame streams through the canvas images and the graph's
// ring, a few megabytes each, row after row; with small pages nearly every
// row misses the address cache. Only advice: where the system has no large
// pages, or the buffer is small, nothing changes.
void preferLargePages (void* data, std::size_t bytes) noexcept;
void preferLargePages (const juce::Image& image) noexcept;
} // namespace pelorbank::ui
