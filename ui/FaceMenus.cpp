#include "ui/Face.h"

// The pop-up menus behind the preset and target fields; they open nothing yet.

namespace pelorbank::ui
{
void Face::showPresetMenu() {}
void Face::showTargetMenu() {}
} // namespace pelorbank::ui
