// Developer tool: designs the half-band interpolation kernels of the 8x
// true-peak detector and prints them as C++ tables, with their measured
// response figures.
//
//   g++ -std=c++17 -O2 -o design_halfband tools/design_halfband.cpp
//   ./design_halfband            # both kernels
//   ./design_halfband 175        # one kernel
//
// Design: a half-band low-pass h[k] = 0.5 sinc(k / 2) w[k], k = -M..M,
// T = 2M + 1 taps, with w a Kaiser window of beta = 0.1102 (A - 8.7) for a
// nominal attenuation A = 122 dB (beta = 12.48566). Taps at even, non-zero
// distance from the centre are exactly zero and the centre is exactly 0.5;
// the odd taps are scaled so that they sum to 0.5, which gives each
// polyphase branch unity gain at DC once it is doubled. Only the odd taps
// ((T + 1) / 2 of them, from one end to the other) are printed: that is the
// form the interpolator stores. The 35-tap output equals the engine's shared
// 35-tap table to within a few units in the last place.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KaiserWindow.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;


// The (T + 1) / 2 odd-distance taps of a T-tap Kaiser half-band.
std::vector<double> designOddTaps (int taps, double beta)
{
    const int m = (taps - 1) / 2;
    const double norm = besselI0 (beta);
    std::vector<double> odd;
    for (int k = -m; k <= m; ++k)
    {
        if (k % 2 == 0)
            continue;
        const double r = static_cast<double> (k) / m;
        const double w = besselI0 (beta * std::sqrt (1.0 - r * r)) / norm;
        const double x = kPi * k / 2.0;
        odd.push_back (0.5 * std::sin (x) / x * w);
    }
    // Sum in pairs from the outside in, so the scale is symmetric.
    double sum = 0.0;
    for (std::size_t i = 0; i < odd.size() / 2; ++i)
        sum += odd[i] + odd[odd.size() - 1 - i];
    const double scale = 0.5 / sum;
    for (double& v : odd)
        v *= scale;
    // Force exact symmetry after scaling.
    for (std::size_t i = 0; i < odd.size() / 2; ++i)
        odd[odd.size() - 1 - i] = odd[i];
    return odd;
}

// Magnitude of the full half-band (centre 0.5 plus the odd taps; 1 at DC) at
// frequency f in cycles per sample of the doubled rate.
double response (const std::vector<double>& odd, double f)
{
    // Odd tap i sits at distance d = 2 i - (n - 1) from the centre (n taps stored).
    const int n = static_cast<int> (odd.size());
    double sum = 0.5;
    for (int i = 0; i < n; ++i)
    {
        const int d = 2 * i - (n - 1);
        sum += odd[i] * std::cos (2.0 * kPi * f * d);
    }
    return std::fabs (sum);
}

double toDb (double g) { return 20.0 * std::log10 (g); }

struct Figures
{
    double passRippleDb;  // largest |gain in dB| in the passband
    double halfBandDb;    // gain at the half-band point
    double stopDb;        // largest gain in the stopband
};

// Bands are given relative to the interpolator's input rate, as fractions of it.
Figures measure (const std::vector<double>& odd, double passEdge, double stopEdge)
{
    Figures fig {};
    const int points = 20000;
    for (int i = 0; i <= points; ++i)
    {
        const double f = 0.5 * passEdge * i / points;
        fig.passRippleDb = std::fmax (fig.passRippleDb, std::fabs (toDb (response (odd, f))));
    }
    fig.halfBandDb = toDb (response (odd, 0.25));
    fig.stopDb = -1000.0;
    for (int i = 0; i <= points; ++i)
    {
        const double f = 0.5 * stopEdge + (0.5 - 0.5 * stopEdge) * i / points;
        fig.stopDb = std::fmax (fig.stopDb, toDb (response (odd, f)));
    }
    return fig;
}

void printKernel (int taps, double passEdge, double stopEdge)
{
    const double beta = 0.1102 * (122.0 - 8.7);
    const std::vector<double> odd = designOddTaps (taps, beta);
    const Figures fig = measure (odd, passEdge, stopEdge);

    std::printf ("// %d-tap Kaiser half-band, beta %.8g: %zu odd taps\n", taps, beta, odd.size());
    std::printf ("// passband ripple up to %.3g x input rate: %.3g dB\n", passEdge, fig.passRippleDb);
    std::printf ("// gain at 0.5 x input rate: %.6f dB\n", fig.halfBandDb);
    std::printf ("// largest stopband gain from %.3g x input rate: %.2f dB\n", stopEdge, fig.stopDb);
    double sum = 0.0;
    for (double v : odd)
        sum += v;
    std::printf ("// sum of odd taps: %.17g\n", sum);
    std::printf ("{\n");
    for (std::size_t i = 0; i < odd.size(); ++i)
        std::printf ("%s%.17g,%s", i % 3 == 0 ? "    " : " ", odd[i], (i % 3 == 2 || i + 1 == odd.size()) ? "\n" : "");
    std::printf ("};\n\n");
}
} // namespace

int main (int argc, char** argv)
{
    const int only = argc > 1 ? std::atoi (argv[1]) : 0;
    // Stage 1 (x1 to x2): flat to 0.45, stop from 0.55 of its input rate.
    if (only == 0 || only == 175)
        printKernel (175, 0.45, 0.55);
    // Stages 2 and 3 (x2 to x4, x4 to x8): flat to 0.2, stop from 0.8.
    if (only == 0 || only == 35)
        printKernel (35, 0.2, 0.8);
    return 0;
}
