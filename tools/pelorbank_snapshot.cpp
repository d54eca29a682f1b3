// Face snapshot: renders the plug-in's window face, with its live layer, into
// a PNG without showing a window, so the face can be looked at anywhere.
//
//   pelorbank-snapshot OUT.png [--scale S] [--play FILE|tone|music] [--seconds N]
//                      [--panel] [--learn] [id=value ...]
//   pelorbank-snapshot --version
//
// Parameters are set by identifier in their plain units, choices by index or
// name, as pelorbank-render takes them. --play runs some seconds of a sound file or
// of a built-in signal through the processor, with the window open and its
// frames ticking, so the meters, the graph and the readouts have values; a
// file is read, and refused, as pelorbank-render reads and refuses it.
// --panel opens the advanced panel; --learn starts the drive search two
// seconds before the end of the playing.
#include "processor/PelorbankAudioProcessor.h"
#include "tools/CommandLine.h"
#include "tools/InputCheck.h"
#include "tools/OutputFile.h"
#include "tools/ParameterText.h"
#include "ui/DesignSpace.h"
#include "ui/PelorbankAudioProcessorEditor.h"
#include "ui/TypedNumber.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace pelorbank::processor;

namespace
{
using namespace pelorbank::tools;

constexpr const char* toolName = "pelorbank-snapshot";
constexpr const char* filesTaken = "one file, OUT";

constexpr double builtInRate = 48000.0; // of the built-in signals
constexpr double lowestRate = pelorbank::engine::lowestRate; // the window's processor runs from here
constexpr double highestRate = 384000.0; // to here
constexpr int blockSize = 512;
constexpr double frameSeconds = 1.0 / 60.0; // the display's frame rate the window is driven at
constexpr double learnLeadSeconds = 2.0;    // --learn starts this long before the end

int fail (int code, const juce::String& message)
{
    return pelorbank::tools::fail (toolName, code, message);
}

void printUsage()
{
    juce::String text;
    text << "usage: " << toolName << " OUT.png [--scale S] [--play FILE|tone|music] [--seconds N]\n"
         << "                          [--panel] [--learn] [id=value ...]\n"
         << "       " << toolName << " --help\n"
         << "       " << toolName << " --version\n\n"
         << "Draws the limiter's window, with the processor set as given, into a PNG picture,\n"
         << "without showing a window.\n\n"
         << "  OUT.png      the picture to write, NAME.png; its folder is made when it does not\n"
         << "               exist; replaced when it exists\n"
         << "  --scale S    canvas pixels per design unit, 0.5 to 4 (default 1: 1040 x 640)\n"
         << "  --play X     play X through the processor first, so that the meters and readouts\n"
         << "               show values: a " << readableFormats << " file, mono or stereo,\n"
         << "               at 8 to 384 kHz, refused as pelorbank-render refuses it when cut\n"
         << "               short or damaged; or the built-in signal \"tone\" or \"music\"\n"
         << "  --seconds N  how much of it to play, 0.1 to 600 (default 8)\n"
         << "  --panel      open the advanced panel\n"
         << "  --learn      start LEARN DRIVE two seconds before the end\n"
         << "  id=value     a parameter by identifier, e.g. drive=8 style=Dense listen=2 bypass=On,\n"
         << "               identifiers and names in any case; numbers as the window reads them,\n"
         << "               e.g. drive=2,5 or \"drive=3 dB\"; the release as a percent or a time,\n"
         << "               release=1.5s or release=800ms, with seconds = 0.316 x 10^(percent / 100);\n"
         << "               \"pelorbank-render --help\" lists every parameter\n\n"
         << exitCodesHelp;
    std::fputs (text.toRawUTF8(), stdout);
}

// Read as the window reads a typed number, with no unit.
bool parseNumber (const juce::String& text, double low, double high, double& out)
{
    const auto typed = pelorbank::ui::readTypedNumber (text, {});
    if (! typed.has_value())
        return false;
    out = typed->value;
    return out >= low && out <= high;
}

// A steady 1 kHz sine at -6 dBFS in both channels.
void makeTone (juce::AudioBuffer<float>& audio)
{
    constexpr double sampleRate = builtInRate;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto v = static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate));
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.setSample (ch, i, v);
    }
}

