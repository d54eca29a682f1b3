#include "ui/Face.h"

#include "processor/FactoryPresets.h"
#include "processor/PelorbankAudioProcessor.h"
#include "ui/FaceKnobCtl.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"

#include <cmath>

// The painted items of the face and their state signatures. A signature is
// the decimal texts of everything its painter reads, joined; it changes
// exactly when the picture would.

namespace pelorbank::ui
{
namespace
{
juce::String flag (bool b)
{
    return b ? "1" : "0";
}

float load (const std::atomic<float>& a)
{
    return a.load (std::memory_order_relaxed);
}
} // namespace

void Face::addItem (const char* name, juce::Rectangle<float> bounds, std::function<juce::String()> signature, std::function<void (Cv&)> paint)
{
    Item item;
    item.name = name;
    item.bounds = bounds;
    item.signature = std::move (signature);
    item.paint = std::move (paint);
    items.push_back (std::move (item));
}

void Face::addKeyItem (int key, std::function<juce::String()> signature, std::function<void (Cv&)> paint)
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

    // Number panel: around each value, from its baseline and the column's
    // left edge, and around each note, from its baseline and the right edge.
    const auto& numbers = layoutRows.numbers;
    const auto noteItem = [&numbers] (float baseline) { return R (numbers.right - 58.0f, baseline - 9.0f, 62, 13); };
    const auto readoutItem = [&numbers] (const FaceLayout::Readout& row) { return R (numbers.left - 4.0f, row.valueBaseline - 16.0f, 96, 19); };
    addItem ("num.integrated.value", R (numbers.left - 4.0f, numbers.integrated.valueBaseline - 22.0f, 108, 26),
             [this] { return integratedValueSignature(); }, paintWith (&Face::paintIntegratedValue));
    addItem ("num.integrated.delta", noteItem (numbers.integrated.noteBaseline), [this] { return integratedDeltaSignature(); }, paintWith (&Face::paintIntegratedDelta));
    static const char* const rowNames[] = { "num.short", "num.momentary", "num.range" };
    for (int i = 0; i < 3; ++i)
        addItem (rowNames[i], R (numbers.left - 2.0f, numbers.rows[static_cast<size_t> (i)].valueBaseline - 10.0f, 92, 13),
                 [this, i] { return rowValueText (i); },
                 [this, i] (Cv& cv) { paintLoudnessRow (cv, i); });
    addItem ("num.tp.value", readoutItem (numbers.truePeak), [this] { return truePeakValueSignature(); }, paintWith (&Face::paintTruePeakValue));
    addItem ("num.tp.note", noteItem (numbers.truePeak.noteBaseline), [] { return juce::String ("max hold"); }, paintWith (&Face::paintTruePeakNote));
    addItem ("num.gr.value", readoutItem (numbers.gainReduction), [this] { return gainReductionValueSignature(); }, paintWith (&Face::paintGainReductionValue));
    addItem ("num.gr.note", noteItem (numbers.gainReduction.noteBaseline), [this] { return gainReductionNoteSignature(); }, paintWith (&Face::paintGainReductionNote));

    // Target block.
    addKeyItem (keyTarget, [this] { return targetModeSignature(); }, paintWith (&Face::paintTargetMode));
    addKeyItem (keyTargetDown, [this] { return keyStateSignature (keyTargetDown); }, paintWith (&Face::paintTargetDownKey));
    addItem ("target.value.text", boxBounds (layoutRows.target.value).expanded (2.0f), [this] { return targetValueSignature(); }, paintWith (&Face::paintTargetValue));
    addKeyItem (keyTargetUp, [this] { return keyStateSignature (keyTargetUp); }, paintWith (&Face::paintTargetUpKey));
    addKeyItem (keyLearnDrive, [this] { return learnDriveKeySignature(); }, paintWith (&Face::paintLearnDriveKey));
    const auto& caption = layoutRows.target.caption;
    addItem ("num.target.caption", R (caption.x - 2.0f, caption.baseline - 10.0f, 104, 14), [this] { return targetCaptionSignature(); }, paintWith (&Face::paintTargetCaption));

