#include "corvane/ui/SharedSettingsFile.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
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

namespace
{
    // What another process of the same user does: its own view of the file,
    // changed and saved while this process's instance is open.
    void writeAsAnotherProcess (const juce::String& key, const juce::var& value)
    {
        juce::PropertiesFile other (SharedSettingsFile::storageOptions());
        other.setValue (key, value);
        ASSERT_TRUE (other.save());
    }

    juce::String savedValue (const juce::File& file, const juce::String& key)
    {
        juce::PropertiesFile::Options options = SharedSettingsFile::storageOptions();
        juce::PropertiesFile fresh (file, options);
        return fresh.getValue (key, "(absent)");
    }
}

TEST (SharedSettingsFile, AWriteKeepsWhatOtherProcessesWroteMeanwhile)
{
    TempHome home;
    auto settings = SharedSettingsFile::get();
    const auto file = settings->getUserSettings()->getFile();
    ASSERT_TRUE (settings->write ({ { "showTooltips", false } }));

    // The other process turns update checks off; ours then stores a check's
    // result and a tooltip change of its own.
    writeAsAnotherProcess ("checkForUpdates", false);
    ASSERT_TRUE (settings->write ({ { "updates.pelorbank.latest", "1.2.0" }, { "showTooltips", true } }));

    EXPECT_EQ (savedValue (file, "checkForUpdates"), "0");
    EXPECT_EQ (savedValue (file, "updates.pelorbank.latest"), "1.2.0");
    EXPECT_EQ (savedValue (file, "showTooltips"), "1");
    // This process now reads what the other one wrote.
    EXPECT_FALSE (settings->getBool ("checkForUpdates"));
}

TEST (SharedSettingsFile, AWriteWaitsForAnotherProcessHoldingTheLockButNotForEver)
{
    TempHome home;
    auto settings = SharedSettingsFile::get();
    const auto file = settings->getUserSettings()->getFile();
    file.getParentDirectory().createDirectory();

    // Another process holds the lock beside the file (a lock of another open
    // file, as a second process's would be).
    const auto lockPath = file.getSiblingFile (file.getFileName() + ".lock").getFullPathName();
    const int held = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (held, 0);
    ASSERT_EQ (::flock (held, LOCK_EX | LOCK_NB), 0);

    std::atomic<bool> done { false };
    std::thread writer ([&] {
        settings->write ({ { "showTooltips", false } });
        done = true;
    });
    juce::Thread::sleep (150);
    EXPECT_FALSE (done.load()) << "wrote while another process held the lock";
    // A reader of this process is not held up by a writer that waits.
    const auto readStarted = juce::Time::getMillisecondCounterHiRes();
    settings->getBool ("checkForUpdates");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - readStarted, 500.0);
    ::flock (held, LOCK_UN);
    writer.join();
    EXPECT_EQ (savedValue (file, "showTooltips"), "0");

    // A holder that never lets go delays a write by about a second, no more.
    ASSERT_EQ (::flock (held, LOCK_EX | LOCK_NB), 0);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (settings->write ({ { "showTooltips", true } }));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0);
    EXPECT_EQ (savedValue (file, "showTooltips"), "1");
    ::close (held);
}

TEST (SharedSettingsFile, ReadsWhatAnotherProcessWroteButKeepsItsOwnUnsavedChanges)
{
    TempHome home;
    auto settings = SharedSettingsFile::get();
    ASSERT_TRUE (settings->getBool ("checkForUpdates"));

    // Update checks turned off in another process reach this one's next
    // read, even within the same second as this one's own last write.
    ASSERT_TRUE (settings->write ({ { "updates.pelorbank.latest", "1.2.0" } }));
    writeAsAnotherProcess ("checkForUpdates", false);
    EXPECT_FALSE (settings->getBool ("checkForUpdates"));

    // A change of this process that waits to be saved is not read over.
    settings->getUserSettings()->setValue ("showTooltips", false);
    juce::Thread::sleep (20); // a later file time
    writeAsAnotherProcess ("showTooltips", true);
    EXPECT_FALSE (settings->getBool ("showTooltips"));
}

TEST (SharedSettingsFile, AValueWhoseSaveFailedIsKeptAndNoChangeOfAnotherProcessIsLost)
{
    TempHome home;
    auto settings = SharedSettingsFile::get();
    const auto file = settings->getUserSettings()->getFile();
    ASSERT_TRUE (settings->write ({ { "updates.pelorbank.latest", "1.2.0" } }));

    // Nothing can be saved while a folder stands where the file belongs.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (settings->write ({ { "showTooltips", false } }));
    ASSERT_TRUE (file.deleteRecursively());

    // Saving works again; meanwhile another process turned update checks off.
    writeAsAnotherProcess ("checkForUpdates", false);
    ASSERT_TRUE (settings->write ({ { "updates.pelorbank.checkedAt", "7" } }));
    EXPECT_EQ (savedValue (file, "showTooltips"), "0");
    EXPECT_EQ (savedValue (file, "checkForUpdates"), "0");
    EXPECT_EQ (savedValue (file, "updates.pelorbank.checkedAt"), "7");
    EXPECT_EQ (savedValue (file, "updates.pelorbank.latest"), "1.2.0");
}
