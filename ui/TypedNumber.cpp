#include "ui/TypedNumber.h"

#include <cmath>

namespace pelorbank::ui
{
std::optional<TypedNumber> readTypedNumber (const juce::String& text, std::initializer_list<const char*> units)
{
    const auto t = text.trim();
    const int length = t.length();
    int i = 0;

    juce::String number;
    if (i < length && (t[i] == '+' || t[i] == '-'))
        number << t[i++];

    int digits = 0;
    bool marked = false;
    for (; i < length; ++i)
    {
        const auto c = t[i];
        if (c >= '0' && c <= '9')
        {
            number << c;
            ++digits;
        }
        else if (c == '.' || c == ',')
        {
            // With two marks nobody can tell the decimal one from a grouping one.
            if (marked)
                return std::nullopt;
            marked = true;
            number << '.';
        }
        else
        {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;

    TypedNumber result;
    const auto rest = t.substring (i).trimStart();
    if (rest.isNotEmpty())
    {
        for (const auto* unit : units)
            if (rest.equalsIgnoreCase (unit))
                result.unit = unit;
        if (result.unit.isEmpty())
            return std::nullopt;
    }

    result.value = number.getDoubleValue();
    if (! std::isfinite (result.value))
        return std::nullopt;
    return result;
}

namespace
{
struct TypedUnits
{
    const char* id;
    std::initializer_list<const char*> units;
};

const TypedUnits typedUnits[] = {
    { "drive", { "dB" } },
    { "ceiling", { "dB", "dBTP" } },
    { "release", { "s", "ms" } },
    { "punch", { "%" } },
    { "link", { "%" } },
    { "attack", { "ms" } },
    // A loudness for the integrated and short-term targets, a ratio for PLR.
    { "target_value", { "LUFS", "LU", "dB" } },
};
} // namespace

std::initializer_list<const char*> typedUnitsOf (const juce::String& parameterId)
{
    for (const auto& row : typedUnits)
        if (parameterId == row.id)
            return row.units;
    return {};
}

std::optional<TypedNumber> readTypedValue (const juce::String& text, const juce::String& parameterId)
{
    return readTypedNumber (text, typedUnitsOf (parameterId));
}

double releaseTime::secondsFor (double percent)
{
    return shortestSeconds * std::pow (10.0, percent / 100.0);
}

double releaseTime::percentFor (double seconds)
{
    return 100.0 * std::log10 (seconds / shortestSeconds);
}
} // namespace pelorbank::ui
