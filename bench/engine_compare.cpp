// Runs a reference copy of the engine and the engine here side by side on
// long programmes (noise and drums, kicks with bass, sweeps, tones near
// Nyquist, silence, NaN/inf/subnormal bursts, mono and one-sided material),
// with the built settings of every style in both qualities, drawn from the
// parameters' own ranges, raw settings beyond them, settings changes
// mid-stream (attack and
// style changes that start look-ahead transitions, toggles, codec margin,
// resets), block sizes from 1 up, at 44.1, 48 and 96 kHz and two other rates.
// Every output sample, block statistic and reported value must agree to the
// bit; the program says where they do not.
//
//   pelorbank-engine-compare [--seconds=S] [--count=N] [--threads=T] [--only=I]
//
// Built when PELORBANK_REFERENCE_ENGINE names a folder that holds the
// reference copy as engine/ (for example a copy of engine/ taken before a
// change).
#include "engine_compare_api.h"

#include "engine/EngineSettings.h"
#include "processor/ParameterRows.h"
#include "processor/Styles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace pelorbank::engine;

namespace
{
// Runs the reference engine and the current one through EngineCompareApi on the same stereo input
// and compares everything bit for bit. makeProgramme builds a seeded programme from random
// segments. main derives each Scenario's rate, quality, style, raw settings, change policy and
// block mode from its index alone. runScenario builds settings from a random snapshot, feeds both
// engines the same blocks and settings changes, and counts every differing sample or statistic in
// a Result. Worker threads take scenarios from a shared atomic counter, and random seeds depend
// only on the index, so a scenario replays the same way under --only or any thread count.
constexpr double pi = 3.14159265358979323846;

struct Signal
{
    // Both channels are resized to the same length n.
    std::vector<float> l, r;
};

// A programme of segments of different kinds.
Signal makeProgramme (double rate, double seconds, uint32_t seed, int kindMask)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    std::normal_distribution<double> gauss (0.0, 1.0);
    const auto n = static_cast<size_t> (rate * seconds);
    Signal s;
    s.l.resize (n);
    s.r.resize (n);
    size_t pos = 0;
    // These oscillator and filter states carry across segment boundaries, so kinds 1 and 8 share
    // one phase and a segment resumes where the last one of its kind left off.
    double lowL = 0, lowR = 0, phase = 0, phase2 = 0;
    while (pos < n)
    {
        // A segment lasts 0.2 to 2.7 seconds and is cut short at the end of the programme.
        const size_t len = std::min (n - pos, static_cast<size_t> (rate * (0.2 + 2.5 * uni (rng))));
        int kind;
        // kind is uniform over 0..8 and redrawn until its bit is in kindMask, so the mask must set
        // at least one of its low nine bits; 0x03, for example, allows only kinds 0 and 1.
        do
            kind = static_cast<int> (uni (rng) * 9);
        while (! (kindMask & (1 << kind)));
        // The level spans -30 to +6 dB; uni 0.5 gives -12 dB, a gain of about 0.251.
        const double gain = std::pow (10.0, (-30.0 + 36.0 * uni (rng)) / 20.0);
        const double f0 = 20.0 + 200.0 * uni (rng);
        // Lies between 0.44 and 0.5 of the rate; at 48 kHz that is about 21.1 to 24 kHz.
        const double fNyq = rate * (0.44 + 0.06 * uni (rng));
        const double sweepStart = 20.0, sweepEnd = 0.499 * rate;
        const double width = uni (rng);
        for (size_t i = 0; i < len; ++i, ++pos)
        {
            const double t = static_cast<double> (i) / rate;
            double a = 0, b = 0;
            switch (kind)
            {
                case 0: // pink-ish noise and drums
                {
                    lowL += 0.05 * (gauss (rng) - lowL);
                    lowR += 0.05 * (gauss (rng) - lowR);
                    const double beat = std::fmod (t, 0.5);
                    const double kick = 0.9 * std::exp (-beat * 25.0) * std::sin (2.0 * pi * 60.0 * beat);
                    const double snare = 0.5 * std::exp (-std::fmod (t + 0.25, 0.5) * 40.0) * gauss (rng);
                    a = 0.12 * gauss (rng) + 0.5 * lowL + kick + snare;
                    b = 0.12 * gauss (rng) + 0.5 * lowR + kick + 0.8 * snare;
                    break;
                }
                case 1: // kicks and a steady bass note
                {
                    const double beat = std::fmod (t, 0.4);
                    const double kick = std::exp (-beat * 12.0) * std::sin (2.0 * pi * 50.0 * beat);
                    phase += 2.0 * pi * f0 / rate;
                    a = kick + 0.6 * std::sin (phase);
                    b = kick + 0.6 * std::sin (phase + width);
                    break;
                }
                case 2: // log sweep
                {
                    const double T = static_cast<double> (len) / rate;
                    // k makes the instantaneous frequency sweepStart·e^(kt) reach sweepEnd exactly
                    // at the segment's end, and ph is that frequency integrated over time.
                    const double k = std::log (sweepEnd / sweepStart) / T;
                    const double ph = 2.0 * pi * sweepStart * (std::exp (k * t) - 1.0) / k;
                    a = std::sin (ph);
                    b = std::sin (ph + width * pi);
                    break;
                }
                case 3: // near-Nyquist tones and a Nyquist square
                    phase2 += 2.0 * pi * fNyq / rate;
                    // (pos & 1) flips the sign on every sample, adding a ±0.3 square wave at
                    // exactly Nyquist.
                    a = std::sin (phase2) * 0.7 + ((pos & 1) ? 0.3 : -0.3);
                    b = std::sin (phase2 * 1.01) * 0.9;
                    break;
                case 4: // silence
                    break;
                case 5: // NaN, inf, subnormal and huge bursts inside noise
                {
                    a = gauss (rng) * 0.5;
                    b = gauss (rng) * 0.5;
                    const double u = uni (rng);
                    // Per sample: 1% NaN on the left, 0.5% +inf on the right, 0.5% -inf on the
                    // left, 1% 1e-40 on the right (subnormal once stored as float), 0.5% 1e30 on
                    // the left, and 0.5% an out-of-range pair.
                    if (u < 0.01) a = std::numeric_limits<double>::quiet_NaN();
                    else if (u < 0.015) b = std::numeric_limits<double>::infinity();
                    else if (u < 0.02) a = -std::numeric_limits<double>::infinity();
                    else if (u < 0.03) b = 1e-40;
                    else if (u < 0.035) a = 1e30;
                    else if (u < 0.04) { a = 5.0; b = -7.0; }
                    break;
                }
                case 6: // mono and opposite-polarity noise
                {
                    const double g = gauss (rng);
                    a = g;
                    // width picks mono (identical channels) or a polarity-inverted right channel
                    // for the whole segment.
                    b = (width < 0.5) ? g : -g;
                    break;
                }
                case 7: // sparse clicks
                    // Each channel clicks on about 0.2% of samples, with an amplitude between -2
                    // and 2.
                    a = (uni (rng) < 0.002) ? (uni (rng) * 4 - 2) : 0.0;
                    b = (uni (rng) < 0.002) ? (uni (rng) * 4 - 2) : 0.0;
                    break;
                default: // one channel silent
                    // Covers kind 8 and advances the phase shared with kind 1, here at three times
                    // f0.
                    phase += 2.0 * pi * f0 * 3 / rate;
                    a = std::sin (phase) + 0.2 * gauss (rng);
                    b = 0.0;
                    break;
            }
            // Some segments fade in and out, so that not every change is a step;
            // non-finite samples go in as they are.
            const double fade = std::min (1.0, std::min (static_cast<double> (i), static_cast<double> (len - i)) / (0.01 * rate + 1));
            // Non-finite bursts are never faded; other kinds fade only when width ≤ 0.3, which
            // happens in roughly 30% of segments.
            const double g = kind == 5 ? gain : gain * (width > 0.3 ? 1.0 : fade);
            s.l[pos] = static_cast<float> (std::isfinite (a) ? a * g : a);
            s.r[pos] = static_cast<float> (std::isfinite (b) ? b * g : b);
        }
    }
    return s;
}

