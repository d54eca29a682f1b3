#include "support/EditorTestProbe.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "updates/CheckerTestAccess.h"
#include "updates/LoopbackHttpServer.h"

#include "corvane/ui/SharedSettingsFile.h"
#include "updates/Checker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace pelorbank::processor;

// The window's side of the update check: when it asks, and that closing it
// never waits on the network.

namespace
{
using Editor = pelorbank::ui::PelorbankAudioProcessorEditor;
using Server = LoopbackHttpServer;
using ostrel::updates::Checker;
using corvane::ui::detail::SharedSettingsFile;
using Access = ostrel::updates::CheckerTestAccess;

class EditorUpdateCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv ("OSTREL_NO_UPDATE_CHECK");
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    }

    ~EditorUpdateCheck() override { editor.reset(); }

    Editor& open()
    {
        editor.reset (dynamic_cast<Editor*> (processor.createEditor()));
        return *editor;
    }

    // The window's checker, pointed at a test server (the build names no
    // service), with the process's back-off from earlier tests cleared.
    static std::shared_ptr<Checker> windowsChecker (const std::string& address)
    {
        auto checker = Checker::getShared();
        checker->setIdentity ("pelorbank", "1.0.5", juce::String (address));
        Access::scheduleNext (*checker, true);
        return checker;
    }

    TempHome home;
    PelorbankAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};

Server::Reply failure (const Server::Request&) { return Server::response (500, "{}"); }
} // namespace

TEST_F (EditorUpdateCheck, ClosingTheWindowMidHandshakeReturnsAtOnce)
{
    // Accepts the connection and never answers the TLS handshake: the
    // transport's wait there cannot be cancelled.
    auto silent = std::make_unique<Server> ([] (const Server::Request&) { return Server::Reply {}; });

    open();
    auto checker = windowsChecker ("https://127.0.0.1:" + std::to_string (silent->port()) + "/api/updates");
    // Only the connection's end may end the check here: the transport's
    // limits and the watchdog's lie beyond the test's waits.
    checker->limits.connectionTimeoutMs = checker->limits.requestTimeoutMs = 2 * test_waits::generousMs;
    ASSERT_TRUE (checker->maybeCheck());
    ASSERT_TRUE (silent->waitForBytes()); // the handshake has begun

    const std::weak_ptr<Checker> watch = checker;
    checker.reset(); // the window is the last owner outside the check

    // A close that waited for the check would return only once the
    // handshake's time was up, with the check over.
    editor.reset();
    EXPECT_FALSE (watch.expired());

    // The check ends with its connection and lets go of the checker.
    silent.reset();
    EXPECT_TRUE (test_waits::waitUntil ([&] { return watch.expired(); }));
}

TEST_F (EditorUpdateCheck, TheWindowAsksAgainWhileItStaysOpen)
{
    Server server (failure);
    EditorTestProbe probe { open() };
    auto checker = windowsChecker (server.url ("/api/updates"));

    auto& recheck = probe.updateRecheck();
    EXPECT_TRUE (recheck.isTimerRunning());
    EXPECT_LE (recheck.getTimerInterval(), 60000); // no longer than the shortest back-off

    recheck.timerCallback();
    ASSERT_TRUE (server.waitForRequests (1));
    ASSERT_TRUE (Access::waitUntilIdle (*checker));

    // Backing off: the next tick asks nothing.
    recheck.timerCallback();
    EXPECT_FALSE (Access::isBusy (*checker));
    EXPECT_EQ (server.requests().size(), 1u);

    // Once the back-off has passed, the next tick asks again, unless the
    // user has switched checks off meanwhile.
    Access::setNextAttemptMs (*checker, Access::nowMs() - 1);
    SharedSettingsFile::get()->write ({ { "checkForUpdates", false } });
    recheck.timerCallback();
    EXPECT_FALSE (Access::isBusy (*checker));
    EXPECT_EQ (server.requests().size(), 1u);

    SharedSettingsFile::get()->write ({ { "checkForUpdates", true } });
    recheck.timerCallback();
    ASSERT_TRUE (server.waitForRequests (2));
    ASSERT_TRUE (Access::waitUntilIdle (*checker));
    EXPECT_EQ (Access::failures (*checker), 2);
}

TEST_F (EditorUpdateCheck, TheBackOffOutlivesTheLastWindow)
{
    Server server (failure);
    open();

    std::weak_ptr<Checker> first;
    {
        auto checker = windowsChecker (server.url ("/api/updates"));
        ASSERT_TRUE (checker->maybeCheck());
        ASSERT_TRUE (Access::waitUntilIdle (*checker));
        ASSERT_EQ (Access::failures (*checker), 1);
        first = checker;
    }

    editor.reset();
    ASSERT_TRUE (test_waits::waitUntil ([&] { return first.expired(); })) << "the check's thread lets go as it ends";

    // A window opened later gets a new checker, which still backs off.
    open();
    auto again = Checker::getShared();
    again->setIdentity ("pelorbank", "1.0.5", juce::String (server.url ("/api/updates")));
    EXPECT_FALSE (again->maybeCheck());
    EXPECT_FALSE (Access::isBusy (*again));
    EXPECT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (Access::failures (*again), 1);
}
