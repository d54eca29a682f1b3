#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/ColourScale.h"
#include "ui/DialGeometry.h"
#include "ui/render/Canvas.h"
#include "ui/FaceKnobCtl.h"
#include "ui/FacePalette.h"
#include "ui/ItemLooks.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

#include <cmath>

// The bottom strip: the DRIVE dial, the four small dials with their captions
// or value bubbles, the caption under the listen keys and the latency under
// the quality keys. The strip's keys are drawn as their rows say.

namespace pelorbank::ui
{
void Face::paintDriveKnob (Cv& cv)
{
    const auto& ctl = *knobs[knobDrive];
    const auto& row = layoutRows.strip.drive;
    paintKnobDial (cv, ctl, row.cx, row.cy, bigDial);

    const auto accent = dialAccent (styleIndex());
    auto& g = cv.graphics();

    // The cap glows faintly in the style's colour.
    {
        const juce::Graphics::ScopedSaveState saved (g);
        const juce::Rectangle<float> cap (row.cx - 19.0f, row.cy - 19.0f, 38, 38);
        juce::Path circle;
        circle.addEllipse (cap);
        g.reduceClipRegion (circle);
        juce::ColourGradient glow (accent.withAlpha (palette::alpha::capGlow), row.cx, row.cy,
                                   accent.withAlpha (palette::alpha::clear), row.cx + 19.0f, row.cy, true);
        glow.addColour (2.0 / 19.0, accent.withAlpha (palette::alpha::capGlow));
        g.setGradientFill (glow);
        g.fillRect (cap);
    }

    // While the value editor is open on DRIVE, it shows the value instead.
    if (editingIndex != knobDrive)
        drawText (cv, type::driveValueStyle, knobValueText (ctl), row.cx, row.valueBaseline, type::alignCentre, true,
                  mixColour (accent, palette::opaque (palette::white), 0.35f));
    drawText (cv, type::legendStyle, "dB", row.cx, row.unitBaseline, type::alignCentre, false,
              accent.withAlpha (palette::alpha::unit));
}

void Face::paintSmallKnob (Cv& cv, int knob, float centreX, const juce::String&)
{
    const auto& ctl = *knobs[static_cast<size_t> (knob)];
    const auto& row = layoutRows.strip.*knobRows()[static_cast<size_t> (knob)].smallDial;
    paintKnobDial (cv, ctl, centreX, row.cy, smallDial);

    const auto valueText = knobValueText (ctl);
    const bool active = isKnobActive (knob);

    if (! active)
    {
        drawText (cv, type::legendStyle, ctl.row != nullptr ? ctl.row->caption : "", centreX, row.captionBaseline,
                  type::alignCentre, false, palette::opaque (palette::caption));
    }
    else
    {
        // A value bubble in the caption's place.
        const bool isRelease = ctl.row != nullptr && ctl.row->knob == knobRelease;
        const float plain = ctl.param != nullptr ? ctl.param->convertFrom0to1 (ctl.param->getValue()) : 0.0f;
        const auto bubble = looks::bubbleText (valueText, isRelease, plain);
        const auto m = type::fitText (type::captionStyle, bubble);
        const float width = looks::bubbleWidth (m.inkLeft, m.inkRight);
        const float left = std::floor (centreX - width / 2.0f + 0.5f);

        auto& g = cv.graphics();
        g.setColour (palette::opaque (palette::keyAccent));
        g.fillRoundedRectangle ({ left, row.captionBaseline - 11.0f, width, 16.0f }, juce::jmin (8.0f, width / 2.0f));
        drawText (cv, type::captionStyle, bubble, centreX, row.captionBaseline + 1.0f, type::alignCentre, true, palette::opaque (palette::darkText));
    }

    if (editingIndex != knob)
        drawText (cv, type::bodyStyle, valueText, centreX, row.valueBaseline, type::alignCentre, true,
                  palette::opaque (active ? palette::text : palette::mutedText));
}

void Face::paintListenCaption (Cv& cv)
{
    // What the processor applied, not the chosen key: Codec plays as Normal.
    const auto caption = looks::listenCaption (door->readouts().activeListenMode,
                                               door->readouts().unityGainDb);
    // Under the listen keys, from NORMAL's left edge.
    drawText (cv, type::captionStyle, caption.text, keyBounds (keyNormal).getX(), layoutRows.strip.noteBaseline, type::alignLeft,
              false, caption.colour);
}

void Face::paintLatency (Cv& cv)
{
    // Five units after the ink of the background's word "latency", drawn left
    // on its ink at MASTER's left edge.
    const auto m = type::fitText (type::captionStyle, "latency");
    const float wordX = std::floor (std::ceil (keyBounds (keyMaster).getX() - m.inkLeft - 0.000001f) + 0.5f);
    const float x = std::floor (wordX + m.inkRight + 0.5f) + 5.0f;
    drawText (cv, type::captionStyle, looks::latencyText (door->readouts().latencySamples, door->readouts().sampleRate),
              x, layoutRows.strip.noteBaseline, type::alignLeft, false, palette::opaque (palette::text));
}
} // namespace pelorbank::ui
