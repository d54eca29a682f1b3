#pragma once

#include <cstddef>

namespace pelorbank::ui
{
    // Copies and clears of whole canvases, megabytes at a time. Written
    // around the caches where the processor allows: a canvas is larger than
    // they are, so reading each destination line in first only costs time.
    void copyBulk (void* to, const void* from, size_t bytes) noexcept;
    void clearBulk (void* to, size_t bytes) noexcept;
}
