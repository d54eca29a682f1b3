#include "ui/Face.h"

#include "engine/EngineSettings.h"
#include "processor/WindowDoor.h"
#include "ui/FaceKnobCtl.h"
#include "ui/NamedChange.h"
#include "ui/NumberFormat.h"
#include "ui/TypedNumber.h"
#include "ui/Typography.h"
#include "ui/DialGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// How the face reads and writes the processor's parameters, and typed values.

namespace pelorbank::ui
{
namespace
{
using pelorbank::processor::parameterRow;
using pelorbank::processor::ShownAs;

// The DRIVE value is typed in the middle of the dial's cap, above the unit
// "dB" under it: as tall as the typed line with a clear pixel between the
// caret and the focused editor's two-pixel outline, and as wide as the cap
// allows at the box's top corners. The cap leaves no room for the dial's
// large figures in such a box: the value is typed as the small dials' are,
// or smaller still where the widest value would not fit at that size.
constexpr int focusedOutline = 2; // px
constexpr int driveEditorIndent = 1; // px between the outline and the text
const juce::BorderSize<int> defaultEditorBorder { 1, 1, 1, 3 };
constexpr int defaultEditorIndent = 4;

juce::Rectangle<int> driveEditorBox (const FaceLayout::DriveDial& dial, float scale, const juce::Font& font)
{
    const float centreX = dial.cx, centreY = dial.cy;
    // The unit's baseline taken on the whole unit (597 for 596.514).
    const float unitTop = std::round (dial.unitBaseline) - type::fitText (type::legendStyle, "dB").ascent;
    const int bottom = static_cast<int> (std::floor (unitTop * scale)) - 1;
    const int height = static_cast<int> (std::ceil (font.getHeight())) + 2 * (focusedOutline + 1);
    const int top = bottom - height;
    const float dy = static_cast<float> (top) / scale - centreY;
    const float halfWidth = std::sqrt (std::max (0.0f, bigDial.capRadius * bigDial.capRadius - dy * dy));
    const int left = static_cast<int> (std::ceil ((centreX - halfWidth) * scale));
    const int right = static_cast<int> (std::floor ((centreX + halfWidth) * scale));
    return { left, top, std::max (0, right - left), height };
}

// The largest of the small text styles in whose box the widest DRIVE value
// fits with its caret and a clear pixel.
const type::TextStyle& driveEditorStyle (const FaceLayout::DriveDial& dial, float scale)
{
    constexpr int caretAndEdge = 3; // px: the editor keeps 2 at the text's end for the caret
    for (const auto* style : { &type::bodyStyle, &type::captionStyle })
    {
        const auto font = type::fontForStyle (*style, scale);
        const int room = driveEditorBox (dial, scale, font).getWidth() - 2 * focusedOutline - driveEditorIndent - caretAndEdge;
        if (font.getStringWidthFloat (juce::String (engine::maxDriveDb, 1)) <= static_cast<float> (room))
            return *style;
    }
    return type::captionStyle;
}

float roundToTenth (float v)
{
    return std::round (v * 10.0f) / 10.0f;
}

// The target steps on tenths and never leaves its range.
float targetOnItsGrid (float value)
{
    const auto& row = parameterRow (Param::targetValue);
    return juce::jlimit (row.lowest, row.highest, roundToTenth (value));
}

float plainValue (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

// Ceiling text: one decimal, two where the value sits off the tenth grid.
juce::String ceilingText (float v)
{
    const float tenths = v * 10.0f;
    const int decimals = std::abs (tenths - std::round (tenths)) > 0.05f ? 2 : 1;
    return formatNumber (v, decimals) + " dB";
}

} // namespace

// Changes still waiting for the tree belong to the step before; the step is
// closed behind itself so that nothing later joins it under its name, and so
// that a click that changed nothing leaves no name pending.
void namedChange (pelorbank::processor::WindowDoor& door, juce::RangedAudioParameter& param,
                  float normalised, const juce::String& name)
{
    door.flushParameterChanges();
    door.beginUndoStep (name);
    door.beginGesture (param);
    param.setValueNotifyingHost (normalised);
    door.endGesture (param);
    door.flushParameterChanges();
    door.beginUndoStep ({});
}

int Face::choiceIndex (const juce::RangedAudioParameter* parameter)
{
    if (parameter == nullptr)
        return 0;
    return static_cast<int> (std::round (plainValue (*parameter)));
}

int Face::styleIndex() const
{
    return juce::jlimit (0, pelorbank::processor::numStyles - 1, choiceIndex (styleParam));
}

juce::String Face::knobValueText (const KnobCtl& ctl)
{
    if (ctl.param == nullptr || ctl.row == nullptr)
        return {};

    const float v = plainValue (*ctl.param);
    switch (ctl.row->parameter().shown)
    {
        case ShownAs::decibels:     return juce::String (v, 1);
        case ShownAs::ceiling:      return ceilingText (v);
        case ShownAs::releaseTime:  return juce::String (releaseTime::secondsFor (static_cast<double> (v)), 2) + " s";
        case ShownAs::milliseconds: return juce::String (v, 1) + " ms";
        case ShownAs::percent:
        case ShownAs::none:         break;
    }
    return juce::String (static_cast<int> (std::round (v))) + " %";
}

void Face::setParam (const juce::String& identifier, float plainValue, const juce::String& undoName)
{
    if (const auto* row = pelorbank::processor::findParameterRow (identifier.toRawUTF8()))
        setParam (row->param, plainValue, undoName);
}

void Face::setParam (Param parameter, float plainValue, const juce::String& undoName)
{
    auto* param = door->parameter (parameter);
    if (param == nullptr || ! std::isfinite (plainValue))
        return;

    namedChange (*door, *param, param->convertTo0to1 (plainValue), undoName);
}

void Face::setTarget (int kind, float value)
{
    door->setAsOneStep ("Target", { { Param::targetKind, kind >= 0 ? static_cast<float> (kind) : std::numeric_limits<float>::quiet_NaN() },
                                         { Param::targetValue, value } });
}

void Face::nudgeTarget (float delta)
{
    // An "Off" target switches to "Integrated" in the same step.
    const bool off = std::round (rawValue (Param::targetKind)) <= static_cast<float> (pelorbank::processor::targetOff);
    const float current = roundToTenth (rawValue (Param::targetValue));
    setTarget (off ? pelorbank::processor::targetIntegrated : -1, targetOnItsGrid (current + delta));
}

void Face::beginValueEdit (int hit)
{
    if (hit < 0 || hit >= numHits)
        return;

    if (editingIndex >= 0)
        finishValueEdit (true);

    editingIndex = hit;
    ++valueEditor.currentEdit;

    const auto& drive = layoutRows.strip.drive;
    const auto& style = hit == hitTarget ? type::targetValueStyle : hit == knobDrive ? driveEditorStyle (drive, editScale) : type::bodyStyle;
    const auto font = type::fontForStyle (style, editScale);
    if (hit == knobDrive)
    {
        valueEditor.setBorder (juce::BorderSize<int> (focusedOutline));
        valueEditor.setIndents (driveEditorIndent, 0);
        valueEditor.setBounds (driveEditorBox (drive, editScale, font));
    }
    else
    {
        valueEditor.setBorder (defaultEditorBorder);
        valueEditor.setIndents (defaultEditorIndent, defaultEditorIndent);
        const auto design = hitBounds (hit);
        const auto r = [this] (float v) { return static_cast<int> (std::nearbyint (v * editScale)); };
        const juce::Rectangle<int> bounds (r (design.getX()), r (design.getY()), r (design.getWidth()), r (design.getHeight()));
        valueEditor.setBounds (bounds.expanded (1));
    }
    valueEditor.applyFontToAllText (font, true);

    juce::String text;
    if (hit == hitTarget)
        text = formatNumber (roundToTenth (rawValue (Param::targetValue)), 1).replace (minusSign, "-");
    else
        text = knobValueText (*knobs[static_cast<size_t> (hit)]).upToFirstOccurrenceOf (" ", false, false).replace (minusSign, "-");

    valueEditor.shownText = text;
    valueEditor.setText (text, juce::dontSendNotification);
    valueEditor.setVisible (true);
    valueEditor.toFront (false);
    if (valueEditor.isShowing())
        valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
}

void Face::finishValueEdit (bool commit)
{
    if (editingIndex < 0)
        return;

    const int hit = editingIndex;
    editingIndex = -1;

    const auto text = valueEditor.getText().replace (minusSign, "-").trim();
    valueEditor.setVisible (false);

    // The text shown is rounded: committing it untouched would move the value.
    if (! commit || text.isEmpty() || text == valueEditor.shownText.trim())
        return;

    const auto parameter = hit == hitTarget ? Param::targetValue : knobs[static_cast<size_t> (hit)]->row->param;
    const auto typed = readTypedValue (text, parameter);
    if (! typed.has_value())
        return;
    double value = typed->value;

    if (hit == hitTarget)
    {
        // Rounded to a tenth, as the target keys step it; an "Off" target
        // switches to "Integrated" in the same step.
        const auto target = targetOnItsGrid (static_cast<float> (juce::jlimit (-1.0e6, 1.0e6, value)));
        const bool off = door->targetKind() == pelorbank::processor::targetOff;
        setTarget (off ? pelorbank::processor::targetIntegrated : -1, target);
        return;
    }

    auto& ctl = *knobs[static_cast<size_t> (hit)];
    if (ctl.param == nullptr)
        return;

    if (ctl.row->parameter().shown == ShownAs::releaseTime)
    {
        // The release shows as a time; a unit says which, else a small number
        // is seconds and a large one milliseconds.
        const bool inSeconds = typed->unit.isNotEmpty() ? typed->unit == "s" : value < 10.0;
        const double seconds = inSeconds ? value : value / 1000.0;
        if (! (seconds > 0.0))
            return;
        value = releaseTime::percentFor (seconds);
    }

    // A burst of nudges still open is a step of its own, closed before this one.
    ctl.knob.endIdleGesture();

    const auto& range = ctl.param->getNormalisableRange();
    value = juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value);
    namedChange (*door, *ctl.param, ctl.param->convertTo0to1 (static_cast<float> (value)), ctl.row->displayName());
}
} // namespace pelorbank::ui
