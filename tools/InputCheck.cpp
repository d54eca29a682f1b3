/*
 * Opens an audio file for the tool and rejects it with a message unless it is mono or stereo, at a
 * rate the processor plays, and holds all its samples undamaged. openCheckedInput runs the checks
 * in order, from the cheap ones (folder, existence, readability, format, channels, rate, length)
 * to findDamage. findDamage picks a scan by the reader's format name: WAV and AIFF get a
 * sample-chunk and length check, FLAC a full decode with MD5 checking, and Ogg Vorbis a page scan
 * followed by a full decode. Every check returns an empty string when it finds nothing, else a
 * message naming the file.
 */
#include "tools/InputCheck.h"

#include "processor/PelorbankAudioProcessor.h"
#include "tools/ParameterText.h"

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <memory>

namespace pelorbank::tools
{
namespace
{
// Gives a frame count with its duration, count / rate seconds; 96000 frames at 48000 Hz reads as
// 96000 samples and 2 s.
juce::String frames (juce::int64 count, double rate)
{
    return juce::String (count) + " samples (" + number (static_cast<double> (count) / rate) + " s)";
}

//==============================================================================
// Whether a RIFF (little-endian sizes) or IFF (big-endian) file holds the
// chunk that carries its samples; the readers take a file without one as
// empty, or as silence of the length its header gives.
bool holdsChunk (const juce::File& file, const char* id, bool bigEndian)
{
    juce::FileInputStream in (file);
    if (! in.openedOk() || ! in.setPosition (12)) // past the form's id, size and type
        return false;
    // Walks the chunk headers: a 4-byte id, a 4-byte size, then the body plus one pad byte when
    // the size is odd, so a chunk of size 7 is skipped as 8 bytes.
    while (! in.isExhausted())
    {
        char name[4];
        if (in.read (name, 4) != 4)
            return false;
        // The size is read as a signed int and cast back to unsigned, so sizes above 2^31 still
        // skip forward.
        const auto size = static_cast<juce::uint32> (bigEndian ? in.readIntBigEndian() : in.readInt());
        if (std::memcmp (name, id, 4) == 0)
            return true;
        // A skip the stream refuses ends the search as if no chunk were found.
        if (! in.setPosition (in.getPosition() + size + (size & 1)))
            return false;
    }
    return false;
}

// The frames a WAV or AIFF file really holds, fewer than its header says
// when the file was cut short (the readers then give silence for the rest).
juce::int64 framesPresent (juce::AudioFormat& format, const juce::File& file)
{
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));
    // No mapped reader, or a header length of zero, counts as no frames present.
    if (mapped == nullptr || mapped->lengthInSamples <= 0)
        return 0;
    // The map covers only what the file holds; it fails when that is nothing.
    return mapped->mapEntireFile() ? mapped->getMappedSection().getEnd() : 0;
}

juce::String uncompressedDamage (juce::AudioFormat& format, const char* chunk, bool bigEndian, const juce::File& file,
                                 const juce::AudioFormatReader& reader)
{
    const auto name = file.getFullPathName();
    if (! holdsChunk (file, chunk, bigEndian))
        return name + " holds no sample data: it has no \"" + juce::String (chunk).trim() + "\" chunk";
    // Only a shortfall is reported; a file holding more frames than its header gives passes.
    if (const auto present = framesPresent (format, file); present < reader.lengthInSamples)
        return name + " is cut short: its header gives " + frames (reader.lengthInSamples, reader.sampleRate)
               + " but the file holds " + juce::String (present);
    return {};
}

//==============================================================================
// The whole FLAC stream decoded once, counting frames and noting errors.
struct FlacPass
{
    FLAC__uint64 promised = 0; // 0: the header gives no length
    // Summed from each decoded frame's block size, which counts frames per channel, not samples
    // over all channels.
    FLAC__uint64 decoded = 0;
    juce::String error;

