/*
 * Exercises the processor's preset, A/B-slot and undo machinery through its public calls and
 * checks the resulting parameter values. Helpers read plain values and snapshot every ranged
 * parameter into an ID-keyed map, so two snapshots compare with a single ==. A knob change is
 * mimicked as a named undo step whose value is still pending. An independent table of the fifteen
 * factory presets is compared field by field against factoryPresets(). Most tests follow a fixed
 * order of apply, change, undo and redo, and assert the undo description after each step.
 */
#include "processor/PelorbankAudioProcessor.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace pelorbank::processor;

namespace
{
float valueOf (const PelorbankAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

std::map<std::string, float> allValues (const PelorbankAudioProcessor& p)
{
    // Only ranged parameters enter the map. Because std::map is ordered by ID, two snapshots are
    // equal exactly when they hold the same IDs with equal values.
    std::map<std::string, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->paramID.toStdString()] = valueOf (p, ranged->paramID.toRawUTF8());
    return values;
}

// What the face does for a knob: a named step, then the change as a gesture.
// Nothing flushes it into the tree; the next named step must.
void userChange (PelorbankAudioProcessor& p, const char* stepName, const char* id, float plainValue)
{
    // Opens a transaction named stepName, so a later undo shows the following change under that
    // description, as the undo tests check with "Drive".
    p.undoManager.beginNewTransaction (stepName);
    p.setParameterPlain (id, plainValue);
}

void setAll (PelorbankAudioProcessor& p, const std::map<std::string, float>& values)
{
    // Each value is set without opening a transaction, in the map's ID order.
    for (const auto& [id, value] : values)
        p.setParameterPlain (id, value);
}

// One expected preset. style is the choice index; release, punch and link are percentages; attack
// is in milliseconds; target is the value expectPresetApplied pairs with target_kind 1.
struct PresetRow
{
    const char* name;
    const char* tag;
    int style;
    float release, attack, punch, link, target;
};

// Written out independently of the processor's table so that a typo there shows.
const PresetRow expectedPresets[] = {
    { "Club master -8", "CLUB", 1, 50, 0.3f, 50, 75, -8 },
    { "Trap master -7", "TRAP", 1, 45, 0.3f, 60, 75, -7 },
    { "Trap master -6", "TRAP", 2, 45, 0.3f, 55, 75, -6 },
    { "Hip-hop master -8", "HIP-HOP", 1, 55, 0.3f, 50, 75, -8 },
    { "Boom bap master -9", "BOOM BAP", 1, 60, 0.3f, 45, 80, -9 },
    { "R&B master -9", "R&B", 1, 60, 0.5f, 40, 75, -9 },
    { "Pop master -8", "POP", 1, 55, 0.3f, 45, 75, -8 },
    { "EDM master -6", "EDM", 2, 45, 0.3f, 55, 75, -6 },
    { "EDM master -5", "EDM", 2, 40, 0.3f, 60, 75, -5 },
    { "Rock master -8", "ROCK", 1, 55, 0.3f, 45, 90, -8 },
    { "Transparent master -10", "CLEAR", 0, 60, 0.3f, 50, 75, -10 },
    { "Lo-fi master -11", "LO-FI", 0, 70, 0.5f, 50, 75, -11 },
    { "Acoustic master -12", "ACOUSTIC", 0, 65, 0.5f, 40, 75, -12 },
    { "Streaming master -14", "STREAM", 0, 55, 0.3f, 50, 75, -14 },
    { "Spoken word -16", "VOICE", 0, 60, 0.5f, 50, 100, -16 },
};

void expectPresetApplied (const PelorbankAudioProcessor& p, const PresetRow& row)
{
    // Checks the fields every row shares (ceiling -1 dBTP, curve 1, contain on, target_kind 1) and
    // the row's own values. The continuous fields are compared within 1e-4, while the choice and
    // toggle values must match exactly.
    EXPECT_EQ (valueOf (p, "style"), row.style);
    EXPECT_NEAR (valueOf (p, "ceiling"), -1.0f, 1e-4f);
    EXPECT_NEAR (valueOf (p, "release"), row.release, 1e-4f);
    EXPECT_NEAR (valueOf (p, "attack"), row.attack, 1e-4f);
    EXPECT_NEAR (valueOf (p, "punch"), row.punch, 1e-4f);
    EXPECT_NEAR (valueOf (p, "link"), row.link, 1e-4f);
    EXPECT_EQ (valueOf (p, "curve"), 1.0f);
    EXPECT_EQ (valueOf (p, "contain"), 1.0f);
    EXPECT_EQ (valueOf (p, "target_kind"), 1.0f);
    EXPECT_NEAR (valueOf (p, "target_value"), row.target, 1e-4f);
}

// Values unlike any preset for everything a preset sets.
const std::map<std::string, float> scrambledPresetFields = {
    { "style", 0 },     { "ceiling", -5.5f }, { "release", 3 },       { "attack", 7.5f },        { "punch", 99 },
    { "link", 12 },     { "curve", 0 },       { "contain", 0 },       { "target_kind", 3 },      { "target_value", 11 },
};

// Values other than the defaults for everything a preset leaves alone.
const std::map<std::string, float> untouchedByPresets = {
    { "drive", 7.25f }, { "codec_margin_auto", 1 }, { "listen", 1 }, { "dither", 2 },
    { "noise_shaping", 1 }, { "quality", 1 },        { "bypass", 1 },
};
} // namespace

