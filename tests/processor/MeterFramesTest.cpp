#include "ProcessorTestSupport.h"

#include <algorithm>
#include <cmath>

using namespace pelorbank::processor;

using namespace processor_testing;
using Probe = ProcessorTestProbe;

namespace
{
// Expected per-frame figures, worked out from the processor's own output.
struct FrameTruth
{
    float outputPeak, leftPeak, rightPeak;
    double leftMeanSquare, rightMeanSquare, meanSquare;
    float drivenInputPeak;
};

FrameTruth truthOf (const Runner& r, size_t frame, int frameSize, float driveGain)
{
    FrameTruth t {};
    double sumL = 0.0, sumR = 0.0;
    float inPeak = 0.0f;
    for (size_t i = frame * (size_t) frameSize; i < (frame + 1) * (size_t) frameSize; ++i)
    {
        const float l = r.output[0][i], rr = r.output[1][i];
        t.leftPeak = std::max (t.leftPeak, std::abs (l));
        t.rightPeak = std::max (t.rightPeak, std::abs (rr));
        sumL += (double) l * l;
        sumR += (double) rr * rr;
        inPeak = std::max (inPeak, std::max (std::abs (r.input[0][i]), std::abs (r.input[1][i])));
    }
    t.outputPeak = std::max (t.leftPeak, t.rightPeak);
    t.leftMeanSquare = sumL / frameSize;
    t.rightMeanSquare = sumR / frameSize;
    t.meanSquare = (sumL + sumR) / (2.0 * frameSize);
    t.drivenInputPeak = inPeak * driveGain;
    return t;
}

std::vector<MeterFrame> drain (PelorbankAudioProcessor& p)
{
    std::vector<MeterFrame> frames (MeterFifo::capacity);
    frames.resize ((size_t) p.meterFifo.pop (frames.data(), MeterFifo::capacity));
    return frames;
}
} // namespace

TEST (MeterFrames, SizeAndReadoutIntervalFollowTheRate)
{
    struct Case
    {
        double rate;
        int frameSize;
    };
    for (const Case c : { Case { 44100.0, 235 }, Case { 48000.0, 256 }, Case { 96000.0, 512 }, Case { 192000.0, 1024 } })
    {
        SCOPED_TRACE (c.rate);
        PelorbankAudioProcessor p;
        EXPECT_EQ (p.meterFrameSize.load(), 373);
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.meterFrameSize.load(), c.frameSize);
        EXPECT_EQ (Probe::frameSize (p), c.frameSize);
        EXPECT_EQ (Probe::readoutInterval (p), 19);
        const int expectedDelay = std::clamp ((int) std::lround ((double) p.getLatencySamples() / c.frameSize), 0,
                                              Probe::inputPeakRingSize - 1);
        EXPECT_EQ (Probe::meterDelayFrames (p), expectedDelay);
    }
}

TEST (MeterFrames, EveryFrameDescribesExactlyItsSamplesAcrossChunkAndBlockEdges)
{
    PelorbankAudioProcessor p;
    setPlain (p, "drive", 9.0f); // enough to make the limiter work
    p.prepareToPlay (48000.0, 10000);
    p.editorOpened();

    // Host blocks of 10,000 samples: chunks of 4096, 4096 and 1808.
    Runner r (p, 10000);
    r.runProgramme (10000, Programme { 0.5f });
    EXPECT_EQ (p.meterFifo.numReady(), 39);
    EXPECT_EQ (Probe::frameFilled (p), 10000 - 39 * 256);
    r.runProgramme (10000, Programme { 0.5f });
    EXPECT_EQ (p.meterFifo.numReady(), 78);

    const auto frames = drain (p);
    ASSERT_EQ (frames.size(), 78u);

    const auto driveGain = static_cast<float> (std::pow (10.0, 9.0 / 20.0));
    const int delay = Probe::meterDelayFrames (p);
    float largestGainReduction = 0.0f;
    for (size_t k = 0; k < frames.size(); ++k)
    {
        SCOPED_TRACE (k);
        const auto& f = frames[k];
        const auto t = truthOf (r, k, 256, driveGain);
        EXPECT_EQ (f.outputPeak, t.outputPeak);
        EXPECT_EQ (f.leftPeak, t.leftPeak);
        EXPECT_EQ (f.rightPeak, t.rightPeak);
        EXPECT_NEAR (f.leftMeanSquare, t.leftMeanSquare, 1e-6 * t.leftMeanSquare);
        EXPECT_NEAR (f.rightMeanSquare, t.rightMeanSquare, 1e-6 * t.rightMeanSquare);
        EXPECT_NEAR (f.meanSquare, t.meanSquare, 1e-6 * t.meanSquare);
        const float delayedPeak = (int) k >= delay ? truthOf (r, k - (size_t) delay, 256, driveGain).drivenInputPeak : 0.0f;
        EXPECT_EQ (f.delayedInputPeak, delayedPeak);
        EXPECT_GE (f.shortTermLufs, -200.0f);
        EXPECT_GE (f.momentaryLufs, -200.0f);
        if (k > 0)
            EXPECT_GE (f.truePeakSinceReset, frames[k - 1].truePeakSinceReset);
        largestGainReduction = std::max (largestGainReduction, f.gainReduction);
    }

    // The last frame's momentary loudness against an independent meter of the same output.
    ReferenceLoudness reference (48000.0);
    reference.add (r.output, 0, 78 * 256);
    EXPECT_NEAR (frames.back().momentaryLufs, reference.momentary(), 0.2);
    EXPECT_GT (frames.back().truePeakSinceReset, 0.5f);
}

