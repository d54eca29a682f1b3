/*
 * Tests how the face turns parameters into texts and typed texts into parameters, driven through
 * the FaceTest fixture's setPlain, plain, knob, param and undoName helpers. Each edit opens with
 * beginValueEdit or a hit's mouse down, receives text through the value editor, and ends by
 * return, finishValueEdit, escape, focus loss, another click, a relayout or the advanced panel
 * closing. The cases pin down number rounding, accepted units and decimal commas, clamping,
 * refused input and the undo names of commits. A listener that saves and reloads the processor at
 * every parameter change checks that a host never keeps a target kind paired with the wrong value.
 */
#include "FaceTestFixture.h"

#include <optional>
#include <vector>

using pelorbank::ui::Face;

namespace
{
// The typographic minus; every sign in the expected texts uses it, and the editor also accepts it
// as typed input (minus + "3.5" gives -3.5).
const juce::String minus = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));

// Types text into the value editor the way a user does: over the selection,
// through the editor's own input limit.
void type (Face& face, const juce::String& text)
{
    // Selecting all first makes the typed text replace the prefilled number instead of joining it.
    face.valueEditor.selectAll();
    // Inserting at the caret runs the text through the editor's own limits, which is why the
    // 33-character case keeps only 32.
    face.valueEditor.insertTextAtCaret (text);
}

// The target's kind and value as a host keeps them: it saves the state at
// every change it is told of, as a host thread may at any moment, and each
// save is read back as a later session would load it.
struct TargetSaves : juce::AudioProcessorListener
{
    // Registers at construction and unregisters at destruction, so only changes made while an
    // instance lives are recorded.
    explicit TargetSaves (pelorbank::processor::PelorbankAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~TargetSaves() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        // A full save and a reload into a fresh processor at each change: if kind and value were
        // set as two separate notifications, a save between them would land in kept as a mixed
        // pair.
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        pelorbank::processor::PelorbankAudioProcessor reader;
        reader.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        // Reads back in plain units through each parameter's own range, so kept can be compared
        // with the numbers the cases use.
        const auto plainOf = [&reader] (const char* id)
        {
            auto& p = *reader.parameters.getParameter (id);
            return p.convertFrom0to1 (p.getValue());
        };
        kept.push_back ({ plainOf ("target_kind"), plainOf ("target_value") });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    pelorbank::processor::PelorbankAudioProcessor& processor;
    std::vector<std::pair<float, float>> kept; // kind, value
};
} // namespace

using ParameterBridge = FaceTest;

