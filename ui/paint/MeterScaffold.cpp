#include "ui/paint/LiveLayer.h"

namespace pelorbank::ui
{
void LiveLayer::paintScaffold (EditorCanvas&)
{
    // The background under the live region is the face's own until the meter
    // frames, scales and labels are drawn here.
    scaffoldDirty = false;
}
} // namespace pelorbank::ui
