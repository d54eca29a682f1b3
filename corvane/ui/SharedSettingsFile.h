#pragma once

#include <juce_data_structures/juce_data_structures.h>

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

        // The key's value in the user settings; true when it was never written
        // or there are no user settings at all. When another process has
        // written the file since this one last read or wrote it, the file is
        // read again first, unless changes made through the framework's own
        // interface wait to be saved (values write() could not save are kept).
        bool getBool (const juce::String& key);

        // Sets the keys in the user settings and saves them at once, so that no
        // other process of this user loses a change: under a lock that every
        // such process takes, the file is read again (taking in what others
        // wrote), the values set and the file saved. Waits at most about a
        // second for another process that holds the lock, then goes on.
        // Any thread. False when there are no user settings or saving failed;
        // values that could not be saved are kept and saved by the next write.
        bool write (const std::vector<std::pair<juce::String, juce::var>>& values);

        // Where and how the file is stored.
        static juce::PropertiesFile::Options storageOptions();

    private:
        SharedSettingsFile();

        // Reads the file again when it changed since lastSeen; see getBool.
        void refreshFromFile (juce::PropertiesFile& user);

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
    };
}
