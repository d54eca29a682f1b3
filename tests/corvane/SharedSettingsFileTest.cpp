#include "corvane/ui/SharedSettingsFile.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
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

    // How many descriptors of this process have the file at `path` open.
    int descriptorsOn (const juce::String& path)
    {
        int count = 0;
        if (DIR* folder = ::opendir ("/proc/self/fd"))
        {
            while (const dirent* entry = ::readdir (folder))
            {
                char target[4096];
                const auto link = std::string ("/proc/self/fd/") + entry->d_name;
                const auto length = ::readlink (link.c_str(), target, sizeof (target) - 1);
                if (length > 0 && path == juce::String::fromUTF8 (target, (int) length))
                    ++count;
            }
            ::closedir (folder);
        }
        return count;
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

    // With the lock's file open, the writer waits for the lock: about a
    // second, far longer than a read.
    ASSERT_TRUE (test_waits::waitUntil ([&] { return descriptorsOn (lockPath) == 2 || done.load(); }));
    // A reader of this process is not held up by a writer that waits.
    settings->getBool ("checkForUpdates");
    EXPECT_FALSE (done.load()) << "the read waited for the write";
    EXPECT_EQ (savedValue (file, "showTooltips"), "(absent)") << "wrote while another process held the lock";
    ::flock (held, LOCK_UN);
    writer.join();
    EXPECT_EQ (savedValue (file, "showTooltips"), "0");

    // A holder that never lets go delays a write by about a second, not for ever.
    ASSERT_EQ (::flock (held, LOCK_EX | LOCK_NB), 0);
    auto write = std::async (std::launch::async, [&] { return settings->write ({ { "showTooltips", true } }); });
    EXPECT_EQ (write.wait_for (std::chrono::milliseconds (test_waits::generousMs)), std::future_status::ready)
        << "the write waits while the lock stays held";
    ::close (held);
    EXPECT_TRUE (write.get());
    EXPECT_EQ (savedValue (file, "showTooltips"), "1");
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
    writeAsAnotherProcess ("showTooltips", true); // a save is a new file: this process sees it changed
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

namespace
{
    const char* const goodSettings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
        "  <VALUE name=\"showTooltips\" val=\"0\"/>\n"
        "  <VALUE name=\"checkForUpdates\" val=\"0\"/>\n"
        "  <VALUE name=\"updates.pelorbank.latest\" val=\"1.2.0\"/>\n"
        "</PROPERTIES>\n";

    juce::File settingsPath (const TempHome& home)
    {
        return home.path().getChildFile (".config/Ostrel Audio/OstrelUI.settings");
    }

    void writeBytes (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    std::string withBytesInsertedInTheVersion (const std::string& inserted)
    {
        std::string text = goodSettings;
        text.insert (text.find ("1.2.0") + 3, inserted);
        return text;
    }

    std::string nestedValue (int depth)
    {
        std::string text = "<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"0\"/><VALUE name=\"layout\">";
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text + "</VALUE></PROPERTIES>";
    }

    // The framework's compressed form: its magic, then a gzip stream of one
    // entry whose value inflates to many megabytes.
    std::string compressedBomb()
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
        {
            juce::GZIPCompressorOutputStream zipped (out, 9);
            zipped.writeInt (1);
            zipped.writeString ("checkForUpdates");
            const std::string chunk (1 << 20, 'a');
            for (int i = 0; i < 32; ++i)
                zipped.write (chunk.data(), chunk.size());
            zipped.writeByte (0);
        }
        return { static_cast<const char*> (out.getData()), out.getDataSize() };
    }

    std::string manyEntries (int count)
    {
        std::string text = "<PROPERTIES>";
        for (int i = 0; i < count; ++i)
            text += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"1\"/>";
        return text + "</PROPERTIES>";
    }

    bool isFifo (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

    // Runs the action on a thread of its own and returns how often a reader
    // was found stuck on the FIFO at `path` and freed, by a writer that comes
    // and goes every few seconds, so that a hang fails the test rather than
    // stopping it. A writer's open that does not block succeeds only while
    // a reader has the FIFO open.
    int readersFreed (const juce::File& path, const std::function<void()>& action)
    {
        std::promise<void> finished;
        auto done = finished.get_future();
        std::thread worker ([&] { action(); finished.set_value(); });
        int freed = 0;
        while (done.wait_for (std::chrono::seconds (3)) != std::future_status::ready)
        {
            if (! isFifo (path))
                continue;
            const int fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
            {
                ++freed;
                ::close (fd);
            }
        }
        worker.join();
        return freed;
    }

    juce::Array<juce::File> setAsideFiles (const juce::File& settings)
    {
        return settings.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                             settings.getFileName() + ".unreadable-*");
    }
}

// Damaged, crafted and odd files at the settings path: none crashes or holds
// up the reader, none is written over (a write first sets it aside, whole),
// and the update-check switch it may hold is never read as consent.
TEST (SharedSettingsFile, AFileThatCannotBeReadIsKeptAsideAndIsNoConsent)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        bool unreadableMode = false; // made unreadable by its mode, which root reads through
    };

    const auto bytes = [] (std::string text) { return [text] (const juce::File& f) { writeBytes (f, text); }; };
    const std::string good = goodSettings;

    const Case cases[] = {
        { "a byte that is not UTF-8", bytes (withBytesInsertedInTheVersion ("\xff")) },
        { "a zero byte", bytes (withBytesInsertedInTheVersion (std::string (1, '\0'))) },
        { "cut short", bytes (good.substr (0, good.size() / 2)) },
        { "no permission to read", bytes (good), true },
        { "nested 30,000 deep", bytes (nestedValue (30000)) },
        { "nested 3,000 deep", bytes (nestedValue (3000)) },
        { "a document type naming /dev/zero", bytes (
              "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">\n"
              "<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"0\"/><VALUE name=\"x\" val=\"&e;\"/></PROPERTIES>") },
        { "a FIFO", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "compressed properties that inflate to 32 MB", bytes (compressedBomb()) },
        { "5,000 entries", bytes (manyEntries (5000)) },
        { "over 256 KB", bytes (withBytesInsertedInTheVersion (std::string (300 * 1024, '7'))) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.unreadableMode && ::geteuid() == 0)
            continue;

        TempHome home;
        const auto path = settingsPath (home);
        ASSERT_TRUE (path.getParentDirectory().createDirectory());
        c.make (path);
        const bool fifo = isFifo (path);
        juce::MemoryBlock original;
        if (! fifo)
            ASSERT_TRUE (path.loadFileAsData (original));
        if (c.unreadableMode)
            ASSERT_EQ (::chmod (path.getFullPathName().toRawUTF8(), 0), 0);

        {
            std::shared_ptr<SharedSettingsFile> settings;
            bool allowed = true;
            EXPECT_EQ (readersFreed (path, [&] {
                settings = SharedSettingsFile::get();
                settings->getBool ("showTooltips");
                allowed = settings->allowsUpdateChecks();
            }), 0) << "the read was stuck on the file";
            EXPECT_FALSE (allowed);
            EXPECT_TRUE (setAsideFiles (path).isEmpty()) << "set aside before any write";

            bool wrote = false;
            EXPECT_EQ (readersFreed (path, [&] { wrote = settings->write ({ { "updates.pelorbank.checkedAt", "7" } }); }), 0)
                << "the write was stuck on the file";
            EXPECT_TRUE (wrote);

            const auto aside = setAsideFiles (path);
            ASSERT_EQ (aside.size(), 1);
            if (fifo)
            {
                EXPECT_TRUE (isFifo (aside[0]));
            }
            else
            {
                ::chmod (aside[0].getFullPathName().toRawUTF8(), 0600);
                juce::MemoryBlock kept;
                ASSERT_TRUE (aside[0].loadFileAsData (kept));
                EXPECT_TRUE (kept == original) << "the file set aside is not the original";
            }

            EXPECT_EQ (savedValue (path, "updates.pelorbank.checkedAt"), "7");
            EXPECT_EQ (savedValue (path, "checkForUpdates"), "0");
            EXPECT_LT (path.getSize(), 4096);
        }

        // The fresh file reads well in the next instance and still holds no consent.
        EXPECT_FALSE (SharedSettingsFile::get()->allowsUpdateChecks());
    }
}

