#pragma once

// Audio files as a copy that stopped early, or a disk that lost some bytes,
// leaves them: what the tools must refuse rather than read as whole.
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>

namespace damagedaudio
{
// Writes the audio at the rate given, replacing the file; false when the
// format will not write it.
inline bool write (juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Cuts a file just after `frames` frames of its sample data, which starts
// `skip` bytes after the chunk id ("data" in WAV, "SSND" in AIFF): what is
// left of a copy that stopped early. The header still gives the full length.
// With skip 0 and no frames the file ends before the chunk: it has none.
inline bool cutAfterFrames (const juce::File& file, const char* chunkId, int skip, int frames, int bytesPerFrame)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto start = std::search (data, data + bytes.getSize(), chunkId, chunkId + 4);
    if (start == data + bytes.getSize())
        return false;
    const auto keep = static_cast<size_t> (start - data) + static_cast<size_t> (skip + frames * bytesPerFrame);
    return keep < bytes.getSize() && file.replaceWithData (data, keep);
}

// A compressed file as a copy that stopped at `fraction` of its bytes leaves
// it, or with a run of its bytes overwritten there.
inline bool damageAt (const juce::File& file, double fraction, bool cut)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const auto at = static_cast<size_t> (fraction * static_cast<double> (bytes.getSize()));
    if (! cut)
        for (size_t i = at; i < at + 64; ++i)
            bytes[i] = static_cast<char> (bytes[i] ^ 0x5a);
    return file.replaceWithData (bytes.getData(), cut ? at : bytes.getSize());
}
} // namespace damagedaudio
