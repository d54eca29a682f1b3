// Every form of the engine (its back per sample or in chunks, the detectors
// and gains over a chunk at once, the gains' envelopes ahead of their
// smoothing; each with every kernel the processor runs) against the plain
// per-sample form with the baseline kernels, one sample per pass: every
// output sample and every block's statistics must agree to the bit, on
// varied programmes and settings.
#include "engine/EngineSettings.h"
#include "engine/InstructionSet.h"
#include "engine/LimiterEngine.h"
#include "LimiterEngineProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace pelorbank::engine;

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Programme
{
    std::vector<float> left, right;
};

// Segments of a fifth to one second: drums over noise, a bass line with
// harmonics, a sweep to Nyquist, a tone near Nyquist, silence, one-sided and
// mono material, and bursts of NaN, infinities and subnormals.
Programme makeProgramme (double rate, double seconds, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    std::normal_distribution<double> gauss (0.0, 1.0);
    const auto n = static_cast<size_t> (rate * seconds);
    Programme p { std::vector<float> (n), std::vector<float> (n) };

    size_t pos = 0;
    double lowL = 0.0, lowR = 0.0, phase = 0.0;
    while (pos < n)
    {
        const size_t length = std::min (n - pos, static_cast<size_t> (rate * (0.2 + 0.8 * uni (rng))));
        const int kind = static_cast<int> (uni (rng) * 7.0);
        const double gain = std::pow (10.0, (-24.0 + 30.0 * uni (rng)) / 20.0);
        const double bassHz = 30.0 + 90.0 * uni (rng);
        const double highHz = rate * (0.44 + 0.055 * uni (rng));
        for (size_t i = 0; i < length; ++i, ++pos)
        {
            const double t = static_cast<double> (i) / rate;
            double a = 0.0, b = 0.0;
            switch (kind)
            {
                case 0: // drums over pink-ish noise
                {
                    lowL += 0.05 * (gauss (rng) - lowL);
                    lowR += 0.05 * (gauss (rng) - lowR);
                    const double beat = std::fmod (t, 0.5);
                    const double kick = 0.9 * std::exp (-beat * 25.0) * std::sin (2.0 * pi * 60.0 * beat);
                    const double snare = 0.5 * std::exp (-std::fmod (t + 0.25, 0.5) * 40.0) * gauss (rng);
                    a = kick + snare + 0.3 * lowL;
                    b = kick + 0.8 * snare + 0.3 * lowR;
                    break;
                }
                case 1: // bass line with harmonics, slightly wide
                    phase += 2.0 * pi * bassHz / rate;
                    a = std::sin (phase) + 0.3 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase);
                    b = std::sin (phase + 0.1) + 0.25 * std::sin (2.0 * phase);
                    break;
                case 2: // sweep up to Nyquist
                {
                    const double f = 20.0 * std::pow (0.499 * rate / 20.0, t / (static_cast<double> (length) / rate));
                    phase += 2.0 * pi * f / rate;
                    a = b = std::sin (phase);
                    break;
                }
                case 3: // near Nyquist
                    phase += 2.0 * pi * highHz / rate;
                    a = std::sin (phase);
                    b = std::sin (phase + 0.7);
                    break;
                case 4: // silence
                    break;
                case 5: // one side only, then mono noise
                    a = i < length / 2 ? gauss (rng) : 0.0;
                    b = i < length / 2 ? 0.0 : a;
                    if (i >= length / 2)
                        a = b = gauss (rng) * 0.5;
                    break;
                default: // noise with non-finite and subnormal samples
                {
                    a = gauss (rng) * 0.5;
                    b = gauss (rng) * 0.5;
                    const double specials[] = { std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1.0e-40 };
                    if (i % 97 == 5)
                        a = specials[(i / 97) % 4];
                    if (i % 131 == 7)
                        b = specials[(i / 131) % 4];
                    break;
                }
            }
            p.left[pos] = static_cast<float> (gain * a);
            p.right[pos] = static_cast<float> (gain * b);
        }
    }
    return p;
}

