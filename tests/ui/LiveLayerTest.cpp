/*
 * Exercises LiveLayer, which turns pushed MeterFrame records into a ring of history entries, meter
 * bars with ballistics, a scroll position and drawn pixels. Tests push frames with pushHistory and
 * step time with advance, whose return value says whether another frame needs drawing. They feed
 * settings with inputsChanged, size the layer with resize and draw with render. LiveLayerProbe
 * reads and writes internal state such as the scroll position, arrival rate, dirty flags and ring
 * image. That lets each test set exact starting conditions and check derived values against
 * numbers worked out by hand.
 */
#include "support/LiveLayerProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace pelorbank::processor;

using pelorbank::ui::LiveInputs;
using pelorbank::ui::LiveLayer;
using pelorbank::ui::MeterHistoryEntry;

namespace
{
// Sets the output, left and right peaks all to the linear amplitude of peakDb, so -6 dB gives
// about 0.501. Mean squares are set directly, as power, not in dB.
MeterFrame frameAt (float peakDb, float gainReduction = 0.0f, float meanSquare = 0.0f)
{
    MeterFrame f;
    const float peak = std::pow (10.0f, peakDb / 20.0f);
    f.outputPeak = f.leftPeak = f.rightPeak = peak;
    f.gainReduction = gainReduction;
    f.meanSquare = f.leftMeanSquare = f.rightMeanSquare = meanSquare;
    return f;
}

// Takes the vector by value so a test can pass a braced list of frames.
void push (LiveLayer& layer, std::vector<MeterFrame> frames)
{
    layer.pushHistory (frames.data(), static_cast<int> (frames.size()));
}

// Scale is width / 1040, so width 1040 is scale 1 and 2080 is scale 2. Both images are at least
// 1x1, so a zero-size canvas still has images to draw into.
pelorbank::ui::EditorCanvas makeCanvas (int width, int height)
{
    pelorbank::ui::EditorCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.scale = static_cast<float> (width) / 1040.0f;
    canvas.background = juce::Image (juce::Image::ARGB, std::max (width, 1), std::max (height, 1), true, juce::SoftwareImageType());
    canvas.live = juce::Image (juce::Image::ARGB, std::max (width, 1), std::max (height, 1), true, juce::SoftwareImageType());
    return canvas;
}
} // namespace

TEST (LiveLayerHistory, EntriesFollowTheirRecordWithFloors)
{
    struct Case
    {
        const char* what;
        MeterFrame frame;
        int field;
        float expected;
    };
    MeterFrame silent;
    MeterFrame negativeReduction;
    negativeReduction.gainReduction = -2.0f;
    negativeReduction.unitReduction = 1.0f;
    MeterFrame unitAbove;
    unitAbove.gainReduction = 3.0f;
    unitAbove.unitReduction = 5.0f;
    MeterFrame unitBelow = unitAbove;
    unitBelow.unitReduction = 1.5f;
    MeterFrame noUnit = unitAbove;
    noUnit.unitReduction = 0.0f;
    MeterFrame halfPeak;
    halfPeak.outputPeak = 0.5f;
    halfPeak.truePeakSinceReset = 2.0f;
    halfPeak.shortTermLufs = -9.0f;
    halfPeak.momentaryLufs = -7.0f;
    halfPeak.rightMeanSquare = 0.25f;

    // Zero amplitude floors at -200 dB, and a negative gain reduction floors at 0. Unit reduction
    // is capped by the frame's gain reduction: 5 under 3 gives 3, and 1.5 stays 1.5. With
    // reduction -2 floored to 0, a unit reduction of 1 becomes 0.
    const Case cases[] = {
        { "zero peak", silent, MeterHistoryEntry::outputPeakDb, -200.0f },
        { "zero left", silent, MeterHistoryEntry::leftPeakDb, -200.0f },
        { "zero right", silent, MeterHistoryEntry::rightPeakDb, -200.0f },
        { "zero true peak", silent, MeterHistoryEntry::truePeakHoldDb, -200.0f },
        { "negative reduction", negativeReduction, MeterHistoryEntry::gainReductionDb, 0.0f },
        { "unit under no reduction", negativeReduction, MeterHistoryEntry::unitReductionDb, 0.0f },
        { "unit capped", unitAbove, MeterHistoryEntry::unitReductionDb, 3.0f },
        { "unit kept", unitBelow, MeterHistoryEntry::unitReductionDb, 1.5f },
        { "no unit", noUnit, MeterHistoryEntry::unitReductionDb, 0.0f },
        { "peak dB", halfPeak, MeterHistoryEntry::outputPeakDb, 20.0f * std::log10 (0.5f) },
        { "true peak dB", halfPeak, MeterHistoryEntry::truePeakHoldDb, 20.0f * std::log10 (2.0f) },
        { "short term", halfPeak, MeterHistoryEntry::shortTermLufs, -9.0f },
        { "momentary", halfPeak, MeterHistoryEntry::momentaryLufs, -7.0f },
        { "right mean square", halfPeak, MeterHistoryEntry::rightMeanSquare, 0.25f },
        { "single-entry rms of silence", silent, MeterHistoryEntry::rmsDb, -200.0f },
    };

    // Each case uses a fresh layer holding a single entry, so the rms and peak-of-three windows
    // contain only that frame.
    for (const auto& c : cases)
    {
        LiveLayer layer;
        layer.pushHistory (&c.frame, 1);
        EXPECT_NEAR (layer.entry (0)[c.field], c.expected, 1.0e-4f) << c.what;
    }
}

