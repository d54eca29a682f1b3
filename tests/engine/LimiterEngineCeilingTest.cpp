// The ceiling in force: the effective ceiling the engine reports (Live's
// 0.05 dB allowance and the codec margin taken off), and a ceiling change
// reaching the output exactly the engine's latency after it reaches the input.
#include "common/FloatCeiling.h"
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pelorbank::engine;

namespace
{
constexpr double rate = 48000.0;

EngineSettings built (int style, bool live, float ceiling, float drive = 0.0f)
{
    SettingsSnapshot snap;
    snap.style = style;
    snap.liveQuality = live;
    snap.ceiling = ceiling;
    snap.drive = drive;
    EngineSettings s;
    return buildEngineSettings (s, snap);
}

// Largest output sample of a limited 100 Hz tone, whose true peaks are its
// sample peaks, over its second second.
float loudestOutput (LimiterEngine& engine)
{
    std::vector<float> l (480), r (480);
    float largest = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        for (size_t i = 0; i < 480; ++i)
            l[i] = r[i] = static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * static_cast<double> (i) / 480.0));
        engine.processBlock (l.data(), r.data(), 480, nullptr);
        for (size_t i = 0; block >= 100 && i < 480; ++i)
            largest = std::max ({ largest, std::fabs (l[i]), std::fabs (r[i]) });
    }
    return largest;
}

TEST (LimiterEngineCeiling, EffectiveCeilingTakesOffLiveAllowanceAndCodecMargin)
{
    EXPECT_EQ (LimiterEngine::create()->effectiveCeilingDb(), -1.0); // before the first preparation

    struct Case
    {
        bool live, codecMargin;
        double expected;
    };
    const Case cases[] = {
        { false, false, -1.0 },
        { true, false, -1.05 },
        { false, true, -2.0 },  // the margin is at its full 1 dB after a reset
        { true, true, -2.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << (c.live ? "Live" : "Master") << (c.codecMargin ? " with codec margin" : ""));
        auto settings = built (1, c.live, -1.0f, 12.0f);
        settings.codecMarginAuto = c.codecMargin;
        auto engine = LimiterEngine::create();
        engine->prepare (rate, settings);
        EXPECT_DOUBLE_EQ (engine->effectiveCeilingDb(), c.expected);
        EXPECT_DOUBLE_EQ (engine->codecMarginDb(), c.codecMargin ? 1.0 : 0.0);

        // A new ceiling moves the effective one with a 20 ms one-pole.
        auto lower = settings;
        lower.ceilingDb = -3.0;
        engine->setSettings (lower);
        float l = 0.0f, r = 0.0f;
        engine->processBlock (&l, &r, 1, nullptr);
        const double step = 1.0 - std::exp (-1.0 / (0.02 * rate));
        EXPECT_NEAR (engine->effectiveCeilingDb(), c.expected - 2.0 * step, 1e-12);
    }

    // What is heard: Live holds the output 0.05 dB lower, and no lower.
    for (const bool live : { false, true })
    {
        auto engine = LimiterEngine::create();
        engine->prepare (rate, built (2, live, -1.0f, 18.0f));
        const float largest = loudestOutput (*engine);
        const double ceilingDb = live ? -1.05 : -1.0;
        EXPECT_LE (largest, testing_support::floatCeiling (ceilingDb)) << live;
        EXPECT_GT (largest, testing_support::floatCeiling (ceilingDb - 0.025)) << live;
    }
}

// A ceiling change reaches each output sample exactly the total latency after
// the input sample it belongs to. A single click 20 % above the ceiling its
// own input sample entered with comes out at a fixed share of that ceiling
// (all of it with sample peaks; less with true peaks, whose detectors read a
// click higher than its sample), and not at its neighbours' on the smoothed
// ramp, which differ by up to 0.005 dB a sample. Falling and rising ceilings,
// with true-peak mode on and off, clicks from the first sample of the change on.
TEST (LimiterEngineCeiling, AChangeReachesTheOutputExactlyTheLatencyLater)
{
    for (const bool truePeak : { false, true })
        for (const bool falling : { true, false })
        {
            SCOPED_TRACE (::testing::Message() << (truePeak ? "true peak" : "sample peak") << (falling ? ", falling" : ", rising"));
            const float from = falling ? -1.0f : -6.0f;
            const float to = falling ? -6.0f : -1.0f;
            const auto settingsAt = [&] (float ceiling)
            {
                auto s = built (0, false, ceiling);
                s.contain = false; // the contain lowpass would spread the click
                s.truePeak = truePeak;
                return s;
            };

            constexpr int changeAt = 24000; // the ceiling moves from this input sample on
            const auto ceilingOf = [&]
            {
                // The ramp as the engine smooths it, one sample at a time.
                auto engine = LimiterEngine::create();
                engine->prepare (rate, settingsAt (from));
                std::vector<double> linear;
                for (int i = 0; i < changeAt + 4000; ++i)
                {
                    if (i == changeAt)
                        engine->setSettings (settingsAt (to));
                    float l = 0.0f, r = 0.0f;
                    engine->processBlock (&l, &r, 1, nullptr);
                    linear.push_back (std::pow (10.0, engine->effectiveCeilingDb() / 20.0));
                }
                return linear;
            }();
            ASSERT_GT (std::fabs (ceilingOf[changeAt] / ceilingOf[changeAt - 1] - 1.0), 5.0e-4);

            // The click through the engine, the ceiling changing or not;
            // gives the output sample that belongs to the click.
            const auto clickOut = [&] (int click, bool change)
            {
                auto engine = LimiterEngine::create();
                engine->prepare (rate, settingsAt (from));
                const int latency = engine->latencySamples();
                const int length = click + latency + 8;
                std::vector<float> l (static_cast<size_t> (length), 0.0f);
                l[static_cast<size_t> (click)] = static_cast<float> (1.2 * ceilingOf[static_cast<size_t> (change ? click : 0)]);
                std::vector<float> r = l;

                engine->processBlock (l.data(), r.data(), changeAt, nullptr);
                if (change)
                    engine->setSettings (settingsAt (to));
                engine->processBlock (l.data() + changeAt, r.data() + changeAt, length - changeAt, nullptr);
                EXPECT_EQ (l[static_cast<size_t> (click + latency)], r[static_cast<size_t> (click + latency)]);
                return static_cast<double> (l[static_cast<size_t> (click + latency)]);
            };

            const double share = clickOut (changeAt, false) / ceilingOf[0];
            EXPECT_LE (share, 1.0);
            EXPECT_GT (share, truePeak ? 0.9 : 0.999999);

            for (const int offset : { 0, 1, 2, 3, 20, 300, 1500 })
            {
                SCOPED_TRACE (offset);
                const double expected = share * ceilingOf[static_cast<size_t> (changeAt + offset)];
                EXPECT_NEAR (clickOut (changeAt + offset, true), expected, expected * 2.0e-6);
            }
        }
}
} // namespace