struct Scenario
{
    std::string name;
    double rate;
    int style;
    bool live;
    float drive;
    float attack;
    int changes;                                 // settings changes mid-stream
    std::function<void (EngineSettings&)> tweak; // raw settings beyond the built ones
    double seconds = 4.0;
    // Chunks whose guess about the gain computers (Live) must have been
    // taken back at least this often, so that the comparison covers it.
    int64_t takenBackAtLeast = 0;
};

EngineSettings settingsFor (const Scenario& s, int step)
{
    // Each step moves the style, the attack (both start look-ahead
    // transitions), the ceiling and the switches.
    SettingsSnapshot snap;
    snap.style = (s.style + step) % 3;
    snap.liveQuality = s.live;
    snap.drive = s.drive + static_cast<float> ((step * 5) % 9);
    snap.ceiling = step == 0 ? -1.0f : -0.3f - 0.7f * static_cast<float> (step % 5);
    const float attacks[] = { s.attack, 5.0f, 0.1f, 10.0f, 1.3f };
    snap.attack = step == 0 ? s.attack : attacks[step % 5];
    snap.contain = step % 4 != 3;
    snap.codecMarginAuto = false;
    EngineSettings settings;
    buildEngineSettings (settings, snap);
    if (step > 0)
    {
        settings.lowMixOn = step % 3 == 1;
        settings.codecMarginAuto = step % 4 == 2;
    }
    if (s.tweak)
        s.tweak (settings);
    return settings;
}