TEST (FactoryPresets, EachPresetSetsItsFieldsAndLeavesTheRestAlone)
{
    // Confirms the processor's list and the local table have the same length before rows are
    // matched by index.
    ASSERT_EQ (factoryPresets().size(), std::size (expectedPresets));

    PelorbankAudioProcessor p;
    // These values are set once, before the loop, so they must survive all fifteen presets in
    // turn, not only the first.
    setAll (p, untouchedByPresets);

    for (int i = 0; i < numFactoryPresets; ++i)
    {
        const auto& row = expectedPresets[i];
        SCOPED_TRACE (row.name);
        EXPECT_STREQ (factoryPresets()[(size_t) i].name, row.name);
        EXPECT_STREQ (factoryPresets()[(size_t) i].tag, row.tag);

        // Scrambling first means a preset that failed to set a field would leave a value no preset
        // has. The modified flag confirms the scramble registered before the preset is applied.
        setAll (p, scrambledPresetFields);
        EXPECT_TRUE (p.isPresetModified());

        p.applyFactoryPreset (i);
        expectPresetApplied (p, row);
        EXPECT_EQ (p.currentPresetIndex(), i);
        EXPECT_FALSE (p.isPresetModified());
        // Each preset is one named step, for example "Preset Club master -8" for index 0.
        EXPECT_EQ (p.undoManager.getUndoDescription(), juce::String ("Preset ") + row.name);

        for (const auto& [id, value] : untouchedByPresets)
            EXPECT_EQ (valueOf (p, id.c_str()), value) << id;
    }
}

TEST (FactoryPresets, OutOfRangeIndexesAreClamped)
{
    PelorbankAudioProcessor p;
    // Index 99 clamps to the last preset, 14, and -3 clamps to the first, 0. Each clamped index is
    // applied in full.
    p.applyFactoryPreset (99);
    EXPECT_EQ (p.currentPresetIndex(), 14);
    expectPresetApplied (p, expectedPresets[14]);

    p.applyFactoryPreset (-3);
    EXPECT_EQ (p.currentPresetIndex(), 0);
    expectPresetApplied (p, expectedPresets[0]);
}

TEST (FactoryPresets, OnePresetIsOneUndoStepThatRestoresTheIndex)
{
    PelorbankAudioProcessor p;
    // Traces the undo stack through preset 4, a pending drive change to 9 dB and then preset 13.
    // One undo leaves index 4 with drive 9, so the pending change was committed as its own "Drive"
    // step ahead of the preset's step. A second undo removes that step too.
    p.applyFactoryPreset (4);
    const auto afterFirst = allValues (p);

    // A knob change still waiting for the tree's timer when the preset comes.
    userChange (p, "Drive", "drive", 9.0f);
    p.applyFactoryPreset (13);
    expectPresetApplied (p, expectedPresets[13]);
    EXPECT_EQ (p.currentPresetIndex(), 13);

    p.undoRedo (false);
    EXPECT_EQ (p.currentPresetIndex(), 4);
    auto expected = afterFirst;
    expected["drive"] = 9.0f;
    EXPECT_EQ (allValues (p), expected);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Drive");

    p.undoRedo (false);
    EXPECT_EQ (allValues (p), afterFirst);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Preset Boom bap master -9");

    // Two redos replay the drive step and then preset 13, ending where the preset left off with
    // drive still at 9.
    p.undoRedo (true);
    p.undoRedo (true);
    expectPresetApplied (p, expectedPresets[13]);
    EXPECT_EQ (p.currentPresetIndex(), 13);
    EXPECT_EQ (valueOf (p, "drive"), 9.0f);

    // A change from the host after a preset is not part of the preset's step.
    PelorbankAudioProcessor fresh;
    fresh.applyFactoryPreset (9);
    fresh.setParameterPlain ("drive", 2.0f);
    // The host's setParameterPlain opened no transaction, yet one undo reverts drive to its
    // default 0. Index 9 stays, and the next undo step is still the preset.
    fresh.undoRedo (false);
    EXPECT_EQ (valueOf (fresh, "drive"), 0.0f);
    EXPECT_EQ (fresh.currentPresetIndex(), 9);
    EXPECT_EQ (fresh.undoManager.getUndoDescription(), "Preset Rock master -8");

    // Undoing the very first preset removes the index again: a fresh processor reads 0.
    fresh.undoRedo (false);
    EXPECT_EQ (fresh.currentPresetIndex(), 0);
    // After this undo the state tree has no "preset" property at all, so the 0 read above is the
    // reading for an absent index.
    EXPECT_FALSE (fresh.parameters.state.hasProperty ("preset"));
    EXPECT_FALSE (fresh.undoManager.canUndo());
}

