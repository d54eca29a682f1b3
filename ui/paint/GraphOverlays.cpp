#include "ui/paint/LiveLayer.h"

namespace pelorbank::ui
{
void LiveLayer::paintGraphOverlays (EditorCanvas&)
{
    // Nothing is laid over the graph yet.
}
} // namespace pelorbank::ui
