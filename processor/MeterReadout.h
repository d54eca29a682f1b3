#pragma once

#include <algorithm>
#include <cmath>

namespace pelorbank::processor
{
namespace meter_readout
{
// A readout that has no value.
constexpr float none = -1.0e9f;

// The meters' "nothing measured" value is -1e300.
constexpr double noResultBelow = -1.0e299;

// A meter result as a float readout: the meter's sentinel, anything not
// finite, becomes the no-value readout, and nothing is converted that a
// float cannot hold.
inline float of (double value) noexcept
{
    if (! std::isfinite (value) || value < noResultBelow)
        return none;
    return static_cast<float> (std::clamp (value, -1.0e9, 1.0e9));
}
} // namespace meter_readout
} // namespace pelorbank::processor
