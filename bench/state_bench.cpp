// Measures what a host's own thread pays for a state save and a state load
// while the message thread runs its loop, and while that thread is busy
// elsewhere and runs nothing (a host whose UI thread waits for its workers).
// A host thread's save or load should cost about the same either way.
// One line per call, medians of 2N calls on a prepared processor, the two
// cases taking turns over a first round left uncounted and two counted ones:
//   state_save pumping_ms=A not_pumping_ms=B ratio=B/A
//   state_load pumping_ms=A not_pumping_ms=B ratio=B/A
// preceded by lines starting with # that say what the figures mean.
#include "processor/PelorbankAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

using namespace pelorbank::processor;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int warmUpLoads = 5;
constexpr int rounds = 2;

struct Medians
{
    double saveMs = 0.0;
    double loadMs = 0.0;
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

struct Times
{
    std::vector<double> saves, loads;

    void add (const Times& more)
    {
        saves.insert (saves.end(), more.saves.begin(), more.saves.end());
        loads.insert (loads.end(), more.loads.begin(), more.loads.end());
    }
};

// `count` saves, then `count` loads of `state`, on a thread of their own.
void hostCalls (PelorbankAudioProcessor& p, const juce::MemoryBlock& state, int count, bool pumping, Times& times)
{
    std::atomic<bool> done { false };
    auto host = std::async (std::launch::async, [&]
    {
        auto& saves = times.saves;
        auto& loads = times.loads;
        for (int i = 0; i < count; ++i)
        {
            juce::MemoryBlock blob;
            const auto start = Clock::now();
            p.getStateInformation (blob);
            saves.push_back (millisecondsSince (start));
        }
        for (int i = 0; i < count; ++i)
        {
            const auto start = Clock::now();
            p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            loads.push_back (millisecondsSince (start));
        }
        done = true;
    });

    // The message thread either runs its loop all along or runs nothing
    // until the host's thread is done.
    auto* messageManager = juce::MessageManager::getInstance();
    while (pumping && ! done.load())
        messageManager->runDispatchLoopUntil (1);
    host.get();

    // What the loads left to the message thread happens before the next case.
    messageManager->runDispatchLoopUntil (20);
}
} // namespace

int main (int argc, char** argv)
{
    const char* usage = "usage: pelorbank-state-bench [--count N]   (or --count=N; N saves and N loads per case and round, default 15)\n";
    int count = 15;
    for (int i = 1; i < argc; ++i)
    {
        const char* value = nullptr;
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::printf ("%s", usage);
            return 0;
        }
        if (std::strncmp (argv[i], "--count=", 8) == 0)
            value = argv[i] + 8;
        else if (std::strcmp (argv[i], "--count") == 0 && i + 1 < argc)
            value = argv[++i];
        if (value == nullptr)
        {
            std::fprintf (stderr, "pelorbank-state-bench: %s %s\n%s",
                          std::strcmp (argv[i], "--count") == 0 ? "a value is missing after" : "unknown argument", argv[i], usage);
            return 2;
        }
        char* end = nullptr;
        const long parsed = std::strtol (value, &end, 10);
        if (end == value || *end != '\0' || parsed < 1 || parsed > 10000)
        {
            std::fprintf (stderr, "pelorbank-state-bench: --count needs a whole number from 1 to 10000, not \"%s\"\n", value);
            return 2;
        }
        count = static_cast<int> (parsed);
    }

    const juce::ScopedJuceInitialiser_GUI framework;

    // A processor as a host has it: prepared, some settings away from their
    // defaults, and the state it loads is its own.
    PelorbankAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    p.applyFactoryPreset (6);
    p.setParameterPlain ("drive", 6.5f);
    juce::MemoryBlock state;
    p.getStateInformation (state);

    // The first preparations touch fresh memory, on this thread and on a
    // host thread: a few loads here and a first round go uncounted. The
    // cases take turns, so that a busy machine disturbs both alike.
    for (int i = 0; i < warmUpLoads; ++i)
        p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    Times pumpingTimes, notPumpingTimes;
    for (int round = 0; round <= rounds; ++round)
    {
        Times pumpingRound, notPumpingRound;
        hostCalls (p, state, count, true, pumpingRound);
        hostCalls (p, state, count, false, notPumpingRound);
        if (round == 0)
            continue;
        pumpingTimes.add (pumpingRound);
        notPumpingTimes.add (notPumpingRound);
    }
    const Medians pumping { median (pumpingTimes.saves), median (pumpingTimes.loads) };
    const Medians notPumping { median (notPumpingTimes.saves), median (notPumpingTimes.loads) };

    std::printf ("# medians of %d calls from a host thread, ms: with the message thread running its loop\n"
                 "# (pumping) and running nothing until the calls are done (not_pumping); ratio is\n"
                 "# not_pumping / pumping, about 1 when no call waits for the message thread\n",
                 rounds * count);
    std::printf ("state_save pumping_ms=%.3f not_pumping_ms=%.3f ratio=%.2f\n", pumping.saveMs, notPumping.saveMs,
                 notPumping.saveMs / std::max (pumping.saveMs, 1.0e-6));
    std::printf ("state_load pumping_ms=%.3f not_pumping_ms=%.3f ratio=%.2f\n", pumping.loadMs, notPumping.loadMs,
                 notPumping.loadMs / std::max (pumping.loadMs, 1.0e-6));
    return 0;
}
