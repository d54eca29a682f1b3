#pragma once

// Damage that the framework's readers pass over without a word: they give
// silence for what a file lacks, or stop early, and report success.
#include <juce_audio_formats/juce_audio_formats.h>

namespace pelorbank::tools
{
    // What is wrong with an audio file the framework opened, as a sentence
    // that names the file; empty when it reads whole. Covered: a WAV or AIFF
    // without its sample data or shorter than its header says; a FLAC that
    // decodes to fewer frames than its header gives, or with a decoder error
    // or a wrong MD5 signature; an Ogg Vorbis file whose last page is missing
    // or cut, or whose pages or audio do not decode.
    juce::String findDamage (const juce::File& file, const juce::AudioFormatReader& reader);
}