TEST (MeterFrames, SilenceGivesTheLoudnessFloorAndNoPeaks)
{
    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.editorOpened();
    Runner r (p);
    r.runSilence (4096);
    const auto frames = drain (p);
    ASSERT_EQ (frames.size(), 16u);
    for (const auto& f : frames)
    {
        EXPECT_EQ (f.shortTermLufs, -200.0f);
        EXPECT_EQ (f.momentaryLufs, -200.0f);
        EXPECT_EQ (f.outputPeak, 0.0f);
        EXPECT_EQ (f.truePeakSinceReset, 0.0f);
    }
}

TEST (MeterFifo, PublishesOnlyWhileAnEditorIsOpenAndDropsTheNewestWhenFull)
{
    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    Runner r (p);

    // No editor: frames are computed but nobody gets them.
    r.runProgramme (48000);
    EXPECT_EQ (p.meterFifo.numReady(), 0);

    // Frames left behind by a closed editor are gone when the next one opens.
    p.editorOpened();
    r.runProgramme (2560);
    EXPECT_GT (p.meterFifo.numReady(), 0);
    p.editorClosed();
    r.runProgramme (2560);
    p.editorOpened();
    EXPECT_EQ (p.meterFifo.numReady(), 0);

    // Start on a frame edge, so frame k covers output samples [256 k, 256 k + 256).
    r.runProgramme (256 - (r.position % 256));
    drain (p);
    const auto firstFrame = (size_t) (r.position / 256);

    // An editor that does not drain: the queue fills to 2047 frames and keeps the oldest.
    r.runProgramme (2100 * 256);
    EXPECT_EQ (p.meterFifo.numReady(), MeterFifo::capacity - 1);
    auto frames = drain (p);
    ASSERT_EQ (frames.size(), (size_t) MeterFifo::capacity - 1);
    for (size_t k : { (size_t) 0, (size_t) 1000, frames.size() - 1 })
        EXPECT_EQ (frames[k].outputPeak, truthOf (r, firstFrame + k, 256, 1.0f).outputPeak) << k;

    // Once drained, publication resumes with the frames completed from then on.
    r.runProgramme (512);
    frames = drain (p);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[0].outputPeak, truthOf (r, firstFrame + 2100, 256, 1.0f).outputPeak);

    // Closing more editors than were opened never stops publication for the next one.
    p.editorClosed();
    p.editorClosed();
    EXPECT_EQ (p.openEditorCount.load(), 0);
    p.editorOpened();
    r.runProgramme (256);
    EXPECT_EQ (p.meterFifo.numReady(), 1);
}

TEST (MeterReadouts, RefreshEveryIntervalAndIntegratedEveryFourth)
{
    PelorbankAudioProcessor p;
    setPlain (p, "ceiling", 0.0f);
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.momentaryLufs.load(), -1.0e9f);
    EXPECT_EQ (p.integratedLufs.load(), -1.0e9f);
    EXPECT_EQ (p.truePeakHoldDb.load(), -1.0e9f);

    // A programme that grows 10 dB a second, so that a stale readout shows.
    Runner r (p, 256);
    const auto rising = [] (int ch, std::int64_t i) {
        const float gain = (float) std::pow (10.0, (-30.0 + 10.0 * (double) i / 48000.0) / 20.0);
        return Programme { gain }.sample (ch, i);
    };

    ReferenceLoudness reference (48000.0);
    double momentaryAt = -1e9, shortTermAt = -1e9, integratedAt = -1e9;
    for (int frame = 1; frame <= 4 * 19 * 10; ++frame)
    {
        r.run (256, rising);
        reference.add (r.output, (size_t) (frame - 1) * 256, (size_t) frame * 256);
        if (frame % 19 == 0)
        {
            momentaryAt = reference.momentary();
            shortTermAt = reference.shortTerm();
        }
        if (frame % 76 == 0)
            integratedAt = reference.integrated();

        SCOPED_TRACE (frame);
        if (frame < 19)
        {
            ASSERT_EQ (p.momentaryLufs.load(), -1.0e9f);
            ASSERT_EQ (p.shortTermLufs.load(), -1.0e9f);
        }
        else
        {
            ASSERT_NEAR (p.momentaryLufs.load(), momentaryAt, 0.15);
            ASSERT_NEAR (p.shortTermLufs.load(), shortTermAt, 0.15);
        }
        if (frame < 76)
            ASSERT_EQ (p.integratedLufs.load(), -1.0e9f);
        else
            ASSERT_NEAR (p.integratedLufs.load(), integratedAt, 0.1);
    }
    EXPECT_GT (p.loudnessRange.load(), 1.0f);
    EXPECT_GT (p.truePeakHoldDb.load(), -20.0f);
}