TEST_F (ParameterBridge, KnobValueTexts)
{
    struct Case
    {
        int knob;
        float value;
        juce::String text;
    };
    const Case cases[] = {
        { Face::knobDrive, 3.0f, "3.0" },
        { Face::knobDrive, 12.37f, "12.4" },
        { Face::knobCeiling, -1.25f, minus + "1.25 dB" },
        { Face::knobCeiling, -1.2f, minus + "1.2 dB" },
        { Face::knobCeiling, 0.0f, "0.0 dB" },
        { Face::knobCeiling, -0.04f, minus + "0.04 dB" },
        { Face::knobRelease, 50.0f, "1.00 s" },
        { Face::knobRelease, 100.0f, "3.16 s" },
        { Face::knobRelease, 0.0f, "0.32 s" },
        { Face::knobAttack, 0.3f, "0.3 ms" },
        { Face::knobPunch, 49.6f, "50 %" },
        { Face::knobLink, 75.0f, "75 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << knob (c.knob).row->id() << " " << c.value);
        // The parameter is set first because the knob's text is read from the parameter, not
        // passed in.
        setPlain (knob (c.knob).row->id(), c.value);
        EXPECT_EQ (Face::knobValueText (knob (c.knob)), c.text);
        // The knob shows the parameter's text whatever value it is asked about.
        EXPECT_EQ (knob (c.knob).knob.getTextFromValue (0.123), c.text);
    }
}

TEST_F (ParameterBridge, TypedValues)
{
    struct Case
    {
        int hit;
        juce::String typed;
        std::optional<float> expected; // empty: nothing is set
    };
    // Thirty spaces plus "27" make exactly 32 characters and are accepted; one more space pushes
    // the final 7 past the limit, leaving "2".
    const juce::String spaces30 = juce::String::repeatedString (" ", 30);
    const Case cases[] = {
        { Face::knobDrive, "12.3", 12.3f },
        { Face::knobDrive, "3 dB", 3.0f },
        { Face::knobDrive, "3DB", 3.0f },
        { Face::knobDrive, "45", 30.0f },
        { Face::knobDrive, spaces30 + "27", 27.0f },       // 32 characters
        { Face::knobDrive, spaces30 + " 27", 2.0f },       // 33: the last is refused
        { Face::knobDrive, "2,5", 2.5f },                  // a lone comma is the decimal mark
        { Face::knobDrive, ",5", 0.5f },
        { Face::knobDrive, "+4.", 4.0f },
        { Face::knobDrive, "1.234,5", std::nullopt },     // two marks: which one is the decimal?
        { Face::knobDrive, "1,2,3", std::nullopt },
        { Face::knobDrive, "3 ms", std::nullopt },        // not the drive's unit
        { Face::knobDrive, "3 4", std::nullopt },
        { Face::knobDrive, "1e3", std::nullopt },
        { Face::knobCeiling, "-0,5", -0.5f },
        { Face::knobCeiling, "-1,2", -1.2f },
        { Face::knobCeiling, minus + "3.5", -3.5f },
        { Face::knobCeiling, "-2 dBTP", -2.0f },
        { Face::knobCeiling, "5", 0.0f },
        { Face::knobCeiling, "-", std::nullopt },
        { Face::knobCeiling, ".", std::nullopt },
        { Face::knobCeiling, "- 3", std::nullopt },
        { Face::knobCeiling, "", std::nullopt },
        { Face::knobCeiling, "   ", std::nullopt },
        { Face::knobCeiling, "abc", std::nullopt },
        { Face::knobCeiling, "dB", std::nullopt },
        { Face::knobCeiling, "dB -3", std::nullopt },
        { Face::knobRelease, "1.5", 67.6f },
        { Face::knobRelease, "1,5", 67.6f },
        { Face::knobRelease, "1500", 67.6f },
        { Face::knobRelease, "800ms", 40.3f },
        { Face::knobRelease, "800 MS", 40.3f },
        { Face::knobRelease, "2 s", 80.1f },
        { Face::knobRelease, "20 s", 100.0f },           // seconds as typed, then clamped
        { Face::knobRelease, "5 ms", 0.0f },             // milliseconds as typed, then clamped
        { Face::knobRelease, "0", std::nullopt },
        { Face::knobRelease, "-2", std::nullopt },
        { Face::knobRelease, "1.5 sec", std::nullopt },
        { Face::knobRelease, "100", 0.0f },
        { Face::knobAttack, "5.5 ms", 5.5f },
        { Face::knobAttack, "0,5", 0.5f },
        { Face::knobAttack, "0.05", 0.1f },
        { Face::knobAttack, "1 s", std::nullopt },
        { Face::knobPunch, "70 %", 70.0f },
        { Face::knobPunch, "1e3", std::nullopt },
        { Face::knobPunch, "70 dB", std::nullopt },
        { Face::knobLink, "-20", 0.0f },
        { Face::knobLink, "35%", 35.0f },
        { Face::hitTarget, "-9.26", -9.3f },
        { Face::hitTarget, "-9,5 LUFS", -9.5f },
        { Face::hitTarget, "9 LU", 9.0f },                // a PLR target is a ratio
        { Face::hitTarget, "-45", -30.0f },
        { Face::hitTarget, "100", 30.0f },
        { Face::hitTarget, minus + "6", -6.0f },
        { Face::hitTarget, "-6 %", std::nullopt },
    };

    // The lookup depends on the hit indexes following this order, with the target hit last.
    const char* const ids[] = { "drive", "ceiling", "release", "punch", "link", "attack", "target_value" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "hit " << c.hit << " typed '" << c.typed << "'");
        const char* id = ids[c.hit];
        // Every case starts from the parameter's default, so no case's commit carries into the
        // next.
        setPlain (id, param (id).convertFrom0to1 (param (id).getDefaultValue()));
        const float before = plain (id);
        // An empty history lets a refused entry be checked by canUndo staying false.
        processor.undoManager.clearUndoHistory();

        face->beginValueEdit (c.hit);
        type (*face, c.typed);
        face->valueEditor.onReturnKey();

        EXPECT_EQ (face->editingIndex, -1);
        EXPECT_FALSE (face->valueEditor.isVisible());
        if (c.expected.has_value())
        {
            EXPECT_NEAR (plain (id), *c.expected, 1.0e-4f);
            const juce::String name = c.hit == Face::hitTarget ? "Target" : knob (c.hit).row->displayName();
            // The undo name is checked only when the value really moved, since a commit that
            // changes nothing may add no step.
            if (std::abs (*c.expected - before) > 1.0e-4f)
                EXPECT_EQ (undoName(), name);
        }
        else
        {
            EXPECT_EQ (plain (id), before);
            EXPECT_FALSE (processor.undoManager.canUndo());
        }
    }
}

