#include "updates/RequestWatchdog.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

namespace ostrel::updates
{
    RequestWatchdog::~RequestWatchdog()
    {
        stop(); // a failure here (the destructor running on the watchdog's own thread) terminates
    }

    void RequestWatchdog::start (int timeoutMs, std::function<void()> callback)
    {
        if (thread.joinable())
            stop();

        auto arg = std::make_unique<ThreadArg> (ThreadArg { this, timeoutMs, std::move (callback) });

        // The new thread starts by taking the mutex, so it sees `thread` assigned
        // (a stop from its callback reads it).
        const std::lock_guard<std::mutex> lock (mutex);
        stopFlag = false;
        thread = std::thread (&RequestWatchdog::run, arg.get());
        arg.release(); // the thread owns it now
    }

    void RequestWatchdog::stop()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopFlag = true;
        }

        wakeUp.notify_one();

        if (thread.joinable())
        {
            if (thread.get_id() == std::this_thread::get_id())
                throw std::system_error (std::make_error_code (std::errc::resource_deadlock_would_occur));

            thread.join();
        }
    }

    void RequestWatchdog::run (ThreadArg* rawArg)
    {
        using Clock = std::chrono::steady_clock;
        const std::unique_ptr<ThreadArg> arg (rawArg);
        auto& self = *arg->watchdog;

        std::unique_lock<std::mutex> lock (self.mutex);

        const auto start = Clock::now();
        auto deadline = start;

        if (arg->timeoutMs > 0)
        {
            const auto wanted = std::chrono::duration_cast<Clock::duration> (std::chrono::milliseconds (arg->timeoutMs));
            deadline = wanted < Clock::time_point::max() - start ? start + wanted : Clock::time_point::max();
        }

        constexpr std::chrono::milliseconds longestWait { 86'400'000 }; // one day per wait

        while (! self.stopFlag)
        {
            const auto now = Clock::now();

            if (now >= deadline)
            {
                lock.unlock();

                try
                {
                    arg->callback();
                }
                catch (...)
                {
                    // The callback's failure must not end the process from this thread.
                }

                return;
            }

            // A wake-up, spurious or not, tests the flag and the clock again.
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds> (deadline - now);
            self.wakeUp.wait_for (lock, std::min (remaining, longestWait));
        }
    }
}
