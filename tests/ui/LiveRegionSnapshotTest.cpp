// Not an assertion on pixels: renders the live region with programme running
// through the processor and writes it as PNGs for looking at, into the folder
// named by PELORBANK_LIVE_DIR (e.g. /tmp).
#include "support/EditorTestProbe.h"
#include "support/PictureFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace pelorbank::processor;

namespace
{
using Editor = pelorbank::ui::PelorbankAudioProcessorEditor;

// `setValueNotifyingHost` takes a normalised value, so the plain value is first converted to the 0
// to 1 range through the parameter's own range.
void setPlain (PelorbankAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A loop of kick, bass, a chord and hats at 120 bpm with a loud bar every fourth.
struct Programme
{
    double rate = 48000.0;
    // The sample counter persists across calls to `fill`, so each block continues the signal where
    // the last one ended.
    long n = 0;
    // A fixed seed makes the hats, and so the pictures, the same on every run.
    juce::Random noise { 19 };

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++n)
        {
            const double t = static_cast<double> (n) / rate;
            // Half-second beats give 120 bpm. The 8-second cycle holds four bars of 2 seconds
            // each.
            const double beat = std::fmod (t, 0.5);
            const double bar = std::fmod (t, 8.0);
            // The last 2 seconds of each 8 are lifted by 2.2, which makes the loud fourth bar.
            // Elsewhere a slow sine sways the level by up to 30 percent.
            const double swell = bar > 6.0 ? 2.2 : 1.0 + 0.3 * std::sin (0.7 * t);
            // The kick decays with exp(-18 beat), and its frequency sweeps from 140 Hz (50 + 90)
            // at the beat down towards 50 Hz.
            const double kick = std::exp (-beat * 18.0) * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 90.0 * std::exp (-beat * 30.0)) * beat);
            const double bass = 0.35 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t) * (0.6 + 0.4 * std::exp (-beat * 4.0));
            double chord = 0.0;
            for (double f : { 220.0, 277.18, 329.63, 440.0 })
                chord += 0.06 * std::sin (2.0 * juce::MathConstants<double>::pi * f * t);
            // The hats sound as noise in the first 30 ms of each quarter second.
            const double hat = std::fmod (t, 0.25) < 0.03 ? 0.15 * (noise.nextDouble() * 2.0 - 1.0) : 0.0;
            const double mid = swell * (0.6 * kick + bass + chord) ;
            buffer.setSample (0, i, static_cast<float> (mid + hat));
            // The right channel takes 0.9 of the mid, subtracts the hat and adds a 660 Hz tone, so
            // the two channels differ.
            buffer.setSample (1, i, static_cast<float> (0.9 * mid - hat + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t)));
        }
    }
};

// `outputFolder` is set by the test before any snapshot is written.
juce::File outputFolder;

void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = outputFolder.getChildFile ("pelorbank-live-" + name + ".png");
    EXPECT_TRUE (picturefolder::writePng (image, file)) << file.getFullPathName();
}

// Each snapshot builds a fresh processor and editor, so no state carries over from the snapshot
// before it.
void snapshot (int scaleFactor, const char* name, bool bypassed, int listen)
{
    PelorbankAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "drive", 9.0f);
    setPlain (processor, "codec_margin_auto", 1.0f);
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditor()));
    EditorTestProbe probe { *editor };
    // The canvas is sized at the design size of 1040 by 640, times the scale factor.
    editor->resizeBuffers (1040 * scaleFactor, 640 * scaleFactor);

    Programme programme;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The clock starts at 10 s and advances by one block's duration per frame tick.
    double now = 10.0;
    // 48000 × 12 / 512 gives 1125 blocks, which is 12 seconds of programme.
    for (int block = 0; block < 48000 * 12 / 512; ++block)
    {
        // Integer division gives block 1031. So bypass and listen change about a second before the
        // end, and the meters and trace have time to show the change.
        if (block == 48000 * 11 / 512)
        {
            setPlain (processor, "bypass", bypassed ? 1.0f : 0.0f);
            setPlain (processor, "listen", static_cast<float> (listen));
        }
        programme.fill (buffer);
        processor.processBlock (buffer, midi);
        editor->frameTick (now += 512.0 / 48000.0);
    }
    editor->renderLive();

    const auto& canvas = probe.canvas();
    // `pixelRectFor` maps the live region's design rectangle to pixels at the canvas scale.
    const auto live = canvas.pixelRectFor ({ 0.0f, 36.0f, 932.0f, 496.0f });
    const auto region = canvas.live.getClippedImage (live);
    writePng (region, juce::String (name) + "-x" + juce::String (scaleFactor));

    // The meters and the tabs beside the graph.
    const auto meters = canvas.pixelRectFor ({ 780.0f, 36.0f, 152.0f, 496.0f });
    writePng (canvas.live.getClippedImage (meters), juce::String (name) + "-meters-x" + juce::String (scaleFactor));

    // A corner of the graph blown up, where the curtain, glow and tags meet.
    const auto corner = canvas.pixelRectFor ({ 28.0f, 36.0f, 300.0f, 200.0f });
    // The corner is enlarged three times so that single pixels can be made out.
    writePng (canvas.live.getClippedImage (corner).rescaled (corner.getWidth() * 3, corner.getHeight() * 3, juce::Graphics::lowResamplingQuality),
              juce::String (name) + "-corner-x" + juce::String (scaleFactor));
    // This destroys the editor while the processor it came from is still alive.
    editor.reset();
}
} // namespace

TEST (LiveRegionSnapshot, ProgrammeThroughTheProcessorAtScalesOneAndTwo)
{
    outputFolder = picturefolder::named ("PELORBANK_LIVE_DIR");
    // An unset variable yields an empty `File`, and the test is skipped rather than failed.
    if (outputFolder == juce::File())
        GTEST_SKIP() << "set PELORBANK_LIVE_DIR to write the pictures";
    ASSERT_TRUE (outputFolder.isDirectory()) << "cannot make the folder PELORBANK_LIVE_DIR names";
    for (int s : { 1, 2 })
        snapshot (s, "programme", false, 0);
    // The bypassed and delta snapshots both use listen 2. They differ only in bypass.
    snapshot (1, "bypassed", true, 2);
    snapshot (1, "delta", false, 2);
}