    // Header.
    addKeyItem (keyPreviousPreset, [this] { return keyStateSignature (keyPreviousPreset); }, paintWith (&Face::paintPreviousPresetKey));
    // The preset field and 2 units around it.
    addItem (keyRow (keyPreset).item, keyBounds (keyPreset).expanded (2.0f), [this] { return presetNameSignature(); },
             paintWith (&Face::paintPresetName));
    addKeyItem (keyNextPreset, [this] { return keyStateSignature (keyNextPreset); }, paintWith (&Face::paintNextPresetKey));
    addKeyItem (keySlotA, [this] { return keyStateSignature (keySlotA, processor->currentSlot == 0); }, paintWith (&Face::paintSlotAKey));
    addKeyItem (keySlotB, [this] { return keyStateSignature (keySlotB, processor->currentSlot == 1); }, paintWith (&Face::paintSlotBKey));
    addKeyItem (keyCopy, [this] { return keyStateSignature (keyCopy); }, paintWith (&Face::paintCopyKey));
    addKeyItem (keyUndo, [this] { return undoKeySignature(); }, paintWith (&Face::paintUndoKey));
    addKeyItem (keyRedo, [this] { return redoKeySignature(); }, paintWith (&Face::paintRedoKey));
    addKeyItem (keyOptions, [this] { return keyStateSignature (keyOptions); }, paintWith (&Face::paintOptionsKey));
    addKeyItem (keyBypass, [this] { return bypassKeySignature(); }, paintWith (&Face::paintBypassKey));

    // Bottom strip.
    for (int i = 0; i < pelorbank::processor::numStyles; ++i)
        addKeyItem (keyClear + i,
                    [this, i] { return styleKeySignature (i); },
                    [this, i] (Cv& cv) { paintStyleKey (cv, i); });
    const auto& drive = layoutRows.strip.drive;
    addItem (knobRows()[knobDrive].item, R (drive.cx - 42.0f, drive.cy - 42.0f, 84, 84), [this] { return knobSignature (knobDrive); },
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
                 [this, k] { return knobSignature (k); },
                 [this, k, cx, id] (Cv& cv) { paintSmallKnob (cv, k, cx, id); });
    }
    for (int j = 0; j < 4; ++j)
        addKeyItem (keyNormal + j,
                    [this, j] { return listenKeySignature (j); },
                    [this, j] (Cv& cv) { paintListenKey (cv, j); });
    // The notes under the listen and quality keys, 12 units above their
    // baseline to 4 below: the listen caption 2 units either side of the
    // listen keys, the latency value after the word "latency", from 35 units
    // right of MASTER's left edge.
    const float noteTop = layoutRows.strip.noteBaseline - 12.0f;
    const auto listenKeys = keyBounds (keyNormal).getUnion (keyBounds (keyUnity));
    addItem ("strip.listen.caption", R (listenKeys.getX() - 2.0f, noteTop, listenKeys.getWidth() + 4.0f, 16),
             [this] { return listenCaptionSignature(); }, paintWith (&Face::paintListenCaption));
    addKeyItem (keyMaster, [this] { return qualityKeySignature (0); }, paintWith (&Face::paintMasterKey));
    addKeyItem (keyLive, [this] { return qualityKeySignature (1); }, paintWith (&Face::paintLiveKey));
    addItem ("strip.latency.value", R (keyBounds (keyMaster).getX() + 35.0f, noteTop, 90, 16),
             [this] { return latencySignature(); }, paintWith (&Face::paintLatency));
    addKeyItem (keyAdvanced, [this] { return advancedKeySignature(); }, paintWith (&Face::paintAdvancedKey));
}

//==============================================================================
juce::String Face::keyStateSignature (int key, bool lit) const
{
    return juce::String (keys[static_cast<size_t> (key)].stateBits (lit ? 1 : 0));
}

juce::String Face::rowValueText (int row) const
{
    if (row == 2)
    {
        const float range = load (processor->loudnessRange);
        return juce::String (std::isnan (range) ? 0.0f : juce::jmax (range, 0.0f), 1) + " LU";
    }

    const float v = load (row == 0 ? processor->shortTermLufs : processor->momentaryLufs);
    return looks::readoutText (v);
}

// The shown value and its colour, which follows the distance to the target
// continuously; the distance text is an item of its own.
juce::String Face::integratedValueSignature() const
{
    const float integrated = load (processor->integratedLufs);
    return looks::readoutText (integrated) + "|"
         + looks::integratedColour (integrated, processor->targetLoudness()).toDisplayString (false);
}

juce::String Face::integratedDeltaSignature() const
{
    return looks::distanceText (load (processor->integratedLufs), processor->targetLoudness());
}

juce::String Face::truePeakValueSignature() const
{
    return juce::String (load (processor->truePeakHoldDb), 1) + juce::String (styleIndex());
}

juce::String Face::gainReductionValueSignature() const
{
    // The colour follows the value beyond its shown decimal.
    return juce::String (grWindowMaxDb, 1) + "|" + looks::gainReductionValueColour (grWindowMaxDb).toDisplayString (false);
}

juce::String Face::gainReductionNoteSignature() const
{
    return juce::String (grMeterDb, 1);
}

int Face::targetKindIndex() const
{
    return juce::jlimit (0, 3, static_cast<int> (std::round (juce::jlimit (-1.0e6f, 1.0e6f, rawValue ("target_kind")))));
}

