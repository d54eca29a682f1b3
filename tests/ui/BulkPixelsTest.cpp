/*
 * Checks that copyBulk and clearBulk write exactly the requested bytes and nothing else. Each size
 * and destination offset is run on a vector pre-filled with a marker byte, and the result is
 * compared with the same operation done by std::copy and std::fill on a twin vector.
 */
#include "ui/render/BulkPixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Every byte of the block and none outside it, at sizes on both sides of the
// streaming threshold and at offsets off every alignment.
TEST (BulkPixels, CopiesAndClearsExactlyTheBlock)
{
    for (const size_t bytes : { size_t { 0 }, size_t { 1 }, size_t { 63 }, size_t { 4096 }, (size_t { 1 } << 20) - 1,
                                size_t { 1 } << 20, (size_t { 1 } << 20) + 77, size_t { 3 } << 20 })
        for (const size_t offset : { 0, 1, 4, 17, 63 })
        {
            // Each buffer carries 200 spare bytes, so a block placed at offset up to 63, or one
            // further for the clear, still has 0xa5 marker bytes after it that would expose an
            // overrun.
            std::vector<std::uint8_t> from (bytes + 200), to (bytes + 200, 0xa5), expected (bytes + 200, 0xa5);
            for (size_t i = 0; i < from.size(); ++i)
                from[i] = static_cast<std::uint8_t> (i * 131 + (i >> 9));

            pelorbank::ui::copyBulk (to.data() + offset, from.data() + 100, bytes);
            std::copy (from.begin() + 100, from.begin() + 100 + static_cast<std::ptrdiff_t> (bytes), expected.begin() + static_cast<std::ptrdiff_t> (offset));
            EXPECT_TRUE (to == expected) << "copy of " << bytes << " at " << offset;

            // The clear starts one byte past the copy's start, so it runs at a different alignment
            // from the copy.
            pelorbank::ui::clearBulk (to.data() + offset + 1, bytes);
            std::fill (expected.begin() + static_cast<std::ptrdiff_t> (offset + 1), expected.begin() + static_cast<std::ptrdiff_t> (offset + 1 + bytes), 0);
            EXPECT_TRUE (to == expected) << "clear of " << bytes << " at " << offset + 1;
        }
}
