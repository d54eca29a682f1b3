#include "ui/Face.h"

// The painters of the face's items, its static background and the overlays.
// They draw nothing yet; the background records the style it was painted
// with, which the frame tick compares.

namespace pelorbank::ui
{
void Face::paintBackground (EditorCanvas&)
{
    paintedStyle = styleIndex();
}

void Face::paintOverlays (EditorCanvas&, juce::Rectangle<int>) {}
void Face::renderAdvancedPanel (float scale)
{
    panelScale = scale;
}

void Face::paintIntegratedValue (Cv&) {}
void Face::paintIntegratedDelta (Cv&) {}
void Face::paintLoudnessRow (Cv&, int) {}
void Face::paintTruePeakValue (Cv&) {}
void Face::paintTruePeakNote (Cv&) {}
void Face::paintGainReductionValue (Cv&) {}
void Face::paintGainReductionNote (Cv&) {}
void Face::paintTargetMode (Cv&) {}
void Face::paintTargetDownKey (Cv&) {}
void Face::paintTargetValue (Cv&) {}
void Face::paintTargetUpKey (Cv&) {}
void Face::paintLearnDriveKey (Cv&) {}
void Face::paintTargetCaption (Cv&) {}
void Face::paintPreviousPresetKey (Cv&) {}
void Face::paintPresetName (Cv&) {}
void Face::paintNextPresetKey (Cv&) {}
void Face::paintSlotAKey (Cv&) {}
void Face::paintSlotBKey (Cv&) {}
void Face::paintCopyKey (Cv&) {}
void Face::paintUndoKey (Cv&) {}
void Face::paintRedoKey (Cv&) {}
void Face::paintOptionsKey (Cv&) {}
void Face::paintBypassKey (Cv&) {}
void Face::paintStyleKey (Cv&, int) {}
void Face::paintDriveKnob (Cv&) {}
void Face::paintSmallKnob (Cv&, int, float, const juce::String&) {}
void Face::paintListenKey (Cv&, int) {}
void Face::paintListenCaption (Cv&) {}
void Face::paintMasterKey (Cv&) {}
void Face::paintLiveKey (Cv&) {}
void Face::paintLatency (Cv&) {}
void Face::paintAdvancedKey (Cv&) {}
} // namespace pelorbank::ui
