#pragma once

#include "engine/LoudnessMeter.h"
#include "processor/LearnState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace pelorbank::processor
{
// The user's session around the parameters: the A/B slots, the host
// gestures held open, and learn with its exchange between the message thread
// and the audio thread (processor/ProcessorPresets.cpp,
// processor/ProcessorLearn.cpp, processor/ProcessorState.cpp).
struct Session
{
    // Learn exchange. The message thread writes learnActive and learnGeneration;
    // the audio thread the rest. learnApplied is stored after the window's
    // count is cleared, and the count grows after the readouts are written, so
    // a reader that sees its generation applied and a full count also sees
    // that window's readouts.
    std::atomic<bool> learnActive { false };
    std::atomic<int> learnGeneration { 0 };
    std::atomic<int> learnApplied { 0 };
    std::atomic<std::int64_t> learnMeasuredSamples { 0 };
    std::atomic<float> learnInputLufs { -1.0e9f };
    std::atomic<float> learnOutputLufs { -1.0e9f };
    std::atomic<float> learnPeakShortTermLufs { -1.0e9f };
    std::atomic<float> learnOutputTruePeakDb { -1.0e9f };

    // The running or last search; the face reads its phase.
    LearnState learnState;

    // Set when a state was loaded, so that the next block starts its true-peak hold afresh.
    std::atomic<bool> stateLoaded { false };

    // A/B slot in use: 0 (A) or 1 (B).
    int currentSlot = 0;

protected:
    pelorbank::engine::LoudnessMeter::Owner learnInputMeter { pelorbank::engine::LoudnessMeter::create() };
    pelorbank::engine::LoudnessMeter::Owner learnOutputMeter { pelorbank::engine::LoudnessMeter::create() };
    double learnBestShortTerm = -1.0e9; // audio thread only

    std::vector<int> gestureHolds; // open holds by parameter index; message thread only

    // Parameter trees of the A/B slots; invalid until first stored, never saved.
    std::array<juce::ValueTree, 2> abSlots;
};
} // namespace pelorbank::processor
