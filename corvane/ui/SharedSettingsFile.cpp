#include "corvane/ui/SharedSettingsFile.h"

#include <mutex>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

namespace corvane::ui::detail
{
    namespace
    {
        // The process-wide slot. It does not keep the instance alive; holders do.
        // The lock also covers opening the files (the framework opens them lazily
        // and without a lock of its own) and destroying the instance, so a new
        // instance never reads the file before the old one has saved into it.
        struct Slot
        {
            std::recursive_mutex mutex;
            std::weak_ptr<SharedSettingsFile> live;
        };

        Slot& slot()
        {
            static Slot theSlot;
            return theSlot;
        }

        // The lock the processes of one user take around writing the file: a
        // lock on a file beside it, which (unlike the settings file, replaced
        // on every save) stays the same file. A process that holds it too long
        // is not waited for beyond about a second: a window must not hang.
        class FileWriteLock
        {
        public:
            explicit FileWriteLock (const juce::File& settings)
            {
               #if JUCE_WINDOWS
                ipc = std::make_unique<juce::InterProcessLock> ("OstrelUI.settings");
                ipc->enter (1000);
               #else
                settings.getParentDirectory().createDirectory();
                const auto path = settings.getSiblingFile (settings.getFileName() + ".lock").getFullPathName();
                fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                for (int tries = 0; fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0 && tries < 100; ++tries)
                    juce::Thread::sleep (10);
               #endif
            }

            ~FileWriteLock()
            {
               #if ! JUCE_WINDOWS
                if (fd >= 0)
                    ::close (fd); // lets go of the lock
               #endif
            }

            FileWriteLock (const FileWriteLock&) = delete;
            FileWriteLock& operator= (const FileWriteLock&) = delete;

        private:
           #if JUCE_WINDOWS
            std::unique_ptr<juce::InterProcessLock> ipc;
           #else
            int fd = -1;
           #endif
        };
    }

    juce::PropertiesFile::Options SharedSettingsFile::storageOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "OstrelUI";
        options.filenameSuffix = ".settings";
       #if JUCE_LINUX || JUCE_BSD
        // The framework puts a Linux user's settings folder straight into the
        // home directory; keep it in the usual configuration folder instead.
        options.folderName = ".config/Ostrel Audio";
       #else
        options.folderName = "Ostrel Audio";
       #endif
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = 3000; // pending changes are written 3 s after the last one
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }

    SharedSettingsFile::SharedSettingsFile()
    {
        setStorageParameters (storageOptions());
    }

    std::shared_ptr<SharedSettingsFile> SharedSettingsFile::get()
    {
        auto& theSlot = slot();
        const std::lock_guard<std::recursive_mutex> lock (theSlot.mutex);

        if (auto existing = theSlot.live.lock())
            return existing;

        std::shared_ptr<SharedSettingsFile> created (new SharedSettingsFile(), [] (SharedSettingsFile* dying)
        {
            const std::lock_guard<std::recursive_mutex> deathLock (slot().mutex);
            delete dying; // saves pending changes
        });

        if (auto* user = created->getUserSettings()) // opens the user and the all-users file, once
            created->lastSeen = user->getFile().getLastModificationTime();
        theSlot.live = created;
        return created;
    }

    bool SharedSettingsFile::write (const std::vector<std::pair<juce::String, juce::var>>& values)
    {
        // This process's writers one at a time, then the other processes'.
        const std::lock_guard<std::recursive_mutex> lock (slot().mutex);
        auto* user = getUserSettings();
        if (user == nullptr)
            return false;

        const FileWriteLock fileLock (user->getFile());
        // Readers of this process wait while the values are read again.
        const juce::ScopedLock valuesLock (user->getLock());
        if (! user->needsToBeSaved()) // reading would drop changes of ours that wait
            user->reload();
        for (const auto& [key, value] : values)
            user->setValue (key, value);
        const bool saved = user->save();
        lastSeen = user->getFile().getLastModificationTime();
        return saved;
    }

    void SharedSettingsFile::refreshFromFile (juce::PropertiesFile& user)
    {
        const std::lock_guard<std::recursive_mutex> lock (slot().mutex);
        // Taken before reading: a write that lands in between is read again
        // next time rather than missed.
        const auto modified = user.getFile().getLastModificationTime();
        if (modified == lastSeen || user.needsToBeSaved()) // reading would drop what waits
            return;

        const juce::ScopedLock valuesLock (user.getLock());
        user.reload();
        lastSeen = modified;
    }

    bool SharedSettingsFile::getBool (const juce::String& key)
    {
        if (auto* user = getUserSettings())
        {
            refreshFromFile (*user);
            return user->getBoolValue (key, true);
        }

        return true;
    }
}
