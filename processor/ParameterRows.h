#pragma once

#include "engine/EngineSettings.h"
#include "processor/Styles.h"

#include <array>
#include <cstddef>
#include <limits>

// The processor's parameters, one row each, in the order the host sees them:
// identifier, name, range and default, the host's unit, how the window shows
// a value and reads a typed one back, and how its knob moves. Each choice
// parameter names its choices in rows of its own, as the styles do. The
// processor's layout, its snapshot for the engine, the face and the tools
// read these rows; where the engine takes a setting, its range and default
// are the engine's (engine/EngineSettings.h).
namespace pelorbank::processor
{
// A parameter by its place in the host's list.
enum class Param
{
    style, drive, ceiling, release, attack, punch, link, curve, contain, codecMarginAuto,
    listen, targetKind, targetValue, dither, noiseShaping, quality, bypass,
};
inline constexpr int numParameters = static_cast<int> (Param::bypass) + 1;

//==============================================================================
// The choices, one row each.

enum Curve : int { curveSmooth, curveConverter };
inline constexpr std::array<const char*, 2> curveNames { "Smooth", "Converter" };

enum Listen : int { listenNormal, listenUnity, listenDelta, listenCodec };
inline constexpr std::array<const char*, 4> listenNames { "Normal", "Unity", "Delta", "Codec" };

enum Quality : int { qualityMaster, qualityLive };
inline constexpr std::array<const char*, 2> qualityNames { "Master", "Live" };

struct DitherRow
{
    const char* name;
    int bits;           // the word length dithered to; 0 off
    int quantizerMode;  // as the engine's quantiser takes it
};

inline constexpr std::array<DitherRow, 3> ditherRows { {
    { "Off", 0, 0 },
    { "24-bit", 24, 1 },
    { "16-bit", 16, 2 },
} };

enum TargetKind : int { targetOff, targetIntegrated, targetShortTermMax, targetPlr };

// The target learn steers DRIVE to, in LUFS, until somebody sets another.
inline constexpr float defaultTargetLufs = -8.0f;

struct TargetKindRow
{
    const char* name;     // the "target_kind" choice as the host and the target block show it
    const char* menuText; // in the target menu
    // The values this kind can mean: a loudness lies at or below -3 LUFS, a
    // peak-to-loudness ratio is positive. Choosing the kind, or learning,
    // with a value outside sets its fallback.
    float lowestMeant, highestMeant;
    float fallback;
};

inline constexpr float unbounded = std::numeric_limits<float>::infinity();

inline constexpr std::array<TargetKindRow, 4> targetKindRows { {
    { "Off", "Off", -unbounded, unbounded, defaultTargetLufs },
    { "Integrated", "Integrated loudness (LUFS)", -unbounded, -3.0f, defaultTargetLufs },
    { "Short-term max", "Short-term maximum (LUFS)", -unbounded, -3.0f, -6.0f },
    { "PLR", "PLR (true peak minus integrated, dB)", 0.0f, unbounded, 9.0f },
} };
inline constexpr int numTargetKinds = static_cast<int> (targetKindRows.size());

// A kind outside the rows reads as the nearest one, as a choice parameter
// holds it.
constexpr int clampedTargetKind (int kind) noexcept
{
    return kind < 0 ? 0 : (kind >= numTargetKinds ? numTargetKinds - 1 : kind);
}

constexpr const TargetKindRow& targetKindRow (int kind) noexcept
{
    return targetKindRows[static_cast<std::size_t> (clampedTargetKind (kind))];
}

constexpr bool targetMeant (int kind, float value) noexcept
{
    const auto& row = targetKindRow (kind);
    return value >= row.lowestMeant && value <= row.highestMeant;
}

//==============================================================================
enum class ParamKind { number, choice, toggle };

// How the window writes a number, on its dial and in its value area.
enum class ShownAs
{
    none,         // no knob shows it
    decibels,     // one decimal, no unit: the DRIVE dial draws "dB" itself
    ceiling,      // one decimal, two off the tenth grid, then " dB"
    releaseTime,  // the release as a time: seconds with two decimals, then " s"
    milliseconds, // one decimal, then " ms"
    percent,      // a whole percent, then " %"
};

// The units a value may be typed with (any case); the first empty entry ends them.
struct TypedUnits
{
    std::array<const char*, 3> names {};

