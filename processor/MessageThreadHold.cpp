/*
 * Takes the framework's message-manager lock, with a watcher thread that aborts the wait once the
 * time limit passes.
 */
#include "processor/MessageThreadHold.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pelorbank::processor
{
MessageThreadHold::MessageThreadHold (int maxWaitMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // Without a message manager nothing can be held; on the message thread itself, held reports
    // true.
    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
    {
        held = mm != nullptr;
        return;
    }

    // The framework's wait has no time limit of its own; a second thread ends it.
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread limit ([&]
    {
        std::unique_lock<std::mutex> guard (mutex);
        // A negative limit counts as zero. If done is still unset when the wait ends, the abort
        // makes tryEnter give up and return false.
        if (! wake.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, maxWaitMs)), [&] { return done; }))
            lock.abort();
    });

    held = lock.tryEnter();

    {
        const std::lock_guard<std::mutex> guard (mutex);
        // Set under the mutex so the watcher's predicate sees it. The join must come before
        // returning, because the watcher holds references to these locals.
        done = true;
    }
    wake.notify_one();
    limit.join();
}

MessageThreadHold::~MessageThreadHold()
{
    if (held)
        lock.exit();
}
} // namespace pelorbank::processor
