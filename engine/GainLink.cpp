/*
 * Applies linkGainPair in place to runs of interleaved (a, b) gain pairs, taking the AVX series
 * only when it is asked for, the amount lies strictly between 0 and 1, and the processor runs AVX.
 */
#include "engine/GainLink.h"
#include "engine/WideSeries.h"

namespace pelorbank::engine
{
void linkGainRunPlain (double* pairs, int32_t count, double amount) noexcept
{
    const auto toDb = [] (double x) noexcept { return gainToDb (x); };
    const auto toGain = [] (double x) noexcept { return dbToGain (x); };
    // Pair i is pairs[2 * i] and pairs[2 * i + 1]; a count of 0 or less leaves the run untouched.
    for (int32_t i = 0; i < count; ++i)
        linkGainPair (pairs[2 * i], pairs[2 * i + 1], amount, toDb, toDb, toGain);
}

void linkGainRun (double* pairs, int32_t count, double amount, InstructionSet kernel) noexcept
{
    // Outside (0, 1) the link needs no series at all.
#if PELORBANK_ENGINE_AVX
    if (kernel == InstructionSet::avx && amount > 0.0 && amount < 1.0 && fastestInstructionSet() == InstructionSet::avx)
        return detail::linkGainRunWide (pairs, count, amount);
#else
    (void) kernel;
#endif
    linkGainRunPlain (pairs, count, amount);
}
} // namespace pelorbank::engine
