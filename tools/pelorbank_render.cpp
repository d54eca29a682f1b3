// Offline renderer: runs an audio file through the plug-in's processor, as a
// host rendering offline would, and writes the aligned result.
//
//   pelorbank-render IN OUT [id=value ...] [--block N]
//   pelorbank-render --version
//
// The reported latency is removed so the output lines up with the input.
// The readings on the last line are measured on OUT as written, read back
// from disk, so they describe exactly what the user gets:
//   latency_samples=N x_realtime=X integrated_lufs=I true_peak_dbtp=T
// x_realtime is IN's duration over the whole run, start to readings: what
// the user waits for, not the processing alone.
#include "engine/LoudnessMeter.h"
#include "processor/PelorbankAudioProcessor.h"
#include "tools/CommandLine.h"
#include "tools/ExactTruePeak.h"
#include "tools/InputCheck.h"
#include "tools/OutputFile.h"
#include "tools/ParameterText.h"
#include "ui/TypedNumber.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

using namespace pelorbank::processor;

namespace
{
using namespace pelorbank::tools;

constexpr const char* toolName = "pelorbank-render";
constexpr const char* filesTaken = "two files, IN and OUT";

// Forwards to the shared fail under this tool's name; callers return its result straight out of
// render or main, so it becomes the exit code.
int fail (int code, const juce::String& message)
{
    return pelorbank::tools::fail (toolName, code, message);
}

using Clock = std::chrono::steady_clock;

constexpr int defaultBlockSize = 512;
// The upper bound for --block; it has six digits, which is why parseCommandLine refuses longer
// text before converting it, so the conversion cannot overflow.
constexpr int largestBlockSize = 65536;

//==============================================================================
// What a parameter means for an offline render, where that differs from live
// use or from what its range alone tells.
struct OfflineNote
{
    // Matched against a parameter's identifier through idOf, so a note follows the identifier the
    // processor reports.
    Param parameter;
    const char* note;
    bool onlyFirstChoice; // any other choice is refused
};

// Only listen sets onlyFirstChoice, so readOfflineValue refuses every listen value except index 0.
// The release has no row here; describeParameter builds its note in releaseNote and checks for it
// before this table.
constexpr OfflineNote offlineNotes[] = {
    { Param::listen, "only Normal: an offline render always plays Normal", true },
    { Param::targetKind, "steers Learn only; changes nothing in a render", false },
    { Param::targetValue, "LUFS for Integrated and Short-term max, LU for PLR;\nsteers Learn only; changes nothing in a render", false },
    { Param::bypass, "On writes IN unprocessed, aligned like the limited output", false },
    // What the ceiling holds, as measured (README).
    { Param::quality, "Master with CONTAIN at 44.1 or 48 kHz held the ceiling on every\n"
                      "signal tried; Live (no band limit), and Master at other rates,\n"
                      "up to 0.54 dB over on full-band noise, hi-hats and drums", false },
    { Param::contain, "Master's band limit, at 44.1 and 48 kHz only; none in Live.\n"
                      "Off, Master went up to 0.59 dB over the ceiling on full-band\n"
                      "noise, hi-hats and drums", false },
};

// A linear search that returns the first row whose identifier matches, or nullptr for a parameter
// with no offline note.
const OfflineNote* offlineNoteFor (const juce::String& identifier)
{
    for (const auto& note : offlineNotes)
        if (identifier == idOf (note.parameter))
            return &note;
    return nullptr;
}

// The release is stored as a percent and shown in the window as a time; the
// tool takes either.
juce::String releaseNote()
{
    // Three sample points are printed: the row's lowest value, the midpoint of its range and its
    // highest, each as a percent next to the time releaseTime::secondsFor gives for it.
    const auto& row = parameterRow (Param::release);
    const auto asTime = [] (double percent)
    { return number (percent) + " % " + number (pelorbank::ui::releaseTime::secondsFor (percent)) + " s"; };
    return "or a time as the window shows it (release=1.5s, release=800ms):\n"
           "seconds = " + juce::String (pelorbank::ui::releaseTime::shortestSeconds, 3) + " x 10^(percent / 100); "
           + asTime (row.lowest) + ", " + asTime (0.5 * (row.lowest + row.highest)) + ", " + asTime (row.highest);
}

// One line per parameter: identifier, range and unit or choices, default.
juce::String describeParameter (const juce::RangedAudioParameter& parameter)
{
    const auto names = choiceNames (parameter);
    const auto& range = parameter.getNormalisableRange();
    // The default value is normalised to 0..1, so it is mapped back to plain units; for a choice
    // this gives the index as a number.
    const double defaultPlain = range.convertFrom0to1 (parameter.getDefaultValue());

    juce::String values, defaultText;
    if (names.isEmpty())
    {
        values = number (range.start) + " .. " + number (range.end) + " " + unitOf (parameter);
        defaultText = number (defaultPlain);
    }
    else
    {
        // The index is rounded and clamped, so a default that lands between or beyond the choices
        // still names an existing entry.
        const int index = juce::jlimit (0, names.size() - 1, juce::roundToInt (defaultPlain));
        values = listChoices (names);
        defaultText = juce::String (index) + " " + names[index];
    }

    // The padding to 18 and 50 characters lines up the value and default columns; trimEnd removes
    // the trailing space left when unitOf gives no unit.
    auto line = "  " + parameter.getParameterID().paddedRight (' ', 18) + " " + values.trimEnd().paddedRight (' ', 50)
                + " default " + defaultText;
    juce::String note;
    if (parameter.getParameterID() == idOf (Param::release))
        note = releaseNote();
    else if (auto* offline = offlineNoteFor (parameter.getParameterID()))
        note = offline->note;
    // Each further line of a multi-line note is indented past the identifier column, so it sits
    // under the values.
    for (const auto& noteLine : juce::StringArray::fromLines (note))
        line << "\n  " << juce::String().paddedRight (' ', 18) << " " << noteLine;
    return line;
}

// Takes the processor so the parameter list is read from the processor itself. Only parameters
// that are RangedAudioParameter are listed, since only those have a range to print.
void printUsage (PelorbankAudioProcessor& processor)
{
    juce::String text;
    text << "usage: " << toolName << " IN OUT [id=value ...] [--block N]\n"
         << "       " << toolName << " --help\n"
         << "       " << toolName << " --version\n\n"
         << "Runs IN through the limiter's processor as a host rendering offline would, removes\n"
         << "the processor's latency so that OUT lines up with IN, and prints readings of OUT.\n\n"
         << "  IN          a WAV, AIFF, FLAC or Ogg Vorbis file, mono or stereo; refused, with\n"
         << "              nothing written, when cut short or damaged: a WAV or AIFF shorter\n"
         << "              than its header or without sample data, a FLAC that decodes to\n"
         << "              fewer samples than its header gives, an Ogg without its last\n"
         << "              page, or any decoder error; a FLAC whose header gives no length\n"
         << "              and that was cut at the end of a frame cannot be told from whole\n"
         << "  OUT         NAME.wav (32-bit float) or NAME.flac (24-bit; add dither=1 for\n"
         << "              dithered 24-bit); never the same file as IN; replaced when it exists\n"
         << "  id=value    sets a parameter, once; choices and switches take an index or a\n"
         << "              name, e.g. drive=6 ceiling=-1 style=2 or style=Dense; identifiers\n"
         << "              and names in any case (DRIVE=6, style=dense); numbers as the\n"
         << "              window reads them: a point or a lone comma as the decimal mark, no\n"
         << "              exponent, optionally the unit shown, e.g. drive=2,5 or \"drive=3 dB\"\n"
         << "  --block N   the block size handed to the processor, 1.." << largestBlockSize
         << " (default " << defaultBlockSize << ")\n\n"
         << "Parameters (identifier, range and unit or choices, default):\n";
    for (auto* p : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
            text << describeParameter (*parameter) << "\n";
    text << "\nThe last line printed holds readings of OUT as written:\n"
         << "  latency_samples=N x_realtime=X integrated_lufs=I true_peak_dbtp=T\n"
         << "(integrated loudness by BS.1770-4 gating; \"none\" when OUT has nothing to measure).\n"
         << "x_realtime is IN's duration over the time the whole run took: reading and checking\n"
         << "IN, rendering, writing OUT and reading it back for the readings.\n\n"
         << exitCodesHelp;
    std::fputs (text.toRawUTF8(), stdout);
}

//==============================================================================
struct Request
{
    bool help = false;
    bool version = false;
    int blockSize = defaultBlockSize;
    // Kept apart from blockSize so that a second --block is refused even when the first one gave
    // the default value.
    bool blockGiven = false;
    juce::StringArray files;
    juce::StringArray strays; // plain arguments past the two files
    // Collected in command-line order and applied only in render, once a processor exists to check
    // them against.
    std::vector<Assignment> assignments;
};

// Returns an empty string when the command line reads well, else what is wrong.
juce::String parseCommandLine (const juce::StringArray& args, Request& request)
{
    // --help and --version return at once and leave later arguments unread, so "IN --help"
    // succeeds without OUT. An error in an argument before them is still reported.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            request.help = true;
            return {};
        }
        if (arg == "--version")
        {
            request.version = true;
            return {};
        }
        if (arg == "--block" || arg.startsWith ("--block="))
        {
            juce::String text;
            if (arg == "--block")
            {
                if (i + 1 >= args.size())
                    return "--block needs a value: --block N";
                text = args[++i];
            }
            else
            {
                text = arg.fromFirstOccurrenceOf ("=", false, false);
            }
            // Digits only, so "+5", "-1" and "5.0" are refused and "0512" is read as 512; an empty
            // value from "--block=" is refused too.
            const bool whole = text.isNotEmpty() && text.length() <= 6 && text.containsOnly ("0123456789");
            if (! whole || text.getIntValue() < 1 || text.getIntValue() > largestBlockSize)
                return "--block needs a whole number from 1 to " + juce::String (largestBlockSize) + ", not \"" + text + "\"";
            // As with a parameter given twice, which one was meant is unknowable.
            if (request.blockGiven)
                return "--block is given twice (" + juce::String (request.blockSize) + ", " + text + ")";
            request.blockSize = text.getIntValue();
            request.blockGiven = true;
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
        {
            return "unknown option " + arg;
        }
        else if (request.files.size() < 2)
        {
            // The first two plain arguments are the files, whatever they hold.
            request.files.add (arg);
        }
        else if (arg.contains ("="))
        {
            if (auto problem = addAssignment (arg, request.assignments); problem.isNotEmpty())
                return problem;
        }
        else
        {
            // Told apart once the parameters are known.
            request.strays.add (arg);
        }
    }
    // Too few plain arguments are refused here; extra ones were kept in strays and are reported
    // later.
    if (request.files.size() != 2)
        return "expected an input file and an output file";
    return {};
}

//==============================================================================
// The shared reading, and what an offline render refuses on top of it.
juce::String readOfflineValue (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plain)
{
    // For a choice or switch, plain holds its index, so the refusal below can use it to name the
    // choice.
    if (auto problem = readPlainValue (parameter, text, plain); problem.isNotEmpty())
        return problem;
    const auto id = parameter.getParameterID();
    // For example, listen=2 reads as plain 2.0, which is non-zero, so it is refused with choice
    // 2's name and the note's text.
    if (auto* note = offlineNoteFor (id); note != nullptr && note->onlyFirstChoice && plain != 0.0f)
        return id + "=" + choiceNames (parameter)[static_cast<int> (plain)] + " is refused: " + note->note;
    return {};
}

//==============================================================================
enum class OutputKind
{
    floatWav,
    flac24,
    unsupported
};

// render calls this only after checkOutputName has accepted wav or flac, so the unsupported kind
// does not reach createWriter, which treats every kind but floatWav as FLAC.
OutputKind outputKindFor (const juce::File& file)
{
    if (file.hasFileExtension ("wav"))
        return OutputKind::floatWav;
    if (file.hasFileExtension ("flac"))
        return OutputKind::flac24;
    return OutputKind::unsupported;
}

// On success the writer takes over the stream; the caller therefore keeps ownership until it has
// checked that the writer is non-null, and releases the stream only then.
std::unique_ptr<juce::AudioFormatWriter> createWriter (OutputKind kind, juce::OutputStream* stream, double rate, int channels)
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (kind == OutputKind::floatWav)
        writer.reset (juce::WavAudioFormat().createWriterFor (stream, rate, static_cast<unsigned> (channels), 32, {}, 0));
    else
        writer.reset (juce::FlacAudioFormat().createWriterFor (stream, rate, static_cast<unsigned> (channels), 24, {}, 5));
    return writer;
}

