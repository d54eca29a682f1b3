#pragma once

// The engine's kernels come in two forms that give the same bits: the
// baseline (SSE2 lanes where the build has them, plain C++ elsewhere) and
// AVX, compiled function by function and run only where the processor has
// it. This is the one place that asks the processor which it runs, once;
// every unit takes the fastest unless told to use another (the tests that
// prove the forms equal run each in turn).
#include "engine/SimdLanes.h"

#include <cstdint>
#include <vector>

#if PELORBANK_FIR_SSE2 && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
 #include <immintrin.h>
 #define PELORBANK_ENGINE_AVX 1
 #define PELORBANK_TARGET_AVX __attribute__ ((target ("avx")))
#else
 #define PELORBANK_ENGINE_AVX 0
#endif

namespace pelorbank::engine
{
enum class InstructionSet : int32_t
{
    baseline,
    avx
};

// The fastest set this build and processor run; the processor is asked on
// the first call only.
InstructionSet fastestInstructionSet() noexcept;

// What a unit asked for `wanted` runs: the set itself where this build and
// processor run it, else the baseline.
InstructionSet runnableInstructionSet (InstructionSet wanted) noexcept;

// Every set this build and processor run, baseline first.
std::vector<InstructionSet> availableInstructionSets();

const char* nameOf (InstructionSet set) noexcept;
} // namespace pelorbank::engine