std::vector<Scenario> scenarios()
{
    const auto preLimiter = [] (EngineSettings& e) { e.preLimitOn = true; };
    // A narrow takeover band that the slow reduction crosses back and forth
    // many times a second: the clipper's share flips between none and all.
    const auto flippingTakeover = [] (EngineSettings& e)
    {
        e.fastTakeoverDb = 1.0;
        e.boostRangeDb = 0.05;
        e.slowAttackMs = 0.2;
        e.releaseMs = 3.0;
    };
    return {
        { "ClearMaster48k", 48000.0, 0, false, 6.0f, 0.3f, 0, {} },
        { "PunchMaster48k", 48000.0, 1, false, 12.0f, 0.3f, 0, {} },
        { "DenseMaster48k", 48000.0, 2, false, 12.0f, 1.0f, 0, {} },
        { "ClearLive48k", 48000.0, 0, true, 9.0f, 0.3f, 0, {} },
        { "PunchLive44k", 44100.0, 1, true, 15.0f, 0.5f, 0, {} },
        { "DenseLive96k", 96000.0, 2, true, 6.0f, 0.3f, 4, {} },
        { "TransitionsMaster44k", 44100.0, 1, false, 10.0f, 0.3f, 8, {} },
        { "TransitionsMaster48k", 48000.0, 2, false, 4.0f, 2.0f, 10, {} },
        { "TransitionsLive48k", 48000.0, 0, true, 12.0f, 0.3f, 8, {} },
        { "PreLimiter48k", 48000.0, 1, false, 12.0f, 0.3f, 0, preLimiter },
        { "PreLimiterToggled44k", 44100.0, 0, false, 9.0f, 0.3f, 6,
          [] (EngineSettings& e) { e.preLimitOn = e.lowMixOn; } },
        { "PreLimiterEnvelopeEqualGain48k", 48000.0, 2, false, 14.0f, 0.3f, 3,
          [] (EngineSettings& e) { e.preLimitOn = true; e.preLimitEnvAttackMs = 2.0; e.preLimitEqualGain = e.contain; } },
        { "PreLimiterLowOnly48k", 48000.0, 1, false, 12.0f, 0.3f, 0,
          [] (EngineSettings& e) { e.preLimitOn = true; e.preLimitLowOnly = true; e.preLimitMarginDb = 1.5; e.preLimitExponent = 4.0; } },
        { "PreLimiterInLive48k", 48000.0, 1, true, 12.0f, 0.3f, 2, preLimiter },
        { "CodecMargin48k", 48000.0, 0, false, 6.0f, 0.3f, 0, [] (EngineSettings& e) { e.codecMarginAuto = true; }, 5.0 },
        { "ClearMaster96k", 96000.0, 0, false, 10.0f, 0.3f, 3, {} },
        { "PunchMaster192k", 192000.0, 1, false, 8.0f, 0.3f, 2, {}, 3.0 },
        { "DenseMaster88k", 88200.0, 2, false, 12.0f, 4.0f, 2, {} },
        { "TruePeakOff48k", 48000.0, 1, false, 12.0f, 0.3f, 3, [] (EngineSettings& e) { e.truePeak = false; } },
        { "TruePeakOffLive44k", 44100.0, 2, true, 12.0f, 0.3f, 0, [] (EngineSettings& e) { e.truePeak = false; } },
        { "SlowSkipsLowBand48k", 48000.0, 1, false, 12.0f, 0.3f, 2,
          [] (EngineSettings& e) { e.slowSkipLowRatio = 0.5; e.stereoLink = 0.5; e.link = 0.0; } },
        { "SlowOnlyLowBand44k", 44100.0, 0, false, 12.0f, 0.3f, 0,
          [] (EngineSettings& e) { e.slowOnlyLowRatio = 0.3; e.secondaryHoldMs = 2.0; } },
        { "LowLimitLinearRelease48k", 48000.0, 2, false, 15.0f, 0.3f, 2,
          [] (EngineSettings& e) { e.lowLimitOn = true; e.lowLimitMarginDb = 1.0; e.linearRelease = true; e.secondaryHoldMs = 3.0; } },
        { "BassLockDominance48k", 48000.0, 1, false, 12.0f, 0.3f, 0,
          [] (EngineSettings& e) {
              e.lowMixOn = true; e.bassLockDucksLowMix = true; e.dominanceReleaseMs = 5.0;
              e.lowAdaptiveAttackMs = 2.0; e.lowAdaptiveReleaseMs = 40.0; e.lowClipOffsetDb = 1.0;
          } },
        { "SplitsAndGates44k", 44100.0, 2, false, 12.0f, 0.3f, 2,
          [] (EngineSettings& e) {
              e.midSplitHz = 2000.0; e.lowSubtract = 0.5; e.correctionLink = 0.5; e.relaxGateLevel = 0.3;
              e.adaptiveHoldMs = 0.0; e.slowScale = 0.5; e.minHoldMs = 2.0;
          } },
        // Live's guess taken back often: with the bass factor alone following,
        // with the relax too (the main clip then waits for the guess), and
        // without true-peak detection.
        { "GuessTakenBackOftenLive48k", 48000.0, 1, true, 12.0f, 0.3f, 0, flippingTakeover, 4.0, 50 },
        { "GuessTakenBackOftenDenseLive48k", 48000.0, 2, true, 9.0f, 0.3f, 0, flippingTakeover, 4.0, 50 },
        { "GuessTakenBackOftenTruePeakOffLive48k", 48000.0, 0, true, 12.0f, 0.3f, 0,
          [flippingTakeover] (EngineSettings& e) { flippingTakeover (e); e.truePeak = false; }, 4.0, 50 },
        // ...and rarely, at the built settings driven hard.
        { "GuessTakenBackRarelyLive48k", 48000.0, 1, true, 18.0f, 0.3f, 0, {}, 6.0, 1 },
    };
}

void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

// The forms table: the back per sample or in chunks, with each kernel the
// processor runs. The first is the reference the others must equal.
struct EngineForm
{
    std::string name;
    bool perSample;
    InstructionSet kernels;
};

std::vector<EngineForm> engineForms()
{
    std::vector<EngineForm> forms;
    for (const bool perSample : { true, false })
        for (const InstructionSet set : availableInstructionSets())
            forms.push_back ({ std::string (perSample ? "per-sample " : "chunked ") + nameOf (set), perSample, set });
    return forms;
}

class LimiterEngineForms : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (LimiterEngineForms, EveryFormEqualsThePlainPerSampleFormToTheBit)
{
    const Scenario& s = GetParam();
    uint32_t seed = 2166136261u; // the name's FNV-1a hash: each scenario its own programme
    for (const char c : s.name)
        seed = (seed ^ static_cast<uint8_t> (c)) * 16777619u;
    const Programme input = makeProgramme (s.rate, s.seconds, seed);
    const int length = static_cast<int> (input.left.size());

