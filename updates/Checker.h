#pragma once

#include "corvane/ui/SharedSettingsFile.h"
#include "updates/UpdateInfo.h"
#include "updates/UpdateWorker.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace ostrel::updates
{
    // Asks the update service in the background which release is the latest
    // and keeps the answer in memory and in the shared settings file. One per
    // process; a check runs on a worker thread of its own, at the priority of
    // the thread that started it, bounded in time and size, backs off after
    // failures and waits a day after a success. A new result is announced
    // with a change message on the message thread.
    //
    // Checks run only for a checker owned by a std::shared_ptr: a running
    // check holds its checker, so letting go of it never waits for the
    // network; the check ends by itself, bounded by the request's limits.
    class Checker : public juce::ChangeBroadcaster,
                    public std::enable_shared_from_this<Checker>
    {
    public:
        // Bounds of one request.
        struct Limits
        {
            int connectionTimeoutMs = 5000;
            int requestTimeoutMs = 12000; // whole request, enforced by a watchdog
            int maxReplyBytes = 16384;    // a longer reply is a failure
            int readChunkBytes = 1024;
            int maxRedirects = 2;
        };

        Checker();
        ~Checker() override;

        // The process's checker while some owner keeps it alive, else a new
        // one that goes on with the back-off of the one before.
        static std::shared_ptr<Checker> getShared();

        // Who is asking and where; a check does not start while the product or
        // version is empty or the address is not a usable service address
        // (https, or plain http to this machine only).
        void setIdentity (const juce::String& productId,
                          const juce::String& currentVersion,
                          const juce::String& endpointUrl);

        // Set before the first check; read by the worker.
        Limits limits;

        // Replaces the last result by the one kept in the settings file.
        void loadCached();

        // Starts a background check when one is due; true when it started.
        bool maybeCheck();

        // A copy of the last result; any thread.
        UpdateInfo getLastResult() const;

        // Ends the current check as soon as possible; any thread. Cancelling
        // the transport may wait for a name lookup in progress, so the message
        // thread leaves it to the request watchdog.
        void cancel();

        Checker (const Checker&) = delete;
        Checker& operator= (const Checker&) = delete;

    private:
        friend class UpdateWorker;
        friend struct CheckerTestAccess;

        class ExitListener;

        // The back-off of the process's checker, kept beyond the checker's
        // life so that a window opened after the last one closed does not ask
        // a failing service again before its time.
        struct KeptSchedule
        {
            std::mutex lock;
            juce::int64 nextAttemptMs = 0;
            int consecutiveFailures = 0;
        };

        void keepScheduleIn (std::shared_ptr<KeptSchedule> kept);

        bool checksEnabled() const;
        bool isDue() const; // under stateLock
        void workerBody (UpdateWorker& self);
        bool run (UpdateWorker& self);

        // One request of a check, with no redirect followed: its reply read
        // into `body`, or where a redirect leads.
        enum class Hop { answered, redirected, failed };
        Hop fetch (UpdateWorker& self, const juce::String& address, juce::MemoryOutputStream& body,
                   juce::String& redirectTarget);
        void store (const UpdateInfo& info);
        void scheduleNext (bool ok);
        static juce::int64 nowMs();
        juce::String settingsKey (const juce::String& name) const;

        juce::CriticalSection stateLock;  // identity, schedule, last result
        juce::CriticalSection streamLock; // activeStream, the worker and its stop request
        juce::WebInputStream* activeStream = nullptr;

        juce::String productId;
        juce::String currentVersion;
        juce::String endpointUrl;
        const juce::String keyPrefix { "updates." };
        juce::int64 nextAttemptMs = 0; // steady clock; 0 = no back-off
        int consecutiveFailures = 0;
        UpdateInfo last;
        juce::Random jitterRandom; // the checker's own: the shared one is not thread-safe
        std::shared_ptr<KeptSchedule> keptSchedule; // the process's checker only

        std::shared_ptr<corvane::ui::detail::SharedSettingsFile> settings;
        std::atomic<bool> busy { false };
        std::unique_ptr<UpdateWorker> worker;
    };
}
