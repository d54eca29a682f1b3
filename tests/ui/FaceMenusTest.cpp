/*
 * Tests the face's preset and target popup menus: which items the built menus hold, with their
 * ids, texts, enabled state and ticks, and what choosing an id does to the parameters and the undo
 * history. Menu ids are the preset index or target kind plus one, while 0 and negative results
 * leave everything as it was. Further checks cover handlers called after the face is destroyed,
 * and whether a shown menu takes its parent's look and feel.
 */
#include "FaceTestFixture.h"

#include "corvane/glass/GlassLookAndFeel.h"
#include "processor/FactoryPresets.h"
#include "support/QuietXErrors.h"
#include "ui/NumberFormat.h"

#include <vector>

using namespace pelorbank::processor;

using pelorbank::ui::Face;

namespace
{
// What one menu item shows: its id, text, enabled state and tick.
struct Shown
{
    int id;
    juce::String text;
    bool enabled, ticked;
};

// Collects the menu's items in menu order using the iterator with its default settings.
std::vector<Shown> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Shown> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

// Ids of the ticked items; exactly one is expected for a menu with a current choice.
std::vector<int> tickedIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& item : itemsOf (menu))
        if (item.ticked)
            ids.push_back (item.id);
    return ids;
}
} // namespace

using FaceMenus = FaceTest;

TEST_F (FaceMenus, PresetMenuListsEveryPresetWithItsTagAndTargetAndTicksTheCurrentOne)
{
    // Preset index 7 should tick id 8, since ids are the index plus one.
    processor.applyFactoryPreset (7);
    const auto items = itemsOf (face->buildPresetMenu());
    ASSERT_EQ (items.size(), (size_t) numFactoryPresets);

    for (int i = 0; i < numFactoryPresets; ++i)
    {
        EXPECT_EQ (items[(size_t) i].id, i + 1);
        EXPECT_TRUE (items[(size_t) i].enabled);
        EXPECT_EQ (items[(size_t) i].ticked, i == 7);
    }
    // Each text is the preset's name, spacing, then its tag and target written with the face's
    // minus sign.
    EXPECT_EQ (items[0].text, "Club master -8    CLUB " + pelorbank::ui::minusSign + "8");
    EXPECT_EQ (items[3].text, "Hip-hop master -8    HIP-HOP " + pelorbank::ui::minusSign + "8");
    EXPECT_EQ (items[7].text, "EDM master -6    EDM " + pelorbank::ui::minusSign + "6");
    EXPECT_EQ (items[14].text, "Spoken word -16    VOICE " + pelorbank::ui::minusSign + "16");

    processor.applyFactoryPreset (14);
    EXPECT_EQ (tickedIds (face->buildPresetMenu()), std::vector<int> { 15 });
}

TEST_F (FaceMenus, ChoosingAPresetAppliesItAndDismissingChangesNothing)
{
    processor.applyFactoryPreset (2);
    flush();
    processor.undoManager.clearUndoHistory();

    // A result of 0 is a dismissal: the preset stays at 2 and no undo step is added.
    face->choosePreset (0);
    flush();
    EXPECT_EQ (processor.currentPresetIndex(), 2);
    EXPECT_FALSE (processor.undoManager.canUndo());

    // Result 8 applies preset index 7 as one undo step named after the preset, and brings in that
    // preset's target value.
    face->choosePreset (8);
    EXPECT_EQ (processor.currentPresetIndex(), 7);
    EXPECT_EQ (undoName(), "Preset EDM master -6");
    EXPECT_FLOAT_EQ (plain ("target_value"), -6.0f);
}

TEST_F (FaceMenus, TargetMenuListsTheKindsAndTicksTheRoundedCurrentOne)
{
    setPlain ("target_kind", 2.0f);
    const auto items = itemsOf (face->buildTargetMenu());
    ASSERT_EQ (items.size(), 4u);
    const char* texts[] = { "Off", "Integrated loudness (LUFS)", "Short-term maximum (LUFS)",
                            "PLR (true peak minus integrated, dB)" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (items[(size_t) i].id, i + 1);
        EXPECT_EQ (items[(size_t) i].text, texts[i]);
        EXPECT_TRUE (items[(size_t) i].enabled);
    }
    // Kind 2 ticks id 3, matching the kind + 1 rule checked for the other kinds below.
    EXPECT_EQ (tickedIds (face->buildTargetMenu()), std::vector<int> { 3 });

    for (const int kind : { 0, 1, 3 })
    {
        setPlain ("target_kind", (float) kind);
        EXPECT_EQ (tickedIds (face->buildTargetMenu()), std::vector<int> { kind + 1 });
    }
}

