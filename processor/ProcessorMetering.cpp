/*
 * Meters the limited output on the audio thread and publishes it two ways: fixed-size meter frames
 * pushed to a queue while an editor is open, and single-value atomic readouts the window polls.
 * prepareMetering sizes the frames from the rate and the engine's latency. limitAndMeter runs the
 * engine in segments that end on frame edges and gathers each frame's figures. endMeterFrame packs
 * and pushes the frame, then refreshes the readouts every so many frames. superviseTruePeakHold
 * keeps the true-peak hold tied to one ceiling, and readouts gathers everything for the window.
 */
#include "processor/PelorbankAudioProcessor.h"
#include "processor/MeterReadout.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::processor
{
namespace
{

// Loudness below this in a frame record is shown as the floor.
constexpr double frameLoudnessFloor = -200.0;

// Ceiling moves larger than this clear the true-peak hold; a ceiling that
// moves less than the settle limit between two blocks has stopped moving.
constexpr double ceilingChangeDb = 0.05;
constexpr double ceilingSettledDb = 1.0e-5;

// std::round takes halves away from zero, so 18.5 gives 19 and -2.5 gives -3.
int roundHalfAway (double x) noexcept
{
    return static_cast<int> (std::round (x));
}
} // namespace

void PelorbankAudioProcessor::prepareMetering (double newSampleRate)
{
    outputMeter->prepare (newSampleRate);

    // Rates far beyond any real device must not overflow the frame arithmetic.
    frameSize = std::max (1, roundHalfAway (std::min (newSampleRate * 8.0 / 1500.0, 1.0e6)));
    // Frames per tenth of a second. At 48000 Hz a frame is round(48000 * 8 / 1500) = 256 samples,
    // and round(4800 / 256 = 18.75) = 19 frames, so readouts refresh about every 101 ms.
    readoutInterval = std::max (1, roundHalfAway (newSampleRate * 0.1 / frameSize));
    // The engine's latency in whole frames, so the driven input peak can be lined up with the
    // output it became. A latency of 480 at 256 samples gives round(1.875) = 2 frames. The clamp
    // keeps the delayed read inside the ring.
    meterDelayFrames = std::clamp (roundHalfAway (static_cast<double> (engine->latencySamples()) / frameSize), 0,
                                   inputPeakRingSize - 1);
    // A frame half-filled at the old size must not be finished at the new one.
    resetMeterFrames();
    meterFrameSize.store (frameSize, std::memory_order_relaxed);
}

// Clears only the frame in progress, the since-reset peak and the delay ring. truePeakHold and the
// loudness meter's history are cleared elsewhere.
void PelorbankAudioProcessor::resetMeterFrames() noexcept
{
    frameFilled = 0;
    frameOutputPeak = frameDrivenInputPeak = frameGainReduction = frameUnitReduction = 0.0f;
    frameLeftPeak = frameRightPeak = 0.0f;
    frameLeftSum = frameRightSum = frameBothSum = 0.0;
    truePeakSinceReset = 0.0f;
    inputPeakRing.fill (0.0f);
    inputPeakIndex = 0;
}

void PelorbankAudioProcessor::limitAndMeter (float* left, float* right, int numSamples, int chunkStart,
                                             RoadCosts::Clock::time_point& lap) noexcept
{
    RoadCosts* const costs = roadCosts;
    int done = 0;
    while (done < numSamples)
    {
        // Segments end at frame edges, so each frame's figures are exact.
        const int seg = std::min (frameSize - frameFilled, numSamples - done);
        float* l = left + done;
        float* r = right + done;

        RoadCosts::account (costs, RoadCosts::meters, lap);
        pelorbank::engine::BlockStats stats {};
        // Offset by done, so the engine writes each segment's drive gains at their place in the
        // chunk, where applyDelta reads them by chunk index.
        stats.inputDriveGains = inputDriveGains.data() + done;
        stats.outputDriveGains = outputDriveGains.data() + done;
        engine->processBlock (l, r, seg, &stats);
        RoadCosts::account (costs, RoadCosts::engine, lap);

        // The input as the engine drove it, from the dry copy.
        float drivenPeak = 0.0f;
        for (int i = 0; i < seg; ++i)
        {
            // The dry copy is read at the sample's own position, before the engine's delay;
            // endMeterFrame makes up that delay through the peak ring.
            const auto pos = static_cast<size_t> ((chunkStart + done + i) & dryMask);
            drivenPeak = std::max (drivenPeak, std::max (std::abs (dryLeft[pos]), std::abs (dryRight[pos]))
                                                   * inputDriveGains[static_cast<size_t> (done + i)]);
        }

        float leftPeak = 0.0f, rightPeak = 0.0f;
        double sumL = 0.0, sumR = 0.0;
        for (int i = 0; i < seg; ++i)
        {
            leftPeak = std::max (leftPeak, std::abs (l[i]));
            rightPeak = std::max (rightPeak, std::abs (r[i]));
            sumL += static_cast<double> (l[i]) * l[i];
            sumR += static_cast<double> (r[i]) * r[i];
        }

        // With monoOutput set, the meter is given the left channel and zeros for the right.
        outputMeter->process (l, monoOutput ? zeroBuffer.data() : r, seg);
        const auto tp = static_cast<float> (outputMeter->takeTruePeak());

        // truePeakSinceReset lasts until resetMeterFrames; truePeakHold lasts until a loudness
        // reset or superviseTruePeakHold clears it.
        truePeakSinceReset = std::max (truePeakSinceReset, tp);
        truePeakHold = std::max (truePeakHold, static_cast<double> (tp));
        frameDrivenInputPeak = std::max (frameDrivenInputPeak, drivenPeak);
        frameOutputPeak = std::max (frameOutputPeak, std::max (leftPeak, rightPeak));
        frameLeftPeak = std::max (frameLeftPeak, leftPeak);
        frameRightPeak = std::max (frameRightPeak, rightPeak);
        frameLeftSum += sumL;
        frameRightSum += sumR;
        frameBothSum += sumL + sumR;
        frameGainReduction = std::max (frameGainReduction, static_cast<float> (stats.maxGainReduction));
        frameUnitReduction = std::max (frameUnitReduction, static_cast<float> (stats.maxUnitReduction));
        frameFilled += seg;

        if (frameFilled >= frameSize)
            endMeterFrame();
        RoadCosts::account (costs, RoadCosts::meters, lap);

        done += seg;
    }
}

void PelorbankAudioProcessor::endMeterFrame() noexcept
{
    // The current frame is written before the read, so a delay of 0 returns this frame's own peak.
    // Adding the ring size keeps the index non-negative: index 0 with a delay of 2 reads the slot
    // at size - 2.
    inputPeakRing[static_cast<size_t> (inputPeakIndex)] = frameDrivenInputPeak;
    const float delayed = inputPeakRing[static_cast<size_t> ((inputPeakIndex - meterDelayFrames + inputPeakRingSize)
                                                             % inputPeakRingSize)];
    inputPeakIndex = (inputPeakIndex + 1) % inputPeakRingSize;

    const double n = frameSize;
    MeterFrame frame;
    frame.outputPeak = frameOutputPeak;
    frame.leftPeak = frameLeftPeak;
    frame.rightPeak = frameRightPeak;
    frame.leftMeanSquare = static_cast<float> (frameLeftSum / n);
    frame.rightMeanSquare = static_cast<float> (frameRightSum / n);
    frame.delayedInputPeak = delayed;
    frame.gainReduction = frameGainReduction;
    frame.truePeakSinceReset = truePeakSinceReset;
    // Both channels' squares over twice the frame's samples: the mean across left and right.
    frame.meanSquare = static_cast<float> (frameBothSum / (2.0 * n));
    frame.unitReduction = frameUnitReduction;
    // The floor keeps a silent meter's very low or infinite values out of the record.
    frame.shortTermLufs = static_cast<float> (std::max (outputMeter->shortTermLufs(), frameLoudnessFloor));
    frame.momentaryLufs = static_cast<float> (std::max (outputMeter->momentaryLufs(), frameLoudnessFloor));

    // Nobody reads frames while no editor is open; a full queue drops this one.
    if (openEditorCount.load (std::memory_order_acquire) > 0)
        meterFifo.push (frame);

    frameFilled = 0;
    frameLeftPeak = frameRightPeak = 0.0f;
    frameUnitReduction = frameDrivenInputPeak = frameGainReduction = frameOutputPeak = 0.0f;
    frameRightSum = frameLeftSum = frameBothSum = 0.0;

    // The cheap load comes first; the exchange lets only one frame act on a given request.
    if (loudnessResetRequest.load (std::memory_order_relaxed) && loudnessResetRequest.exchange (false))
    {
        outputMeter->reset();
        truePeakHold = 0.0;
    }

    ++frameCounter;
    // With 19 frames per readout, momentary, short-term and hold update at frames 19, 38, 57 and
    // 76. Integrated and range update at 76, where the counter restarts, which keeps both moduli
    // in step.
    if (frameCounter % readoutInterval == 0)
    {
        momentaryLufs.store (meter_readout::of (outputMeter->momentaryLufs()), std::memory_order_relaxed);
        shortTermLufs.store (meter_readout::of (outputMeter->shortTermLufs()), std::memory_order_relaxed);
        // A hold of zero has no decibel value, since log10(0) is minus infinity, so it reads as
        // none.
        truePeakHoldDb.store (truePeakHold > 0.0 ? meter_readout::of (20.0 * std::log10 (truePeakHold)) : meter_readout::none,
                              std::memory_order_relaxed);
    }

    // Integrated loudness and range scan their history: a quarter of the rate.
    if (frameCounter % (4 * readoutInterval) == 0)
    {
        integratedLufs.store (meter_readout::of (outputMeter->integratedLufs()), std::memory_order_relaxed);
        loudnessRange.store (static_cast<float> (outputMeter->loudnessRange()), std::memory_order_relaxed);
        frameCounter = 0;
    }
}

void PelorbankAudioProcessor::superviseTruePeakHold (bool codecMarginAuto) noexcept
{
    // The hold must never show a peak that belongs to another ceiling, so it
    // stays empty while the ceiling moves and settles anew afterwards.
    const double e = engine->effectiveCeilingDb();
    const double previous = ceilingPreviousDb;
    ceilingPreviousDb = e;

    if (codecMarginAuto != lastCodecMarginAuto)
    {
        lastCodecMarginAuto = codecMarginAuto;
        truePeakResetPending = true;
    }

    // Same load-then-exchange pattern as the loudness reset: a loaded state is acted on once.
    if (stateLoaded.load (std::memory_order_relaxed) && stateLoaded.exchange (false))
        truePeakResetPending = true;

    if (std::abs (e - ceilingReferenceDb) > ceilingChangeDb)
        truePeakResetPending = true;

    // While the ceiling glides from -1 to -2 dB, each block moves it by more than 1e-5, so the
    // hold is emptied every block. The first block that matches the one before becomes the new
    // reference and lets the hold fill again.
    if (truePeakResetPending)
    {
        truePeakHold = 0.0;
        if (std::abs (e - previous) <= ceilingSettledDb)
        {
            ceilingReferenceDb = e;
            truePeakResetPending = false;
        }
    }
}
} // namespace pelorbank::processor

