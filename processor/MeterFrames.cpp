#include "processor/MeterFrames.h"

#include <algorithm>

namespace pelorbank::processor
{
bool MeterFifo::push (const MeterFrame& frame) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return false;

    frames[static_cast<size_t> (size1 > 0 ? start1 : start2)] = frame;
    fifo.finishedWrite (1); // publishes the record with one atomic store
    return true;
}

int MeterFifo::pop (MeterFrame* destination, int maxFrames) noexcept
{
    if (destination == nullptr || maxFrames <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (maxFrames, start1, size1, start2, size2);
    std::copy_n (frames.begin() + start1, size1, destination);
    std::copy_n (frames.begin() + start2, size2, destination + size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void MeterFifo::clear() noexcept
{
    // The reader's side only: moving the write position too would race a
    // writer that still counted the editor before this one, and could hand
    // the reader slots that were never written.
    fifo.finishedRead (fifo.getNumReady());
}
} // namespace pelorbank::processor
