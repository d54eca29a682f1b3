/*
 * Runs the render command-line tool as a child process and checks its exit code, its printed text
 * and the files it writes. The RenderTool fixture gives each test a fresh temporary folder.
 * Helpers write test audio through the damagedaudio support code and can cut or spoil it
 * afterwards. Other helpers read the tool's output back with JUCE's readers and measure it
 * independently, with libebur128 for loudness and two reconstructions for true peak. The main test
 * is table-driven: it turns tokens into fixture files, runs each row in order, and keeps each
 * row's written audio by its `what` so that later rows can be compared against it.
 */
#include "common/DamagedAudio.h"
#include "common/IdealTruePeak.h"
#include "common/TestNoise.h"
#include "tools/ExactTruePeak.h"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace
{
// Every file written here uses this sample rate unless told otherwise, and
// integratedLoudnessByLibebur128 passes it to libebur128 unchecked, so only audio at this rate can
// be measured with it.
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;
// NaN marks a row with no ceiling to check. The table reads it back with std::isnan, because NaN
// compares unequal to every value, itself included.
constexpr double nothing = std::numeric_limits<double>::quiet_NaN();

// exitCode keeps its -1 when the process cannot be started. No row expects -1, so a start failure
// shows up as a failed row rather than as a pass.
struct RenderResult
{
    // Holds the child's exit status once it has finished, or -1 when it never started.
    int exitCode = -1;
    // Holds standard output, standard error or both, depending on the `streams` the caller asked
    // for.
    juce::String output;
};

// With `limitFileSize` the tool runs as a shell runs it with a small limit on
// the size of the files it writes: past it a write fails, as on a full disk.
// The signal that would end the tool there is ignored, as a shell may leave it.
RenderResult render (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr,
                     bool limitFileSize = false)
{
    // With the limit on, the tool runs under `sh -c`. The tool's path becomes $0 and its arguments
    // become "$@". `exec` replaces the shell, so the tool inherits both the `ulimit -f 64` limit
    // and the ignored SIGXFSZ. A write past the limit then fails with an error instead of ending
    // the process.
    juce::StringArray command;
    if (limitFileSize)
        command = { "/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"" };
    // The tool's path is added after the script so that, in the shell case, it lands in $0.
    // Without a limit, it is simply the first word of the command.
    command.add (PELORBANK_RENDER_TOOL);
    command.addArray (args);
    juce::ChildProcess process;
    RenderResult result;
    if (! process.start (command, streams))
        return result;
    // All output is collected before the bounded wait of 60 s, which then only has to fetch the
    // exit code.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

// ASSERT_TRUE inside a void helper ends only this helper, not the calling test. The caller carries
// on, and the failure is still recorded.
void writeAudio (juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& audio, int bits,
                 double fileRate = rate)
{
    // fileRate defaults to the shared rate. Only the LOWRATE file passes 4000 Hz here.
    ASSERT_TRUE (damagedaudio::write (std::move (format), file, audio, fileRate, bits));
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
{
    writeAudio (juce::WavAudioFormat(), file, audio, bits);
}

void cutAfterFrames (const juce::File& file, const char* chunkId, int skip, int frames, int bytesPerFrame)
{
    ASSERT_TRUE (damagedaudio::cutAfterFrames (file, chunkId, skip, frames, bytesPerFrame));
}

void damageAt (const juce::File& file, double fraction, bool cut)
{
    ASSERT_TRUE (damagedaudio::damageAt (file, fraction, cut));
}

// An unreadable file leaves an empty buffer, an empty format name and bits 0. The format check
// that callers make therefore fails cleanly, instead of anything reading samples that are not
// there.
struct ReadBack
{
    juce::AudioBuffer<float> audio;
    juce::String format;
    unsigned bits = 0;
    bool isFloat = false;
};

// registerBasicFormats gives the manager readers for the formats the tests write (WAV, AIFF, FLAC
// and Ogg Vorbis). The whole file is read into a buffer sized from the reader's channel count and
// length.
ReadBack readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ReadBack result;
    if (reader == nullptr)
        return result;
    result.format = reader->getFormatName();
    result.bits = reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
    return result;
}

// Takes the text after the last `name=` up to the next space. For example, "latency_samples=1237
// integrated_lufs=-9.10" with name "integrated_lufs" gives "-9.10".
juce::String field (const juce::String& output, const juce::String& name)
{
    return output.fromLastOccurrenceOf (name + "=", false, false).upToFirstOccurrenceOf (" ", false, false).trim();
}

// libebur128's gated integrated loudness of a whole signal.
double integratedLoudnessByLibebur128 (const juce::AudioBuffer<float>& audio)
{
    // libebur128 takes interleaved frames, so samples are copied frame by frame with the channels
    // inner. A stereo buffer becomes L0 R0 L1 R1 and so on.
    const auto channels = (unsigned) audio.getNumChannels();
    auto* state = ebur128_init (channels, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> interleaved;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < (int) channels; ++ch)
            interleaved.push_back (audio.getSample (ch, i));
    // One call with the whole signal; the frame count is the number of samples per channel, not
    // the interleaved length.
    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());
    double integrated = 0.0;
    ebur128_loudness_global (state, &integrated);
    ebur128_destroy (&state);
    return integrated;
}

// The true peak of a written file by the reader the tool uses (held to the
// ideal reconstruction in TruePeakReading) and by the ideal one itself.
double readTruePeakDb (const juce::AudioBuffer<float>& audio)
{
    // Linear peaks are compared across channels before one conversion to dB. For example, a
    // largest channel peak of 0.891 gives 20·log10(0.891) ≈ -1.0 dB.
    double peak = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = std::max (peak, pelorbank::tools::exactTruePeak (audio.getReadPointer (ch), audio.getNumSamples()));
    return 20.0 * std::log10 (peak);
}

double idealTruePeakDb (const juce::AudioBuffer<float>& audio)
{
    // Starts at minus infinity because the support function already returns dB per channel, so the
    // largest value is kept directly.
    double peak = -std::numeric_limits<double>::infinity();
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = std::max (peak, testing_support::idealTruePeakDb (std::vector<double> (audio.getReadPointer (ch), audio.getReadPointer (ch) + audio.getNumSamples())));
    return peak;
}

// Exact float equality with no tolerance. It is used only where two outputs, or an output and the
// input as read back, are to match sample for sample.
bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

// Three seconds of programme, well over the ceiling once driven: tones, noise
// and a kick that reaches past full scale before the limiter.
juce::AudioBuffer<float> makeProgramme (int channels)
{
    // Three seconds at 48 kHz is 144000 frames, the length the cut-file messages in the table
    // name. The seeded Random makes the noise the same on every run. The kick restarts every 0.5 s
    // through fmod and decays as exp(-25 t). Channel ch carries a tone of 220 + 110·ch Hz. Summed,
    // the parts reach at most 0.25 + 0.05 + 0.6 = 0.9 before the tool's drive is applied.
    juce::AudioBuffer<float> programme (channels, (int) rate * 3);
    juce::Random random (5);
    for (int i = 0; i < programme.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double kick = 0.6 * std::exp (-std::fmod (t, 0.5) * 25.0) * std::sin (2.0 * pi * 60.0 * std::fmod (t, 0.5));
        for (int ch = 0; ch < channels; ++ch)
            programme.setSample (ch, i, (float) (0.25 * std::sin (2.0 * pi * (220.0 + 110.0 * ch) * t)
                                                 + 0.1 * (random.nextFloat() - 0.5f) + kick));
    }
    return programme;
}

// createTempFile yields an unused name, which SetUp turns into a folder. TearDown deletes it with
// everything inside, so each test starts with an empty folder and leaves nothing behind.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory = juce::File::createTempFile ("pelorbank-render");
        directory.createDirectory();
    }
    void TearDown() override { directory.deleteRecursively(); }

    juce::File directory;
};
} // namespace