    constexpr const char* const* begin() const noexcept { return names.data(); }
    constexpr const char* const* end() const noexcept
    {
        std::size_t n = 0;
        while (n < names.size() && names[n] != nullptr)
            ++n;
        return names.data() + n;
    }
};

// How a knob moves: linear steps on a grid through 0, fine drags at a tenth
// of the speed, snapping to the snap interval, a detent around 0; a double
// click resets it to the parameter's default.
struct KnobFeel
{
    double coarseStep, fineStep;
    double snapInterval; // 0: no snapping
    double detentWindow; // around 0; 0: no detent
};

struct ParameterRow
{
    Param param;
    const char* identifier;
    const char* name;
    ParamKind kind;
    float lowest, highest; // a choice's indices, a switch's 0 and 1
    float step, skew;      // as the framework's range takes them; 1 is linear
    float defaultValue;    // plain: a choice's index, a switch 0 or 1
    const char* unit;      // the host's label; empty for choices and switches
    const char* unitShown; // in the tools' help: the unit as a person reads it
    ShownAs shown;
    TypedUnits typed;
    KnobFeel feel;
    const char* (*choiceName) (int index) noexcept; // null unless a choice
};

namespace detail
{
template <const auto& rows>
constexpr const char* nameOfRow (int index) noexcept { return rows[static_cast<std::size_t> (index)].name; }
template <const auto& names>
constexpr const char* nameAt (int index) noexcept { return names[static_cast<std::size_t> (index)]; }

inline constexpr engine::SettingsSnapshot engineDefaults {};

constexpr ParameterRow number (Param p, const char* id, const char* name, const engine::UserSetting& setting,
                               float step, float skew, const char* unit, ShownAs shown, TypedUnits typed, KnobFeel feel)
{
    return { p, id, name, ParamKind::number, static_cast<float> (setting.lowest), static_cast<float> (setting.highest), step, skew,
             static_cast<float> (setting.defaultValue), unit, unit, shown, typed, feel, nullptr };
}

template <std::size_t count>
constexpr ParameterRow choice (Param p, const char* id, const char* name, int defaultIndex,
                               const char* (*choiceName) (int) noexcept)
{
    return { p, id, name, ParamKind::choice, 0.0f, static_cast<float> (count - 1), 1.0f, 1.0f,
             static_cast<float> (defaultIndex), "", "", ShownAs::none, {}, {}, choiceName };
}

constexpr ParameterRow toggle (Param p, const char* id, const char* name, bool on)
{
    return { p, id, name, ParamKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, on ? 1.0f : 0.0f, "", "", ShownAs::none, {}, {}, nullptr };
}

constexpr KnobFeel finelyStepped { 0.5, 0.1, 1.0, 0.35 };
constexpr KnobFeel inPercent { 5.0, 1.0, 0.0, 0.0 };
constexpr KnobFeel noKnob { 0.0, 0.0, 0.0, 0.0 };
} // namespace detail

inline constexpr std::array<ParameterRow, numParameters> parameterRows { {
    detail::choice<styleRows.size()> (Param::style, "style", "Style", detail::engineDefaults.style, detail::nameOfRow<styleRows>),
    detail::number (Param::drive, "drive", "Drive", engine::driveSetting, 0.01f, 1.0f, "dB",
                    ShownAs::decibels, { { "dB" } }, { 1.0, 0.1, 1.0, 0.35 }),
    detail::number (Param::ceiling, "ceiling", "Ceiling", engine::ceilingSetting, 0.01f, 1.0f, "dBTP",
                    ShownAs::ceiling, { { "dB", "dBTP" } }, detail::finelyStepped),
    detail::number (Param::release, "release", "Release", engine::releaseSetting, 0.1f, 1.0f, "%",
                    ShownAs::releaseTime, { { "s", "ms" } }, detail::inPercent),
    detail::number (Param::attack, "attack", "Attack", engine::attackSetting, 0.01f, 0.5f, "ms",
                    ShownAs::milliseconds, { { "ms" } }, detail::finelyStepped),
    detail::number (Param::punch, "punch", "Punch", engine::punchSetting, 0.1f, 1.0f, "%",
                    ShownAs::percent, { { "%" } }, detail::inPercent),
    detail::number (Param::link, "link", "Link", engine::linkSetting, 0.1f, 1.0f, "%",
                    ShownAs::percent, { { "%" } }, detail::inPercent),
    detail::choice<curveNames.size()> (Param::curve, "curve", "Curve", detail::engineDefaults.curve ? curveConverter : curveSmooth,
                                       detail::nameAt<curveNames>),
    detail::toggle (Param::contain, "contain", "Contain", detail::engineDefaults.contain),
    detail::toggle (Param::codecMarginAuto, "codec_margin_auto", "Codec Margin", detail::engineDefaults.codecMarginAuto),
    detail::choice<listenNames.size()> (Param::listen, "listen", "Listen", listenNormal, detail::nameAt<listenNames>),
    detail::choice<targetKindRows.size()> (Param::targetKind, "target_kind", "Target", targetIntegrated, detail::nameOfRow<targetKindRows>),
    // A loudness for the integrated and short-term targets, a ratio for PLR.
    { Param::targetValue, "target_value", "Target Value", ParamKind::number, -30.0f, 30.0f, 0.1f, 1.0f, defaultTargetLufs,
      "LUFS", "LUFS or LU", ShownAs::none, { { "LUFS", "LU", "dB" } }, detail::noKnob, nullptr },
    detail::choice<ditherRows.size()> (Param::dither, "dither", "Dither", 0, detail::nameOfRow<ditherRows>),
    detail::toggle (Param::noiseShaping, "noise_shaping", "Noise Shaping", false),
    detail::choice<qualityNames.size()> (Param::quality, "quality", "Quality", qualityMaster, detail::nameAt<qualityNames>),
    detail::toggle (Param::bypass, "bypass", "Bypass", false),
} };

constexpr const ParameterRow& parameterRow (Param p) noexcept
{
    return parameterRows[static_cast<std::size_t> (p)];
}

constexpr const char* idOf (Param p) noexcept { return parameterRow (p).identifier; }

constexpr int numChoicesOf (Param p) noexcept
{
    return static_cast<int> (parameterRow (p).highest) + 1;
}

// The row whose identifier this is; null when none is.
constexpr const ParameterRow* findParameterRow (const char* identifier) noexcept
{
    for (const auto& row : parameterRows)
    {
        const char* a = row.identifier;
        const char* b = identifier;
        while (*a != '\0' && *a == *b)
            ++a, ++b;
        if (*a == *b)
            return &row;
    }
    return nullptr;
}

constexpr const DitherRow& ditherRow (int choice) noexcept
{
    return ditherRows[static_cast<std::size_t> (choice >= 0 && choice < static_cast<int> (ditherRows.size()) ? choice : 0)];
}

constexpr bool rowsInParameterOrder()
{
    for (std::size_t i = 0; i < parameterRows.size(); ++i)
        if (parameterRows[i].param != static_cast<Param> (i))
            return false;
    return true;
}
static_assert (rowsInParameterOrder(), "the parameter rows follow the host's order");
} // namespace pelorbank::processor