    // One engine per form, all fed the same blocks; the first is the reference.
    const std::vector<EngineForm> forms = engineForms();
    ASSERT_TRUE (forms.front().perSample && forms.front().kernels == InstructionSet::baseline);
    std::vector<LimiterEngine::Owner> engines;
    std::vector<Programme> outputs (forms.size(), input);
    for (const EngineForm& form : forms)
    {
        engines.push_back (LimiterEngine::create());
        LimiterEngineProbe::usePerSampleForm (*engines.back(), form.perSample);
        ASSERT_EQ (LimiterEngineProbe::useKernels (*engines.back(), form.kernels), form.kernels) << form.name;
        engines.back()->prepare (s.rate, settingsFor (s, 0));
        ASSERT_EQ (engines.back()->latencySamples(), engines.front()->latencySamples()) << form.name;
    }
    LimiterEngine& plain = *engines.front();

    std::mt19937 sizes (static_cast<uint32_t> (length));
    std::uniform_int_distribution<int> sizeDist (1, 2500);
    int step = 0;
    double largestReduction = 0.0;
    for (int pos = 0; pos < length;)
    {
        const int nextChange = s.changes > 0 ? (step + 1) * length / (s.changes + 1) : length;
        if (pos == nextChange && step < s.changes)
        {
            ++step;
            for (auto& engine : engines)
            {
                engine->setSettings (settingsFor (s, step));
                if (step == s.changes / 2 + 1)
                    engine->reset();
            }
            continue;
        }
        const int count = std::min ({ sizeDist (sizes), length - pos, (step < s.changes ? nextChange : length) - pos });

        std::vector<BlockStats> stats (forms.size());
        for (size_t f = 0; f < forms.size(); ++f)
            engines[f]->processBlock (outputs[f].left.data() + pos, outputs[f].right.data() + pos, count, &stats[f]);
        for (size_t f = 1; f < forms.size(); ++f)
        {
            ASSERT_EQ (std::memcmp (&stats[f], &stats[0], sizeof (BlockStats)), 0)
                << forms[f].name << ", block at " << pos << ": " << stats[f].maxGainReduction << " / "
                << stats[0].maxGainReduction;
            ASSERT_EQ (engines[f]->effectiveCeilingDb(), plain.effectiveCeilingDb()) << forms[f].name << " " << pos;
            ASSERT_EQ (engines[f]->codecMarginDb(), plain.codecMarginDb()) << forms[f].name << " " << pos;
        }
        largestReduction = std::max (largestReduction, stats[0].maxGainReduction);
        pos += count;
    }

    const Programme& b = outputs.front();
    for (size_t f = 1; f < forms.size(); ++f)
    {
        const Programme& a = outputs[f];
        int firstDiffering = -1;
        for (int i = 0; i < length && firstDiffering < 0; ++i)
            if (std::memcmp (&a.left[static_cast<size_t> (i)], &b.left[static_cast<size_t> (i)], sizeof (float)) != 0
                || std::memcmp (&a.right[static_cast<size_t> (i)], &b.right[static_cast<size_t> (i)], sizeof (float)) != 0)
                firstDiffering = i;
        EXPECT_EQ (firstDiffering, -1) << forms[f].name << ": first differing sample";
    }

    // The programme is limited, so the comparison covers the gain computers at work.
    EXPECT_GT (largestReduction, 1.0);

    for (size_t f = 0; f < forms.size(); ++f)
    {
        if (forms[f].perSample)
            continue;
        const auto guesses = LimiterEngineProbe::guessCounts (*engines[f]);
        EXPECT_GE (guesses.takenBack, s.takenBackAtLeast) << forms[f].name;
        if (s.live)
            EXPECT_GT (guesses.guessed, guesses.takenBack) << forms[f].name << ": the guess holds more often than it fails";
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, LimiterEngineForms, ::testing::ValuesIn (scenarios()),
                          [] (const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });
} // namespace
