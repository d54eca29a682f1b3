#include "common/TestNoise.h"
#include "engine/LoudnessMeter.h"

#include "common/AllocationCounter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using pelorbank::engine::LoudnessMeter;

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double noResult = -1e300;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
double gainToDb (double g) { return 20.0 * std::log10 (g); }

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (std::size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    std::size_t size() const { return left.size(); }
    void append (const Stereo& more)
    {
        left.insert (left.end(), more.left.begin(), more.left.end());
        right.insert (right.end(), more.right.begin(), more.right.end());
    }
};

// Feeds in host-sized blocks; the last block may be shorter.
void feed (LoudnessMeter& meter, const Stereo& x, std::size_t block = 512)
{
    for (std::size_t i = 0; i < x.size(); i += block)
    {
        const auto n = static_cast<int> (std::min (block, x.size() - i));
        meter.process (x.left.data() + i, x.right.data() + i, n);
    }
}

// A sine of the given peak and phase (degrees) on both channels, computed in
// double and rounded once to float.
Stereo sine (std::size_t n, double cyclesPerSample, double amplitude, double phaseDegrees = 0.0)
{
    Stereo s (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double x = amplitude * std::sin (2.0 * kPi * cyclesPerSample * static_cast<double> (i) + phaseDegrees * kPi / 180.0);
        s.left[i] = s.right[i] = static_cast<float> (x);
    }
    return s;
}

// Infinitely smooth fade in and out over `length` samples each, so a burst
// starts and ends without overshoot in its reconstruction.
void fade (Stereo& s, std::size_t length)
{
    const auto bump = [] (double t) { return t > 0.0 ? std::exp (-1.0 / t) : 0.0; };
    for (std::size_t i = 0; i < length && i < s.size(); ++i)
    {
        const double t = static_cast<double> (i) / static_cast<double> (length);
        const auto g = static_cast<float> (bump (t) / (bump (t) + bump (1.0 - t)));
        for (auto* ch : { &s.left, &s.right })
        {
            (*ch)[i] *= g;
            (*ch)[s.size() - 1 - i] *= g;
        }
    }
}

// A faded 1 kHz burst of the given peak on one channel (0 left, 1 right) or
// both (-1), followed by enough silence to flush the detectors' latency.
Stereo burst (double amplitude, int channel, double rate = 48000.0, double seconds = 0.1)
{
    Stereo s = sine (static_cast<std::size_t> (seconds * rate), 1000.0 / rate, amplitude);
    fade (s, 1000);
    if (channel == 0)
        std::fill (s.right.begin(), s.right.end(), 0.0f);
    if (channel == 1)
        std::fill (s.left.begin(), s.left.end(), 0.0f);
    s.append (Stereo (100));
    return s;
}

void expectSentinels (LoudnessMeter& meter)
{
    EXPECT_EQ (meter.integratedLufs(), noResult);
    EXPECT_EQ (meter.loudnessRange(), 0.0);
    EXPECT_EQ (meter.momentaryLufs(), noResult);
    EXPECT_EQ (meter.shortTermLufs(), noResult);
    EXPECT_EQ (meter.maxTruePeakDb(), noResult);
    EXPECT_EQ (meter.takeTruePeak(), 0.0);
}

// 48 kHz, 2 s at -10 dBFS then 2 s at -25 dBFS: every reader has a value,
// the loudness range included.
const Stereo& twoLevels()
{
    static const Stereo s = [] {
        Stereo x = sine (96000, 1000.0 / 48000.0, dbToGain (-10.0));
        x.append (sine (96000, 1000.0 / 48000.0, dbToGain (-25.0)));
        return x;
    }();
    return s;
}

using testing_support::Noise;

//==============================================================================
TEST (LoudnessMeterSentinels, NewMeterHasNoResultsAndItsCoreIsInert)
{
    auto meter = LoudnessMeter::create();
    ASSERT_NE (meter, nullptr);
    expectSentinels (*meter);

    // Unprepared, only the detectors measure.
    feed (*meter, burst (0.5, -1));
    EXPECT_EQ (meter->momentaryLufs(), noResult);
    EXPECT_EQ (meter->integratedLufs(), noResult);
    EXPECT_NEAR (meter->maxTruePeakDb(), gainToDb (0.5), 0.01);
}