TEST_F (ParameterBridge, TypingATargetWhileItIsOffSwitchesItOn)
{
    // Kind 0 is the switched-off target; the editor still opens on the stored value, shown as
    // "-8.0".
    setPlain ("target_kind", 0.0f);
    face->beginValueEdit (Face::hitTarget);
    EXPECT_EQ (face->valueEditor.getText(), "-8.0");
    type (*face, "-10");
    face->finishValueEdit (true);
    EXPECT_FLOAT_EQ (plain ("target_value"), -10.0f);
    EXPECT_FLOAT_EQ (plain ("target_kind"), 1.0f);
}

TEST_F (ParameterBridge, AHostSavingWhileTheTargetChangesKeepsItsKindAndValueTogether)
{
    struct Case
    {
        const char* action;
        float kindBefore, valueBefore;
        void (*act) (Face&);
        float kindAfter, valueAfter;
    };
    // Each case lists the pair before and after; "PLR chosen at -8 LUFS" moves kind 1, -8 to kind
    // 3, 9, so a save of kind 3 with -8 would fail.
    const Case cases[] = {
        { "TARGET DOWN while off", 0, -8, [] (Face& f) { f.keys[Face::keyTargetDown].onClick(); }, 1, -9 },
        { "typed while off", 0, -8, [] (Face& f) { f.beginValueEdit (Face::hitTarget); type (f, "-10"); f.finishValueEdit (true); }, 1, -10 },
        { "PLR chosen at -8 LUFS", 1, -8, [] (Face& f) { f.chooseTarget (4); }, 3, 9 },
        { "Integrated chosen at 9 LU", 3, 9, [] (Face& f) { f.chooseTarget (2); }, 1, -8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        setPlain ("target_kind", c.kindBefore);
        setPlain ("target_value", c.valueBefore);
        flush();

        // Attached only after setup and flush, so kept holds saves made by the action alone.
        TargetSaves host (processor);
        c.act (*face);
        EXPECT_FLOAT_EQ (plain ("target_kind"), c.kindAfter);
        EXPECT_FLOAT_EQ (plain ("target_value"), c.valueAfter);

        // At least one save must have happened, or the loop below would pass without checking
        // anything.
        ASSERT_FALSE (host.kept.empty());
        for (const auto& [kind, value] : host.kept)
        {
            // Each kept pair must match one whole state, all before or all after.
            const bool before = kind == c.kindBefore && value == c.valueBefore;
            const bool after = kind == c.kindAfter && value == c.valueAfter;
            EXPECT_TRUE (before || after) << "a save kept kind " << kind << " with value " << value;
        }
    }
}

TEST_F (ParameterBridge, OpeningTheEditorShowsTheBareNumberAllSelected)
{
    setPlain ("ceiling", -1.25f);
    face->layout (1.5f);
    face->beginValueEdit (Face::knobCeiling);

    EXPECT_EQ (face->editingIndex, Face::knobCeiling);
    EXPECT_TRUE (face->valueEditor.isVisible());
    // The editor shows the bare number with an ASCII hyphen and no unit, all five characters
    // selected so typing replaces it.
    EXPECT_EQ (face->valueEditor.getText(), "-1.25");
    EXPECT_EQ (face->valueEditor.getHighlightedRegion(), juce::Range<int> (0, 5));
    // Hit 1 at 1.5 is (462, 924, 102, 24), grown by a pixel.
    EXPECT_EQ (face->valueEditor.getBounds(), juce::Rectangle<int> (461, 923, 104, 26));

    // Escape closes the edit without writing anything back.
    face->valueEditor.onEscapeKey();
    EXPECT_EQ (face->editingIndex, -1);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.25f);
}

