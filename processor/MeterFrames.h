#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace pelorbank::processor
{
// What the window learns about one meter frame of the processed signal (the
// engine's output, before dither and listening aids). Peaks are linear
// amplitudes, mean squares linear, loudness in LUFS.
struct MeterFrame
{
    float outputPeak = 0.0f;         // largest max(|left|, |right|)
    float leftPeak = 0.0f;
    float rightPeak = 0.0f;
    float leftMeanSquare = 0.0f;
    float rightMeanSquare = 0.0f;
    float delayedInputPeak = 0.0f;   // driven input peak, delayed to line up with the output
    float gainReduction = 0.0f;      // dB
    float truePeakSinceReset = 0.0f; // linear; the only field that is not per frame
    float meanSquare = 0.0f;         // both channels
    float unitReduction = 0.0f;      // dB
    float shortTermLufs = -200.0f;   // floored at -200
    float momentaryLufs = -200.0f;   // floored at -200
};

// Single-writer (audio thread), single-reader (message thread) queue of meter
// frames. One slot always stays free, so at most capacity - 1 frames wait; a
// frame that finds no room is dropped and the writer never waits.
class MeterFifo
{
public:
    static constexpr int capacity = 2048;

    // Writer side. Returns false, dropping the frame, when the queue is full.
    bool push (const MeterFrame& frame) noexcept;

    // Reader side: copies up to maxFrames waiting frames, oldest first, and
    // returns how many. The read position moves only after the copy.
    int pop (MeterFrame* destination, int maxFrames) noexcept;

    int numReady() const noexcept { return fifo.getNumReady(); }

    // Empties the queue from the reader's side: every waiting frame is
    // dropped. Safe while the writer writes.
    void clear() noexcept;

    // The positions, for a reader that follows the framework's fifo protocol itself.
    juce::AbstractFifo& positions() noexcept { return fifo; }
    const std::array<MeterFrame, capacity>& slots() const noexcept { return frames; }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<MeterFrame, capacity> frames {};
};
} // namespace pelorbank::processor