struct PrepareCase
{
    const char* name;
    double rate;
    bool accepted;
};

// Every prepare, also a failed one, starts from the sentinels: a failed one
// must not leave the last measurement readable. After a failure loudness
// stays missing while the detectors go on measuring.
TEST (LoudnessMeterSentinels, AfterEveryPreparation)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const PrepareCase cases[] = {
        { "same rate again", 48000.0, true },
        { "44.1 kHz", 44100.0, true },
        { "lowest rate", 8000.0, true },
        { "highest rate", 768000.0, true },
        { "just below 8 kHz", 7999.5, false },
        { "just above 768 kHz", 768000.5, false },
        { "zero", 0.0, false },
        { "negative", -48000.0, false },
        { "NaN", nan, false },
        { "infinite", inf, false },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        auto meter = LoudnessMeter::create();
        ASSERT_TRUE (meter->prepare (48000.0));
        feed (*meter, twoLevels());
        feed (*meter, burst (0.9, -1));
        ASSERT_GT (meter->integratedLufs(), -30.0);
        ASSERT_GT (meter->loudnessRange(), 1.0);
        ASSERT_GT (meter->shortTermLufs(), -40.0);
        ASSERT_GT (meter->maxTruePeakDb(), -1.0);

        EXPECT_EQ (meter->prepare (tc.rate), tc.accepted);
        expectSentinels (*meter);

        const double rate = tc.accepted ? tc.rate : 48000.0;
        feed (*meter, burst (0.5, -1, rate, 1.0));
        EXPECT_NEAR (meter->maxTruePeakDb(), gainToDb (0.5), 0.01);
        if (tc.accepted)
        {
            EXPECT_GT (meter->momentaryLufs(), -10.0);
            EXPECT_GT (meter->integratedLufs(), -10.0);
        }
        else
        {
            EXPECT_EQ (meter->momentaryLufs(), noResult);
            EXPECT_EQ (meter->shortTermLufs(), noResult);
            EXPECT_EQ (meter->integratedLufs(), noResult);
            EXPECT_EQ (meter->loudnessRange(), 0.0);
        }
    }
}

TEST (LoudnessMeterSentinels, AfterReset)
{
    auto meter = LoudnessMeter::create();
    ASSERT_TRUE (meter->prepare (48000.0));
    feed (*meter, twoLevels());
    ASSERT_GT (meter->loudnessRange(), 1.0);
    meter->reset();
    expectSentinels (*meter);
}

//==============================================================================
// EBU Tech 3341 true-peak cases 15 to 19: 48 kHz stereo sines, the same on
// both channels; tolerance +0.2 / -0.4 dB.
struct TruePeakCase
{
    const char* name;
    double fractionOfRate; // frequency as a fraction of the sample rate
    double dbfs;           // peak of the sine
    double phaseDegrees;
    double expectedDbtp;
};

const TruePeakCase tech3341TruePeakCases[] = {
    { "case15", 1.0 / 4.0, -6.0, 0.0, -6.0 },
    { "case16", 1.0 / 4.0, -6.0, 45.0, -6.0 },
    { "case17", 1.0 / 6.0, -6.0, 60.0, -6.0 },
    { "case18", 1.0 / 8.0, -6.0, 67.5, -6.0 },
    { "case19", 1.0 / 4.0, 3.0, 45.0, 3.0 },
};

class MeterTech3341TruePeak : public ::testing::TestWithParam<TruePeakCase>
{
};

TEST_P (MeterTech3341TruePeak, WithinTolerance)
{
    const TruePeakCase& tc = GetParam();
    auto meter = LoudnessMeter::create();
    ASSERT_TRUE (meter->prepare (48000.0));

    // The expected values are the crests of the steady tones. A tone cut on
    // abruptly really does overshoot them (by up to 0.74 dB for case 18), so
    // it fades in and out over 10 ms; the trailing silence lets the last
    // samples through the detectors.
    Stereo x = sine (48000, tc.fractionOfRate, dbToGain (tc.dbfs), tc.phaseDegrees);
    fade (x, 480);
    x.append (Stereo (100));
    feed (*meter, x);

    const double measured = meter->maxTruePeakDb();
    EXPECT_LE (measured, tc.expectedDbtp + 0.2);
    EXPECT_GE (measured, tc.expectedDbtp - 0.4);
    EXPECT_NEAR (gainToDb (meter->takeTruePeak()), measured, 1e-9);
    std::printf ("    %s: %.6f dBTP (%+.1e dB)\n", tc.name, measured, measured - tc.expectedDbtp);
}

