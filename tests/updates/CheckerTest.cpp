/*
 * Runs the update checker against a loopback HTTP server, with a fresh home directory for each
 * test, and follows every path a check can take. Tests cover the request it sends, how a good
 * reply is announced, stored in the shared settings file and read back, and how failed, oversized
 * or redirected replies are refused and backed off. Other tests show how the daily gate, the
 * switches and the identity keep a check from starting. maybeCheck starts a check on threads of
 * its own, and CheckerTestAccess waits for it to end and reads its failure count and next attempt
 * time. Further tests cover cancelling, letting go mid-request, shutdown through
 * updateThreads::finishAll, racing callers and thread priorities.
 */
#include "CheckerTestAccess.h"
#include "LoopbackHttpServer.h"
#include "support/TempHome.h"

#include "updates/Checker.h"
#include "updates/ServiceAddress.h"
#include "updates/UpdateThreads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>
#include <vector>
#include <cstdlib>

using namespace ostrel::updates;
using corvane::ui::detail::SharedSettingsFile;
using Server = LoopbackHttpServer;
using Access = CheckerTestAccess;
using Clock = std::chrono::steady_clock;

namespace
{
    // Every checker that makeChecker builds uses this product and the version below, and both
    // appear in the expected query string and in the settings keys.
    constexpr const char* product = "pelorbank";
    constexpr const char* version = "1.0.5";
    // One day in milliseconds. The day-gate test stores times at offsets around it, and the
    // failure tests store a result two of these old.
    constexpr juce::int64 dayMs = 86'400'000;

    // The latest version and the linux download have spaces around them. The success test expects
    // both trimmed, and expects the linux download, not the win one, to be kept.
    const std::string goodReply =
        R"({"latest":" 2.0.1 ","page":"https://ostrel.example/news","download":{"linux":" https://ostrel.example/p.tar.gz ","win":"https://ostrel.example/p.exe"}})";

    // Builds the key a result field is stored under, for example updates.<product>.latest, so
    // tests can seed or read the settings directly.
    juce::String key (const char* name) { return juce::String ("updates.") + product + "." + name; }

    // Limits a check reaches only after every wait of the test has given up.
    constexpr int beyondTheTestsWaits = 2 * test_waits::generousMs;

    double msSince (Clock::time_point start)
    {
        // Uses the steady clock, so a change to the wall clock during a test cannot skew the
        // timing checks.
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // The threads of this process, by id.
    std::set<pid_t> threadIds()
    {
        // This is a snapshot only: a listed thread may end before it is used, which the priority
        // test detects through errno.
        std::set<pid_t> ids;

        // Each directory under /proc/self/task is named by the id of one thread of this process.
        // The listing is not recursive.
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                juce::File::findDirectories))
            ids.insert ((pid_t) entry.getFile().getFileName().getIntValue());

        return ids;
    }

    // Every test runs with its own HOME, checks switched on and no proxy
    // between the checker and the loopback server.
    class CheckerTest : public ::testing::Test
    {
    protected:
        // Runs before each test, so checks may run and loopback requests are not sent through a
        // proxy taken from the environment.
        void SetUp() override
        {
            ::unsetenv ("OSTREL_NO_UPDATE_CHECK");
            ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        }

        // A case that sets the switch cannot leave it set for later tests.
        void TearDown() override { ::unsetenv ("OSTREL_NO_UPDATE_CHECK"); }

        // With an empty endpoint the checker cannot send a request. Tests that only read the cache
        // or drive the back-off use that.
        static std::shared_ptr<Checker> makeChecker (const std::string& endpoint)
        {
            auto checker = std::make_shared<Checker>();
            checker->setIdentity (product, version, juce::String (endpoint));
            return checker;
        }

        // Writes a previous result into the settings file, as another process would have.
        static void storeEarlierResult (const juce::String& latest, juce::int64 checkedAtMs)
        {
            // The values go through the same shared settings that a checker's loadCached reads
            // from.
            auto settings = SharedSettingsFile::get();
            auto* user = settings->getUserSettings();
            user->setValue (key ("latest"), latest);
            user->setValue (key ("page"), "https://ostrel.example/old");
            // An empty download stands for an earlier result that had no download.
            user->setValue (key ("download"), "");
            // Stored as decimal text in milliseconds. The day gate measures from this time.
            user->setValue (key ("checkedAt"), juce::String (checkedAtMs));
        }

        static bool runOneCheck (Checker& checker)
        {
            // A refused start returns false here and not a timeout, so callers can tell a check
            // that never started from one that ran.
            if (! checker.maybeCheck())
                return false;

            // True only if the check's threads went idle within the test's wait.
            return Access::waitUntilIdle (checker);
        }

        // Lives as long as the fixture, so the settings file stays in place across the several
        // checkers that one test makes.
        TempHome home;
    };
}

