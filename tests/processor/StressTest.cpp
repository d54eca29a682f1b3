// The processor driven from an audio thread, a host thread and the message
// thread at once, as a host drives it: blocks of 1 to 4096 samples with junk
// among the samples and automation on the audio thread; state saves and
// loads, preparations and resets on the host's thread; on the message thread every
// parameter set at random (out of range and not finite included), raw values
// overwritten with junk, preparations at other rates, resets, good and
// damaged states, presets, A/B, undo, listening, learn and editors opening
// and closing. The output must stay finite, and where the limiter is what is
// heard, under the ceiling in force plus 0.1 dB. Each thread does a fixed
// share of work, at whatever pace the build and the machine allow, and the
// run prints how much each did.
//
// The seed is printed; PELORBANK_STRESS_SEED=<seed> runs the same sequence
// of operations again (the threads' timing differs from run to run).
#include "ProcessorTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

using namespace pelorbank::processor;

namespace
{
using Probe = ProcessorTestProbe;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Allowed above the ceiling in force, dB.
constexpr double ceilingTolerance = 0.1;

uint32_t stressSeed()
{
    if (const char* text = std::getenv ("PELORBANK_STRESS_SEED"))
        return static_cast<uint32_t> (std::strtoul (text, nullptr, 10));
    return std::random_device {}();
}

// The first thing that went wrong on the audio thread.
struct Failure
{
    std::mutex lock;
    std::string what;

    void report (const std::string& text)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (what.empty())
            what = text;
    }

    std::string first()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return what;
    }
};

// The audio thread, as a plug-in wrapper runs it: under the processor's
// callback lock, and not while processing is suspended.
class AudioThread
{
public:
    AudioThread (PelorbankAudioProcessor& processor, uint32_t seed, Failure& failureIn)
        : p (processor), rng (seed), failure (failureIn), thread ([this] { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int64_t> blocks { 0 }, checkedBlocks { 0 };

private:
    struct CeilingRecord
    {
        int64_t sample; // input samples processed when it was read
        float db;
    };

    void run()
    {
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        std::uniform_real_distribution<float> uni (0.0f, 1.0f);
        const auto drive = p.parameters.getParameter ("drive");
        const auto ceiling = p.parameters.getParameter ("ceiling");

        while (running.load())
        {
            // Block lengths spread over every scale, from 1 to 4096.
            const int n = juce::jlimit (1, 4096, static_cast<int> (std::exp2 (12.0f * uni (rng))));
            buffer.setSize (2, n, false, false, true);
            const float level = std::exp2 (4.0f * uni (rng) - 3.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const auto t = static_cast<double> (position + i) / 48000.0;
                    const double tone = std::sin (6.283185307179586 * 60.0 * t + ch) + 0.5 * std::sin (6.283185307179586 * 5000.0 * t);
                    buffer.setSample (ch, i, level * static_cast<float> (0.6 * tone + 0.8 * (uni (rng) - 0.5f)));
                }
            if (uni (rng) < 0.05f)
                buffer.setSample (static_cast<int> (uni (rng) * 2.0f), static_cast<int> (uni (rng) * static_cast<float> (n)) % n,
                                  uni (rng) < 0.5f ? nan : -inf);

            // Host automation arrives on the audio thread.
            if (uni (rng) < 0.1f)
                drive->setValueNotifyingHost (uni (rng));
            if (uni (rng) < 0.1f)
                ceiling->setValueNotifyingHost (uni (rng));

            const bool hostBypass = uni (rng) < 0.05f;
            bool processed = false;
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                if (! p.isSuspended())
                {
                    // A preparation or reset may have moved the ceiling since the last block.
                    history.push_back ({ position, static_cast<float> (Probe::engineCeilingDb (p)) });
                    const bool dryBefore = Probe::bypassMix (p) != 0.0f || Probe::bypassTarget (p) != 0.0f;
                    if (hostBypass)
                        p.processBlockBypassed (buffer, midi);
                    else
                        p.processBlock (buffer, midi);
                    const bool dryAfter = Probe::bypassMix (p) != 0.0f || Probe::bypassTarget (p) != 0.0f;

                    check (buffer, n, ! (dryBefore || dryAfter || hostBypass) && p.activeListenMode.load() == 0);
                    processed = true;
                }
            }
            if (! processed)
            {
                // A host's device waits between callbacks; so does this one
                // while the processor prepares, rather than spin on its lock.
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                continue;
            }
            position += n;
            ++blocks;
        }
    }

    void check (const juce::AudioBuffer<float>& buffer, int n, bool limiterHeard)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample (ch, i);
                if (! std::isfinite (x))
                {
                    std::ostringstream text;
                    text << "non-finite output " << x << " at block sample " << i << " of " << n << ", stream sample " << position + i;
                    failure.report (text.str());
                }
                largest = std::max (largest, std::fabs (x));
            }

