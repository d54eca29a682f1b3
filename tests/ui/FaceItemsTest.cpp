/*
 * Tests how the face decides what to repaint. Each of its forty-two items has a signature built
 * from the inputs its painter reads. Each update compares that signature with the item's last one,
 * repaints the items that changed together with any neighbours clipped to their area, and reports
 * their bounds as dirty. The tests change one input at a time and compare signature snapshots.
 * They swap the painters for PaintLog or no-op lambdas to see which items paint, in what order and
 * with what clip. They also check the overlay and panel flags, layout shifts and heap allocation
 * per frame.
 */
#include "FaceTestFixture.h"
#include "support/FacePixels.h"
#include "common/AllocationCounter.h"

#include "ui/EditorCanvas.h"
#include "ui/render/Canvas.h"

#include <set>
#include <string>

using namespace pelorbank::processor;

using pelorbank::ui::Face;

namespace
{
// Snapshots every item's current signature in item order, so comparing two snapshots index by
// index shows which items an input change touched.
std::vector<pelorbank::ui::ItemSignature> signatures (Face& face)
{
    std::vector<pelorbank::ui::ItemSignature> s;
    for (auto& item : face.items)
        s.push_back (item.currentSignature());
    return s;
}

// An undo step with no effect: performing and then undoing it gives the undo manager a redo entry
// without touching any parameter.
struct NothingAction : juce::UndoableAction
{
    bool perform() override { return true; }
    bool undo() override { return true; }
};

// Records which items paint and with which clip; draws nothing.
struct PaintLog
{
    // Replaces every item's painter with one that records its index and clip, so later frames log
    // instead of drawing. The lambdas capture this, so the log must outlive every frame painted
    // through them.
    explicit PaintLog (Face& face)
    {
        for (size_t i = 0; i < face.items.size(); ++i)
            face.items[i].paint = [this, i] (Face::Cv& cv) { painted.push_back ({ static_cast<int> (i), cv.clip }); };
    }

    // Pairs of item index and clip rectangle in the order the items painted; one item can appear
    // more than once in a frame.
    std::vector<std::pair<int, juce::Rectangle<int>>> painted;
};
} // namespace

using FaceItems = FaceTest;

// Every item starts invalid with an empty last signature, which is what makes the first update
// paint them all.
TEST_F (FaceItems, TheItemListHoldsItsFortyTwoItemsInOrder)
{
    ASSERT_EQ (face->items.size(), 42u);
    EXPECT_EQ (face->items[0].bounds, juce::Rectangle<float> (932, 55, 108, 26));
    EXPECT_EQ (face->items[4].bounds, juce::Rectangle<float> (934, 179, 92, 13));
    EXPECT_EQ (face->items[15].bounds, juce::Rectangle<float> (348, -3, 42, 44));
    EXPECT_EQ (face->items[27].bounds, juce::Rectangle<float> (128, 553, 72, 66));
    EXPECT_EQ (face->items[32].bounds, juce::Rectangle<float> (507, 538, 84, 96));
    EXPECT_EQ (face->items[36].bounds, juce::Rectangle<float> (681, 579, 104, 44));
    EXPECT_EQ (face->items[41].bounds, juce::Rectangle<float> (933, 564, 99, 44));
    for (auto& item : face->items)
    {
        EXPECT_FALSE (item.valid);
        EXPECT_TRUE (item.lastSignature.isEmpty());
    }

    // Tests and tables find items by name, so every name is there once.
    std::set<std::string> names;
    for (auto& item : face->items)
        EXPECT_TRUE (names.insert (item.name).second) << "twice: " << item.name;
    EXPECT_EQ (names.count (""), 0u);
    EXPECT_STREQ (face->items[0].name, "num.integrated.value");
    EXPECT_STREQ (face->items[21].name, "hdr.undo");
    EXPECT_STREQ (face->items[41].name, "more.advanced");
}

