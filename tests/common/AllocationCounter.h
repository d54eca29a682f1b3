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

private:
    std::size_t startCount;
    bool wasActive;
};
} // namespace testing_support