namespace pelorbank::processor
{
WindowReadouts PelorbankAudioProcessor::readouts() const noexcept
{
    // Each readout is one value in one store, so relaxed order is enough.
    constexpr auto relaxed = std::memory_order_relaxed;
    WindowReadouts r;
    r.momentaryLufs = momentaryLufs.load (relaxed);
    r.shortTermLufs = shortTermLufs.load (relaxed);
    r.integratedLufs = integratedLufs.load (relaxed);
    r.loudnessRange = loudnessRange.load (relaxed);
    r.truePeakHoldDb = truePeakHoldDb.load (relaxed);
    r.effectiveCeilingDb = effectiveCeilingDb.load (relaxed);
    r.codecMarginDb = codecMarginDb.load (relaxed);
    r.unityGainDb = unityGainDb.load (relaxed);
    r.activeListenMode = activeListenMode.load (relaxed);
    r.hostBypassedPublished = hostBypassedPublished.load (relaxed);
    r.meterFrameSize = meterFrameSize.load (relaxed);
    // These four are not atomics of this file: the target is worked out from the parameters, and
    // latency and rate come from the host-facing processor.
    r.targetLoudness = targetLoudness();
    r.latencySamples = getLatencySamples();
    r.sampleRate = getSampleRate();
    return r;
}
} // namespace pelorbank::processor
