#include "ui/Face.h"

#include "processor/PelorbankAudioProcessor.h"
#include "ui/DialGeometry.h"
#include "ui/DrawingHelpers.h"
#include "ui/EditorCanvas.h"
#include "ui/FaceCv.h"
#include "ui/FaceKnobCtl.h"
#include "ui/FacePalette.h"
#include "ui/ItemLooks.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

#include <cmath>

// What floats over the face: the advanced-settings card, rendered into a
// cached image of its own, and the BACK TO NORMAL key over the graph.

namespace pelorbank::ui
{
namespace
{
const juce::Rectangle<float> card { 36, 352, 524, 156 };
const juce::Rectangle<float> noticeArea { 334, 287, 148, 46 }; // the key and its shadow
constexpr float attackX = 84.0f, attackY = 450.0f;             // centre of the attack dial
constexpr float codecShownAbove = 0.05f;                       // dB of codec margin

bool switchedOn (const juce::RangedAudioParameter* p)
{
    return p != nullptr && p->getValue() > 0.5f;
}

void label (Face::Cv& cv, const char* text, float x, float y, int align, juce::Colour colour)
{
    Face::drawText (cv, type::legendStyle, text, x, y, align, false, colour);
}
} // namespace

void Face::renderAdvancedPanel (float scale)
{
    panelScale = scale;
    panelImage = {};
    panelRect = {};

    // A panel that rounds to no pixels draws nothing.
    if (! (scale > 0.0f) || std::nearbyint (panelArea.getWidth() * scale) < 1.0f
        || std::nearbyint (panelArea.getHeight() * scale) < 1.0f)
        return;

    panelRect = (panelArea * scale).getSmallestIntegerContainer();
    panelImage = juce::Image (juce::Image::ARGB, panelRect.getWidth(), panelRect.getHeight(), true,
                              juce::SoftwareImageType());

    Cv cv;
    cv.target = &panelImage;
    cv.scale = scale;
    cv.originX = static_cast<float> (panelRect.getX()) / scale;
    cv.originY = static_cast<float> (panelRect.getY()) / scale;

    // The card with its shadow, edge and top highlight.
    juce::Path shape;
    shape.addRoundedRectangle (card, 8.0f);
    softShadow (panelImage, scale, shape, palette::withAlpha (palette::shadow, palette::alpha::panelShadow), 40.0f, { -cv.originX, 18.0f - cv.originY }, {});
    auto& g = cv.graphics();
    g.setColour (palette::withAlpha (palette::card, palette::alpha::panel));
    g.fillPath (shape);
    g.setColour (palette::opaque (palette::cardEdge));
    g.drawRoundedRectangle (card.reduced (0.5f), 8.0f, 1.0f);
    g.setColour (palette::withAlpha (palette::white, palette::alpha::panelSheen));
    g.fillRect (juce::Rectangle<float> (44, 353, 508, 1));

    label (cv, "ADVANCED", 52.0f, 376.0f, type::alignLeft, palette::opaque (palette::text));
    paintKey (cv, keyBounds (keyCloseAdvanced), 3, {}, "close", false, palette::opaque (palette::keyAccent), &keys[keyCloseAdvanced], nullptr);

    // Attack: its dial and its value.
    const auto& attack = *knobs[knobAttack];
    label (cv, "ATTACK", attackX, 404.0f, type::alignCentre, palette::opaque (palette::caption));
    Cv::paintKnobBody (cv, attackX, attackY, smallDial);
    paintKnobDial (cv, attack, attackX, attackY, smallDial);
    if (editingIndex != knobAttack)
        drawText (cv, type::bodyStyle, knobValueText (attack), attackX, 492.0f, type::alignCentre, true,
                  isKnobActive (knobAttack) ? palette::opaque (palette::text) : palette::opaque (palette::mutedText));

    label (cv, "CURVE", 132.0f, 404.0f, type::alignLeft, palette::opaque (palette::caption));
    const int curve = choiceIndex (curveParam);
    paintKey (cv, keyBounds (keySmooth), 1, "SMOOTH", nullptr, curve == 0, palette::opaque (palette::keyAccent), &keys[keySmooth], nullptr);
    paintKey (cv, keyBounds (keyConverter), 1, "CONVERTER", nullptr, curve == 1, palette::opaque (palette::keyAccent), &keys[keyConverter], nullptr);

    label (cv, "DITHER", 132.0f, 460.0f, type::alignLeft, palette::opaque (palette::caption));
    const int dither = choiceIndex (ditherParam);
    const char* const ditherLegends[] = { "OFF", "24 BIT", "16 BIT" };
    for (int i = 0; i < 3; ++i)
        paintKey (cv, keyBounds (keyDitherOff + i), 1, ditherLegends[i], nullptr, dither == i,
                  palette::opaque (palette::keyAccent), &keys[static_cast<size_t> (keyDitherOff + i)], nullptr);

    const bool codecOn = switchedOn (codecMarginParam);
    paintKey (cv, keyBounds (keyContain), 2, "CONTAIN", nullptr, switchedOn (containParam), palette::opaque (palette::keyAccent), &keys[keyContain], nullptr);
    paintKey (cv, keyBounds (keyNoiseShaping), 2, "NOISE SHAPING", nullptr, switchedOn (noiseShapingParam), palette::opaque (palette::keyAccent),
              &keys[keyNoiseShaping], nullptr);
    paintKey (cv, keyBounds (keyCodecMargin), 2, "CODEC MARGIN", nullptr, codecOn, palette::opaque (palette::keyAccent), &keys[keyCodecMargin], nullptr);

    // Only while the margin is switched on and acting.
    if (codecOn && processor->codecMarginDb.load (std::memory_order_relaxed) > codecShownAbove)
    {
        drawText (cv, type::captionStyle, "acting now,", 432.0f, 472.0f, type::alignLeft, false, palette::opaque (palette::caption));
        drawText (cv, type::captionStyle, looks::codecStatusText (processor->effectiveCeilingDb.load (std::memory_order_relaxed)),
                  432.0f, 488.0f, type::alignLeft, false, palette::opaque (palette::text));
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

    const auto& notice = keys[keyBackToNormal];
    if (notice.isVisible())
    {
        const auto area = canvas.pixelRectFor (noticeArea).getIntersection (clip);
        if (! area.isEmpty())
        {
            Cv cv;
            cv.target = &canvas.live;
            cv.scale = canvas.scale;
            cv.clip = area;
            paintKey (cv, keyBounds (keyBackToNormal), 3, "BACK TO NORMAL", nullptr, true, palette::opaque (palette::keyAccent), &notice, nullptr);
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
