// True-peak mode off, and the fields that only a preparation takes.
#include "common/FloatCeiling.h"
#include "common/TestNoise.h"
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"
#include "LimiterEngineProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace pelorbank::engine;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

EngineSettings built (int style, bool live, float drive, bool truePeak = true)
{
    SettingsSnapshot snap;
    snap.style = style;
    snap.liveQuality = live;
    snap.drive = drive;
    EngineSettings s;
    buildEngineSettings (s, snap);
    s.truePeak = truePeak;
    return s;
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo runThrough (LimiterEngine& engine, Stereo signal)
{
    const auto n = static_cast<int> (signal.left.size());
    for (int pos = 0; pos < n; pos += 500)
        engine.processBlock (signal.left.data() + pos, signal.right.data() + pos, std::min (500, n - pos), nullptr);
    return signal;
}

// A tone at a quarter of the rate, sampled 45 degrees off its crests: every
// sample is 0.707 of the true peak.
Stereo quarterRateTone (int samples, double amplitude)
{
    Stereo s { std::vector<float> (static_cast<size_t> (samples)), std::vector<float> (static_cast<size_t> (samples)) };
    for (int i = 0; i < samples; ++i)
        s.left[static_cast<size_t> (i)] = s.right[static_cast<size_t> (i)]
            = static_cast<float> (amplitude * std::sin (0.5 * pi * i + 0.25 * pi));
    return s;
}

float largestOf (const Stereo& s, size_t from)
{
    float largest = 0.0f;
    for (size_t i = from; i < s.left.size(); ++i)
        largest = std::max ({ largest, std::fabs (s.left[i]), std::fabs (s.right[i]) });
    return largest;
}

// Without true-peak mode neither the detectors' delay nor the ceiling stage
// is in the latency; the limiter holds sample peaks (not the peaks between
// them) under the ceiling; what it does not limit comes out as it went in,
// delayed, from the first sample on.
TEST (LimiterEngineModes, TruePeakOffLimitsSamplePeaksWithLessLatency)
{
    struct Case
    {
        bool live;
        int latency;
    };
    for (const Case& c : { Case { false, 455 + 143 + 479 + 37 }, Case { true, 240 + 47 } })
    {
        SCOPED_TRACE (c.live ? "Live" : "Master");
        auto engine = LimiterEngine::create();
        engine->prepare (rate, built (1, c.live, 0.0f, false));
        const auto stages = LimiterEngineProbe::stageLatencies (*engine);
        EXPECT_EQ (stages.detector, 0);
        EXPECT_EQ (stages.ceilingStage, 0);
        EXPECT_EQ (engine->latencySamples(), c.latency);

        // Quiet noise passes untouched (the contain lowpass, off here, would filter it).
        auto quietSettings = built (1, c.live, 0.0f, false);
        quietSettings.contain = false;
        engine->prepare (rate, quietSettings);
        testing_support::Noise noise;
        Stereo quiet { std::vector<float> (9600), std::vector<float> (9600) };
        for (size_t i = 0; i < quiet.left.size(); ++i)
            quiet.left[i] = static_cast<float> (0.05 * noise.next()), quiet.right[i] = static_cast<float> (0.05 * noise.next());
        const Stereo out = runThrough (*engine, quiet);
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            const float expectedLeft = i < static_cast<size_t> (c.latency) ? 0.0f : quiet.left[i - static_cast<size_t> (c.latency)];
            const float expectedRight = i < static_cast<size_t> (c.latency) ? 0.0f : quiet.right[i - static_cast<size_t> (c.latency)];
            ASSERT_EQ (out.left[i], expectedLeft) << i;
            ASSERT_EQ (out.right[i], expectedRight) << i;
        }

        // A tone whose peaks fall between its samples: off, the samples reach
        // the ceiling; on, the true peaks do, so the samples stay 3 dB lower.
        const float ceiling = testing_support::floatCeiling (c.live ? -1.05 : -1.0);
        float largest[2];
        for (const bool truePeak : { false, true })
        {
            auto limiter = LimiterEngine::create();
            limiter->prepare (rate, built (1, c.live, 6.0f, truePeak));
            largest[truePeak] = largestOf (runThrough (*limiter, quarterRateTone (48000, 0.9)), 24000);
            EXPECT_LE (largest[truePeak], ceiling);
        }
        EXPECT_GT (largest[false], 0.98f * ceiling);
        EXPECT_LT (largest[true], 0.72f * ceiling);
    }
}

// The true-peak switch, the three split frequencies and Live change nothing
// through setSettings, not even for a moment; the next preparation takes them.
TEST (LimiterEngineModes, LatchedFieldsWaitForThePreparation)
{
    testing_support::Noise noise;
    Stereo programme { std::vector<float> (48000), std::vector<float> (48000) };
    for (size_t i = 0; i < programme.left.size(); ++i)
    {
        const double bass = std::sin (2.0 * pi * 55.0 * static_cast<double> (i) / rate);
        programme.left[i] = static_cast<float> (0.6 * bass + 0.4 * noise.next());
        programme.right[i] = static_cast<float> (0.6 * bass + 0.4 * noise.next());
    }

    const EngineSettings base = built (0, false, 12.0f);
    struct Case
    {
        const char* name;
        void (*change) (EngineSettings&);
    };
    const Case cases[] = {
        { "true peak off", [] (EngineSettings& s) { s.truePeak = false; } },
        { "low split", [] (EngineSettings& s) { s.lowSplitHz = 200.0; } },
        { "mid split", [] (EngineSettings& s) { s.midSplitHz = 3000.0; } },
        { "bass split", [] (EngineSettings& s) { s.bassSplitHz = 0.0; } },
        { "Live", [] (EngineSettings& s) { s.live = true; } },
    };

    auto reference = LimiterEngine::create();
    reference->prepare (rate, base);
    const Stereo expected = runThrough (*reference, programme);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineSettings changed = base;
        c.change (changed);

        auto engine = LimiterEngine::create();
        engine->prepare (rate, base);
        const int latency = engine->latencySamples();
        Stereo out = programme;
        for (int pos = 0; pos < 48000; pos += 500)
        {
            engine->setSettings (pos % 1000 == 0 ? changed : base);
            engine->processBlock (out.left.data() + pos, out.right.data() + pos, 500, nullptr);
        }
        EXPECT_EQ (engine->latencySamples(), latency);
        EXPECT_EQ (std::memcmp (out.left.data(), expected.left.data(), out.left.size() * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (out.right.data(), expected.right.data(), out.right.size() * sizeof (float)), 0);

        // Prepared with them, the engine is another one.
        engine->prepare (rate, changed);
        const Stereo after = runThrough (*engine, programme);
        EXPECT_NE (std::memcmp (after.left.data(), expected.left.data(), after.left.size() * sizeof (float)), 0);
    }
}
} // namespace