TEST (LiveLayerHistory, RmsAveragesUpToNineEntriesAndPeakOfThreeWaitsForItsSuccessor)
{
    LiveLayer layer;
    // Mean squares 1, 2, 3, ... : the rms of entry i is the mean of the last min(i + 1, 9).
    std::vector<MeterFrame> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back (frameAt (-30.0f, 0.0f, static_cast<float> (i + 1)));
    frames[5].outputPeak = 1.0f; // 0 dB in entry 5
    push (layer, frames);

    const auto rmsOf = [] (double mean) { return static_cast<float> (10.0 * std::log10 (mean)); };
    EXPECT_NEAR (layer.entry (0)[MeterHistoryEntry::rmsDb], rmsOf (1.0), 1.0e-4);  // one entry
    EXPECT_NEAR (layer.entry (4)[MeterHistoryEntry::rmsDb], rmsOf (3.0), 1.0e-4);  // five: 1..5
    EXPECT_NEAR (layer.entry (8)[MeterHistoryEntry::rmsDb], rmsOf (5.0), 1.0e-4);  // nine: 1..9
    EXPECT_NEAR (layer.entry (11)[MeterHistoryEntry::rmsDb], rmsOf (8.0), 1.0e-4); // nine: 4..12

    // Entry 5's 0 dB peak shows in the peak-of-three of entries 4, 5 and 6, so each window is an
    // entry's predecessor, itself and its successor. Entries 3 and 7 miss it and keep -30.
    for (int i : { 4, 5, 6 })
        EXPECT_NEAR (layer.entry (i)[MeterHistoryEntry::peakOfThreeDb], 0.0f, 1.0e-4) << i;
    EXPECT_NEAR (layer.entry (3)[MeterHistoryEntry::peakOfThreeDb], -30.0f, 1.0e-4);
    EXPECT_NEAR (layer.entry (7)[MeterHistoryEntry::peakOfThreeDb], -30.0f, 1.0e-4);

    // The newest entry has no successor yet: its own peak only.
    MeterFrame loud = frameAt (-3.0f);
    layer.pushHistory (&loud, 1);
    // Entry 11 read -30 before; its new successor's -3 now raises it, so the value is recomputed
    // when the successor arrives.
    EXPECT_NEAR (layer.entry (11)[MeterHistoryEntry::peakOfThreeDb], -3.0f, 1.0e-4);
    EXPECT_NEAR (layer.entry (12)[MeterHistoryEntry::peakOfThreeDb], -3.0f, 1.0e-4);
}

TEST (LiveLayerHistory, NonFiniteRecordsBecomeFiniteEntries)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : { nan, inf, -inf })
    {
        MeterFrame f;
        f.outputPeak = f.leftPeak = f.rightPeak = f.leftMeanSquare = f.rightMeanSquare = bad;
        f.delayedInputPeak = f.gainReduction = f.truePeakSinceReset = f.meanSquare = f.unitReduction = bad;
        f.shortTermLufs = f.momentaryLufs = bad;

        LiveLayer layer;
        // A good frame between two bad ones checks that non-finite values do not spread into a
        // neighbour's windowed rms or peak-of-three.
        const MeterFrame frames[] = { f, frameAt (-6.0f, 2.0f, 0.1f), f };
        layer.pushHistory (frames, 3);
        for (int i = 0; i < 3; ++i)
            for (float value : layer.entry (i).v)
                EXPECT_TRUE (std::isfinite (value)) << "value " << bad << " entry " << i;

        // advance turns the entries into meter values, and those must come out finite too.
        layer.advance (0.02);
        for (int m = 0; m < LiveLayer::numMeters; ++m)
            EXPECT_TRUE (std::isfinite (layer.meter (m))) << m;
        EXPECT_TRUE (std::isfinite (layer.visibleGainReductionMax()));
    }
}

