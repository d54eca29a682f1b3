#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/render/Canvas.h"
#include "ui/FacePalette.h"
#include "ui/ItemLooks.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

// The preset field between the previous and next preset keys; the header's
// keys are drawn as their rows say.

namespace pelorbank::ui
{
namespace
{
// Inside the preset field: the name from its left end, the tag to its right
// end, both this far in; their baselines this far under the field's top.
constexpr float textInset = 10.0f;
constexpr float nameBaselineBelowTop = 17.0f, tagBaselineBelowTop = 16.0f;
constexpr float nameTagGap = 10.0f; // the least space between their inks, as between the texts and the field's ends

float inkRightOf (const juce::String& name, float nameX, float nameBaseline)
{
    return type::measureText (type::bodyStyle, name, nameX, nameBaseline, type::alignLeft, false).x
         + type::fitText (type::bodyStyle, name).inkRight;
}

// The name, set at nameX and nameBaseline, as far as it fits before limit:
// whole, or cut at a character and ended with an ellipsis, keeping the star
// of a modified preset.
juce::String nameBefore (const juce::String& name, float limit, float nameX, float nameBaseline)
{
    const auto fits = [=] (const juce::String& text) { return inkRightOf (text, nameX, nameBaseline) <= limit; };
    if (fits (name))
        return name;

    const juce::String star (" *");
    const bool modified = name.endsWith (star);
    const auto base = modified ? name.dropLastCharacters (star.length()) : name;
    const auto end = juce::String::charToString (static_cast<juce::juce_wchar> (0x2026)) + (modified ? star : juce::String());
    for (int n = base.length() - 1; n > 0; --n)
    {
        const auto shown = base.substring (0, n).trimEnd() + end;
        if (fits (shown))
            return shown;
    }
    return end;
}
} // namespace

void Face::paintPresetName (Cv& cv)
{
    const auto presetField = keyBounds (keyPreset);
    paintWell (cv, presetField);
    auto& g = cv.graphics();

    if (keys[keyPreset].getState() != juce::Button::buttonNormal)
    {
        g.setColour (palette::withAlpha (palette::white, palette::alpha::hairline));
        g.fillRoundedRectangle (presetField, 4.0f);
    }

    // Both texts sit centred on the middle of the field; the name gives way
    // before it reaches the tag.
    const float nameX = presetField.getX() + textInset, nameBaseline = presetField.getY() + nameBaselineBelowTop;
    const float tagRight = presetField.getRight() - textInset, tagBaseline = presetField.getY() + tagBaselineBelowTop;
    const auto tag = presetTagText();
    const float tagInkLeft = type::measureText (type::legendStyle, tag, tagRight, tagBaseline, type::alignRight, false).x
                           + type::fitText (type::legendStyle, tag).inkLeft;
    drawText (cv, type::bodyStyle, nameBefore (presetNameText(), tagInkLeft - nameTagGap, nameX, nameBaseline), nameX, nameBaseline,
              type::alignLeft, false, palette::opaque (palette::text));
    drawText (cv, type::legendStyle, tag, tagRight, tagBaseline, type::alignRight, false, palette::opaque (palette::caption));
}
} // namespace pelorbank::ui
