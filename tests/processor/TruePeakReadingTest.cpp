// The renderer's true-peak reading against the ideal band-limited
// reconstruction computed independently (common/IdealTruePeak.h), on signals
// that defeat an oversampling estimate: full-band programme limited without a
// band limit, tones near Nyquist, and ends and bursts at full scale.
#include "common/IdealTruePeak.h"
#include "common/TestNoise.h"
#include "processor/PelorbankAudioProcessor.h"
#include "tools/ExactTruePeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// The one sample rate used throughout: the processor is prepared at it, and every tone frequency
// is divided by it to get its phase step per sample.
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Calls sample once per index, in order, and narrows each double to float; the reference at the
// test's comparison widens these same floats back to double, so both readings see identical
// values.
std::vector<float> generate (int length, const std::function<double (int)>& sample)
{
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (sample (i));
    return x;
}

// White noise driven 12 dB into the default -1 dBTP ceiling; the left output.
std::vector<float> limitedNoise (int length, float quality, float contain)
{
    // A new processor per call, so no setting or state carries over from one case to the next; its
    // parameters are all set before prepareToPlay.
    pelorbank::processor::PelorbankAudioProcessor processor;
    processor.setParameterPlain ("quality", quality);
    processor.setParameterPlain ("contain", contain);
    processor.setParameterPlain ("drive", 12.0f);
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, 512);
    testing_support::Noise noise;
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, static_cast<float> (0.5 * noise.next()));
    juce::MidiBuffer midi;
    for (int pos = 0; pos < length; pos += 512)
    {
        // Wraps audio in place from pos, so processing writes straight back into audio; the last
        // block is shorter, e.g. 48000 samples give 93 full blocks and one of 384, and 24000 give
        // 46 and one of 448.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, pos, std::min (512, length - pos));
        processor.processBlock (block, midi);
    }
    // Only the left channel is returned, as a copy.
    return { audio.getReadPointer (0), audio.getReadPointer (0) + length };
}

double readingDb (const std::vector<float>& x)
{
    // A linear peak of 0 gives log10(0), which is minus infinity.
    return 20.0 * std::log10 (pelorbank::tools::exactTruePeak (x.data(), static_cast<int64_t> (x.size())));
}
} // namespace

TEST (TruePeakReading, MatchesTheIdealReconstructionOnEverySignal)
{
    struct Case
    {
        const char* what;
        std::function<std::vector<float>()> make;
    };
    const Case cases[] = {
        { "white noise limited in Live, 1 s", [] { return limitedNoise (48000, 1.0f, 1.0f); } },
        { "white noise limited in Master without CONTAIN", [] { return limitedNoise (24000, 0.0f, 0.0f); } },
        { "a tone just under Nyquist, 23.9 kHz", [] { return generate (12000, [] (int i) { return 0.8 * std::sin (2.0 * pi * 23900.0 * i / rate + 0.3); }); } },
        // Cut in and out at full level, its ends ring 8 dB over it.
        { "a tone at 23.99 kHz", [] { return generate (12000, [] (int i) { return 0.8 * std::sin (2.0 * pi * 23990.0 * i / rate + 1.0); }); } },
        // Far sources add up: its peak, 16 dB over the samples, stands where it turns.
        { "Nyquist turned over halfway", [] { return generate (4000, [] (int i) { return ((i & 1) != 0) == (i < 2000) ? -0.5 : 0.5; }); } },
        { "a full-scale noise burst in silence", [] {
             // Captured by reference, so the burst draws consecutive values as generate walks
             // forward; it covers samples 3001 to 5399.
             testing_support::Noise noise;
             return generate (12000, [&noise] (int i) { return i > 3000 && i < 5400 ? noise.next() : 0.0; });
         } },
        { "a 5 kHz square without band limit", [] { return generate (12000, [] (int i) { return std::fmod (i * 5000.0 / rate, 1.0) < 0.5 ? 0.9 : -0.9; }); } },
        { "a sine at fs/4 sampled 45 degrees off its crests", [] { return generate (8000, [] (int i) { return 0.9 * std::sin (pi / 2.0 * i + pi / 4.0); }); } },
        { "an impulse train", [] { return generate (12000, [] (int i) { return i % 997 == 0 ? 1.0 : 0.0; }); } },
        { "a full-scale 50 Hz sine: fifty crests alike", [] { return generate (24000, [] (int i) { return 0.95 * std::sin (2.0 * pi * 50.0 * i / rate); }); } },
        { "a step to half scale and back", [] { return generate (5000, [] (int) { return 0.5; }); } },
        { "a single sample", [] { return std::vector<float> { 0.7f }; } },
        { "two samples of opposite sign", [] { return std::vector<float> { 0.9f, -0.9f }; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto x = c.make();
        // The ideal reference gets the same float samples widened to double, so the only
        // difference left is in the method.
        const double ideal = testing_support::idealTruePeakDb (std::vector<double> (x.begin(), x.end()));
        // Each case must agree with the reference to within 0.002 dB.
        EXPECT_NEAR (readingDb (x), ideal, 0.002);
    }
}

TEST (TruePeakReading, SilenceAndNonFiniteSamplesReadAsNothing)
{
    // A null pointer reads 0 even when a count of 10 is passed.
    EXPECT_EQ (pelorbank::tools::exactTruePeak (nullptr, 10), 0.0);
    const std::vector<float> silence (1000, 0.0f);
    EXPECT_EQ (pelorbank::tools::exactTruePeak (silence.data(), 1000), 0.0);

    // Non-finite samples count as 0, as everywhere in the product.
    auto broken = generate (2000, [] (int i) { return 0.5 * std::sin (2.0 * pi * 1000.0 * i / rate); });
    broken[100] = std::numeric_limits<float>::quiet_NaN();
    broken[101] = std::numeric_limits<float>::infinity();
    broken[102] = -std::numeric_limits<float>::infinity();
    // Same signal with samples 100 to 102 set to 0; the exact comparison below only holds if every
    // non-finite sample is read as exactly zero.
    auto zeroed = broken;
    zeroed[100] = zeroed[101] = zeroed[102] = 0.0f;
    EXPECT_EQ (readingDb (broken), readingDb (zeroed));
}