TEST (LiveLayerHistory, RingKeepsTheNewest4096)
{
    LiveLayer layer;
    std::vector<MeterFrame> burst (2048, frameAt (-20.0f));
    for (int i = 0; i < 3; ++i)
        push (layer, burst);
    // Three bursts give 6144 entries with indices 0 to 6143. The ring keeps 4096, so the oldest
    // index is 2048.
    EXPECT_EQ (layer.newest(), 3 * 2048 - 1);
    EXPECT_EQ (layer.oldest(), 3 * 2048 - 4096);

    // Clearing empties the ring, restarts indexing at 0 and drops the gain reduction bar to 0.
    layer.clearHistory();
    EXPECT_TRUE (layer.historyEmpty());
    EXPECT_EQ (layer.oldest(), 0);
    EXPECT_EQ (layer.meter (LiveLayer::gainReductionMeter), 0.0f);
}

TEST (LiveLayerBallistics, PeaksRiseAtOnceAndFallAtMost24DbPerSecondWithTheStepCapped)
{
    LiveLayer layer;
    push (layer, { frameAt (-6.0f) });
    layer.advance (0.02);
    EXPECT_NEAR (layer.meter (LiveLayer::leftPeakMeter), -6.0f, 1.0e-4);

    // A quieter entry: the bar falls 24 dB/s, not to the new level.
    push (layer, { frameAt (-40.0f) });
    layer.advance (0.05);
    // -6 dB less 24 dB/s over 0.05 s gives -7.2.
    EXPECT_NEAR (layer.meter (LiveLayer::leftPeakMeter), -7.2f, 1.0e-4);

    // A stalled window's 0.5 s counts as 0.1 s.
    layer.advance (0.5);
    // 0.5 s counts as 0.1 s, so the bar falls 2.4 dB to -9.6. The right bar matches because
    // frameAt sets both channels.
    EXPECT_NEAR (layer.meter (LiveLayer::leftPeakMeter), -9.6f, 1.0e-4);
    EXPECT_NEAR (layer.meter (LiveLayer::rightPeakMeter), -9.6f, 1.0e-4);
}

TEST (LiveLayerBallistics, BallisticsLookOnlyAtTheNewest65Entries)
{
    LiveLayer layer;
    std::vector<MeterFrame> burst (2048, frameAt (-30.0f, 1.0f));
    // Index 1982 is the 66th entry from the end of the 2048.
    burst[2048 - 66] = frameAt (0.0f, 9.0f); // just outside the newest 65
    push (layer, burst);
    layer.advance (0.02);
    // The 0 dB peak and 9 dB reduction at that entry are ignored; the bars show the -30 dB and 1
    // dB of the newest 65.
    EXPECT_NEAR (layer.meter (LiveLayer::leftPeakMeter), -30.0f, 1.0e-4);
    EXPECT_NEAR (layer.meter (LiveLayer::gainReductionMeter), 1.0f, 1.0e-4);
}

TEST (LiveLayerBallistics, GainReductionHoldLastsTwoSecondsAndRestartsOnAnEqualMaximum)
{
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    push (layer, { frameAt (-10.0f, 6.0f) });
    layer.advance (0.05);
    EXPECT_NEAR (layer.meter (LiveLayer::gainReductionHold), 6.0f, 1.0e-5);

    // 1.9 s later an equal maximum restarts the hold.
    for (int i = 0; i < 19; ++i)
    {
        push (layer, { frameAt (-10.0f, 1.0f) });
        layer.advance (0.1);
    }
    push (layer, { frameAt (-10.0f, 6.0f) });
    layer.advance (0.05);
    // After the equal 6 dB maximum the hold time is back to this step's 0.05 s instead of the 1.95
    // s it had reached.
    EXPECT_NEAR (probe.holdTime(), 0.05, 1.0e-9);

    // Without it the hold would have fallen by now; with it, it holds 2 s more.
    for (int i = 0; i < 19; ++i)
    {
        push (layer, { frameAt (-10.0f, 1.0f) });
        layer.advance (0.1);
    }
    // 1.95 s after the restart the hold still shows 6.
    EXPECT_NEAR (layer.meter (LiveLayer::gainReductionHold), 6.0f, 1.0e-5);
    push (layer, { frameAt (-10.0f, 1.0f) });
    layer.advance (0.1);
    // The step that passes 2 s takes 20 dB/s times the whole 0.1 s off 6, leaving 4.
    EXPECT_NEAR (layer.meter (LiveLayer::gainReductionHold), 4.0f, 1.0e-4) << "falls 20 dB/s once held 2 s";
}