// One row per thing a user can ask of the tool. Arguments name the fixture's
// files by tokens: IN (stereo 24-bit WAV), MONO (mono WAV), LOWRATE (IN's
// programme as a WAV at 4000 Hz), TEXT (not audio), MISSING (no such file),
// CUTWAV and CUTAIFF (3 s by their headers, 14 frames present), NODATA and
// NOSSND (a WAV and an AIFF without their sample chunk), FLAC and OGG (IN
// compressed), CUTFLAC and CUTOGG (cut at 40 %), BADFLAC and BADOGG (64
// bytes overwritten at 40 %), OUT (a fresh output name per row), and the
// other ways to reach IN: DOTTED (through ./ and ..), SYMLINK and HARDLINK.
// FILELIMIT runs the tool with a limit on the size of the files it writes.
// No failing row writes OUT or leaves a file behind; refusals exit 2, a write
// the system stops on the way exits 1.
TEST_F (RenderTool, AnswersEveryRequestAsAUserExpects)
{
    // A row of the table. `what` names it in traces and is the key under which its written audio
    // is kept.
    struct Case
    {
        const char* what;
        juce::StringArray args;
        bool succeeds;
        const char* message;    // part of what the tool prints; failures name the tool
        double ceilingDb;       // limited rows: the written true peak stays under it
        const char* sameAudioAs; // a row whose written audio this one must equal
        // Only the bypass row sets this. Its output is compared with the input as read back, not
        // with the float programme.
        bool equalsInput = false;
    };

    // Rows run in order. A row's sameAudioAs must name the `what` of an earlier successful row,
    // since it is looked up with written.at, which throws for an unknown key.
    const Case cases[] = {
        { "help", { "--help" }, true, "style              0 Clear, 1 Punch, 2 Dense", nothing, nullptr },
        { "help gives the target's units", { "--help" }, true, "LUFS for Integrated and Short-term max, LU for PLR", nothing, nullptr },
        { "help gives the release as a time", { "--help" }, true, "seconds = 0.316 x 10^(percent / 100)", nothing, nullptr },
        { "help gives the exit codes", { "--help" }, true, "2 refused before any work (an argument, IN or OUT)", nothing, nullptr },
        { "help says what x_realtime times", { "--help" }, true, "x_realtime is IN's duration over the time the whole run took", nothing, nullptr },
        { "version", { "--version" }, true, "pelorbank-render " JucePlugin_VersionString "\n", nothing, nullptr },
        { "no arguments", {}, false, "expected an input file and an output file", nothing, nullptr },
        { "only IN", { "IN" }, false, "expected an input file and an output file", nothing, nullptr },
        { "same file", { "IN", "IN" }, false, "same file as IN", nothing, nullptr },
        { "same file by another path", { "IN", "DOTTED" }, false, "same file as IN", nothing, nullptr },
        { "same file through a link", { "IN", "SYMLINK" }, false, "same file as IN", nothing, nullptr },
        { "same file through a hard link", { "IN", "HARDLINK" }, false, "same file as IN", nothing, nullptr },
        { "missing file", { "MISSING", "OUT.wav" }, false, "no such file", nothing, nullptr },
        { "a folder as IN", { "FOLDER", "OUT.wav" }, false, "is a folder", nothing, nullptr },
        { "not audio", { "TEXT", "OUT.wav" }, false, "is not audio", nothing, nullptr },
        { "missing value", { "IN", "OUT.wav", "drive" }, false, "\"drive\" has no value", nothing, nullptr },
        { "a third file", { "IN", "OUT.wav", "x.flac" }, false, "\"x.flac\" is one file too many", nothing, nullptr },
        { "empty value", { "IN", "OUT.wav", "drive=" }, false, "drive needs a value", nothing, nullptr },
        { "not a number", { "IN", "OUT.wav", "drive=abc" }, false, "not a number for drive", nothing, nullptr },
        { "hexadecimal", { "IN", "OUT.wav", "drive=0x3" }, false, "not a number for drive", nothing, nullptr },
        { "exponent", { "IN", "OUT.wav", "drive=1e1" }, false, "not a number for drive", nothing, nullptr },
        { "another control's unit", { "IN", "OUT.wav", "drive=3 ms" }, false, "optionally in dB", nothing, nullptr },
        { "release time too long", { "IN", "OUT.wav", "release=3.2s" }, false, "between 0 and 100 % (0.32 .. 3.16 s)", nothing, nullptr },
        { "release time of nothing", { "IN", "OUT.wav", "release=0 ms" }, false, "a time above 0 s", nothing, nullptr },
        { "out of range", { "IN", "OUT.wav", "drive=31" }, false, "between 0 and 30 dB", nothing, nullptr },
        { "target out of range", { "IN", "OUT.wav", "target_value=31" }, false, "between -30 and 30 LUFS or LU", nothing, nullptr },
        { "a parameter twice", { "IN", "OUT.wav", "drive=3", "ceiling=-2", "drive=5" }, false,
          "drive is given twice (drive=3, drive=5)", nothing, nullptr },
        { "a parameter twice in two cases", { "IN", "OUT.wav", "drive=3", "DRIVE=5" }, false, "DRIVE is given twice (drive=3, DRIVE=5)",
          nothing, nullptr },
        { "WAV cut short", { "CUTWAV", "OUT.wav" }, false, "header gives 144000 samples (3 s) but the file holds 14", nothing, nullptr },
        { "AIFF cut short", { "CUTAIFF", "OUT.wav" }, false, "header gives 144000 samples (3 s) but the file holds 14", nothing, nullptr },
        { "WAV without sample data", { "NODATA", "OUT.wav" }, false, "holds no sample data: it has no \"data\" chunk", nothing, nullptr },
        { "AIFF without sample data", { "NOSSND", "OUT.wav" }, false, "holds no sample data: it has no \"SSND\" chunk", nothing, nullptr },
        { "FLAC cut short", { "CUTFLAC", "OUT.wav" }, false, "header gives 144000 samples (3 s) but only", nothing, nullptr },
        { "FLAC damaged inside", { "BADFLAC", "OUT.wav" }, false, "is damaged", nothing, nullptr },
        { "Ogg cut short", { "CUTOGG", "OUT.wav" }, false, "stops before its last page", nothing, nullptr },
        { "Ogg damaged inside", { "BADOGG", "OUT.wav" }, false, "is damaged", nothing, nullptr },
        { "a rate the processor does not play at", { "LOWRATE", "OUT.wav" }, false,
          "sample rate, 4000 Hz, is outside the 8000 to 768000 Hz", nothing, nullptr },
        { "unknown parameter", { "IN", "OUT.wav", "nonsense=1" }, false, "unknown parameter", nothing, nullptr },
        { "unknown choice", { "IN", "OUT.wav", "style=Loud" }, false, "0 Clear, 1 Punch, 2 Dense", nothing, nullptr },
        { "choice index out of range", { "IN", "OUT.wav", "style=3" }, false, "0 Clear, 1 Punch, 2 Dense", nothing, nullptr },
        { "listen other than Normal", { "IN", "OUT.wav", "listen=Delta" }, false, "always plays Normal", nothing, nullptr },
        { "block size zero", { "IN", "OUT.wav", "--block", "0" }, false, "--block needs a whole number", nothing, nullptr },
        { "block size missing", { "IN", "OUT.wav", "--block" }, false, "--block needs a value", nothing, nullptr },
        { "block size twice", { "IN", "OUT.wav", "--block", "64", "--block=128" }, false, "--block is given twice (64, 128)", nothing, nullptr },
        { "unknown option", { "IN", "OUT.wav", "--frobnicate" }, false, "unknown option", nothing, nullptr },
        { "unsupported extension", { "IN", "OUT.mp3" }, false, "must end in .wav", nothing, nullptr },
        { "missing output folder", { "IN", "nowhere/OUT.wav" }, false, "folder does not exist", nothing, nullptr },
        { "a folder as OUT", { "IN", "FOLDER" }, false, "is a folder; name the file to write in it", nothing, nullptr },
        { "a folder that takes no files", { "IN", "/proc/OUT.wav" }, false, "cannot write /proc/", nothing, nullptr },
        { "a disk that takes only part of a WAV", { "FILELIMIT", "IN", "OUT.wav" }, false,
          "the file would be larger than this system allows", nothing, nullptr },
        { "a disk that takes only part of a FLAC", { "FILELIMIT", "IN", "OUT.flac" }, false,
          "the file would be larger than this system allows", nothing, nullptr },

        { "limited", { "IN", "OUT.wav", "drive=9", "ceiling=-1.5", "style=2" }, true, "latency_samples=", -1.5, nullptr },
        { "choice names", { "IN", "OUT.wav", "drive=9", "ceiling=-1.5", "style=dense" }, true, "latency_samples=", -1.5, "limited" },
        { "identifiers and names in any case", { "IN", "OUT.wav", "DRIVE=9", "Ceiling=-1.5", "STYLE=dense" }, true, "latency_samples=", -1.5,
          "limited" },
        { "typed as in the window", { "IN", "OUT.wav", "drive=9 dB", "ceiling=-1,5dBTP", "style=2" }, true, "latency_samples=", -1.5, "limited" },
        { "release as a time", { "IN", "OUT.wav", "drive=9", "release=1.5s" }, true, "latency_samples=", -1.0, nullptr },
        // 100 log10 (1.5 / 0.316) = 67.6
        { "release as its percent", { "IN", "OUT.wav", "drive=9", "release=67,6 %" }, true, "latency_samples=", nothing, "release as a time" },
        { "release in milliseconds", { "IN", "OUT.wav", "drive=9", "release=1500 ms" }, true, "latency_samples=", nothing, "release as a time" },
        { "the longest release time", { "IN", "OUT.wav", "drive=9", "release=3.16 S" }, true, "latency_samples=", nothing, nullptr },
        { "the longest release", { "IN", "OUT.wav", "drive=9", "release=100" }, true, "latency_samples=", nothing, "the longest release time" },
        // Live has no band-limit stage: on full-band programme its true peak
        // may pass the ceiling by about half a dB (README), here by 0.11 dB.
        { "Live quality", { "IN", "OUT.wav", "drive=12", "quality=Live", "--block=333" }, true, "latency_samples=", -0.5, nullptr },
        { "16-bit dither", { "IN", "OUT.wav", "drive=6", "dither=16-bit", "noise_shaping=On" }, true, "latency_samples=", -1.0, nullptr },
        { "mono", { "MONO", "OUT.wav", "drive=9" }, true, "latency_samples=", -1.0, nullptr },
        { "FLAC input", { "FLAC", "OUT.wav", "drive=9", "ceiling=-1.5", "style=2" }, true, "latency_samples=", nothing, "limited" },
        { "Ogg Vorbis input", { "OGG", "OUT.wav", "drive=9" }, true, "latency_samples=", -1.0, nullptr },
        { "FLAC", { "IN", "OUT.flac", "drive=9", "dither=24-bit" }, true, "latency_samples=", -1.0, nullptr },
        { "listen Normal", { "IN", "OUT.wav", "drive=9", "ceiling=-1.5", "style=2", "listen=Normal" }, true, "latency_samples=", nothing, "limited" },
        { "target settings", { "IN", "OUT.wav", "drive=9", "ceiling=-1.5", "style=2", "target_kind=Short-term max", "target_value=-5" },
          true, "latency_samples=", nothing, "limited" },
        { "bypass", { "IN", "OUT.wav", "drive=9", "bypass=1" }, true, "latency_samples=", nothing, nullptr, true },
    };

    // The same stereo programme feeds IN, LOWRATE, the cut and chunkless files and all compressed
    // files, so every failure row is built from one signal.
    const auto programme = makeProgramme (2);
    const auto input = directory.getChildFile ("in.wav");
    writeWav (input, programme, 24);
    const auto mono = directory.getChildFile ("mono.wav");
    writeWav (mono, makeProgramme (1), 32);
    const auto lowRate = directory.getChildFile ("lowrate.wav");
    writeAudio (juce::WavAudioFormat(), lowRate, programme, 24, 4000.0);
    // Read back from disk so that the bypass row is compared with the 24-bit quantised samples the
    // tool actually received.
    const auto inputAsWritten = readAudio (input).audio; // the 24-bit steps
    // The input's bytes are kept so that every row, successful or not, can check that the input
    // file was left as it was.
    const auto inputBytes = input.loadFileAsString();

    const auto cutWav = directory.getChildFile ("cut.wav");
    writeWav (cutWav, programme, 24);
    // Stereo 24-bit is 2 × 3 = 6 bytes per frame. Fourteen frames remain, matching the "holds 14"
    // message the row expects.
    cutAfterFrames (cutWav, "data", 8, 14, 6);
    const auto cutAiff = directory.getChildFile ("cut.aiff");
    writeAudio (juce::AiffAudioFormat(), cutAiff, programme, 16);
    // The AIFF is written with 16 bits, so a stereo frame is 2 × 2 = 4 bytes.
    cutAfterFrames (cutAiff, "SSND", 16, 14, 4);

    const auto noData = directory.getChildFile ("nodata.wav");
    writeWav (noData, programme, 24);
    // With skip and frames both zero, the same helper produces the WAV that the NODATA row
    // describes as having no "data" chunk.
    cutAfterFrames (noData, "data", 0, 0, 6);
    const auto noSsnd = directory.getChildFile ("nossnd.aiff");
    writeAudio (juce::AiffAudioFormat(), noSsnd, programme, 16);
    cutAfterFrames (noSsnd, "SSND", 0, 0, 4);

    std::map<juce::String, juce::File> compressed;
    // Builds six files from the programme: FLAC at 24 bits and Ogg Vorbis at 16. The CUT kinds are
    // truncated at 40 % of the file, and the BAD kinds are overwritten there. The lowercased kind
    // names the file, for example CUTOGG becomes cutogg.ogg.
    for (const juce::String kind : { "FLAC", "CUTFLAC", "BADFLAC", "OGG", "CUTOGG", "BADOGG" })
    {
        const bool flac = kind.endsWith ("FLAC");
        const auto file = directory.getChildFile (kind.toLowerCase() + (flac ? ".flac" : ".ogg"));
        if (flac)
            writeAudio (juce::FlacAudioFormat(), file, programme, 24);
        else
            writeAudio (juce::OggVorbisAudioFormat(), file, programme, 16);
        if (kind.startsWith ("CUT") || kind.startsWith ("BAD"))
            damageAt (file, 0.4, kind.startsWith ("CUT"));
        compressed[kind] = file;
    }

    const auto text = directory.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    const auto sub = directory.getChildFile ("sub");
    sub.createDirectory();
    const auto symlink = directory.getChildFile ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (symlink, true));
    const auto hardlink = directory.getChildFile ("hard.wav");
    // POSIX link() returns 0 on success. A hard link shares the input's file with no path relation
    // at all, so only a check of file identity, not of path, can refuse it.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hardlink.getFullPathName().toRawUTF8()), 0);

    // Maps each successful row's `what` to its written audio, for sameAudioAs and for the
    // comparison after the loop.
    std::map<juce::String, juce::AudioBuffer<float>> written;
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Output names are out0, out1 and so on. Because rows run in order, the wildcard
        // `rowName*` for row 1 cannot yet match out10, so the leftover check sees only this row's
        // files.
        const auto rowName = "out" + juce::String (row++);
        juce::StringArray args;
        juce::File output;
        bool limitFileSize = false;
        // Each argument is copied by value so that a token can be replaced before it is added.
        // FILELIMIT only switches on the limit and is never passed to the tool.
        for (auto arg : c.args)
        {
            if (arg == "FILELIMIT")
            {
                limitFileSize = true;
                continue;
            }
            // OUT.wav in row 12 becomes out12.wav in the fixture folder. /proc/OUT.wav becomes
            // /proc/out12.wav, and nowhere/OUT.wav points inside a subfolder that does not exist.
            // For an OUT used as a folder token, output stays a default File.
            if (arg.startsWith ("OUT"))
                output = directory.getChildFile (rowName + arg.fromFirstOccurrenceOf ("OUT", false, false));
            else if (arg.startsWith ("/proc/"))
                output = juce::File (arg.replace ("OUT", rowName));
            else if (arg.startsWith ("nowhere/"))
                output = directory.getChildFile (arg);
            // DOTTED reaches in.wav through "/./sub/.." so that only a comparison after resolving
            // the path finds it is IN.
            const std::map<juce::String, juce::String> tokens {
                { "IN", input.getFullPathName() },
                { "MONO", mono.getFullPathName() },
                { "LOWRATE", lowRate.getFullPathName() },
                { "TEXT", text.getFullPathName() },
                { "MISSING", directory.getChildFile ("missing.wav").getFullPathName() },
                { "CUTWAV", cutWav.getFullPathName() },
                { "CUTAIFF", cutAiff.getFullPathName() },
                { "NODATA", noData.getFullPathName() },
                { "NOSSND", noSsnd.getFullPathName() },
                { "FOLDER", sub.getFullPathName() },
                { "DOTTED", directory.getFullPathName() + "/./sub/../in.wav" },
                { "SYMLINK", symlink.getFullPathName() },
                { "HARDLINK", hardlink.getFullPathName() },
            };
            // Fixed tokens are tried first, then the compressed files. Only then is any argument
            // containing OUT replaced by the output path worked out above, so a name like "x.flac"
            // passes through unchanged.
            if (tokens.count (arg) != 0)
                arg = tokens.at (arg);
            else if (compressed.count (arg) != 0)
                arg = compressed.at (arg).getFullPathName();
            else if (output != juce::File() && arg.contains ("OUT"))
                arg = output.getFullPathName();
            args.add (arg);
        }

        // Help and version go to standard output alone.
        const bool help = args.contains ("--help") || args.contains ("--version");
        // Help and version are run with standard error left out of the captured text, so the
        // message check below proves that their text reached standard output.
        const auto result = render (args,
                                    help ? juce::ChildProcess::wantStdOut : juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr,
                                    limitFileSize);
        // Success expects 0. A failure under the file-size limit expects 1, because the write was
        // stopped on the way. Every other failure is a refusal and expects 2. The tool's text is
        // attached to any mismatch.
        EXPECT_EQ (result.exitCode, c.succeeds ? 0 : limitFileSize ? 1 : 2) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // Checked after every row, including successful ones, since no request may change its
        // input.
        EXPECT_EQ (input.loadFileAsString(), inputBytes) << "the input was touched";
        if (! c.succeeds)
        {
            EXPECT_TRUE (result.output.contains ("pelorbank-render:")) << result.output;
            EXPECT_FALSE (output.exists()) << "written although refused";
            // Counts files and folders starting with this row's name, so that partial or temporary
            // files of a refused run are caught as well.
            EXPECT_EQ (directory.getNumberOfChildFiles (juce::File::findFilesAndDirectories, rowName + "*"), 0) << "left behind";
            continue;
        }
        if (help)
            continue;

        const auto out = readAudio (output);
        // These are the format names JUCE's readers report. An unreadable output leaves an empty
        // name and stops the row here.
        ASSERT_EQ (out.format, output.hasFileExtension ("flac") ? "FLAC file" : "WAV file");
        if (out.format == "WAV file")
            EXPECT_TRUE (out.isFloat && out.bits == 32);
        else
            EXPECT_EQ (out.bits, 24u);
        // The output must be exactly as long as the programme, so the latency is removed and no
        // tail is added. The mono, FLAC and Ogg inputs come from three-second programmes too.
        ASSERT_EQ (out.audio.getNumSamples(), programme.getNumSamples());

        // The printed readings describe the file as written: the loudness as
        // libebur128 measures it, the true peak as the exact reconstruction
        // has it (libebur128's 4x estimate misses it by up to 0.13 dB here,
        // either way, on this full-band programme).
        const auto lastLine = juce::StringArray::fromLines (result.output.trim()).strings.getLast();
        // The true peak is measured once and used for both the printed-value check and the ceiling
        // check.
        const double truePeak = readTruePeakDb (out.audio);
        // The latency count depends only on the quality: one fixed value for Live rows and another
        // for every other row, both at 48 kHz.
        EXPECT_EQ (field (lastLine, "latency_samples").getIntValue(), c.args.contains ("quality=Live") ? 410 : 1237) << lastLine;
        EXPECT_NEAR (field (lastLine, "integrated_lufs").getDoubleValue(), integratedLoudnessByLibebur128 (out.audio), 0.01) << lastLine;
        EXPECT_NEAR (field (lastLine, "true_peak_dbtp").getDoubleValue(), truePeak, 0.01) << lastLine;

        // Rows with a ceiling allow 0.1 dB above it. The Live row's ceiling of -0.5 therefore
        // gives -0.4 dB, while the requested ceiling is -1 dB by default.
        if (! std::isnan (c.ceilingDb))
            EXPECT_LE (truePeak, c.ceilingDb + 0.1);
        if (c.equalsInput)
            EXPECT_TRUE (sameAudio (out.audio, inputAsWritten));
        if (c.sameAudioAs != nullptr)
            EXPECT_TRUE (sameAudio (out.audio, written.at (c.sameAudioAs)));
        // Stored only after the row's checks, and only for successful rows, since failures
        // continue earlier in the loop.
        written[c.what] = out.audio;
    }
    // The release reached the processor: the rows that match each other above
    // are not all one default.
    EXPECT_FALSE (sameAudio (written.at ("release as a time"), written.at ("the longest release")));
}

