// Measures how many times faster than real time the engine limits stereo
// programme, per quality and sample rate, and the slowest 64-sample block
// against its real-time deadline; beside it the whole processor as a host
// runs it (processBlock, editor closed, blocks of 512, default settings but
// the drive, which takes the engine's 0, 6 and 12 dB), the share of its time
// each part takes, and the ratios that compare them.
// One line per case:
//   engine quality=Master rate=48000 x_realtime=X
//   engine_block quality=Master rate=48000 slowest_us=S deadline_us=D
//   processor quality=Master rate=48000 x_realtime=X vs_engine=R
//   processor_share quality=Master rate=48000 engine=E meters=M dry_and_listening=D dither=Q other=O
//   live_vs_master rate=48000 engine=R processor=R
//   meter rate=48000 ns_per_frame=N
// preceded by lines starting with # that say what the figures mean.
// Throughput figures are the fastest of a few interleaved runs, so that a
// busy machine disturbs the ratios as little as it can.
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"
#include "engine/LoudnessMeter.h"

#include "BenchSignals.h"

#if PELORBANK_BENCH_PROCESSOR
 #include "processor/PelorbankAudioProcessor.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#if PELORBANK_BENCH_PROCESSOR
using namespace pelorbank::processor;
#endif
using namespace pelorbank::engine;
using Clock = std::chrono::steady_clock;

