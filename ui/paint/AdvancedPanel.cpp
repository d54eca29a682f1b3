#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/DialGeometry.h"
#include "ui/DrawingHelpers.h"
#include "ui/EditorCanvas.h"
#include "ui/FaceKnobCtl.h"
#include "ui/FacePalette.h"
#include "ui/ItemLooks.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

#include <cmath>

// What floats over the face: the advanced-settings card with its keys,
// rendered into a cached image of its own, and the notice's key (BACK TO
// NORMAL) over the graph.

namespace pelorbank::ui
{
namespace
{
constexpr float codecShownAbove = 0.05f;                       // dB of codec margin
// The card's shadow reaches 62 units around it and falls 18 further below.
constexpr float shadowReach = 62.0f, shadowDrop = 18.0f;

bool switchedOn (const juce::RangedAudioParameter* p)
{
    return p != nullptr && p->getValue() > 0.5f;
}

void label (Face::Cv& cv, const char* text, float x, float y, int align, juce::Colour colour)
{
    Face::drawText (cv, type::legendStyle, text, x, y, align, false, colour);
}
} // namespace

juce::Rectangle<float> Face::panelArea() const
{
    return boxBounds (layoutRows.panel.card).expanded (shadowReach).withTrimmedBottom (-shadowDrop);
}

void Face::renderAdvancedPanel (float scale)
{
    panelScale = scale;
    panelImage = {};
    panelRect = {};

    // A panel that rounds to no pixels draws nothing.
    const auto area = panelArea();
    if (! (scale > 0.0f) || std::nearbyint (area.getWidth() * scale) < 1.0f
        || std::nearbyint (area.getHeight() * scale) < 1.0f)
        return;

    panelRect = (area * scale).getSmallestIntegerContainer();
    panelImage = juce::Image (juce::Image::ARGB, panelRect.getWidth(), panelRect.getHeight(), true,
                              juce::SoftwareImageType());

    Cv cv;
    cv.target = &panelImage;
    cv.scale = scale;
    cv.originX = static_cast<float> (panelRect.getX()) / scale;
    cv.originY = static_cast<float> (panelRect.getY()) / scale;

    // The card with its shadow, edge and top highlight.
    const auto& rows = layoutRows.panel;
    const auto card = boxBounds (rows.card);
    juce::Path shape;
    shape.addRoundedRectangle (card, 8.0f);
    softShadow (panelImage, scale, shape, palette::withAlpha (palette::shadow, palette::alpha::panelShadow), 40.0f, { -cv.originX, shadowDrop - cv.originY }, {});
    auto& g = cv.graphics();
    g.setColour (palette::withAlpha (palette::card, palette::alpha::panel));
    g.fillPath (shape);
    g.setColour (palette::opaque (palette::cardEdge));
    g.drawRoundedRectangle (card.reduced (0.5f), 8.0f, 1.0f);
    g.setColour (palette::withAlpha (palette::white, palette::alpha::panelSheen));
    g.fillRect (juce::Rectangle<float> (card.getX() + 8.0f, card.getY() + 1.0f, card.getWidth() - 16.0f, 1.0f));

    label (cv, "ADVANCED", rows.title.x, rows.title.baseline, type::alignLeft, palette::opaque (palette::text));

    // Attack: its dial and its value.
    const auto& attack = *knobs[knobAttack];
    const auto& dial = rows.attack;
    label (cv, "ATTACK", dial.cx, dial.captionBaseline, type::alignCentre, palette::opaque (palette::caption));
    paintKnobBody (cv, dial.cx, dial.cy, smallDial);
    paintKnobDial (cv, attack, dial.cx, dial.cy, smallDial);
    if (editingIndex != knobAttack)
        drawText (cv, type::bodyStyle, knobValueText (attack), dial.cx, dial.valueBaseline, type::alignCentre, true,
                  isKnobActive (knobAttack) ? palette::opaque (palette::text) : palette::opaque (palette::mutedText));

    label (cv, "CURVE", rows.curveCaption.x, rows.curveCaption.baseline, type::alignLeft, palette::opaque (palette::caption));
    label (cv, "DITHER", rows.ditherCaption.x, rows.ditherCaption.baseline, type::alignLeft, palette::opaque (palette::caption));

    // The panel's keys, as their rows say, over the captions and the dial.
    for (int k = 0; k < numKeys; ++k)
        if (keyLiesOn (k, KeySurface::panel))
            paintFaceKey (cv, k);

    // Only while the margin is switched on and acting.
    if (switchedOn (codecMarginParam) && door->readouts().codecMarginDb > codecShownAbove)
    {
        const auto& at = rows.codecStatus;
        drawText (cv, type::captionStyle, "acting now,", at.x, at.baseline, type::alignLeft, false, palette::opaque (palette::caption));
        drawText (cv, type::captionStyle, looks::codecStatusText (door->readouts().effectiveCeilingDb),
                  at.x, at.baseline + 16.0f, type::alignLeft, false, palette::opaque (palette::text));
    }
}

void Face::paintOverlays (EditorCanvas& canvas, juce::Rectangle<int> clip)
{
    const render::UseForm form (canvas.drawing);
    if (! canvas.live.isValid())
        return;
    const juce::Rectangle<int> canvasBounds (0, 0, canvas.width, canvas.height);
    clip = clip.getIntersection (canvasBounds);
    if (clip.isEmpty())
        return;

    for (int k = 0; k < numKeys; ++k)
    {
        if (! keyLiesOn (k, KeySurface::notice) || ! keys[static_cast<size_t> (k)].isVisible())
            continue;
        // The key and its shadow, 10 units around it.
        const auto area = canvas.pixelRectFor (keyBounds (k).expanded (10.0f)).getIntersection (clip);
        if (! area.isEmpty())
        {
            Cv cv;
            cv.target = &canvas.live;
            cv.scale = canvas.scale;
            cv.clip = area;
            paintFaceKey (cv, k);
        }
    }

    if (advancedOpen && panelImage.isValid())
    {
        const auto area = panelRect.getIntersection (clip);
        if (! area.isEmpty())
        {
            juce::Graphics g (canvas.live);
            g.reduceClipRegion (area);
            g.drawImageAt (panelImage, panelRect.getX(), panelRect.getY());
        }
    }
}
} // namespace pelorbank::ui