// A key's or a knob's row names its item: that item is there once and
// covers the key or the dial.
TEST_F (FaceItems, EachKeyAndKnobRowNamesTheItemOverIt)
{
    // Pairs the item name a key or knob row gives with the on-screen bounds of that key or dial.
    struct Control
    {
        const char* item;
        juce::Rectangle<float> bounds;
    };
    std::vector<Control> controls;
    // Every key must have an action, whether or not its row names an item; knob rows are only
    // checked for their item.
    for (int k = 0; k < Face::numKeys; ++k)
    {
        EXPECT_NE (Face::keyRow (k).action, nullptr) << "key " << k << " does nothing";
        controls.push_back ({ Face::keyRow (k).item, face->keyBounds (k) });
    }
    for (const auto& row : Face::knobRows())
        controls.push_back ({ row.item, face->knobBounds (row.knob) });

    int named = 0;
    for (const auto& c : controls)
    {
        // Rows without an item are skipped; the count checked after the loop keeps the test from
        // passing with nothing named at all.
        if (c.item == nullptr)
            continue;
        SCOPED_TRACE (c.item);
        ++named;
        int found = 0;
        for (auto& item : face->items)
            if (std::string (item.name) == c.item)
            {
                ++found;
                // The item must cover the whole control, not merely overlap it, or a change to the
                // control could draw outside its item.
                EXPECT_TRUE (item.bounds.contains (c.bounds));
            }
        EXPECT_EQ (found, 1);
    }
    EXPECT_GT (named, 0);
}

