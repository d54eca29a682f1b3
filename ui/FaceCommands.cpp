#include "ui/Face.h"

// What the face's keys do when clicked: each key's row holds its tooltip and action.

namespace pelorbank::ui
{
void Face::assignKeyActions()
{
    for (int k = 0; k < numKeys; ++k)
    {
        auto& key = keys[static_cast<size_t> (k)];
        const auto action = keyRow (k).action;
        key.setTooltip (keyTooltip (k));
        key.onClick = [this, action] { action (*this); };
    }
    keys[keyCodec].setEnabled (false); // the codec preview is not available
}
} // namespace pelorbank::ui
