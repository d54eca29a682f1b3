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
} // namespace pelorbank::ui
