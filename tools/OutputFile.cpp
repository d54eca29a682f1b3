/*
 * Writes a tool's output into a temporary file beside the target through a raw descriptor, and
 * only then renames it over the target. The sequence is: open() creates the temporary,
 * createStream() hands out a Stream that feeds the shared buffer, finish() drains, syncs and
 * closes it, and replaceTarget() renames it. Every failure records its errno once in firstError.
 * After that, writes, flushes and seeks refuse, and problem() and finish() turn the number into a
 * sentence naming the target.
 */
#include "tools/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelorbank::tools
{
namespace
{
// Writes of at least this many bytes skip the buffer. Smaller ones are gathered here until the
// next write would overflow it.
constexpr size_t bufferSize = 65536; // the writers hand over a few bytes at a time in headers

// The system's reason in a user's words, with its own words after them.
juce::String describeSystemError (int error)
{
    const juce::String system (std::strerror (error));
    // Known cases keep the system text in brackets: ENOSPC gives "the disk is full (" plus that
    // text plus ")". EACCES and EPERM share one wording, and any other number gives the system
    // text alone.
    switch (error)
    {
        case ENOSPC: return "the disk is full (" + system + ")";
        case EDQUOT: return "the disk quota is used up (" + system + ")";
        case EFBIG:  return "the file would be larger than this system allows (" + system + ")";
        case EROFS:  return "the disk is read-only (" + system + ")";
        case EACCES:
        case EPERM:  return "permission denied (" + system + ")";
        default:     return system;
    }
}
} // namespace

juce::String checkOutputName (const juce::File& target, std::initializer_list<OutputKindName> kinds)
{
    const auto name = target.getFullPathName();
    juce::StringArray endings;
    for (const auto& kind : kinds)
    {
        // The first kind whose extension matches accepts the name. A folder never matches, even
        // one named "x.wav".
        if (! target.isDirectory() && target.hasFileExtension (kind.extension))
            return {};
        endings.add ("." + juce::String (kind.extension) + " (" + kind.description + ")");
    }
    // The first kind gives the example: for a folder /tmp/out with kinds wav then flac, the
    // suggestion is /tmp/out/NAME.wav.
    const auto example = "NAME." + juce::String (kinds.begin()->extension);
    if (target.isDirectory())
        return name + " is a folder; name the file to write in it, e.g. " + target.getChildFile (example).getFullPathName();
    return "OUT must end in " + endings.joinIntoString (" or ") + ": " + name;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first {}, second {};
    // stat follows symbolic links, and equal device and inode also catch hard links. If either
    // stat fails, for example because the file does not exist yet, the answer is false.
    if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

//==============================================================================
class OutputFile::Stream : public juce::OutputStream
{
public:
    // Holds a reference only, so the OutputFile must outlive every stream it creates.
    explicit Stream (OutputFile& file) : owner (file) {}

    void flush() override { owner.flushBuffer(); }
    bool setPosition (juce::int64 newPosition) override { return owner.seek (newPosition); }
    // Counts bytes still in the buffer, so it is where the next byte lands once flushed.
    juce::int64 getPosition() override { return owner.position; }

    bool write (const void* data, size_t size) override
    {
        // After the first failure every write is refused, so nothing lands past a gap.
        if (owner.firstError != 0)
            return false;
        // Flushing first keeps the bytes on disk in call order. With 65000 buffered and 600 more,
        // 65600 exceeds 65536, so the 65000 go out first.
        if (owner.buffered + size > bufferSize && ! owner.flushBuffer())
            return false;
        // Whenever this branch runs the buffer is already empty, either flushed above or because
        // buffered was 0 with size exactly 65536.
        if (size >= bufferSize)
        {
            if (! owner.writeThrough (static_cast<const char*> (data), size))
                return false;
        }
        else
        {
            // Here buffered + size is at most bufferSize, so the copy fits.
            std::memcpy (owner.buffer + owner.buffered, data, size);
            owner.buffered += size;
        }
        owner.position += static_cast<juce::int64> (size);
        return true;
    }

private:
    OutputFile& owner;
};

//==============================================================================
OutputFile::OutputFile (const juce::File& targetFile) : target (targetFile), temporary (targetFile), buffer (bufferSize) {}

OutputFile::~OutputFile()
{
    // Closes a descriptor that finish() left open, for example after an early return. finish()
    // sets it to -1, so it is never closed twice.
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::String OutputFile::open()
{
    const auto path = temporary.getFile().getFullPathName();
    // O_EXCL makes creation fail if the path already exists, so an existing file is never taken
    // over. The 0666 mode is reduced by the umask.
    descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0)
        return {};
    const int error = errno;
    const auto reason = error == ENOENT ? "its folder takes no new files (" + juce::String (std::strerror (error)) + ")"
                                        : describeSystemError (error);
    return "cannot write " + target.getFullPathName() + ": " + reason;
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

void OutputFile::noteFailure (int error)
{
    // Only the first error is kept. A zero becomes EIO so that firstError still marks a failure.
    if (firstError == 0)
        firstError = error != 0 ? error : EIO;
}

bool OutputFile::writeThrough (const char* data, size_t size)
{
    while (size > 0)
    {
        // A short write is followed by another, which tells why the rest did not fit.
        const auto written = ::write (descriptor, data, size);
        // An interrupted call wrote nothing and is simply repeated.
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure (EIO), so the loop cannot spin forever.
        if (written <= 0)
        {
            noteFailure (written < 0 ? errno : EIO);
            return false;
        }
        data += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

bool OutputFile::flushBuffer()
{
    if (firstError != 0)
        return false;
    const bool written = writeThrough (buffer, buffered);
    // Cleared even on failure: the bytes are dropped, and firstError blocks every later write
    // anyway.
    buffered = 0;
    return written;
}

bool OutputFile::seek (juce::int64 newPosition)
{
    // Bytes buffered for the old position must reach the disk before the descriptor moves.
    if (! flushBuffer())
        return false;
    if (::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) < 0)
    {
        noteFailure (errno);
        return false;
    }
    position = newPosition;
    return true;
}

juce::String OutputFile::problem() const
{
    return firstError != 0 ? "cannot write " + target.getFullPathName() + ": " + describeSystemError (firstError) : juce::String();
}

juce::String OutputFile::finish()
{
    // The disk may refuse only once the data leaves the system's cache.
    if (flushBuffer() && ::fsync (descriptor) != 0)
        noteFailure (errno);
    // Close runs even after a failed flush or sync, so the descriptor is always released.
    // noteFailure keeps the earlier error.
    if (descriptor >= 0 && ::close (descriptor) != 0)
        noteFailure (errno);
    descriptor = -1;
    return problem();
}

juce::String OutputFile::replaceTarget()
{
    // rename replaces an existing target in one step, so readers see either the old file or the
    // whole new one. Call it only after finish() returned empty.
    if (::rename (temporary.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return "cannot replace " + target.getFullPathName() + ": " + describeSystemError (errno);
    return {};
}
}
