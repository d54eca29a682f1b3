#pragma once

#include <juce_core/juce_core.h>

// The numbers that the live region writes on its tabs and tags, rounded as
// they are shown.
namespace pelorbank::ui::live
{
juce::String ceilingTabText (float reference);
juce::String targetTabText (float targetLoudness);
juce::String codecTagText (float effectiveCeiling);
juce::String reductionTagText (float gainReduction);
// A gain-reduction scale mark: "0", or the minus sign and the depth.
juce::String reductionScaleText (int dB);
} // namespace pelorbank::ui::live
