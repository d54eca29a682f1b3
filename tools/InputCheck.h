#pragma once

// Damage that the framework's readers pass over without a word: they give
// silence for what a file lacks, or stop early, and report success.
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace pelorbank::tools
{
    // What is wrong with an audio file the framework opened, as a sentence
    // that names the file; empty when it reads whole. Covered: a WAV or AIFF
    // without its sample data or shorter than its header says; a FLAC that
    // decodes to fewer frames than its header gives, or with a decoder error
    // or a wrong MD5 signature; an Ogg Vorbis file whose last page is missing
    // or cut, or whose pages or audio do not decode.
    juce::String findDamage (const juce::File& file, const juce::AudioFormatReader& reader);

    // What the tools say of the audio they read, for their help.
    extern const char* const readableFormats; // "WAV, AIFF, FLAC or Ogg Vorbis"

    // Opens an audio file as every tool takes one: a whole file in one of the
    // readable formats, mono or stereo, with a usable rate and length. Empty
    // on success with `reader` set, else what is wrong, naming the file.
    juce::String openCheckedInput (juce::AudioFormatManager& formats, const juce::File& file,
                                   std::unique_ptr<juce::AudioFormatReader>& reader);
}
