// The plain interface of engine_compare_api.h for one build of the engine.
// Compiled twice: as it is, and with `engine` defined to `engine_ref` and
// PELORBANK_COMPARE_API to referenceEngine against the reference copy.
#include "engine_compare_api.h"

#include "engine/LimiterEngine.h"

#include <cstring>
#include <type_traits>

#ifndef PELORBANK_COMPARE_API
 #define PELORBANK_COMPARE_API currentEngine
#endif

namespace
{
using namespace pelorbank::engine;

LimiterEngine* engineOf (void* p) { return static_cast<LimiterEngine*> (p); }

// Both builds share the settings record's layout, so the record crosses as bytes.
EngineSettings settingsOf (const void* p)
{
    static_assert (std::is_trivially_copyable<EngineSettings>::value, "settings cross as bytes");
    EngineSettings s;
    std::memcpy (&s, p, sizeof s);
    return s;
}
} // namespace

extern const EngineCompareApi PELORBANK_COMPARE_API = {
    []() -> void* { return new LimiterEngine(); },
    [] (void* p) { delete engineOf (p); },
    [] (void* p, double rate, const void* s) { engineOf (p)->prepare (rate, settingsOf (s)); },
    [] (void* p, const void* s) { engineOf (p)->setSettings (settingsOf (s)); },
    [] (void* p) { engineOf (p)->reset(); },
    [] (void* p, float* l, float* r, int32_t n, double* stats)
    {
        BlockStats b;
        engineOf (p)->processBlock (l, r, n, stats != nullptr ? &b : nullptr);
        if (stats != nullptr)
        {
            stats[0] = b.maxGainReduction;
            stats[1] = b.maxUnitReduction;
        }
    },
    [] (void* p) { return engineOf (p)->latencySamples(); },
    [] (void* p) { return engineOf (p)->codecMarginDb(); },
    [] (void* p) { return engineOf (p)->effectiveCeilingDb(); },
};
