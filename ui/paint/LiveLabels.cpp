/*
 * Formats the live region's numbers: the ceiling to one decimal, the target whole, and a codec
 * tag.
 */
#include "ui/paint/LiveLabels.h"

#include "ui/NumberFormat.h"

namespace pelorbank::ui::live
{
juce::String ceilingTabText (float reference)
{
    return formatNumber (reference, 1);
}

juce::String targetTabText (float targetLoudness)
{
    return formatNumber (targetLoudness, 0);
}

juce::String codecTagText (float effectiveCeiling)
{
    return "CODEC " + formatNumber (effectiveCeiling, 1) + " dBTP";
}

juce::String reductionTagText (float gainReduction)
{
    // Gain reduction is held positive and shown negated.
    return formatNumber (-gainReduction, 1);
}

juce::String reductionScaleText (int dB)
{
    // Zero takes no sign.
    return dB == 0 ? juce::String ("0") : minusSign + juce::String (dB);
}
} // namespace pelorbank::ui::live
