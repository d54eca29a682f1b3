#pragma once

#include <cmath>

namespace testing_support
{
// The largest float at or below a ceiling given in dB: the bound every output
// sample must respect.
inline float floatCeiling (double db)
{
    const double linear = std::pow (10.0, db / 20.0);
    auto f = static_cast<float> (linear);
    if (static_cast<double> (f) > linear)
        f = std::nextafter (f, 0.0f);
    return f;
}
} // namespace testing_support
