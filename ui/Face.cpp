#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/EditorCanvas.h"
#include "ui/render/Canvas.h"
#include "ui/FaceKnobCtl.h"
#include "ui/FacePalette.h"

#include <cmath>
#include <utility>

namespace pelorbank::ui
{
namespace
{
template <size_t... I>
std::array<Key, Face::numKeys> makeKeys (std::index_sequence<I...>)
{
    return { { Key (Face::keyName (static_cast<int> (I)))... } };
}

// Design rectangle to widget pixels: each of x, y, width and height scaled
// and rounded on its own, ties to even.
juce::Rectangle<int> widgetBounds (juce::Rectangle<float> design, float scale)
{
    const auto r = [scale] (float v) { return static_cast<int> (std::nearbyint (v * scale)); };
    return { r (design.getX()), r (design.getY()), r (design.getWidth()), r (design.getHeight()) };
}
} // namespace

Face::Face (pelorbank::processor::WindowDoor& owner, const FaceLayout& layout)
    : door (&owner),
      layoutRows (layout),
      keys (makeKeys (std::make_index_sequence<numKeys> {}))
{
    styleParam = owner.parameter (Param::style);
    curveParam = owner.parameter (Param::curve);
    containParam = owner.parameter (Param::contain);
    codecMarginParam = owner.parameter (Param::codecMarginAuto);
    listenParam = owner.parameter (Param::listen);
    ditherParam = owner.parameter (Param::dither);
    noiseShapingParam = owner.parameter (Param::noiseShaping);
    qualityParam = owner.parameter (Param::quality);
    bypassParam = owner.parameter (Param::bypass);

    for (size_t r = 0; r < knobs.size(); ++r)
    {
        auto ctl = makeKnobCtl();
        ctl->row = &knobRows()[r];
        ctl->param = owner.parameter (ctl->row->param);
        bindKnob (*this, *ctl);
        knobs[r] = std::move (ctl);
    }

    assignKeyActions();

    for (int i = 0; i < numHits; ++i)
    {
        auto& hit = hits[static_cast<size_t> (i)];
        hit.onMouseDown = [this, i] { beginValueEdit (i); };
        if (i < numKnobs)
            hit.turns = &knobs[static_cast<size_t> (i)]->knob;
        hit.setTitle (i < numKnobs ? juce::String (knobRows()[static_cast<size_t> (i)].displayName()) + " value"
                                   : juce::String ("Target value"));
        hit.setTooltip ("Click to type a value; Return sets it, Escape cancels.");
        hit.setMouseCursor (juce::MouseCursor::IBeamCursor);
    }

    setUpValueEditor();
    buildItems();
    changedItems.reserve (items.size());
}

Face::~Face()
{
    releaseKnobGestures();
}

void Face::setUpValueEditor()
{
    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.setSelectAllWhenFocused (true);
    valueEditor.setMultiLine (false, false);
    valueEditor.setInputRestrictions (32); // longer than any value; keeps pasted junk short
    valueEditor.setColour (juce::TextEditor::backgroundColourId, palette::opaque (palette::field));
    valueEditor.setColour (juce::TextEditor::textColourId, palette::opaque (palette::text));
    valueEditor.setColour (juce::TextEditor::highlightColourId, palette::withAlpha (palette::light, palette::alpha::selection));
    valueEditor.setColour (juce::TextEditor::outlineColourId, palette::opaque (palette::edge));
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId, palette::withAlpha (palette::light, palette::alpha::focusedOutline));

    valueEditor.onReturnKey = [this] { finishValueEdit (true); };
    valueEditor.onEscapeKey = [this] { finishValueEdit (false); };
    valueEditor.onFocusLost = [this] {
        // The loss is reported after the fact: commit only the edit that lost
        // the focus, and only while it is still open and unfocused.
        if (valueEditor.editThatLostFocus == valueEditor.currentEdit && ! valueEditor.hasKeyboardFocus (true))
            finishValueEdit (true);
    };
}