TEST_F (CheckerTest, RequestCarriesTheQueryInOrderAndAcceptsJson)
{
    Server server ([] (const Server::Request&) { return Server::response (200, goodReply); });
    auto checker = makeChecker (server.url ("/api/updates"));
    // The check has ended before the recorded requests are read, so its request is already there.
    ASSERT_TRUE (runOneCheck (*checker));

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    // The expected target fixes both the order of the parameters (product, platform, version) and
    // their values, with platform linux on this build.
    EXPECT_EQ (requests[0].target, "/api/updates?product=pelorbank&platform=linux&version=1.0.5");

    // Every Accept header is returned, so the size check also rules out a duplicate header.
    const auto accepts = requests[0].headerValues ("Accept");
    ASSERT_EQ (accepts.size(), 1u);
    EXPECT_EQ (accepts[0], "application/json");
}

TEST_F (CheckerTest, IdentityTextsAreEncodedNotInjected)
{
    Server server ([] (const Server::Request&) { return Server::response (200, goodReply); });
    auto checker = std::make_shared<Checker>();
    // The product contains a space, and the version tries to append a second platform parameter.
    // Both must arrive as encoded text.
    checker->setIdentity ("pelor bank", "1.0&platform=win", juce::String (server.url ("/api/updates")));
    ASSERT_TRUE (runOneCheck (*checker));

    const auto target = server.requests().at (0).target;
    EXPECT_EQ (target.find ("&platform=win"), std::string::npos) << target;
    EXPECT_EQ (target.find (' '), std::string::npos) << target;
    // The real platform parameter follows the product. Only the 1.0 of the version is readable,
    // because its ampersand and the rest are encoded.
    EXPECT_NE (target.find ("&platform=linux&version=1.0"), std::string::npos) << target;
}