TEST (LiveLayerBallistics, BarsHoldWhileFramesAreLateAndAllFallOnceTheFeedStops)
{
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    // The left channel, at -70 dB peak and 1e-8 mean square (-80 dB), sits below the meters. The
    // right channel has a 0.5 peak and a 0.25 mean square, both about -6 dB.
    MeterFrame f = frameAt (-70.0f, 0.0f, 1.0e-8f);
    f.rightPeak = 0.5f; // only the right channel is loud
    f.rightMeanSquare = 0.25f;
    layer.pushHistory (&f, 1);
    layer.advance (0.02);
    const float rightPeak = layer.meter (LiveLayer::rightPeakMeter);
    const float rightRms = layer.meter (LiveLayer::rightRmsMeter);
    EXPECT_NEAR (rightRms, 10.0f * std::log10 (0.25f), 1.0e-4);

    // Late by less than the longest host block: nothing moves.
    layer.advance (0.05);
    // 0.15 s in all without new frames counts as late, not stopped, so neither right bar moves.
    layer.advance (0.1);
    EXPECT_EQ (layer.meter (LiveLayer::rightPeakMeter), rightPeak);
    EXPECT_EQ (layer.meter (LiveLayer::rightRmsMeter), rightRms);

    // Longer: every bar falls 24 dB/s, the RMS bars as the peak bars do.
    probe.clearFlags();
    const auto column = probe.rightColumn();
    // At 0.25 s without frames the bars fall: 24 dB/s over 0.1 s is 2.4 dB, and advance asks for a
    // redraw.
    EXPECT_TRUE (layer.advance (0.1)) << "the right bars are falling";
    EXPECT_EQ (probe.rightColumn(), column);
    EXPECT_NEAR (layer.meter (LiveLayer::rightPeakMeter), rightPeak - 2.4f, 1.0e-4);
    EXPECT_NEAR (layer.meter (LiveLayer::rightRmsMeter), rightRms - 2.4f, 1.0e-4);
    // The left rms bar starts at 10·log10(1e-8) = -80 and falls with the rest.
    EXPECT_NEAR (layer.meter (LiveLayer::leftRmsMeter), -80.0f - 2.4f, 1.0e-3);

    // Once every bar has left the meters and the scroll has settled, nothing moves.
    for (int i = 0; i < 40; ++i)
        layer.advance (0.1);
    probe.clearFlags();
    // With the flags cleared and no bar showing, advance reports nothing to redraw.
    EXPECT_FALSE (layer.advance (0.0125));
}

