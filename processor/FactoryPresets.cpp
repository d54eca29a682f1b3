/*
 * Builds the factory presets as one compile-time table and hands it out by reference, with each
 * row made through preset(), which fills in the settings all presets share.
 */
#include "processor/FactoryPresets.h"

namespace pelorbank::processor
{
namespace
{
constexpr int clear = 0, punchy = 1, dense = 2;

// Every preset keeps the -1 dBTP ceiling, the converter curve and contain on.
constexpr FactoryPreset preset (const char* name, const char* tag, int style, float release, float attack,
                                float punch, float link, float target)
{
    // Values go in FactoryPreset's field order, so the fixed -1 ceiling sits between style and
    // release, and the two trues (curve, contain) sit between link and target. For example, the
    // club row gives style 1, release 50, attack 0.3, punch 50, link 75 and target -8.
    return { name, tag, style, -1.0f, release, attack, punch, link, true, true, target };
}

// Row order is menu order, and saved states store the index, so inserting or reordering rows
// changes what old states load.
constexpr std::array<FactoryPreset, numFactoryPresets> table { {
    preset ("Club master -8", "CLUB", punchy, 50.0f, 0.3f, 50.0f, 75.0f, -8.0f),
    preset ("Trap master -7", "TRAP", punchy, 45.0f, 0.3f, 60.0f, 75.0f, -7.0f),
    preset ("Trap master -6", "TRAP", dense, 45.0f, 0.3f, 55.0f, 75.0f, -6.0f),
    preset ("Hip-hop master -8", "HIP-HOP", punchy, 55.0f, 0.3f, 50.0f, 75.0f, -8.0f),
    preset ("Boom bap master -9", "BOOM BAP", punchy, 60.0f, 0.3f, 45.0f, 80.0f, -9.0f),
    preset ("R&B master -9", "R&B", punchy, 60.0f, 0.5f, 40.0f, 75.0f, -9.0f),
    preset ("Pop master -8", "POP", punchy, 55.0f, 0.3f, 45.0f, 75.0f, -8.0f),
    preset ("EDM master -6", "EDM", dense, 45.0f, 0.3f, 55.0f, 75.0f, -6.0f),
    preset ("EDM master -5", "EDM", dense, 40.0f, 0.3f, 60.0f, 75.0f, -5.0f),
    preset ("Rock master -8", "ROCK", punchy, 55.0f, 0.3f, 45.0f, 90.0f, -8.0f),
    preset ("Transparent master -10", "CLEAR", clear, 60.0f, 0.3f, 50.0f, 75.0f, -10.0f),
    preset ("Lo-fi master -11", "LO-FI", clear, 70.0f, 0.5f, 50.0f, 75.0f, -11.0f),
    preset ("Acoustic master -12", "ACOUSTIC", clear, 65.0f, 0.5f, 40.0f, 75.0f, -12.0f),
    preset ("Streaming master -14", "STREAM", clear, 55.0f, 0.3f, 50.0f, 75.0f, -14.0f),
    preset ("Spoken word -16", "VOICE", clear, 60.0f, 0.5f, 50.0f, 100.0f, -16.0f),
} };
} // namespace

// The table is static and constexpr, so the reference stays valid for the whole run and nothing is
// allocated.
const std::array<FactoryPreset, numFactoryPresets>& factoryPresets() noexcept
{
    return table;
}
} // namespace pelorbank::processor
