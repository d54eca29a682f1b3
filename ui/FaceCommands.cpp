#include "ui/Face.h"

#include "processor/FactoryPresets.h"
#include "processor/PelorbankAudioProcessor.h"

// What the face's keys do when clicked.

namespace pelorbank::ui
{
namespace
{
// A switch turns off when the face holds it and it is on, and on otherwise.
float toggled (const juce::RangedAudioParameter* param)
{
    return param != nullptr && param->getValue() > 0.5f ? 0.0f : 1.0f;
}

bool shiftHeld()
{
    return juce::ModifierKeys::currentModifiers.isShiftDown();
}
} // namespace

void Face::assignKeyActions()
{
    auto key = [this] (int k) -> Key& { return keys[static_cast<size_t> (k)]; };
    auto setUp = [this, &key] (int k, std::function<void()> action) {
        key (k).setTooltip (keyTooltip (k));
        key (k).onClick = std::move (action);
    };

    for (int i = 0; i < 3; ++i)
        setUp (keyClear + i, [this, i] { setParam ("style", static_cast<float> (i), "Style"); });
    for (int i = 0; i < 4; ++i)
        setUp (keyNormal + i, [this, i] { processor->setListenMode (i); });
    key (keyCodec).setEnabled (false); // the codec preview is not available
    setUp (keyBackToNormal, [this] { processor->setListenMode (0); });
    setUp (keyMaster, [this] { setParam ("quality", 0.0f, "Quality"); });
    setUp (keyLive, [this] { setParam ("quality", 1.0f, "Quality"); });
    setUp (keySlotA, [this] { processor->recallSlot (0); });
    setUp (keySlotB, [this] { processor->recallSlot (1); });
    setUp (keyCopy, [this] { processor->copyToOtherSlot(); });
    setUp (keyPreviousPreset, [this] {
        processor->applyFactoryPreset ((processor->currentPresetIndex() + numFactoryPresets - 1) % numFactoryPresets);
    });
    setUp (keyNextPreset, [this] {
        processor->applyFactoryPreset ((processor->currentPresetIndex() + 1) % numFactoryPresets);
    });
    setUp (keyPreset, [this] { showPresetMenu(); });
    setUp (keyUndo, [this] { undo(); });
    setUp (keyRedo, [this] { redo(); });
    setUp (keyOptions, [this] {
        if (onOptions != nullptr)
            onOptions();
    });
    setUp (keyBypass, [this] {
        if (bypassParam != nullptr)
            setParam ("bypass", toggled (bypassParam), "Bypass");
    });
    setUp (keyAdvanced, [this] { setAdvancedOpen (! advancedOpen); });
    setUp (keyCloseAdvanced, [this] { setAdvancedOpen (false); });
    setUp (keyLoudness, [this] { processor->loudnessResetRequest.exchange (true); });
    setUp (keyTarget, [this] { showTargetMenu(); });
    setUp (keyTargetDown, [this] { nudgeTarget (shiftHeld() ? -0.1f : -1.0f); });
    setUp (keyTargetUp, [this] { nudgeTarget (shiftHeld() ? 0.1f : 1.0f); });
    setUp (keyLearnDrive, [this] { processor->toggleLearn(); });
    setUp (keySmooth, [this] { setParam ("curve", 0.0f, "Curve"); });
    setUp (keyConverter, [this] { setParam ("curve", 1.0f, "Curve"); });
    for (int i = 0; i < 3; ++i)
        setUp (keyDitherOff + i, [this, i] { setParam ("dither", static_cast<float> (i), "Dither"); });
    setUp (keyContain, [this] { setParam ("contain", toggled (containParam), "Contain"); });
    setUp (keyNoiseShaping, [this] { setParam ("noise_shaping", toggled (noiseShapingParam), "Noise shaping"); });
    setUp (keyCodecMargin, [this] { setParam ("codec_margin_auto", toggled (codecMarginParam), "Codec margin"); });
}
} // namespace pelorbank::ui
