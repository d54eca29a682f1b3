#pragma once

#include <cstdint>

namespace pelorbank::ui
{
// The values outside the meter history that the live layer shows; compared
// every frame to decide what must be redrawn.
struct LiveInputs
{
    std::int32_t style = 1;
    float effectiveCeilingDb = -1.0f;
    float ceilingDb = -1.0f;           // the "ceiling" parameter
    float targetLoudness = -8.0f;      // NaN while the target is off
    float integratedLufs = -200.0f;
    float truePeakHoldDb = -200.0f;
    std::int32_t listenMode = 0;
    bool reducedVisualEffects = false;
    bool codecMarginActive = false;
    bool bypassed = false;
};
} // namespace pelorbank::ui
