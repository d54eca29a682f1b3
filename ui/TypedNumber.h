#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <optional>

namespace pelorbank::ui
{
    // A value as a person types it: one number in plain decimal notation with
    // an optional sign, a point or a lone comma as the decimal mark, then
    // optionally one of the given units (any case, a space before it or not).
    struct TypedNumber
    {
        double value = 0.0;
        juce::String unit; // as listed; empty when none was typed
    };

    // Anything else (two numbers, two marks, an exponent, an unknown unit,
    // a sign alone) reads as nothing.
    std::optional<TypedNumber> readTypedNumber (const juce::String& text, std::initializer_list<const char*> units);
}
