#include "ui/render/LargePages.h"

#include <cstdint>

#if defined(__linux__)
 #include <sys/mman.h>
 #ifndef MADV_COLLAPSE
  #define MADV_COLLAPSE 25 // Linux 6.1 on: back the range with large pages now; older kernels refuse it
 #endif
#endif

namespace pelorbank::ui
{
void preferLargePages (void* data, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t smallPage = 4096;
    constexpr std::size_t largePage = 2u << 20;
    if (data == nullptr || bytes < largePage)
        return;
    // Whole small pages inside the buffer only: the ones at its ends may be shared with other allocations.
    const auto begin = (reinterpret_cast<std::uintptr_t> (data) + smallPage - 1) & ~(smallPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t> (data) + bytes) & ~(smallPage - 1);
    if (end <= begin)
        return;
    auto* start = reinterpret_cast<void*> (begin);
    // Advice only: a refusal leaves the pages as they were.
    if (madvise (start, end - begin, MADV_HUGEPAGE) == 0)
        (void) madvise (start, end - begin, MADV_COLLAPSE);
#else
    juce::ignoreUnused (data, bytes);
#endif
}

void preferLargePages (const juce::Image& image) noexcept
{
    if (! image.isValid())
        return;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    preferLargePages (pixels.data, static_cast<std::size_t> (pixels.lineStride) * static_cast<std::size_t> (pixels.height));
}
} // namespace pelorbank::ui
