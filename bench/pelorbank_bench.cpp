// Measures how many times faster than real time the engine limits stereo
// programme, per quality and sample rate, and the slowest 64-sample block
// against its real-time deadline. One line per case:
//   engine quality=Master rate=48000 x_realtime=X
//   engine_block quality=Master rate=48000 slowest_us=S deadline_us=D
//   meter rate=48000 ns_per_frame=N
// preceded by lines starting with # that say what the figures mean.
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"
#include "engine/LoudnessMeter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace pelorbank::engine;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Pink-ish noise with drum-like bursts every half second: steady content
// plus transients that make the limiter work.
void makeProgramme (double rate, double seconds, std::vector<float>& left, std::vector<float>& right)
{
    const auto n = static_cast<size_t> (rate * seconds);
    left.resize (n);
    right.resize (n);
    std::mt19937 rng (2024);
    std::normal_distribution<double> gauss (0.0, 1.0);
    double lowL = 0.0, lowR = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        lowL += 0.05 * (gauss (rng) - lowL);
        lowR += 0.05 * (gauss (rng) - lowR);
        const double beat = std::fmod (t, 0.5);
        const double kick = 0.9 * std::exp (-beat * 25.0) * std::sin (2.0 * pi * 60.0 * beat);
        const double snareTime = std::fmod (t + 0.25, 0.5);
        const double snare = 0.5 * std::exp (-snareTime * 40.0) * gauss (rng);
        left[i] = static_cast<float> (0.12 * gauss (rng) + 0.5 * lowL + kick + snare);
        right[i] = static_cast<float> (0.12 * gauss (rng) + 0.5 * lowR + kick + 0.8 * snare);
    }
}

EngineSettings settingsFor (bool live, float drive)
{
    SettingsSnapshot snap;
    snap.live = live;
    snap.drive = drive;
    EngineSettings s;
    return buildEngineSettings (s, snap);
}

struct EngineResult
{
    double xRealtime;
    double slowestBlockSeconds;
};

EngineResult measureEngine (double rate, bool live, double seconds)
{
    std::vector<float> programmeL, programmeR;
    makeProgramme (rate, seconds, programmeL, programmeR);

    double processed = 0.0, elapsed = 0.0, slowest = 0.0;
    for (const float drive : { 0.0f, 6.0f, 12.0f })
    {
        auto engine = LimiterEngine::create();
        engine->prepare (rate, settingsFor (live, drive));
        auto l = programmeL;
        auto r = programmeR;
        const auto n = static_cast<int> (l.size());

        const auto start = Clock::now();
        for (int pos = 0; pos < n; pos += 256)
        {
            const int count = std::min (256, n - pos);
            engine->setSettings (settingsFor (live, drive));
            engine->processBlock (l.data() + pos, r.data() + pos, count, nullptr);
        }
        elapsed += std::chrono::duration<double> (Clock::now() - start).count();
        processed += n / rate;

        // The slowest 64-sample block, timed one by one on fresh audio.
        l = programmeL;
        r = programmeR;
        for (int pos = 0; pos + 64 <= n; pos += 64)
        {
            const auto blockStart = Clock::now();
            engine->processBlock (l.data() + pos, r.data() + pos, 64, nullptr);
            slowest = std::max (slowest, std::chrono::duration<double> (Clock::now() - blockStart).count());
        }
    }
    return { processed / elapsed, slowest };
}

double measureMeterNsPerFrame (double rate, double seconds)
{
    std::vector<float> l, r;
    makeProgramme (rate, seconds, l, r);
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
    const char* usage = "usage: pelorbank-bench [--seconds S]   (or --seconds=S; S seconds of programme per case, default 10)\n";
    double seconds = 10.0;
    for (int i = 1; i < argc; ++i)
    {
        const char* value = nullptr;
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::fputs (usage, stdout);
            return 0;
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
                 "# meter: the loudness meter's cost per stereo frame, nanoseconds.\n");

    for (const bool live : { false, true })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto result = measureEngine (rate, live, seconds);
            const char* quality = live ? "Live" : "Master";
            std::printf ("engine quality=%s rate=%d x_realtime=%.1f\n", quality, static_cast<int> (rate), result.xRealtime);
            std::printf ("engine_block quality=%s rate=%d slowest_us=%.1f deadline_us=%.1f\n", quality,
                         static_cast<int> (rate), result.slowestBlockSeconds * 1.0e6, 64.0 / rate * 1.0e6);
            std::fflush (stdout);
        }

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        std::printf ("meter rate=%d ns_per_frame=%.1f\n", static_cast<int> (rate), measureMeterNsPerFrame (rate, seconds));
    return 0;
}