TEST_F (CheckerTest, SuccessIsAnnouncedStoredAndReadBackByANewChecker)
{
    Server server ([] (const Server::Request&) { return Server::response (200, goodReply); });

    // Counts change notifications, which is how the checker announces a new result.
    struct Listener : juce::ChangeListener
    {
        int calls = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    } listener;

    const auto before = juce::Time::currentTimeMillis();
    UpdateInfo result;
    {
        auto checker = makeChecker (server.url ("/api/updates"));
        checker->addChangeListener (&listener);
        ASSERT_TRUE (runOneCheck (*checker));

        // Change notifications are delivered later, through the message loop, so the test pumps
        // until the callback has run.
        test_waits::pumpUntil ([&] { return listener.calls != 0; });

        // One successful check gives exactly one announcement.
        EXPECT_EQ (listener.calls, 1);
        checker->removeChangeListener (&listener);

        result = checker->getLastResult();
        EXPECT_EQ (result.latest, "2.0.1");
        EXPECT_EQ (result.page, "https://ostrel.example/news");
        // Of the two downloads in the reply, the linux one is kept, with its spaces trimmed.
        EXPECT_EQ (result.download, "https://ostrel.example/p.tar.gz");
        // checkedAtMs is taken during the check, so it lies between the two clock readings around
        // it.
        EXPECT_GE (result.checkedAtMs, before);
        EXPECT_LE (result.checkedAtMs, juce::Time::currentTimeMillis());
        EXPECT_EQ (Access::failures (*checker), 0);
        // A success clears the failure count and leaves no time for a next attempt.
        EXPECT_EQ (Access::nextAttemptMs (*checker), 0);
    } // the checker and the settings are released: the file is written

    {
        const auto file = home.path().getChildFile (".config/Ostrel Audio/OstrelUI.settings");
        // A separate PropertiesFile with the same storage options reads the file as another
        // process would see it.
        juce::PropertiesFile onDisk (file, SharedSettingsFile::storageOptions());
        EXPECT_EQ (onDisk.getValue (key ("latest")), "2.0.1");
        EXPECT_EQ (onDisk.getValue (key ("page")), "https://ostrel.example/news");
        EXPECT_EQ (onDisk.getValue (key ("download")), "https://ostrel.example/p.tar.gz");
        EXPECT_EQ (onDisk.getValue (key ("checkedAt")), juce::String (result.checkedAtMs));
    }

    // This checker has no address, so it reads only the cache. The identity it was given must come
    // back in the cached result.
    auto next = makeChecker ("");
    next->loadCached();
    const auto cached = next->getLastResult();
    EXPECT_EQ (cached.latest, result.latest);
    EXPECT_EQ (cached.page, result.page);
    EXPECT_EQ (cached.download, result.download);
    EXPECT_EQ (cached.checkedAtMs, result.checkedAtMs);
    EXPECT_EQ (cached.productId, product);
    EXPECT_EQ (cached.currentVersion, version);
}

TEST_F (CheckerTest, CachedTextsAreCleanedOnLoad)
{
    {
        auto settings = SharedSettingsFile::get();
        auto* user = settings->getUserSettings();
        // The stored latest has extra bytes around the version and a space after it. Loading must
        // reduce it to 2.0.
        user->setValue (key ("latest"), juce::String::fromUTF8 ("\xe2\x80\x8f\x1b" "2.0\xe2\x80\xae "));
        // A page on plain http is dropped on load, while the download on https is kept.
        user->setValue (key ("page"), "http://ostrel.example/news");
        user->setValue (key ("download"), "https://ostrel.example/p.tar.gz");
        // The text has junk after its digits. The expectation of 12 shows that the leading digits
        // are used.
        user->setValue (key ("checkedAt"), "12x");
    }

    auto checker = makeChecker ("");
    checker->loadCached();
    const auto cached = checker->getLastResult();
    EXPECT_EQ (cached.latest, "2.0");
    EXPECT_EQ (cached.page, "");
    EXPECT_EQ (cached.download, "https://ostrel.example/p.tar.gz");
    EXPECT_EQ (cached.checkedAtMs, 12);
}

