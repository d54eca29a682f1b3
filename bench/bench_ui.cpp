// Times the window's frame tick on a canvas at twice the design size, with a
// full meter history and a face whose controls do not change: once settled
// (nothing new arrives, the meters rest and the graph stands, so the tick
// draws nothing), and once running, with two or three new meter frames per
// tick as at 48 kHz.
#include "processor/PelorbankAudioProcessor.h"
#include "ui/DesignSpace.h"
#include "ui/render/Canvas.h"
#include "ui/PelorbankAudioProcessorEditor.h"
#include "ui/paint/DrawingToolkit.h"
#include "ui/paint/LiveLayer.h"
#include "ui/paint/LivePalette.h"
#include "ui/render/Form.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace pelorbank::processor;

namespace
{
// The canvas at scale 2, where every figure is taken.
constexpr int scale2Width = 2 * static_cast<int> (pelorbank::ui::design::width);
constexpr int scale2Height = 2 * static_cast<int> (pelorbank::ui::design::height);
constexpr double tickSeconds = 0.0130;        // a little over the 12.5 ms frame interval, so every tick runs
constexpr double frameBudgetMs = 12.5;
constexpr double meterFramesPerSecond = 187.5; // 48 kHz / 256 samples

MeterFrame frameAt (long index)
{
    const auto t = static_cast<float> (index) / static_cast<float> (meterFramesPerSecond);
    const float level = 0.3f + 0.25f * std::sin (2.1f * t) * std::sin (13.0f * t);
    MeterFrame f;
    f.outputPeak = f.leftPeak = f.rightPeak = level;
    f.leftMeanSquare = f.rightMeanSquare = f.meanSquare = 0.3f * level * level;
    f.gainReduction = std::max (0.0f, 6.0f * std::sin (0.7f * t) + 3.0f * std::sin (17.0f * t));
    f.unitReduction = 0.5f * f.gainReduction;
    f.truePeakSinceReset = 0.9f;
    f.shortTermLufs = -9.0f + std::sin (0.3f * t);
    f.momentaryLufs = -8.0f + 2.0f * std::sin (1.3f * t);
    return f;
}
// Gain reduction with a spike every 150 entries, so that four peaks are always tagged.
MeterFrame spikyFrame (long index)
{
    MeterFrame f = frameAt (index);
    f.gainReduction = 1.5f + (index % 150 == 75 ? 5.0f + static_cast<float> ((index / 150) % 4) : 0.0f);
    f.unitReduction = 0.5f;
    return f;
}

// Appended to each figure's name: empty for the default drawing form, "_plain"
// for the plain one, so each fast route's gain is seen beside it.
const char* formSuffix = "";

struct Timings
{
    double mean, median, p99;
};

Timings summarise (std::vector<double> ms)
{
    std::sort (ms.begin(), ms.end());
    double mean = 0.0;
    for (double m : ms)
        mean += m;
    return { mean / static_cast<double> (ms.size()), ms[ms.size() / 2], ms[ms.size() * 99 / 100] };
}

// The live layer alone: new frames, ballistics and scroll, and a full render
// of scaffold-free frames with the overlays, four peak tags and the meters.
Timings liveFrame (int& tagsShown, int freshRenders = 0)
{
    pelorbank::ui::EditorCanvas canvas;
    canvas.width = scale2Width;
    canvas.height = scale2Height;
    canvas.scale = 2.0f;
    canvas.background = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true, juce::SoftwareImageType());
    canvas.live = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true, juce::SoftwareImageType());

    pelorbank::ui::LiveLayer layer;
    pelorbank::ui::LiveInputs in;
    in.codecMarginActive = true;
    in.effectiveCeilingDb = -2.0f;
    in.truePeakHoldDb = -0.5f;
    in.integratedLufs = -9.0f;
    layer.inputsChanged (in);
    layer.resize (canvas);

    long produced = 0;
    double owed = 0.0;
    std::vector<MeterFrame> frames;
    const auto tick = [&]
    {
        owed += meterFramesPerSecond * 0.0125;
        frames.clear();
        for (; owed >= 1.0; owed -= 1.0)
            frames.push_back (spikyFrame (produced++));
        layer.pushHistory (frames.data(), static_cast<int> (frames.size()));
        layer.inputsChanged (in);
        layer.advance (0.0125);
        layer.render (canvas);
    };

    frames.resize (2048);
    for (int burst = 0; burst < 2; ++burst)
    {
        for (auto& f : frames)
            f = spikyFrame (produced++);
        layer.pushHistory (frames.data(), static_cast<int> (frames.size()));
    }
    for (int i = 0; i < 1000; ++i) // the history is full and the burst's scroll lag worn off
        tick();

    std::vector<double> ms;
    for (int i = 0; i < (freshRenders > 0 ? 0 : 4000); ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        tick();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    pelorbank::ui::LiveLayer::PeakTags peaks;
    tagsShown = layer.findGainReductionPeaks (peaks);
    if (freshRenders > 0) // the live layer alone from scratch, as on a resize, for profiling
    {
        ms.clear();
        for (int i = 0; i < freshRenders; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            layer.resize (canvas);
            layer.render (canvas);
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
    }
    return summarise (ms);
}
} // namespace

