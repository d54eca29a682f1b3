#pragma once

#include "engine/SimdLanes.h"

#include <array>
#include <cstdint>

namespace pelorbank::engine
{
// Half-band kernels, stored as the taps at odd distance from the centre (the
// centre tap 0.5 and the other even-distance taps, all zero, are implied).
// Every oversampling unit of the engine, and every form of the true-peak
// detector, loads these same tables.

// 175-tap half-band: 88 stored taps, for x1 -> x2.
constexpr int32_t halfBand175TapCount = 175;
extern const std::array<double, 88> halfBand175;

// 35-tap half-band: 18 stored taps, for x2 -> x4 and x4 -> x8.
constexpr int32_t halfBand35TapCount = 35;
extern const std::array<double, 18> halfBand35;

namespace detail
{
// The 18 stored taps of the mirrored 35-tap kernel are summed as nine pair
// products p0..p8 in a shallow tree, ((p0 + p2) + (p4 + p6)) + ((p1 + p3) +
// (p5 + p7)) + p8; every form of the detector sums in exactly this order.
constexpr int32_t shortTaps = 18;
constexpr int32_t shortCentre = 8;

inline Lanes shortTree (const Lanes* p) noexcept
{
    const Lanes even = lanesAdd (lanesAdd (p[0], p[2]), lanesAdd (p[4], p[6]));
    const Lanes odd = lanesAdd (lanesAdd (p[1], p[3]), lanesAdd (p[5], p[7]));
    return lanesAdd (lanesAdd (even, odd), p[8]);
}
} // namespace detail
} // namespace pelorbank::engine
