#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::ui::detail
{
    // The per-user settings that every window and the update check of this
    // user share. At most one instance lives per process; it exists while
    // anything holds it and is made again, reading the file afresh, by the
    // next get after the last holder let go.
    class SharedSettingsFile : public juce::ApplicationProperties
    {
    public:
        // The live instance, or a new one. Any thread may call it.
        static std::shared_ptr<SharedSettingsFile> get();

        // The user settings, opened on first use: nothing while the file at
        // their path (or the all-users file) cannot be read as settings. Such a
        // file is left as it is until a write sets it aside. Hides the
        // framework's own, which would read any file there unchecked.
        juce::PropertiesFile* getUserSettings();
        // Closed: the framework's own would open the all-users file without
        // the checks above, and nothing reads that file on its own.
        juce::PropertiesFile* getCommonSettings (bool) = delete;

        // The key's value in the user settings; true when it was never written
        // or there are no user settings at all. When another process has
        // written the file since this one last read or wrote it, the file is
        // read again first, unless changes made through the framework's own
        // interface wait to be saved (values write() could not save are kept).
        bool getBool (const juce::String& key);

        // The user's update-check switch ("checkForUpdates", on unless written
        // off), read as getBool reads it; but off while the settings file
        // cannot be read: a switch that cannot be read is no consent.
        bool allowsUpdateChecks();

        // Sets the keys in the user settings and saves them at once, so that no
        // other process of this user loses a change: under a lock that every
        // such process takes, the file is read again (taking in what others
        // wrote), the values set and the file saved. Waits at most about a
        // second for another process that holds the lock, then goes on.
        // A file there that cannot be read is not written over: it is renamed
        // beside itself (".unreadable-" and the time) first, and the fresh file
        // has update checks off unless this write sets the switch.
        // Any thread. False when there are no user settings or saving failed;
        // values that could not be saved are kept and saved by the next write.
        bool write (const std::vector<std::pair<juce::String, juce::var>>& values);

        // Where and how the file is stored.
        static juce::PropertiesFile::Options storageOptions();

    private:
        SharedSettingsFile();

        // Opens the files when both can be read; the user settings or nothing.
        // Under the slot's lock.
        juce::PropertiesFile* openIfReadable();

        // Reads the file again when it changed since lastSeen; see getBool.
        void refreshFromFile (juce::PropertiesFile& user);

        // write() with the other processes' lock and the slot's lock held.
        bool writeLocked (const std::vector<std::pair<juce::String, juce::var>>& values);

        // Which file stands at a path, and when it was written: a save puts a
        // new file in place, so the file's identity changes with every save
        // even within the one-second resolution of the framework's file times.
        struct FileStamp
        {
            std::int64_t identity = 0, size = -1, modifiedNs = 0;
            bool operator== (const FileStamp& o) const noexcept
            {
                return identity == o.identity && size == o.size && modifiedNs == o.modifiedNs;
            }
        };
        static FileStamp stampOf (const juce::File& file);

        FileStamp lastSeen; // the file when last read or written; under the slot's lock
        // Values write() set whose save failed: kept over every later reading
        // of the file until a save succeeds. Under the slot's lock.
        std::vector<std::pair<juce::String, juce::var>> unsaved;
        std::atomic<bool> filesOpen { false };
        // The user file could be read, or there is none, when last looked at.
        std::atomic<bool> readable { true };
    };
}