void Face::attachTo (juce::Component& editor)
{
    for (auto& ctl : knobs)
        editor.addAndMakeVisible (ctl->knob);
    for (auto& hit : hits)
        editor.addAndMakeVisible (hit);
    editor.addChildComponent (valueEditor);
    // The notice shows only while a monitoring mode plays.
    for (int k = 0; k < numKeys; ++k)
        if (keyLiesOn (k, KeySurface::notice))
            editor.addChildComponent (keys[static_cast<size_t> (k)]);
        else
            editor.addAndMakeVisible (keys[static_cast<size_t> (k)]);

    advancedOpen = true;
    setAdvancedOpen (false);
    panelToggled = false; // the first close invalidates nothing
}

void Face::layout (float scale)
{
    editScale = scale;
    if (editingIndex >= 0)
        finishValueEdit (false);

    for (int k = 0; k < numKnobs; ++k)
        knobs[static_cast<size_t> (k)]->knob.setBounds (widgetBounds (knobBounds (k), scale));
    for (int h = 0; h < numHits; ++h)
        hits[static_cast<size_t> (h)].setBounds (widgetBounds (hitBounds (h), scale));
    for (int k = 0; k < numKeys; ++k)
        keys[static_cast<size_t> (k)].setBounds (widgetBounds (keyBounds (k), scale));

    // The panel's controls lie above everything else.
    for (int k = 0; k < numKeys; ++k)
        if (keyLiesOn (k, KeySurface::panel))
            keys[static_cast<size_t> (k)].toFront (false);
    knobs[knobAttack]->knob.toFront (false);
    hits[knobAttack].toFront (false);
}

void Face::setAdvancedOpen (bool open)
{
    if (open == advancedOpen)
        return;

    if (editingIndex == knobAttack)
        finishValueEdit (false);

    advancedOpen = open;
    panelToggled = true;
    panelSignature = {};

    knobs[knobAttack]->knob.setVisible (open);
    hits[knobAttack].setVisible (open);
    for (int k = 0; k < numKeys; ++k)
        if (keyLiesOn (k, KeySurface::panel))
            keys[static_cast<size_t> (k)].setVisible (open);
}

void Face::undo()
{
    door->undoRedo (false);
}

void Face::redo()
{
    door->undoRedo (true);
}

void Face::releaseKnobGestures()
{
    for (auto& ctl : knobs)
    {
        if (ctl == nullptr)
            continue;

        // Each open host gesture ends here exactly once: a burst of nudges
        // through the knob's own drag end, a mouse drag here. Afterwards
        // nothing the knob does while it goes reaches the parameter.
        ctl->knob.endIdleGesture();
        if (ctl->gestureOpen && ctl->param != nullptr)
            door->endGesture (*ctl->param);
        ctl->gestureOpen = false;
        ctl->openDrags = 0;
        ctl->knob.onDragStart = nullptr;
        ctl->knob.onValueChange = nullptr;
        ctl->knob.onDragEnd = nullptr;
    }
}

//==============================================================================
float Face::rawValue (pelorbank::processor::Param parameter) const
{
    const auto* raw = door->rawParameterValue (parameter);
    return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
}

bool Face::isMonitoringListen() const
{
    // The chosen mode, not the one the processor publishes: it plays Codec as
    // Normal, so the published mode cannot tell Codec from Normal.
    const int listen = choiceIndex (listenParam);
    return (listen == 2 || listen == 3)
        && ! (rawValue (Param::bypass) > 0.5f)
        && ! door->readouts().hostBypassedPublished;
}

bool Face::isKnobActive (int knob) const
{
    const auto& ctl = *knobs[static_cast<size_t> (knob)];
    return ctl.gestureOpen || ctl.knob.isMouseButtonDown();
}