// A made-up programme at 124 beats a minute: kick, bass line, a chord pad,
// noise hats and a snare, with a louder second half, so that the limiter
// works unevenly as it does on music.
void makeMusic (juce::AudioBuffer<float>& audio)
{
    constexpr double sampleRate = builtInRate;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const double beat = 60.0 / 124.0;
    const double bassNotes[] = { 41.2, 41.2, 49.0, 36.7 };  // E1, E1, G1, D1 per bar
    const double chord[] = { 164.8, 196.0, 246.9, 329.6 }; // E minor
    juce::Random random (20261214);
    double bassPhase = 0.0, hatLow = 0.0;
    const int n = audio.getNumSamples();
    const double total = n / sampleRate;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = static_cast<int> (t / beat);
        const double bar = bassNotes[(beatIndex / 4) % 4];

        const double kick = std::exp (-inBeat * 18.0) * std::sin (twoPi * (45.0 * inBeat + 60.0 * (1.0 - std::exp (-inBeat * 30.0)) / 30.0));
        bassPhase += twoPi * bar / sampleRate;
        const double bass = 0.35 * std::tanh (2.0 * std::sin (bassPhase)) * (0.6 + 0.4 * std::exp (-inBeat * 4.0));
        double pad = 0.0;
        for (double f : chord)
            pad += std::sin (twoPi * f * t + f);
        pad *= 0.05 * (0.7 + 0.3 * std::sin (twoPi * 0.25 * t));
        const double noise = random.nextDouble() * 2.0 - 1.0;
        hatLow += 0.5 * (noise - hatLow);
        const double offBeat = std::fmod (t + beat / 2.0, beat);
        const double hat = 0.12 * (noise - hatLow) * std::exp (-offBeat * 60.0);
        const double snare = (beatIndex % 2 == 1) ? 0.35 * noise * std::exp (-inBeat * 14.0) : 0.0;
        const double swell = t < total / 2.0 ? 0.55 : 0.8;

        const double mid = swell * (0.9 * kick + bass + pad + snare);
        const double side = swell * (hat + 0.3 * pad * std::sin (twoPi * 0.5 * t));
        audio.setSample (0, i, static_cast<float> (mid + side));
        if (audio.getNumChannels() > 1)
            audio.setSample (1, i, static_cast<float> (mid - side));
    }
}

// A file to play, opened and checked as pelorbank-render opens IN; empty on
// success, else why it is refused.
juce::String openPlayFile (juce::AudioFormatManager& formats, const juce::File& file,
                           std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (auto problem = openCheckedInput (formats, file, reader); problem.isNotEmpty())
        return problem;
    if (reader->sampleRate >= lowestRate && reader->sampleRate <= highestRate)
        return {};
    const auto rate = number (reader->sampleRate);
    reader.reset();
    return file.getFullPathName() + " is at " + rate + " Hz; the window plays 8 to 384 kHz";
}