TEST_F (CheckerTest, FailedRepliesKeepTheLastResultAndBackOff)
{
    // A valid object padded to more than 20000 bytes, for the size-limit case.
    const auto padded = std::string (R"({"latest":"9.9"})") + std::string (20000, ' ');
    // Valid JSON nested 21 levels deep, counting the outer object, for the depth-limit case.
    std::string nested = R"({"latest":"9.9","x":)" + std::string (20, '[') + std::string (20, ']') + "}";

    struct Case
    {
        const char* name;
        const char* path;
        Server::Reply reply;
    };

    Server::Reply shortBody = Server::response (200, R"({"latest":"9.9"})");
    shortBody.head = "HTTP/1.1 200 OK\r\nContent-Length: 400\r\nConnection: close\r\n\r\n"; // promises more than it sends

    // Where a reply names 9.9, a stored latest still at 1.0.4 afterwards shows that the reply was
    // refused.
    const Case cases[] = {
        { "not found", "/api/updates", Server::response (404, R"({"latest":"9.9"})") },
        { "server error", "/api/updates", Server::response (500, R"({"latest":"9.9"})") },
        { "not json", "/api/updates", Server::response (200, "<html>9.9</html>") },
        { "an array", "/api/updates", Server::response (200, R"(["9.9"])") },
        { "empty body", "/api/updates", Server::response (200, "") },
        { "no version", "/api/updates", Server::response (200, R"({"page":"https://ostrel.example/p"})") },
        { "blank latest", "/api/updates", Server::response (200, R"({"latest":"  ","version":"9.9"})") },
        { "oversize", "/api/updates", Server::response (200, padded) },
        { "invalid utf-8", "/api/updates", Server::response (200, "{\"latest\":\"9.9\xff\"}") },
        { "deep nesting", "/api/updates", Server::response (200, nested) },
        { "broken transfer", "/api/updates", shortBody },
        { "three redirects", "/hop3", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Server server ([&] (const Server::Request& request)
        {
            // The three hops end at a good reply, so that case fails only on the number of hops.
            // The next test shows that two hops are followed.
            if (request.path == "/hop3") return Server::redirect ("/hop2");
            if (request.path == "/hop2") return Server::redirect ("/hop1");
            if (request.path == "/hop1") return Server::redirect ("/api/updates");
            // The final reply in the redirect case would succeed on its own.
            if (std::string (c.path) == "/hop3") return Server::response (200, R"({"latest":"9.9"})");
            return c.reply;
        });

        // A result two days old makes the check due and gives it an earlier result to keep.
        storeEarlierResult ("1.0.4", juce::Time::currentTimeMillis() - 2 * dayMs);
        auto checker = makeChecker (server.url (c.path));
        checker->loadCached();

        // Read before the check starts, so the lower bound on the back-off cannot lie after the
        // moment it was scheduled.
        const auto started = Access::nowMs();
        ASSERT_TRUE (runOneCheck (*checker));
        // At least one request, because the redirect case sends several.
        EXPECT_GE (server.requests().size(), 1u);

        EXPECT_EQ (checker->getLastResult().latest, "1.0.4");
        EXPECT_EQ (Access::failures (*checker), 1);
        // The first failure waits at least a minute, and jitter can only add to that.
        EXPECT_GE (Access::nextAttemptMs (*checker), started + 60'000);

        // Backing off: no new request.
        EXPECT_FALSE (checker->maybeCheck());

        // Releasing the checker before the settings are read shows that the old result was kept on
        // disk, not just in memory.
        checker.reset();
        auto settings = SharedSettingsFile::get();
        EXPECT_EQ (settings->getUserSettings()->getValue (key ("latest")), "1.0.4");
    }
}

TEST_F (CheckerTest, TwoRedirectsAreFollowed)
{
    Server server ([] (const Server::Request& request)
    {
        if (request.path == "/hop2") return Server::redirect ("/hop1");
        if (request.path == "/hop1") return Server::redirect ("/api/updates");
        return Server::response (200, goodReply);
    });

    auto checker = makeChecker (server.url ("/hop2"));
    ASSERT_TRUE (runOneCheck (*checker));
    EXPECT_EQ (checker->getLastResult().latest, "2.0.1");
    // The two hops and the final reply each reach the server: three requests.
    EXPECT_EQ (server.requests().size(), 3u);
}

TEST_F (CheckerTest, RedirectsGoOnlyWhereARequestMay)
{
    // Stands for a machine elsewhere, reached over plain http.
    Server elsewhere ([] (const Server::Request&) { return Server::response (200, goodReply); }, "127.0.0.2");
    // The refused targets reuse this port, so only the host, the scheme or the user part differs.
    const auto port = std::to_string (elsewhere.port());

    const std::string refused[] = {
        elsewhere.url ("/api/updates"),
        "ftp://127.0.0.1:" + port + "/api/updates",
        "gopher://127.0.0.1:" + port + "/",
        "file:///etc/passwd",
        "http://user@127.0.0.1:" + port + "/api/updates",
    };

    for (const auto& target : refused)
    {
        SCOPED_TRACE (target);

        Server server ([&] (const Server::Request&) { return Server::redirect (target); });
        auto checker = makeChecker (server.url ("/api/updates"));
        ASSERT_TRUE (runOneCheck (*checker));

        // A refused redirect counts as one failure and gives no result. Only the first request
        // reaches the server.
        EXPECT_TRUE (checker->getLastResult().latest.isEmpty());
        EXPECT_EQ (Access::failures (*checker), 1);
        EXPECT_EQ (server.requests().size(), 1u);
    }

    // Checked after all the cases, so none of them followed the redirect to the other host.
    EXPECT_TRUE (elsewhere.requests().empty());

    // To this machine over plain http, with a path beside the first and a
    // fragment, is followed.
    Server server ([] (const Server::Request& request)
    {
        // This relative target resolves beside /api/old to /api/updates. The fragment is not part
        // of the path the server sees.
        if (request.path == "/api/old") return Server::redirect ("updates#now");
        return Server::response (200, goodReply);
    });

    auto checker = makeChecker (server.url ("/api/old"));
    ASSERT_TRUE (runOneCheck (*checker));
    EXPECT_EQ (checker->getLastResult().latest, "2.0.1");
    ASSERT_EQ (server.requests().size(), 2u);
    EXPECT_EQ (server.requests()[1].path, "/api/updates");
}

TEST_F (CheckerTest, TricklingServerIsCancelledByTheRequestWatchdog)
{
    // The whole reply would take over six minutes at this pace.
    Server::Reply trickle;
    // The length is honest, so nothing but elapsed time can end this transfer early.
    trickle.head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n";
    trickle.body = R"({"latest":"9.9","pad":")" + std::string (100000 - 25, 'x') + "\"}";
    trickle.bodyByteDelayMs = 4; // about 250 bytes/s: above curl's low-speed limit

    Server server ([&] (const Server::Request&) { return trickle; });
    auto checker = makeChecker (server.url ("/api/updates"));
    // A 700 ms watchdog is far shorter than the reply would take.
    checker->limits.requestTimeoutMs = 700;
    // The transport's own limits lie beyond the test's wait: only the
    // watchdog can end this request in time.
    checker->limits.connectionTimeoutMs = beyondTheTestsWaits;

    const auto start = Clock::now();
    ASSERT_TRUE (checker->maybeCheck());
    ASSERT_TRUE (Access::waitUntilIdle (*checker));

    EXPECT_GE (msSince (start), checker->limits.requestTimeoutMs) << "ended before the watchdog's limit";
    // The client hung up, so the transfer was cut off and not run to the end.
    EXPECT_TRUE (test_waits::waitUntil ([&] { return server.clientHungUp(); })) << "the client left mid-reply";
    EXPECT_TRUE (checker->getLastResult().latest.isEmpty());
    EXPECT_EQ (Access::failures (*checker), 1);
}

TEST_F (CheckerTest, LettingGoMidRequestNeitherWaitsNorFreesWhatTheWorkerUses)
{
    Server::Reply hold;
    hold.hold = true;
    Server server ([&] (const Server::Request&) { return hold; });

    // Only the server ends this request: the transport's limits and the
    // watchdog's lie beyond the test's waits.
    auto checker = makeChecker (server.url ("/api/updates"));
    checker->limits.connectionTimeoutMs = checker->limits.requestTimeoutMs = beyondTheTestsWaits;
    ASSERT_TRUE (checker->maybeCheck());
    EXPECT_FALSE (checker->maybeCheck()); // one check at a time
    // The server holds the request before the checker is let go, so the worker is already inside
    // the transfer.
    ASSERT_TRUE (server.waitForRequests (1));

    // Letting go returns while the request is still held, and the check
    // keeps its checker.
    const std::weak_ptr<Checker> watch = checker;
    // The running check holds its own reference. Dropping the test's pointer neither blocks nor
    // destroys the checker.
    checker.reset();
    EXPECT_FALSE (watch.expired());
    // The server sees no hang-up, so letting go did not cancel the request.
    EXPECT_FALSE (server.clientHungUp());

    // Once the request ends, the check lets go of its checker.
    server.endHeld();
    EXPECT_TRUE (test_waits::waitUntil ([&] { return watch.expired(); }));
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (CheckerTest, ChecksStillRunningAtShutdownAreCancelledAndJoined)
{
    // Takes the request and never answers: only a cancel ends it before the
    // transport's own limits or the watchdog's.
    Server::Reply hold;
    hold.hold = true;
    Server server ([&] (const Server::Request&) { return hold; });

    auto checker = makeChecker (server.url ("/api/updates"));
    checker->limits.connectionTimeoutMs = checker->limits.requestTimeoutMs = beyondTheTestsWaits;
    ASSERT_TRUE (checker->maybeCheck());
    ASSERT_TRUE (server.waitForRequests (1));

    const std::weak_ptr<Checker> watch = checker;
    // The checker is let go first, so only the running check keeps it alive until finishAll.
    checker.reset();

    // A shutdown that waited for the request's limits would take them whole.
    const auto start = Clock::now();
    // Cancels the held request and joins the check's threads, as the test's name states.
    updateThreads::finishAll();
    // Half of the limits, which is far less than waiting out either limit would take.
    EXPECT_LT (msSince (start), beyondTheTestsWaits / 2);
    // Joining the threads released the last reference to the checker.
    EXPECT_TRUE (watch.expired());

    EXPECT_TRUE (test_waits::waitUntil ([&] { return server.clientHungUp(); }));
}

// A cancel and a shutdown wait for the check's threads to act on it; a thread
// of low priority can wait seconds for its turn on a busy machine.
TEST_F (CheckerTest, AChecksThreadsRunAtThePriorityOfTheThreadThatStartedIt)
{
    Server::Reply hold;
    hold.hold = true;
    Server server ([&] (const Server::Request&) { return hold; });
    auto checker = makeChecker (server.url ("/api/updates"));

    // Taken before the check starts, so the threads it starts can be told apart.
    const auto before = threadIds();
    ASSERT_TRUE (checker->maybeCheck());
    ASSERT_TRUE (server.waitForRequests (1)); // the worker and its watchdog run

    // On Linux, getpriority with PRIO_PROCESS and a thread id reads that thread's nice value. The
    // gettid syscall gives this thread's own id.
    const int own = getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid));
    int started = 0;

    for (const auto id : threadIds())
    {
        if (before.count (id) != 0)
            continue;

        // getpriority can return -1 as a valid value, so errno is cleared to tell a failure from a
        // result.
        errno = 0;
        const int priority = getpriority (PRIO_PROCESS, (id_t) id);

        if (errno == 0) // else it has ended meanwhile
        {
            ++started;
            EXPECT_EQ (priority, own) << "thread " << id;
        }
    }

    // A lower bound: any other new thread is checked as well and counted here.
    EXPECT_GE (started, 3) << "the check's worker and watchdog, the server's connection";

    // Cancelling ends the held request, so the test does not wait for the limits.
    checker->cancel();
    EXPECT_TRUE (Access::waitUntilIdle (*checker));
}

TEST_F (CheckerTest, RacingCallersStartOneRequestAndAReaderEndsOnItsResult)
{
    // Several threads ask at the same moment: only one may replace the worker.
    Server::Reply slow = Server::response (200, goodReply);
    // One millisecond per byte of the body keeps the check running long enough for the reader
    // below to overlap it.
    slow.bodyByteDelayMs = 1;
    Server server ([&] (const Server::Request&) { return slow; });

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        storeEarlierResult ("1.0.4", 0); // never checked: due
        const auto before = server.requests().size();
        auto checker = makeChecker (server.url ("/api/updates"));
        checker->loadCached();

        constexpr int callers = 8;
        // ready and go hold the callers back until all are running, so their maybeCheck calls come
        // as close together as possible.
        std::atomic<int> ready { 0 }, started { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;

        for (int i = 0; i < callers; ++i)
            threads.emplace_back ([&]
            {
                ++ready;
                while (! go.load())
                    std::this_thread::yield();
                if (checker->maybeCheck())
                    ++started;
            });

        while (ready.load() < callers)
            std::this_thread::yield();
        go = true;

        for (auto& t : threads)
            t.join();
        // Of the eight racing calls, exactly one starts a check.
        EXPECT_EQ (started.load(), 1);

        // The window reloads the stored result while the worker stores the new one.
        std::thread reader ([&]
        {
            // Loops only while the check is busy, so its reloads overlap the worker's store. The
            // result read at the end must still be the new one.
            while (Access::isBusy (*checker))
            {
                checker->loadCached();
                (void) checker->getLastResult();
            }
        });
        ASSERT_TRUE (Access::waitUntilIdle (*checker));
        reader.join();
        // Each round adds exactly one request to the server's running total.
        EXPECT_EQ (server.requests().size() - before, 1u);
        EXPECT_EQ (checker->getLastResult().latest, "2.0.1");
    }
}

TEST_F (CheckerTest, BackOffDoublesFromAMinuteToSixHoursWithQuarterJitter)
{
    auto checker = makeChecker ("");
    const juce::int64 minute = 60'000;
    // Delays in minutes after each successive failure: they double from 1 and are capped at 360,
    // which is six hours.
    const juce::int64 expectedDelays[] = { 1, 2, 4, 8, 16, 32, 64, 128, 256, 360, 360, 360 };

    for (size_t i = 0; i < std::size (expectedDelays); ++i)
    {
        const auto delay = expectedDelays[i] * minute;
        const auto before = Access::nowMs();
        Access::scheduleNext (*checker, false);
        const auto after = Access::nowMs();
        const auto next = Access::nextAttemptMs (*checker);

        // Jitter adds at most a quarter of the delay. For 256 minutes that allows up to 320
        // minutes after the call.
        EXPECT_GE (next, before + delay) << i;
        EXPECT_LE (next, after + delay + delay / 4) << i;
        EXPECT_EQ (Access::failures (*checker), (int) i + 1);
    }

    // Ten more failures would take the count from 12 to 22, but the expectation shows it stops at
    // 16.
    for (int i = 0; i < 10; ++i)
        Access::scheduleNext (*checker, false);
    EXPECT_EQ (Access::failures (*checker), 16);

    // A success resets both the count and the next attempt.
    Access::scheduleNext (*checker, true);
    EXPECT_EQ (Access::failures (*checker), 0);
    EXPECT_EQ (Access::nextAttemptMs (*checker), 0);

    // The first delay's jitter covers 0 to 15 s.
    juce::int64 smallest = std::numeric_limits<juce::int64>::max(), largest = 0;
    // A quarter of the first delay is 15000 ms, so 400 samples should spread over nearly the whole
    // range from 0 to 15000.
    for (int i = 0; i < 400; ++i)
    {
        const auto before = Access::nowMs();
        Access::scheduleNext (*checker, false);
        const auto jitter = Access::nextAttemptMs (*checker) - before - minute;
        smallest = std::min (smallest, jitter);
        largest = std::max (largest, jitter);
        Access::scheduleNext (*checker, true);
    }

    EXPECT_GE (smallest, 0);
    EXPECT_LT (smallest, 3000);
    EXPECT_GT (largest, 12000);
    // 50 ms of slack covers the time that passes between reading before and the scheduling.
    EXPECT_LE (largest, 15000 + 50);
}

TEST_F (CheckerTest, ADaySinceTheLastSuccessGatesTheNextCheck)
{
    struct Case { const char* name; juce::int64 checkedAgoMs; bool starts; };

    // A minute short of a day is still inside the gate. A check starts after the day has passed,
    // when the stored time lies in the future, or when the time is 0.
    const Case cases[] = {
        { "just now", 0, false },
        { "a minute short of a day", dayMs - 60'000, false },
        { "a day and a second", dayMs + 1000, true },
        { "an hour in the future", -3'600'000, true },
        { "never", std::numeric_limits<juce::int64>::min(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Server server ([] (const Server::Request&) { return Server::response (200, goodReply); });

        // The never case stores 0 rather than subtracting the minimum, which would overflow.
        const auto checkedAt = c.checkedAgoMs == std::numeric_limits<juce::int64>::min()
                                   ? 0 : juce::Time::currentTimeMillis() - c.checkedAgoMs;
        storeEarlierResult ("1.0.4", checkedAt);

        auto checker = makeChecker (server.url ("/api/updates"));
        checker->loadCached();

        // Where the gate holds, runOneCheck returns false because maybeCheck refused, not because
        // of a timeout.
        EXPECT_EQ (runOneCheck (*checker), c.starts);
        EXPECT_EQ (server.requests().size(), c.starts ? 1u : 0u);
        EXPECT_EQ (checker->getLastResult().latest, c.starts ? "2.0.1" : "1.0.4");
    }
}

TEST_F (CheckerTest, SwitchedOffChecksMakeNoRequestAndChangeNothing)
{
    struct Case { const char* name; const char* environment; bool settingOn; const char* address; };

    // The variable switches checks off whenever it is present, even when empty or set to 0. Only
    // its absence lets them run.
    const Case cases[] = {
        { "variable present and empty", "", true, "/api/updates" },
        { "variable set", "1", true, "/api/updates" },
        { "variable set to 0 still counts", "0", true, "/api/updates" },
        { "setting off", nullptr, false, "/api/updates" },
        { "no service address", nullptr, true, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Server server ([] (const Server::Request&) { return Server::response (200, goodReply); });

        if (c.environment != nullptr)
            ::setenv ("OSTREL_NO_UPDATE_CHECK", c.environment, 1);
        else
            ::unsetenv ("OSTREL_NO_UPDATE_CHECK");

        // The setting is on in every case but one, so each switch is tested on its own.
        SharedSettingsFile::get()->getUserSettings()->setValue ("checkForUpdates", c.settingOn);

        auto checker = makeChecker (c.address != nullptr ? server.url (c.address) : std::string());
        EXPECT_FALSE (checker->maybeCheck());
        // A check refused early must not leave a worker behind.
        EXPECT_FALSE (Access::isBusy (*checker)) << "a check started, whose request may come later";

        EXPECT_TRUE (server.requests().empty());
        EXPECT_EQ (Access::failures (*checker), 0);
        EXPECT_EQ (Access::nextAttemptMs (*checker), 0);
    }

    ::unsetenv ("OSTREL_NO_UPDATE_CHECK");
    // Left on after the loop, like the state each test sets up.
    SharedSettingsFile::get()->getUserSettings()->setValue ("checkForUpdates", true);
}

TEST_F (CheckerTest, MissingIdentityOrUnsafeAddressStartsNoCheck)
{
    Server server ([] (const Server::Request&) { return Server::response (200, goodReply); });
    const auto loopback = juce::String (server.url ("/api/updates"));
    // An http address on a host outside this machine. The .invalid domain never resolves.
    const auto remoteHttp = juce::String ("http://example.invalid:") + juce::String (server.port()) + "/api/updates";

    struct Case { juce::String productId, version, address; };
    const Case cases[] = {
        { "", version, loopback },
        { product, "", loopback },
        { product, version, remoteHttp },
        { product, version, serviceAddress() }, // this build names no service
    };

    for (const auto& c : cases)
    {
        auto checker = std::make_shared<Checker>();
        checker->setIdentity (c.productId, c.version, c.address);
        // Each case is refused at the start, before any request is made.
        EXPECT_FALSE (checker->maybeCheck()) << c.address;
    }

    EXPECT_TRUE (server.requests().empty());
}

TEST_F (CheckerTest, SharedCheckerLivesWhileHeld)
{
    // getShared returns the same checker while anyone holds it. Once every reference is gone the
    // checker is destroyed, and a later call still returns a checker.
    auto first = Checker::getShared();
    auto second = Checker::getShared();
    EXPECT_EQ (first, second);

    const std::weak_ptr<Checker> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (watch.expired());
    EXPECT_NE (Checker::getShared(), nullptr);
}
