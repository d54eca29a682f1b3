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
    int exitCode = -1;
    juce::String output;
};

Run runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { PELORBANK_SNAPSHOT_TOOL };
    command.addArray (arguments);
    juce::ChildProcess child;
    Run run;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (child.getExitCode());
    return run;
}

struct SnapshotFolder
{
    juce::TemporaryFile folder;
    SnapshotFolder() { folder.getFile().createDirectory(); }
    ~SnapshotFolder() { folder.getFile().deleteRecursively(); }
    juce::String path (const char* name) const { return folder.getFile().getChildFile (name).getFullPathName(); }
};
} // namespace

TEST (SnapshotTool, RefusesBadArgumentsWithoutWritingAnything)
{
    SnapshotFolder dir;
    const auto out = dir.path ("face.png");
    const juce::StringArray bad[] = {
        {},
        { out, "--scale", "0" },
        { out, "--scale", "two" },
        { out, "--scale", "1e0" },
        { out, "--seconds", "-1", "--play", "tone" },
        { out, "--play" },
        { out, "--play", dir.path ("missing.wav") },
        { out, "--frobnicate" },
        { out, "loudness=3" },
        { out, "drive=31" },
        { out, "drive=0x3" },
        { out, "drive=8 ms" },
        { out, "drive=3", "drive=5" },
        { out, "style=Loud" },
        { out, "other.png" },
    };
    for (const auto& arguments : bad)
    {
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, 1) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("pelorbank-snapshot:")) << run.output;
        EXPECT_FALSE (juce::File (out).exists()) << arguments.joinIntoString (" ");
    }
}

// The PNG is the window's composed canvas, pixel for pixel, written into a
// folder the tool makes.
TEST (SnapshotTool, TheDefaultPictureIsTheCanvasTheWindowShows)
{
    SnapshotFolder dir;
    const auto out = dir.path ("pictures/face.png");
    ASSERT_EQ (runTool ({ out }).exitCode, 0);
    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (out));
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 1040, 640));

    PelorbankAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<pelorbank::ui::PelorbankAudioProcessorEditor> editor (dynamic_cast<pelorbank::ui::PelorbankAudioProcessorEditor*> (processor.createEditor()));
    editor->resizeBuffers (1040, 640);
    for (const double t : { 1.0, 1.0 + 1.0 / 60.0, 1.0 + 2.0 / 60.0 }) // as the tool ticks without audio
        editor->frameTick (t);
    const auto live = EditorTestProbe { *editor }.canvas().live.convertedToFormat (juce::Image::ARGB);
    EXPECT_TRUE (facepixels::sameImage (picture.convertedToFormat (juce::Image::ARGB), live));
}

TEST (SnapshotTool, ScaleParametersPanelAndPlayingReachThePicture)
{
    SnapshotFolder dir;
    const auto out = dir.path ("dense.png");
    ASSERT_EQ (runTool ({ out, "--scale", "2", "style=Dense", "bypass=Off", "drive=2,5 dB", "release=800ms", "--panel", "--play", "tone", "--seconds", "1.5" }).exitCode, 0);
    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (out));
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 2080, 1280));

    // DENSE lit, PUNCH dark.
    EXPECT_GT (facepixels::brightness (facepixels::at (picture, 164.0f, 578.5f, 2.0f)), 180);
    EXPECT_LT (facepixels::brightness (facepixels::at (picture, 104.0f, 578.5f, 2.0f)), 90);

    // The panel's card is over the graph.
    EXPECT_TRUE (facepixels::near (facepixels::at (picture, 300.0f, 380.0f, 2.0f), pelorbank::ui::palette::opaque (pelorbank::ui::palette::card), 3));

    // The tone was measured: the integrated readout is a number, wider than a dash.
    const auto integrated = facepixels::inkIn (picture, { 930, 55, 100, 24 }, 2.0f,
                                               [] (juce::Colour c) { return facepixels::brightness (c) > 70; });
    EXPECT_GT (integrated.box.getWidth(), 40 * 2);
}

#endif
