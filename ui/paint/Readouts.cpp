#include "ui/Face.h"

#include "processor/PelorbankAudioProcessor.h"
#include "ui/ColourScale.h"
#include "ui/FacePalette.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

// The number panel's readouts: integrated loudness and its distance to the
// target, the three loudness rows, the true-peak hold and the gain reduction.
// Values are aligned on their ink at x 936, notes on their advance at x 1024.

namespace pelorbank::ui
{
namespace
{
constexpr float valueX = 936.0f; // left ink edge of every value
constexpr float noteX = 1024.0f; // right edge of every note

float load (const std::atomic<float>& a)
{
    return a.load (std::memory_order_relaxed);
}
} // namespace

void Face::paintIntegratedValue (Cv& cv)
{
    const float integrated = load (processor->integratedLufs);
    drawText (cv, type::integratedStyle, looks::readoutText (integrated), valueX, 77.0f, type::alignLeft, false,
              looks::integratedColour (integrated, processor->targetLoudness()));
}

void Face::paintIntegratedDelta (Cv& cv)
{
    const auto text = looks::distanceText (load (processor->integratedLufs), processor->targetLoudness());
    if (text.isNotEmpty())
        drawText (cv, type::noteStyle, text, noteX, 90.0f, type::alignRight, true, palette::opaque (palette::mutedText));
}

void Face::paintLoudnessRow (Cv& cv, int row)
{
    drawText (cv, type::rowValueStyle, rowValueText (row), valueX, 133.0f + 28.0f * static_cast<float> (row),
              type::alignLeft, false, mixColour (palette::pink, palette::white, 0.45f));
}

void Face::paintTruePeakValue (Cv& cv)
{
    drawText (cv, type::readoutStyle, looks::readoutText (load (processor->truePeakHoldDb)), valueX, 240.0f,
              type::alignLeft, false, mixColour (dialAccent (styleIndex()).getARGB(), palette::white, 0.15f));
}

void Face::paintTruePeakNote (Cv& cv)
{
    drawText (cv, type::noteStyle, "max hold", noteX, 253.0f, type::alignRight, true, palette::opaque (palette::mutedText));
}

void Face::paintGainReductionValue (Cv& cv)
{
    // A reduction reads as a negative number.
    drawText (cv, type::readoutStyle, formatNumber (-grWindowMaxDb, 1), valueX, 304.0f, type::alignLeft, false,
              looks::gainReductionValueColour (grWindowMaxDb));
}

void Face::paintGainReductionNote (Cv& cv)
{
    drawText (cv, type::noteStyle, "now " + formatNumber (-grMeterDb, 1), noteX, 317.0f, type::alignRight, true,
              palette::opaque (palette::mutedText));
}
} // namespace pelorbank::ui
