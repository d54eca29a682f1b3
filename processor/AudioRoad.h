#pragma once

#include "engine/DitherQuantizer.h"
#include "engine/LimiterEngine.h"
#include "engine/LoudnessMeter.h"
#include "engine/SampleRates.h"
#include "processor/RoadCosts.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace pelorbank::processor
{
// What the audio road holds between blocks: its preparation, the engine,
// the dry rings that "Delta" and bypass read, the unity match, the bypass
// crossfade and the dither (processor/PelorbankAudioProcessor.cpp,
// processor/ProcessorListen.cpp). Audio thread, unless a comment says more.
struct AudioRoad
{
protected:
    juce::CriticalSection dspLock;
    int suspendDepth = 0; // under the callback lock
    std::atomic<bool> prepared { false };
    double preparedSampleRate = 0.0; // under dspLock
    int preparedBlockSize = 0;       // under dspLock
    std::atomic<double> tailSeconds { 0.03 };
    // Written by preparations on whichever thread prepares (the host's, or
    // the message thread through the quality watch and state loads); read by
    // the quality watch and the snapshots.
    std::atomic<bool> appliedLive { false };
    // Written by preparations; the learn timer and progress read it on the message thread.
    std::atomic<double> sampleRate { pelorbank::engine::fallbackRate };

    pelorbank::engine::LimiterEngine::Owner engine { pelorbank::engine::LimiterEngine::create() };
    std::vector<float> scratchRight;
    // The engine's smoothed drive gains over the chunk, for the driven input
    // peak and for "Delta": the input's own, and those aligned with the output.
    std::vector<float> inputDriveGains, outputDriveGains;
    bool monoOutput = false;
    std::vector<float> zeroBuffer;

    std::vector<float> dryLeft, dryRight;
    int dryMask = 0;
    int dryWritePos = 0;
    int engineLatency = 0;

    pelorbank::engine::LoudnessMeter::Owner inputMeter { pelorbank::engine::LoudnessMeter::create() };
    double unityStateDb = 0.0;
    bool unitySeeded = false;

    float bypassMix = 0.0f;  // weight of the dry signal
    float bypassStep = 1.0f; // per sample
    float bypassTarget = 0.0f;
    bool hostBypassed = false;

    pelorbank::engine::DitherQuantizer dither;
    int ditherBits = -1; // 0, 16 or 24 as applied; -1 forces a reconfiguration
    bool ditherShaping = false;
    double ceilingOffsetDb = 0.0;  // taken off the engine's ceiling while dither is on
    double ditherHeadroom = 0.0;   // worst-case dither amplitude, fraction of full scale
    std::int64_t ditherSamplePos = 0;
    std::vector<std::int32_t> ditherLeftInts, ditherRightInts;

    // Where the road's time goes, for the bench; null: not watched.
    RoadCosts* roadCosts = nullptr;
};
} // namespace pelorbank::processor
