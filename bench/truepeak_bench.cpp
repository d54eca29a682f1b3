// Times pelorbank-render's true-peak reading against the render it reads: a
// stereo programme (ten minutes unless --seconds says otherwise) run through
// the processor as the renderer runs it (offline, blocks of 512, drive 12 dB),
// then the exact true peak of both output channels, read side by side as the
// renderer reads them. One line per quality:
//   render quality=Master seconds=S x_realtime=X
//   true_peak quality=Master seconds=T dbtp=P
//   with_reading quality=Master seconds=S+T reading_share=R%
// preceded by lines starting with # that say what the figures mean. Each
// figure is one run, so a busy machine shows in both alike.
#include "processor/PelorbankAudioProcessor.h"
// Against the folders' order (layers.txt): the renderer's own reader is what
// is timed here.
#include "tools/ExactTruePeak.h"

#include "BenchSignals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double benchRate = 48000.0;
constexpr int hostBlockSize = 512;
constexpr float benchDrive = 12.0f;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

// Limits the programme in place, as pelorbank-render does; returns the seconds it took.
double render (std::vector<float>& left, std::vector<float>& right, bool live)
{
    pelorbank::processor::PelorbankAudioProcessor processor;
    processor.setParameterPlain ("quality", live ? 1.0f : 0.0f);
    processor.setParameterPlain ("drive", benchDrive);
    processor.setNonRealtime (true);
    processor.prepareToPlay (benchRate, hostBlockSize);

    const auto length = static_cast<int> (left.size());
    float* channels[] = { left.data(), right.data() };
    juce::MidiBuffer midi;
    const auto start = Clock::now();
    for (int pos = 0; pos < length; pos += hostBlockSize)
    {
        juce::AudioBuffer<float> block (channels, 2, pos, std::min (hostBlockSize, length - pos));
        processor.processBlock (block, midi);
    }
    const double seconds = secondsSince (start);
    processor.releaseResources();
    return seconds;
}
} // namespace

int main (int argc, char** argv)
{
    const char* usage = "usage: pelorbank-truepeak-bench [--seconds S]   (or --seconds=S; S seconds of programme, default 600)\n";
    double seconds = 600.0;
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
            std::fprintf (stderr, "pelorbank-truepeak-bench: %s %s\n%s",
                          std::strcmp (argv[i], "--seconds") == 0 ? "a value is missing after" : "unknown argument", argv[i], usage);
            return 2;
        }
        char* end = nullptr;
        seconds = std::strtod (value, &end);
        // Two hours of stereo float audio is about 2.8 GB, the most this bench holds.
        if (end == value || *end != '\0' || ! (seconds >= 1.0 && seconds <= 7200.0))
        {
            std::fprintf (stderr, "pelorbank-truepeak-bench: --seconds needs a number from 1 to 7200, not \"%s\"\n", value);
            return 2;
        }
    }

    std::printf ("# render: seconds the processor takes to limit the stereo programme offline; x_realtime is\n"
                 "#   seconds of programme per second of work.\n"
                 "# true_peak: seconds the renderer's exact true-peak reading takes on both output channels\n"
                 "#   (one thread each, as the renderer reads them), and what it reads.\n"
                 "# with_reading: render and reading together; reading_share is the reading's part of that.\n");

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::vector<float> programmeLeft, programmeRight;
    bench_signals::drumsAndNoise (benchRate, seconds, programmeLeft, programmeRight);

    for (const bool live : { false, true })
    {
        const char* quality = live ? "Live" : "Master";
        std::vector<float> left = programmeLeft, right = programmeRight;
        const double rendering = render (left, right, live);
        std::printf ("render quality=%s seconds=%.2f x_realtime=%.1f\n", quality, rendering, seconds / rendering);
        std::fflush (stdout);

        const auto start = Clock::now();
        const float* channels[] = { left.data(), right.data() };
        const double peak = pelorbank::tools::exactTruePeak (channels, 2, static_cast<int64_t> (left.size()));
        const double reading = secondsSince (start);
        std::printf ("true_peak quality=%s seconds=%.2f dbtp=%.3f\n", quality, reading, 20.0 * std::log10 (peak));
        std::printf ("with_reading quality=%s seconds=%.2f reading_share=%.1f%%\n", quality, rendering + reading,
                     100.0 * reading / (rendering + reading));
        std::fflush (stdout);
    }
    return 0;
}
