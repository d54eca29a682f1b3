#pragma once

// The AVX kernels of the run forms that work out many independent dB-to-gain
// and gain-to-dB series at once (WideSeriesAvx.cpp). Each lane performs the
// scalar function's operations in its order, so the results are the same to
// the bit. Callers take them only where the processor runs AVX
// (InstructionSet.h).
#include "engine/DspPrimitives.h"
#include "engine/InstructionSet.h"

#include <cstdint>

#define PELORBANK_WIDE_SERIES PELORBANK_ENGINE_AVX

namespace pelorbank::engine::detail
{
#if PELORBANK_ENGINE_AVX
// The level gains of SmoothingUnit (dbToGain below 0 dB, 1 from there on) of
// the 2 x `pairs` values from `db` into `gains`, four at a time.
void levelGainsWide (const double* db, int32_t pairs, Lanes* gains) noexcept;

// linkGainRun's wide form: four pairs at a time.
void linkGainRunWide (double* pairs, int32_t count, double amount) noexcept;
#endif
} // namespace pelorbank::engine::detail