juce::String Face::targetModeSignature() const
{
    return keyStateSignature (keyTarget) + juce::String (targetKindIndex());
}

juce::String Face::targetValueSignature() const
{
    return juce::String (std::round (rawValue ("target_value") * 10.0f) / 10.0f, 2)
         + juce::String (targetKindIndex()) + juce::String (editingIndex);
}

juce::String Face::learnDriveKeySignature() const
{
    return keyStateSignature (keyLearnDrive, processor->learnState.phase == pelorbank::processor::LearnState::measuring);
}

juce::String Face::targetCaptionSignature() const
{
    // The caption as drawn: it holds the tries, the percentage and the drive
    // at their shown precision, and only while the learn state shows them.
    return juce::String (processor->learnState.phase) + "|" + learnCaption().text;
}

looks::Caption Face::learnCaption() const
{
    const auto& learn = processor->learnState;
    return looks::learnCaption (learn.phase, static_cast<int> (learn.results.size()), processor->learnProgress(),
                                rawValue ("drive"));
}

juce::String Face::presetNameSignature() const
{
    // Both texts as drawn: the tag rounds the target to a whole number and the
    // ceiling to one decimal, which a signature of the raw values can miss.
    return keyStateSignature (keyPreset) + "|" + presetNameText() + "|" + presetTagText();
}

juce::String Face::presetNameText() const
{
    const auto& preset = pelorbank::processor::factoryPresets()[static_cast<size_t> (processor->currentPresetIndex())];
    return looks::presetNameText (preset.name, processor->isPresetModified());
}

juce::String Face::presetTagText() const
{
    const auto& preset = pelorbank::processor::factoryPresets()[static_cast<size_t> (processor->currentPresetIndex())];
    return looks::presetTagText (preset.tag, processor->targetLoudness(), rawValue ("ceiling"));
}

juce::String Face::undoKeySignature() const
{
    return keyStateSignature (keyUndo) + flag (processor->undoManager.canUndo());
}

juce::String Face::redoKeySignature() const
{
    return keyStateSignature (keyRedo) + flag (processor->undoManager.canRedo());
}

bool Face::isProcessing() const
{
    return ! (rawValue ("bypass") > 0.5f) && ! processor->hostBypassedPublished.load (std::memory_order_relaxed);
}

juce::String Face::bypassKeySignature() const
{
    return keyStateSignature (keyBypass, isProcessing()) + juce::String (styleIndex());
}

juce::String Face::styleKeySignature (int style) const
{
    return keyStateSignature (keyClear + style, styleIndex() == style);
}

juce::String Face::knobSignature (int knob) const
{
    const auto& ctl = *knobs[static_cast<size_t> (knob)];
    const float value = ctl.param != nullptr ? juce::jlimit (0.0f, 1.0f, ctl.param->getValue()) : 0.0f;
    return juce::String (value, 5) + flag (isKnobActive (knob)) + juce::String (styleIndex()) + flag (editingIndex == knob)
         + "|" + knobValueText (ctl);
}

juce::String Face::listenKeySignature (int listen) const
{
    return keyStateSignature (keyNormal + listen, choiceIndex (listenParam) == listen);
}

juce::String Face::listenCaptionSignature() const
{
    return juce::String (processor->activeListenMode.load (std::memory_order_relaxed))
         + juce::String (load (processor->unityGainDb), 1);
}

juce::String Face::qualityKeySignature (int quality) const
{
    return keyStateSignature (quality == 0 ? keyMaster : keyLive, choiceIndex (qualityParam) == quality);
}

juce::String Face::latencySignature() const
{
    return juce::String (processor->getLatencySamples()) + "|" + juce::String (processor->getSampleRate());
}

juce::String Face::advancedKeySignature() const
{
    return keyStateSignature (keyAdvanced, advancedOpen);
}

juce::String Face::panelStateSignature() const
{
    const auto switchOn = [] (const juce::RangedAudioParameter* p) { return flag (p != nullptr && p->getValue() > 0.5f); };
    const auto& attack = *knobs[knobAttack];

    juce::String s;
    s << juce::String (attack.param != nullptr ? attack.param->getValue() : 0.0f, 5)
      << "|" << knobValueText (attack) << "|"
      << flag (isKnobActive (knobAttack))
      << choiceIndex (curveParam)
      << choiceIndex (ditherParam)
      << switchOn (containParam)
      << switchOn (noiseShapingParam)
      << switchOn (codecMarginParam)
      << juce::String (load (processor->effectiveCeilingDb), 1)
      << flag (load (processor->codecMarginDb) > 0.05f)
      << styleIndex()
      << editingIndex;
    for (int k = keyCloseAdvanced; k <= keyCodecMargin; ++k)
        s << "|" << keySignature (keys[static_cast<size_t> (k)]);
    return s;
}
} // namespace pelorbank::ui
