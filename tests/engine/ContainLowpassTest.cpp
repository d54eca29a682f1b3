#include "engine/ContainLowpass.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelorbank::engine
{
namespace
{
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
} // namespace
} // namespace pelorbank::engine