// A steady signal as a host with 2048-sample blocks at 48 kHz delivers it:
// eight frames at once every 42.7 ms, seen by a 60 Hz display, so that two
// of every three ticks find nothing new.
TEST (LiveLayerBallistics, SteadySignalInLargeHostBlocksShowsSteadyBars)
{
    LiveLayer layer;
    const MeterFrame steady = frameAt (-7.0f, 3.0f, 0.1f); // peaks -7 dB, RMS -10 dB, 3 dB reduction
    // A tick is about 16.7 ms and a block about 42.7 ms.
    constexpr double tick = 1.0 / 60.0, block = 2048.0 / 48000.0;
    constexpr int bars[] = { LiveLayer::leftPeakMeter, LiveLayer::rightPeakMeter, LiveLayer::leftRmsMeter,
                             LiveLayer::rightRmsMeter, LiveLayer::gainReductionMeter };
    float lowest[5], highest[5];
    std::fill (std::begin (lowest), std::end (lowest), 1000.0f);
    std::fill (std::begin (highest), std::end (highest), -1000.0f);

    int blocks = 0;
    double now = 0.0;
    for (int k = 1; k <= 180; ++k)
    {
        now = k * tick;
        std::vector<MeterFrame> frames;
        // Releases every block whose end time has passed, eight frames per block, so a tick pushes
        // no frames or one block's worth.
        for (; (blocks + 1) * block <= now; ++blocks)
            frames.insert (frames.end(), 8, steady);
        push (layer, frames);
        layer.advance (tick);
        if (now < 0.5) // the RMS window fills first
            continue;
        for (size_t b = 0; b < 5; ++b)
        {
            lowest[b] = std::min (lowest[b], layer.meter (bars[b]));
            highest[b] = std::max (highest[b], layer.meter (bars[b]));
        }
    }
    // Each bar must stay within 0.1 dB over the last 2.5 s despite the uneven delivery.
    for (size_t b = 0; b < 5; ++b)
        EXPECT_LE (highest[b] - lowest[b], 0.1f) << "bar " << bars[b];
    // Index 2 is the left rms bar: 10·log10(0.1) = -10 dB.
    EXPECT_NEAR (highest[2], -10.0f, 0.01f);

    // The host stops: after a second without frames every bar has fallen.
    for (int k = 0; k < 60; ++k)
        layer.advance (tick);
    // The bars fall less than a full 24 dB in this second because the first ticks without frames
    // count as late and hold them.
    EXPECT_LT (layer.meter (LiveLayer::leftPeakMeter), -20.0f);
    EXPECT_LT (layer.meter (LiveLayer::leftRmsMeter), -25.0f);
    EXPECT_EQ (layer.meter (LiveLayer::gainReductionMeter), 0.0f);
}

TEST (LiveLayerBallistics, AnEmptyHistoryAnimatesOnlyWhileABarShowsOrAFlagIsUp)
{
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    probe.clearFlags();
    // A fresh layer with no history and clear flags has nothing to animate.
    EXPECT_FALSE (layer.advance (0.02));

    // Any gain reduction still showing keeps advance returning true.
    probe.meter (LiveLayer::gainReductionMeter) = 1.0f;
    EXPECT_TRUE (layer.advance (0.02));
    probe.meter (LiveLayer::gainReductionMeter) = 0.0f;

    // With the reference at -1 dB the output bars reach down to -18.4 dB:
    // the bar falls from -10 through -17.2 to -19.6, and the tick that takes
    // it off the meter is the last one drawn.
    probe.meter (LiveLayer::leftPeakMeter) = -10.0f;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (layer.advance (0.1)) << i;
    EXPECT_FALSE (layer.advance (0.1)) << "nothing left to draw at " << layer.meter (LiveLayer::leftPeakMeter);
    // A raised dynamic flag alone is enough to request a frame again.
    probe.dynamicDirty() = true;
    EXPECT_TRUE (layer.advance (0.02));
}

TEST (LiveLayerScroll, FirstStepAndLargeErrorsJumpSmallOnesGlide)
{
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    const double epc = probe.entriesPerColumn(); // 1 before any resize

    std::vector<MeterFrame> frames (1000, frameAt (-20.0f));
    push (layer, frames);
    layer.advance (0.0125);
    // arrival 1000: target = 999 + 0.5 - (3 epc + 1000 + 1.5)
    EXPECT_NEAR (probe.scrollPosition(), 999.5 - (3.0 * epc + 1001.5), 1.0e-9) << "a position at 0 jumps";
    // The first arrival rate is the whole first batch of 1000 entries.
    EXPECT_NEAR (probe.arrivalRate(), 1000.0, 1.0e-9);

    struct Case
    {
        double error;
        bool jumps;
    };
    // An error of 400 glides and 400.5 jumps, so the jump threshold lies between them. 50 checks a
    // small glide.
    for (const Case c : { Case { 400.0, false }, Case { 400.5, true }, Case { 50.0, false } })
    {
        LiveLayer l;
        LiveLayerProbe p { l };
        push (l, std::vector<MeterFrame> (2000, frameAt (-20.0f)));
        for (int i = 0; i < 100; ++i) // the arrival rate decays to a few entries
            l.advance (0.1);
        push (l, { frameAt (-20.0f) });
        const double dt = 0.0125;
        // Predicts the decayed arrival rate: the stored rate times exp(-dt / 1.5), never below 1.
        const double rate = std::max (std::exp (-dt / 1.5) * p.arrivalRate(), 1.0);
        // The newest entry, 2000, plus 0.5, less a lag of three columns, the arrival rate and 1.5.
        const double target = 2000.5 - (3.0 * epc + rate + 1.5);
        p.scrollPosition() = target - c.error;
        l.advance (dt);
        const double base = target - c.error + 187.5 * dt;
        // A glide first moves 187.5 entries per second, 2.34375 at this dt, then closes 3·dt, or
        // 3.75 %, of the remaining error.
        const double glide = base + 3.0 * dt * (target - base);
        EXPECT_NEAR (p.scrollPosition(), c.jumps ? target : glide, 1.0e-6) << c.error;
    }
}