void PrintTo (const TruePeakCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P (LoudnessMeter, MeterTech3341TruePeak, ::testing::ValuesIn (tech3341TruePeakCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Samples near +-0.7071 whose crests of 1 lie between them.
TEST (LoudnessMeterTruePeak, QuarterRateSineAt45DegreesReadsZeroDbtp)
{
    auto meter = LoudnessMeter::create();
    ASSERT_TRUE (meter->prepare (48000.0));
    Stereo x = sine (8000, 0.25, 1.0, 45.0);
    fade (x, 2000);
    ASSERT_NEAR (std::fabs (x.left[4001]), std::sqrt (0.5), 1e-7);
    feed (*meter, x);
    EXPECT_NEAR (meter->maxTruePeakDb(), 0.0, 1e-5);
}

//==============================================================================
// Loudness on EBU Tech 3341 tones (1 kHz, stereo), read through the meter
// after every 512-sample host block; tolerance +-0.1 LU.
struct Step
{
    double dbfs;
    double seconds; // whole multiples of 10 ms
};

enum class Check
{
    steady,            // M, S and I at the end, range 0
    integrated,        // I at the end
    shortTermConstant, // S after every block from 3 s on
    momentaryConstant, // M after every block from 0.4 s on
};

struct ToneCase
{
    const char* name;
    std::vector<Step> steps;
    Check check;
    double rate;
};

std::vector<Step> repeat (const std::vector<Step>& period, double seconds)
{
    std::vector<Step> out;
    double t = 0.0;
    for (std::size_t i = 0; t < seconds - 1e-9; i = (i + 1) % period.size())
    {
        out.push_back (period[i]);
        t += period[i].seconds;
    }
    return out;
}

const std::vector<Step> case9 = repeat ({ { -20.0, 1.34 }, { -30.0, 1.66 } }, 20.0);
const std::vector<Step> case12 = repeat ({ { -20.0, 0.18 }, { -30.0, 0.22 } }, 20.0);

// The windowed cases also run at 44.1 kHz, where a window of the wrong
// length would show.
const ToneCase tech3341ToneCases[] = {
    { "case1", { { -23.0, 20.0 } }, Check::steady, 48000.0 },
    { "case2", { { -33.0, 20.0 } }, Check::steady, 48000.0 },
    { "case5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, Check::integrated, 48000.0 },
    { "case9", case9, Check::shortTermConstant, 48000.0 },
    { "case12", case12, Check::momentaryConstant, 48000.0 },
    { "case9", case9, Check::shortTermConstant, 44100.0 },
    { "case12", case12, Check::momentaryConstant, 44100.0 },
};

class MeterTech3341Tones : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P (MeterTech3341Tones, WithinTolerance)
{
    const ToneCase& tc = GetParam();
    const double rate = tc.rate;
    constexpr double tolerance = 0.1;
    constexpr int block = 512;
    const double expected = tc.check == Check::steady ? tc.steps[0].dbfs : -23.0;

    auto meter = LoudnessMeter::create();
    ASSERT_TRUE (meter->prepare (rate));

    // 10 ms of 1 kHz is a whole number of cycles at either rate, so one table
    // scaled per step makes the signal.
    const auto segment = static_cast<std::size_t> (std::lround (rate / 100.0));
    std::vector<float> unit (segment);
    for (std::size_t i = 0; i < segment; ++i)
        unit[i] = static_cast<float> (std::sin (2.0 * kPi * 1000.0 * static_cast<double> (i) / rate));
    std::vector<float> gains; // one per 10 ms
    for (const auto& step : tc.steps)
        gains.insert (gains.end(), static_cast<std::size_t> (std::lround (step.seconds * 100.0)),
                      static_cast<float> (dbToGain (step.dbfs)));

    const std::size_t total = gains.size() * segment;
    Stereo buffer (block);
    double worst = 0.0;
    for (std::size_t start = 0; start < total; start += block)
    {
        const std::size_t n = std::min<std::size_t> (block, total - start);
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::size_t k = start + i;
            buffer.left[i] = buffer.right[i] = gains[k / segment] * unit[k % segment];
        }
        meter->process (buffer.left.data(), buffer.right.data(), static_cast<int> (n));

        const double seconds = static_cast<double> (start + n) / rate;
        if (tc.check == Check::shortTermConstant && seconds >= 3.0)
            worst = std::max (worst, std::abs (meter->shortTermLufs() - expected));
        if (tc.check == Check::momentaryConstant && seconds >= 0.4)
            worst = std::max (worst, std::abs (meter->momentaryLufs() - expected));
    }

    EXPECT_LE (worst, tolerance);
    if (tc.check == Check::steady)
    {
        EXPECT_NEAR (meter->momentaryLufs(), expected, tolerance);
        EXPECT_NEAR (meter->shortTermLufs(), expected, tolerance);
        EXPECT_NEAR (meter->loudnessRange(), 0.0, 1e-9);
    }
    if (tc.check == Check::steady || tc.check == Check::integrated)
    {
        EXPECT_NEAR (meter->integratedLufs(), expected, tolerance);
    }
    if (tc.check == Check::steady || tc.check == Check::integrated)
        std::printf ("    %s at %.0f Hz: I %+.1e LU\n", tc.name, rate, meter->integratedLufs() - expected);
    else
        std::printf ("    %s at %.0f Hz: largest deviation %.1e LU\n", tc.name, rate, worst);
}

void PrintTo (const ToneCase& c, std::ostream* os) { *os << c.name << " at " << c.rate << " Hz"; }

INSTANTIATE_TEST_SUITE_P (LoudnessMeter, MeterTech3341Tones, ::testing::ValuesIn (tech3341ToneCases), [] (const auto& info) {
    return std::string (info.param.name) + "_" + std::to_string (static_cast<int> (info.param.rate));
});

//==============================================================================
// The two maxima: one since the last reset, one since the last take, fed by
// both channels.
TEST (LoudnessMeterTruePeak, MaximaTakeAndReset)
{
    auto meter = LoudnessMeter::create();
    ASSERT_TRUE (meter->prepare (48000.0));
    constexpr double tol = 1e-3; // faded 1 kHz bursts read their amplitude closely

    feed (*meter, burst (0.5, 0));
    EXPECT_NEAR (meter->takeTruePeak(), 0.5, tol);
    EXPECT_EQ (meter->takeTruePeak(), 0.0);
    EXPECT_NEAR (meter->maxTruePeakDb(), gainToDb (0.5), 0.01);

    // A quieter peak is the new take but leaves the overall maximum alone.
    feed (*meter, burst (0.25, 1));
    EXPECT_NEAR (meter->takeTruePeak(), 0.25, tol);
    EXPECT_NEAR (meter->maxTruePeakDb(), gainToDb (0.5), 0.01);

    // A louder one on the right channel raises both.
    feed (*meter, burst (0.8, 1));
    EXPECT_NEAR (meter->maxTruePeakDb(), gainToDb (0.8), 0.01);
    EXPECT_NEAR (meter->takeTruePeak(), 0.8, tol);

    // Peaks taken by nobody are still kept until the next take.
    feed (*meter, burst (0.3, 0));
    feed (*meter, burst (0.2, 1));
    EXPECT_NEAR (meter->takeTruePeak(), 0.3, tol);

    feed (*meter, burst (0.6, -1));
    meter->reset();
    EXPECT_EQ (meter->takeTruePeak(), 0.0);
    EXPECT_EQ (meter->maxTruePeakDb(), noResult);

    feed (*meter, burst (0.4, 0));
    EXPECT_NEAR (meter->maxTruePeakDb(), gainToDb (0.4), 0.01);
    EXPECT_NEAR (meter->takeTruePeak(), 0.4, tol);
}

// A meter whose true peak nobody reads skips its detectors: its loudness
// stays the same to the bit, its true peak reads as none, and switching the
// detectors back on measures afresh, as after a reset.
TEST (LoudnessMeterTruePeak, SwitchedOffLeavesLoudnessToTheBit)
{
    Stereo programme (48000 * 5);
    testing_support::Noise noise;
    for (std::size_t i = 0; i < programme.size(); ++i)
    {
        const double swell = 0.3 + 0.25 * std::sin (2.0 * kPi * 0.3 * static_cast<double> (i) / 48000.0);
        programme.left[i] = static_cast<float> (swell * noise.next());
        programme.right[i] = static_cast<float> (0.7 * swell * noise.next());
    }

    auto measuring = LoudnessMeter::create();
    auto skipping = LoudnessMeter::create();
    skipping->setTruePeakMeasured (false);
    ASSERT_TRUE (measuring->prepare (48000.0));
    ASSERT_TRUE (skipping->prepare (48000.0)); // the switch outlives preparation
    EXPECT_FALSE (skipping->truePeakMeasured());

    for (std::size_t i = 0; i < programme.size(); i += 4800)
    {
        const auto n = static_cast<int> (std::min<std::size_t> (4800, programme.size() - i));
        measuring->process (programme.left.data() + i, programme.right.data() + i, n);
        skipping->process (programme.left.data() + i, programme.right.data() + i, n);
        EXPECT_EQ (skipping->momentaryLufs(), measuring->momentaryLufs());
        EXPECT_EQ (skipping->shortTermLufs(), measuring->shortTermLufs());
        EXPECT_EQ (skipping->integratedLufs(), measuring->integratedLufs());
        EXPECT_EQ (skipping->loudnessRange(), measuring->loudnessRange());
        EXPECT_EQ (skipping->takeTruePeak(), 0.0);
    }
    EXPECT_GT (measuring->maxTruePeakDb(), -10.0);
    EXPECT_EQ (skipping->maxTruePeakDb(), noResult);

    // Back on: the true peak starts from an empty detector history.
    skipping->setTruePeakMeasured (true);
    measuring->reset();
    const Stereo loud = burst (0.6, -1);
    feed (*skipping, loud);
    feed (*measuring, loud);
    EXPECT_EQ (skipping->takeTruePeak(), measuring->takeTruePeak());
    EXPECT_EQ (skipping->maxTruePeakDb(), measuring->maxTruePeakDb());
}

struct EarlyPeakCase
{
    const char* name;
    bool resetAfterUse; // a reset of a busy meter rather than a fresh prepare
    int pulseLength;    // samples of the pulse at the start, then silence
    float level;
    bool sampleBySample;
};

// The detectors answer 50 samples late: a peak right after a prepare or
// reset arrives with the 51st sample and is not lost. A reset must also
// forget the history of the louder signal before it.
TEST (LoudnessMeterTruePeak, PeakInTheFirstSamplesIsReportedLate)
{
    const EarlyPeakCase cases[] = {
        { "impulse after prepare, one block", false, 1, 0.5f, false },
        { "impulse after reset, one block", true, 1, 0.5f, false },
        { "impulse after reset, sample by sample", true, 1, 0.5f, true },
        { "50 samples of full scale after prepare, sample by sample", false, 50, 1.0f, true },
        { "50 samples of full scale after reset, sample by sample", true, 50, 1.0f, true },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        auto meter = LoudnessMeter::create();
        ASSERT_TRUE (meter->prepare (48000.0));
        if (tc.resetAfterUse)
        {
            feed (*meter, sine (48000, 0.05, 0.95));
            meter->reset();
        }

        Stereo x (512);
        std::fill (x.left.begin(), x.left.begin() + tc.pulseLength, tc.level);
        std::fill (x.right.begin(), x.right.begin() + tc.pulseLength, tc.level);
        if (tc.sampleBySample)
        {
            for (std::size_t i = 0; i < x.size(); ++i)
            {
                meter->process (x.left.data() + i, x.right.data() + i, 1);
                const double taken = meter->takeTruePeak();
                if (i < 50)
                {
                    ASSERT_EQ (taken, 0.0) << "after sample " << i + 1;
                }
                if (i == 50)
                {
                    EXPECT_GE (taken, static_cast<double> (tc.level)) << "after sample 51";
                }
            }
        }
        else
        {
            feed (*meter, x);
            EXPECT_NEAR (meter->takeTruePeak(), static_cast<double> (tc.level), 1e-12);
        }
        if (tc.pulseLength == 1)
            EXPECT_NEAR (meter->maxTruePeakDb(), gainToDb (static_cast<double> (tc.level)), 1e-9);
        else
            EXPECT_GE (meter->maxTruePeakDb(), 0.0);
    }
}

//==============================================================================
struct BadSampleCase
{
    const char* name;
    float value;
    double expectedPeak;
};

// A non-finite sample counts as 0 for loudness and true peak and poisons
// nothing after it; a subnormal one counts as 0 for loudness but as its own
// value for the true peak.
TEST (LoudnessMeterInput, NonFiniteAndSubnormalSamples)
{
    const float subnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
    const BadSampleCase cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 0.0 },
        { "plus infinity", std::numeric_limits<float>::infinity(), 0.0 },
        { "minus infinity", -std::numeric_limits<float>::infinity(), 0.0 },
        { "subnormal", subnormal, static_cast<double> (subnormal) },
        { "negative subnormal", -subnormal, static_cast<double> (subnormal) },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        auto meter = LoudnessMeter::create();
        ASSERT_TRUE (meter->prepare (48000.0));
        Stereo x (48000);
        x.left[100] = x.right[7000] = tc.value;
        x.left[30000] = tc.value;
        feed (*meter, x);

        EXPECT_NEAR (meter->takeTruePeak(), tc.expectedPeak, 1e-9 * tc.expectedPeak);
        EXPECT_EQ (meter->momentaryLufs(), noResult);
        EXPECT_EQ (meter->shortTermLufs(), noResult);
        EXPECT_EQ (meter->integratedLufs(), noResult);

        // A tone afterwards measures as if nothing had happened.
        feed (*meter, burst (0.5, -1));
        EXPECT_NEAR (meter->takeTruePeak(), 0.5, 1e-3);
        EXPECT_TRUE (std::isfinite (meter->momentaryLufs()));
        EXPECT_GT (meter->momentaryLufs(), -20.0);
    }
}

// A null channel reads as silence; empty or negative lengths do nothing.
TEST (LoudnessMeterInput, NullChannelAndEmptyBlocks)
{
    auto withNull = LoudnessMeter::create();
    auto withZeros = LoudnessMeter::create();
    ASSERT_TRUE (withNull->prepare (48000.0));
    ASSERT_TRUE (withZeros->prepare (48000.0));

    const Stereo tone = sine (4 * 48000, 997.0 / 48000.0, 0.7);
    const std::vector<float> zeros (tone.size(), 0.0f);
    for (std::size_t i = 0; i < tone.size(); i += 512)
    {
        withNull->process (nullptr, tone.right.data() + i, 512);
        withZeros->process (zeros.data() + i, tone.right.data() + i, 512);
        withNull->process (tone.left.data(), tone.right.data(), 0);
        withNull->process (tone.left.data(), tone.right.data(), -7);
        withNull->process (nullptr, nullptr, -1);
    }
    EXPECT_EQ (withNull->integratedLufs(), withZeros->integratedLufs());
    EXPECT_EQ (withNull->shortTermLufs(), withZeros->shortTermLufs());
    EXPECT_EQ (withNull->momentaryLufs(), withZeros->momentaryLufs());
    EXPECT_EQ (withNull->loudnessRange(), withZeros->loudnessRange());
    EXPECT_EQ (withNull->maxTruePeakDb(), withZeros->maxTruePeakDb());
    EXPECT_EQ (withNull->takeTruePeak(), withZeros->takeTruePeak());
    EXPECT_NEAR (withZeros->shortTermLufs(), gainToDb (0.7) - 3.0103, 0.01);
}

//==============================================================================
// Programme for the comparisons: low-passed noise under a few tones, on level
// plateaus (ends as fractions of the length) with a pause, so that both
// gates have work to do.
Stereo programme (double rate, double seconds)
{
    const auto n = static_cast<std::size_t> (rate * seconds);
    Stereo s (n);
    const std::pair<double, double> plateaus[] = { { 0.25, -28 }, { 0.45, -14 }, { 0.5, -90 }, { 0.8, -19 }, { 1.0, -24 } };
    std::size_t plateau = 0;
    double g = dbToGain (plateaus[0].second);
    Noise noise;
    double lp0 = 0.0, lp1 = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        while (plateau + 1 < std::size (plateaus) && t >= plateaus[plateau].first * seconds)
        {
            ++plateau;
            g = dbToGain (plateaus[plateau].second);
        }
        lp0 += 0.3 * (noise.next() - lp0);
        lp1 += 0.3 * (noise.next() - lp1);
        const double l = 2.0 * lp0 + 0.4 * std::sin (2 * kPi * 55.0 * t) + 0.2 * std::sin (2 * kPi * 7000.0 * t);
        const double r = 2.0 * lp1 + 0.5 * lp0 + 0.3 * std::sin (2 * kPi * 3100.0 * t);
        s.left[i] = static_cast<float> (g * l);
        s.right[i] = static_cast<float> (g * r);
    }
    return s;
}