struct Scenario
{
    // main fills every field from the scenario's index.
    int index;
    double rate;
    bool live;
    int style;
    bool raw;       // also set fields the processor never changes
    bool changes;   // settings change mid-stream
    int blockMode;  // 0 fixed 256, 1 random, 2 single samples, 3 fixed 64
    double seconds;
    int kindMask;
};

// A value a user can set: evenly spread over the control's travel (the
// parameter's skew), on the parameter's steps, and one time in five at one
// of its ends.
float drawFrom (std::mt19937& rng, pelorbank::processor::Param parameter)
{
    // Spreads the draw evenly over the control's travel: travel = u^(1/skew), rounded to whole
    // steps. With range 0..10, step 0.1, skew 1 and u = 0.456, it gives 46 steps, or 4.6.
    const auto& range = pelorbank::processor::parameterRow (parameter);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    const double lowest = range.lowest, highest = range.highest;
    if (uni (rng) < 0.2)
        return static_cast<float> (uni (rng) < 0.5 ? lowest : highest);
    const double travel = std::pow (uni (rng), 1.0 / static_cast<double> (range.skew));
    const double steps = std::round ((highest - lowest) * travel / range.step);
    // min stops a rounded step count from carrying the value past highest.
    return static_cast<float> (std::min (highest, lowest + steps * static_cast<double> (range.step)));
}

