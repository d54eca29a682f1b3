#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel::updates
{
    // Puts a time limit on one blocking operation that has none of its own:
    // a thread sleeps until the deadline and then calls the callback once,
    // unless stop came first. The callback runs on the watchdog's thread,
    // never under its lock and never after stop has set the flag.
    class RequestWatchdog
    {
    public:
        RequestWatchdog() = default;
        ~RequestWatchdog();

        // Arms the watchdog; a timeout of zero or less fires at once. Throws
        // std::system_error when the thread cannot be started.
        void start (int timeoutMs, std::function<void()> callback);

        // Disarms and joins. Throws std::system_error (resource deadlock) when
        // called from the callback. Harmless when idle or already stopped.
        void stop();

        RequestWatchdog (const RequestWatchdog&) = delete;
        RequestWatchdog& operator= (const RequestWatchdog&) = delete;

    private:
        struct ThreadArg
        {
            RequestWatchdog* watchdog;
            int timeoutMs;
            std::function<void()> callback;
        };

        static void run (ThreadArg* arg);

        std::mutex mutex;
        std::condition_variable wakeUp;
        bool stopFlag = false;
        std::thread thread;
    };
}