    // Always asks the decoder to go on, so the whole stream is counted even after an error.
    static FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const[], void* self)
    {
        static_cast<FlacPass*> (self)->decoded += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
    {
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<FlacPass*> (self)->promised = metadata->data.stream_info.total_samples;
    }

    static void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        auto& pass = *static_cast<FlacPass*> (self);
        // Keeps only the first error, the one nearest the damage.
        if (pass.error.isEmpty())
            pass.error = FLAC__StreamDecoderErrorStatusString[status];
    }
};

juce::String flacDamage (const juce::File& file, double rate)
{
    const auto name = file.getFullPathName();
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                            &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return "cannot start a FLAC decoder for " + name;

    FlacPass pass;
    // Set before init, as libFLAC requires, so that finish can report whether the decoded audio
    // matches the header's MD5.
    FLAC__stream_decoder_set_md5_checking (decoder.get(), true);
    if (FLAC__stream_decoder_init_file (decoder.get(), name.toRawUTF8(), &FlacPass::onFrame, &FlacPass::onMetadata,
                                        &FlacPass::onError, &pass)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return name + " does not open as FLAC";

    const bool ran = FLAC__stream_decoder_process_until_end_of_stream (decoder.get()) != 0;
    const auto state = FLAC__stream_decoder_get_state (decoder.get());
    // Finish is called only after the state is read, since it resets the decoder.
    const bool signatureHolds = FLAC__stream_decoder_finish (decoder.get()) != 0;

    // A shortfall is reported first, carrying any decoder error with it; then a lone error, then
    // an early stop, then a failed signature.
    if (pass.promised > 0 && pass.decoded < pass.promised)
        return name + " is cut short or damaged: its header gives " + frames (static_cast<juce::int64> (pass.promised), rate)
               + " but only " + juce::String (static_cast<juce::int64> (pass.decoded)) + " decode"
               + (pass.error.isNotEmpty() ? " (decoder error " + pass.error + ")" : juce::String());
    if (pass.error.isNotEmpty())
        return name + " is damaged: the FLAC decoder reports " + pass.error;
    if (! ran || state != FLAC__STREAM_DECODER_END_OF_STREAM)
        return name + " is damaged: the FLAC decoder stopped with " + FLAC__StreamDecoderStateString[state];
    if (! signatureHolds)
        return name + " is damaged: its audio does not match the MD5 signature in its header";
    return {};
}

//==============================================================================
// An Ogg file ends with a page marked as the end of its stream; one cut
// short ends before it, or in the middle of a page. Pages are checked by
// their checksums on the way.
juce::String oggPageDamage (const juce::File& file)
{
    const auto name = file.getFullPathName();
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "cannot read " + name;

    ogg_sync_state sync;
    ogg_sync_init (&sync);
    constexpr int chunk = 65536;
    bool lastEndsStream = false, lostSync = false;
    for (;;)
    {
        ogg_page page;
        // Pageout gives 1 for a whole page that passed its checksum, -1 when it skipped bytes to
        // regain sync, and 0 when it needs more data.
        const int got = ogg_sync_pageout (&sync, &page);
        if (got > 0)
        {
            // Only the most recent page counts, so the flag ends up saying whether the file's last
            // page ends the stream.
            lastEndsStream = ogg_page_eos (&page) != 0;
            continue;
        }
        if (got < 0)
        {
            lostSync = true;
            continue;
        }
        char* buffer = ogg_sync_buffer (&sync, chunk);
        const int n = buffer != nullptr ? in.read (buffer, chunk) : 0;
        // The loop ends when the file has no more bytes to add.
        if (n <= 0)
            break;
        ogg_sync_wrote (&sync, n);
    }
    // Bytes the sync layer took in but never returned as a page mean the file stops inside a page.
    const bool pageCut = sync.fill > sync.returned; // bytes that never made a whole page
    ogg_sync_clear (&sync);

    // A cut is reported before lost sync, as a cut short file can also lose sync at its tail.
    if (pageCut || ! lastEndsStream)
        return name + " is cut short: its Ogg stream stops before its last page";
    if (lostSync)
        return name + " is damaged: some of its Ogg pages fail their checksums or are not pages";
    return {};
}

juce::String vorbisError (long code)
{
    switch (code)
    {
        case OV_HOLE:     return "a gap in the data";
        case OV_EBADLINK: return "a damaged stream link";
        case OV_EINVAL:   return "an unreadable stream";
        default:          return "error " + juce::String (code);
    }
}

juce::String vorbisDamage (const juce::File& file, double rate)
{
    const auto name = file.getFullPathName();
    OggVorbis_File vorbis;
    if (ov_fopen (name.toRawUTF8(), &vorbis) != 0)
        return name + " does not open as Ogg Vorbis";

    juce::int64 decoded = 0;
    long error = 0;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        // Returns frames per channel, at most 4096 a call, 0 at the end of the stream and a
        // negative code on error.
        const long n = ov_read_float (&vorbis, &pcm, 4096, &section);
        if (n == 0)
            break;
        if (n < 0)
        {
            error = n;
            break;
        }
        decoded += n;
    }
    // Read after decoding; -1 asks for the total over every link of the stream.
    const auto promised = static_cast<juce::int64> (ov_pcm_total (&vorbis, -1));
    ov_clear (&vorbis);

    if (error != 0)
        return name + " is damaged: the Vorbis decoder met " + vorbisError (error) + " after " + frames (decoded, rate);
    // When the total is unknown and negative, no decoded count falls below it, so only errors are
    // reported.
    if (decoded < promised)
        return name + " is cut short or damaged: its stream gives " + frames (promised, rate) + " but only "
               + juce::String (decoded) + " decode";
    return {};
}
} // namespace