// 24-bit output: each sample rounded to the nearest step, so a signal already
// dithered to 24 bits passes unchanged. Integer writers take 32-bit words
// with the sample in the top bits.
bool writeAs24Bit (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio, int start, int length)
{
    constexpr double scale = 8388608.0; // 2^23, one 24-bit step per unit
    constexpr int chunk = 16384;
    const int channels = audio.getNumChannels();
    std::vector<std::vector<int>> words (static_cast<size_t> (channels), std::vector<int> (chunk));
    // One entry more than there are channels, left null, because the writer's write call takes a
    // null-terminated array of channel pointers.
    std::vector<const int*> pointers (static_cast<size_t> (channels) + 1, nullptr);

    for (int pos = 0; pos < length; pos += chunk)
    {
        // The last chunk is shorter: 40000 samples are written as 16384, 16384 and 7232.
        const int n = std::min (chunk, length - pos);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* source = audio.getReadPointer (ch, start + pos);
            auto& target = words[static_cast<size_t> (ch)];
            for (int i = 0; i < n; ++i)
            {
                const double step = std::round (static_cast<double> (source[i]) * scale);
                // The sample is clamped to the 24-bit range: 1.0 becomes 8388608 and is held at
                // 8388607, while -1.0 stays at -8388608.
                const auto clamped = static_cast<int> (juce::jlimit (-scale, scale - 1.0, step));
                // The shift is done on the unsigned value, so negative samples shift without
                // undefined behaviour: -1 becomes 0xFFFFFF00.
                target[static_cast<size_t> (i)] = static_cast<int> (static_cast<unsigned> (clamped) << 8);
            }
            pointers[static_cast<size_t> (ch)] = target.data();
        }
        // A failed write stops at that chunk and reports false; render then fails with the
        // output's problem.
        if (! writer.write (pointers.data(), n))
            return false;
    }
    return true;
}

