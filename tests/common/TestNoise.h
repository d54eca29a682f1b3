#pragma once

#include <cstdint>

namespace testing_support
{
// Deterministic uniform noise in [-1, 1): the same sequence on every machine.
struct Noise
{
    uint64_t s = 0x9E3779B97F4A7C15ull;

    double next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<double> (s >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};
} // namespace testing_support