int drawStyle (std::mt19937& rng)
{
    // Each style is equally likely.
    std::uniform_int_distribution<int> style (0, pelorbank::processor::numStyles - 1);
    return style (rng);
}

// Style and quality come from the scenario; the sliders are drawn from their parameter ranges, and
// the switches are on with probability 50% (curve), 70% (contain) and 40% (codecMarginAuto).
SettingsSnapshot randomSnapshot (std::mt19937& rng, const Scenario& sc)
{
    using namespace pelorbank::processor;
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    SettingsSnapshot snap;
    snap.style = sc.style;
    snap.liveQuality = sc.live;
    snap.drive = drawFrom (rng, Param::drive);
    snap.ceiling = drawFrom (rng, Param::ceiling);
    snap.release = drawFrom (rng, Param::release);
    snap.attack = drawFrom (rng, Param::attack);
    snap.punch = drawFrom (rng, Param::punch);
    snap.curve = uni (rng) < 0.5;
    snap.link = drawFrom (rng, Param::link);
    snap.contain = uni (rng) < 0.7;
    snap.codecMarginAuto = uni (rng) < 0.4;
    return snap;
}

// Each field changes only with its own probability and otherwise keeps the value s already holds,
// so repeated calls build on one another.
void randomRaw (std::mt19937& rng, EngineSettings& s)
{
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    auto coin = [&] (double p) { return uni (rng) < p; };
    if (coin (0.5)) s.preLimitOn = true;
    // One call sets at most one of preLimitEqualGain and preLimitLowOnly, though an earlier call
    // may already have set the other.
    if (coin (0.3)) s.preLimitEqualGain = true;
    else if (coin (0.3)) s.preLimitLowOnly = true;
    if (coin (0.3)) s.preLimitEnvAttackMs = 0.5 + 5 * uni (rng);
    if (coin (0.3)) s.preLimitEnvReleaseMs = 10 * uni (rng);
    s.preLimitExponent = coin (0.5) ? 2.0 : 1.0 + 8 * uni (rng);
    s.preLimitBalance = uni (rng);
    s.preLimitSlowScale = coin (0.5) ? 0.0 : uni (rng);
    s.preLimitMarginDb = 3 * uni (rng);
    if (coin (0.5)) s.lowMixOn = true;
    if (coin (0.3)) s.lowAdaptive = true;
    if (coin (0.3)) { s.lowAdaptiveAttackMs = 5 * uni (rng); s.lowAdaptiveReleaseMs = 100 * uni (rng); }
    if (coin (0.3)) s.bassLockDucksLowMix = true;
    if (coin (0.3)) s.linearRelease = true;
    if (coin (0.3)) s.secondaryHoldMs = 20 * uni (rng);
    // One draw chooses among the slow-skip ratio, the slow-only ratio, the low limiter or, 40% of
    // the time, none of them.
    const double u = uni (rng);
    if (u < 0.2) s.slowSkipLowRatio = 0.5 + uni (rng);
    else if (u < 0.4) s.slowOnlyLowRatio = 0.5 + uni (rng);
    else if (u < 0.6) { s.lowLimitOn = true; s.lowLimitMarginDb = 3 * uni (rng); }
    if (coin (0.3)) s.dominanceReleaseMs = 50 * uni (rng);
    if (coin (0.2)) s.dominanceRatio = 0.0;
    if (coin (0.3)) s.relaxGateLevel = uni (rng);
    if (coin (0.3)) s.adaptiveRelax = uni (rng);
    if (coin (0.2)) s.bassBoostDb = 0.0;
    if (coin (0.2)) s.bassHold = false;
    if (coin (0.3)) s.minHoldMs = 10 * uni (rng);
    if (coin (0.3)) s.stereoLink = uni (rng);
    if (coin (0.3)) s.lowSubtract = uni (rng);
    if (coin (0.2)) s.correctionOn = false;
    if (coin (0.2)) s.adaptiveClip = false;
    if (coin (0.2)) s.bassBandOn = false;
    if (coin (0.3)) s.lowGateLevel = uni (rng);
    if (coin (0.3)) s.slowScale = uni (rng);
    if (coin (0.3)) s.fastTakeoverDb = 0.0;
    if (coin (0.3)) s.codecMarginScaleDb = 3 * uni (rng);
    if (coin (0.3)) s.bassAttackMs = 100 * uni (rng);
    if (coin (0.3)) s.bassLockPeriods = static_cast<int32_t> (uni (rng) * 4);
    if (coin (0.3)) s.lowClipOffsetDb = -3 + 6 * uni (rng);
    if (coin (0.2)) s.correctionLink = uni (rng);
    if (coin (0.2)) s.lowSubtract = uni (rng);
    if (coin (0.3)) s.preLimitRestHoldMs = 5 * uni (rng);
    if (coin (0.2)) s.stageCount = 2 + static_cast<int32_t> (uni (rng) * 3);
}

