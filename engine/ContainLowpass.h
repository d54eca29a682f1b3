#pragma once

#include <cstdint>
#include <vector>

namespace pelorbank::engine
{
// A linear-phase lowpass just below the top of the audio band, so that the
// last stage does not have to catch energy near Nyquist that would turn into
// inter-sample peaks. It exists at exactly 44.1 and 48 kHz; at other rates
// it is disabled and adds no delay.
class ContainLowpass
{
public:
    // Loads the kernel of the rate (when `enabled`) and clears the history.
    // Allocates.
    void prepare (double sampleRate, bool enabled);

    void reset() noexcept;

    double process (double x) noexcept;

    bool isEnabled() const noexcept { return enabled; }
    int32_t delay() const noexcept { return delaySamples; }
    const std::vector<double>& kernel() const noexcept { return coefficients; }

    static const std::vector<double>& kernelFor44100();
    static const std::vector<double>& kernelFor48000();

private:
    std::vector<double> coefficients;
    std::vector<double> history = std::vector<double> (2, 0.0); // each sample stored twice, size apart
    int32_t size = 1;
    int32_t position = 0;
    int32_t delaySamples = 0;
    bool enabled = false;
};

inline double ContainLowpass::process (double x) noexcept
{
    if (! enabled)
        return x;

    position = (position > 0 ? position : size) - 1;
    double* h = history.data();
    h[position] = x;
    h[position + size] = x;

    // The kernel is symmetric: fold the pairs and keep four running sums so
    // the additions do not form one long dependency chain.
    const double* v = h + position;
    const double* c = coefficients.data();
    const int32_t taps = static_cast<int32_t> (coefficients.size());
    const int32_t last = taps - 1;
    const int32_t half = taps / 2;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t k = 0;
    for (; k + 4 <= half; k += 4)
    {
        s0 += c[k] * (v[k] + v[last - k]);
        s1 += c[k + 1] * (v[k + 1] + v[last - k - 1]);
        s2 += c[k + 2] * (v[k + 2] + v[last - k - 2]);
        s3 += c[k + 3] * (v[k + 3] + v[last - k - 3]);
    }
    for (; k < half; ++k)
        s0 += c[k] * (v[k] + v[last - k]);

    return ((s0 + s1) + (s2 + s3)) + c[half] * v[half];
}
} // namespace pelorbank::engine
