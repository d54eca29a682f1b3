#pragma once

#include <array>
#include <cstdint>

namespace pelorbank::engine
{
// Reduces float audio to 24-bit or 16-bit integer steps with TPDF dither and,
// for 16 bits at exactly 44.1 or 48 kHz, 9-tap error-feedback noise shaping.
//
// The dither noise is a pure function of the seed, the channel and the
// absolute sample index, so the result does not depend on how the stream is
// cut into blocks; only the error histories carry over between calls.
//
// A plain record: a value-initialised quantiser (all fields zero) is off.
// The processor reads headroom * invScale (headroomFraction) and
// tapCount > 0 (isShaping) after configure.
class DitherQuantizer
{
public:
    static constexpr int32_t maxChannels = 8; // channels with noise seeds and error histories
    static constexpr int32_t maxTaps = 9;     // length of the error-feedback filter

    // mode: 0 off, 1 = 24 bits, 2 = 16 bits (anything else is off).
    // addNoise: non-zero adds TPDF dither. shaping: exactly 1 asks for noise
    // shaping, which only 16 bits at exactly 44100 or 48000 Hz get.
    // Clears the error histories; the noise sequence itself is untouched,
    // because it follows the caller's sample index.
    void configure (double sampleRate, int mode, int addNoise, int shaping, uint64_t newSeed) noexcept;

    // Narrows the clip range to a linear ceiling (1.0 = full scale). A ceiling
    // of 0 or below, or NaN, clips everything to 0. Does nothing while off.
    void setCeiling (double linearCeiling) noexcept;

    // Quantises the first min(channels, 8) channels; further channels are not
    // touched. firstSampleIndex is the absolute index of inputs[i][0] in the
    // caller's running count. NaN input counts as 0, infinities clip.
    // While off, every output is 0.
    void process (const float* const* inputs, int32_t* const* outputs, int channels,
                  int numSamples, uint64_t firstSampleIndex) noexcept;

    // Integer steps back to floats (x 2^-15 at 16 bits, x 2^-23 at 24 bits,
    // in single precision). While off, every output is 0.
    void toFloat (const int32_t* integers, float* floats, int numSamples) const noexcept;

    // TPDF dither value in steps, in (-1, 1): outputs 2k + 1 and 2k + 2 of a
    // SplitMix64 stream seeded with channelSeed, summed.
    static double noise (uint64_t channelSeed, uint64_t sampleIndex) noexcept;

    // Worst-case distance between output and input, as a fraction of full scale.
    double headroomFraction() const noexcept { return headroom * invScale; }
    bool isShaping() const noexcept { return tapCount > 0; }

    int32_t mode = 0;          // 0 off, 1 = 24 bits, 2 = 16 bits
    int32_t noiseOn = 0;       // 1 adds TPDF dither (not "noise": that is the generator)
    uint64_t seed = 0;         // base seed of the dither noise
    double scale = 0.0;        // integer steps per full scale; 1 when configured off
    double invScale = 0.0;     // 1 / scale; 0 when off
    int32_t fullMax = 0;       // 2^(bits-1) - 1
    int32_t fullMin = 0;       // -2^(bits-1)
    int32_t clipMax = 0;       // output range in force, narrowed by setCeiling
    int32_t clipMin = 0;
    int32_t tapCount = 0;      // 9 while shaping, else 0
    std::array<double, maxTaps> taps {};   // tap 0 multiplies the newest error
    double tapMagnitudeSum = 0.0;
    double errorClamp = 0.0;   // bound of each fed-back error, in steps
    double headroom = 0.0;     // steps the output may move beyond the input
    std::array<uint64_t, maxChannels> channelSeeds {};
    std::array<std::array<double, maxTaps>, maxChannels> errorHistory {}; // newest first
};
} // namespace pelorbank::engine
