#include "corvane/ui/SharedSettingsFile.h"

#include <mutex>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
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
                // Only a lock held elsewhere is waited for; a file system
                // without locks is written without one.
                for (int tries = 0; fd >= 0 && tries < 100 && ::flock (fd, LOCK_EX | LOCK_NB) != 0
                                    && (errno == EWOULDBLOCK || errno == EINTR);
                     ++tries)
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

        // Taken before reading: a write that lands in between is read again
        // at the next getBool rather than missed.
        created->lastSeen = stampOf (storageOptions().getDefaultFile());
        created->getUserSettings(); // opens the user and the all-users file, once
        theSlot.live = created;
        return created;
    }

    SharedSettingsFile::FileStamp SharedSettingsFile::stampOf (const juce::File& file)
    {
        FileStamp stamp;
       #if JUCE_WINDOWS
        if (file.existsAsFile())
        {
            stamp.size = file.getSize();
            stamp.modifiedNs = file.getLastModificationTime().toMilliseconds() * 1000000;
        }
       #else
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        {
            stamp.identity = static_cast<std::int64_t> (info.st_ino);
            stamp.size = static_cast<std::int64_t> (info.st_size);
            stamp.modifiedNs = static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        }
       #endif
        return stamp;
    }

    bool SharedSettingsFile::write (const std::vector<std::pair<juce::String, juce::var>>& values)
    {
        // The other processes' writers first, then this process's: a thread
        // that waits for another process never holds up this process's readers.
        const FileWriteLock fileLock (storageOptions().getDefaultFile());
        const std::lock_guard<std::recursive_mutex> lock (slot().mutex);
        auto* user = getUserSettings();
        if (user == nullptr)
            return false;

        // Readers of this process wait while the values are read again.
        const juce::ScopedLock valuesLock (user->getLock());
        const auto stamp = stampOf (user->getFile());
        // Changes made through the framework's own interface that wait to be
        // saved would be read over; only then is the file not read again.
        const bool othersWait = user->needsToBeSaved() && unsaved.empty();
        for (const auto& value : values)
            unsaved.push_back (value);
        if (! othersWait)
            user->reload();
        for (const auto& [key, value] : unsaved)
            user->setValue (key, value);
        if (! user->save())
        {
            lastSeen = stamp;
            return false;
        }
        unsaved.clear();
        lastSeen = stampOf (user->getFile());
        return true;
    }

    void SharedSettingsFile::refreshFromFile (juce::PropertiesFile& user)
    {
        const std::lock_guard<std::recursive_mutex> lock (slot().mutex);
        // Taken before reading: a write that lands in between is read again
        // next time rather than missed.
        const auto stamp = stampOf (user.getFile());
        if (stamp == lastSeen || (user.needsToBeSaved() && unsaved.empty())) // reading would drop what waits
            return;

        const juce::ScopedLock valuesLock (user.getLock());
        user.reload();
        for (const auto& [key, value] : unsaved)
            user.getAllProperties().set (key, value.toString()); // still waiting: no save of its own
        lastSeen = stamp;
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
