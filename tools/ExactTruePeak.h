#pragma once

#include <cstdint>

namespace pelorbank::tools
{
// True peak of one channel of a whole file: the largest magnitude, over every
// real time t before, within and after the file, of its ideal band-limited
// reconstruction y(t) = sum over n of x[n] sinc(t - n), with the file taken
// as silence before its first and after its last sample. Non-finite samples
// count as 0. The result is within 0.002 dB of that largest magnitude (about
// 1e-4 relative below it to 5e-5 above), for files of any length and any
// content, full band and near Nyquist alike.
//
// How: the reconstruction halfway between samples is a sum over the whole
// file with weights 1 / distance; the nearest terms are summed directly and
// the rest, to any distance, through a sum of decaying exponentials run as
// recursions both ways (the slowest ones once per block of 64). These exact
// half-sample values make the signal twice oversampled, so a short kernel
// with a proven tail bound reconstructs it anywhere in between. Every interval
// that could hold the peak, by the bound of Duffin and Schaeffer on
// band-limited signals and by a cubic with its remainder, is subdivided until
// its largest value is known to 1e-4; the rest is skipped. Streams through the
// file in segments; allocates, for offline use.
double exactTruePeak (const float* samples, int64_t count);

// The largest of several channels' true peaks, the channels read side by
// side on threads of their own.
double exactTruePeak (const float* const* channels, int numChannels, int64_t count);
} // namespace pelorbank::tools
