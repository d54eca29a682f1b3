#pragma once

#include <cstdint>

// A plain interface to one build of the engine, so that the engine here and
// a reference copy of it (built into another namespace) can run side by side
// in one program.
struct EngineCompareApi
{
    void* (*create)();
    void (*destroy) (void*);
    void (*prepare) (void*, double rate, const void* settings); // settings: an EngineSettings record
    void (*setSettings) (void*, const void* settings);
    void (*reset) (void*);
    // stats, when not null, receives maxGainReduction and maxUnitReduction.
    void (*processBlock) (void*, float* left, float* right, int32_t count, double* stats);
    int32_t (*latency) (void*);
    double (*codecMarginDb) (void*);
    double (*effectiveCeilingDb) (void*);
};

extern const EngineCompareApi currentEngine;
extern const EngineCompareApi referenceEngine;
