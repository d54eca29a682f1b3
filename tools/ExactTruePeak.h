#pragma once

#include <cstdint>

namespace pelorbank::tools
{
// True peak of one channel of a whole file: the largest magnitude of its
// band-limited reconstruction, to within about 0.001 dB, where the 8x
// detectors of the meters read full-band content up to tenths of a dB low.
//
// The reconstruction is a Kaiser-windowed sinc spanning 512 samples (about
// 150 dB stopband), sampled 16 times per input sample and refined by a
// parabola. That costs some 10,000 multiply-adds per point, so it runs only
// around the samples where an 8x detector, allowed a margin, says the peak
// may lie, loudest first, until none left can beat the best found.
// Allocates; for offline use.
double exactTruePeak (const float* samples, int64_t count);
} // namespace pelorbank::tools