TEST (FactoryPresets, ModifiedFollowsTheComparedFieldsOnly)
{
    PelorbankAudioProcessor p;
    EXPECT_FALSE (p.isPresetModified()); // the defaults are the first preset's settings

    // Preset 5 (R&B -9) followed by drive, target value and dither changes still reads as
    // unmodified, even though -20 LUFS differs from the preset's -9. Those fields are outside the
    // comparison.
    p.applyFactoryPreset (5);
    userChange (p, "Drive", "drive", 12.0f);
    userChange (p, "Target", "target_value", -20.0f);
    userChange (p, "Dither", "dither", 2.0f);
    EXPECT_FALSE (p.isPresetModified());

    // A ceiling only 0.01 dB off the preset's -1 already counts as modified, and undoing it clears
    // the flag again.
    userChange (p, "Ceiling", "ceiling", -0.99f);
    EXPECT_TRUE (p.isPresetModified());
    p.undoRedo (false);
    EXPECT_FALSE (p.isPresetModified());

    // Every other scrambled field differs from preset 5 and, changed alone, marks the preset
    // modified. The two target fields are skipped because the target value is not compared.
    for (const auto& [id, value] : scrambledPresetFields)
    {
        if (id == "target_kind" || id == "target_value")
            continue;
        userChange (p, id.c_str(), id.c_str(), value);
        EXPECT_TRUE (p.isPresetModified()) << id;
        p.undoRedo (false);
        EXPECT_FALSE (p.isPresetModified()) << id;
    }
}

TEST (SetParameterPlain, SnapsIntoRangeAndIgnoresUnknownIdsAndNonFiniteValues)
{
    PelorbankAudioProcessor p;
    // Out-of-range values snap into range and onto the step grid. Ceiling 4 becomes its maximum 0,
    // drive 3.14159 lands on the 0.01 grid at 3.14, and style 7 becomes the last choice, 2.
    p.setParameterPlain ("ceiling", 4.0f);
    EXPECT_EQ (valueOf (p, "ceiling"), 0.0f);
    p.setParameterPlain ("drive", 3.14159f);
    EXPECT_NEAR (valueOf (p, "drive"), 3.14f, 1e-5f);
    p.setParameterPlain ("style", 7.0f);
    EXPECT_EQ (valueOf (p, "style"), 2.0f);

    const auto before = allValues (p);
    // Unknown IDs, NaN and infinity change no parameter at all, so the whole snapshot is
    // unchanged.
    p.setParameterPlain ("no_such_parameter", 1.0f);
    p.setParameterPlain ("drive", std::nanf (""));
    p.setParameterPlain ("ceiling", INFINITY);
    EXPECT_EQ (allValues (p), before);
}

//==============================================================================
TEST (AbCompare, FreshProcessorSwitchesToAnEmptySlotWithoutChangingAnything)
{
    PelorbankAudioProcessor p;
    EXPECT_EQ (p.currentSlot, 0);
    const auto before = allValues (p);

    // A fresh processor sits on slot A. Recalling the never-stored B leaves every value alone and
    // records no undo step.
    p.recallSlot (1);
    EXPECT_EQ (p.currentSlot, 1);
    EXPECT_EQ (allValues (p), before);
    EXPECT_FALSE (p.undoManager.canUndo());

    // Recalling the current slot, or an index past B (clamped to 1), also records nothing.
    p.recallSlot (1); // already there
    p.recallSlot (7); // clamped to B
    EXPECT_EQ (p.currentSlot, 1);
    EXPECT_FALSE (p.undoManager.canUndo());
}