TEST_F (FaceMenus, ChoosingATargetKindKeepsTheValueOnlyWhereItFits)
{
    struct Case
    {
        int kindBefore;
        float valueBefore;
        int result;
        int kindAfter;
        float valueAfter;
        int steps; // "Target" undo steps left behind: the kind and its value are one
    };
    // Result r picks kind r - 1. For example, the first case goes from kind 1 at -8 to kind 3, and
    // the value becomes 9 because a loudness does not fit a ratio.
    const Case cases[] = {
        { 1, -8.0f, 4, 3, 9.0f, 1 },    // a loudness is no peak-to-loudness ratio
        { 3, 12.0f, 4, 3, 12.0f, 0 },   // chosen again: 12 stays, and nothing changed
        { 3, 9.0f, 2, 1, -8.0f, 1 },    // a ratio is no loudness
        { 3, 5.0f, 3, 2, -6.0f, 1 },
        { 3, -3.0f, 2, 1, -3.0f, 1 },   // -3 is not above -3
        { 0, -2.9f, 2, 1, -8.0f, 1 },   // from off, a value just above -3
        { 1, 7.0f, 1, 0, 7.0f, 1 },     // off keeps the value
        { 3, -1.0f, 0, 3, -1.0f, 0 },   // dismissed
        { 3, -1.0f, -1, 3, -1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.kindBefore << " " << c.valueBefore << " choose " << c.result);
        setPlain ("target_kind", (float) c.kindBefore);
        setPlain ("target_value", c.valueBefore);
        flush();
        // Setup steps are flushed and the history cleared so only the menu choice's steps are
        // counted.
        processor.undoManager.clearUndoHistory();

        face->chooseTarget (c.result);
        flush();
        EXPECT_FLOAT_EQ (plain ("target_kind"), (float) c.kindAfter);
        EXPECT_NEAR (plain ("target_value"), c.valueAfter, 1e-4f);

        const auto steps = processor.undoManager.getUndoDescriptions();
        EXPECT_EQ (steps.size(), c.steps);
        for (const auto& step : steps)
            EXPECT_EQ (step, "Target");

        // The kind and the value it brings are one step: one undo restores both.
        if (c.steps == 1)
        {
            face->undo();
            EXPECT_FLOAT_EQ (plain ("target_kind"), (float) c.kindBefore);
            EXPECT_NEAR (plain ("target_value"), c.valueBefore, 1e-4f);
            EXPECT_FALSE (processor.undoManager.canUndo());
        }
    }
}

TEST_F (FaceMenus, MenuChoicesArrivingAfterTheFaceHasGoneDoNothing)
{
    processor.applyFactoryPreset (1);
    setPlain ("target_kind", 1.0f);
    // The handlers are taken while the face lives and called after it is destroyed, as a menu
    // closing late would call them.
    const auto preset = face->presetMenuHandler();
    const auto target = face->targetMenuHandler();

    // While the face lives the handlers act.
    preset (3);
    EXPECT_EQ (processor.currentPresetIndex(), 2);

    face.reset();
    preset (6);
    target (4);
    EXPECT_EQ (processor.currentPresetIndex(), 2);
    EXPECT_FLOAT_EQ (plain ("target_kind"), 1.0f);
}

TEST_F (FaceMenus, FaceMenusOpenUnderTheirKeyInTheWindowsLook)
{
    // Shows a menu on a real desktop window, with the glass look and feel set on the parent.
    quietXErrors();
    corvane::glass::GlassLookAndFeel glass;
    parent.setLookAndFeel (&glass);
    parent.addToDesktop (0);
    parent.setVisible (true);

    for (const int k : { Face::keyPreset, Face::keyTarget })
    {
        SCOPED_TRACE (Face::keyName (k));
        // The menu opens asynchronously; the desktop is searched for its window next.
        k == Face::keyPreset ? face->showPresetMenu() : face->showTargetMenu();

        // The menu's window is the desktop component that is neither the parent nor a tooltip.
        juce::Component* menuWindow = nullptr;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &parent && c->isCurrentlyModal (false))
                menuWindow = c;
        ASSERT_NE (menuWindow, nullptr);
        EXPECT_EQ (&menuWindow->getLookAndFeel(), &glass);
        // Returns true only if a menu was open, and closes it before the next key is tried.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    }

    // The parent leaves the desktop and drops the local look and feel before that object is
    // destroyed at the end of the test.
    parent.removeFromDesktop();
    parent.setLookAndFeel (nullptr);
}