juce::String findDamage (const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto format = reader.getFormatName();
    // Names come from fresh format objects, so they match whatever the format manager's readers
    // report.
    if (format == wav.getFormatName())
        return uncompressedDamage (wav, "data", false, file, reader);
    if (format == aiff.getFormatName())
        return uncompressedDamage (aiff, "SSND", true, file, reader);
    if (format == juce::FlacAudioFormat().getFormatName())
        return flacDamage (file, reader.sampleRate);
    if (format == juce::OggVorbisAudioFormat().getFormatName())
    {
        // The page scan goes first, so a truncated file is reported as cut short rather than as a
        // decoder error.
        if (auto damage = oggPageDamage (file); damage.isNotEmpty())
            return damage;
        return vorbisDamage (file, reader.sampleRate);
    }
    // Any other format passes without a damage check.
    return {};
}

// Listed in messages for files no registered reader opens.
const char* const readableFormats = "WAV, AIFF, FLAC or Ogg Vorbis";

juce::String openCheckedInput (juce::AudioFormatManager& formats, const juce::File& file,
                               std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto name = file.getFullPathName();
    if (file.isDirectory())
        return name + " is a folder, not an audio file";
    if (! file.existsAsFile())
        return "no such file: " + name;
    // Opening a stream here yields the system's own reason when the file cannot be read.
    if (juce::FileInputStream in (file); in.failedToOpen())
        return "cannot read " + name + ": " + in.getStatus().getErrorMessage();

    std::unique_ptr<juce::AudioFormatReader> opened (formats.createReaderFor (file));
    if (opened == nullptr)
        return name + " is not audio in a format this tool reads (" + juce::String (readableFormats) + ")";
    const int channels = static_cast<int> (opened->numChannels);
    // A reader reporting 0 channels is rejected here too.
    if (channels < 1 || channels > 2)
        return name + " has " + juce::String (channels) + " channels; only mono and stereo are supported";
    using Processor = pelorbank::processor::PelorbankAudioProcessor;
    if (! Processor::isPlayableRate (opened->sampleRate))
        return name + "'s sample rate, " + number (opened->sampleRate) + " Hz, is outside the "
               + number (pelorbank::engine::lowestRate) + " to " + number (pelorbank::engine::highestRate)
               + " Hz the processor plays at";
    // A length of zero passes: an empty file is accepted if its format checks find no damage.
    if (opened->lengthInSamples < 0)
        return name + " gives no usable length";
    if (auto damage = findDamage (file, *opened); damage.isNotEmpty())
        return damage;
    // The caller's reader is set only when every check passes and is left untouched on any
    // failure.
    reader = std::move (opened);
    return {};
}
} // namespace pelorbank::tools
