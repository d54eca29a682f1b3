/*
 * Titles each key for accessibility, stops clicks from taking keyboard focus, and packs the
 * caller's flags with hover, press and disabled state into one int.
 */
#include "ui/Key.h"

namespace pelorbank::ui
{
Key::Key (const juce::String& name) : juce::Button (name)
{
    setTitle (name);
    setMouseClickGrabsKeyboardFocus (false);
}

int Key::stateBits (int callerFlags) const
{
    const auto state = getState();
    int bits = callerFlags & 0xff;

    // A pressed key also counts as over, so pressing sets both 2 and 4.
    if (state == buttonOver || state == buttonDown)
        bits |= 2;
    if (state == buttonDown)
        bits |= 4;
    if (! isEnabled())
        bits |= 8;

    return bits;
}
} // namespace pelorbank::ui
