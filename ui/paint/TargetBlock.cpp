#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/render/Canvas.h"
#include "ui/FacePalette.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

#include <cmath>

// The loudness target under the number panel: the kind field, the value
// between its minus and plus keys and the caption under LEARN DRIVE; those
// keys are drawn as their rows say.

namespace pelorbank::ui
{
namespace
{
constexpr float modeTextInset = 4.0f; // the kind's name from the field's left edge
constexpr float modeIconInset = 8.0f; // the icon's centre from its right edge

// The size of the kind label: the longest name must end 7.75 units before
// the icon's centre.
type::TextStyle modeLabelStyle (float fieldWidth)
{
    auto style = type::noteStyle;
    if (modeTextInset + type::fitText (style, "Short-term max").inkRight > fieldWidth - modeIconInset - 7.75f)
        style.size = 8.0f;
    return style;
}

// A text's baseline that centres its capitals on a height.
float capsCentredBaseline (float centreY, const type::TextStyle& style)
{
    return std::round (centreY + 0.5f * style.size * type::familyMetrics (style.family).capHeight);
}
} // namespace

void Face::paintTargetMode (Cv& cv)
{
    // The field is the TARGET key's own rectangle.
    const auto modeField = keyBounds (keyTarget);
    paintWell (cv, modeField);
    auto& g = cv.graphics();

    // Pointer over it or held down: the whole field brightens.
    if (keys[keyTarget].getState() != juce::Button::buttonNormal)
    {
        g.setColour (palette::withAlpha (palette::white, palette::alpha::hairline));
        g.fillRoundedRectangle (modeField, 4.0f);
    }

    const auto style = modeLabelStyle (modeField.getWidth());
    drawText (cv, style, looks::targetKindName (targetKindIndex()), modeField.getX() + modeTextInset,
              capsCentredBaseline (modeField.getCentreY(), style), type::alignLeft, false, palette::opaque (palette::text));
    paintIcon (g, "down", modeField.getRight() - modeIconInset, modeField.getCentreY(), palette::opaque (palette::mutedText));
}

void Face::paintTargetValue (Cv& cv)
{
    const auto valueField = boxBounds (layoutRows.target.value);
    const float valueCentreX = valueField.getCentreX();
    const float valueBaseline = capsCentredBaseline (valueField.getCentreY(), type::targetValueStyle);
    paintWell (cv, valueField);

    // The value editor covers the field while the value is typed.
    if (editingIndex == hitTarget)
        return;

    if (targetKindIndex() <= pelorbank::processor::targetOff)
    {
        drawText (cv, type::targetValueStyle, "off", valueCentreX, valueBaseline, type::alignCentre, false,
                  palette::opaque (palette::caption));
        return;
    }

    const float value = rawValue (Param::targetValue);
    drawText (cv, type::targetValueStyle, formatNumber (std::round (value * 10.0f) / 10.0f, 1), valueCentreX,
              valueBaseline, type::alignCentre, true, palette::opaque (palette::pink));
}

void Face::paintTargetCaption (Cv& cv)
{
    const auto caption = learnCaption();
    const auto& at = layoutRows.target.caption;
    drawText (cv, type::smallLabelStyle, caption.text, at.x, at.baseline, type::alignLeft, false, caption.colour);
}
} // namespace pelorbank::ui
