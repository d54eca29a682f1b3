#include "ui/Face.h"

#include "processor/PelorbankAudioProcessor.h"
#include "ui/FaceCv.h"
#include "ui/FacePalette.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

#include <cmath>

// The loudness target under the number panel: the kind field, the value with
// its minus and plus keys, the LEARN DRIVE key and the caption under it.

namespace pelorbank::ui
{
namespace
{
const juce::Rectangle<float> modeField { 936, 410, 88, 26 };
const juce::Rectangle<float> valueField { 958, 444, 44, 32 };
constexpr float valueCentreX = 980.0f;
constexpr float valueBaseline = 465.0f; // round(460 + 0.5 x 13 x 0.698)
constexpr float modeCentreY = 423.0f;   // middle of the kind field

// The size of the kind label: the longest name must end before the icon.
type::TextStyle modeLabelStyle()
{
    auto style = type::noteStyle;
    if (940.0f + type::fitText (style, "Short-term max").inkRight > 1008.25f)
        style.size = 8.0f;
    return style;
}
} // namespace

void Face::paintTargetMode (Cv& cv)
{
    paintWell (cv, modeField);
    auto& g = cv.graphics();

    // Pointer over it or held down: the whole field brightens.
    if (keys[keyTarget].getState() != juce::Button::buttonNormal)
    {
        g.setColour (palette::withAlpha (palette::white, palette::alpha::hairline));
        g.fillRoundedRectangle (modeField, 4.0f);
    }

    const auto style = modeLabelStyle();
    const float baseline = std::round (modeCentreY + 0.5f * style.size * type::monoMetrics.capHeight);
    drawText (cv, style, looks::targetKindName (targetKindIndex()), 940.0f, baseline, type::alignLeft, false,
              palette::opaque (palette::text));
    paintIcon (g, "down", 1016.0f, modeCentreY, palette::opaque (palette::mutedText));
}

void Face::paintTargetDownKey (Cv& cv)
{
    paintKey (cv, keyBounds (keyTargetDown), 3, {}, "minus", false, palette::opaque (palette::keyAccent), &keys[keyTargetDown], nullptr);
}

void Face::paintTargetUpKey (Cv& cv)
{
    paintKey (cv, keyBounds (keyTargetUp), 3, {}, "plus", false, palette::opaque (palette::keyAccent), &keys[keyTargetUp], nullptr);
}

void Face::paintTargetValue (Cv& cv)
{
    paintWell (cv, valueField);

    // The value editor covers the field while the value is typed.
    if (editingIndex == hitTarget)
        return;

    if (targetKindIndex() <= 0)
    {
        drawText (cv, type::targetValueStyle, "off", valueCentreX, valueBaseline, type::alignCentre, false,
                  palette::opaque (palette::caption));
        return;
    }

    const auto* raw = processor->parameters.getRawParameterValue ("target_value");
    const float value = raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
    drawText (cv, type::targetValueStyle, formatNumber (std::round (value * 10.0f) / 10.0f, 1), valueCentreX,
              valueBaseline, type::alignCentre, true, palette::opaque (palette::pink));
}

void Face::paintLearnDriveKey (Cv& cv)
{
    const bool measuring = processor->learnState.phase == LearnState::measuring;
    paintKey (cv, keyBounds (keyLearnDrive), 3, "LEARN DRIVE", nullptr, measuring, palette::opaque (palette::keyAccent), &keys[keyLearnDrive],
              &type::sectionLabelStyle);
}

void Face::paintTargetCaption (Cv& cv)
{
    const auto caption = learnCaption();
    drawText (cv, type::smallLabelStyle, caption.text, 936.0f, 524.0f, type::alignLeft, false, caption.colour);
}
} // namespace pelorbank::ui