TEST_F (ParameterBridge, ClickingAnotherValueCommitsThePendingOneFirst)
{
    setPlain ("drive", 4.0f);
    face->hits[Face::knobCeiling].onMouseDown();
    type (*face, "-3");

    // Pressing another value commits the pending ceiling edit, under the undo name "Ceiling",
    // before the drive edit opens on "4.0".
    face->hits[Face::knobDrive].onMouseDown();
    EXPECT_FLOAT_EQ (plain ("ceiling"), -3.0f);
    EXPECT_EQ (undoName(), "Ceiling");
    EXPECT_EQ (face->editingIndex, Face::knobDrive);
    EXPECT_EQ (face->valueEditor.getText(), "4.0");
}

TEST_F (ParameterBridge, ALateFocusLossCommitsOnlyTheEditThatLostIt)
{
    setPlain ("drive", 4.0f);
    face->beginValueEdit (Face::knobCeiling);
    type (*face, "-3");

    // The ceiling edit loses the focus; the framework reports it only after
    // the click on the drive value has already opened the next edit.
    face->valueEditor.focusLost (juce::Component::focusChangedByMouseClick);
    // The drive edit opens before the ceiling edit's focus loss is delivered, as a framework may
    // order the two.
    face->beginValueEdit (Face::knobDrive);
    type (*face, "9");
    // This late callback commits the ceiling's -3 only; the drive edit stays open and drive keeps
    // 4.
    face->valueEditor.onFocusLost();

    EXPECT_FLOAT_EQ (plain ("ceiling"), -3.0f);
    EXPECT_EQ (face->editingIndex, Face::knobDrive);
    EXPECT_FLOAT_EQ (plain ("drive"), 4.0f);

    // A loss during the open edit commits it.
    face->valueEditor.focusLost (juce::Component::focusChangedByMouseClick);
    // Now the loss belongs to the open drive edit, which commits 9 and closes.
    face->valueEditor.onFocusLost();
    EXPECT_EQ (face->editingIndex, -1);
    EXPECT_FLOAT_EQ (plain ("drive"), 9.0f);
}

TEST_F (ParameterBridge, ResizingOrClosingThePanelCancelsTyping)
{
    face->beginValueEdit (Face::knobCeiling);
    type (*face, "-6");
    // A relayout closes the edit without committing: the ceiling stays at the -1 it had before
    // typing.
    face->layout (1.25f);
    EXPECT_EQ (face->editingIndex, -1);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.0f);

    face->setAdvancedOpen (true);
    face->beginValueEdit (Face::knobAttack);
    type (*face, "5");
    // Closing the advanced panel likewise drops the attack edit, leaving attack at 0.3.
    face->setAdvancedOpen (false);
    EXPECT_EQ (face->editingIndex, -1);
    EXPECT_FLOAT_EQ (plain ("attack"), 0.3f);
}

TEST_F (ParameterBridge, ChoiceIndexAndStyleIndex)
{
    // A null parameter reads as choice 0, and styleIndex falls back to 0 once styleParam is
    // cleared.
    EXPECT_EQ (Face::choiceIndex (nullptr), 0);
    setPlain ("dither", 2.0f);
    EXPECT_EQ (Face::choiceIndex (face->ditherParam), 2);
    setPlain ("style", 0.0f);
    EXPECT_EQ (face->styleIndex(), 0);
    face->styleParam = nullptr;
    EXPECT_EQ (face->styleIndex(), 0);
}

TEST_F (ParameterBridge, AnUntouchedValueCommitsNothing)
{
    // The texts are rounded: 12.37 dB shows as 12.4, 57.3 % as 1.18 s.
    setPlain ("drive", 12.37f);
    setPlain ("release", 57.3f);
    flush();
    processor.undoManager.clearUndoHistory();

    face->beginValueEdit (Face::knobDrive);
    EXPECT_EQ (face->valueEditor.getText(), "12.4");
    // Returning the unchanged text keeps 12.37 rather than writing the rounded 12.4, and records
    // no undo step.
    face->valueEditor.onReturnKey();
    face->beginValueEdit (Face::knobRelease);
    // Release 57.3 % is shown in seconds as 1.18; finishing with it untouched leaves 57.3.
    EXPECT_EQ (face->valueEditor.getText(), "1.18");
    face->finishValueEdit (true);

    EXPECT_FLOAT_EQ (plain ("drive"), 12.37f);
    EXPECT_FLOAT_EQ (plain ("release"), 57.3f);
    EXPECT_FALSE (processor.undoManager.canUndo());

    setPlain ("target_value", -0.04f);
    face->beginValueEdit (Face::hitTarget);
    // -0.04 rounds to one decimal without a sign, the same way the readouts show it.
    EXPECT_EQ (face->valueEditor.getText(), "0.0");
}