// Up to `seconds` of the file, in stereo (mono in both channels).
bool readProgramme (juce::AudioFormatReader& reader, double seconds, juce::AudioBuffer<float>& audio)
{
    const auto wanted = static_cast<juce::int64> (seconds * reader.sampleRate);
    const auto available = static_cast<int> (juce::jlimit ((juce::int64) 0, wanted, reader.lengthInSamples));
    audio.setSize (2, available);
    audio.clear();
    return reader.read (&audio, 0, available, 0, true, true);
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    double scale = 1.0, seconds = 8.0;
    juce::String play, outName;
    bool openPanel = false, learn = false;
    juce::StringArray strays; // plain arguments past OUT
    std::vector<Assignment> assignments;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasNext = i + 1 < args.size();
        if (arg == "--help" || arg == "-h")
        {
            printUsage();
            return 0;
        }
        if (arg == "--version")
            return printVersion (toolName);
        if (arg == "--scale")
        {
            if (! hasNext || ! parseNumber (args[i + 1], 0.5, 4.0, scale))
                return fail (exitRefused, "--scale needs a number between 0.5 and 4");
            ++i;
        }
        else if (arg == "--seconds")
        {
            if (! hasNext || ! parseNumber (args[i + 1], 0.1, 600.0, seconds))
                return fail (exitRefused, "--seconds needs a number between 0.1 and 600");
            ++i;
        }
        else if (arg == "--play")
        {
            if (! hasNext || args[i + 1].isEmpty())
                return fail (exitRefused, "--play needs a sound file, \"tone\" or \"music\"");
            play = args[++i];
        }
        else if (arg == "--panel")
            openPanel = true;
        else if (arg == "--learn")
            learn = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            return fail (exitRefused, "unknown option " + arg);
        else if (arg.contains ("=") && outName.isNotEmpty())
        {
            if (auto problem = addAssignment (arg, assignments); problem.isNotEmpty())
                return fail (exitRefused, problem);
        }
        else if (outName.isEmpty())
            outName = arg;
        else
            strays.add (arg); // told apart once the parameters are known
    }

    if (outName.isEmpty())
        return fail (exitRefused, "expected an output file, OUT.png");

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    PelorbankAudioProcessor processor;
    if (! strays.isEmpty())
        return fail (exitRefused, describeStrayArgument (processor, strays[0], toolName, filesTaken));
    if (auto problem = applyAssignments (processor, assignments); problem.isNotEmpty())
        return fail (exitRefused, problem);
    processor.flushParameterChanges();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto outFile = cwd.getChildFile (outName);
    if (auto problem = checkOutputName (outFile, { { "png", "a PNG picture" } }); problem.isNotEmpty())
        return fail (exitRefused, problem);

    juce::AudioBuffer<float> programme;
    double sampleRate = builtInRate;
    if (play == "tone" || play == "music")
    {
        programme.setSize (2, static_cast<int> (seconds * builtInRate));
        programme.clear();
        if (play == "tone")
            makeTone (programme);
        else
            makeMusic (programme);
    }
    else if (play.isNotEmpty())
    {
        const auto playFile = cwd.getChildFile (play);
        if (isSameFile (playFile, outFile))
            return fail (exitRefused, "OUT is the same file as the one to play; writing it would destroy it: " + outFile.getFullPathName());
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (auto problem = openPlayFile (formats, playFile, reader); problem.isNotEmpty())
            return fail (exitRefused, problem);
        if (! readProgramme (*reader, seconds, programme))
            return fail (exitFailed, "reading " + playFile.getFullPathName() + " failed");
        sampleRate = reader->sampleRate;
    }

    if (const auto made = outFile.getParentDirectory().createDirectory(); made.failed())
        return fail (exitRefused, "cannot make the folder for " + outFile.getFullPathName() + ": " + made.getErrorMessage());
    // Opened before the drawing, so that a folder that takes no files is said at once.
    OutputFile output (outFile);
    if (auto problem = output.open(); problem.isNotEmpty())
        return fail (exitRefused, problem);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize); // as a host does before preparing
    processor.prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto* editor = dynamic_cast<pelorbank::ui::PelorbankAudioProcessorEditor*> (base.get());
    if (editor == nullptr)
        return fail (exitFailed, "the processor made no editor");

    const int width = juce::roundToInt (pelorbank::ui::design::width * scale);
    const int height = juce::roundToInt (pelorbank::ui::design::height * scale);
    editor->resizeBuffers (width, height);

    if (openPanel)
        for (auto* child : editor->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child);
                button != nullptr && button->getName() == "Advanced settings" && button->onClick != nullptr)
                button->onClick(); // the ADVANCED key's own action, without a message loop

    // Audio and display frames interleaved as in a host: a frame every 1/60 s of audio.
    const double now = 1.0;
    double nextFrame = 0.0;
    editor->frameTick (now);
    juce::MidiBuffer midi;
    const int total = programme.getNumSamples();
    const int learnAt = learn ? juce::jmax (0, total - static_cast<int> (learnLeadSeconds * sampleRate)) : -1;
    bool learnStarted = false;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int pos = 0; pos < total; pos += blockSize)
    {
        if (learn && ! learnStarted && pos >= learnAt)
        {
            processor.toggleLearn();
            learnStarted = true;
        }
        const int count = juce::jmin (blockSize, total - pos);
        block.setSize (2, count, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, programme, ch, pos, count);
        processor.processBlock (block, midi);

        const double t = (pos + count) / sampleRate;
        if (t >= nextFrame)
        {
            nextFrame += frameSeconds;
            editor->frameTick (now + t);
        }
    }
    if (learn && ! learnStarted)
        processor.toggleLearn();

    // The frames that take the last state in: the meters' last readings right
    // at the end of the audio; without audio two frames, as the ADVANCED
    // key's lamp follows the panel one frame after it opened.
    const double end = now + total / sampleRate;
    if (total > 0)
        editor->frameTick (end);
    else
        for (const double step : { 1.0, 2.0 })
            editor->frameTick (end + step * frameSeconds);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, static_cast<float> (scale));
    base.reset();
    processor.releaseResources();

    {
        auto stream = output.createStream();
        if (! juce::PNGImageFormat().writeImageToStream (image, *stream))
            return fail (exitFailed, output.problem().isNotEmpty() ? output.problem() : "cannot write " + outFile.getFullPathName());
    }
    if (auto problem = output.finish(); problem.isNotEmpty())
        return fail (exitFailed, problem);
    if (auto problem = output.replaceTarget(); problem.isNotEmpty())
        return fail (exitFailed, problem);
    std::printf ("%s %dx%d\n", outFile.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