namespace
{
EngineSettings settingsFor (bool live, float drive)
{
    SettingsSnapshot snap;
    snap.liveQuality = live;
    snap.drive = drive;
    EngineSettings s;
    return buildEngineSettings (s, snap);
}

// Drives the limiter at 0, 6 and 12 dB on the programme, as a mix of light
// and hard limiting.
constexpr float benchDrives[] = { 0.0f, 6.0f, 12.0f };

// Interleaved runs per figure; the fastest counts.
constexpr int benchRepeats = 3;

struct Programme
{
    double rate;
    std::vector<float> left, right;
    double seconds() const { return static_cast<double> (left.size()) / rate; }
};

// A new engine prepared for the programme at one drive, with its own copy
// of the audio to limit in place.
struct EngineRun
{
    LimiterEngine::Owner engine;
    std::vector<float> l, r;
    int n;
};

EngineRun engineRun (const Programme& programme, bool live, float drive)
{
    auto engine = LimiterEngine::create();
    engine->prepare (programme.rate, settingsFor (live, drive));
    return { std::move (engine), programme.left, programme.right, static_cast<int> (programme.left.size()) };
}

// Seconds the engine takes to limit the programme once per drive.
double timeEngine (const Programme& programme, bool live)
{
    double elapsed = 0.0;
    for (const float drive : benchDrives)
    {
        auto [engine, l, r, n] = engineRun (programme, live, drive);

        const auto start = Clock::now();
        for (int pos = 0; pos < n; pos += 256)
        {
            const int count = std::min (256, n - pos);
            engine->setSettings (settingsFor (live, drive));
            engine->processBlock (l.data() + pos, r.data() + pos, count, nullptr);
        }
        elapsed += std::chrono::duration<double> (Clock::now() - start).count();
    }
    return elapsed;
}

// The slowest 64-sample block, timed one by one on fresh audio.
double slowestEngineBlock (const Programme& programme, bool live)
{
    double slowest = 0.0;
    for (const float drive : benchDrives)
    {
        auto [engine, l, r, n] = engineRun (programme, live, drive);
        for (int pos = 0; pos + 64 <= n; pos += 64)
        {
            const auto blockStart = Clock::now();
            engine->processBlock (l.data() + pos, r.data() + pos, 64, nullptr);
            slowest = std::max (slowest, std::chrono::duration<double> (Clock::now() - blockStart).count());
        }
    }
    return slowest;
}

#if PELORBANK_BENCH_PROCESSOR
constexpr int hostBlockSize = 512;

// Seconds the whole processor takes for the programme once per drive, as a
// host runs it. With `costs`, the road also records where its time goes
// (and the whole, under RoadCosts' parts plus `other`).
double timeProcessor (const Programme& programme, bool live, RoadCosts* costs, double* other)
{
    double elapsed = 0.0;
    const auto n = static_cast<int> (programme.left.size());
    juce::AudioBuffer<float> buffer (2, hostBlockSize);
    juce::MidiBuffer midi;
    for (const float drive : benchDrives)
    {
        PelorbankAudioProcessor p;
        p.setParameterPlain ("quality", live ? 1.0f : 0.0f);
        p.setParameterPlain ("drive", drive);
        p.prepareToPlay (programme.rate, hostBlockSize);
        p.attachRoadCosts (costs);

        for (int pos = 0; pos < n; pos += hostBlockSize)
        {
            const int count = std::min (hostBlockSize, n - pos);
            buffer.setSize (2, count, false, false, true);
            std::copy_n (programme.left.data() + pos, count, buffer.getWritePointer (0));
            std::copy_n (programme.right.data() + pos, count, buffer.getWritePointer (1));
            const auto start = Clock::now();
            p.processBlock (buffer, midi);
            elapsed += std::chrono::duration<double> (Clock::now() - start).count();
        }
        p.attachRoadCosts (nullptr);
    }
    if (costs != nullptr && other != nullptr)
    {
        double parts = 0.0;
        for (const double part : costs->seconds)
            parts += part;
        *other = elapsed - parts;
    }
    return elapsed;
}
#endif

struct CaseResult
{
    double engineXRealtime = 0.0;
    double processorXRealtime = 0.0;
};

CaseResult measureCase (double rate, bool live, double seconds)
{
    Programme programme { rate, {}, {} };
    bench_signals::drumsAndNoise (rate, seconds, programme.left, programme.right);
    const double work = programme.seconds() * static_cast<double> (std::size (benchDrives));
    const char* quality = live ? "Live" : "Master";

    double engineBest = 1.0e300, processorBest = 1.0e300;
    for (int repeat = 0; repeat < benchRepeats; ++repeat)
    {
        engineBest = std::min (engineBest, timeEngine (programme, live));
#if PELORBANK_BENCH_PROCESSOR
        processorBest = std::min (processorBest, timeProcessor (programme, live, nullptr, nullptr));
#endif
    }

    CaseResult result;
    result.engineXRealtime = work / engineBest;
    std::printf ("engine quality=%s rate=%d x_realtime=%.1f\n", quality, static_cast<int> (rate), result.engineXRealtime);
    std::printf ("engine_block quality=%s rate=%d slowest_us=%.1f deadline_us=%.1f\n", quality, static_cast<int> (rate),
                 slowestEngineBlock (programme, live) * 1.0e6, 64.0 / rate * 1.0e6);

#if PELORBANK_BENCH_PROCESSOR
    result.processorXRealtime = work / processorBest;
    std::printf ("processor quality=%s rate=%d x_realtime=%.1f vs_engine=%.3f\n", quality, static_cast<int> (rate),
                 result.processorXRealtime, result.processorXRealtime / result.engineXRealtime);

    RoadCosts costs;
    double other = 0.0;
    const double whole = timeProcessor (programme, live, &costs, &other);
    const auto share = [whole] (double part) { return 100.0 * part / whole; };
    std::printf ("processor_share quality=%s rate=%d engine=%.1f%% meters=%.1f%% dry_and_listening=%.1f%% "
                 "dither=%.1f%% other=%.1f%%\n",
                 quality, static_cast<int> (rate), share (costs.seconds[RoadCosts::engine]),
                 share (costs.seconds[RoadCosts::meters]), share (costs.seconds[RoadCosts::dryAndListening]),
                 share (costs.seconds[RoadCosts::dither]), share (other));
#endif
    std::fflush (stdout);
    return result;
}

double measureMeterNsPerFrame (double rate, double seconds)
{
    std::vector<float> l, r;
    bench_signals::drumsAndNoise (rate, seconds, l, r);
    auto meter = LoudnessMeter::create();
    meter->prepare (rate);
    const auto n = static_cast<int> (l.size());
    const auto start = Clock::now();
    for (int pos = 0; pos < n; pos += 512)
        meter->process (l.data() + pos, r.data() + pos, std::min (512, n - pos));
    const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
    return elapsed * 1.0e9 / n;
}
} // namespace

