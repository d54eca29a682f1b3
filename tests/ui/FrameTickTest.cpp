/*
 * Tests the editor's frame tick. It checks how the tick throttles frame events to a minimum
 * interval while every event still stamps the watchdog. It checks how the tick drains the
 * processor's meter FIFO into the live layer's history, and which areas it asks to repaint.
 * OpenWindow builds a processor and its editor and sizes the buffers. EditorTestProbe reads and
 * drives the editor's internals. Times are passed to frameTick by hand, so time is simulated
 * everywhere but the watchdog test, which runs the real message loop with a window on the desktop.
 */
#include "support/EditorTestProbe.h"
#include "support/LiveLayerProbe.h"
#include "support/QuietXErrors.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

using namespace pelorbank::processor;

namespace
{
using Editor = pelorbank::ui::PelorbankAudioProcessorEditor;
using pelorbank::ui::LiveLayer;
using pelorbank::ui::MeterHistoryEntry;

// An open window with its canvas made, as after its first paint.
struct OpenWindow
{
    // Members initialise in declaration order, so the processor exists before it makes the editor,
    // and the editor exists before the probe binds to it.
    PelorbankAudioProcessor processor;
    std::unique_ptr<Editor> editor { dynamic_cast<Editor*> (processor.createEditor()) };
    EditorTestProbe probe { *editor };

    OpenWindow() { editor->resizeBuffers (1040, 640); }
    // The body runs before any member is destroyed, so the editor goes while the probe and the
    // processor are still alive.
    ~OpenWindow() { editor.reset(); }