TEST (TruePeakHold, ClearedByAResetRequestAStateLoadAndACeilingMove)
{
    PelorbankAudioProcessor p;
    setPlain (p, "drive", 12.0f);
    p.prepareToPlay (48000.0, 512);
    p.editorOpened();
    Runner r (p);
    const auto latency = p.getLatencySamples();
    const auto silenceAfterTail = [&] (std::int64_t more) { r.runSilence (latency + 1024 + more); };

    r.runProgramme (48000, Programme { 0.5f });
    silenceAfterTail (0);
    const float held = p.truePeakHoldDb.load();
    EXPECT_GT (held, -3.0f);
    EXPECT_LT (held, 1.0f);

    // The hold outlives the programme...
    r.runSilence (24000);
    EXPECT_EQ (p.truePeakHoldDb.load(), held);
    EXPECT_GT (p.integratedLufs.load(), -30.0f);

    // ...until a reset request empties it and the output meter at the next frame end.
    drain (p);
    p.loudnessResetRequest = true;
    r.runSilence (24000);
    EXPECT_FALSE (p.loudnessResetRequest.load());
    EXPECT_EQ (p.truePeakHoldDb.load(), -1.0e9f);
    EXPECT_EQ (p.momentaryLufs.load(), -1.0e9f);
    EXPECT_EQ (p.integratedLufs.load(), -1.0e9f);
    // The frames' own true peak only restarts with a preparation or reset.
    const auto frames = drain (p);
    ASSERT_FALSE (frames.empty());
    EXPECT_GT (frames.back().truePeakSinceReset, 0.5f);

    // Loading a state clears the hold although the ceiling stays where it was.
    r.runProgramme (48000, Programme { 0.5f });
    silenceAfterTail (0);
    EXPECT_GT (p.truePeakHoldDb.load(), -3.0f);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    r.runSilence (9600);
    EXPECT_EQ (p.truePeakHoldDb.load(), -1.0e9f);

    // A lower ceiling: the peaks held at the old one are dropped, the new ones show.
    r.runProgramme (48000, Programme { 0.5f });
    EXPECT_GT (p.truePeakHoldDb.load(), -3.0f);
    setPlain (p, "ceiling", -6.0f);
    r.runProgramme (48000, Programme { 0.5f });
    EXPECT_LT (p.truePeakHoldDb.load(), -4.0f);
    EXPECT_GT (p.truePeakHoldDb.load(), -8.0f);
}

// The driven input peak is the input as the engine drove it: a jump of DRIVE
// reaches it over the engine's smoothing, as it reaches the output, never in
// one frame.
TEST (MeterFrames, DrivenInputPeakFollowsTheSmoothedDrive)
{
    PelorbankAudioProcessor p;
    setPlain (p, "contain", 0.0f);
    p.prepareToPlay (48000.0, 512);
    p.editorOpened();

    // 3 kHz: every 256-sample frame holds the same peak.
    const auto tone = [] (int, std::int64_t i) { return 0.05f * (float) std::sin (6.283185307179586 * 3000.0 * (double) i / 48000.0); };
    Runner r (p);
    r.run (48000, tone);
    setPlain (p, "drive", 12.0f);
    r.run (48000, tone);

    const auto frames = drain (p);
    ASSERT_GT (frames.size(), 300u);
    float largestRise = 1.0f;
    for (size_t k = 1; k < frames.size(); ++k)
        if (frames[k - 1].delayedInputPeak > 0.0f)
            largestRise = std::max (largestRise, frames[k].delayedInputPeak / frames[k - 1].delayedInputPeak);
    EXPECT_LT (20.0 * std::log10 (largestRise), 4.0); // 20 ms smoothing: under 3 dB in a 5.3 ms frame
    EXPECT_NEAR (frames.back().delayedInputPeak, 0.05f * std::pow (10.0f, 12.0f / 20.0f), 1.0e-3f);
}