TEST (AbCompare, RecallRestoresEverythingButListenAsOneNamedStep)
{
    PelorbankAudioProcessor p;
    p.applyFactoryPreset (3);
    p.setParameterPlain ("drive", 4.0f);
    const auto onA = allValues (p);

    // Slot A holds preset 3 with drive 4. B starts from those settings, then gets preset 11, the
    // non-preset fields and listen mode 2.
    p.recallSlot (1); // B starts as the current settings
    p.applyFactoryPreset (11);
    for (const auto& [id, value] : untouchedByPresets)
        userChange (p, id.c_str(), id.c_str(), value);
    p.setListenMode (2);
    const auto onB = allValues (p);

    // Recalling A brings back its values and its preset index 3 as one step named "Recall A",
    // except listen, which keeps B's 2.
    p.recallSlot (0);
    EXPECT_EQ (p.currentSlot, 0);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Recall A");
    EXPECT_EQ (p.currentPresetIndex(), 3);
    auto expectedA = onA;
    expectedA["listen"] = 2.0f; // listening is never recalled
    EXPECT_EQ (allValues (p), expectedA);

    // One step: undo gives B's settings back, redo A's.
    p.undoRedo (false);
    EXPECT_EQ (allValues (p), onB);
    EXPECT_EQ (p.currentPresetIndex(), 11);
    p.undoRedo (true);
    EXPECT_EQ (allValues (p), expectedA);

    p.recallSlot (1);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Recall B");
    EXPECT_EQ (allValues (p), onB);
    EXPECT_EQ (p.currentPresetIndex(), 11);
}

TEST (AbCompare, CopyToOtherSlotStoresTheCurrentSettingsThere)
{
    PelorbankAudioProcessor p;
    p.setParameterPlain ("release", 80.0f);
    // copyToOtherSlot writes the current settings, release 80 included, into B while A stays the
    // current slot. The release and link edits that follow land on A.
    p.copyToOtherSlot();
    const auto copied = allValues (p);

    p.setParameterPlain ("release", 20.0f);
    p.setParameterPlain ("link", 10.0f);
    p.recallSlot (1);
    EXPECT_EQ (allValues (p), copied);

    p.recallSlot (0); // A was refreshed when it was left
    EXPECT_EQ (valueOf (p, "release"), 20.0f);
    EXPECT_EQ (valueOf (p, "link"), 10.0f);
}

TEST (AbCompare, RecallingALiveSlotRepreparesForLiveQuality)
{
    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 512);

    // B is stored with quality 1 (Live), and A is set back to Master; the wait polls until the
    // snapshot reports master quality. Recalling B must then bring Live back, which the latency
    // comparison against a processor prepared live from the start confirms.
    p.setParameterPlain ("quality", 1.0f);
    p.copyToOtherSlot();
    p.setParameterPlain ("quality", 0.0f);
    ASSERT_TRUE (test_waits::pumpUntil ([&] { return ! p.snapshotSettings().liveQuality; }));

    p.recallSlot (1);
    EXPECT_EQ (valueOf (p, "quality"), 1.0f);
    EXPECT_TRUE (test_waits::pumpUntil ([&] { return p.snapshotSettings().liveQuality; })); // what the last preparation applied

    PelorbankAudioProcessor live;
    live.setParameterPlain ("quality", 1.0f);
    live.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), live.getLatencySamples());
}

//==============================================================================
TEST (UndoRedo, NeverChangesWhatTheUserListensTo)
{
    PelorbankAudioProcessor p;

    // A step that changed listening as well as the drive.
    p.undoManager.beginNewTransaction ("Drive");
    p.setParameterPlain ("drive", 6.0f);
    p.setParameterPlain ("listen", 1.0f);
    p.flushParameterChanges();

    p.setListenMode (2); // "Delta"
    p.undoRedo (false);
    EXPECT_EQ (valueOf (p, "drive"), 0.0f);
    EXPECT_EQ (p.listenMode(), 2);

    p.undoRedo (true);
    EXPECT_EQ (valueOf (p, "drive"), 6.0f);
    EXPECT_EQ (p.listenMode(), 2);

    // The tree agrees, so a state saved now holds "Delta" too.
    EXPECT_EQ (static_cast<int> (p.parameters.state.getChildWithProperty ("id", "listen").getProperty ("value")), 2);

    // Listening itself is not an undo step.
    p.setListenMode (1);
    p.flushParameterChanges();
    // After the redo drive is 6 again. Switching to listen 1 recorded no step, so this undo takes
    // drive back to 0 and listening stays at 1.
    p.undoRedo (false);
    EXPECT_EQ (valueOf (p, "drive"), 0.0f);
    EXPECT_EQ (p.listenMode(), 1);
}
