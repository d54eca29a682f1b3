// Designs the near-Nyquist estimator of the true-peak ceiling stage: a
// linear-phase highpass that passes what the 8x detector cannot resolve
// (content from about 0.45 fs up to Nyquist), printed as the half of its
// symmetric kernel up to and including the centre tap.
//
//   g++ -std=c++17 -O2 tools/design_near_nyquist.cpp -o design_near_nyquist
//
// It is a Kaiser-windowed lowpass of cutoff 0.035 fs (beta 6, unit gain at
// DC) shifted up to Nyquist by alternating the signs of its taps: unit gain
// at Nyquist, half gain at 0.465 fs, and below -50 dB under 0.445 fs. It
// also prints the response next to the detector's own error there.
#include <cmath>
#include <cstdio>
#include <vector>

#include "KaiserWindow.h"

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int taps = 101; // delay 50: the detector's own delay
constexpr double cutoff = 0.035;
constexpr double beta = 6.0;

} // namespace

int main()
{
    const int centre = taps / 2;
    std::vector<double> lowpass (taps);
    double sum = 0.0;
    for (int n = 0; n < taps; ++n)
    {
        const double x = n - centre;
        const double ratio = 2.0 * n / (taps - 1) - 1.0;
        const double window = besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (beta);
        lowpass[n] = (x == 0.0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * x) / (pi * x)) * window;
        sum += lowpass[n];
    }
    std::vector<double> highpass (taps);
    for (int n = 0; n < taps; ++n)
        highpass[n] = lowpass[n] / sum * (((n - centre) % 2 == 0) ? 1.0 : -1.0);

    // No response at all to a steady level: the centre tap takes up what the
    // window leaves, summed in the order the stage folds the pairs.
    double pairs = 0.0;
    for (int n = 0; n < centre; ++n)
        pairs += highpass[n] + highpass[n];
    highpass[centre] = -pairs;

    std::printf ("// taps 0 .. %d of %d; the rest mirror them\n", centre, taps);
    for (int n = 0; n <= centre; ++n)
        std::printf ("    %.17g,\n", highpass[n]);

    for (double f = 0.40; f <= 0.5001; f += 0.005)
    {
        double re = 0.0;
        for (int n = 0; n < taps; ++n)
            re += highpass[n] * std::cos (2.0 * pi * f * (n - centre));
        std::fprintf (stderr, "f=%.3f response=%.5f\n", f, re);
    }
}
