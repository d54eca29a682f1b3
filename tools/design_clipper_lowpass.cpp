// Developer tool: designs the 115-tap base-rate lowpass of the clipper
// stage's oversampling units and prints it as a C++ table, with its measured
// response figures.
//
//   g++ -std=c++17 -O2 -o design_clipper_lowpass tools/design_clipper_lowpass.cpp
//   ./design_clipper_lowpass
//
// Design: a Kaiser-windowed sinc h[n] = 2 fc sinc(2 fc n) w[n], n = -57..57,
// with w a Kaiser window of beta = 0.1102 (A - 8.7) for a nominal
// attenuation A = 92 dB (beta = 9.17966) and the cutoff fc = 0.42694 of the
// sample rate, scaled to unit gain at DC and mirrored exactly. Of the Kaiser
// sincs of this length it is the one nearest to the target taps (centre
// 0.8534981483700413, first taps 3.1213278621112727e-06,
// -4.109445532332687e-06, 2.0927126930713707e-06) that still meets every
// band figure: within 0.1 dB up to 0.4085, 3 dB down at 0.4223 (to four
// places) and at least 60 dB down from 0.45 of the rate. The kernel with
// exactly those taps (A = 94 dB, fc = 0.42675) is 3 dB down at 0.4220 and
// 0.103 dB down at 0.4085, just outside the figures.

#include <cmath>
#include <cstdio>
#include <vector>

#include "KaiserWindow.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kTaps = 115;
constexpr int kHalf = (kTaps - 1) / 2;


std::vector<double> design (double cutoff, double beta)
{
    const double norm = besselI0 (beta);
    std::vector<double> h (kTaps);
    for (int i = 0; i <= kHalf; ++i)
    {
        const int n = i - kHalf; // -57..0
        const double r = static_cast<double> (n) / kHalf;
        const double w = besselI0 (beta * std::sqrt (1.0 - r * r)) / norm;
        const double x = kPi * 2.0 * cutoff * n;
        h[static_cast<std::size_t> (i)] = 2.0 * cutoff * (n == 0 ? 1.0 : std::sin (x) / x) * w;
    }
    // Sum in mirrored pairs from the outside in, then the centre.
    double sum = h[kHalf];
    for (int i = 0; i < kHalf; ++i)
        sum += 2.0 * h[static_cast<std::size_t> (i)];
    for (int i = 0; i <= kHalf; ++i)
        h[static_cast<std::size_t> (i)] /= sum;
    for (int i = 0; i < kHalf; ++i)
        h[static_cast<std::size_t> (kTaps - 1 - i)] = h[static_cast<std::size_t> (i)];
    return h;
}

// Zero-phase gain at f cycles per sample.
double response (const std::vector<double>& h, double f)
{
    double sum = h[kHalf];
    for (int k = 1; k <= kHalf; ++k)
        sum += 2.0 * h[static_cast<std::size_t> (kHalf + k)] * std::cos (2.0 * kPi * f * k);
    return std::fabs (sum);
}

double toDb (double g) { return 20.0 * std::log10 (g); }
} // namespace

int main()
{
    const double attenuation = 92.0;
    const double beta = 0.1102 * (attenuation - 8.7);
    const double cutoff = 0.42694;
    const std::vector<double> h = design (cutoff, beta);

    double pass = 0.0;
    for (int i = 0; i <= 40850; ++i)
        pass = std::fmax (pass, std::fabs (toDb (response (h, 0.4085 * i / 40850.0))));

    double lo = 0.40, hi = 0.45;
    for (int i = 0; i < 80; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (toDb (response (h, mid)) > -3.0 ? lo : hi) = mid;
    }

    double stop = -1000.0;
    for (int i = 0; i <= 50000; ++i)
        stop = std::fmax (stop, toDb (response (h, 0.45 + 0.05 * i / 50000.0)));

    double sum = 0.0;
    for (double v : h)
        sum += v;

    std::printf ("// %d-tap Kaiser lowpass, beta %.8g, cutoff %.5g\n", kTaps, beta, cutoff);
    std::printf ("// largest deviation up to 0.4085: %.4f dB\n", pass);
    std::printf ("// -3 dB at %.5f\n", lo);
    std::printf ("// largest gain from 0.45: %.2f dB\n", stop);
    std::printf ("// sum %.17g, centre %.17g\n", sum, h[kHalf]);
    std::printf ("{\n");
    for (std::size_t i = 0; i < h.size(); ++i)
        std::printf ("%s%.17g,%s", i % 3 == 0 ? "    " : " ", h[i], (i % 3 == 2 || i + 1 == h.size()) ? "\n" : "");
    std::printf ("};\n");
    return 0;
}
