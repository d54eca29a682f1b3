/*
 * Parses numbers as people type them into controls. The core reader takes an optional sign, then
 * digits with at most one '.' or ',' turned into a point, then an optional unit. The unit must
 * match a listed one in any case, and the result keeps the listed spelling. The public overloads
 * feed it a literal list or a parameter row's units. releaseTime maps a release percentage to
 * seconds on a logarithmic scale and back.
 */
#include "ui/TypedNumber.h"

#include <cmath>

namespace pelorbank::ui
{
namespace
{
std::optional<TypedNumber> readNumberWithUnits (const juce::String& text, const char* const* firstUnit, const char* const* endOfUnits)
{
    const auto t = text.trim();
    const int length = t.length();
    int i = 0;

    juce::String number;
    // Example: "-1,5 dB" builds "-1.5", and the rest becomes "dB".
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
    // A sign alone, a mark alone, or text with no leading digit reads as nothing.
    if (digits == 0)
        return std::nullopt;

    TypedNumber result;
    // Whatever follows the number must be exactly one unit. For example, "1e3" stops at 'e', and
    // "e3" matches no unit.
    const auto rest = t.substring (i).trimStart();
    if (rest.isNotEmpty())
    {
        // Every listed unit is compared. If two match, the later one is kept.
        for (auto* unit = firstUnit; unit != endOfUnits; ++unit)
            if (rest.equalsIgnoreCase (*unit))
                result.unit = *unit;
        if (result.unit.isEmpty())
            return std::nullopt;
    }

    result.value = number.getDoubleValue();
    if (! std::isfinite (result.value))
        return std::nullopt;
    return result;
}

} // namespace

std::optional<TypedNumber> readTypedNumber (const juce::String& text, std::initializer_list<const char*> units)
{
    return readNumberWithUnits (text, units.begin(), units.end());
}

std::optional<TypedNumber> readTypedNumber (const juce::String& text, const processor::TypedUnits& units)
{
    return readNumberWithUnits (text, units.begin(), units.end());
}

processor::TypedUnits typedUnitsOf (const juce::String& parameterId)
{
    const auto* row = processor::findParameterRow (parameterId.toRawUTF8());
    // An unknown identifier gives no units, so only a bare number can be read for it.
    return row != nullptr ? row->typed : processor::TypedUnits {};
}

std::optional<TypedNumber> readTypedValue (const juce::String& text, processor::Param parameter)
{
    return readTypedNumber (text, processor::parameterRow (parameter).typed);
}

std::optional<TypedNumber> readTypedValue (const juce::String& text, const juce::String& parameterId)
{
    return readTypedNumber (text, typedUnitsOf (parameterId));
}

double releaseTime::secondsFor (double percent)
{
    // Example: 0 % gives 0.316 s, 50 % gives about 1.0 s, and 100 % gives 3.16 s.
    return shortestSeconds * std::pow (10.0, percent / 100.0);
}

double releaseTime::percentFor (double seconds)
{
    // The inverse of secondsFor. For example, 1.0 s gives about 50 %.
    return 100.0 * std::log10 (seconds / shortestSeconds);
}
} // namespace pelorbank::ui
