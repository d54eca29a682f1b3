/*
 * Each painter draws one text item for the number panel and keeps no state of its own. Values come
 * from the door's readouts or from the face's gain-reduction fields. Values are drawn left-aligned
 * at the panel's left edge on a value baseline, and notes right-aligned at its right edge on a
 * note baseline.
 */
#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/ColourScale.h"
#include "ui/FacePalette.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

// The number panel's readouts: integrated loudness and its distance to the
// target, the three loudness rows, the true-peak hold and the gain reduction.
// They stand on the baselines of the layout's number panel.

namespace pelorbank::ui
{
void Face::paintIntegratedValue (Cv& cv)
{
    const float integrated = door->readouts().integratedLufs;
    const auto& numbers = layoutRows.numbers;
    // The colour depends on the value and the target together, so the same reading can change
    // colour when only the target moves.
    drawText (cv, type::integratedStyle, looks::readoutText (integrated), numbers.left, numbers.integrated.valueBaseline,
              type::alignLeft, false, looks::integratedColour (integrated, door->readouts().targetLoudness));
}

void Face::paintIntegratedDelta (Cv& cv)
{
    const auto text = looks::distanceText (door->readouts().integratedLufs, door->readouts().targetLoudness);
    // An empty distance text draws nothing, which leaves the note line blank.
    if (text.isNotEmpty())
        drawText (cv, type::noteStyle, text, layoutRows.numbers.right, layoutRows.numbers.integrated.noteBaseline,
                  type::alignRight, true, palette::opaque (palette::mutedText));
}

void Face::paintLoudnessRow (Cv& cv, int row)
{
    const auto& numbers = layoutRows.numbers;
    // The row is used as an unchecked index into numbers.rows, so it must lie within that array; a
    // negative row would wrap when cast to size_t.
    drawText (cv, type::rowValueStyle, rowValueText (row), numbers.left, numbers.rows[static_cast<size_t> (row)].valueBaseline,
              type::alignLeft, false, mixColour (palette::pink, palette::white, 0.45f));
}

void Face::paintTruePeakValue (Cv& cv)
{
    const auto& numbers = layoutRows.numbers;
    // The tint follows the current style's accent, mixed 15% toward white, so it changes whenever
    // the style does.
    drawText (cv, type::readoutStyle, looks::readoutText (door->readouts().truePeakHoldDb), numbers.left,
              numbers.truePeak.valueBaseline, type::alignLeft, false,
              mixColour (dialAccent (styleIndex()).getARGB(), palette::white, 0.15f));
}

void Face::paintTruePeakNote (Cv& cv)
{
    drawText (cv, type::noteStyle, "max hold", layoutRows.numbers.right, layoutRows.numbers.truePeak.noteBaseline,
              type::alignRight, true, palette::opaque (palette::mutedText));
}

void Face::paintGainReductionValue (Cv& cv)
{
    // A reduction reads as a negative number.
    const auto& numbers = layoutRows.numbers;
    // grWindowMaxDb holds a positive magnitude, so 3.2 is shown as "-3.2", while the colour lookup
    // is given the unnegated 3.2.
    drawText (cv, type::readoutStyle, formatNumber (-grWindowMaxDb, 1), numbers.left, numbers.gainReduction.valueBaseline,
              type::alignLeft, false, looks::gainReductionValueColour (grWindowMaxDb));
}

void Face::paintGainReductionNote (Cv& cv)
{
    // The note shows the live meter value rather than the window maximum, with one decimal, so 1.5
    // reads "now -1.5".
    drawText (cv, type::noteStyle, "now " + formatNumber (-grMeterDb, 1), layoutRows.numbers.right,
              layoutRows.numbers.gainReduction.noteBaseline, type::alignRight, true, palette::opaque (palette::mutedText));
}
} // namespace pelorbank::ui