TEST_F (FaceItems, EveryInputAPainterReadsChangesExactlyItsItems)
{
    // An input change and the exact set of item indices whose signatures must differ; an empty set
    // means no painter reads that input.
    struct Case
    {
        const char* what;
        std::function<void (FaceTest&)> change;
        std::set<int> items;
    };
    const Case cases[] = {
        { "integrated", [] (FaceTest& t) { t.processor.integratedLufs = -9.0f; }, { 0, 1 } },
        { "short-term", [] (FaceTest& t) { t.processor.shortTermLufs = -9.0f; }, { 2 } },
        { "momentary", [] (FaceTest& t) { t.processor.momentaryLufs = -9.0f; }, { 3 } },
        { "range", [] (FaceTest& t) { t.processor.loudnessRange = 5.0f; }, { 4 } },
        { "true peak", [] (FaceTest& t) { t.processor.truePeakHoldDb = -1.5f; }, { 5 } },
        { "style", [] (FaceTest& t) { t.setPlain ("style", 2.0f); }, { 5, 16, 24, 26, 27, 28, 29, 30, 31, 32 } },
        { "graph reduction", [] (FaceTest& t) { t.face->grWindowMaxDb = 3.0f; }, { 7 } },
        { "meter reduction", [] (FaceTest& t) { t.face->grMeterDb = 2.0f; }, { 8 } },
        // Nothing measured yet: the integrated items show no distance, so a target change leaves them alone.
        { "target off", [] (FaceTest& t) { t.setPlain ("target_kind", 0.0f); }, { 9, 11, 16 } },
        { "target short-term", [] (FaceTest& t) { t.setPlain ("target_kind", 2.0f); }, { 9, 11 } },
        { "target value", [] (FaceTest& t) { t.setPlain ("target_value", -10.0f); }, { 11, 16 } },
        { "typing the target", [] (FaceTest& t) { t.face->beginValueEdit (Face::hitTarget); }, { 11 } },
        { "typing the drive", [] (FaceTest& t) { t.face->beginValueEdit (Face::knobDrive); }, { 11, 28 } },
        { "typing the release", [] (FaceTest& t) { t.face->beginValueEdit (Face::knobRelease); }, { 11, 30 } },
        { "learning", [] (FaceTest& t) { t.processor.learnState.phase = LearnState::measuring; }, { 13, 14 } },
        // The idle caption shows neither the tries nor the drive.
        { "learn tries", [] (FaceTest& t) { t.processor.learnState.results.push_back (-9.0); }, {} },
        { "drive", [] (FaceTest& t) { t.setPlain ("drive", 6.0f); }, { 28 } },
        { "ceiling", [] (FaceTest& t) { t.setPlain ("ceiling", -3.0f); }, { 16, 29 } },
        { "release", [] (FaceTest& t) { t.setPlain ("release", 20.0f); }, { 16, 30 } },
        { "punch", [] (FaceTest& t) { t.setPlain ("punch", 20.0f); }, { 16, 31 } },
        { "link", [] (FaceTest& t) { t.setPlain ("link", 20.0f); }, { 16, 32 } },
        { "attack", [] (FaceTest& t) { t.setPlain ("attack", 1.0f); }, { 16 } },
        { "curve", [] (FaceTest& t) { t.setPlain ("curve", 0.0f); }, { 16 } },
        { "contain", [] (FaceTest& t) { t.setPlain ("contain", 0.0f); }, { 16 } },
        { "dither", [] (FaceTest& t) { t.setPlain ("dither", 2.0f); }, {} },
        { "noise shaping", [] (FaceTest& t) { t.setPlain ("noise_shaping", 1.0f); }, {} },
        { "slot", [] (FaceTest& t) { t.processor.currentSlot = 1; }, { 18, 19 } },
        { "undo history gone", [] (FaceTest& t) { t.processor.undoManager.clearUndoHistory(); }, { 21 } },
        { "redo history", [] (FaceTest& t) { t.processor.undoManager.perform (new NothingAction()); t.processor.undoManager.undo(); }, { 22 } },
        { "bypass", [] (FaceTest& t) { t.setPlain ("bypass", 1.0f); }, { 24 } },
        { "host bypass", [] (FaceTest& t) { t.processor.hostBypassedPublished = true; }, { 24 } },
        { "listen unity", [] (FaceTest& t) { t.setPlain ("listen", 1.0f); }, { 33, 34 } },
        { "listen codec", [] (FaceTest& t) { t.setPlain ("listen", 3.0f); }, { 33, 36 } },
        { "listen played", [] (FaceTest& t) { t.processor.activeListenMode = 1; }, { 37 } },
        { "unity gain", [] (FaceTest& t) { t.processor.unityGainDb = 1.26f; }, { 37 } },
        { "quality", [] (FaceTest& t) { t.setPlain ("quality", 1.0f); }, { 38, 39 } },
        { "latency", [] (FaceTest& t) { t.processor.setLatencySamples (100); }, { 40 } },
        { "panel", [] (FaceTest& t) { t.face->setAdvancedOpen (true); }, { 41 } },
        { "drive grabbed", [] (FaceTest& t) { t.knob (Face::knobDrive).knob.onDragStart(); }, { 28 } },
        { "link grabbed", [] (FaceTest& t) { t.knob (Face::knobLink).knob.onDragStart(); }, { 32 } },
        { "disabled options", [] (FaceTest& t) { t.key (Face::keyOptions).setEnabled (false); }, { 23 } },
    };

    // Each key paired with the single item whose signature a hover over that key must change.
    const std::pair<int, int> hovered[] = {
        { Face::keyTarget, 9 }, { Face::keyTargetDown, 10 }, { Face::keyTargetUp, 12 }, { Face::keyLearnDrive, 13 },
        { Face::keyPreviousPreset, 15 }, { Face::keyPreset, 16 }, { Face::keyNextPreset, 17 }, { Face::keySlotA, 18 },
        { Face::keySlotB, 19 }, { Face::keyCopy, 20 }, { Face::keyUndo, 21 }, { Face::keyRedo, 22 }, { Face::keyOptions, 23 },
        { Face::keyBypass, 24 }, { Face::keyClear, 25 }, { Face::keyPunch, 26 }, { Face::keyDense, 27 },
        { Face::keyNormal, 33 }, { Face::keyUnity, 34 }, { Face::keyDelta, 35 }, { Face::keyCodec, 36 },
        { Face::keyMaster, 38 }, { Face::keyLive, 39 }, { Face::keyAdvanced, 41 },
    };

    // Each case starts from a fresh processor and face, on factory preset 0.
    struct Rig : FaceTest
    {
        // A FaceTest is a test fixture; with an empty TestBody it can be built as a plain object,
        // one per case. Applying factory preset 0 gives every case the same starting state.
        Rig() { processor.applyFactoryPreset (0); }
        void TestBody() override {}
    };

    // Snapshots the signatures, applies the change, snapshots again and returns the indices that
    // differ. For example, setting integratedLufs to -9 changes indices 0 and 1, giving {0, 1}.
    const auto changedItems = [] (Rig& rig, const std::function<void()>& change) {
        const auto before = signatures (*rig.face);
        change();
        const auto after = signatures (*rig.face);
        std::set<int> changed;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                changed.insert (static_cast<int> (i));
        return changed;
    };

    // A fresh Rig per case, so one case's change never shows up in the next case's set.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        EXPECT_EQ (changedItems (rig, [&] { c.change (rig); }), c.items);
    }

    // The key goes into the lambda by copy: C++17 captures no structured binding.
    for (const auto& [key, item] : hovered)
    {
        SCOPED_TRACE (Face::keyName (key));
        Rig rig;
        // Putting the button into its over state is how a hover is simulated without a mouse.
        EXPECT_EQ (changedItems (rig, [&rig, k = key] { rig.key (k).setState (juce::Button::buttonOver); }), std::set<int> ({ item }));
    }
}
// The first frame paints every item and reports all 42 as dirty. A second frame with nothing
// changed paints nothing. Rendering the static face again invalidates every item once more.
TEST_F (FaceItems, TheFirstFramePaintsEveryItemAndTheSecondNone)
{
    auto canvas = facepixels::blankCanvas (1040, 640);
    PaintLog log (*face);
    std::vector<juce::Rectangle<float>> dirty;

    face->update (canvas, dirty);
    EXPECT_EQ (dirty.size(), 42u);
    std::set<int> painted;
    // A set counts distinct items, so neighbours repainted inside an overlapping item's area are
    // not counted twice.
    for (const auto& p : log.painted)
        painted.insert (p.first);
    EXPECT_EQ (painted.size(), 42u);
    for (auto& item : face->items)
        EXPECT_TRUE (item.valid);

    // Both lists are cleared so the second frame's checks see only what that frame produced.
    log.painted.clear();
    dirty.clear();
    face->update (canvas, dirty);
    EXPECT_TRUE (log.painted.empty());
    EXPECT_TRUE (dirty.empty());

    // A new static face invalidates everything again.
    face->renderStatic (canvas);
    face->update (canvas, dirty);
    EXPECT_EQ (dirty.size(), 42u);
}

