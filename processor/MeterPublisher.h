#pragma once

#include "engine/LoudnessMeter.h"
#include "processor/MeterFrames.h"

#include <array>
#include <atomic>

namespace pelorbank::processor
{
// The meters the processor publishes: the readouts any thread may read, the
// frame FIFO the window drains, and the audio thread's framing of the
// processed signal behind them (processor/ProcessorMetering.cpp).
struct MeterPublisher
{
    // Meter frames for the window. Written on the audio thread only while an
    // editor is open; drained by the editor.
    MeterFifo meterFifo;

    // The meter frame's size until the first preparation sets it from the rate
    // (8/1500 s a frame); nothing is framed before then. No common rate gives
    // 373 (44.1 kHz gives 235, 48 kHz 256), so an editor opened before that
    // preparation always sees it as a change of size.
    static constexpr int unpreparedFrameSize = 373;

    // Readouts read without a lock; -1e9 means "nothing measured". Each is
    // one value in one store, so relaxed order is enough.
    std::atomic<float> momentaryLufs { -1.0e9f };
    std::atomic<float> shortTermLufs { -1.0e9f };
    std::atomic<float> integratedLufs { -1.0e9f };
    std::atomic<float> loudnessRange { 0.0f };
    std::atomic<float> truePeakHoldDb { -1.0e9f };
    std::atomic<bool> loudnessResetRequest { false }; // taken by the audio thread at the next frame end
    std::atomic<int> openEditorCount { 0 };
    std::atomic<int> meterFrameSize { unpreparedFrameSize };
    std::atomic<float> effectiveCeilingDb { -1.0f };
    std::atomic<float> codecMarginDb { 0.0f };
    std::atomic<bool> hostBypassedPublished { false };
    std::atomic<int> activeListenMode { 0 }; // 0..2: what the last block played
    std::atomic<float> unityGainDb { 0.0f };

protected:
    // Audio thread. Every frame covers exactly frameSize samples of the
    // processed signal, across chunk and block edges.
    pelorbank::engine::LoudnessMeter::Owner outputMeter { pelorbank::engine::LoudnessMeter::create() };
    int frameSize = unpreparedFrameSize;
    int frameFilled = 0;
    int meterDelayFrames = 3; // lines the driven input peak up with the output
    int frameCounter = 0;     // frames since the last loudness readout
    int inputPeakIndex = 0;
    float frameOutputPeak = 0.0f;
    float frameDrivenInputPeak = 0.0f;
    float frameGainReduction = 0.0f;
    float truePeakSinceReset = 0.0f;
    float frameUnitReduction = 0.0f;
    float frameLeftPeak = 0.0f, frameRightPeak = 0.0f;
    double frameLeftSum = 0.0, frameRightSum = 0.0;
    int readoutInterval = 19;
    double truePeakHold = 0.0;          // linear, since the last loudness reset or ceiling change
    double ceilingReferenceDb = 1.0e9;  // effective ceiling at which the hold last settled
    double ceilingPreviousDb = 1.0e9;
    bool truePeakResetPending = true;
    bool lastCodecMarginAuto = false;
    double frameBothSum = 0.0;
    // The driven input peaks of the latest frames, the meter delay's line:
    // the frame now and up to one less than the ring's size before it.
    static constexpr int inputPeakRingSize = 16;
    std::array<float, inputPeakRingSize> inputPeakRing {};
};
} // namespace pelorbank::processor
