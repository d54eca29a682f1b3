#pragma once

#include <atomic>
#include <memory>

namespace ostrel::updates
{
    class Checker;

    // One update check. The checker owns it; its thread holds the checker
    // until the check has ended, so the last window letting go of the checker
    // neither waits for the thread nor frees what it uses. The thread itself
    // belongs to the process's update threads (UpdateThreads.h).
    class UpdateWorker
    {
    public:
        UpdateWorker() = default;

        // Starts the thread on the checker's work; false when it was started
        // before. Throws std::system_error when the thread cannot be made.
        bool start (std::shared_ptr<Checker> checker);

        std::atomic<bool> stopRequested { false };

        UpdateWorker (const UpdateWorker&) = delete;
        UpdateWorker& operator= (const UpdateWorker&) = delete;

    private:
        void threadMain (Checker& checker);

        bool started = false;
    };
}
