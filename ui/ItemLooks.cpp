/*
 * Turns measured readouts, targets and settings into the texts and colours the face paints, with
 * an en dash in place of any value at or below noValue. Distance from target is taken from
 * shownNumber of the integrated value at one decimal, so the colour, the distance text and
 * Distance all follow the number on screen. Colours are palette entries blended through mixColour,
 * and a Caption pairs a text with the colour it is drawn in.
 */
#include "ui/ItemLooks.h"

#include "engine/EngineSettings.h"
#include "processor/ParameterRows.h"
#include "ui/ColourScale.h"
#include "ui/FacePalette.h"
#include "ui/NumberFormat.h"

#include <cmath>

namespace pelorbank::ui::looks
{
    const juce::String enDash = juce::String::charToString (static_cast<juce::juce_wchar> (0x2013));

    namespace
    {
        // The shown integrated value against the target.
        float distance (float integrated, float target)
        {
            return static_cast<float> (shownNumber (integrated, 1) - static_cast<double> (target));
        }

        bool hasDistance (float integrated, float target) noexcept
        {
            // A NaN target means there is no target, so no distance is drawn and the colour stays
            // pure pink.
            return hasValue (integrated) && ! std::isnan (target);
        }
    }

    juce::String readoutText (float value)
    {
        return hasValue (value) ? formatNumber (value, 1) : enDash;
    }

    juce::Colour integratedColour (float integrated, float target)
    {
        if (! hasDistance (integrated, target))
            return palette::opaque (palette::pink);

        // Within 1 LU the pure colour; 4 LU or more away grey (under) or white (over).
        const float d = distance (integrated, target);
        // Worked numbers: d = -2.5 gives (2.5 - 1) / 3 = 0.5, halfway from pink to grey; d = 0.8
        // gives a negative value clamped to 0, so pure pink; d = 5 clamps to 1, so pure white.
        const float t = juce::jlimit (0.0f, 1.0f, (std::abs (d) - 1.0f) / 3.0f);
        return mixColour (palette::pink, d > 0.0f ? palette::white : palette::rmsGrey, t);
    }

    Distance distanceShown (float integrated, float target)
    {
        if (! hasDistance (integrated, target))
            return {};

        const float d = distance (integrated, target);
        // A magnitude below 0.05 would print as 0.0 at one decimal, so it reads as on target
        // rather than as a zero under or over.
        if (std::abs (d) < 0.05f)
            return { Distance::Side::onTarget, 0.0f };
        return { d < 0.0f ? Distance::Side::under : Distance::Side::over, std::abs (d) };
    }

    juce::String distanceText (float integrated, float target)
    {
        const auto shown = distanceShown (integrated, target);
        switch (shown.side)
        {
            case Distance::Side::none:     return {};
            case Distance::Side::onTarget: return "on target";
            case Distance::Side::under:    return formatNumber (shown.magnitude, 1) + " under";
            case Distance::Side::over:     return formatNumber (shown.magnitude, 1) + " over";
        }
        // Reached only if side holds a value outside the enum; nothing is drawn then.
        return {};
    }

    juce::Colour gainReductionValueColour (float windowMaxDb)
    {
        // The scale is read at no less than 5 dB, so every smaller window maximum shares the 5 dB
        // colour, then shifted a tenth of the way toward opaque white.
        return mixColour (gainReductionColour (juce::jmax (5.0f, windowMaxDb)), palette::opaque (palette::white), 0.1f);
    }

    const char* targetKindName (int kind) noexcept
    {
        return processor::targetKindRow (kind).name;
    }

    Caption learnCaption (int phase, int tries, float progress, float driveDb)
    {
        switch (phase)
        {
            case 1:
            {
                const auto percent = learnPercent (progress);
                const auto dot = juce::String::charToString (static_cast<juce::juce_wchar> (0x00B7));
                // Tries count from zero, so the first attempt shows as "learning 1".
                return { "learning " + juce::String (tries + 1) + " " + dot + " " + juce::String (percent) + " %", palette::opaque (palette::mutedText) };
            }
            case 2:
                return { "Drive set to " + juce::String (driveDb, 1) + " dB", palette::opaque (palette::mutedText) };
            case 3:
            {
                // Given up at an end of the drive range (within half the
                // parameter's 0.01 dB step), or somewhere inside it.
                constexpr float nearEnd = 0.005f;
                // A drive within 0.005 dB of 0 or of engine::maxDriveDb counts as at its end;
                // 0.004 dB does, 0.006 dB does not.
                const bool atEnd = driveDb <= nearEnd || driveDb >= static_cast<float> (engine::maxDriveDb) - nearEnd;
                return { atEnd ? "Drive at its end" : "closest Drive kept", gainReductionColour (4.0f) };
            }
            default:
                return { "sets Drive once", palette::opaque (palette::caption) };
        }
    }

    int learnPercent (float progress) noexcept
    {
        // nearbyint follows the current rounding mode, by default to nearest even: 0.456 gives 46,
        // and 0.125 gives 12.5, which becomes 12.
        return static_cast<int> (std::nearbyint (progress * 100.0f));
    }

    juce::String presetNameText (const char* name, bool modified)
    {
        // The names end in their target, which shows with a true minus.
        auto text = withMinusSigns (juce::String::fromUTF8 (name));
        return modified ? text + " *" : text;
    }

    juce::String presetTagText (const char* tag, float target, float ceiling)
    {
        // The tag is upper-cased, the target is shown with no decimals (OFF when it is NaN), and
        // the ceiling with one.
        return juce::String::fromUTF8 (tag).toUpperCase() + " "
             + (std::isnan (target) ? juce::String ("OFF") : formatNumber (target, 0))
             + " / " + formatNumber (ceiling, 1);
    }

    Caption listenCaption (int activeMode, float unityGainDb)
    {
        if (activeMode == processor::listenUnity)
            return { "matched " + formatSignedNumber (unityGainDb) + " dB", palette::opaque (palette::mutedText) };
        if (activeMode == processor::listenDelta)
            return { "hearing what the limiter removes", palette::opaque (palette::mutedText) };
        // Any mode other than unity or delta falls through to the plain caption.
        return { "monitoring only", palette::opaque (palette::caption) };
    }

    juce::String latencyText (int latencySamples, double sampleRate)
    {
        // A sample rate of zero or below shows 0.0 ms instead of dividing by it; 480 samples at
        // 48000 Hz show as 10.0 ms.
        const double ms = sampleRate > 0.0 ? static_cast<double> (latencySamples) / sampleRate * 1000.0 : 0.0;
        return juce::String (ms, 1) + " ms";
    }

    juce::String bubbleText (const juce::String& valueText, bool isRelease, float releasePercent)
    {
        // The release time and the setting it comes from.
        if (isRelease)
            return valueText + "  " + juce::String (static_cast<int> (std::nearbyint (releasePercent))) + " %";
        return valueText;
    }

    float bubbleWidth (float inkLeft, float inkRight) noexcept
    {
        // Ink width rounded to the nearest pixel plus 16: ink from 3.2 to 40.9 is 37.7, which
        // rounds to 38, giving 54.
        return std::floor (inkRight - inkLeft + 0.5f) + 16.0f;
    }

    juce::String codecStatusText (float effectiveCeilingDb)
    {
        return "held at " + formatNumber (effectiveCeilingDb, 1) + " dBTP";
    }
}
