/*
 * Keeps every update-check thread in one process-wide list so none outlives the framework or the
 * loaded code. start joins threads already ended, then runs the body on a new std::thread with a
 * shared ended flag; finishAll takes the whole list, cancels those not yet ended and joins all. It
 * runs from a DeletedAtShutdown hook that start installs, and from the list's static destructor.
 */
#include "updates/UpdateThreads.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::updates::updateThreads
{
    namespace
    {
        class ThreadList
        {
        public:
            static ThreadList& get()
            {
                static ThreadList list; // its destructor runs at exit and when the module is unloaded
                return list;
            }

            ~ThreadList() { finishAll(); }

            void start (std::function<void()> body, std::function<void()> cancel)
            {
                // Reaps finished threads before adding one, so the list does not grow with every
                // check.
                joinEnded();

                auto ended = std::make_shared<std::atomic<bool>> (false);
                const std::lock_guard<std::mutex> lock (mutex);

                // The hook's destructor clears the flag, so a start after a framework shutdown
                // installs a new hook.
                if (! hookInstalled)
                {
                    new ShutdownHook(); // the framework owns it
                    hookInstalled = true;
                }

                // Reserving first means push_back cannot throw afterwards; a failed push_back
                // would destroy a joinable std::thread, which ends the process.
                entries.reserve (entries.size() + 1); // nothing can fail once the thread runs

                // What the body holds (the checker) is let go before the thread
                // counts as ended, so a join never waits on its release.
                std::thread thread ([job = std::move (body), ended]() mutable
                {
                    job();
                    job = nullptr;
                    // Set after job is released, so a thread seen as ended has let go of what the
                    // body held.
                    ended->store (true);
                });

                entries.push_back ({ std::move (thread), std::move (ended), std::move (cancel) });
            }

            void finishAll()
            {
                // Loops until the list stays empty, since threads may be started while a batch is
                // joined.
                for (;;)
                {
                    std::vector<Entry> running;
                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        // Joining outside the lock lets start and joinEnded proceed meanwhile.
                        running.swap (entries);
                    }

                    if (running.empty())
                        return;

                    // Every cancel comes before any join, so the threads wind down side by side.
                    for (auto& entry : running)
                        if (! entry.ended->load() && entry.cancel != nullptr)
                            entry.cancel();

                    for (auto& entry : running)
                        entry.thread.join();
                }
            }

        private:
            struct Entry
            {
                std::thread thread;
                std::shared_ptr<std::atomic<bool>> ended;
                std::function<void()> cancel;
            };

            // The framework's shutdown comes before its message loop and timers
            // are gone: no check may still run then.
            struct ShutdownHook : juce::DeletedAtShutdown
            {
                ~ShutdownHook() override
                {
                    auto& list = ThreadList::get();
                    list.finishAll();

                    // Cleared under the mutex because start reads the flag under it.
                    const std::lock_guard<std::mutex> lock (list.mutex);
                    list.hookInstalled = false;
                }
            };

            void joinEnded()
            {
                std::vector<Entry> ended;
                {
                    const std::lock_guard<std::mutex> lock (mutex);

                    for (auto it = entries.begin(); it != entries.end();)
                    {
                        if (it->ended->load())
                        {
                            ended.push_back (std::move (*it));
                            it = entries.erase (it);
                        }
                        else
                        {
                            ++it;
                        }
                    }
                }

                for (auto& entry : ended)
                    entry.thread.join(); // it has returned from its work: no wait
            }

            std::mutex mutex;
            std::vector<Entry> entries;
            bool hookInstalled = false;
        };
    }

    void start (std::function<void()> body, std::function<void()> cancel)
    {
        ThreadList::get().start (std::move (body), std::move (cancel));
    }

    void finishAll()
    {
        ThreadList::get().finishAll();
    }
}