TEST_F (FaceItems, AChangedItemRepaintsItsNeighboursOnlyInsideItsOwnArea)
{
    auto canvas = facepixels::blankCanvas (1300, 800); // scale 1.25
    std::vector<juce::Rectangle<float>> dirty;
    face->update (canvas, dirty);
    dirty.clear();

    // Background blue, live red: what the repaint restores shows.
    canvas.background.clear (canvas.background.getBounds(), juce::Colours::blue);
    canvas.live.clear (canvas.live.getBounds(), juce::Colours::red);

    // The log is attached after the first frame, so only the hover's repaint is recorded.
    PaintLog log (*face);
    key (Face::keyCopy).setState (juce::Button::buttonOver); // item 20, 836 -3 42 44
    face->update (canvas, dirty);

    // Items 19 and 21 overlap the copy key's glow margins; each paints once, clipped to item 20.
    const juce::Rectangle<int> area (1045, 0, 53, 52); // floor(836 x 1.25), 0, ceil(878 x 1.25) - 1045, ceil(41 x 1.25)
    ASSERT_EQ (log.painted.size(), 3u);
    EXPECT_EQ (log.painted[0], std::make_pair (19, area));
    EXPECT_EQ (log.painted[1], std::make_pair (20, area));
    EXPECT_EQ (log.painted[2], std::make_pair (21, area));
    // Only the changed item's bounds are reported dirty; the neighbours paint but add no rectangle
    // of their own.
    EXPECT_EQ (dirty, std::vector<juce::Rectangle<float>> ({ face->items[20].bounds }));

    // The first two pixels are the area's corners, 1045 + 53 - 1 = 1097 and 0 + 52 - 1 = 51,
    // restored from the blue background. The next three lie just left of, right of and below the
    // area and keep the red the test painted.
    EXPECT_EQ (canvas.live.getPixelAt (1045, 0), juce::Colours::blue);
    EXPECT_EQ (canvas.live.getPixelAt (1097, 51), juce::Colours::blue);
    EXPECT_EQ (canvas.live.getPixelAt (1044, 0), juce::Colours::red);
    EXPECT_EQ (canvas.live.getPixelAt (1098, 20), juce::Colours::red);
    EXPECT_EQ (canvas.live.getPixelAt (1060, 52), juce::Colours::red);
}