TEST (LiveLayerScroll, ABurstRaisesTheLagSoTheGraphCatchesUpSmoothly)
{
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    push (layer, std::vector<MeterFrame> (100, frameAt (-20.0f)));
    for (int i = 0; i < 10; ++i)
    {
        push (layer, { frameAt (-20.0f) });
        layer.advance (0.0125);
    }
    const double before = probe.scrollPosition();

    push (layer, std::vector<MeterFrame> (2048, frameAt (-20.0f)));
    layer.advance (0.0125);
    // The burst sets the rate to 2048. Because the lag includes the rate, the target moves by less
    // than 10 even though the newest entry moved 2048.
    EXPECT_NEAR (probe.arrivalRate(), 2048.0, 1.0e-9);
    EXPECT_LT (std::abs (probe.scrollPosition() - before), 10.0) << "the target stays about where it was";

    // It then catches up with no jump and never runs ahead of the newest entry.
    double previous = probe.scrollPosition();
    // 2000 ticks of 12.5 ms make 25 s of catching up.
    for (int i = 0; i < 2000; ++i)
    {
        push (layer, { frameAt (-20.0f) });
        layer.advance (0.0125);
        const double step = probe.scrollPosition() - previous;
        // Each step must be forward and under 60 entries, and the scroll must never pass the
        // newest entry's centre.
        EXPECT_GE (step, -1.0e-9);
        EXPECT_LT (step, 60.0);
        EXPECT_LE (probe.scrollPosition(), static_cast<double> (layer.newest()) + 0.5);
        previous = probe.scrollPosition();
    }
    EXPECT_GT (probe.scrollPosition(), static_cast<double> (layer.newest()) - 5.0) << "caught up after 25 s";
}

TEST (LiveLayerInputs, ThresholdsDecideWhatIsRedrawn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        void (*change) (LiveInputs&);
        bool scaffold, restart, dynamic;
    };
    const Case cases[] = {
        { "nothing", [] (LiveInputs&) {}, false, false, false },
        { "ceiling 5e-5", [] (LiveInputs& in) { in.ceilingDb += 5.0e-5f; }, false, false, false },
        { "ceiling 2e-4", [] (LiveInputs& in) { in.ceilingDb += 2.0e-4f; }, true, true, false },
        { "style", [] (LiveInputs& in) { in.style = 2; }, true, true, false },
        { "target", [] (LiveInputs& in) { in.targetLoudness = -9.0f; }, true, false, false },
        { "target off", [] (LiveInputs& in) { in.targetLoudness = std::numeric_limits<float>::quiet_NaN(); }, true, false, false },
        { "reduced effects", [] (LiveInputs& in) { in.reducedVisualEffects = true; }, false, true, false },
        { "bypass", [] (LiveInputs& in) { in.bypassed = true; }, false, false, true },
        { "codec", [] (LiveInputs& in) { in.codecMarginActive = true; }, false, false, true },
        { "listen", [] (LiveInputs& in) { in.listenMode = 2; }, false, false, true },
        { "effective ceiling 5e-4", [] (LiveInputs& in) { in.effectiveCeilingDb += 5.0e-4f; }, false, false, false },
        { "effective ceiling 2e-3", [] (LiveInputs& in) { in.effectiveCeilingDb += 2.0e-3f; }, false, false, true },
        { "true-peak hold", [] (LiveInputs& in) { in.truePeakHoldDb = -3.0f; }, false, false, true },
        { "integrated", [] (LiveInputs& in) { in.integratedLufs = -14.0f; }, false, false, true },
        { "integrated NaN", [] (LiveInputs& in) { in.integratedLufs = std::numeric_limits<float>::quiet_NaN(); }, false, false, false },
    };

    for (const auto& c : cases)
    {
        LiveLayer layer;
        LiveLayerProbe probe { layer };
        LiveInputs in;
        // The first call with defaults sets the baseline, and its flags are cleared so that only
        // the change is measured.
        layer.inputsChanged (in);
        probe.clearFlags();
        c.change (in);
        layer.inputsChanged (in);
        EXPECT_EQ (probe.scaffoldDirty(), c.scaffold) << c.what;
        EXPECT_EQ (probe.restart(), c.restart) << c.what;
        EXPECT_EQ (probe.dynamicDirty(), c.dynamic) << c.what;
        // A restart takes the new ceiling as the reference.
        if (c.restart)
            EXPECT_EQ (layer.reference(), in.ceilingDb) << c.what;
    }

    // Target off on two frames in a row is no change.
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    LiveInputs in;
    in.targetLoudness = nan;
    layer.inputsChanged (in);
    probe.clearFlags();
    // NaN never compares equal to NaN, yet two NaN targets in a row must count as unchanged.
    layer.inputsChanged (in);
    EXPECT_FALSE (probe.scaffoldDirty());
}