    // Ticks about 77 times a second until the meters rest and the graph stops.
    double settle (double now)
    {
        // 1200 ticks of 13 ms are 15.6 s of simulated time.
        for (int i = 0; i < 1200; ++i)
            editor->frameTick (now += 0.013);
        // Drops the requests made while settling, so a test counts only what its own ticks ask
        // for.
        probe.takeRepaintRequests();
        return now;
    }
};

MeterFrame frameWithPeak (float peak)
{
    MeterFrame f;
    // All three peaks take the same linear value; every other field keeps its default.
    f.outputPeak = f.leftPeak = f.rightPeak = peak;
    return f;
}

void setPlain (PelorbankAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    // Converts the plain-unit value into the parameter's 0..1 range before setting it through the
    // notifying path.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace

TEST (FrameTick, ThrottleDropsEarlyFramesButEveryFrameFeedsTheWatchdog)
{
    struct Case
    {
        double interval, gap, jitter; // frame events come gap +/- jitter apart, alternately
        int framesPerTick;            // frame events per accepted tick
    };
    // 5 ms apart: every third at 12.5 ms; 60 Hz: every frame at 12.5 ms, every second at 30 ms;
    // an 80 Hz display, exact or with the timer's jitter, keeps every frame at 12.5 ms.
    for (const Case c : { Case { 0.0125, 0.005, 0.0, 3 }, Case { 0.0125, 1.0 / 60.0, 0.0, 1 },
                          Case { 0.03, 1.0 / 60.0, 0.0, 2 }, Case { 0.0125, 0.0125, 0.0, 1 },
                          Case { 0.0125, 0.0125, 0.0002, 1 }, Case { 0.03, 1.0 / 60.0, 0.0003, 2 } })
    {
        OpenWindow w;
        w.probe.frameInterval() = c.interval;
        double now = 100.0;
        std::set<double> accepted;
        for (int i = 0; i < 60; ++i)
        {
            // Even events come early and odd ones late. With a gap of 12.5 ms and a jitter of 0.2
            // ms, the gaps alternate 12.3 and 12.7 ms, so a 12.3 ms gap must still pass the 12.5
            // ms throttle for all 60 to count.
            now += c.gap + (i % 2 == 0 ? -c.jitter : c.jitter);
            w.editor->frameTick (now);
            // The watchdog gets the raw time of every event, whether or not the throttle accepts
            // it.
            EXPECT_EQ (w.probe.watchdog().lastFrameSeconds, now);
            // lastFrameTime changes only on accepted ticks, so the set's size counts them.
            accepted.insert (w.probe.lastFrameTime());
        }
        EXPECT_EQ (static_cast<int> (accepted.size()), 60 / c.framesPerTick) << c.interval << " " << c.gap << " " << c.jitter;
    }
}

TEST (FrameTick, FirstTickStepsOneSixtiethWhateverTheTimeSinceOpening)
{
    OpenWindow w;
    LiveLayerProbe layer { w.probe.liveLayer() };
    layer.meter (LiveLayer::leftPeakMeter) = -10.0f;
    w.editor->frameTick (5000.0); // long after the window was made
    // The first tick falls by one sixtieth of a second at 24 dB/s: -10 - 0.4 = -10.4.
    EXPECT_NEAR (w.probe.liveLayer().meter (LiveLayer::leftPeakMeter), -10.0f - 24.0f / 60.0f, 1.0e-5f);
    w.editor->frameTick (5000.05);
    // The next tick is 0.05 s later and falls 24 x 0.05 = 1.2 dB, to -11.6.
    EXPECT_NEAR (w.probe.liveLayer().meter (LiveLayer::leftPeakMeter), -10.4f - 1.2f, 1.0e-4f);
}

TEST (FrameTick, BeforeTheFirstPaintTicksFillTheHistoryAndAskForAWholeRepaint)
{
    PelorbankAudioProcessor processor;
    auto editor = std::unique_ptr<Editor> (dynamic_cast<Editor*> (processor.createEditor()));
    EditorTestProbe probe { *editor };
    // The editor is never resized here, so its canvas is not made; construction's requests are
    // dropped first.
    probe.takeRepaintRequests();
    for (int i = 0; i < 3; ++i)
        processor.meterFifo.push (frameWithPeak (0.5f));
    editor->frameTick (1.0);
    // Three frames fill history indices 0 to 2.
    EXPECT_EQ (probe.liveLayer().newest(), 2);
    EXPECT_EQ (probe.repaintedArea(), editor->getLocalBounds());
    // The live canvas is still not built; only the history and the repaint request moved.
    EXPECT_FALSE (probe.canvas().live.isValid());
}

TEST (FrameTick, DrainsAWrappedFifoInOrder)
{
    OpenWindow w;
    auto& fifo = w.processor.meterFifo;
    // Move both positions to 2040, then queue 20 frames across the end of the ring.
    std::vector<MeterFrame> sink (2040);
    for (int i = 0; i < 2040; ++i)
        fifo.push ({});
    // Popping everything leaves the read and write positions together at 2040, so the next 20
    // pushes cross the ring's end.
    ASSERT_EQ (fifo.pop (sink.data(), 2040), 2040);
    for (int i = 0; i < 20; ++i)
        fifo.push (frameWithPeak (0.01f * static_cast<float> (i + 1)));

    // Clearing first makes the history hold only these 20 frames.
    w.probe.liveLayer().clearHistory();
    w.editor->frameTick (10.0);
    EXPECT_EQ (fifo.numReady(), 0);
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // Asking to write one slot reports where the write position stands without writing anything.
    fifo.positions().prepareToWrite (1, start1, size1, start2, size2);
    EXPECT_EQ (start1, 12) << "the positions now stand at 12";

    const auto& layer = w.probe.liveLayer();
    ASSERT_EQ (layer.newest() - layer.oldest() + 1, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR (layer.entry (layer.oldest() + i)[MeterHistoryEntry::outputPeakDb],
                     20.0f * std::log10 (0.01f * static_cast<float> (i + 1)), 1.0e-4f) << i;

    // A full FIFO drains in one tick.
    for (int i = 0; i < MeterFifo::capacity; ++i)
        fifo.push (frameWithPeak (0.5f));
    w.editor->frameTick (11.0);
    EXPECT_EQ (fifo.numReady(), 0);
    // Pushing capacity frames leaves capacity - 1 queued, and the history grows by exactly that
    // many.
    EXPECT_EQ (layer.newest() - layer.oldest() + 1, 20 + MeterFifo::capacity - 1);
}

TEST (FrameTick, ANewFrameSizeEmptiesTheHistory)
{
    OpenWindow w;
    w.processor.meterFifo.push (frameWithPeak (0.5f));
    w.editor->frameTick (1.0);
    ASSERT_FALSE (w.probe.liveLayer().historyEmpty());

    // A tick with no new frames leaves the history as it was.
    w.editor->frameTick (2.0);
    EXPECT_FALSE (w.probe.liveLayer().historyEmpty()) << "the same frame size keeps it";

    // Any change of the processor's frame size counts, here by one.
    w.processor.meterFrameSize.store (w.processor.meterFrameSize.load() + 1);
    w.editor->frameTick (3.0);
    EXPECT_TRUE (w.probe.liveLayer().historyEmpty());
}

TEST (FrameTick, AnIdleTickRepaintsNothingAndNewFramesRepaintTheLiveRegionOnly)
{
    OpenWindow w;
    double now = w.settle (1.0);
    w.editor->frameTick (now += 0.013);
    // After settling, a tick with no frames and nothing moved requests no repaint at all.
    EXPECT_EQ (w.probe.takeRepaintRequests(), 0);

    w.processor.meterFifo.push (frameWithPeak (0.5f));
    w.editor->frameTick (now += 0.013);
    // The live region (0, 36, 932, 496) grown by 2 pixels and clipped to the window.
    EXPECT_EQ (w.probe.repaintedArea(), juce::Rectangle<int> (0, 34, 934, 500));
    // The tick makes exactly one repaint request.
    EXPECT_EQ (w.probe.takeRepaintRequests(), 1);
}

TEST (FrameTick, OpeningThePanelRepaintsItsItemsAndTheLiveRegion)
{
    OpenWindow w;
    double now = w.settle (1.0);
    auto& face = w.probe.face();
    face.setAdvancedOpen (true);
    w.editor->frameTick (now += 0.013);

    std::vector<juce::Rectangle<float>> expected;
    // The expected rectangles are the face items that overlap the opened panel.
    for (const auto& item : face.items)
        if (item.bounds.intersects (face.panelArea()))
            expected.push_back (item.bounds);
    ASSERT_FALSE (expected.empty());
    for (const auto& r : expected)
        EXPECT_NE (std::find (w.probe.dirtyRects().begin(), w.probe.dirtyRects().end(), r), w.probe.dirtyRects().end())
            << r.toString();
    // The tick consumes the panel's toggle flag, so the next tick sees no change.
    EXPECT_FALSE (face.panelToggled);
    EXPECT_TRUE (w.probe.repaintedArea().contains (juce::Rectangle<int> (0, 36, 932, 496)));

    w.probe.takeRepaintRequests();
    w.editor->frameTick (now += 0.013);
    EXPECT_EQ (w.probe.takeRepaintRequests(), 0) << "once is enough";
}

TEST (FrameTick, AStyleChangeRepaintsTheWholeWindow)
{
    OpenWindow w;
    double now = w.settle (1.0);
    // Setting the style parameter to 2 must reach the face as paintedStyle 2 within one tick.
    setPlain (w.processor, "style", 2.0f);
    w.editor->frameTick (now += 0.013);
    EXPECT_EQ (w.probe.face().paintedStyle, 2);
    EXPECT_EQ (w.probe.repaintedArea(), w.editor->getLocalBounds());
    EXPECT_FALSE (LiveLayerProbe { w.probe.liveLayer() }.scaffoldDirty()) << "the scaffold was redrawn";
}

TEST (FrameTick, GainReductionReachesTheFace)
{
    OpenWindow w;
    MeterFrame f = frameWithPeak (0.5f);
    f.gainReduction = 4.0f;
    // All 400 frames drain on the first tick; the remaining ticks bring none.
    for (int i = 0; i < 400; ++i)
        w.processor.meterFifo.push (f);
    double now = 1.0;
    // 200 ticks of 13 ms are 2.6 s, past the 2.5 s after which the meter falls back.
    for (int i = 0; i < 200; ++i)
        w.editor->frameTick (now += 0.013);
    // The windowed maximum still holds the 4 dB the frames carried.
    EXPECT_FLOAT_EQ (w.probe.face().grWindowMaxDb, 4.0f);
    EXPECT_NEAR (w.probe.face().grMeterDb, 0.0f, 1.0e-6f) << "fallen back after 2.5 s without frames";
}

TEST (FrameTick, WatchdogDrivesFramesOnlyWhileTheAttachmentIsGone)
{
    quietXErrors();
    PelorbankAudioProcessor processor;
    auto editor = std::unique_ptr<Editor> (dynamic_cast<Editor*> (processor.createEditor()));
    EditorTestProbe probe { *editor };
    // A real desktop window is needed for the vertical blank to drive frames.
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Frames are counted until enough have come or the time is up, so that a
    // slow build (a sanitizer's, a busy machine's) only takes longer.
    const auto acceptedTicksOver = [&] (int milliseconds, std::vector<double>& times, size_t enough)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        double last = probe.lastFrameTime();
        while (juce::Time::getMillisecondCounter() < end && times.size() < enough)
        {
            // Runs the message loop 5 ms at a time and records each new accepted frame time.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            if (probe.lastFrameTime() != last)
                times.push_back (last = probe.lastFrameTime());
        }
    };

    const auto gapsOf = [] (const std::vector<double>& times)
    {
        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i)
            gaps.push_back (times[i] - times[i - 1]);
        return gaps;
    };

    std::vector<double> attached;
    // Waits up to 20 s or until 11 frames, which give 10 gaps.
    acceptedTicksOver (20000, attached, 11);
    ASSERT_GT (attached.size(), 10u) << "the vertical blank drives frames";

    // From here only the watchdog can drive frames.
    probe.detachVBlank();
    std::vector<double> detached;
    acceptedTicksOver (20000, detached, 4);
    ASSERT_GE (detached.size(), 3u) << "the watchdog takes over";
    const auto watchdogGaps = gapsOf (detached);
    for (const auto gap : watchdogGaps)
        EXPECT_GE (gap, 0.25) << "a stall is a quarter second without frames";

    // Faster than the watchdog, on the same machine at the same time: most
    // frames come closer together than any two of the watchdog's.
    auto gaps = gapsOf (attached);
    // nth_element puts the median gap in the middle slot; with 10 gaps that is index 5.
    std::nth_element (gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t> (gaps.size() / 2), gaps.end());
    EXPECT_LT (gaps[gaps.size() / 2], *std::min_element (watchdogGaps.begin(), watchdogGaps.end()))
        << "the vertical blank drives frames";

    // Watched for twice as long as the watchdog took for its frames above.
    editor->setVisible (false);
    std::vector<double> hidden;
    // The detached span in seconds is turned into milliseconds and doubled: 3 frames over 0.5 s
    // give a 1000 ms watch.
    acceptedTicksOver (static_cast<int> (2000.0 * (detached.back() - detached.front())), hidden, 1);
    EXPECT_TRUE (hidden.empty()) << "a hidden window gets no frames";
    editor->removeFromDesktop();
}

// With the meters at rest and nothing moved, a tick of the open window asks
// the heap for nothing: it only finds that nothing changed.
TEST (FrameTick, ASettledTickAllocatesNothing)
{
    OpenWindow window;
    double now = window.settle (1.0);
    for (int tick = 0; tick < 3; ++tick)
    {
        // The counter only sees allocations made while it is in scope, so each tick is measured
        // alone.
        const testing_support::AllocationCounter allocations;
        window.editor->frameTick (now += 0.013);
        EXPECT_EQ (allocations.count(), 0u) << "tick " << tick;
    }
}
