#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/FaceKnobCtl.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The painted items of the face and their state signatures. A signature
// holds everything its painter reads, each at the precision it is drawn at;
// it changes exactly when the picture would.

namespace pelorbank::ui
{
void Face::addItem (const char* name, juce::Rectangle<float> bounds, std::function<void (ItemSignature&)> signature, std::function<void (Cv&)> paint)
{
    Item item;
    item.name = name;
    item.bounds = bounds;
    item.signature = std::move (signature);
    item.paint = std::move (paint);
    items.push_back (std::move (item));
}

void Face::addKeyItem (int key)
{
    addKeyItem (key, [this, key] (ItemSignature& s) { keyItemSignature (s, key); }, [this, key] (Cv& cv) { paintFaceKey (cv, key); });
}

void Face::addKeyItem (int key, std::function<void (ItemSignature&)> signature, std::function<void (Cv&)> paint)
{
    // The item holds the key's glow and shadow: 8 units around it, 10 below.
    const auto r = keyBounds (key);
    addItem (keyRow (key).item, { r.getX() - 8.0f, r.getY() - 8.0f, r.getWidth() + 16.0f, r.getHeight() + 18.0f },
             std::move (signature), std::move (paint));
}

void Face::buildItems()
{
    items.clear();
    items.reserve (42);

    using R = juce::Rectangle<float>;
    auto paintWith = [this] (void (Face::*painter) (Cv&)) { return [this, painter] (Cv& cv) { (this->*painter) (cv); }; };
    auto signWith = [this] (void (Face::*sign) (ItemSignature&) const) { return [this, sign] (ItemSignature& s) { (this->*sign) (s); }; };

    // Number panel: around each value, from its baseline and the column's
    // left edge, and around each note, from its baseline and the right edge.
    const auto& numbers = layoutRows.numbers;
    const auto noteItem = [&numbers] (float baseline) { return R (numbers.right - 58.0f, baseline - 9.0f, 62, 13); };
    const auto readoutItem = [&numbers] (const FaceLayout::Readout& row) { return R (numbers.left - 4.0f, row.valueBaseline - 16.0f, 96, 19); };
    addItem ("num.integrated.value", R (numbers.left - 4.0f, numbers.integrated.valueBaseline - 22.0f, 108, 26),
             signWith (&Face::integratedValueSignature), paintWith (&Face::paintIntegratedValue));
    addItem ("num.integrated.delta", noteItem (numbers.integrated.noteBaseline), signWith (&Face::integratedDeltaSignature), paintWith (&Face::paintIntegratedDelta));
    static const char* const rowNames[] = { "num.short", "num.momentary", "num.range" };
    for (int i = 0; i < 3; ++i)
        addItem (rowNames[i], R (numbers.left - 2.0f, numbers.rows[static_cast<size_t> (i)].valueBaseline - 10.0f, 92, 13),
                 [this, i] (ItemSignature& s) { loudnessRowSignature (s, i); },
                 [this, i] (Cv& cv) { paintLoudnessRow (cv, i); });
    addItem ("num.tp.value", readoutItem (numbers.truePeak), signWith (&Face::truePeakValueSignature), paintWith (&Face::paintTruePeakValue));
    addItem ("num.tp.note", noteItem (numbers.truePeak.noteBaseline), [] (ItemSignature&) {}, paintWith (&Face::paintTruePeakNote));
    addItem ("num.gr.value", readoutItem (numbers.gainReduction), signWith (&Face::gainReductionValueSignature), paintWith (&Face::paintGainReductionValue));
    addItem ("num.gr.note", noteItem (numbers.gainReduction.noteBaseline), signWith (&Face::gainReductionNoteSignature), paintWith (&Face::paintGainReductionNote));

    // Target block.
    addKeyItem (keyTarget, signWith (&Face::targetModeSignature), paintWith (&Face::paintTargetMode));
    addKeyItem (keyTargetDown);
    addItem ("target.value.text", boxBounds (layoutRows.target.value).expanded (2.0f), signWith (&Face::targetValueSignature), paintWith (&Face::paintTargetValue));
    addKeyItem (keyTargetUp);
    addKeyItem (keyLearnDrive);
    const auto& caption = layoutRows.target.caption;
    addItem ("num.target.caption", R (caption.x - 2.0f, caption.baseline - 10.0f, 104, 14), signWith (&Face::targetCaptionSignature), paintWith (&Face::paintTargetCaption));

    // Header.
    addKeyItem (keyPreviousPreset);
    // The preset field and 2 units around it.
    addItem (keyRow (keyPreset).item, keyBounds (keyPreset).expanded (2.0f), signWith (&Face::presetNameSignature),
             paintWith (&Face::paintPresetName));
    for (const int key : { keyNextPreset, keySlotA, keySlotB, keyCopy, keyUndo, keyRedo, keyOptions, keyBypass })
        addKeyItem (key);

    // Bottom strip.
    for (int i = 0; i < pelorbank::processor::numStyles; ++i)
        addKeyItem (keyClear + i);
    const auto& drive = layoutRows.strip.drive;
    addItem (knobRows()[knobDrive].item, R (drive.cx - 42.0f, drive.cy - 42.0f, 84, 84), [this] (ItemSignature& s) { knobSignature (s, knobDrive); },
             paintWith (&Face::paintDriveKnob));
    for (const auto& row : knobRows())
    {
        if (row.smallDial == nullptr)
            continue;
        const auto& dial = layoutRows.strip.*row.smallDial;
        const int k = row.knob;
        const float cx = dial.cx;
        const juce::String id (row.item);
        addItem (row.item, R (cx - 42.0f, dial.cy - 47.0f, 84, 96),
                 [this, k] (ItemSignature& s) { knobSignature (s, k); },
                 [this, k, cx, id] (Cv& cv) { paintSmallKnob (cv, k, cx, id); });
    }
    for (const int key : { keyNormal, keyUnity, keyDelta, keyCodec })
        addKeyItem (key);
    // The notes under the listen and quality keys, 12 units above their
    // baseline to 4 below: the listen caption 2 units either side of the
    // listen keys, the latency value after the word "latency", from 35 units
    // right of MASTER's left edge.
    const float noteTop = layoutRows.strip.noteBaseline - 12.0f;
    const auto listenKeys = keyBounds (keyNormal).getUnion (keyBounds (keyUnity));
    addItem ("strip.listen.caption", R (listenKeys.getX() - 2.0f, noteTop, listenKeys.getWidth() + 4.0f, 16),
             signWith (&Face::listenCaptionSignature), paintWith (&Face::paintListenCaption));
    addKeyItem (keyMaster);
    addKeyItem (keyLive);
    addItem ("strip.latency.value", R (keyBounds (keyMaster).getX() + 35.0f, noteTop, 90, 16),
             signWith (&Face::latencySignature), paintWith (&Face::paintLatency));
    addKeyItem (keyAdvanced);

    // A key of the face placed nowhere above lies over all of these, in key order.
    for (int k = 0; k < numKeys; ++k)
    {
        const auto* name = keyRow (k).item;
        const auto placed = [name] (const Item& item) { return std::strcmp (item.name, name) == 0; };
        if (name != nullptr && std::none_of (items.begin(), items.end(), placed))
            addKeyItem (k);
    }
}

//==============================================================================
void Face::keyStateSignature (ItemSignature& s, int key, bool lit) const
{
    s.add (keys[static_cast<size_t> (key)].stateBits (lit ? 1 : 0));
}

bool Face::isKeyLit (int key) const
{
    const auto lit = keyRow (key).lit;
    return lit != nullptr && lit (*this);
}

void Face::keyItemSignature (ItemSignature& s, int key) const
{
    const auto& row = keyRow (key);
    keyStateSignature (s, key, isKeyLit (key));
    if (row.enabled != nullptr)
        s.add (row.enabled (*this));
    if (row.lampStyle != nullptr)
        s.add (row.lampStyle (*this));
}

// A readout's dash, or its value at one decimal.
static void readoutSignature (ItemSignature& s, float value)
{
    s.add (looks::hasValue (value));
    if (looks::hasValue (value))
        s.addFixed (value, 1);
}

juce::String Face::rowValueText (int row) const
{
    if (row == 2)
        return juce::String (loudnessRangeShown(), 1) + " LU";

    const float v = (row == 0 ? door->readouts().shortTermLufs : door->readouts().momentaryLufs);
    return looks::readoutText (v);
}

float Face::loudnessRangeShown() const
{
    const float range = door->readouts().loudnessRange;
    return std::isnan (range) ? 0.0f : juce::jmax (range, 0.0f);
}

void Face::loudnessRowSignature (ItemSignature& s, int row) const
{
    if (row == 2)
        s.addFixed (loudnessRangeShown(), 1);
    else
        readoutSignature (s, (row == 0 ? door->readouts().shortTermLufs : door->readouts().momentaryLufs));
}

// The shown value and its colour, which follows the distance to the target
// continuously; the distance text is an item of its own.
void Face::integratedValueSignature (ItemSignature& s) const
{
    const float integrated = door->readouts().integratedLufs;
    readoutSignature (s, integrated);
    if (looks::hasValue (integrated))
        s.add (looks::integratedColour (integrated, door->readouts().targetLoudness).getARGB());
}

void Face::integratedDeltaSignature (ItemSignature& s) const
{
    const auto shown = looks::distanceShown (door->readouts().integratedLufs, door->readouts().targetLoudness);
    if (shown.side == looks::Distance::Side::none)
        return;
    s.add (static_cast<int> (shown.side)).addFixed (shown.magnitude, 1);
}

void Face::truePeakValueSignature (ItemSignature& s) const
{
    readoutSignature (s, door->readouts().truePeakHoldDb);
    s.add (styleIndex());
}

void Face::gainReductionValueSignature (ItemSignature& s) const
{
    // The colour follows the value beyond its shown decimal.
    s.addFixed (-grWindowMaxDb, 1).add (looks::gainReductionValueColour (grWindowMaxDb).getARGB());
}

void Face::gainReductionNoteSignature (ItemSignature& s) const
{
    s.addFixed (-grMeterDb, 1);
}

int Face::targetKindIndex() const
{
    return pelorbank::processor::clampedTargetKind (static_cast<int> (std::round (juce::jlimit (-1.0e6f, 1.0e6f, rawValue (Param::targetKind)))));
}

void Face::targetModeSignature (ItemSignature& s) const
{
    keyStateSignature (s, keyTarget);
    s.add (targetKindIndex());
}

void Face::targetValueSignature (ItemSignature& s) const
{
    s.addFixed (std::round (rawValue (Param::targetValue) * 10.0f) / 10.0f, 1).add (targetKindIndex()).add (editingIndex);
}

void Face::targetCaptionSignature (ItemSignature& s) const
{
    // What the caption of each phase holds: the try and the percentage while
    // measuring, the drive once done.
    const auto& learn = door->learnSearch();
    s.add (learn.phase);
    if (learn.phase == pelorbank::processor::LearnState::measuring)
        s.add (static_cast<int> (learn.results.size())).add (looks::learnPercent (door->learnProgress()));
    else if (learn.phase != pelorbank::processor::LearnState::idle)
        s.addExact (rawValue (Param::drive));
}

looks::Caption Face::learnCaption() const
{
    const auto& learn = door->learnSearch();
    return looks::learnCaption (learn.phase, static_cast<int> (learn.results.size()), door->learnProgress(),
                                rawValue (Param::drive));
}

void Face::presetNameSignature (ItemSignature& s) const
{
    // Both texts as drawn: the tag rounds the target to a whole number and the
    // ceiling to one decimal, which a signature of the raw values can miss.
    keyStateSignature (s, keyPreset);
    s.add (door->currentPresetIndex()).add (door->isPresetModified());
    const float target = door->readouts().targetLoudness;
    s.add (std::isnan (target));
    if (! std::isnan (target))
        s.addFixed (target, 0);
    s.addFixed (rawValue (Param::ceiling), 1);
}

juce::String Face::presetNameText() const
{
    const auto& preset = pelorbank::processor::factoryPresets()[static_cast<size_t> (door->currentPresetIndex())];
    return looks::presetNameText (preset.name, door->isPresetModified());
}

juce::String Face::presetTagText() const
{
    const auto& preset = pelorbank::processor::factoryPresets()[static_cast<size_t> (door->currentPresetIndex())];
    return looks::presetTagText (preset.tag, door->readouts().targetLoudness, rawValue (Param::ceiling));
}

bool Face::isProcessing() const
{
    return ! (rawValue (Param::bypass) > 0.5f) && ! door->readouts().hostBypassedPublished;
}

// The dial and its texts follow the parameter's value, whatever its shown
// precision, so the value itself stands for them.
void Face::knobSignature (ItemSignature& s, int knob) const
{
    const auto& ctl = *knobs[static_cast<size_t> (knob)];
    s.addExact (ctl.param != nullptr ? juce::jlimit (0.0f, 1.0f, ctl.param->getValue()) : 0.0f)
        .add (isKnobActive (knob)).add (styleIndex()).add (editingIndex == knob);
}

void Face::listenCaptionSignature (ItemSignature& s) const
{
    s.add (door->readouts().activeListenMode).addFixed (door->readouts().unityGainDb, 1);
}

void Face::latencySignature (ItemSignature& s) const
{
    s.add (door->readouts().latencySamples).addExact (door->readouts().sampleRate);
}

void Face::panelStateSignature (ItemSignature& s) const
{
    const auto switchOn = [] (const juce::RangedAudioParameter* p) { return p != nullptr && p->getValue() > 0.5f; };
    const auto& attack = *knobs[knobAttack];

    s.addExact (attack.param != nullptr ? attack.param->getValue() : 0.0f)
        .add (isKnobActive (knobAttack))
        .add (choiceIndex (curveParam))
        .add (choiceIndex (ditherParam))
        .add (switchOn (containParam))
        .add (switchOn (noiseShapingParam))
        .add (switchOn (codecMarginParam))
        .addFixed (door->readouts().effectiveCeilingDb, 1)
        .add (door->readouts().codecMarginDb > 0.05f)
        .add (styleIndex())
        .add (editingIndex);
    for (int k = 0; k < numKeys; ++k)
        if (keyLiesOn (k, KeySurface::panel))
            keyItemSignature (s, k);
}
} // namespace pelorbank::ui
