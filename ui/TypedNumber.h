#pragma once

#include "processor/ParameterRows.h"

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
    std::optional<TypedNumber> readTypedNumber (const juce::String& text, const processor::TypedUnits& units);

    // The units a control's value may be typed with, from its parameter's
    // row, by identifier; none for an identifier no row has.
    processor::TypedUnits typedUnitsOf (const juce::String& parameterId);

    // A parameter's value as typed into its control.
    std::optional<TypedNumber> readTypedValue (const juce::String& text, processor::Param parameter);
    std::optional<TypedNumber> readTypedValue (const juce::String& text, const juce::String& parameterId);

    // The release shows and is typed as a time: 0.316 s at 0 %, ten times
    // as long at 100 %, evenly spaced in decibels of time between.
    namespace releaseTime
    {
        constexpr double shortestSeconds = 0.316;
        double secondsFor (double percent);
        double percentFor (double seconds);
    }
}
