#include "corvane/ui/SharedSettingsFile.h"

#include <mutex>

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

        created->getUserSettings(); // opens the user and the all-users file, once
        theSlot.live = created;
        return created;
    }

    bool SharedSettingsFile::getBool (const juce::String& key)
    {
        if (auto* user = getUserSettings())
            return user->getBoolValue (key, true);

        return true;
    }
}
