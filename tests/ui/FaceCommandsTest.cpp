/*
 * Checks that each face key does its job. A key is clicked through its onClick, parameter changes
 * are flushed, and the result is read back in plain values. settingsOf takes a snapshot of every
 * parameter except the listen choice, plus the preset index, so undo and redo can be compared with
 * the state before and after a key. The FaceTest fixture supplies the processor, the face and the
 * helpers key, plain, setPlain, flush and undoName. Further tests cover the redo key, the A/B
 * slots, the drive search, the advanced panel, the listen keys and the two menus.
 */
#include "FaceTestFixture.h"

#include "support/QuietXErrors.h"

#include "processor/FactoryPresets.h"

#include <cmath>
#include <functional>
#include <map>

using namespace pelorbank::processor;

using pelorbank::ui::Face;

namespace
{
// Every parameter's plain value but the listen choice, and the preset index:
// what undo and redo must bring back.
std::map<juce::String, float> settingsOf (PelorbankAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID != "listen")
            values[ranged->paramID] = ranged->convertFrom0to1 (ranged->getValue());
    // The preset index is stored as a float so it can share the map with the parameters.
    values["preset index"] = (float) p.currentPresetIndex();
    return values;
}
} // namespace

using FaceCommands = FaceTest;

TEST_F (FaceCommands, EveryKeyDoesWhatItSaysAndUndoRedoKeepTheListenChoice)
{
    struct Case
    {
        int key;
        std::function<void()> arrange;
        std::function<bool()> done;  // the key's effect
        const char* undoName;        // null: no undo step
    };
    // A tolerance of 1.0e-4 covers values like -7.9 that have no exact float.
    const auto is = [this] (const char* id, float v) { return [this, id, v] { return std::abs (plain (id) - v) < 1.0e-4f; }; };
    const auto from = [this] (const char* id, float v) { return [this, id, v] { setPlain (id, v); }; };
    // Shift is read from the framework's modifier keys at the click.
    const auto withShift = [] (std::function<void()> arrange) {
        // Shift is set after the arrange step so it cannot affect that setup; it is cleared again
        // right after the click.
        return [arrange] { arrange(); juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier); };
    };
    const auto presetName = [] (int i) { return juce::String ("Preset ") + factoryPresets()[(size_t) i].name; };

    // With Shift the target moves 0.1 instead of 1, e.g. -8 to -7.9. Preset keys wrap around:
    // previous from 0 gives 14 and next from 14 gives 0. For Recall B, B holds the copied -3 while
    // the current ceiling is -6.
    const Case cases[] = {
        { Face::keyClear, from ("style", 2), is ("style", 0), "Style" },
        { Face::keyPunch, from ("style", 0), is ("style", 1), "Style" },
        { Face::keyDense, from ("style", 1), is ("style", 2), "Style" },
        { Face::keyMaster, from ("quality", 1), is ("quality", 0), "Quality" },
        { Face::keyLive, from ("quality", 0), is ("quality", 1), "Quality" },
        { Face::keySmooth, from ("curve", 1), is ("curve", 0), "Curve" },
        { Face::keyConverter, from ("curve", 0), is ("curve", 1), "Curve" },
        { Face::keyDitherOff, from ("dither", 1), is ("dither", 0), "Dither" },
        { Face::keyDither24, from ("dither", 2), is ("dither", 1), "Dither" },
        { Face::keyDither16, from ("dither", 0), is ("dither", 2), "Dither" },
        { Face::keyBypass, from ("bypass", 0), is ("bypass", 1), "Bypass" },
        { Face::keyBypass, from ("bypass", 1), is ("bypass", 0), "Bypass" },
        { Face::keyContain, from ("contain", 0), is ("contain", 1), "Contain" },
        { Face::keyNoiseShaping, from ("noise_shaping", 1), is ("noise_shaping", 0), "Noise shaping" },
        { Face::keyCodecMargin, from ("codec_margin_auto", 0), is ("codec_margin_auto", 1), "Codec margin" },
        { Face::keyTargetUp, from ("target_value", -8), is ("target_value", -7), "Target" },
        { Face::keyTargetDown, from ("target_value", -8), is ("target_value", -9), "Target" },
        { Face::keyTargetUp, withShift (from ("target_value", -8)), is ("target_value", -7.9f), "Target" },
        { Face::keyTargetDown, withShift (from ("target_value", -8)), is ("target_value", -8.1f), "Target" },
        { Face::keyPreviousPreset, [this] { processor.applyFactoryPreset (0); },
          [this] { return processor.currentPresetIndex() == 14 && plain ("target_value") == -16.0f; }, nullptr },
        { Face::keyNextPreset, [this] { processor.applyFactoryPreset (14); },
          [this] { return processor.currentPresetIndex() == 0 && plain ("style") == 1.0f; }, nullptr },
        { Face::keyNextPreset, [this] { processor.applyFactoryPreset (6); },
          [this] { return processor.currentPresetIndex() == 7 && plain ("style") == 2.0f; }, nullptr },
        { Face::keySlotB, [this] { setPlain ("ceiling", -3); processor.copyToOtherSlot(); setPlain ("ceiling", -6); },
          is ("ceiling", -3), "Recall B" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (Face::keyName (c.key));
        c.arrange();
        flush();
        // Clearing the history makes the step read afterwards this key's own.
        processor.undoManager.clearUndoHistory();
        processor.setListenMode (0);
        const auto before = settingsOf (processor);

        key (c.key).onClick();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        flush();
        EXPECT_TRUE (c.done());
        const auto after = settingsOf (processor);

        // Preset steps are named after the preset they apply.
        const juce::String name = c.undoName != nullptr ? juce::String (c.undoName)
                                : c.key == Face::keyPreviousPreset || c.key == Face::keyNextPreset
                                    ? presetName (processor.currentPresetIndex())
                                    : juce::String();
        // Keys with no step name must leave nothing to undo.
        if (name.isEmpty())
        {
            EXPECT_FALSE (processor.undoManager.canUndo());
            continue;
        }
        EXPECT_EQ (undoName(), name);

        // Listening chosen after the step stays through undo and redo.
        key (Face::keyDelta).onClick();
        face->undo();
        EXPECT_EQ (settingsOf (processor), before);
        EXPECT_EQ (processor.listenMode(), 2);
        face->redo();
        EXPECT_EQ (settingsOf (processor), after);
        EXPECT_EQ (processor.listenMode(), 2);
    }
}