//==============================================================================
struct Readings
{
    // Both readings start at the meter's no-result value, and either may still hold it when ok is
    // true.
    double integratedLufs = pelorbank::engine::LoudnessMeter::noResult;
    double truePeakDb = pelorbank::engine::LoudnessMeter::noResult;
    // False when the file cannot be opened, is too long for one buffer, or fails to read.
    bool ok = false;
};

// Measures a written file as it now is on disk: loudness by the meter's
// BS.1770 core, true peak by the exact reconstruction.
Readings measureFile (juce::AudioFormatManager& formats, const juce::File& file)
{
    Readings readings;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // The whole file must fit in an AudioBuffer, which counts samples as int.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return readings;

    const int channels = static_cast<int> (reader->numChannels);
    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> audio (channels, length);
    // The right channel is read only for stereo; a mono file fills channel 0 alone.
    if (! reader->read (&audio, 0, length, 0, true, channels > 1))
        return readings;

    auto meter = pelorbank::engine::LoudnessMeter::create();
    meter->prepare (reader->sampleRate);
    // A null second pointer tells the meter the file is mono.
    meter->process (audio.getReadPointer (0), channels > 1 ? audio.getReadPointer (1) : nullptr, length);
    readings.integratedLufs = meter->integratedLufs();

    const double peak = pelorbank::tools::exactTruePeak (audio.getArrayOfReadPointers(), channels, length);
    // Silence gives a zero peak, which has no logarithm, so the no-result value stays and prints
    // as "none".
    if (peak > 0.0)
        readings.truePeakDb = 20.0 * std::log10 (peak);
    readings.ok = true;
    return readings;
}

