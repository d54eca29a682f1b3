#pragma once

#include "engine/DspPrimitives.h"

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

// linkGainPair over `count` (a, b) pairs in place. The wide form works out
// four pairs at a time with AVX, every lane doing the scalar operations in
// their order, so the results are the same to the bit; it is taken only
// where linkGainRunWideSupported() says so.
void linkGainRun (double* pairs, int32_t count, double amount, bool wide) noexcept;

bool linkGainRunWideSupported() noexcept;
} // namespace pelorbank::engine
