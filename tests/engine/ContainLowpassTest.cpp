#include "engine/ContainLowpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace pelorbank::engine
{
namespace
{
// Magnitude of a symmetric kernel's response at f Hz, as a gain.
double responseAt (const std::vector<double>& h, double f, double rate)
{
    const auto centre = static_cast<int> (h.size() / 2);
    const double w = 2.0 * 3.14159265358979323846 * f / rate;
    double sum = h[static_cast<size_t> (centre)];
    for (int k = 1; k <= centre; ++k)
        sum += 2.0 * h[static_cast<size_t> (centre - k)] * std::cos (w * k);
    return std::fabs (sum);
}

double db (double gain) { return 20.0 * std::log10 (gain); }

// Each kernel against its figures: length and delay, symmetry, unity gain at
// DC, a pass band flat within 0.1 dB, its -3 dB point and a stop band at
// least 60 dB down to Nyquist.
TEST (ContainLowpass, KernelsMeetTheirFigures)
{
    struct Figures
    {
        double rate;
        int taps;
        double passEdge, halfPower, stopEdge;
    };
    const Figures cases[] = {
        { 44100.0, 131, 20300.0, 20850.0, 21930.0 },
        { 48000.0, 75, 20650.0, 21660.0, 23710.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ContainLowpass filter;
        filter.prepare (c.rate, true);
        const auto& h = filter.kernel();
        ASSERT_EQ (static_cast<int> (h.size()), c.taps);
        EXPECT_EQ (filter.delay(), (c.taps - 1) / 2);

        double sum = 0.0;
        for (int k = 0; k < c.taps; ++k)
        {
            EXPECT_EQ (h[static_cast<size_t> (k)], h[static_cast<size_t> (c.taps - 1 - k)]) << k;
            sum += h[static_cast<size_t> (k)];
        }
        EXPECT_NEAR (sum, 1.0, 1e-12);

        double passRipple = 0.0, stopPeak = -1000.0;
        for (double f = 0.0; f <= c.passEdge; f += 5.0)
            passRipple = std::max (passRipple, std::fabs (db (responseAt (h, f, c.rate))));
        for (double f = c.stopEdge; f <= c.rate / 2.0; f += 2.0)
            stopPeak = std::max (stopPeak, db (responseAt (h, f, c.rate)));
        EXPECT_LE (passRipple, 0.1);
        EXPECT_LE (stopPeak, -60.0);

        // The -3 dB point, found by bisection between the band edges.
        double lo = c.passEdge, hi = c.stopEdge;
        for (int i = 0; i < 60; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (db (responseAt (h, mid, c.rate)) > -3.0 ? lo : hi) = mid;
        }
        EXPECT_NEAR (lo, c.halfPower, 10.0);
    }
}

// Both channels run side by side: an impulse in one lane gives exactly the
// kernel there and nothing in the other, at each rate with a kernel; at
// other rates the filter passes the input unchanged.
TEST (ContainLowpass, EachLaneRespondsWithTheKernelAlone)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        ContainLowpass filter;
        filter.prepare (rate, true);
        const std::vector<double>& kernel = filter.kernel();
        ASSERT_TRUE (filter.isEnabled());
        ASSERT_EQ (filter.delay(), static_cast<int32_t> (kernel.size() - 1) / 2);

        // Left impulse first, right impulse 10 samples later (scaled by 2).
        const auto taps = static_cast<int> (kernel.size());
        for (int n = 0; n < taps + 20; ++n)
        {
            const detail::Lanes y = filter.process (detail::lanesMake (n == 0 ? 1.0 : 0.0, n == 10 ? 2.0 : 0.0));
            const double left = n < taps ? kernel[static_cast<size_t> (n)] : 0.0;
            const double right = n >= 10 && n - 10 < taps ? 2.0 * kernel[static_cast<size_t> (n - 10)] : 0.0;
            ASSERT_EQ (detail::lanesLo (y), left) << rate << " " << n;
            ASSERT_EQ (detail::lanesHi (y), right) << rate << " " << n;
        }

        filter.reset();
        const detail::Lanes afterReset = filter.process (detail::lanesMake (0.0, 0.0));
        EXPECT_EQ (detail::lanesLo (afterReset), 0.0);
    }

    ContainLowpass none;
    none.prepare (96000.0, true);
    EXPECT_FALSE (none.isEnabled());
    EXPECT_EQ (none.delay(), 0);
    const detail::Lanes y = none.process (detail::lanesMake (0.25, -0.5));
    EXPECT_EQ (detail::lanesLo (y), 0.25);
    EXPECT_EQ (detail::lanesHi (y), -0.5);
}

// The block form gives what process gives, to the bit, over blocks of odd
// and even lengths in any mix with single samples, so the two can share a
// filter mid-stream.
TEST (ContainLowpass, BlocksMatchSampleBySampleToTheBit)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ContainLowpass single, blocked;
        single.prepare (rate, true);
        blocked.prepare (rate, true);

        uint64_t state = 0x9e3779b97f4a7c15ull;
        const auto noise = [&state]
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double> (static_cast<int64_t> (state >> 11) - (int64_t { 1 } << 52)) / 4503599627370496.0;
        };

        int n = 0;
        for (const int length : { 1, 2, 7, 64, 33, 1, 150, 64, 3 })
        {
            std::vector<detail::Lanes> in, out (static_cast<size_t> (length));
            for (int i = 0; i < length; ++i)
                in.push_back (detail::lanesMake (noise(), noise()));
            blocked.processBlock (in.data(), out.data(), length);
            for (int i = 0; i < length; ++i, ++n)
            {
                const detail::Lanes y = single.process (in[static_cast<size_t> (i)]);
                ASSERT_EQ (detail::lanesLo (out[static_cast<size_t> (i)]), detail::lanesLo (y)) << rate << " " << n;
                ASSERT_EQ (detail::lanesHi (out[static_cast<size_t> (i)]), detail::lanesHi (y)) << rate << " " << n;
            }
        }
    }
}
} // namespace
} // namespace pelorbank::engine