// Latched fields for raw scenarios, chosen once before prepare.
void randomLatched (std::mt19937& rng, EngineSettings& s)
{
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    if (uni (rng) < 0.2) s.truePeak = false;
    if (uni (rng) < 0.3) s.midSplitHz = 2000 + 8000 * uni (rng);
    // Among the 30% of draws that change it, a further 30% set the split to 0.
    if (uni (rng) < 0.3) s.lowSplitHz = uni (rng) < 0.3 ? 0.0 : 60 + 200 * uni (rng);
    if (uni (rng) < 0.2) s.bassSplitHz = uni (rng) < 0.5 ? 0.0 : 150 + 300 * uni (rng);
}

struct Result
{
    // firstDiffAt holds the first differing sample index, or the block start of the first
    // statistics difference, and stays -1 when nothing differs.
    long long samples = 0, floatDiffs = 0, statDiffs = 0;
    // std::max keeps the old value when fabs returns NaN, so a NaN-against-number difference is
    // counted but does not raise maxDiff.
    double maxDiff = 0.0;
    long long firstDiffAt = -1;
    std::string note;
};

// Compares bit patterns, so a NaN matches an identical NaN but +0 and -0 differ, which == would
// get wrong both ways.
bool sameBits (float a, float b) { uint32_t x, y; std::memcpy (&x, &a, 4); std::memcpy (&y, &b, 4); return x == y; }
bool sameBits (double a, double b) { uint64_t x, y; std::memcpy (&x, &a, 8); std::memcpy (&y, &b, 8); return x == y; }