// The editor's whole frame tick, the live layer included.
int timeFrameTick (int fullRendersOnly = 0)
{
    PelorbankAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto* editor = dynamic_cast<pelorbank::ui::PelorbankAudioProcessorEditor*> (base.get());
    if (editor == nullptr)
        return 1;

    editor->resizeBuffers (scale2Width, scale2Height); // scale 2

    long produced = 0;
    double now = 1.0;
    double owed = 0.0; // meter frames due but not yet queued
    double meterFramesPerTick = meterFramesPerSecond * tickSeconds;
    const auto tick = [&]
    {
        owed += meterFramesPerTick;
        for (; owed >= 1.0; owed -= 1.0)
            processor.meterFifo.push (frameAt (produced++));
        editor->frameTick (now += tickSeconds);
    };

    // Fill the history and let the scroll settle.
    for (int i = 0; i < 4096; i += 2000)
    {
        for (int k = 0; k < 2000; ++k)
            processor.meterFifo.push (frameAt (produced++));
        editor->frameTick (now += tickSeconds);
    }
    // Long enough for the burst's scroll lag to wear off, so that the graph
    // drawn from scratch shows the columns it paints.
    for (int i = 0; i < 2000; ++i)
        tick();

    const auto timeTicks = [&] (const char* name)
    {
        constexpr int measuredTicks = 4000;
        std::vector<double> ms;
        ms.reserve (measuredTicks);
        for (int i = 0; i < measuredTicks; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            tick();
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
        const auto t = summarise (ms);
        std::printf ("%s%s scale=2 ms=%.4f\n", name, formSuffix, t.mean);
        std::printf ("  median %.4f ms, 99th percentile %.4f ms, budget %.1f ms per frame (%.1f%% used on average)\n",
                     t.median, t.p99, frameBudgetMs, 100.0 * t.mean / frameBudgetMs);
    };
    if (fullRendersOnly == 0)
    {
        timeTicks ("ui_frame_tick_running");

        // The audio stops: ten seconds later the meters rest and the graph stands.
        meterFramesPerTick = 0.0;
        for (int i = 0; i < 800; ++i)
            tick();
        timeTicks ("ui_frame_tick");
    }

    // The whole face from scratch, as on opening or resizing the window: the
    // canvas, the static background, every item, the live layer and overlays.
    const int fullRenders = fullRendersOnly > 0 ? fullRendersOnly : 20;
    double fullMs = 0.0;
    for (int i = 0; i < fullRenders; ++i)
    {
        editor->resizeBuffers (1, 1);
        const auto start = std::chrono::steady_clock::now();
        editor->resizeBuffers (scale2Width, scale2Height);
        fullMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    std::printf ("ui_face_full%s scale=2 ms=%.3f\n", formSuffix, fullMs / fullRenders);

    base.reset();
    return 0;
}

// A new window's first render at scale 2: a brand-new editor, whose canvas
// memory, live layer and caches of its own are all new. The first window of
// the process also makes the caches the process shares; it is shown apart.
void timeFaceOpen (int opens)
{
    PelorbankAudioProcessor processor;
    std::vector<double> ms;
    for (int i = 0; i < opens + 1; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
        auto* editor = dynamic_cast<pelorbank::ui::PelorbankAudioProcessorEditor*> (base.get());
        if (editor == nullptr)
            return;
        const auto start = std::chrono::steady_clock::now();
        editor->resizeBuffers (scale2Width, scale2Height);
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    const double first = ms.front();
    ms.erase (ms.begin());
    const auto t = summarise (ms);
    std::printf ("ui_face_open%s scale=2 ms=%.3f\n", formSuffix, t.median);
    std::printf ("  median of %d new windows, mean %.3f ms; the process's first window %.3f ms\n", opens, t.mean, first);
}

// The face's own part of a render from scratch, without the live layer: the
// static background and every item, on a new canvas at scale 2.
double timeFaceStatic (int renders)
{
    PelorbankAudioProcessor processor;
    juce::Component host;
    pelorbank::ui::Face face (processor);
    face.attachTo (host);

    double totalMs = 0.0;
    std::vector<juce::Rectangle<float>> dirty;
    for (int i = 0; i < renders; ++i)
    {
        pelorbank::ui::EditorCanvas canvas;
        const auto start = std::chrono::steady_clock::now();
        canvas.width = scale2Width;
        canvas.height = scale2Height;
        canvas.scale = 2.0f;
        canvas.background = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true, juce::SoftwareImageType());
        canvas.live = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true, juce::SoftwareImageType());
        face.renderStatic (canvas);
        dirty.clear();
        face.update (canvas, dirty);
        totalMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    return totalMs / std::max (1, renders);
}

// The radial fills in every drawing form at scale 2: lit keys' glows inside
// their shapes, and the live layer from scratch, whose scaffold lays the
// graph's bloom over its ground.
void timeRadialFills (int repeats)
{
    juce::Image image (juce::Image::ARGB, scale2Width, scale2Height, true, juce::SoftwareImageType());
    const auto accent = pelorbank::ui::live::accentColour (1);
    for (const auto form : pelorbank::ui::render::availableForms())
    {
        const pelorbank::ui::render::UseForm drawing (form);
        const juce::String suffix = juce::String ("_") + pelorbank::ui::render::nameOf (form);

        // Twelve keys of the face's size, lamp keys lit and on, and plain lit ones.
        std::vector<double> ms;
        for (int r = 0; r < repeats; ++r)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < 12; ++k)
            {
                const juce::Rectangle<float> key (20.0f + 80.0f * (float) (k % 6), 40.0f + 70.0f * (float) (k / 6), 56.0f, 48.0f);
                pelorbank::ui::render::Canvas cv { &image, 2.0f, 0.0f, 0.0f, {}, {} };
                pelorbank::ui::paintKeyLamp (cv, { key.getX() + 8.0f, key.getY() + 6.0f, 14.0f, 4.0f }, key, accent, true, k % 2 == 0, 1.0f);
            }
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
        std::printf ("ui_key_glows%s scale=2 ms=%.4f\n", suffix.toRawUTF8(), summarise (ms).median);

        int tags = 0;
        const auto fresh = liveFrame (tags, repeats);
        std::printf ("ui_live_fresh%s scale=2 ms=%.3f\n", suffix.toRawUTF8(), fresh.median);
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (argc > 1 && juce::String (argv[1]) == "face") // times the face's own part alone, for profiling
    {
        std::printf ("ui_face_static%s scale=2 ms=%.3f\n", formSuffix, timeFaceStatic (argc > 2 ? juce::String (argv[2]).getIntValue() : 20));
        return 0;
    }
    if (argc > 1 && juce::String (argv[1]) == "full") // times the whole face from scratch alone, for profiling
        return timeFrameTick (argc > 2 ? std::max (1, juce::String (argv[2]).getIntValue()) : 20);
    if (argc > 1 && juce::String (argv[1]) == "fresh") // the live layer alone from scratch, for profiling
    {
        int tags = 0;
        const auto fresh = liveFrame (tags, argc > 2 ? std::max (1, juce::String (argv[2]).getIntValue()) : 50);
        std::printf ("ui_live_fresh%s scale=2 ms=%.3f (median %.3f)\n", formSuffix, fresh.mean, fresh.median);
        return 0;
    }
    if (argc > 1 && juce::String (argv[1]) == "open") // a new window's first render alone
    {
        timeFaceOpen (argc > 2 ? std::max (1, juce::String (argv[2]).getIntValue()) : 20);
        return 0;
    }
    if (argc > 1 && juce::String (argv[1]) == "radial") // the radial fills alone, in every drawing form
    {
        timeRadialFills (argc > 2 ? std::max (1, juce::String (argv[2]).getIntValue()) : 50);
        return 0;
    }
    const bool liveOnly = argc > 1 && juce::String (argv[1]) == "live"; // times the live layer alone
    const auto runAll = [liveOnly]
    {
        if (! liveOnly && timeFrameTick() != 0)
            return false;
        if (! liveOnly)
        {
            timeFaceOpen (20);
            std::printf ("ui_face_static%s scale=2 ms=%.3f\n", formSuffix, timeFaceStatic (20));
        }

        int tags = 0;
        const auto live = liveFrame (tags);
        std::printf ("ui_live_frame%s scale=2 ms=%.4f\n", formSuffix, live.mean);
        std::printf ("  median %.4f ms, 99th percentile %.4f ms, %d peak tags, budget %.1f ms per frame (%.1f%% used on average)\n",
                     live.median, live.p99, tags, frameBudgetMs, 100.0 * live.mean / frameBudgetMs);
        return true;
    };
    // The default form (the widest the processor has), then the plain one.
    if (! runAll())
        return 1;
    const pelorbank::ui::render::UseForm plain (pelorbank::ui::render::Form::plain);
    formSuffix = "_plain";
    return runAll() ? 0 : 1;
}