// Cutting the stream differently changes nothing.
TEST (LoudnessMeterInput, BlockSizesDoNotChangeResults)
{
    const Stereo x = programme (48000.0, 6.0);
    auto whole = LoudnessMeter::create();
    auto pieces = LoudnessMeter::create();
    ASSERT_TRUE (whole->prepare (48000.0));
    ASSERT_TRUE (pieces->prepare (48000.0));

    whole->process (x.left.data(), x.right.data(), static_cast<int> (x.size()));
    const std::size_t sizes[] = { 1, 7, 49, 50, 51, 480, 512, 4096, 333 };
    std::size_t k = 0;
    for (std::size_t i = 0; i < x.size(); k = (k + 1) % std::size (sizes))
    {
        const std::size_t n = std::min (sizes[k], x.size() - i);
        pieces->process (x.left.data() + i, x.right.data() + i, static_cast<int> (n));
        i += n;
    }
    EXPECT_EQ (whole->integratedLufs(), pieces->integratedLufs());
    EXPECT_EQ (whole->loudnessRange(), pieces->loudnessRange());
    EXPECT_EQ (whole->momentaryLufs(), pieces->momentaryLufs());
    EXPECT_EQ (whole->shortTermLufs(), pieces->shortTermLufs());
    EXPECT_EQ (whole->maxTruePeakDb(), pieces->maxTruePeakDb());
    EXPECT_EQ (whole->takeTruePeak(), pieces->takeTruePeak());
}

