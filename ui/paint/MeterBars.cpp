#include "ui/paint/LiveLayer.h"

namespace pelorbank::ui
{
void LiveLayer::paintMeterBars (EditorCanvas&)
{
    // The meter bars are not drawn yet; meters[] already carries their values.
}
} // namespace pelorbank::ui