TEST_F (FaceCommands, TheRedoKeyBringsBackWhatTheUndoKeyTookAway)
{
    setPlain ("ceiling", -2.0f);
    flush();
    processor.undoManager.clearUndoHistory();
    key (Face::keyDense).onClick();
    key (Face::keyUnity).onClick();

    // Unity changes only the listen mode and makes no step, so undo takes back Dense: style goes
    // from 2 to 1, and redo restores 2 while listen stays 1.
    key (Face::keyUndo).onClick();
    EXPECT_FLOAT_EQ (plain ("style"), 1.0f);
    key (Face::keyRedo).onClick();
    EXPECT_FLOAT_EQ (plain ("style"), 2.0f);
    EXPECT_EQ (processor.listenMode(), 1);
}

TEST_F (FaceCommands, SlotKeysRecallTheOtherSlotOnlyAndCopyOpensNoStep)
{
    setPlain ("release", 30.0f);
    flush();
    processor.undoManager.clearUndoHistory();

    key (Face::keySlotA).onClick(); // A is current: nothing happens
    flush();
    EXPECT_FLOAT_EQ (plain ("release"), 30.0f);
    EXPECT_FALSE (processor.undoManager.canUndo());

    key (Face::keyCopy).onClick();
    flush();
    // Copying to the other slot changes no current value, so it leaves nothing to undo.
    EXPECT_FALSE (processor.undoManager.canUndo());

    // A now holds 70 and B the copied 30; recalling B gives 30, and recalling A brings 70 back.
    setPlain ("release", 70.0f);
    key (Face::keySlotB).onClick();
    EXPECT_FLOAT_EQ (plain ("release"), 30.0f);
    EXPECT_EQ (undoName(), "Recall B");
    key (Face::keySlotA).onClick();
    EXPECT_FLOAT_EQ (plain ("release"), 70.0f);
    EXPECT_EQ (undoName(), "Recall A");
}

TEST_F (FaceCommands, LearnDriveStartsAndStopsTheSearch)
{
    ASSERT_FALSE (processor.learnActive.load());
    key (Face::keyLearnDrive).onClick();
    EXPECT_TRUE (processor.learnActive.load());
    key (Face::keyLearnDrive).onClick();
    EXPECT_FALSE (processor.learnActive.load());
    key (Face::keyLearnDrive).onClick();
    EXPECT_TRUE (processor.learnActive.load());
    // The fourth click leaves the search off again, as the test found it.
    key (Face::keyLearnDrive).onClick();
}

TEST_F (FaceCommands, TheAdvancedKeyTogglesThePanelAndItsCloseKeyClosesIt)
{
    ASSERT_FALSE (face->advancedOpen);
    key (Face::keyAdvanced).onClick();
    EXPECT_TRUE (face->advancedOpen);
    key (Face::keyAdvanced).onClick();
    EXPECT_FALSE (face->advancedOpen);
    key (Face::keyAdvanced).onClick();
    key (Face::keyCloseAdvanced).onClick();
    EXPECT_FALSE (face->advancedOpen);
    // The close key on a panel already closed leaves it closed.
    key (Face::keyCloseAdvanced).onClick();
    EXPECT_FALSE (face->advancedOpen);
}

TEST_F (FaceCommands, ListenKeysSetTheirModeWithoutToggling)
{
    processor.undoManager.clearUndoHistory();
    // Mode 1 is clicked twice to show that a listen key sets its mode rather than toggling it.
    for (const int mode : { 1, 1, 2, 0 })
    {
        key (Face::keyNormal + mode).onClick();
        EXPECT_EQ (processor.listenMode(), mode);
    }
    flush();
    // Listen keys make no undo step, even after a flush.
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_FALSE (key (Face::keyCodec).isEnabled());
}

TEST_F (FaceCommands, ThePresetAndTargetKeysOpenTheirMenus)
{
    quietXErrors();
    // Menus open only from a window on the desktop.
    parent.addToDesktop (0);
    parent.setVisible (true);
    for (const int k : { Face::keyPreset, Face::keyTarget })
    {
        SCOPED_TRACE (Face::keyName (k));
        key (k).onClick();
        // True shows a menu was open, and closes it before the next key.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    }
    parent.removeFromDesktop();
}
