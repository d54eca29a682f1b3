#pragma once

#include <cstddef>

namespace testing_support
{
// Counts heap allocations made on the calling thread while a scope is alive.
// Used to prove that real-time code paths never allocate.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t count() const noexcept;
    std::size_t bytes() const noexcept; // as asked for, before any rounding

private:
    std::size_t startCount;
    std::size_t startBytes;
    bool wasActive;
};

// While alive, every allocation on the calling thread larger than the limit
// fails with std::bad_alloc without reaching the system, as it would on a
// host short of memory; a test can thus meet absurd sizes without paying
// for them.
class AllocationLimit
{
public:
    explicit AllocationLimit (std::size_t largestBytes) noexcept;
    ~AllocationLimit();
    AllocationLimit (const AllocationLimit&) = delete;
    AllocationLimit& operator= (const AllocationLimit&) = delete;

private:
    std::size_t previousLimit;
};
} // namespace testing_support
