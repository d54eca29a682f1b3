#include "support/WaitUntil.h"
#include "updates/RequestWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

using ostrel::updates::RequestWatchdog;
using Clock = std::chrono::steady_clock;

namespace
{
    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    bool waitFor (const std::atomic<int>& counter, int wanted)
    {
        return test_waits::waitUntil ([&] { return counter.load() >= wanted; });
    }
}

TEST (RequestWatchdog, StopBeforeTheDeadlineNeverFiresAndReturnsAtOnce)
{
    constexpr int deadlineMs = 12000;
    std::atomic<int> fired { 0 };
    RequestWatchdog watchdog;
    watchdog.start (deadlineMs, [&] { ++fired; });
    std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // A stop that waited for the deadline would take it whole.
    const auto start = Clock::now();
    watchdog.stop();
    EXPECT_LT (msSince (start), deadlineMs / 2);
    EXPECT_EQ (fired.load(), 0);

    watchdog.stop(); // again, after the join: only sets the flag
    EXPECT_EQ (fired.load(), 0);
}

TEST (RequestWatchdog, FiresOnceAtTheDeadlineThenStopJoinsTheEndedThread)
{
    std::atomic<int> fired { 0 };
    std::atomic<double> firedAtMs { 0.0 };
    const auto start = Clock::now();

    RequestWatchdog watchdog;
    watchdog.start (150, [&] { firedAtMs = msSince (start); ++fired; });

    ASSERT_TRUE (waitFor (fired, 1));
    EXPECT_GE (firedAtMs.load(), 150.0);
    // Time for the thread to end after its callback: nothing outside it can
    // see that end, and the stop below is right either way.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    watchdog.stop();
    EXPECT_EQ (fired.load(), 1);
}

TEST (RequestWatchdog, ZeroOrNegativeTimeoutFiresAtOnce)
{
    for (const int timeoutMs : { 0, -1, -2'000'000'000 })
    {
        std::atomic<int> fired { 0 };
        RequestWatchdog watchdog;
        watchdog.start (timeoutMs, [&] { ++fired; });
        EXPECT_TRUE (waitFor (fired, 1)) << timeoutMs;
        watchdog.stop();
        EXPECT_EQ (fired.load(), 1) << timeoutMs;
    }
}

TEST (RequestWatchdog, LongestTimeoutDoesNotOverflowTheDeadline)
{
    std::atomic<int> fired { 0 };
    RequestWatchdog watchdog;
    watchdog.start (std::numeric_limits<int>::max(), [&] { ++fired; });
    // An overflowed deadline would fire at once; the watchdog shows nothing
    // of its waiting, so a short while is given for that to happen.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    watchdog.stop();
    EXPECT_EQ (fired.load(), 0);
}

TEST (RequestWatchdog, StopFromTheCallbackIsRefusedAndTheOwnerCanStillStop)
{
    std::atomic<int> refused { 0 };
    RequestWatchdog watchdog;
    watchdog.start (0, [&]
    {
        try
        {
            watchdog.stop();
        }
        catch (const std::system_error& e)
        {
            if (e.code() == std::errc::resource_deadlock_would_occur)
                ++refused;
        }
    });

    EXPECT_TRUE (waitFor (refused, 1));
    watchdog.stop();
}

TEST (RequestWatchdog, RestartAfterStopArmsAgain)
{
    std::atomic<int> fired { 0 };
    RequestWatchdog watchdog;
    watchdog.start (10000, [&] { fired += 100; });
    watchdog.stop();
    watchdog.start (0, [&] { ++fired; });
    EXPECT_TRUE (waitFor (fired, 1));
    watchdog.stop();
    EXPECT_EQ (fired.load(), 1);
}