Result runScenario (const Scenario& sc)
{
    // The settings and block stream are seeded from the index, apart from the input's seed, so the
    // same index always yields the same run.
    std::mt19937 rng (1000u + static_cast<uint32_t> (sc.index) * 7919u);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    const Signal in = makeProgramme (sc.rate, sc.seconds, 77u + static_cast<uint32_t> (sc.index), sc.kindMask);

    SettingsSnapshot snap = randomSnapshot (rng, sc);
    EngineSettings s;
    buildEngineSettings (s, snap);
    // rawExtra keeps the raw fields so that later snapshots can be laid over them.
    EngineSettings rawExtra = s;
    if (sc.raw)
    {
        randomLatched (rng, rawExtra);
        randomRaw (rng, rawExtra);
        s = rawExtra;
    }

    const EngineCompareApi& refApi = referenceEngine;
    const EngineCompareApi& newApi = currentEngine;
    void* a = refApi.create();
    void* b = newApi.create();
    // Both engines are prepared with the same settings object at the scenario's rate.
    refApi.prepare (a, sc.rate, &s);
    newApi.prepare (b, sc.rate, &s);

    Result res;
    // A latency mismatch is recorded as a note, which alone makes the scenario fail.
    if (refApi.latency (a) != newApi.latency (b))
        res.note += " latency";

    // Each engine works in place on its own copy of the input.
    std::vector<float> la = in.l, ra = in.r, lb = in.l, rb = in.r;
    const auto n = static_cast<long long> (la.size());
    long long pos = 0;
    while (pos < n)
    {
        int count = 256;
        // The product of two uniform draws favours small blocks within 1..1024; 0.5·0.5 gives 257.
        if (sc.blockMode == 1) count = 1 + static_cast<int> (uni (rng) * uni (rng) * 1024);
        else if (sc.blockMode == 2) count = 1;
        else if (sc.blockMode == 3) count = 64;
        count = static_cast<int> (std::min<long long> (count, n - pos));

        // The chance of a settings change is 3% per block, or 0.05% per block when blocks are
        // single samples.
        if (sc.changes && uni (rng) < (sc.blockMode == 2 ? 0.0005 : 0.03))
        {
            // u chooses: below 0.5 a new snapshot, below 0.7 attack, below 0.8 stage count, below
            // 0.9 drive, below 0.95 three toggles, below 0.98 codec margin, and otherwise a reset
            // of both engines.
            const double u = uni (rng);
            if (u < 0.5)
            {
                // A new snapshot: drive, ceiling, attack and the rest move.
                SettingsSnapshot next = randomSnapshot (rng, sc);
                if (uni (rng) < 0.3) next.style = drawStyle (rng);
                buildEngineSettings (s, next);
                if (sc.raw)
                {
                    // The raw fields stay; the user's values come from the new snapshot.
                    EngineSettings r = rawExtra;
                    // Only the user-driven fields come from the rebuilt settings; every other raw
                    // field keeps its value.
                    r.driveDb = s.driveDb;
                    r.ceilingDb = s.ceilingDb;
                    r.attackMs = s.attackMs;
                    r.stageCount = s.stageCount;
                    r.releaseMs = s.releaseMs;
                    r.clipOffsetDb = s.clipOffsetDb;
                    r.contain = s.contain;
                    r.codecMarginAuto = s.codecMarginAuto;
                    r.link = s.link;
                    s = r;
                    // Half the time fresh raw draws are laid on top and become the new baseline
                    // for later snapshots.
                    if (uni (rng) < 0.5)
                    {
                        randomRaw (rng, s);
                        rawExtra = s;
                    }
                }
            }
            else if (u < 0.7)
                // Now and then a non-finite attack, which the engine's own guard takes.
                s.attackMs = uni (rng) < 0.1 ? std::numeric_limits<double>::quiet_NaN() : drawFrom (rng, pelorbank::processor::Param::attack);
            else if (u < 0.8)
                s.stageCount = 1 + static_cast<int32_t> (uni (rng) * 5);
            else if (u < 0.9)
                s.driveDb = drawFrom (rng, pelorbank::processor::Param::drive);
            else if (u < 0.95)
                s.contain = ! s.contain, s.preLimitOn = ! s.preLimitOn, s.lowMixOn = ! s.lowMixOn;
            else if (u < 0.98)
                s.codecMarginAuto = ! s.codecMarginAuto;
            else
            {
                // After a reset, both engines still receive the same settings below.
                refApi.reset (a);
                newApi.reset (b);
            }
            refApi.setSettings (a, &s);
            newApi.setSettings (b, &s);
        }
        else if (uni (rng) < 0.5)
        {
            // The processor hands the same settings over before every block.
            refApi.setSettings (a, &s);
            newApi.setSettings (b, &s);
        }

        // Different sentinels make a stats array that an engine leaves unwritten show up as a
        // difference.
        double sa[2] = { -1, -1 }, sb[2] = { -2, -2 };
        // One block in ten passes nullptr, so the path without statistics is compared too.
        const bool withStats = uni (rng) < 0.9;
        refApi.processBlock (a, la.data() + pos, ra.data() + pos, count, withStats ? sa : nullptr);
        newApi.processBlock (b, lb.data() + pos, rb.data() + pos, count, withStats ? sb : nullptr);
        // A statistics mismatch counts once per block, and firstDiffAt takes the block's start.
        if (withStats && (! sameBits (sa[0], sb[0]) || ! sameBits (sa[1], sb[1])))
        {
            ++res.statDiffs;
            if (res.firstDiffAt < 0) res.firstDiffAt = pos;
        }
        for (long long i = pos; i < pos + count; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = ch == 0 ? la[i] : ra[i];
                const float y = ch == 0 ? lb[i] : rb[i];
                if (! sameBits (x, y))
                {
                    ++res.floatDiffs;
                    if (res.firstDiffAt < 0) res.firstDiffAt = i;
                    res.maxDiff = std::max (res.maxDiff, std::fabs (static_cast<double> (x) - static_cast<double> (y)));
                }
            }
        }
        // The reported margin and ceiling are checked after every block; a mismatch here adds to
        // statDiffs but never sets firstDiffAt.
        if (! sameBits (refApi.codecMarginDb (a), newApi.codecMarginDb (b)) || ! sameBits (refApi.effectiveCeilingDb (a), newApi.effectiveCeilingDb (b)))
            ++res.statDiffs;
        pos += count;
    }
    res.samples = n;
    refApi.destroy (a);
    newApi.destroy (b);
    return res;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 12.0;
    int threads = 6;
    int only = -1;
    int count = 72;
    for (int i = 1; i < argc; ++i)
    {
        // Only these four prefixes are read; anything else is ignored.
        if (std::strncmp (argv[i], "--seconds=", 10) == 0) seconds = std::atof (argv[i] + 10);
        else if (std::strncmp (argv[i], "--threads=", 10) == 0) threads = std::atoi (argv[i] + 10);
        else if (std::strncmp (argv[i], "--only=", 7) == 0) only = std::atoi (argv[i] + 7);
        else if (std::strncmp (argv[i], "--count=", 8) == 0) count = std::atoi (argv[i] + 8);
    }

    std::vector<Scenario> scenarios;
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (int i = 0; i < count; ++i)
    {
        Scenario sc;
        sc.index = i;
        // The rate cycles through the three values, but index 23 of every 24 uses 88.2 kHz and 32
        // kHz in turn: 23 gives 88200, 47 gives 32000.
        sc.rate = rates[i % 3];
        if (i % 24 == 23) sc.rate = (i / 24) % 2 ? 32000.0 : 88200.0;
        // Each bit of the setup changes at its own period. For example, i = 37 gives 48 kHz,
        // Master quality, raw off, changes on and single-sample blocks.
        sc.live = (i / 3) % 2 == 1;
        sc.style = (i / 6) % pelorbank::processor::numStyles;
        sc.raw = (i / 18) % 2 == 1;
        sc.changes = i % 4 != 0;
        sc.blockMode = (i / 2) % 4;
        // Single-sample runs are half as long, to save time.
        sc.seconds = sc.blockMode == 2 ? seconds * 0.5 : seconds;
        // 0x1ff allows all nine kinds, 0x03 noise with drums and kicks with bass, 0x2c the sweep,
        // near-Nyquist and non-finite kinds, and 0x1d1 kinds 0, 4, 6, 7 and 8.
        sc.kindMask = (i % 5 == 0) ? 0x1ff : (i % 5 == 1 ? 0x03 : (i % 5 == 2 ? 0x2c : (i % 5 == 3 ? 0x1d1 : 0x1ff)));
        // --only keeps the original index, so the chosen scenario runs exactly as it does in a
        // full run.
        if (only < 0 || only == i) scenarios.push_back (sc);
    }

    std::atomic<size_t> next { 0 };
    std::mutex printLock;
    int failures = 0;
    long long total = 0;
    auto worker = [&]()
    {
        // The atomic post-increment gives each scenario to exactly one worker.
        for (size_t k; (k = next++) < scenarios.size();)
        {
            const Scenario& sc = scenarios[k];
            const Result r = runScenario (sc);
            // The lock is taken only after the scenario has run, so scenarios run in parallel and
            // only the tallies and printing are serialised.
            std::lock_guard<std::mutex> lock (printLock);
            total += r.samples;
            const bool ok = r.floatDiffs == 0 && r.statDiffs == 0 && r.note.empty();
            if (! ok) ++failures;
            std::printf ("%3d rate=%6.0f %s style=%d raw=%d changes=%d blocks=%d samples=%lld %s", sc.index, sc.rate,
                         sc.live ? "Live  " : "Master", sc.style, sc.raw, sc.changes, sc.blockMode, r.samples, ok ? "identical" : "DIFFERENT");
            if (! ok)
                std::printf (" floatDiffs=%lld statDiffs=%lld maxDiff=%.3g first=%lld%s", r.floatDiffs, r.statDiffs, r.maxDiff, r.firstDiffAt, r.note.c_str());
            std::printf ("\n");
            std::fflush (stdout);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back (worker);
    for (auto& t : pool) t.join();
    std::printf ("%zu scenarios, %lld stereo samples, %d different\n", scenarios.size(), total, failures);
    // The exit status is non-zero if any scenario differed.
    return failures == 0 ? 0 : 1;
}
