#include "CheckerTestAccess.h"
#include "LoopbackHttpServer.h"
#include "support/TempHome.h"

#include "updates/Checker.h"

#include <gtest/gtest.h>

#include <cstdlib>

using ostrel::updates::Checker;

// The switch in a settings file that cannot be read is unknown, and an
// unknown switch is no consent: no request goes out and the file stays as it is.
TEST (CheckerSettings, AnUnreadableSettingsFileSendsNoRequestAndIsLeftAsItIs)
{
    TempHome home;
    ::unsetenv ("OSTREL_NO_UPDATE_CHECK");
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    LoopbackHttpServer server ([] (const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::response (200, R"({"latest":"2.0.1"})");
    });

    // Checks switched off, then one byte of the file damaged.
    const auto file = home.path().getChildFile (".config/Ostrel Audio/OstrelUI.settings");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const std::string damaged = "<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"0\"/>"
                                "<VALUE name=\"updates.pelorbank.latest\" val=\"1.\xff\"/></PROPERTIES>";
    ASSERT_TRUE (file.replaceWithData (damaged.data(), damaged.size()));

    {
        auto checker = std::make_shared<Checker>();
        checker->setIdentity ("pelorbank", "1.0.5", juce::String (server.url ("/api/updates")));
        checker->loadCached();
        EXPECT_FALSE (checker->maybeCheck());
        EXPECT_FALSE (ostrel::updates::CheckerTestAccess::isBusy (*checker)) << "a check started, whose request may come later";
    }

    EXPECT_TRUE (server.requests().empty());
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == juce::MemoryBlock (damaged.data(), damaged.size()));
}
