#include "engine/InstructionSet.h"

#include <gtest/gtest.h>

using namespace pelorbank::engine;

// The AVX kernels must not quietly fall away on the machines that have them,
// nor be taken on those that do not; the baseline is always there, first.
TEST (InstructionSet, FastestIsWhatTheProcessorRuns)
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    const bool avx = __builtin_cpu_supports ("avx");
    EXPECT_EQ (fastestInstructionSet(), avx ? InstructionSet::avx : InstructionSet::baseline);
#endif
    const auto sets = availableInstructionSets();
    ASSERT_FALSE (sets.empty());
    EXPECT_EQ (sets.front(), InstructionSet::baseline);
    EXPECT_EQ (sets.back(), fastestInstructionSet());
    EXPECT_EQ (runnableInstructionSet (InstructionSet::avx), fastestInstructionSet());
    EXPECT_EQ (runnableInstructionSet (InstructionSet::baseline), InstructionSet::baseline);
}