int main (int argc, char** argv)
{
    const char* usage = "usage: pelorbank-bench [--seconds S]   (or --seconds=S; S seconds of programme per case, default 10)\n"
                        "                       [--only=Master|Live] [--rate=R]   (one case alone, for profiling)\n";
    double seconds = 10.0;
    const char* onlyQuality = nullptr;
    double onlyRate = 0.0;
    for (int i = 1; i < argc; ++i)
    {
        const char* value = nullptr;
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::fputs (usage, stdout);
            return 0;
        }
        if (std::strcmp (argv[i], "--only=Master") == 0 || std::strcmp (argv[i], "--only=Live") == 0)
        {
            onlyQuality = argv[i] + 7;
            continue;
        }
        if (std::strncmp (argv[i], "--rate=", 7) == 0)
        {
            char* end = nullptr;
            onlyRate = std::strtod (argv[i] + 7, &end);
            if (end == argv[i] + 7 || *end != '\0' || ! (onlyRate >= 8000.0 && onlyRate <= 384000.0))
            {
                std::fprintf (stderr, "pelorbank-bench: --rate needs a rate from 8000 to 384000 Hz, not \"%s\"\n", argv[i] + 7);
                return 2;
            }
            continue;
        }
        if (std::strncmp (argv[i], "--seconds=", 10) == 0)
            value = argv[i] + 10;
        else if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            value = argv[++i];
        else
        {
            std::fprintf (stderr, "pelorbank-bench: %s %s\n%s", std::strcmp (argv[i], "--seconds") == 0 ? "a value is missing after" : "unknown argument", argv[i], usage);
            return 2;
        }
        char* end = nullptr;
        seconds = std::strtod (value, &end);
        // Beyond an hour the programme no longer fits comfortably in memory at 96 kHz.
        if (end == value || *end != '\0' || ! (seconds > 0.0 && seconds <= 3600.0))
        {
            std::fprintf (stderr, "pelorbank-bench: --seconds needs a number above 0 and at most 3600, not \"%s\"\n", value);
            return 2;
        }
    }

    std::printf ("# x_realtime: seconds of programme limited per second of work, blocks of 256 samples.\n"
                 "# engine_block: the slowest single 64-sample block (slowest_us, microseconds) against the\n"
                 "#   time those 64 samples last when played (deadline_us). Under the deadline, the engine alone\n"
                 "#   keeps up even at 64-sample host buffers; one slow block is often this machine's scheduler,\n"
                 "#   so repeat a run before trusting a single high figure.\n"
                 "# processor: the whole processor as a host runs it (processBlock, editor closed, blocks of\n"
                 "#   512); vs_engine is its speed over the engine's alone.\n"
                 "# processor_share: the share of the processor's time each part takes; they add up to 100%%.\n"
                 "# live_vs_master: Live's speed over Master's, for the engine and for the whole processor.\n"
                 "# meter: the loudness meter's cost per stereo frame, nanoseconds.\n");

#if PELORBANK_BENCH_PROCESSOR
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
#endif

    if (onlyQuality != nullptr || onlyRate > 0.0)
    {
        measureCase (onlyRate > 0.0 ? onlyRate : 48000.0, onlyQuality != nullptr && std::strcmp (onlyQuality, "Live") == 0, seconds);
        return 0;
    }

    constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };
    CaseResult master[std::size (rates)], live[std::size (rates)];
    for (const bool isLive : { false, true })
        for (std::size_t i = 0; i < std::size (rates); ++i)
            (isLive ? live : master)[i] = measureCase (rates[i], isLive, seconds);

    for (std::size_t i = 0; i < std::size (rates); ++i)
        std::printf ("live_vs_master rate=%d engine=%.3f processor=%.3f\n", static_cast<int> (rates[i]),
                     live[i].engineXRealtime / master[i].engineXRealtime,
                     master[i].processorXRealtime > 0.0 ? live[i].processorXRealtime / master[i].processorXRealtime : 0.0);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        std::printf ("meter rate=%d ns_per_frame=%.1f\n", static_cast<int> (rate), measureMeterNsPerFrame (rate, seconds));
    return 0;
}
