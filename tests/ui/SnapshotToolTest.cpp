/*
 * Runs the pelorbank-snapshot command-line tool as a child process and checks its refusals, its
 * help and version text, and the pictures it writes. The tests are compiled only when
 * PELORBANK_SNAPSHOT_TOOL is defined, and its value is the command that runTool starts. runTool
 * collects the output and exit code, and SnapshotFolder gives each test its own folder, removed
 * when the test ends. Written pictures are either compared pixel for pixel with an editor's canvas
 * or probed at points given in design units.
 */
#include "common/DamagedAudio.h"
#include "support/EditorTestProbe.h"
#include "support/FacePixels.h"
#include "ui/FacePalette.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pelorbank::processor;

#ifdef PELORBANK_SNAPSHOT_TOOL

namespace
{
struct Run
{
    // Stays -1 when the process could not be started.
    int exitCode = -1;
    juce::String output;
};

Run runTool (const juce::StringArray& arguments, int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    juce::StringArray command { PELORBANK_SNAPSHOT_TOOL };
    command.addArray (arguments);
    juce::ChildProcess child;
    Run run;
    if (! child.start (command, streams))
        return run;
    // Reads all output first; the wait that follows is limited to 60 seconds.
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (child.getExitCode());
    return run;
}

// TemporaryFile supplies an unused path; the constructor makes it a folder and the destructor
// removes it with its contents.
struct SnapshotFolder
{
    juce::TemporaryFile folder;
    SnapshotFolder() { folder.getFile().createDirectory(); }
    ~SnapshotFolder() { folder.getFile().deleteRecursively(); }
    juce::String path (const char* name) const { return folder.getFile().getChildFile (name).getFullPathName(); }
};
} // namespace

// Refused as pelorbank-render refuses: exit code 2, the same words for the
// same faults, a sound file to play checked as the renderer checks IN.
TEST (SnapshotTool, RefusesBadArgumentsWithoutWritingAnything)
{
    SnapshotFolder dir;
    const auto out = dir.path ("face.png");
    // Two channels of 48000 frames at 48 kHz, one second, which the expected refusal quotes as
    // 48000 samples (1 s).
    const juce::AudioBuffer<float> second (2, 48000); // silence is enough to be cut
    const auto cut = juce::File (dir.path ("cut.wav"));
    ASSERT_TRUE (damagedaudio::write (juce::WavAudioFormat(), cut, second, 48000.0, 16));
    // cut.wav keeps fewer frames than its header declares, 14 by the expected message; nodata.wav
    // is left with no "data" chunk.
    ASSERT_TRUE (damagedaudio::cutAfterFrames (cut, "data", 8, 14, 4));
    const auto noData = juce::File (dir.path ("nodata.wav"));
    ASSERT_TRUE (damagedaudio::write (juce::WavAudioFormat(), noData, second, 48000.0, 16));
    ASSERT_TRUE (damagedaudio::cutAfterFrames (noData, "data", 0, 0, 4));
    const auto notAudio = juce::File (dir.path ("notes.txt"));
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));
    juce::File (dir.path ("sub")).createDirectory();

    // Each row pairs arguments with words that must appear in the output, and every row must exit
    // with code 2. Both drive=3 DRIVE=5 and drive=3 drive=5 count as the same parameter given
    // twice.
    const struct
    {
        juce::StringArray arguments;
        const char* message;
    } bad[] = {
        { {}, "expected an output file" },
        { { out, "--scale", "0" }, "--scale needs a number" },
        { { out, "--scale", "two" }, "--scale needs a number" },
        { { out, "--scale", "1e0" }, "--scale needs a number" },
        { { out, "--seconds", "-1", "--play", "tone" }, "--seconds needs a number" },
        { { out, "--play" }, "--play needs a sound file" },
        { { out, "--play", dir.path ("missing.wav") }, "no such file" },
        { { out, "--play", cut.getFullPathName() }, "is cut short: its header gives 48000 samples (1 s) but the file holds 14" },
        { { out, "--play", noData.getFullPathName() }, "holds no sample data: it has no \"data\" chunk" },
        { { out, "--play", notAudio.getFullPathName() }, "is not audio in a format this tool reads (WAV, AIFF, FLAC or Ogg Vorbis)" },
        { { out, "--play", dir.path ("sub") }, "is a folder, not an audio file" },
        { { out, "--frobnicate" }, "unknown option --frobnicate" },
        { { out, "loudness=3" }, "unknown parameter \"loudness\"" },
        { { out, "drive=31" }, "between 0 and 30 dB" },
        { { out, "drive=0x3" }, "not a number for drive" },
        { { out, "drive=8 ms" }, "optionally in dB" },
        { { out, "drive=3", "drive=5" }, "drive is given twice" },
        { { out, "drive=3", "DRIVE=5" }, "DRIVE is given twice" },
        { { out, "style=Loud" }, "0 Clear, 1 Punch, 2 Dense" },
        { { out, "other.png" }, "\"other.png\" is one file too many" },
        { { out, "drive" }, "\"drive\" has no value" },
        { { dir.path ("face.jpg") }, "OUT must end in .png" },
        { { dir.path ("face") }, "OUT must end in .png" },
        { { dir.path ("sub") }, "is a folder; name the file to write in it" },
    };
    // The folder already holds the four prepared entries. Each refusal must leave that count
    // unchanged, so neither the output file nor any folder may be created.
    const auto before = dir.folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    for (const auto& row : bad)
    {
        const auto run = runTool (row.arguments);
        SCOPED_TRACE (row.arguments.joinIntoString (" "));
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains ("pelorbank-snapshot: ")) << run.output;
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        EXPECT_EQ (dir.folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), before) << "written although refused";
    }
}