TEST (SharedSettingsFile, UpdateChecksTurnedOnOverAnUnreadableFileAreTheUsersChoice)
{
    TempHome home;
    const auto path = settingsPath (home);
    ASSERT_TRUE (path.getParentDirectory().createDirectory());
    writeBytes (path, withBytesInsertedInTheVersion ("\xff"));

    auto settings = SharedSettingsFile::get();
    EXPECT_FALSE (settings->allowsUpdateChecks());
    ASSERT_TRUE (settings->write ({ { "checkForUpdates", true } }));
    EXPECT_TRUE (settings->allowsUpdateChecks());
    EXPECT_EQ (savedValue (path, "checkForUpdates"), "1");
    EXPECT_EQ (setAsideFiles (path).size(), 1);

    // A file damaged later by someone else stops checks until it is replaced.
    writeBytes (path, "<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"1\"");
    EXPECT_FALSE (settings->allowsUpdateChecks());
    EXPECT_TRUE (settings->getBool ("checkForUpdates")) << "values read before are kept";
}

// A value held as nested content is none of the kit's: the framework would
// write it back re-indented, so it is dropped rather than grown on each write.
TEST (SharedSettingsFile, NestedValuesAreDroppedNeverReindented)
{
    TempHome home;
    const auto path = settingsPath (home);
    ASSERT_TRUE (path.getParentDirectory().createDirectory());
    writeBytes (path, "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\"/>"
                      "<VALUE name=\"layout\"><a><b><c><d><e/></d></c></b></a></VALUE></PROPERTIES>");

    auto settings = SharedSettingsFile::get();
    EXPECT_TRUE (settings->allowsUpdateChecks());
    EXPECT_FALSE (settings->getBool ("showTooltips"));
    ASSERT_TRUE (settings->write ({ { "updates.pelorbank.checkedAt", "7" } }));
    const auto firstSize = path.getSize();
    ASSERT_TRUE (settings->write ({ { "updates.pelorbank.checkedAt", "8" } }));

    EXPECT_LE (path.getSize(), firstSize);
    EXPECT_EQ (savedValue (path, "layout"), "(absent)");
    EXPECT_EQ (savedValue (path, "showTooltips"), "0");
    EXPECT_TRUE (setAsideFiles (path).isEmpty());
}

TEST (SharedSettingsFile, ChangesSavedAtTheEndAreNotSavedOverAFileDamagedMeanwhile)
{
    TempHome home;
    const auto path = settingsPath (home);
    const auto damaged = withBytesInsertedInTheVersion ("\xff");
    {
        auto settings = SharedSettingsFile::get();
        settings->getUserSettings()->setValue ("showTooltips", false); // saved when the last holder lets go
        ASSERT_TRUE (path.getParentDirectory().createDirectory());
        writeBytes (path, damaged);
    }

    const auto aside = setAsideFiles (path);
    ASSERT_EQ (aside.size(), 1);
    juce::MemoryBlock kept;
    ASSERT_TRUE (aside[0].loadFileAsData (kept));
    EXPECT_TRUE (kept == juce::MemoryBlock (damaged.data(), damaged.size()));
    EXPECT_EQ (savedValue (path, "showTooltips"), "0");
    EXPECT_EQ (savedValue (path, "checkForUpdates"), "0");
}
