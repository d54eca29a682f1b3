#pragma once

#include <atomic>
#include <thread>

namespace ostrel::updates
{
    class Checker;

    // The thread of one update check. The checker owns it; the thread sees the
    // checker only through a plain pointer, so the checker (and the settings
    // it holds) is never released on this thread.
    class UpdateWorker
    {
    public:
        UpdateWorker() = default;
        ~UpdateWorker(); // joins

        // Starts the thread on the checker's work; false when it was started
        // before. Throws std::system_error when the thread cannot be made.
        bool start (Checker& checker);

        std::atomic<bool> stopRequested { false };

        UpdateWorker (const UpdateWorker&) = delete;
        UpdateWorker& operator= (const UpdateWorker&) = delete;

    private:
        struct ThreadArg
        {
            UpdateWorker* worker;
            Checker* checker;
        };

        static void threadEntry (ThreadArg* arg);
        static void threadMain (ThreadArg& arg);

        bool started = false;
        std::thread thread;
    };
}
