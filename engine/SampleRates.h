#pragma once

namespace pelorbank::engine
{
// The rates the engine and its loudness core run at, Hz, and so the ones the
// processor plays at; any other rate plays silence.
inline constexpr double lowestRate = 8000.0;
inline constexpr double highestRate = 768000.0;

constexpr bool isPlayableRate (double rate) noexcept { return rate >= lowestRate && rate <= highestRate; }

// The rate a part works at before its first preparation, and when it is
// handed one that is not a rate at all.
inline constexpr double fallbackRate = 48000.0;
} // namespace pelorbank::engine