// A 997 Hz tone at 0.1 stays far below any ceiling. Each quality is run with a 333-sample block,
// which does not divide one second of audio evenly.
TEST_F (RenderTool, OutputLinesUpWithTheInput)
{
    // A quiet tone passes the limiter untouched, so after the latency is
    // removed the output matches the input sample for sample.
    const auto input = directory.getChildFile ("in.wav");
    const auto output = directory.getChildFile ("out.wav");
    juce::AudioBuffer<float> tone (1, (int) rate);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, (float) (0.1 * std::sin (2.0 * pi * 997.0 * i / rate)));
    writeWav (input, tone, 32);

    // The output file is overwritten on each pass, so each quality is read back from its own run.
    for (const char* quality : { "quality=0", "quality=1" })
    {
        const auto result = render ({ input.getFullPathName(), output.getFullPathName(), quality, "--block", "333" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto out = readAudio (output).audio;
        ASSERT_EQ (out.getNumChannels(), 1);
        ASSERT_EQ (out.getNumSamples(), tone.getNumSamples());
        float largestDifference = 0.0f;
        // The first and last 2000 samples are skipped, so the comparison covers only the middle of
        // the signal.
        for (int i = 2000; i < tone.getNumSamples() - 2000; ++i)
            largestDifference = std::max (largestDifference, std::abs (out.getSample (0, i) - tone.getSample (0, i)));
        // A difference below 1e-3 allows small processing changes but not an offset of even one
        // sample on this tone.
        EXPECT_LT (largestDifference, 1.0e-3f) << quality;
    }
}

TEST_F (RenderTool, PrintsTheTruePeakOfTheIdealReconstruction)
{
    // Where an oversampling estimate reads low: full-band noise limited with
    // no band limit before the ceiling, and, passed through bypassed, a tone
    // just under Nyquist. Half a second each, so that the ideal
    // reconstruction can be computed here by brute force.
    struct Case
    {
        // Names the case in the trace.
        const char* what;
        int channels;
        // Called for every sample with its channel and index, so one Case can describe noise or a
        // pure tone.
        std::function<double (int, int)> sample; // channel, index
        juce::StringArray settings;
    };
    // The lambda holds the generator by reference. Both white-noise rows therefore draw successive
    // values from one stream, and the second row gets different noise from the first.
    testing_support::Noise noise;
    const auto white = [&noise] (int, int) { return 0.5 * noise.next(); };
    const Case cases[] = {
        { "white noise limited in Live", 2, white, { "drive=12", "quality=Live" } },
        { "white noise limited in Master without CONTAIN", 2, white, { "drive=12", "contain=Off" } },
        { "a tone just under Nyquist, bypassed", 1, [] (int, int i) { return 0.8 * std::sin (2.0 * pi * 23900.0 * i / rate + 0.3); }, { "bypass=On" } },
    };
    const auto input = directory.getChildFile ("in.wav");
    const auto output = directory.getChildFile ("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // 24000 samples is half a second at 48 kHz, short enough for the brute-force ideal
        // reconstruction.
        juce::AudioBuffer<float> audio (c.channels, 24000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                audio.setSample (ch, i, static_cast<float> (c.sample (ch, i)));
        writeWav (input, audio, 32);
        juce::StringArray args { input.getFullPathName(), output.getFullPathName() };
        args.addArray (c.settings);
        const auto result = render (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto lastLine = juce::StringArray::fromLines (result.output.trim()).strings.getLast();
        // The printed true peak is held to the ideal reconstruction of the file as read back,
        // within 0.01 dB.
        EXPECT_NEAR (field (lastLine, "true_peak_dbtp").getDoubleValue(), idealTruePeakDb (readAudio (output).audio), 0.01) << lastLine;
    }
}

// Needs no fixture, since it writes no files and only reads the tool's help and the README.
TEST (RenderToolUsage, TheReadmeListsEveryParameterAsTheToolDoes)
{
    // The tool builds its list from the processor's parameters; the README
    // keeps a copy that must not fall behind.
    const auto help = render ({ "--help" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (help.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (help.output);
    // The parameter list starts on the line after this exact heading. A missing heading stops the
    // test with the whole help text shown.
    const int first = lines.indexOf ("Parameters (identifier, range and unit or choices, default):");
    ASSERT_GE (first, 0) << help.output;

    // The README's lines are trimmed on both sides, so indentation or trailing spaces there do not
    // stop a match.
    juce::StringArray readme = juce::StringArray::fromLines (juce::File (PELORBANK_README).loadFileAsString());
    readme.trim();
    int listed = 0;
    // The list ends at the first empty line of the help. Each of its lines, trimmed, must appear
    // as a whole line of the README.
    for (int i = first + 1; i < lines.size() && lines[i].isNotEmpty(); ++i, ++listed)
        EXPECT_TRUE (readme.contains (lines[i].trim())) << "missing from README.md: " << lines[i];
    // Guards against a heading found with no list under it, where the loop would pass without
    // checking anything.
    EXPECT_GE (listed, 17);
}
