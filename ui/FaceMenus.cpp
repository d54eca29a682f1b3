#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/NumberFormat.h"

#include <cmath>
#include <limits>

// The pop-up menus behind the preset and target fields.

namespace pelorbank::ui
{
namespace
{
// The menus run their handler after they have closed, from the message queue;
// the face may be gone by then. Its key goes with it, so a safe pointer to the
// key tells whether the face is still there.
std::function<void (int)> guarded (Key& key, Face* face, void (Face::*choose) (int))
{
    return [safe = juce::Component::SafePointer<Key> (&key), face, choose] (int result) {
        if (safe != nullptr)
            (face->*choose) (result);
    };
}

void showUnder (OwnMenu& shown, Key& key, juce::PopupMenu menu, std::function<void (int)> handler)
{
    // The glass look of the window the key sits in.
    menu.setLookAndFeel (&key.getLookAndFeel());
    shown.show (menu, juce::PopupMenu::Options().withTargetComponent (&key).withDeletionCheck (key), std::move (handler));
}
} // namespace

juce::PopupMenu Face::buildPresetMenu() const
{
    juce::PopupMenu menu;
    const auto current = door->currentPresetIndex();
    const auto& presets = pelorbank::processor::factoryPresets();

    for (int i = 0; i < pelorbank::processor::numFactoryPresets; ++i)
    {
        const auto& preset = presets[static_cast<size_t> (i)];
        const auto text = juce::String (preset.name) + "    " + preset.tag + " " + formatNumber (preset.target, 0);
        menu.addItem (i + 1, text, true, i == current);
    }
    return menu;
}

void Face::choosePreset (int result)
{
    if (result > 0 && result <= pelorbank::processor::numFactoryPresets)
        door->applyFactoryPreset (result - 1);
}

juce::PopupMenu Face::buildTargetMenu() const
{
    juce::PopupMenu menu;
    const auto kind = targetKindIndex();

    for (int i = 0; i < pelorbank::processor::numTargetKinds; ++i)
        menu.addItem (i + 1, pelorbank::processor::targetKindRow (i).menuText, true, i == kind);
    return menu;
}

void Face::chooseTarget (int result)
{
    if (result <= 0 || result > pelorbank::processor::numTargetKinds)
        return;

    // A value the kind cannot mean takes the kind's fallback, in the same
    // step; "Off" keeps the value, so a later return to a kind finds it
    // unchanged.
    const int kind = result - 1;
    const auto value = std::round (rawValue (Param::targetValue) * 10.0f) / 10.0f;
    const bool meant = pelorbank::processor::targetMeant (kind, value);
    setTarget (kind, meant ? std::numeric_limits<float>::quiet_NaN() : pelorbank::processor::targetKindRow (kind).fallback);
}

std::function<void (int)> Face::presetMenuHandler()
{
    return guarded (keys[keyPreset], this, &Face::choosePreset);
}

std::function<void (int)> Face::targetMenuHandler()
{
    return guarded (keys[keyTarget], this, &Face::chooseTarget);
}

void Face::showPresetMenu()
{
    showUnder (fieldMenu, keys[keyPreset], buildPresetMenu(), presetMenuHandler());
}

void Face::showTargetMenu()
{
    showUnder (fieldMenu, keys[keyTarget], buildTargetMenu(), targetMenuHandler());
}
} // namespace pelorbank::ui
