#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Waiting for what a test expects. A wait ends as soon as its condition holds,
// so the deadline costs nothing when all is well; it is generous because CI
// runs on two busy cores, where a timer, a thread of low priority or a child
// process can be seconds late. A wait never stands in for a condition.
namespace test_waits
{
    inline constexpr int generousMs = 60000;

    // Calls step() until done() holds or the time is up; returns done().
    template <typename Condition, typename Step>
    bool untilDone (Condition&& done, int timeoutMs, Step&& step)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return done();
            step();
        }
        return true;
    }

    // Sleeps on the calling thread until done() holds or the time is up;
    // returns done().
    template <typename Condition>
    bool waitUntil (Condition&& done, int timeoutMs = generousMs)
    {
        return untilDone (done, timeoutMs, [] { std::this_thread::sleep_for (std::chrono::milliseconds (2)); });
    }

    // Runs the message loop (timers, async calls) until done() holds or the
    // time is up; returns done(). Call on the message thread.
    template <typename Condition>
    bool pumpUntil (Condition&& done, int timeoutMs = generousMs)
    {
        return untilDone (done, timeoutMs, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
    }

    // Runs the message loop until every message posted before this call has
    // been delivered, so that what the steps before queued has been done (a
    // timer due later is not waited for); returns false when the time is up
    // first. Call on the message thread.
    inline bool runQueuedMessages (int timeoutMs = generousMs)
    {
        const auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
        return pumpUntil ([&] { return delivered->load(); }, timeoutMs);
    }

    // Runs the message loop for at least ms: for a test that lets time pass on
    // purpose (a timeout that must expire) or checks that nothing more comes.
    inline void pumpFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }
}