TEST_F (FaceItems, OverlappingDirtyItemsRepaintInAscendingOrder)
{
    auto canvas = facepixels::blankCanvas (1040, 640);
    std::vector<juce::Rectangle<float>> dirty;
    face->update (canvas, dirty);
    dirty.clear();

    PaintLog log (*face);
    key (Face::keyDelta).setState (juce::Button::buttonOver); // item 35
    key (Face::keyNormal).setState (juce::Button::buttonOver); // item 33, overlaps 35
    face->update (canvas, dirty);

    // Dirty bounds come out in item index order, 33 before 35, even though key 35 was hovered
    // first.
    ASSERT_EQ (dirty.size(), 2u);
    EXPECT_EQ (dirty[0], face->items[33].bounds);
    EXPECT_EQ (dirty[1], face->items[35].bounds);
    std::vector<int> order;
    for (const auto& p : log.painted)
        order.push_back (p.first);
    // Around 33: the link dial and the listen keys; around 35: the same and the caption.
    EXPECT_EQ (order, std::vector<int> ({ 32, 33, 34, 35, 36, 32, 33, 34, 35, 36, 37 }));
}

TEST_F (FaceItems, UndoKeysFollowTheHistoryAndTheNoticeFollowsMonitoring)
{
    auto canvas = facepixels::blankCanvas (520, 320);
    std::vector<juce::Rectangle<float>> dirty;
    // Clearing the history first makes both undo and redo start disabled.
    processor.undoManager.clearUndoHistory();
    face->update (canvas, dirty);
    EXPECT_FALSE (key (Face::keyUndo).isEnabled());
    EXPECT_FALSE (key (Face::keyRedo).isEnabled());

    // Choosing DENSE is an undoable change, so the next frame enables undo.
    key (Face::keyDense).onClick();
    face->update (canvas, dirty);
    EXPECT_TRUE (key (Face::keyUndo).isEnabled());
    EXPECT_FALSE (key (Face::keyRedo).isEnabled());

    key (Face::keyUndo).onClick();
    face->update (canvas, dirty);
    EXPECT_FALSE (key (Face::keyUndo).isEnabled());
    EXPECT_TRUE (key (Face::keyRedo).isEnabled());

    // The notice's expected visibility per case: in these cases it is shown only for listen modes
    // 2 and 3 with neither bypass on.
    auto& notice = key (Face::keyBackToNormal);
    struct Case
    {
        int listen;
        bool bypass, hostBypass, shown;
    };
    const Case cases[] = {
        { 2, false, false, true }, { 3, false, false, true }, { 1, false, false, false }, { 0, false, false, false },
        { 2, true, false, false }, { 3, false, true, false }, { 2, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "listen " << c.listen << " bypass " << c.bypass << " host " << c.hostBypass);
        // Read before the change so the overlay check below can tell whether visibility flipped.
        const bool wasShown = notice.isVisible();
        processor.setListenMode (c.listen);
        setPlain ("bypass", c.bypass ? 1.0f : 0.0f);
        processor.hostBypassedPublished = c.hostBypass;
        // Reset each round so the flag reflects only this frame: it must be set exactly when the
        // notice appears or disappears, as in the last case, which shows it again after a hidden
        // one.
        face->overlayDirty = false;
        face->update (canvas, dirty);
        EXPECT_EQ (notice.isVisible(), c.shown);
        EXPECT_EQ (face->overlayDirty, wasShown != c.shown);
        // The notice's signature is 0 while shown and -1 while hidden.
        EXPECT_EQ (face->noticeSignature, c.shown ? 0 : -1);
    }
    EXPECT_FALSE (key (Face::keyCodec).isEnabled());
}

TEST_F (FaceItems, TheOpenPanelRendersAgainOnlyWhenItsStateChanges)
{
    auto canvas = facepixels::blankCanvas (1040, 640);
    std::vector<juce::Rectangle<float>> dirty;
    face->setAdvancedOpen (true);
    face->update (canvas, dirty);
    // Opening the panel marks the overlay dirty on the next frame and records a non-empty panel
    // signature.
    EXPECT_TRUE (face->overlayDirty);
    EXPECT_FALSE (face->panelSignature.isEmpty());

    // With nothing changed, a further frame must leave the flag cleared.
    face->overlayDirty = false;
    face->update (canvas, dirty);
    EXPECT_FALSE (face->overlayDirty);

    // Each change is something the open panel shows: parameters, the effective ceiling, a hovered
    // panel key or a value being typed.
    const std::function<void()> changes[] = {
        [this] { setPlain ("attack", 2.0f); },
        [this] { setPlain ("dither", 1.0f); },
        [this] { setPlain ("noise_shaping", 1.0f); },
        [this] { setPlain ("codec_margin_auto", 1.0f); },
        [this] { processor.effectiveCeilingDb = -2.0f; },
        [this] { key (Face::keySmooth).setState (juce::Button::buttonOver); },
        [this] { face->beginValueEdit (Face::knobAttack); },
    };
    for (const auto& change : changes)
    {
        change();
        face->update (canvas, dirty);
        // std::exchange reads the flag and clears it in one step, so each change is judged on its
        // own frame.
        EXPECT_TRUE (std::exchange (face->overlayDirty, false));
    }
}

// A key moves by its layout row alone: its picture, the area a press lands
// on and its item go with it, and no other key or item moves.
TEST_F (FaceItems, ShiftingOneKeyRowMovesThatKeyAlone)
{
    struct Case
    {
        int key;
        const char* item;
        int dx, dy;
    };
    const Case cases[] = {
        { Face::keyLive, "strip.live", 0, -40 },
        { Face::keyPreset, "hdr.preset.name", 0, 40 }, // the field with its name and tag
        { Face::keyLearnDrive, "target.learn", 0, 60 },
    };
    setPlain ("quality", 1.0f); // LIVE lit
    parent.setVisible (true);   // a hidden component holds nothing a press could land on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        // A copy of the standard layout with one key's box moved; the original face keeps the
        // unshifted layout as the reference.
        auto shifted = pelorbank::ui::standardFaceLayout;
        auto& row = Face::keyBox (shifted, c.key);
        row.x += static_cast<float> (c.dx);
        row.y += static_cast<float> (c.dy);
        // A second face with its own parent, built from the shifted layout against the same
        // processor.
        LaidOutFace laidOut (processor, shifted);
        auto& moved = laidOut.face;
        auto& movedParent = laidOut.parent;

        for (int k = 0; k < Face::numKeys; ++k)
        {
            const auto before = face->keys[static_cast<size_t> (k)].getBounds();
            // Only the case's key moves, by exactly the offset; every other key keeps its bounds.
            EXPECT_EQ (moved.keys[static_cast<size_t> (k)].getBounds(), k == c.key ? before.translated (c.dx, c.dy) : before) << k;
        }
        for (size_t i = 0; i < face->items.size(); ++i)
        {
            const auto* name = face->items[i].name;
            const auto before = face->items[i].bounds;
            // The item named by the case moves by the same offset. Every other item must keep its
            // bounds and paint pixel-identical when painted alone.
            if (juce::String (c.item) == name)
            {
                EXPECT_EQ (moved.items[i].bounds, before.translated ((float) c.dx, (float) c.dy));
                continue;
            }
            EXPECT_EQ (moved.items[i].bounds, before) << name;
            const auto picture = facepixels::paintAlone (*face, name);
            const auto movedPicture = facepixels::paintAlone (moved, name);
            EXPECT_TRUE (facepixels::sameImage (movedPicture, picture)) << name << ": " << facepixels::firstDifference (movedPicture, picture);
        }

        // A press lands on the key at its new place, and on nothing at the old.
        const auto oldCentre = face->keys[static_cast<size_t> (c.key)].getBounds().getCentre();
        const auto newCentre = oldCentre.translated (c.dx, c.dy);
        // On the moved face the old centre hits only the parent itself, so nothing is left to
        // press there.
        EXPECT_EQ (parent.getComponentAt (oldCentre), &face->keys[static_cast<size_t> (c.key)]);
        EXPECT_EQ (movedParent.getComponentAt (newCentre), &moved.keys[static_cast<size_t> (c.key)]);
        EXPECT_EQ (movedParent.getComponentAt (oldCentre), &movedParent);

        // The same picture shifted. The key's grain follows the pixel grid,
        // not the key, and scales a pixel of its body by up to 9 %: under it
        // a pixel may differ by a few levels.
        const auto picture = facepixels::paintAlone (*face, c.item);
        const auto movedPicture = facepixels::paintAlone (moved, c.item);
        // At least 500 inked pixels, so the shifted comparison below cannot pass on an empty
        // picture.
        EXPECT_GT (facepixels::inkIn (picture, { 0, 0, 1040, 640 }, 1.0f).count, 500);
        int worst = 0;
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 1040; ++x)
            {
                // Each moved pixel is read from the unshifted picture at minus the offset. With dy
                // = -40, row 600 reads row 640, which is outside, so black is expected.
                const int fromX = x - c.dx, fromY = y - c.dy;
                const bool inside = fromX >= 0 && fromX < 1040 && fromY >= 0 && fromY < 640;
                const auto expected = inside ? picture.getPixelAt (fromX, fromY) : juce::Colours::black;
                const auto got = movedPicture.getPixelAt (x, y);
                for (const auto d : { got.getRed() - expected.getRed(), got.getGreen() - expected.getGreen(), got.getBlue() - expected.getBlue() })
                    worst = std::max (worst, std::abs (d));
            }
        // The largest channel difference anywhere may be 12 levels, covering the grain under the
        // key.
        EXPECT_LE (worst, 12);
    }
}

