#include "corvane/ui/SharedSettingsFile.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using corvane::ui::detail::SharedSettingsFile;

TEST (SharedSettingsFile, UnwrittenKeyIsTrueAndFalsePersistsIntoTheNextInstance)
{
    TempHome home;
    const auto expectedFile = home.path().getChildFile (".config/Ostrel Audio/OstrelUI.settings");

    {
        auto settings = SharedSettingsFile::get();
        EXPECT_TRUE (settings->getBool ("showTooltips"));

        settings->getUserSettings()->setValue ("showTooltips", false);
        EXPECT_FALSE (settings->getBool ("showTooltips"));
        EXPECT_TRUE (settings->getBool ("checkForUpdates"));
    } // the last holder lets go: pending changes are saved

    ASSERT_TRUE (expectedFile.existsAsFile());
    const auto xml = juce::parseXML (expectedFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");

    auto reopened = SharedSettingsFile::get();
    EXPECT_EQ (reopened->getUserSettings()->getFile(), expectedFile);
    EXPECT_FALSE (reopened->getBool ("showTooltips"));
    EXPECT_EQ (reopened->getUserSettings()->getValue ("showTooltips"), "0");
}

TEST (SharedSettingsFile, UnreadableFileReadsAsEmptySettings)
{
    TempHome home;
    const auto file = home.path().getChildFile (".config/Ostrel Audio/OstrelUI.settings");
    ASSERT_TRUE (file.create());
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\""));

    auto settings = SharedSettingsFile::get();
    EXPECT_TRUE (settings->getBool ("showTooltips"));
}

TEST (SharedSettingsFile, HoldersShareOneInstanceUntilTheLastLetsGo)
{
    TempHome home;

    auto first = SharedSettingsFile::get();
    auto second = SharedSettingsFile::get();
    EXPECT_EQ (first, second);

    const std::weak_ptr<SharedSettingsFile> watch = first;
    first.reset();
    EXPECT_FALSE (watch.expired());
    second.reset();
    EXPECT_TRUE (watch.expired());

    // A fresh instance reads the file again.
    auto third = SharedSettingsFile::get();
    EXPECT_NE (third, nullptr);
    EXPECT_TRUE (third->getBool ("showTooltips"));
}

TEST (SharedSettingsFile, ConcurrentFirstGetsMakeOneInstanceWithOneSetOfFiles)
{
    TempHome home;
    constexpr int threadCount = 8;

    for (int round = 0; round < 20; ++round)
    {
        std::vector<std::shared_ptr<SharedSettingsFile>> got (threadCount);
        std::vector<juce::PropertiesFile*> userFiles (threadCount, nullptr);
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < threadCount; ++i)
            threads.emplace_back ([&, i]
            {
                ++ready;
                while (ready.load() < threadCount)
                    std::this_thread::yield();

                got[(size_t) i] = SharedSettingsFile::get();
                userFiles[(size_t) i] = got[(size_t) i]->getUserSettings();
            });

        for (auto& t : threads)
            t.join();

        for (int i = 1; i < threadCount; ++i)
        {
            ASSERT_EQ (got[(size_t) i], got[0]) << "round " << round;
            ASSERT_EQ (userFiles[(size_t) i], userFiles[0]) << "round " << round;
        }

        EXPECT_EQ (got[0].use_count(), threadCount);
        // Released here, on the test's message thread.
    }
}