juce::String reading (double value)
{
    // The sentinel, and anything not above half of it, prints as "none"; every other value prints
    // with two decimals.
    return value > pelorbank::engine::LoudnessMeter::noResult * 0.5 ? juce::String (value, 2) : juce::String ("none");
}

//==============================================================================
int render (const Request& request, Clock::time_point started)
{
    // Checked before the processor is built, so --version needs none.
    if (request.version)
        return printVersion (toolName);

    // Built before the help text is printed, because the usage lists this processor's own
    // parameters.
    PelorbankAudioProcessor processor;
    if (request.help)
    {
        printUsage (processor);
        return 0;
    }

    if (! request.strays.isEmpty())
        return fail (exitRefused, describeStrayArgument (processor, request.strays[0], toolName, filesTaken));
    // readOfflineValue is passed as the reader, so the offline refusals apply on top of the
    // ordinary range checks.
    if (auto problem = applyAssignments (processor, request.assignments, readOfflineValue); problem.isNotEmpty())
        return fail (exitRefused, problem);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative names are resolved against the working directory; absolute ones are taken as given.
    const juce::File inputFile = cwd.getChildFile (request.files[0]);
    const juce::File outputFile = cwd.getChildFile (request.files[1]);
    const auto inputName = inputFile.getFullPathName();
    const auto outputName = outputFile.getFullPathName();

    // Every check that needs no input data runs before IN is opened: the extension, the folder and
    // whether OUT is the same file as IN.
    if (auto problem = checkOutputName (outputFile, { { "wav", "32-bit float WAV" }, { "flac", "24-bit FLAC" } });
        problem.isNotEmpty())
        return fail (exitRefused, problem);
    const auto kind = outputKindFor (outputFile);
    if (! outputFile.getParentDirectory().isDirectory())
        return fail (exitRefused, "cannot write " + outputName + ": its folder does not exist");
    if (isSameFile (inputFile, outputFile))
        return fail (exitRefused, "OUT is the same file as IN; writing it would destroy the input: " + outputName);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    // On success the reader is left open and set; on failure the problem text is returned.
    if (auto problem = openCheckedInput (formats, inputFile, reader); problem.isNotEmpty())
        return fail (exitRefused, problem);
    const int channels = static_cast<int> (reader->numChannels);
    const double rate = reader->sampleRate;

    // Opened before the render, so that a folder that takes no files is said
    // at once rather than after minutes of work.
    OutputFile output (outputFile);
    if (auto problem = output.open(); problem.isNotEmpty())
        return fail (exitRefused, problem);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    // One channel gives a mono layout; any other count is given a stereo one.
    layout.inputBuses.add (channels == 1 ? mono : stereo);
    layout.outputBuses.add (channels == 1 ? mono : stereo);
    if (! processor.setBusesLayout (layout))
        return fail (exitFailed, "the processor refused the channel layout");

    // Set before prepareToPlay, so the processor is prepared knowing the render is offline.
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, request.blockSize);
    // Read after prepareToPlay, so it is the latency for this sample rate and block size.
    const int latency = processor.getLatencySamples();

    // The programme, then as much silence as the latency, so that the
    // programme's last sample leaves the processor.
    const auto totalLength64 = reader->lengthInSamples + latency;
    // The sum is checked in 64 bits before it is narrowed to the int the buffers use.
    if (totalLength64 > std::numeric_limits<int>::max())
        return fail (exitRefused, inputName + " is too long for one render");
    const auto inputLength = static_cast<int> (reader->lengthInSamples);
    const auto totalLength = static_cast<int> (totalLength64);

    juce::AudioBuffer<float> audio;
    try
    {
        // Allocation failure on a very long file is turned into a clean exit code.
        audio.setSize (channels, totalLength);
    }
    catch (const std::bad_alloc&)
    {
        return fail (exitFailed, "not enough memory to hold " + inputName);
    }
    // Cleared so that the latency's worth of samples after the programme is silence.
    audio.clear();
    if (! reader->read (&audio, 0, inputLength, 0, true, channels > 1))
        return fail (exitFailed, "reading " + inputName + " failed");
    // Closes IN before the render, so the file is no longer held open.
    reader.reset();

    juce::MidiBuffer midi;
    // Processed in place: each block views audio's own channels from pos, without copying. With
    // 1000 samples and block 512, the blocks hold 512 and then 488 samples.
    for (int pos = 0; pos < totalLength; pos += request.blockSize)
    {
        const int count = juce::jmin (request.blockSize, totalLength - pos);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, pos, count);
        processor.processBlock (block, midi);
    }
    processor.releaseResources();

    bool written = false;
    {
        auto stream = output.createStream();
        auto writer = createWriter (kind, stream.get(), rate, channels);
        if (writer == nullptr)
            return fail (exitFailed, "cannot write " + juce::String (kind == OutputKind::flac24 ? "a 24-bit FLAC" : "a 32-bit float WAV")
                                         + " at " + number (rate) + " Hz");
        stream.release(); // the writer owns it now
        // The first latency samples are skipped and inputLength samples are written. With latency
        // 64 and 48000 input samples, samples 64 to 48063 are written, so OUT has IN's length and
        // timing.
        written = kind == OutputKind::flac24 ? writeAs24Bit (*writer, audio, latency, inputLength)
                                             : writer->writeFromAudioSampleBuffer (audio, latency, inputLength);
    } // closing the writer writes the header's final sizes
    if (! written)
        return fail (exitFailed, output.problem().isNotEmpty() ? output.problem() : "writing " + outputName + " failed");
    if (auto problem = output.finish(); problem.isNotEmpty())
        return fail (exitFailed, problem);
    audio.setSize (0, 0); // room for reading OUT back

    // Measured before it replaces OUT, so that a file that does not read
    // back leaves OUT as it was; the bytes are the ones OUT gets.
    const auto readings = measureFile (formats, output.writtenFile());
    // On failure, OUT is never replaced.
    if (! readings.ok)
        return fail (exitFailed, "cannot read back " + outputName + " to measure it");
    if (auto problem = output.replaceTarget(); problem.isNotEmpty())
        return fail (exitFailed, problem);
    // The clock stops only after OUT is in place and measured, so the time covers the whole run.
    const double seconds = std::chrono::duration<double> (Clock::now() - started).count();

    // For example, 60 s of input rendered in a 2 s run prints x_realtime=30.0.
    const double duration = inputLength / rate;
    std::printf ("latency_samples=%d x_realtime=%.1f integrated_lufs=%s true_peak_dbtp=%s\n", latency,
                 seconds > 0.0 ? duration / seconds : 0.0, reading (readings.integratedLufs).toRawUTF8(),
                 reading (readings.truePeakDb).toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Taken first, so parsing and JUCE start-up count toward the time.
    const auto started = Clock::now();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Request request;
    // Parsed before JUCE is initialised, so a bad command line is refused without starting it.
    if (const auto problem = parseCommandLine (args, request); problem.isNotEmpty())
        return fail (exitRefused, problem);

    // Kept alive for the whole render, because the processor, the formats and the files all use
    // JUCE.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return render (request, started);
}
