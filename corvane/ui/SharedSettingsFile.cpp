#include "corvane/ui/SharedSettingsFile.h"

#include "corvane/xml/PlainXml.h"

#include <algorithm>
#include <mutex>
#include <optional>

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

        const juce::String updateChecksKey { "checkForUpdates" };

        // Far above any real file, which holds a handful of short values.
        constexpr std::int64_t maxFileBytes = 256 * 1024;
        // Nesting as for any XML from outside; entries too, as the framework
        // keeps values in a list searched per key (n entries cost n squared).
        constexpr xml::PlainXmlLimits fileLimits { 32, 1024 };

        // What stands at a settings path, read without ever blocking on it.
        struct FileContents
        {
            enum class State { absent, settings, unreadable } state = State::absent;
            std::unique_ptr<juce::XmlElement> document; // PROPERTIES, when settings
        };

        // True with the bytes of a regular file within the cap; otherwise
        // `absent` tells a missing file from one that cannot be read.
        bool readCapped (const juce::File& file, juce::MemoryBlock& bytes, bool& absent)
        {
           #if JUCE_WINDOWS
            absent = ! file.exists();
            if (absent || ! file.existsAsFile() || file.getSize() > maxFileBytes)
                return false;
            juce::FileInputStream in (file);
            return in.openedOk() && in.readIntoMemoryBlock (bytes, maxFileBytes + 1) <= (size_t) maxFileBytes;
           #else
            // Not blocking: a FIFO or a device there must not hold up the reader.
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0)
            {
                absent = errno == ENOENT || errno == ENOTDIR;
                return false;
            }

            struct stat info {};
            bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxFileBytes;
            if (ok)
            {
                // One byte more than the cap shows a file that grew meanwhile.
                bytes.setSize (static_cast<size_t> (maxFileBytes + 1));
                size_t got = 0;
                while (got < bytes.getSize())
                {
                    const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                    {
                        ok = n == 0;
                        break;
                    }
                    got += static_cast<size_t> (n);
                }
                ok = ok && got <= static_cast<size_t> (maxFileBytes);
                bytes.setSize (got);
            }
            ::close (fd);
            return ok;
           #endif
        }

        // Reads the file as the framework would store it (XML), with every
        // check a file from outside needs. A binary or compressed file is
        // never ours; nor is an empty one, which tells nothing of the switch.
        FileContents readSettingsFile (const juce::File& file)
        {
            FileContents contents;
            juce::MemoryBlock bytes;
            bool absent = false;
            if (! readCapped (file, bytes, absent))
            {
                contents.state = absent ? FileContents::State::absent : FileContents::State::unreadable;
                return contents;
            }

            contents.state = FileContents::State::unreadable;
            const auto* text = static_cast<const char*> (bytes.getData());
            const auto length = static_cast<int> (bytes.getSize());
            int first = 0;
            while (first < length && juce::CharacterFunctions::isWhitespace (text[first]))
                ++first;
            if (first == length || text[first] != '<')
                return contents;

            auto document = xml::parsePlainXml (text, length, fileLimits);
            if (document != nullptr && document->hasTagName ("PROPERTIES"))
            {
                contents.state = FileContents::State::settings;
                contents.document = std::move (document);
            }
            return contents;
        }

        // Sets the file's values over the ones held. Only the attribute form
        // that plain text is stored in is read: a value held as nested content
        // is none of ours, and written back it would come out re-indented.
        void takeValues (juce::PropertiesFile& user, const juce::XmlElement& document)
        {
            for (auto* e : document.getChildWithTagNameIterator ("VALUE"))
            {
                const auto name = e->getStringAttribute ("name");
                if (name.isNotEmpty() && e->getFirstChildElement() == nullptr)
                    user.getAllProperties().set (name, e->getStringAttribute ("val"));
            }
        }

        // Keeps an unreadable file beside itself under a name not yet taken.
        // A folder there is left alone: nothing can be saved over it anyway.
        juce::File setAside (const juce::File& file)
        {
            if (file.isDirectory())
                return {};

            const auto base = file.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
            for (int n = 1; n < 100; ++n)
            {
                const auto aside = file.getSiblingFile (n == 1 ? base : base + "-" + juce::String (n));
                if (! aside.exists() && ! aside.isSymbolicLink())
                    return file.moveFileTo (aside) ? aside : juce::File();
            }
            return {};
        }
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
            // Changes made through the framework's interface are saved as a
            // write saves, never over a file that cannot be read. No other
            // holder is left, so nothing else touches the pending values.
            const bool pending = dying->filesOpen
                                 && (! dying->unsaved.empty() || dying->ApplicationProperties::getUserSettings()->needsToBeSaved());
            std::optional<FileWriteLock> fileLock;
            if (pending)
                fileLock.emplace (storageOptions().getDefaultFile());
            const std::lock_guard<std::recursive_mutex> deathLock (slot().mutex);
            // Whatever could not be saved so is not saved over the file either.
            if (pending && ! dying->writeLocked ({}))
                dying->ApplicationProperties::getUserSettings()->setNeedsToBeSaved (false);
            delete dying;
        });

        created->openIfReadable();
        theSlot.live = created;
        return created;
    }

    juce::PropertiesFile* SharedSettingsFile::openIfReadable()
    {
        if (filesOpen)
            return ApplicationProperties::getUserSettings();

        auto allUsers = storageOptions();
        const auto file = allUsers.getDefaultFile();
        allUsers.commonToAllUsers = true;
        // Taken before reading: a write that lands in between is read again
        // at the next getBool rather than missed.
        const auto stamp = stampOf (file);
        const auto contents = readSettingsFile (file);
        const auto common = readSettingsFile (allUsers.getDefaultFile());
        readable = contents.state != FileContents::State::unreadable && common.state != FileContents::State::unreadable;
        if (! readable)
            return nullptr;

        // The framework reads both files again, found sound just now; the
        // values held are then the ones read here.
        auto* user = ApplicationProperties::getUserSettings();
        if (user == nullptr)
            return nullptr;
        {
            const juce::ScopedLock valuesLock (user->getLock());
            user->getAllProperties().clear();
            if (contents.document != nullptr)
                takeValues (*user, *contents.document);
            for (const auto& [key, value] : unsaved)
                user->getAllProperties().set (key, value.toString()); // waiting for the next write
        }
        lastSeen = stamp;
        filesOpen = true;
        return user;
    }

    juce::PropertiesFile* SharedSettingsFile::getUserSettings()
    {
        if (filesOpen)
            return ApplicationProperties::getUserSettings();

        const std::lock_guard<std::recursive_mutex> lock (slot().mutex);
        return openIfReadable();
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
        return writeLocked (values);
    }

    bool SharedSettingsFile::writeLocked (const std::vector<std::pair<juce::String, juce::var>>& values)
    {
        const auto file = storageOptions().getDefaultFile();
        const auto stamp = stampOf (file);
        const auto contents = readSettingsFile (file);
        const bool unreadable = contents.state == FileContents::State::unreadable;
        const auto aside = unreadable ? setAside (file) : juce::File();
        const bool replacing = aside != juce::File();

        // The values wait for the next write, and an unreadable file set aside
        // goes back where it was, unless something has taken its place
        // meanwhile: nothing fresh stands in for it.
        const auto fail = [&]
        {
            if (replacing && ! file.exists() && ! file.isSymbolicLink())
                aside.moveFileTo (file);
            if (unreadable)
                readable = false;
            lastSeen = stamp;
            return false;
        };

        auto* user = openIfReadable();
        if (user == nullptr || (unreadable && ! replacing))
        {
            unsaved.insert (unsaved.end(), values.begin(), values.end());
            if (user != nullptr)
                for (const auto& [key, value] : values)
                    user->getAllProperties().set (key, value.toString());
            return fail();
        }

        // Readers of this process wait while the values are read again.
        const juce::ScopedLock valuesLock (user->getLock());
        // Changes made through the framework's own interface that wait to be
        // saved would be read over; only then is the file not read again.
        const bool othersWait = user->needsToBeSaved() && unsaved.empty();
        // What the user chose in the unreadable file is unknowable.
        const auto setsSwitch = std::any_of (values.begin(), values.end(), [] (const auto& v) { return v.first == updateChecksKey; });
        if (replacing && ! setsSwitch)
            unsaved.emplace_back (updateChecksKey, false);
        unsaved.insert (unsaved.end(), values.begin(), values.end());
        if (! othersWait && contents.document != nullptr)
            takeValues (*user, *contents.document);
        for (const auto& [key, value] : unsaved)
            user->setValue (key, value);
        if (! user->save())
            return fail();
        unsaved.clear();
        lastSeen = stampOf (file);
        readable = true;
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

        // An unreadable file leaves the values held as they were.
        const auto contents = readSettingsFile (user.getFile());
        readable = contents.state != FileContents::State::unreadable;
        const juce::ScopedLock valuesLock (user.getLock());
        if (contents.document != nullptr)
            takeValues (user, *contents.document);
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

    bool SharedSettingsFile::allowsUpdateChecks()
    {
        auto* user = getUserSettings();
        if (user == nullptr)
            return false;

        refreshFromFile (*user);
        return readable && user->getBoolValue (updateChecksKey, true);
    }
}
