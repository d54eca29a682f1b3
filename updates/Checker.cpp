#include "updates/Checker.h"

#include "updates/Platform.h"
#include "updates/RequestWatchdog.h"
#include "updates/UntrustedText.h"
#include "updates/WebAddress.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace ostrel::updates
{
    namespace
    {
        constexpr juce::int64 successIntervalMs = 86'400'000; // a day between successful checks
        constexpr juce::int64 firstBackOffMs = 60'000;        // one minute after the first failure
        constexpr juce::int64 longestBackOffMs = 21'600'000;  // six hours
        constexpr int maxCountedFailures = 16;
        constexpr int maxDoublings = 9;
    }

    // Lets a stop request abort a request's upload phase.
    class Checker::ExitListener : public juce::WebInputStream::Listener
    {
    public:
        explicit ExitListener (const UpdateWorker& w) : worker (w) {}

        bool postDataSendProgress (juce::WebInputStream&, int, int) override
        {
            return ! worker.stopRequested.load();
        }

    private:
        const UpdateWorker& worker;
    };

    Checker::Checker()
    {
        try
        {
            settings = corvane::ui::detail::SharedSettingsFile::get();
        }
        catch (...)
        {
            // Checks stay on; results then live in memory only.
        }
    }

    Checker::~Checker()
    {
        // A running check holds its checker: none runs for this one now. The
        // last owner may be a check's own thread, which let go as it ended.
        settings.reset();
    }

    std::shared_ptr<Checker> Checker::getShared()
    {
        // A mutex, not a spin lock: making a checker opens the settings file.
        static std::mutex slotLock;
        static std::weak_ptr<Checker> live;
        static const auto schedule = std::make_shared<KeptSchedule>();

        const std::lock_guard<std::mutex> lock (slotLock);

        if (auto existing = live.lock())
            return existing;

        auto created = std::make_shared<Checker>();
        created->keepScheduleIn (schedule);
        live = created;
        return created;
    }

    void Checker::keepScheduleIn (std::shared_ptr<KeptSchedule> kept)
    {
        juce::int64 next = 0;
        int failures = 0;
        {
            const std::lock_guard<std::mutex> lock (kept->lock);
            next = kept->nextAttemptMs;
            failures = kept->consecutiveFailures;
        }

        const juce::ScopedLock lock (stateLock);
        nextAttemptMs = next;
        consecutiveFailures = failures;
        keptSchedule = std::move (kept);
    }

    void Checker::setIdentity (const juce::String& newProductId,
                               const juce::String& newCurrentVersion,
                               const juce::String& newEndpointUrl)
    {
        const juce::ScopedLock lock (stateLock);
        productId = newProductId;
        currentVersion = newCurrentVersion;
        endpointUrl = newEndpointUrl;
    }

    juce::String Checker::settingsKey (const juce::String& name) const
    {
        return keyPrefix + productId + "." + name;
    }

    juce::int64 Checker::nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }

    void Checker::loadCached()
    {
        const juce::ScopedLock lock (stateLock);

        UpdateInfo cached;
        cached.productId = productId;
        cached.currentVersion = currentVersion;

        if (auto* user = settings != nullptr ? settings->getUserSettings() : nullptr)
        {
            cached.latest = cleanVersionText (user->getValue (settingsKey ("latest")));
            cached.page = cleanHttpsLink (user->getValue (settingsKey ("page")));
            cached.download = cleanHttpsLink (user->getValue (settingsKey ("download")));
            cached.checkedAtMs = user->getValue (settingsKey ("checkedAt"), "0").getLargeIntValue();
        }

        last = cached;
    }

    UpdateInfo Checker::getLastResult() const
    {
        const juce::ScopedLock lock (stateLock);
        return last;
    }

    bool Checker::checksEnabled() const
    {
        // Present counts, whatever the value, the empty one included.
        if (std::getenv ("OSTREL_NO_UPDATE_CHECK") != nullptr)
            return false;

        return settings == nullptr || settings->allowsUpdateChecks();
    }

    bool Checker::isDue() const
    {
        if (productId.isEmpty() || currentVersion.isEmpty() || ! isUsableServiceAddress (endpointUrl))
            return false;

        if (last.checkedAtMs > 0)
        {
            // A success in the future (a clock set wrong) does not block checks.
            const auto sinceSuccess = juce::Time::currentTimeMillis() - last.checkedAtMs;

            if (sinceSuccess >= 0 && sinceSuccess < successIntervalMs)
                return false;
        }

        return nextAttemptMs <= 0 || nowMs() >= nextAttemptMs;
    }

    bool Checker::maybeCheck()
    {
        if (! checksEnabled())
            return false;

        bool wasBusy = false;

        if (! busy.compare_exchange_strong (wasBusy, true))
            return false;

        {
            const juce::ScopedLock lock (stateLock);

            if (! isDue())
            {
                busy = false;
                return false;
            }
        }

        try
        {
            auto self = shared_from_this(); // throws when no shared owner holds this checker
            auto fresh = std::make_unique<UpdateWorker>();
            auto& starting = *fresh;
            std::unique_ptr<UpdateWorker> previous; // its thread is past its work; it goes outside the lock
            {
                const juce::ScopedLock lock (streamLock);
                previous = std::exchange (worker, std::move (fresh));
            }

            if (starting.start (std::move (self)))
                return true;
        }
        catch (...)
        {
            // No thread: handled as a failed check below.
        }

        busy = false;
        scheduleNext (false);
        return false;
    }

    void Checker::cancel()
    {
        const juce::ScopedLock lock (streamLock);

        if (worker == nullptr || worker->stopRequested)
            return;

        if (activeStream != nullptr)
            activeStream->cancel(); // ends a pending connect or read

        worker->stopRequested = true;
    }

    void Checker::workerBody (UpdateWorker& self)
    {
        // The thread keeps the priority of the one that started the check,
        // lowered by nothing: a cancel and quitting wait for it to act, and a
        // thread of low priority can wait seconds for its turn on a busy
        // machine. It spends its time waiting on the network, not computing.
        bool ok = false;

        try
        {
            ok = run (self);
        }
        catch (...)
        {
            ok = false;
        }

        scheduleNext (ok);
        busy = false;
    }

    bool Checker::run (UpdateWorker& self)
    {
        juce::String product, version, endpoint;
        {
            const juce::ScopedLock lock (stateLock);
            product = productId;
            version = currentVersion;
            endpoint = endpointUrl;
        }

        const auto url = juce::URL (endpoint).withParameter ("product", product)
                                             .withParameter ("platform", platformName())
                                             .withParameter ("version", version);

        // Redirects are followed here rather than by the framework, so that each
        // hop is checked as the first address was: the framework's transport
        // would follow one to plain http or to other protocols.
        juce::MemoryOutputStream body (256);
        bool answered = false;
        {
            RequestWatchdog watchdog;
            watchdog.start (limits.requestTimeoutMs, [this] { cancel(); });

            auto address = url.toString (true);

            for (int hop = 0; ! self.stopRequested; ++hop)
            {
                juce::String next;
                const auto outcome = fetch (self, address, body, next);

                if (outcome != Hop::redirected)
                {
                    answered = outcome == Hop::answered;
                    break;
                }

                if (hop >= limits.maxRedirects || ! mayRedirect (address, next))
                    break;

                address = next;
            }

            watchdog.stop();
        }

        if (self.stopRequested || ! answered)
            return false;

        if (body.getDataSize() == 0 || body.getDataSize() > (size_t) limits.maxReplyBytes)
            return false;

        if (! isStrictUtf8 (body.getData(), body.getDataSize()))
            return false;

        auto info = UpdateInfo::parse (juce::String::fromUTF8 (static_cast<const char*> (body.getData()),
                                                               (int) body.getDataSize()),
                                       product, version);

        if (info.latest.isEmpty())
            return false;

        info.checkedAtMs = juce::Time::currentTimeMillis();

        // The file first: a loadCached running meanwhile may read the old
        // texts, but the result set after it is the new one either way.
        store (info);
        {
            const juce::ScopedLock lock (stateLock);
            last = info;
        }

        sendChangeMessage();
        return true;
    }

    Checker::Hop Checker::fetch (UpdateWorker& self, const juce::String& address, juce::MemoryOutputStream& body,
                                 juce::String& redirectTarget)
    {
        juce::WebInputStream stream (juce::URL::createWithoutParsing (address), false);
        stream.withExtraHeaders ("Accept: application/json")
              .withConnectionTimeout (limits.connectionTimeoutMs)
              .withNumRedirectsToFollow (0);

        // Unregisters the stream however the request ends, under the lock a
        // cancel takes and before the stream goes, so a cancel from the
        // watchdog never reaches a stream that is gone.
        struct ActiveStream
        {
            Checker& checker;

            ActiveStream (Checker& c, juce::WebInputStream& s) : checker (c)
            {
                const juce::ScopedLock lock (checker.streamLock);
                checker.activeStream = &s;
            }

            ~ActiveStream()
            {
                const juce::ScopedLock lock (checker.streamLock);
                checker.activeStream = nullptr;
            }
        };

        const ActiveStream registration (*this, stream);

        // Registered first: a cancel either finds the stream or sets the stop
        // request before this reads it.
        if (self.stopRequested)
            return Hop::failed;

        ExitListener listener (self);

        if (! stream.connect (&listener) || stream.isError())
            return Hop::failed;

        const auto status = stream.getStatusCode();

        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        {
            redirectTarget = resolveRedirect (address, stream.getResponseHeaders()["Location"]);
            return redirectTarget.isEmpty() ? Hop::failed : Hop::redirected;
        }

        if (status != 200)
            return Hop::failed;

        juce::HeapBlock<char> chunk ((size_t) limits.readChunkBytes);

        while (body.getDataSize() <= (size_t) limits.maxReplyBytes)
        {
            const auto got = stream.read (chunk.get(), limits.readChunkBytes);

            if (got <= 0)
                break;

            body.write (chunk.get(), (size_t) got);

            if (self.stopRequested)
                break;
        }

        // After a broken transfer the framework still reports a connection:
        // the error state decides.
        return stream.isError() ? Hop::failed : Hop::answered;
    }

    void Checker::store (const UpdateInfo& info)
    {
        if (settings == nullptr)
            return;

        // Keyed by the product the request was made for.
        const auto key = [&] (const char* name) { return keyPrefix + info.productId + "." + name; };

        settings->write ({ { key ("latest"), info.latest },
                           { key ("page"), info.page },
                           { key ("download"), info.download },
                           { key ("checkedAt"), juce::String (info.checkedAtMs) } });
    }

    void Checker::scheduleNext (bool ok)
    {
        juce::int64 next = 0;
        int failures = 0;
        std::shared_ptr<KeptSchedule> kept;
        {
            const juce::ScopedLock lock (stateLock);

            if (ok)
            {
                consecutiveFailures = 0;
                nextAttemptMs = 0;
            }
            else
            {
                const auto before = consecutiveFailures;
                consecutiveFailures = std::min (before + 1, maxCountedFailures);

                const auto delay = std::min (firstBackOffMs << std::min (before, maxDoublings), longestBackOffMs);
                const auto jitter = jitterRandom.nextInt ((int) (delay / 4 + 1)); // 0 to a quarter
                nextAttemptMs = nowMs() + delay + jitter;
            }

            next = nextAttemptMs;
            failures = consecutiveFailures;
            kept = keptSchedule;
        }

        if (kept != nullptr)
        {
            const std::lock_guard<std::mutex> lock (kept->lock);
            kept->nextAttemptMs = next;
            kept->consecutiveFailures = failures;
        }
    }
}
