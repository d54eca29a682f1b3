#pragma once

#include "engine/EngineSettings.h"

#include <array>
#include <cstdint>

// The limiting styles, one row each: the processor's "style" choices and
// the face's keys and colours all read these rows.
namespace pelorbank::processor
{
struct StyleRow
{
    const char* name;    // the "style" choice as the host shows it
    const char* legend;  // on the style's key
    std::uint32_t accent; // 0xRRGGBB: its key's lamp, the DRIVE dial, the meters and the graph
    float levelFillMix;  // how far the graph's level fill moves from the accent toward grey
};

inline constexpr std::array<StyleRow, 3> styleRows { {
    { "Clear", "CLEAR", 0xA6DCFF, 0.62f },
    { "Punch", "PUNCH", 0x22CCFF, 0.6f },
    { "Dense", "DENSE", 0x4A84FF, 0.36f },
} };

inline constexpr int numStyles = static_cast<int> (styleRows.size());
inline constexpr int defaultStyle = engine::SettingsSnapshot {}.style; // "Punch", the house style

// A style outside the table reads as the default one.
constexpr const StyleRow& styleRow (std::int32_t style) noexcept
{
    return styleRows[static_cast<std::size_t> (style >= 0 && style < numStyles ? style : defaultStyle)];
}
} // namespace pelorbank::processor