void Face::syncKnobs()
{
    for (auto& ctl : knobs)
    {
        if (ctl->param == nullptr || ctl->gestureOpen || ctl->knob.isMouseButtonDown())
            continue;

        const double value = ctl->param->convertFrom0to1 (ctl->param->getValue());
        if (std::abs (value - ctl->knob.getValue()) > 1.0e-6)
            ctl->knob.setValue (value, juce::dontSendNotification);
    }
}

void Face::renderStatic (EditorCanvas& canvas)
{
    const render::UseForm form (canvas.drawing);
    paintBackground (canvas);
    juce::Rectangle<int> whole (0, 0, canvas.width, canvas.height);
    canvas.restoreRegion (whole);
    for (auto& item : items)
        item.valid = false;
    panelSignature = {};
}

void Face::update (EditorCanvas& canvas, std::vector<juce::Rectangle<float>>& dirty)
{
    const render::UseForm form (canvas.drawing);
    syncKnobs();

    // Each key as its row says: whether it can be pressed, and the notice
    // while a monitoring mode plays.
    const bool monitoring = isMonitoringListen();
    int newNotice = -1;
    for (int k = 0; k < numKeys; ++k)
    {
        auto& key = keys[static_cast<size_t> (k)];
        const auto& row = keyRow (k);
        if (row.enabled != nullptr)
            key.setEnabled (row.enabled (*this));
        if (row.surface != KeySurface::notice)
            continue;
        if (key.isVisible() != monitoring)
            key.setVisible (monitoring);
        if (key.isVisible())
            newNotice = juce::jmax (newNotice, 0) * 16 + key.stateBits (0);
    }
    if (newNotice != noticeSignature)
    {
        noticeSignature = newNotice;
        overlayDirty = true;
    }

    changedItems.clear();
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto& item = items[i];
        const auto now = item.currentSignature();
        if (! item.valid || now != item.lastSignature)
        {
            item.lastSignature = now;
            item.valid = true;
            changedItems.push_back (i);
        }
    }

    // The panel first: the items repainted below lay it over themselves, and
    // its shadow reaches past the live region into the strip, where nothing
    // else would lay the new image again after a resize.
    if (advancedOpen)
    {
        ItemSignature signature;
        panelStateSignature (signature);
        if (signature != panelSignature || std::abs (panelScale - canvas.scale) > 1.0e-4f)
        {
            panelSignature = signature;
            renderAdvancedPanel (canvas.scale);
            overlayDirty = true;
        }
    }

    for (const auto i : changedItems)
        repaintItem (canvas, items[i].bounds, dirty);
}

// An item this small at a scale draws nothing: a painter's clip of no size
// would mean no clip at all.
bool Face::roundsToNoPixels (juce::Rectangle<float> design, float scale)
{
    return std::lround (design.getWidth() * scale) < 1 || std::lround (design.getHeight() * scale) < 1;
}

juce::Rectangle<int> Face::pixelRect (const EditorCanvas& canvas, juce::Rectangle<float> design)
{
    return canvas.pixelRectFor (design);
}

void Face::repaintItem (EditorCanvas& canvas, juce::Rectangle<float> area, std::vector<juce::Rectangle<float>>& dirty)
{
    auto pixels = pixelRect (canvas, area);
    if (! pixels.isEmpty() && canvas.live.isValid())
    {
        // Back to the static face, then every item that reaches into the area, in list order.
        canvas.restoreRegion (pixels);
        for (auto& item : items)
        {
            if (item.paint == nullptr || ! item.bounds.intersects (area) || roundsToNoPixels (item.bounds, canvas.scale))
                continue;
            Cv cv;
            cv.target = &canvas.live;
            cv.scale = canvas.scale;
            cv.clip = pixels;
            item.paint (cv);
        }
    }

    dirty.push_back (area);

    if (advancedOpen && area.intersects (panelArea()) && ! pixels.isEmpty())
        paintOverlays (canvas, pixels);
}
} // namespace pelorbank::ui
