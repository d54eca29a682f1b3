/*
 * Turns command-line "id=value" text into processor parameter values and words every refusal as a
 * sentence. addAssignment collects the pairs and refuses an identifier given twice in any case.
 * applyAssignments then finds each parameter, converts its text with a reader (readPlainValue by
 * default) and sets it. readPlainValue sends parameters with choice names to index-or-name
 * matching and all others to readNumber. readNumber parses as the window's typed-value reader
 * does, then checks the result, as a float, against the range.
 */
#include "tools/ParameterText.h"

#include "processor/PelorbankAudioProcessor.h"
#include "ui/TypedNumber.h"

#include <cmath>

namespace pelorbank::tools
{
    juce::String number (double value)
    {
        // The point stops the zero trimming, so 10.00 gives "10" and 2.50 gives "2.5".
        return juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    juce::StringArray choiceNames (const juce::RangedAudioParameter& parameter)
    {
        if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
            return choice->choices;
        if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
            return { "Off", "On" };
        // An empty list marks the parameter as numeric for readPlainValue.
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
        const auto* row = processor::findParameterRow (parameter.getParameterID().toRawUTF8());
        // The label is the fallback for a parameter with no row.
        return row != nullptr ? juce::String (row->unitShown) : parameter.getLabel();
    }

    namespace
    {
        // A number read as the window reads it in the parameter's control. The
        // release, which the window shows as a time, also takes its stored
        // percent, bare or with "%".
        juce::String readNumber (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plain)
        {
            const auto id = parameter.getParameterID();
            const auto* row = processor::findParameterRow (id.toRawUTF8());
            const bool release = row != nullptr && row->shown == processor::ShownAs::releaseTime;
            auto typed = ui::readTypedValue (text, id);
            // Only the release gets this second try, which reads "40" or "40 %" as its stored
            // percent.
            if (! typed.has_value() && release)
                typed = ui::readTypedNumber (text, { "%" });

            juce::StringArray units;
            for (const auto* unit : ui::typedUnitsOf (id))
                units.add (unit);
            // The units are listed only when the identifier has any.
            if (! typed.has_value())
                return "\"" + text + "\" is not a number for " + id + "; write a decimal number (a point or a lone comma as the mark)"
                       + (units.isEmpty() ? juce::String() : ", optionally in " + units.joinIntoString (" or "));

            const auto& range = parameter.getNormalisableRange();
            double value = typed->value;
            juce::String rangeAsTime;
            if (release)
            {
                // The range is also shown in seconds, converted from its percent ends.
                rangeAsTime = " (" + number (ui::releaseTime::secondsFor (range.start)) + " .. "
                              + number (ui::releaseTime::secondsFor (range.end)) + " s)";
                // Only s and ms are converted; a bare number or percent stays as the stored value.
                if (typed->unit == "s" || typed->unit == "ms")
                {
                    const double seconds = typed->unit == "s" ? value : value / 1000.0;
                    // Written as a negated test so that NaN is refused along with zero and
                    // negatives.
                    if (! (seconds > 0.0))
                        return "release must be a time above 0 s" + rangeAsTime + ", not " + text;
                    // On the parameter's steps, so that the longest time shown
                    // reads as 100 % and not a hair over it.
                    value = std::round (ui::releaseTime::percentFor (seconds) / range.interval) * range.interval;
                }
            }
            // Checked as the parameter holds it, a float.
            const auto held = static_cast<float> (value);
            // The check uses the float the parameter will hold, not the double typed.
            if (held < range.start || held > range.end)
                return id + " must be between " + number (range.start) + " and " + number (range.end) + " "
                       + unitOf (parameter) + rangeAsTime + ", not " + text;
            plain = held;
            return {};
        }
    }

    juce::String readPlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plain)
    {
        const auto id = parameter.getParameterID();
        const auto names = choiceNames (parameter);
        if (names.isEmpty())
            return readNumber (parameter, text, plain);

        int index = -1;
        // "2" picks index 2. A longer or non-digit text such as "Dense" is matched against names
        // in any case, and if two names match the later index wins.
        if (text.containsOnly ("0123456789") && text.length() <= 3)
            index = text.getIntValue();
        else
            for (int i = 0; i < names.size(); ++i)
                if (text.equalsIgnoreCase (names[i]))
                    index = i;

        // Refuses an unmatched name and an index past the end, such as "7" for a switch.
        if (index < 0 || index >= names.size())
            return id + " takes one of " + listChoices (names) + " (by index or name), not \"" + text + "\"";

        plain = static_cast<float> (index);
        return {};
    }

    juce::String addAssignment (const juce::String& argument, std::vector<Assignment>& assignments)
    {
        // Splits at the first "=", so "a=b=c" gives value "b=c". With no "=" the whole text is the
        // identifier and the value is empty, so "drive" alone is refused as needing a value.
        const auto identifier = argument.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = argument.fromFirstOccurrenceOf ("=", false, false).trim();
        if (identifier.isEmpty())
            return "\"" + argument + "\" names no parameter; write id=value";
        if (value.isEmpty())
            return identifier + " needs a value: " + identifier + "=VALUE";
        // Compared in any case, so "Drive=3 drive=4" is refused.
        for (const auto& earlier : assignments)
            if (earlier.identifier.equalsIgnoreCase (identifier))
                return identifier + " is given twice (" + earlier.identifier + "=" + earlier.value + ", " + identifier + "="
                       + value + "); give each parameter once";
        assignments.push_back ({ identifier, value });
        return {};
    }

    juce::RangedAudioParameter* findParameter (const juce::AudioProcessor& processor, const juce::String& identifier)
    {
        // Only ranged parameters are searched, and the first match in the processor's order wins.
        for (auto* p : processor.getParameters())
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
                parameter != nullptr && parameter->getParameterID().equalsIgnoreCase (identifier))
                return parameter;
        return nullptr;
    }

    juce::String applyAssignments (processor::PelorbankAudioProcessor& processor, const std::vector<Assignment>& assignments,
                                   ValueReader read)
    {
        // Stops at the first failure; parameters set before it stay set.
        for (const auto& assignment : assignments)
        {
            auto* parameter = findParameter (processor, assignment.identifier);
            if (parameter == nullptr)
                return "unknown parameter \"" + assignment.identifier + "\"";
            float plain = 0.0f;
            if (auto problem = read (*parameter, assignment.value, plain); problem.isNotEmpty())
                return problem;
            processor.setParameterPlain (parameter->getParameterID(), plain);
        }
        return {};
    }
}