        // The ceiling in force for this block's output: the largest the
        // engine had for its input samples, one latency earlier, taken at the
        // block edges around them (within a block it moves one way).
        const int64_t end = position + n;
        history.push_back ({ end, static_cast<float> (Probe::engineCeilingDb (p)) });
        const int latency = p.getLatencySamples();
        while (history.size() > 2 && history[1].sample < end - latency - 2 * 4096)
            history.pop_front();
        if (! limiterHeard)
            return;

        float ceilingDb = -1.0e9f;
        for (const auto& record : history)
            if (record.sample >= position - latency - 4096)
                ceilingDb = std::max (ceilingDb, record.db);

        const double bound = std::pow (10.0, (ceilingDb + ceilingTolerance) / 20.0);
        if (largest > bound)
        {
            std::ostringstream text;
            text << "output " << largest << " above the ceiling in force " << ceilingDb << " dB + " << ceilingTolerance
                 << " dB, stream samples " << position << " to " << end;
            text << "; latency " << latency << ", ceilings (stream sample: dB)";
            for (const auto& record : history)
                text << " " << record.sample << ": " << record.db;
            failure.report (text.str());
        }
        ++checkedBlocks;
    }

    PelorbankAudioProcessor& p;
    std::mt19937 rng;
    Failure& failure;
    std::atomic<bool> running { true };
    int64_t position = 0;
    std::deque<CeilingRecord> history;
    std::thread thread;
};

// A state as a host keeps it, or one damaged on the way.
juce::MemoryBlock stateToLoad (PelorbankAudioProcessor& p, std::mt19937& rng, const juce::MemoryBlock& saved)
{
    std::uniform_int_distribution<int> pick (0, 5);
    juce::MemoryBlock state;
    switch (pick (rng))
    {
        case 0:
            p.getStateInformation (state);
            return state;
        case 1:
            return saved;
        case 2: // bytes flipped
        {
            state = saved;
            std::uniform_int_distribution<size_t> at (0, state.getSize() - 1);
            for (int k = 0; k < 4; ++k)
                static_cast<char*> (state.getData())[at (rng)] ^= static_cast<char> (1 << (k % 8));
            return state;
        }
        case 3: // cut short
        {
            std::uniform_int_distribution<size_t> length (0, saved.getSize());
            return juce::MemoryBlock (saved.getData(), length (rng));
        }
        case 4: // a value that is not a number
        {
            auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, static_cast<int> (saved.getSize()) - 9);
            text = text.replaceFirstOccurrenceOf ("value=\"", "value=\"nan");
            auto xml = juce::parseXML (text);
            if (xml != nullptr)
                juce::AudioProcessor::copyXmlToBinary (*xml, state);
            return state;
        }
        default: // noise
        {
            state.setSize (saved.getSize());
            for (size_t i = 0; i < state.getSize(); ++i)
                static_cast<char*> (state.getData())[i] = static_cast<char> (rng());
            return state;
        }
    }
}

