#pragma once

#include <chrono>

namespace pelorbank::processor
{
// Where the audio road's time goes: seconds spent in each part, summed over
// every block processed while the record is attached to a processor. For the
// bench; with nothing attached the road reads no clock.
struct RoadCosts
{
    enum Part
    {
        engine,          // the limiter itself
        meters,          // input, output and learn meters, meter-frame figures
        dryAndListening, // dry rings, listening aids, bypass crossfade
        dither,
        partCount
    };

    double seconds[partCount] {};

    using Clock = std::chrono::steady_clock;

    // Where a record is attached, adds the time since `lap` to a part and
    // moves `lap` to now: one clock reading ends a part and starts the next.
    static void account (RoadCosts* costs, Part part, Clock::time_point& lap) noexcept
    {
        if (costs == nullptr)
            return;
        const auto now = Clock::now();
        costs->seconds[part] += std::chrono::duration<double> (now - lap).count();
        lap = now;
    }
};
} // namespace pelorbank::processor
