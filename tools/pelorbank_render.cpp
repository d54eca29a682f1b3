// Offline renderer: runs an audio file through the plug-in's processor, as a
// host rendering offline would, and writes the aligned result.
//
//   pelorbank-render IN OUT [id=value ...] [--block N]
//
// Parameters are set by identifier in their plain units (choices by index).
// The reported latency is removed so the output lines up with the input.
// The last line gives the processor's own readings:
//   latency_samples=N x_realtime=X integrated_lufs=I true_peak_dbtp=T
#include "processor/PelorbankAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "pelorbank-render: %s\n", message.toRawUTF8());
    return 1;
}

void printUsage()
{
    std::fprintf (stderr, "usage: pelorbank-render IN OUT [id=value ...] [--block N]\n"
                          "  IN   a WAV or FLAC file, mono or stereo\n"
                          "  OUT  the 32-bit float WAV to write\n"
                          "  id=value  a parameter by identifier, e.g. drive=6 ceiling=-1 style=2 quality=1\n");
}

// Silence after the programme, so the limiter plays out its latency and the
// slower readouts catch up with the end of the programme.
constexpr double tailSeconds = 0.5;

// Readouts below this mean "nothing measured".
constexpr float noReading = -1.0e8f;
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    int blockSize = 512;
    juce::StringArray files;
    juce::StringPairArray assignments;
    juce::StringArray order;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            printUsage();
            return 0;
        }
        if (arg == "--block")
        {
            if (i + 1 >= args.size() || ! args[i + 1].containsOnly ("0123456789") || args[i + 1].getIntValue() < 1
                || args[i + 1].getIntValue() > 65536)
                return fail ("--block needs a block size between 1 and 65536");
            blockSize = args[++i].getIntValue();
        }
        else if (arg.startsWith ("--"))
        {
            printUsage();
            return fail ("unknown option " + arg);
        }
        else if (arg.contains ("=") && files.size() >= 2)
        {
            const auto id = arg.upToFirstOccurrenceOf ("=", false, false);
            order.add (id);
            assignments.set (id, arg.fromFirstOccurrenceOf ("=", false, false));
        }
        else
        {
            files.add (arg);
        }
    }

    if (files.size() != 2)
    {
        printUsage();
        return fail ("expected an input and an output file");
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));
    if (reader == nullptr)
        return fail ("cannot read " + inputFile.getFullPathName() + " as WAV or FLAC audio");

    const int channels = static_cast<int> (reader->numChannels);
    const double rate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return fail ("the input has " + juce::String (channels) + " channels; only mono and stereo are supported");
    if (! (rate > 0.0) || reader->lengthInSamples > (juce::int64) 1 << 31)
        return fail ("the input's sample rate or length is not usable");

    PelorbankAudioProcessor processor;

    for (const auto& id : order)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return fail ("unknown parameter \"" + id + "\"");
        const auto text = assignments[id].trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return fail ("\"" + text + "\" is not a number for " + id);
        const double value = text.getDoubleValue();
        const auto& range = parameter->getNormalisableRange();
        if (! std::isfinite (value) || value < range.start || value > range.end)
            return fail (id + " must be between " + juce::String (range.start) + " and " + juce::String (range.end));
        processor.setParameterPlain (id, static_cast<float> (value));
    }

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels == 1 ? mono : stereo);
    layout.outputBuses.add (channels == 1 ? mono : stereo);
    if (! processor.setBusesLayout (layout))
        return fail ("the processor refused the channel layout");

    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);
    const int latency = processor.getLatencySamples();

    const auto inputLength = static_cast<int> (reader->lengthInSamples);
    const int totalLength = inputLength + latency + static_cast<int> (rate * tailSeconds);
    juce::AudioBuffer<float> audio (channels, totalLength);
    audio.clear();
    if (! reader->read (&audio, 0, inputLength, 0, true, channels > 1))
        return fail ("reading " + inputFile.getFullPathName() + " failed");

    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos < totalLength; pos += blockSize)
    {
        const int count = juce::jmin (blockSize, totalLength - pos);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, pos, count);
        processor.processBlock (block, midi);
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    processor.releaseResources();

    outputFile.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (outputFile.createOutputStream());
    if (stream == nullptr)
        return fail ("cannot write " + outputFile.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned> (channels), 32, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write a 32-bit float WAV at " + juce::String (rate) + " Hz");
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (audio, latency, inputLength))
        return fail ("writing " + outputFile.getFullPathName() + " failed");
    writer.reset();

    const float integrated = processor.integratedLufs.load();
    const float truePeak = processor.truePeakHoldDb.load();
    const double duration = inputLength / rate;
    std::printf ("latency_samples=%d x_realtime=%.1f integrated_lufs=%s true_peak_dbtp=%s\n", latency,
                 seconds > 0.0 ? duration / seconds : 0.0,
                 integrated > noReading ? juce::String (integrated, 2).toRawUTF8() : "none",
                 truePeak > noReading ? juce::String (truePeak, 2).toRawUTF8() : "none");
    return 0;
}