// A minute of programme in host blocks against libebur128 on the same
// samples: integrated loudness within 0.05 LU, and the momentary and
// short-term loudness at the end (windows aligned: the length is a whole
// number of 10 ms).
TEST (LoudnessMeterLibebur128, AgreesOverAMinute)
{
    constexpr double rate = 48000.0;
    const Stereo x = programme (rate, 60.0);

    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> oracle (
        ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    ASSERT_NE (oracle, nullptr);
    std::vector<float> interleaved (2 * x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        interleaved[2 * i] = x.left[i];
        interleaved[2 * i + 1] = x.right[i];
    }
    ASSERT_EQ (ebur128_add_frames_float (oracle.get(), interleaved.data(), x.size()), EBUR128_SUCCESS);
    double integrated = 0.0, momentary = 0.0, shortTerm = 0.0;
    ebur128_loudness_global (oracle.get(), &integrated);
    ebur128_loudness_momentary (oracle.get(), &momentary);
    ebur128_loudness_shortterm (oracle.get(), &shortTerm);

    auto meter = LoudnessMeter::create();
    ASSERT_TRUE (meter->prepare (rate));
    feed (*meter, x);
    EXPECT_NEAR (meter->integratedLufs(), integrated, 0.05);
    EXPECT_NEAR (meter->momentaryLufs(), momentary, 0.05);
    EXPECT_NEAR (meter->shortTermLufs(), shortTerm, 0.05);
    std::printf ("    I %.4f vs %.4f (%+.1e)  M %+.1e  S %+.1e\n", meter->integratedLufs(), integrated,
                 meter->integratedLufs() - integrated, meter->momentaryLufs() - momentary,
                 meter->shortTermLufs() - shortTerm);
}


//==============================================================================
TEST (LoudnessMeterRealTime, ProcessResetAndReadersNeverAllocate)
{
    auto meter = LoudnessMeter::create();
    ASSERT_TRUE (meter->prepare (48000.0));
    // Long enough for both gated lists to take values.
    const Stereo x = programme (48000.0, 5.0);

    double sink = 0.0;
    std::size_t allocations = 0;
    {
        testing_support::AllocationCounter counter;
        for (int round = 0; round < 2; ++round)
        {
            feed (*meter, x);
            sink += meter->integratedLufs() + meter->loudnessRange() + meter->momentaryLufs() + meter->shortTermLufs()
                  + meter->takeTruePeak() + meter->maxTruePeakDb();
            meter->reset();
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace
