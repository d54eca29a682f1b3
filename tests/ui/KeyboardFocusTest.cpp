#include "support/EditorTestProbe.h"
#include "support/QuietXErrors.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include "processor/FactoryPresets.h"
#include "ui/NumberFormat.h"
#include "ui/OwnMenu.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace pelorbank::processor;

using pelorbank::ui::Face;

// Where the keys go in a window on the screen, driven through the window's
// own peer as the display's events reach it: presses, Ctrl+Z, menu choices.

namespace
{
using Editor = pelorbank::ui::PelorbankAudioProcessorEditor;

const juce::KeyPress undoKey ('z', juce::ModifierKeys::ctrlModifier, 0); // Ctrl+Z

// A press and release of the left button at a point of the component, as the
// display reports them to its window.
void click (juce::Component& on, juce::Point<int> at)
{
    auto* peer = on.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto position = peer->globalToLocal (on.localPointToGlobal (at).toFloat());
    static juce::int64 time = juce::Time::currentTimeMillis();
    time += 1000; // never a double click
    const auto send = [&] (juce::ModifierKeys mods) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
    };
    send ({});
    send (juce::ModifierKeys::leftButtonModifier);
    send ({});
}

// Another window of the process that takes the keys away from the face.
struct Elsewhere : juce::Component
{
    Elsewhere()
    {
        setWantsKeyboardFocus (true);
        setBounds (0, 0, 80, 60);
        addToDesktop (0);
        setVisible (true);
    }
    ~Elsewhere() override { removeFromDesktop(); }
};

// The window opened for a processor, in a window of the program's kind
// (its own frame, which the framework focuses as it opens it).
class KeyboardFocus : public ::testing::Test
{
public:
    KeyboardFocus()
    {
        quietXErrors();
        editor.reset (dynamic_cast<Editor*> (processor.createEditor()));
    }

    ~KeyboardFocus() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (frame != nullptr)
            frame->clearContentComponent();
        frame.reset();
        editor.reset();
        test_waits::pumpFor (50);
    }

    void openInProgramWindow()
    {
        frame = std::make_unique<juce::DocumentWindow> ("Pelorbank Limiter", juce::Colours::black, juce::DocumentWindow::closeButton);
        frame->setContentNonOwned (editor.get(), true);
        frame->addToDesktop();
        frame->setVisible (true);
    }

    bool faceHasKeys() const { return editor->hasKeyboardFocus (true); }

    // The middle of a part of the face, in the editor's coordinates at scale 1.
    static juce::Point<int> middleOf (juce::Rectangle<float> r) { return r.getCentre().roundToInt(); }

    Face& face() { return EditorTestProbe { *editor }.face(); }
    float plain (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }
    // Ctrl+Z as the display reports it to the window; true when something took it.
    bool ctrlZ() { return editor->getPeer()->handleKeyPress (undoKey); }

    const TempHome home;
    PelorbankAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<juce::DocumentWindow> frame;
};

// The menu item of a shown pop-up menu that reads text, found as a screen
// reader finds it.
juce::AccessibilityHandler* menuItem (juce::Component& menuWindow, const juce::String& text)
{
    if (auto* handler = menuWindow.getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
        return handler;
    for (auto* child : menuWindow.getChildren())
        if (auto* found = menuItem (*child, text))
            return found;
    return nullptr;
}
} // namespace

TEST_F (KeyboardFocus, TheProgramsWindowGivesTheFaceTheKeysAsItOpens)
{
    openInProgramWindow();
    ASSERT_TRUE (test_waits::pumpUntil ([&] { return faceHasKeys(); }))
        << "the keys stayed with " << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                                           ? juce::Component::getCurrentlyFocusedComponent()->getName()
                                           : juce::String ("nothing"));

    processor.applyFactoryPreset (4);
    EXPECT_TRUE (ctrlZ());
    EXPECT_FLOAT_EQ (plain ("link"), factoryPresets()[0].link);
}

// Inside a host the window around the face is the host's: the keys it gets
// go on to the face; and a window of its own that takes the keys away keeps them.
TEST_F (KeyboardFocus, KeysGivenToTheWindowAroundTheFaceReachTheFace)
{
    juce::Component hostSide;
    hostSide.setWantsKeyboardFocus (true);
    hostSide.setSize (editor->getWidth(), editor->getHeight());
    hostSide.addAndMakeVisible (*editor);
    hostSide.addToDesktop (0);
    hostSide.setVisible (true);

    hostSide.grabKeyboardFocus();
    EXPECT_TRUE (test_waits::pumpUntil ([&] { return faceHasKeys(); }));

    Elsewhere elsewhere;
    elsewhere.grabKeyboardFocus();
    test_waits::pumpFor (100);
    EXPECT_TRUE (elsewhere.hasKeyboardFocus (false)) << "the face took keys another window had";

    hostSide.removeFromDesktop();
    hostSide.removeChildComponent (editor.get());
}

TEST_F (KeyboardFocus, APressAnywhereOnTheFaceGivesItTheKeys)
{
    openInProgramWindow();
    Elsewhere elsewhere;

    struct Case
    {
        const char* what;
        juce::Point<int> at;
        bool typedValueTakesKeys; // the value opens for typing and keeps Ctrl+Z for its own text
    };
    const auto& f = face();
    const Case cases[] = {
        { "a style key", middleOf (f.keyBounds (Face::keyDense)), false },
        { "a header key", middleOf (f.keyBounds (Face::keySlotB)), false },
        { "a knob", middleOf (f.knobBounds (Face::knobRelease)), false },
        { "the graph", { 500, 300 }, false },
        { "a value", middleOf (f.hitBounds (Face::knobCeiling)), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        elsewhere.grabKeyboardFocus();
        test_waits::pumpFor (20);
        ASSERT_FALSE (faceHasKeys());

        // Something to undo, and nothing to redo.
        face().setParam ("link", plain ("link") > 50.0f ? 40.0f : 60.0f, "Link");
        processor.undoManager.beginNewTransaction();

        click (*editor, c.at);
        EXPECT_TRUE (faceHasKeys());
        if (! c.typedValueTakesKeys)
        {
            EXPECT_TRUE (ctrlZ());
            EXPECT_TRUE (processor.undoManager.canRedo()) << "Ctrl+Z undid nothing";
        }
    }
}

// A choice and a Ctrl+Z that a busy program reads in one go, before its
// message queue runs: the choice acts first, and the key undoes it.
TEST_F (KeyboardFocus, ACtrlZRightAfterAPresetIsChosenUndoesThatPreset)
{
    openInProgramWindow();
    ASSERT_TRUE (test_waits::pumpUntil ([&] { return faceHasKeys(); }));

    click (*editor, middleOf (face().keyBounds (Face::keyPreset)));
    auto* menuWindow = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menuWindow, nullptr) << "the preset menu did not open";
    const auto& chosen = factoryPresets()[4];
    auto* item = menuItem (*menuWindow, juce::String (chosen.name) + "    " + chosen.tag + " " + pelorbank::ui::formatNumber (chosen.target, 0));
    ASSERT_NE (item, nullptr);

    ASSERT_TRUE (item->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_FLOAT_EQ (plain ("link"), chosen.link) << "the preset waits for the message queue";
    EXPECT_TRUE (faceHasKeys());
    EXPECT_TRUE (ctrlZ());
    EXPECT_FLOAT_EQ (plain ("link"), factoryPresets()[0].link);

    // The menu's own report of the choice, later, changes nothing.
    const juce::Component::SafePointer<juce::Component> shown (menuWindow);
    EXPECT_TRUE (test_waits::pumpUntil ([&] { return shown == nullptr; }));
    test_waits::pumpFor (50);
    EXPECT_FLOAT_EQ (plain ("link"), factoryPresets()[0].link);
    EXPECT_EQ (processor.undoManager.getRedoDescription(), juce::String ("Preset ") + chosen.name);
    EXPECT_TRUE (faceHasKeys());
}

// The handler runs once: with the item's id as the item is chosen, or with 0
// from the message queue when the menu closes without a choice. An item's own
// action still runs, once.
TEST (OwnMenu, AChoiceIsHandledAsItIsMadeAndOnlyOnce)
{
    quietXErrors();
    juce::Component target;
    target.setBounds (100, 100, 200, 40);
    target.addToDesktop (0);
    target.setVisible (true);

    struct Case
    {
        const char* item; // null: the menu closes without a choice
        int handled;
        int actions;
    };
    const Case cases[] = { { "Seven", 7, 0 }, { "With an action", -1, 1 }, { nullptr, 0, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item != nullptr ? c.item : "no choice");
        std::vector<int> handled;
        int actions = 0;
        juce::PopupMenu menu;
        menu.addItem (7, "Seven");
        menu.addItem ("With an action", [&] { ++actions; });

        pelorbank::ui::OwnMenu shown;
        shown.show (menu, juce::PopupMenu::Options().withTargetComponent (&target), [&] (int result) { handled.push_back (result); });
        auto* menuWindow = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menuWindow, nullptr);

        if (c.item != nullptr)
        {
            auto* item = menuItem (*menuWindow, c.item);
            ASSERT_NE (item, nullptr);
            ASSERT_TRUE (item->getActions().invoke (juce::AccessibilityActionType::press));
            EXPECT_EQ (handled, std::vector<int> { c.handled }) << "not handled as it was chosen";
        }
        else
        {
            shown.close();
        }

        test_waits::pumpUntil ([&] { return ! handled.empty() && actions == c.actions && juce::Component::getCurrentlyModalComponent() == nullptr; });
        test_waits::pumpFor (50);
        EXPECT_EQ (handled, std::vector<int> { c.handled });
        EXPECT_EQ (actions, c.actions);
    }
    target.removeFromDesktop();
}
