#pragma once

#include "engine/InstructionSet.h"
#include "engine/SimdLanes.h"

#include <cstdint>
#include <vector>

namespace pelorbank::engine
{
// A linear-phase lowpass just below the top of the audio band, so that the
// last stage does not have to catch energy near Nyquist that would turn into
// inter-sample peaks. It exists at exactly 44.1 and 48 kHz; at other rates
// it is disabled and adds no delay. Left and right run side by side in the
// lanes of one vector, each lane doing what a filter of its own channel does.
class ContainLowpass
{
public:
    // Loads the kernel of the rate (when `enabled`) and clears the history.
    // Allocates.
    void prepare (double sampleRate, bool enabled);

    void reset() noexcept;

    // One sample of both channels (lane 0 left, lane 1 right).
    detail::Lanes process (detail::Lanes x) noexcept;

    // The same as `count` process calls on in[0], in[1], ..., to the bit,
    // writing their outputs to `out`. With the AVX kernel two samples go
    // side by side in one vector.
    void processBlock (const detail::Lanes* in, detail::Lanes* out, int32_t count) noexcept;

    // The kernel of processBlock: the fastest the processor runs (the
    // default, set again by prepare) or the one asked for where it runs.
    // Both give the same bits. Returns the one now in use.
    InstructionSet useInstructionSet (InstructionSet wanted) noexcept;

    bool isEnabled() const noexcept { return enabled; }
    int32_t delay() const noexcept { return delaySamples; }
    const std::vector<double>& kernel() const noexcept { return coefficients; }

    static const std::vector<double>& kernelFor44100();
    static const std::vector<double>& kernelFor48000();

private:
    std::vector<double> coefficients;
    std::vector<detail::Lanes> taps; // the kernel, each tap in both lanes
    // Each sample stored twice, size apart; one slot more than the kernel,
    // so the window of the sample before the newest is whole as well.
    std::vector<detail::Lanes> history = std::vector<detail::Lanes> (2, detail::Lanes {});
    int32_t size = 1;
    int32_t position = 0;
    int32_t delaySamples = 0;
    bool enabled = false;
    bool wide = false; // AVX for blocks

    // process's sum for the newer and the older of two samples whose
    // windows start at v and v + 1 (ContainLowpassAvx.cpp).
    static void filterTwoAvx (const detail::Lanes* c, const detail::Lanes* v, int32_t count, detail::Lanes& newer,
                              detail::Lanes& older) noexcept;
};

inline detail::Lanes ContainLowpass::process (detail::Lanes x) noexcept
{
    using namespace detail;
    if (! enabled)
        return x;

    position = (position > 0 ? position : size) - 1;
    Lanes* h = history.data();
    h[position] = x;
    h[position + size] = x;

    // The kernel is symmetric: fold the pairs and keep four running sums so
    // the additions do not form one long dependency chain.
    const Lanes* v = h + position;
    const Lanes* c = taps.data();
    const int32_t count = static_cast<int32_t> (taps.size());
    const int32_t last = count - 1;
    const int32_t half = count / 2;
    const auto term = [c, v, last] (int32_t k) noexcept { return lanesMul (c[k], lanesAdd (v[k], v[last - k])); };
    Lanes s0 = lanesZero(), s1 = lanesZero(), s2 = lanesZero(), s3 = lanesZero();
    int32_t k = 0;
    for (; k + 4 <= half; k += 4)
    {
        s0 = lanesAdd (s0, term (k));
        s1 = lanesAdd (s1, term (k + 1));
        s2 = lanesAdd (s2, term (k + 2));
        s3 = lanesAdd (s3, term (k + 3));
    }
    for (; k < half; ++k)
        s0 = lanesAdd (s0, term (k));

    return lanesAdd (lanesAdd (lanesAdd (s0, s1), lanesAdd (s2, s3)), lanesMul (c[half], v[half]));
}
} // namespace pelorbank::engine
