#include "tools/ParameterText.h"

#include <cmath>
#include <cstdlib>

namespace pelorbank::tools
{
    juce::String number (double value)
    {
        return juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    juce::StringArray choiceNames (const juce::RangedAudioParameter& parameter)
    {
        if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
            return choice->choices;
        if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
            return { "Off", "On" };
        return {};
    }

    juce::String listChoices (const juce::StringArray& names)
    {
        juce::StringArray entries;
        for (int i = 0; i < names.size(); ++i)
            entries.add (juce::String (i) + " " + names[i]);
        return entries.joinIntoString (", ");
    }

    juce::String unitOf (const juce::RangedAudioParameter& parameter)
    {
        return parameter.getParameterID() == "target_value" ? juce::String ("LUFS or LU") : parameter.getLabel();
    }

    juce::String readPlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plain)
    {
        const auto id = parameter.getParameterID();
        const auto names = choiceNames (parameter);
        if (names.isEmpty())
        {
            const auto utf8 = text.toStdString();
            char* end = nullptr;
            const double value = std::strtod (utf8.c_str(), &end);
            const auto& range = parameter.getNormalisableRange();
            if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (value))
                return "\"" + text + "\" is not a number for " + id;
            if (value < range.start || value > range.end)
                return id + " must be between " + number (range.start) + " and " + number (range.end) + " "
                       + unitOf (parameter) + ", not " + text;
            plain = static_cast<float> (value);
            return {};
        }

        int index = -1;
        if (text.containsOnly ("0123456789") && text.length() <= 3)
            index = text.getIntValue();
        else
            for (int i = 0; i < names.size(); ++i)
                if (text.equalsIgnoreCase (names[i]))
                    index = i;

        if (index < 0 || index >= names.size())
            return id + " takes one of " + listChoices (names) + " (by index or name), not \"" + text + "\"";

        plain = static_cast<float> (index);
        return {};
    }

    juce::String addAssignment (const juce::String& argument, std::vector<Assignment>& assignments)
    {
        const auto identifier = argument.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = argument.fromFirstOccurrenceOf ("=", false, false).trim();
        if (identifier.isEmpty())
            return "\"" + argument + "\" names no parameter; write id=value";
        if (value.isEmpty())
            return identifier + " needs a value: " + identifier + "=VALUE";
        for (const auto& earlier : assignments)
            if (earlier.identifier == identifier)
                return identifier + " is given twice (" + identifier + "=" + earlier.value + ", " + identifier + "="
                       + value + "); give each parameter once";
        assignments.push_back ({ identifier, value });
        return {};
    }
}