// The host's own thread, as under the Linux VST3 wrapper, where the plug-in's
// message thread is another one: it saves, loads (good and damaged states),
// prepares and resets now and then, until it has done its share.
class HostThread
{
public:
    HostThread (PelorbankAudioProcessor& processor, uint32_t seed, juce::MemoryBlock savedState, int shareIn)
        : p (processor), rng (seed), saved (std::move (savedState)), share (shareIn), thread ([this] { run(); })
    {
    }

    ~HostThread() { stop(); }

    // Stops it; the message loop must keep running meanwhile, for a save or
    // load that waits on the message thread.
    void stop()
    {
        running = false;
        while (! finished.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> operations { 0 };

private:
    void run()
    {
        std::uniform_real_distribution<float> uni (0.0f, 1.0f);
        while (running.load() && operations.load() < share)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1 + static_cast<int> (uni (rng) * 10.0f)));
            const float op = uni (rng);
            if (op < 0.4f)
            {
                const auto state = stateToLoad (p, rng, saved);
                p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            }
            else if (op < 0.7f)
            {
                p.getStateInformation (saved);
            }
            else if (op < 0.9f)
            {
                const double rate = uni (rng) < 0.5f ? 44100.0 : 48000.0;
                p.prepareToPlay (rate, 64 << static_cast<int> (uni (rng) * 6.0f));
            }
            else
            {
                p.reset();
            }
            ++operations;
        }
        finished = true;
    }

    PelorbankAudioProcessor& p;
    std::mt19937 rng;
    juce::MemoryBlock saved;
    const int share;
    std::atomic<bool> running { true }, finished { false };
    std::thread thread;
};

