#pragma once

#include "engine/DspPrimitives.h"
#include "engine/InstructionSet.h"

#include <cstdint>

namespace pelorbank::engine
{
// Moves the larger of two gains toward the smaller one by `amount` in dB
// (0 leaves both, 1 or more takes the smaller for both). toDb and toGain are
// gainToDb and dbToGain, or memos of them, which give the same values.
template <typename ToDb, typename ToGain>
inline void linkGainPair (double& a, double& b, double amount, ToDb&& largerToDb, ToDb&& smallerToDb,
                          ToGain&& toGain) noexcept
{
    if (! (amount > 0.0))
        return;

    const double m = std::min (a, b);
    if (amount >= 1.0)
    {
        a = b = m;
        return;
    }

    double& larger = a > b ? a : b;
    const double largerDb = largerToDb (larger);
    larger = std::min (larger, toGain (largerDb + amount * (smallerToDb (m) - largerDb)));
}

// linkGainPair over `count` (a, b) pairs in place. The AVX kernel works out
// four pairs at a time, every lane doing the scalar operations in their
// order, so the results are the same to the bit; it is taken only where the
// processor runs it, else the plain form.
void linkGainRun (double* pairs, int32_t count, double amount, InstructionSet kernel) noexcept;
void linkGainRunPlain (double* pairs, int32_t count, double amount) noexcept;
} // namespace pelorbank::engine
