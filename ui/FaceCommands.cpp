#include "ui/Face.h"

// What the face's keys do when clicked: each key's row holds its tooltip, its
// action and whether it can be pressed.

namespace pelorbank::ui
{
void Face::assignKeyActions()
{
    for (int k = 0; k < numKeys; ++k)
    {
        auto& key = keys[static_cast<size_t> (k)];
        const auto& row = keyRow (k);
        const auto action = row.action;
        key.setTooltip (keyTooltip (k));
        key.onClick = [this, action] { action (*this); };
        if (row.enabled != nullptr)
            key.setEnabled (row.enabled (*this));
    }
}
} // namespace pelorbank::ui