TEST (Stress, AudioHostAndMessageThreadsAtOnceKeepTheOutputFiniteAndUnderTheCeiling)
{
    const uint32_t seed = stressSeed();
    std::cout << "stress seed: " << seed << " (PELORBANK_STRESS_SEED=" << seed << " repeats it)" << std::endl;
    SCOPED_TRACE (::testing::Message() << "PELORBANK_STRESS_SEED=" << seed);

    PelorbankAudioProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    processor_testing::setPlain (p, "drive", 12.0f);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    // Each thread does its share of work, however long a sanitizer build or a
    // busy machine takes for it; the host's and the message thread's stop
    // there, and the audio thread goes on alone if it is behind (their
    // preparations hold it off most). The time limit only guards against a
    // hang: a run that meets it fails on the share that stalled.
    constexpr int operationsShare = 1000;
    constexpr int hostOperationsShare = 200;
    constexpr int64_t blocksShare = 3000;
    constexpr juce::uint32 hangLimitMs = 400000;

    Failure failure;
    AudioThread audio (p, seed + 1, failure);
    HostThread host (p, seed + 2, saved, hostOperationsShare);

    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uni (0.0f, 1.0f);
    const auto& params = p.getParameters();
    std::vector<MeterFrame> frames (MeterFifo::capacity);
    int editors = 0;
    int done = 0; // operations on the message thread

    const auto sharesDone = [&]
    {
        return done >= operationsShare && host.operations.load() >= hostOperationsShare
               && audio.blocks.load() >= blocksShare;
    };
    const auto started = juce::Time::getMillisecondCounter();
    while (! sharesDone() && juce::Time::getMillisecondCounter() - started < hangLimitMs && failure.first().empty())
    {
        if (done >= operationsShare)
        {
            // The others catch up; timers still run.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            continue;
        }
        ++done;

        const int op = static_cast<int> (uni (rng) * 14.0f);
        switch (op)
        {
            case 0:
            case 1: // any parameter, any normalised value
            {
                auto* param = params[static_cast<int> (uni (rng) * static_cast<float> (params.size())) % params.size()];
                const float junk[] = { nan, inf, -inf, -0.5f, 1.7f };
                param->setValueNotifyingHost (uni (rng) < 0.2f ? junk[static_cast<int> (uni (rng) * 5.0f) % 5] : uni (rng));
                break;
            }
            case 2: // values no parameter holds, straight into a raw value
            {
                const char* ids[] = { "style", "drive", "ceiling", "release", "attack", "punch", "link", "curve", "contain",
                                      "codec_margin_auto", "listen", "dither", "noise_shaping", "quality", "bypass" };
                const float junk[] = { nan, inf, -inf, -1.0f, 2.6f };
                p.parameters.getRawParameterValue (ids[static_cast<int> (uni (rng) * 15.0f) % 15])
                    ->store (junk[static_cast<int> (uni (rng) * 5.0f) % 5]);
                break;
            }
            case 3: // another rate, another block size
            {
                const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
                const double rate = rates[static_cast<int> (uni (rng) * 5.0f) % 5];
                const int blockSize = 16 << static_cast<int> (uni (rng) * 9.0f);
                if (uni (rng) < 0.3f)
                    p.releaseResources();
                p.setRateAndBufferSizeDetails (rate, blockSize);
                p.prepareToPlay (rate, blockSize);
                break;
            }
            case 4:
                p.reset();
                break;
            case 5:
            {
                const auto state = stateToLoad (p, rng, saved);
                p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                break;
            }
            case 6:
                p.applyFactoryPreset (static_cast<int> (uni (rng) * 20.0f) - 3);
                break;
            case 7:
                if (uni (rng) < 0.5f)
                    p.copyToOtherSlot();
                else
                    p.recallSlot (static_cast<int> (uni (rng) * 4.0f) - 1);
                break;
            case 8:
                p.undoRedo (uni (rng) < 0.4f);
                break;
            case 9:
                p.setListenMode (static_cast<int> (uni (rng) * 4.0f));
                break;
            case 10:
                p.toggleLearn();
                break;
            case 11: // editors come and go and drain the meter frames
                if (editors > 0 && uni (rng) < 0.5f)
                    p.editorClosed(), --editors;
                else if (editors < 2)
                    p.editorOpened(), ++editors;
                p.meterFifo.pop (frames.data(), MeterFifo::capacity);
                break;
            case 12:
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                if (uni (rng) < 0.3f)
                    saved = state;
                break;
            }
            default: // an offline render starts or ends
                p.setNonRealtime (uni (rng) < 0.3f);
                break;
        }

        // Timers (quality watch, learn, the tree's flush) run between operations.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (uni (rng) * 4.0f));
    }

    // Let the audio run on after the last operation, then stop the host.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto blocks = audio.blocks.load();
    host.stop();
    const int hostOperations = host.operations.load();

    // A short run can end with the limiter unheard since its first
    // operations (bypassed, or listening to something else), so the limiter
    // is then made heard until some blocks have been checked against the
    // ceiling. The time limit only guards against a hang.
    p.parameters.getParameter ("bypass")->setValueNotifyingHost (0.0f);
    p.setListenMode (0);
    constexpr int heardBlocks = 10;
    const auto checkedBefore = audio.checkedBlocks.load();
    const auto heardFrom = juce::Time::getMillisecondCounter();
    while (audio.checkedBlocks.load() < checkedBefore + heardBlocks && failure.first().empty()
           && juce::Time::getMillisecondCounter() - heardFrom < 60000)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    const auto checkedHeard = audio.checkedBlocks.load() - checkedBefore;
    audio.stop();
    while (editors-- > 0)
        p.editorClosed();

    const auto seconds = (juce::Time::getMillisecondCounter() - started) / 1000.0;
    std::cout << "stress: " << done << " operations on the message thread (share " << operationsShare << "), "
              << hostOperations << " on the host's thread (share " << hostOperationsShare << "), " << blocks
              << " audio blocks (share " << blocksShare << "), " << audio.checkedBlocks.load()
              << " checked against the ceiling, in " << seconds << " s" << std::endl;

    EXPECT_EQ (failure.first(), "");
    if (failure.first().empty())
    {
        EXPECT_GE (done, operationsShare) << "the message thread stalled";
        EXPECT_GE (hostOperations, hostOperationsShare) << "the host's thread stalled";
        EXPECT_GE (blocks, blocksShare) << "the audio thread stalled";
    }
    EXPECT_GE (checkedHeard, heardBlocks) << "blocks checked against the ceiling once the limiter was heard";
}
} // namespace
