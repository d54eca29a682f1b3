#pragma once

#include <array>

namespace pelorbank::processor
{
// One factory preset. A preset sets the limiter's character and its loudness
// target; drive, listening, dither, quality and bypass stay as the user left them.
struct FactoryPreset
{
    const char* name;   // shown in the preset menu and the header
    const char* tag;    // short upper-case genre tag
    int style;          // "style" index: 0 Clear, 1 Punch, 2 Dense
    float ceiling;      // dBTP
    float release;      // %
    float attack;       // ms
    float punch;        // %
    float link;         // %
    bool curve;         // "curve" is "Converter"
    bool contain;
    float target;       // "target_value", LUFS
};

constexpr int numFactoryPresets = 15;

// The factory presets in menu order; the index is what the state saves.
const std::array<FactoryPreset, numFactoryPresets>& factoryPresets() noexcept;
} // namespace pelorbank::processor
