#pragma once

// The tests' narrow view into the engine: the form its back runs in, its
// kernels, its guess counts and the latency of each stage. Nothing else
// reaches its insides.
#include "engine/LimiterEngine.h"

namespace pelorbank::engine
{
struct LimiterEngineProbe
{
    // Every back per sample, one sample per chunk: the reference every
    // chunked form must equal to the bit.
    static void usePerSampleForm (LimiterEngine& engine, bool perSample) noexcept { engine.perSampleForm = perSample; }

    // The kernel of every unit that has more than one; kept across prepare.
    // Returns the one now in use.
    static InstructionSet useKernels (LimiterEngine& engine, InstructionSet wanted) noexcept
    {
        engine.useKernels (wanted);
        return engine.kernels;
    }

    using GuessCounts = LimiterEngine::GuessCounts;
    static GuessCounts guessCounts (const LimiterEngine& engine) noexcept { return engine.guesses; }

    // Latency of each stage, in samples; they add up to latencySamples().
    struct StageLatencies
    {
        int32_t clipper, preLimit, detector, gain, lowpass, ceilingStage;
    };
    static StageLatencies stageLatencies (const LimiterEngine& engine) noexcept
    {
        return { engine.clipperLatency,  engine.preLimitLatency, engine.detectorLatency,
                 engine.gainLatency,     engine.lowpassLatency,  engine.ceilingStageLatency };
    }
};
} // namespace pelorbank::engine
