/*
 * Replaces the program's global new and delete so that every allocation passes through count.
 * Allocations are added to per-thread totals only while a counter is active, and any request above
 * the thread's limit throws std::bad_alloc before malloc is reached. AllocationCounter snapshots
 * the totals and turns counting on; AllocationLimit swaps in a new limit. Each restores the
 * previous state when it ends, so both can nest. All state is thread_local, so other threads are
 * neither counted nor limited.
 */
#include "common/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t allocatedBytes = 0;
// The largest size_t, so by default no request is refused.
thread_local std::size_t largestAllowed = static_cast<std::size_t> (-1);

void count (std::size_t size)
{
    if (counting)
    {
        ++allocations;
        allocatedBytes += size;
    }

    // The limit applies even when nothing is counting. A refused request has already been counted.
    if (size > largestAllowed)
        throw std::bad_alloc();
}

void* countedAllocate (std::size_t size)
{
    count (size);

    // new must return a distinct pointer for a zero-byte request, while malloc (0) may return
    // null, which would be taken as failure.
    if (size == 0)
        size = 1;

    if (void* p = std::malloc (size))
        return p;

    throw std::bad_alloc();
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    count (size);

    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc needs a size that is a multiple of the alignment. For example, 40 bytes at 32
    // gives (40 + 31) / 32 * 32 = 64, and 0 bytes gives 32.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    if (void* p = std::aligned_alloc (align, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Any failure, including one caused by the limit, becomes the null that the nothrow form
    // promises.
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
// Every form of new gets its memory from malloc or aligned_alloc, and free releases both, so each
// delete ignores the size and alignment it is given.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace testing_support
{
AllocationCounter::AllocationCounter() noexcept
    : startCount (allocations), startBytes (allocatedBytes), wasActive (counting)
{
    counting = true;
}

// Restores the flag that was set before this counter began, so an inner counter ending does not
// stop an outer one. The outer count includes everything the inner counter saw.
AllocationCounter::~AllocationCounter() { counting = wasActive; }

std::size_t AllocationCounter::count() const noexcept { return allocations - startCount; }

std::size_t AllocationCounter::bytes() const noexcept { return allocatedBytes - startBytes; }

AllocationLimit::AllocationLimit (std::size_t largestBytes) noexcept
    : previousLimit (largestAllowed)
{
    // A nested limit replaces the outer one, even if it is looser, until the nested limit ends.
    largestAllowed = largestBytes;
}

AllocationLimit::~AllocationLimit() { largestAllowed = previousLimit; }
} // namespace testing_support