// Help and version on standard output alone, saying what the tool reads and writes.
TEST (SnapshotTool, AnswersHelpAndVersion)
{
    const struct
    {
        const char* argument;
        const char* message;
    } rows[] = {
        { "--help", "a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { "--help", "OUT.png      the picture to write, NAME.png" },
        { "--help", "2 refused before any work" },
        { "--version", "pelorbank-snapshot " JucePlugin_VersionString "\n" },
    };
    for (const auto& row : rows)
    {
        // Only standard output is captured, so the help and version text must arrive there.
        const auto run = runTool ({ row.argument }, juce::ChildProcess::wantStdOut);
        EXPECT_EQ (run.exitCode, 0) << row.argument;
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
    }
}

// The PNG is the window's composed canvas, pixel for pixel, written into a
// folder the tool makes.
TEST (SnapshotTool, TheDefaultPictureIsTheCanvasTheWindowShows)
{
    SnapshotFolder dir;
    const auto out = dir.path ("pictures/face.png");
    // The pictures folder does not exist yet, so the tool must create it.
    ASSERT_EQ (runTool ({ out }).exitCode, 0);
    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (out));
    // Without --scale the picture is the design size, 1040 by 640 pixels.
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 1040, 640));

    PelorbankAudioProcessor processor;
    // The reference editor is prepared as the tool runs it, at 48 kHz with 512-sample blocks, so
    // anything depending on rate or block size matches.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<pelorbank::ui::PelorbankAudioProcessorEditor> editor (dynamic_cast<pelorbank::ui::PelorbankAudioProcessorEditor*> (processor.createEditor()));
    editor->resizeBuffers (1040, 640);
    for (const double t : { 1.0, 1.0 + 1.0 / 60.0, 1.0 + 2.0 / 60.0 }) // as the tool ticks without audio
        editor->frameTick (t);
    const auto live = EditorTestProbe { *editor }.canvas().live.convertedToFormat (juce::Image::ARGB);
    // Both images are converted to ARGB, so sameImage compares pixels rather than formats.
    EXPECT_TRUE (facepixels::sameImage (picture.convertedToFormat (juce::Image::ARGB), live));
}

TEST (SnapshotTool, ScaleParametersPanelAndPlayingReachThePicture)
{
    SnapshotFolder dir;
    const auto out = dir.path ("dense.png");
    // --scale 2 doubles the picture, drive=2,5 dB must be accepted with a comma, and --play tone
    // runs audio for 1.5 seconds before the picture is taken.
    ASSERT_EQ (runTool ({ out, "--scale", "2", "style=Dense", "bypass=Off", "drive=2,5 dB", "release=800ms", "--panel", "--play", "tone", "--seconds", "1.5" }).exitCode, 0);
    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (out));
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 2080, 1280));

    // DENSE lit, PUNCH dark.
    EXPECT_GT (facepixels::brightness (facepixels::at (picture, 164.0f, 578.5f, 2.0f)), 180);
    // Probe points are design units with the scale of 2: brightness above 180 means lit and below
    // 90 means dark.
    EXPECT_LT (facepixels::brightness (facepixels::at (picture, 104.0f, 578.5f, 2.0f)), 90);

    // The panel's card is over the graph.
    EXPECT_TRUE (facepixels::near (facepixels::at (picture, 300.0f, 380.0f, 2.0f), pelorbank::ui::palette::opaque (pelorbank::ui::palette::card), 3));

    // The tone was measured: the integrated readout is a number, wider than a dash.
    const auto integrated = facepixels::inkIn (picture, { 930, 55, 100, 24 }, 2.0f,
                                               [] (juce::Colour c) { return facepixels::brightness (c) > 70; });
    // The readout's ink must be wider than 80 pixels, which is 40 design units at scale 2.
    EXPECT_GT (integrated.box.getWidth(), 40 * 2);
}

#endif