TEST (LiveLayerSize, ResizeDerivesTheGraphAndGlowGridAndATinyCanvasDrawsNothing)
{
    struct Case
    {
        int width, height;
        int glowStep;
    };
    for (const Case c : { Case { 780, 480, 2 }, Case { 1040, 640, 2 }, Case { 1664, 1024, 3 } })
    {
        LiveLayer layer;
        LiveLayerProbe probe { layer };
        auto canvas = makeCanvas (c.width, c.height);
        layer.resize (canvas);
        const float s = canvas.scale;
        // The graph rectangle is given in scale-1 units (x 28, y 36, 760 by 496) and mapped to
        // pixels by pixelRectFor.
        EXPECT_EQ (probe.graphRect(), canvas.pixelRectFor ({ 28.0f, 36.0f, 760.0f, 496.0f })) << c.width;
        // 937.5 entries span the graph width, about 1.23 entries per column if the graph is 760
        // pixels wide.
        EXPECT_NEAR (probe.entriesPerColumn(), 937.5 / probe.graphRect().getWidth(), 1.0e-12);
        // The ring is the graph width plus 24 scaled pixels rounded up, plus 8, which is the graph
        // width plus 32 at scale 1.
        EXPECT_EQ (probe.ringWidth(), probe.graphRect().getWidth() + static_cast<int> (std::ceil (24.0f * s)) + 8);
        EXPECT_EQ (probe.glowStep(), c.glowStep) << c.width;
        // Glow rows cover 201 scaled pixels in glowStep steps, plus 2. At width 1040 that is
        // ceil(201 / 2) + 2 = 103.
        EXPECT_EQ (probe.glowRows(), static_cast<int> (std::ceil (201.0f * s / static_cast<float> (c.glowStep))) + 2);
        float sum = 0.0f;
        for (float w : probe.kernel())
            sum += w;
        // The kernel sums to 1 and has an odd length, so it has a centre tap.
        EXPECT_NEAR (sum, 1.0f, 1.0e-5f);
        EXPECT_EQ (probe.kernel().size() % 2, 1u);
    }

    // Narrower than one pixel: nothing to draw, and the scroll stays finite.
    for (const int width : { 0, 1, 2 })
    {
        LiveLayer layer;
        LiveLayerProbe probe { layer };
        auto canvas = makeCanvas (width, width);
        layer.resize (canvas);
        push (layer, std::vector<MeterFrame> (50, frameAt (-10.0f, 3.0f)));
        layer.advance (0.02);
        layer.render (canvas);
        EXPECT_TRUE (std::isfinite (probe.scrollPosition())) << width;
        EXPECT_TRUE (std::isfinite (layer.visibleGainReductionMax())) << width;
        for (float w : probe.kernel())
            EXPECT_TRUE (std::isfinite (w));
    }
}

