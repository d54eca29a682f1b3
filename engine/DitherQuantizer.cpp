#include "engine/DitherQuantizer.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::engine
{
namespace
{
// SplitMix64 increment (the 64-bit golden-ratio constant).
constexpr uint64_t splitMixGamma = 0x9e3779b97f4a7c15ULL;

// Odd constant that spreads the channel numbers before mixing, so that
// neighbouring channels get unrelated noise streams.
constexpr uint64_t channelSeedSpread = 0xd1b54a32d192ed03ULL;

// 2^32 - 1: centres the sum of two 32-bit uniforms on zero.
constexpr int64_t twoUniformsMax = 0xffffffffLL;

// 2^-32: turns the centred sum into steps.
constexpr double uniformToStep = 1.0 / 4294967296.0;

// Error-feedback filters for 16 bits. The noise is shaped by
// 1 + sum tap_k z^-(k+1): at 44.1 kHz about -7.0 dB at DC, -15.6 dB near
// 3.3 kHz (where hearing is most sensitive), 0 dB near 10.5 kHz and +9.55 dB
// at Nyquist; at 48 kHz -7.75 dB, -16.4 dB, 0 dB near 10.8 kHz and +8.76 dB
// near 21.45 kHz.
constexpr std::array<double, DitherQuantizer::maxTaps> shapingTaps44k {
    -1.3844454752063762, 0.83881964505943074, -0.013926323075882388,
    -0.22638179994286711, 0.15664484800472195, 0.079107690149629956,
    -0.04358328200569607, 0.034031793127245892, 0.0076874321265354307
};
constexpr std::array<double, DitherQuantizer::maxTaps> shapingTaps48k {
    -1.3711875679369829, 0.68171779932817833, 0.15999885737516614,
    -0.24613545684077409, 0.038300185528095554, 0.13818326715420612,
    -0.007273667923602658, -0.018550674424272839, 0.034704338612541741
};

// Fed-back error bound in steps: dither (< 1) plus rounding (0.5) keeps an
// unclipped error inside it; only clipping can push beyond and is cut here.
constexpr double errorClampWithNoise = 1.5;
constexpr double errorClampWithoutNoise = 0.5;

// SplitMix64 finaliser.
constexpr uint64_t mix (uint64_t z) noexcept
{
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z;
}

template <bool shaped, bool dithered>
void quantiseChannel (const DitherQuantizer& dq, const float* in, int32_t* out, int numSamples,
                      uint64_t firstSampleIndex, uint64_t channelSeed,
                      std::array<double, DitherQuantizer::maxTaps>& storedHistory) noexcept
{
    // Working copies keep the history and the taps in registers.
    std::array<double, DitherQuantizer::maxTaps> history = storedHistory;
    const std::array<double, DitherQuantizer::maxTaps> taps = dq.taps;
    const double scale = dq.scale;
    const double errorClamp = dq.errorClamp;
    const int32_t clipMax = dq.clipMax;
    const int32_t clipMin = dq.clipMin;
    // Clamping before rounding keeps infinities and huge values convertible.
    const double upper = static_cast<double> (clipMax) + 1.0;
    const double lower = static_cast<double> (clipMin) - 1.0;

    for (int j = 0; j < numSamples; ++j)
    {
        double s = static_cast<double> (in[j]) * scale;
        if (std::isnan (s))
            s = 0.0;

        double v = s;
        if constexpr (shaped)
        {
            double fb = 0.0;
            for (int l = 0; l < DitherQuantizer::maxTaps; ++l)
                fb += taps[static_cast<size_t> (l)] * history[static_cast<size_t> (l)];
            v = s + fb;
        }

        double t = v;
        if constexpr (dithered)
            t = v + DitherQuantizer::noise (channelSeed, firstSampleIndex + static_cast<uint64_t> (j));

        t = std::max (std::min (t, upper), lower);

        // Halves round up (towards +inf), so the rounding is the same for
        // positive and negative signals.
        const double fl = std::floor (t);
        auto q = static_cast<int32_t> (fl) + (t - fl >= 0.5 ? 1 : 0);
        q = std::max (std::min (q, clipMax), clipMin);

        if constexpr (shaped)
        {
            // The error includes the dither, so the dither is shaped too.
            const double err = std::clamp (static_cast<double> (q) - v, -errorClamp, errorClamp);
            for (int l = DitherQuantizer::maxTaps - 1; l > 0; --l)
                history[static_cast<size_t> (l)] = history[static_cast<size_t> (l - 1)];
            history[0] = err;
        }

        out[j] = q;
    }

    storedHistory = history;
}
} // namespace

void DitherQuantizer::configure (double sampleRate, int newMode, int addNoise, int shaping,
                                 uint64_t newSeed) noexcept
{
    // Unknown modes are off, so that setCeiling and the headroom agree with process.
    mode = (newMode == 1 || newMode == 2) ? newMode : 0;
    seed = newSeed;

    taps.fill (0.0);
    tapCount = 0;

    if (mode == 0)
    {
        noiseOn = 0;
        scale = 1.0;
        invScale = 0.0;
        fullMax = fullMin = clipMax = clipMin = 0;
    }
    else
    {
        // Any non-zero request counts as on, so the dither and the error
        // bound never disagree.
        noiseOn = addNoise != 0 ? 1 : 0;
        const int exponent = mode == 2 ? 15 : 23;
        scale = std::ldexp (1.0, exponent);
        invScale = std::ldexp (1.0, -exponent);
        fullMax = clipMax = (int32_t { 1 } << exponent) - 1;
        fullMin = clipMin = -(int32_t { 1 } << exponent);

        // Only 16 bits gain from shaping; the filters exist for two rates.
        if (mode == 2 && shaping == 1 && (sampleRate == 44100.0 || sampleRate == 48000.0))
        {
            taps = sampleRate == 44100.0 ? shapingTaps44k : shapingTaps48k;
            tapCount = maxTaps;
        }
    }

    tapMagnitudeSum = 0.0;
    for (double tap : taps)
        tapMagnitudeSum += std::abs (tap);

    errorClamp = noiseOn != 0 ? errorClampWithNoise : errorClampWithoutNoise;
    // Largest feedback plus the largest own error of one sample.
    headroom = mode != 0 ? (tapMagnitudeSum + 1.0) * errorClamp : 0.0;

    for (size_t j = 0; j < channelSeeds.size(); ++j)
        channelSeeds[j] = mix (seed ^ ((j + 1) * channelSeedSpread));

    for (auto& history : errorHistory)
        history.fill (0.0);
}

void DitherQuantizer::setCeiling (double linearCeiling) noexcept
{
    if (mode != 1 && mode != 2)
        return;

    const double full = mode == 2 ? 32768.0 : 8388608.0; // 2^(bits-1)
    int32_t b = 0;
    if (linearCeiling > 0.0) // false for NaN too
    {
        const double f = full * linearCeiling;
        b = f >= full ? static_cast<int32_t> (full) : static_cast<int32_t> (std::floor (f));
    }

    clipMax = std::min (b, fullMax);
    clipMin = std::max (-b, fullMin);
}

void DitherQuantizer::process (const float* const* inputs, int32_t* const* outputs, int channels,
                               int numSamples, uint64_t firstSampleIndex) noexcept
{
    if (inputs == nullptr || outputs == nullptr || numSamples <= 0)
        return;

    const int used = std::min (channels, maxChannels);
    const bool shaped = tapCount > 0;
    const bool dithered = noiseOn == 1;

    for (int i = 0; i < used; ++i)
    {
        const float* in = inputs[i];
        int32_t* out = outputs[i];
        if (in == nullptr || out == nullptr)
            continue;

        const uint64_t channelSeed = channelSeeds[static_cast<size_t> (i)];
        auto& history = errorHistory[static_cast<size_t> (i)];

        if (shaped && dithered)
            quantiseChannel<true, true> (*this, in, out, numSamples, firstSampleIndex, channelSeed, history);
        else if (shaped)
            quantiseChannel<true, false> (*this, in, out, numSamples, firstSampleIndex, channelSeed, history);
        else if (dithered)
            quantiseChannel<false, true> (*this, in, out, numSamples, firstSampleIndex, channelSeed, history);
        else
            quantiseChannel<false, false> (*this, in, out, numSamples, firstSampleIndex, channelSeed, history);
    }
}

void DitherQuantizer::toFloat (const int32_t* integers, float* floats, int numSamples) const noexcept
{
    if (integers == nullptr || floats == nullptr)
        return;

    // A power of two, so the float factor is exact.
    const auto step = static_cast<float> (invScale);
    for (int j = 0; j < numSamples; ++j)
        floats[j] = static_cast<float> (integers[j]) * step;
}

double DitherQuantizer::noise (uint64_t channelSeed, uint64_t sampleIndex) noexcept
{
    const uint64_t u1 = mix (channelSeed + (2 * sampleIndex + 1) * splitMixGamma) >> 32;
    const uint64_t u2 = mix (channelSeed + (2 * sampleIndex + 2) * splitMixGamma) >> 32;
    const int64_t centred = static_cast<int64_t> (u1 + u2) - twoUniformsMax;
    return static_cast<double> (centred) * uniformToStep;
}
} // namespace pelorbank::engine
