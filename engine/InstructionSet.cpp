/*
 * Probes the processor once for AVX and answers every kernel choice from that result: the fastest
 * set, what a requested set falls back to, the runnable sets and a printable name.
 */
#include "engine/InstructionSet.h"

namespace pelorbank::engine
{
namespace
{
bool processorRunsAvx() noexcept
{
#if PELORBANK_ENGINE_AVX
    // Also checks that the operating system saves the AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}
} // namespace

InstructionSet fastestInstructionSet() noexcept
{
    // A function-local static is initialised once, thread-safely, so later calls skip the probe.
    static const InstructionSet fastest = processorRunsAvx() ? InstructionSet::avx : InstructionSet::baseline;
    return fastest;
}

InstructionSet runnableInstructionSet (InstructionSet wanted) noexcept
{
    return wanted == InstructionSet::avx ? fastestInstructionSet() : InstructionSet::baseline;
}

std::vector<InstructionSet> availableInstructionSets()
{
    std::vector<InstructionSet> sets { InstructionSet::baseline };
    if (fastestInstructionSet() == InstructionSet::avx)
        sets.push_back (InstructionSet::avx);
    return sets;
}

const char* nameOf (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::baseline: return "baseline";
        case InstructionSet::avx:      return "avx";
    }
    // Reached only for a value outside both enumerators, such as one cast from an integer.
    return "?";
}
} // namespace pelorbank::engine