TEST (LiveLayerRender, ComposesTheGraphFromBackgroundAndRingAndRestoresTheStrips)
{
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    auto canvas = makeCanvas (1040, 640);
    // The background is dark and the live image white, so every checked pixel shows which source
    // it came from.
    canvas.background.clear (canvas.background.getBounds(), juce::Colour (0xff102030));
    canvas.live.clear (canvas.live.getBounds(), juce::Colours::white);
    layer.resize (canvas);
    push (layer, std::vector<MeterFrame> (3000, frameAt (-10.0f)));
    for (int i = 0; i < 100; ++i) // the scroll settles at the newest entries
        layer.advance (0.1);

    // Pretend the newest 100 columns are drawn, half-transparent red.
    const auto right = probe.rightColumn();
    // Marks columns right - 99 to right as already drawn: 100 columns in all.
    probe.firstValidColumn() = right - 99;
    probe.nextColumn() = right + 1;
    // In premultiplied ARGB this is alpha 0x80 with red 0x80, a half-transparent full red.
    for (auto& px : probe.ringImage())
        px = 0x80800000u;
    // Keep the painted background and the pretended columns: no scaffold, no restart.
    probe.clearFlags();

    layer.render (canvas);
    const auto graph = probe.graphRect();
    const int y = graph.getCentreY();
    EXPECT_EQ (canvas.live.getPixelAt (graph.getX(), y), juce::Colour (0xff102030)) << "older columns show the background";
    const auto blended = canvas.live.getPixelAt (graph.getRight() - 10, y); // clear of the newest columns, drawn again
    // Source-over on premultiplied pixels gives 0x80 red plus the background's 0x10 times (255 -
    // 0x80) / 255. Blue has only the background term.
    EXPECT_EQ (blended.getRed(), 0x80 + juce::roundToInt (0x10 * 127 / 255.0));
    EXPECT_EQ (blended.getBlue(), juce::roundToInt (0x30 * 127 / 255.0));
    EXPECT_EQ (canvas.live.getPixelAt (graph.getX() - 5, y), juce::Colour (0xff102030)) << "left strip restored";
    EXPECT_EQ (canvas.live.getPixelAt (graph.getRight() + 5, y), juce::Colour (0xff102030)) << "right strip restored";
    // (500, 10) lies above the graph's top edge of 36 at scale 1, outside anything render writes.
    EXPECT_EQ (canvas.live.getPixelAt (500, 10), juce::Colours::white) << "outside the live region";
    EXPECT_FALSE (probe.restart());
    EXPECT_FALSE (probe.dynamicDirty());
}

TEST (LiveLayerRender, AStandingGraphAsksForNoFrameThoughRenderHoldsItsRightEdgeBack)
{
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    auto canvas = makeCanvas (2080, 1280);
    layer.resize (canvas);
    for (int i = 0; i < 60; ++i) // a full history, then the feed stops
    {
        push (layer, std::vector<MeterFrame> (80, frameAt (-10.0f, 3.0f)));
        layer.advance (0.0125);
        layer.render (canvas);
    }
    // Renders only when advance asks for a frame, the way a display loop would.
    for (int i = 0; i < 200; ++i)
        if (layer.advance (0.0125))
            layer.render (canvas);
    layer.render (canvas);
    EXPECT_LT (probe.rightColumn(), static_cast<std::int64_t> (std::floor (probe.scrollPosition() / probe.entriesPerColumn())))
        << "the drawn edge trails the scroll";
    EXPECT_FALSE (layer.advance (0.0125)) << "the meters rest and the scroll stands";
}

TEST (LiveLayerRender, VisibleGainReductionMaxCoversTheShownEntriesOnly)
{
    LiveLayer layer;
    LiveLayerProbe probe { layer };
    auto canvas = makeCanvas (1040, 640);
    layer.resize (canvas);
    // With no history the maximum is 0.
    EXPECT_EQ (layer.visibleGainReductionMax(), 0.0f);

    std::vector<MeterFrame> frames (3000, frameAt (-10.0f, 1.0f));
    frames[100] = frameAt (-10.0f, 12.0f);   // scrolled out of view
    frames[2900] = frameAt (-10.0f, 4.0f);   // in view
    push (layer, frames);
    for (int i = 0; i < 100; ++i)
        layer.advance (0.1);
    // e is the entry just past the drawn right edge. The two checks place entry 2900 inside the
    // 937.5-entry window that ends there, and entry 100 far outside it.
    const double e = static_cast<double> (probe.rightColumn() + 1) * probe.entriesPerColumn();
    ASSERT_GT (e, 2901.0);
    ASSERT_LT (e - 937.5, 2900.0);
    // Only the 4 dB inside the window counts: the 12 dB at entry 100 is out of view, and 1 dB is
    // below 4.
    EXPECT_FLOAT_EQ (layer.visibleGainReductionMax(), 4.0f);
}
