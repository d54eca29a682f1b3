// Designs the contain lowpass kernels: Kaiser-windowed sinc lowpasses,
// normalised to exactly unit gain at DC, printed as C++ tables.
//
//   g++ -std=c++17 -O2 tools/design_contain_lowpass.cpp -o design_contain_lowpass
//   ./design_contain_lowpass > kernels.txt
//
// 44.1 kHz: 131 taps, cutoff 21025 Hz, beta 9.4.
// 48 kHz:   75 taps, cutoff 22006 Hz, beta 9.24 (beta and cutoff chosen so the
//           passband stays within 0.1 dB to 20.65 kHz while the stopband is
//           60 dB down from 23.71 kHz).
#include <cmath>
#include <cstdio>
#include <vector>

#include "KaiserWindow.h"

namespace
{

std::vector<double> design (int taps, double rate, double cutoff, double beta)
{
    const double pi = 3.14159265358979323846;
    const double centre = (taps - 1) / 2.0;
    const double normalisedCutoff = 2.0 * cutoff / rate;
    std::vector<double> h (static_cast<size_t> (taps));
    double sum = 0.0;
    for (int n = 0; n < taps; ++n)
    {
        const double x = n - centre;
        const double ratio = 2.0 * n / (taps - 1) - 1.0;
        const double window = besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (beta);
        const double sinc = x == 0.0 ? normalisedCutoff : std::sin (pi * normalisedCutoff * x) / (pi * x);
        h[static_cast<size_t> (n)] = sinc * window;
    }
    // Sum the symmetric pairs in one fixed order so the table is reproducible.
    for (int n = 0; n < taps; ++n)
        sum += h[static_cast<size_t> (n)];
    for (auto& v : h)
        v /= sum;
    // Force exact symmetry.
    for (int n = 0; n < taps / 2; ++n)
        h[static_cast<size_t> (taps - 1 - n)] = h[static_cast<size_t> (n)];
    return h;
}

void print (const char* name, const std::vector<double>& h)
{
    std::printf ("const std::array<double, %zu> %s {\n", h.size(), name);
    for (size_t i = 0; i < h.size(); ++i)
        std::printf ("    %.17g,\n", h[i]);
    std::printf ("};\n\n");
}
} // namespace

int main()
{
    print ("containKernel44100", design (131, 44100.0, 21025.0, 9.4));
    print ("containKernel48000", design (75, 48000.0, 22006.0, 9.24));
}
