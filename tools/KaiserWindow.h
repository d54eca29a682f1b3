#pragma once

// Shared by the kernel design tools.

// The zeroth-order modified Bessel function of the first kind, by its power
// series; it converges quickly for the Kaiser betas used here (< 20).
inline double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k)
    {
        const double q = x / (2.0 * k);
        term *= q * q;
        sum += term;
        if (term < 1e-22 * sum)
            break;
    }
    return sum;
}
