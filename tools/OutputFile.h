#pragma once

// How the tools write what they make: whole or not at all, and with the
// reason in a user's words when the system will not take it.
#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>

namespace pelorbank::tools
{
    // A kind of file a tool writes, known by its name's extension.
    struct OutputKindName
    {
        const char* extension; // without the dot
        const char* description;
    };

    // What is wrong with OUT as the name of a file to write, before any work:
    // a folder, or a name that ends in none of the kinds the tool writes.
    // Empty when the name will do.
    juce::String checkOutputName (const juce::File& target, std::initializer_list<OutputKindName> kinds);

    // True when both names lead to one file on disk, through links or not.
    bool isSameFile (const juce::File& a, const juce::File& b);

    // A file written beside its target first and moved over it only once every
    // byte reached the disk, so that a failure leaves an existing file as it
    // was and leaves nothing behind. A failure keeps the system's reason.
    class OutputFile
    {
    public:
        explicit OutputFile (const juce::File& target);
        ~OutputFile();

        OutputFile (const OutputFile&) = delete;
        OutputFile& operator= (const OutputFile&) = delete;

        // Creates the file beside the target; empty on success, else what is wrong.
        juce::String open();

        // A stream into the file, for a writer that owns and deletes its
        // stream; used while this object lives.
        std::unique_ptr<juce::OutputStream> createStream();

        // What went wrong so far, naming the target; empty while all is well.
        juce::String problem() const;

        // Once every writer is gone: puts all on the disk; empty on success,
        // else what is wrong.
        juce::String finish();

        // The finished file, to be read before it replaces the target.
        juce::File writtenFile() const { return temporary.getFile(); }

        // Moves the finished file over the target; empty on success, else
        // what is wrong.
        juce::String replaceTarget();

    private:
        class Stream;

        bool writeThrough (const char* data, size_t size);
        bool flushBuffer();
        bool seek (juce::int64 position);
        void noteFailure (int error);

        juce::File target;
        juce::TemporaryFile temporary;
        int descriptor = -1;
        int firstError = 0; // the system's error number of the first failure
        juce::HeapBlock<char> buffer;
        size_t buffered = 0;
        juce::int64 position = 0; // where the next byte goes, counting those still buffered
    };
}