// Finding what changed costs a frame no heap allocation, whatever changed:
// the painters are stood in for by ones that draw nothing, so what a frame
// allocates is its own. The first frame after each change has something to
// repaint, the one after it nothing.
TEST_F (FaceItems, FramesAllocateNothingToFindWhatChanged)
{
    auto canvas = facepixels::blankCanvas (1040, 640);
    // No-op painters, so only the frame's own change detection is counted.
    for (auto& item : face->items)
        item.paint = [] (Face::Cv&) {};
    std::vector<juce::Rectangle<float>> dirty;
    // Reserved so adding dirty rectangles never grows the vector during a counted frame.
    dirty.reserve (face->items.size());
    // An uncounted first frame validates every item before the cases start.
    face->update (canvas, dirty);

    struct Case
    {
        const char* what;
        std::function<void (FaceTest&)> change;
    };
    const Case cases[] = {
        { "nothing", [] (FaceTest&) {} },
        { "DRIVE moved", [] (FaceTest& t) { t.param ("drive").setValueNotifyingHost (0.4f); } },
        { "STYLE chosen", [] (FaceTest& t) { t.setPlain ("style", 2.0f); } },
        { "a target set", [] (FaceTest& t) { t.setPlain ("target_kind", 1.0f); t.setPlain ("target_value", -9.0f); } },
        { "readouts measured", [] (FaceTest& t) {
              t.processor.integratedLufs = -9.04f;
              t.processor.shortTermLufs = -8.3f;
              t.processor.momentaryLufs = -7.9f;
              t.processor.loudnessRange = 5.2f;
              t.processor.truePeakHoldDb = -1.1f;
              t.processor.unityGainDb = -3.4f;
              t.face->grWindowMaxDb = 4.2f;
              t.face->grMeterDb = 2.5f;
          } },
        { "a readout moved within its decimal", [] (FaceTest& t) { t.processor.integratedLufs = -9.01f; } },
        { "a key hovered", [] (FaceTest& t) { t.key (Face::keyUndo).setState (juce::Button::buttonOver); } },
        { "DELTA chosen", [] (FaceTest& t) { t.processor.setListenMode (2); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change (*this);
        // Two counted frames per change: the first repaints what changed, the second finds
        // nothing.
        for (int frame = 0; frame < 2; ++frame)
        {
            dirty.clear();
            const testing_support::AllocationCounter allocations;
            face->update (canvas, dirty);
            EXPECT_EQ (allocations.count(), 0u) << "frame " << frame;
        }
        // Only the second frame's output remains, since the list is cleared before each frame.
        EXPECT_TRUE (dirty.empty());
    }

    // The open panel renders again on a change, which allocates; working out
    // whether it changed does not.
    face->setAdvancedOpen (true);
    face->update (canvas, dirty);
    // Changes a panel input after the panel has rendered once, so the panel's state now differs
    // from its stored signature.
    param ("attack").setValueNotifyingHost (0.7f);
    {
        const testing_support::AllocationCounter allocations;
        // Computing the panel's signature into a fresh ItemSignature is itself counted and must
        // not allocate.
        pelorbank::ui::ItemSignature panel;
        face->panelStateSignature (panel);
        EXPECT_EQ (allocations.count(), 0u);
    }
    // This frame renders the changed panel and may allocate; the next, unchanged frame must not.
    face->update (canvas, dirty);
    const testing_support::AllocationCounter allocations;
    face->update (canvas, dirty);
    EXPECT_EQ (allocations.count(), 0u);
}
