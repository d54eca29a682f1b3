/*
 * Checks the plug-in's editor window as a host would drive it. The window's size snaps to a short
 * table of widths at the 1040 × 640 aspect, while its drawing canvas follows the physical pixel
 * size. Design rectangles are repainted as window pixels, keys undo, redo and close the panel, and
 * the processor's open-window count gates the meter FIFO and the listen mode. Two further tests
 * cover the tooltip setting and menus held open across two windows. The helpers open editors
 * through the processor and read or set parameters in plain units, and EditorTestProbe reaches the
 * editor's canvas, face and repaint log.
 */
#include "support/EditorTestProbe.h"
#include "support/QuietXErrors.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include "corvane/ui/SharedSettingsFile.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pelorbank::processor;

namespace
{
using Editor = pelorbank::ui::PelorbankAudioProcessorEditor;

// The caller owns the editor; the cast gives null if the processor's editor is not this class,
// which the first test asserts against.
std::unique_ptr<Editor> openEditor (PelorbankAudioProcessor& p)
{
    return std::unique_ptr<Editor> (dynamic_cast<Editor*> (p.createEditor()));
}

// Reads the parameter in its plain units, as set by setPlain, not as a 0 to 1 fraction.
float plain (PelorbankAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Converts plain units to the normalised value before notifying, so tests pass the same numbers
// plain() returns.
void setPlain (PelorbankAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace

// Each case is a width dragged to and the size it settles on. Every size keeps 1040 × 640, e.g.
// 1300 × 800 or 1664 × 1024. 900 stays at 780 while 910 moves to 1040, 1170 still gives 1040 and
// 1200 gives 1300. Widths past 1664, or 0, end at the table's ends.
TEST (EditorWindow, ProposedWidthsSnapToTheScaleTable)
{
    struct Case
    {
        int proposedWidth, width, height;
    };
    const Case cases[] = {
        { 600, 780, 480 }, { 900, 780, 480 }, { 910, 1040, 640 }, { 1000, 1040, 640 },
        { 1170, 1040, 640 }, { 1200, 1300, 800 }, { 1430, 1300, 800 }, { 1500, 1560, 960 },
        { 1612, 1560, 960 }, { 1640, 1664, 1024 }, { 1700, 1664, 1024 }, { 4000, 1664, 1024 }, { 0, 780, 480 },
    };

    PelorbankAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    // A newly opened window starts at the middle size, 1040 × 640.
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 640);

    for (const auto& c : cases)
    {
        // The rule alone: only the size changes, whatever the height proposed.
        Editor::SnapConstrainer constrainer;
        // The proposed height of 123 fits no entry, so the result shows the height comes from the
        // width alone; the position 7, 9 must be kept.
        juce::Rectangle<int> bounds (7, 9, c.proposedWidth, 123);
        constrainer.checkBounds (bounds, {}, {}, false, false, false, false);
        EXPECT_EQ (bounds, juce::Rectangle<int> (7, 9, c.width, c.height)) << c.proposedWidth;

        // Through the window's own constrainer, as the resize corner uses it.
        editor->setBoundsConstrained ({ 0, 0, c.proposedWidth, c.proposedWidth * 640 / 1040 });
        // The proposed height keeps the window's ratio, e.g. 1500 × 923, but the result still
        // lands on a table entry.
        EXPECT_EQ (editor->getWidth(), c.width) << c.proposedWidth;
        EXPECT_EQ (editor->getHeight(), c.height) << c.proposedWidth;
    }

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // 780 and 1024 are the table's smallest width and largest height, and 1.625 is 1040 / 640.
    EXPECT_EQ (constrainer->getMinimumWidth(), 780);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1024);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.625);
    EXPECT_TRUE (editor->isResizable());
}

TEST (EditorWindow, CanvasFollowsThePhysicalPixelSize)
{
    PelorbankAudioProcessor processor;
    auto editor = openEditor (processor);
    EditorTestProbe probe { *editor };
    // The canvas is created on the first paint, not when the window opens.
    EXPECT_FALSE (probe.canvas().live.isValid()) << "no images before the first paint";

    struct Case
    {
        float contentScale;
        int width, height;
    };
    // As a plug-in wrapper hosts it: inside a window of the physical size,
    // with the host's content scale as the editor's transform.
    juce::Component hostWindow;
    hostWindow.addAndMakeVisible (*editor);
    quietXErrors();
    // Putting the host window on the desktop needs a display connection, hence quietXErrors just
    // before.
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    for (const Case c : { Case { 1.5f, 1560, 960 }, Case { 1.0f, 1040, 640 }, Case { 1.25f, 1300, 800 } })
    {
        // At content scale 1.5 in a 1560 × 960 host window, the editor's layout stays 1040 × 640
        // while the canvas is built at 1560 × 960.
        editor->setScaleFactor (c.contentScale);
        hostWindow.setSize (c.width, c.height);
        editor->repaint();
        // The canvas is rebuilt during paint, so the test pumps messages until a paint at the new
        // size has run.
        test_waits::pumpUntil ([&] { return probe.canvas().width == c.width; });
        EXPECT_EQ (probe.canvas().width, c.width) << c.contentScale;
        EXPECT_EQ (probe.canvas().height, c.height) << c.contentScale;
        // The canvas scale is physical width over layout width, e.g. 1300 / 1040 = 1.25.
        EXPECT_FLOAT_EQ (probe.canvas().scale, static_cast<float> (c.width) / 1040.0f);
        EXPECT_EQ (probe.canvas().live.getWidth(), c.width);
        EXPECT_EQ (probe.canvas().background.getHeight(), c.height);
        EXPECT_EQ (editor->getWidth(), 1040) << "the layout size stays";
    }
    // Detaching from the host window lets the editor's owner delete it alone at the end of the
    // test.
    hostWindow.removeFromDesktop();
    hostWindow.removeChildComponent (editor.get());

    // The same through a drawing context's own scale; the live image is shown
    // one canvas pixel per physical pixel.
    editor->resizeBuffers (1560, 960);
    auto& live = probe.canvas().live;
    live.clear (live.getBounds(), juce::Colours::blue);
    // A single red pixel among blue: if the live image were resampled when drawn at 1.5, its
    // colour would bleed into the four neighbours checked below.
    live.setPixelAt (301, 200, juce::Colours::red);
    juce::Image shot (juce::Image::ARGB, 1560, 960, true);
    {
        juce::Graphics g (shot);
        g.addTransform (juce::AffineTransform::scale (1.5f));
        editor->paintEntireComponent (g, true);
    }
    // The drawing context's 1.5 scale maps 1040 to the same 1560 pixels, so the existing canvas is
    // reused.
    EXPECT_EQ (probe.canvas().width, 1560) << "no new canvas for the same pixel size";
    EXPECT_EQ (shot.getPixelAt (301, 200), juce::Colours::red);
    for (const auto& neighbour : { juce::Point<int> (300, 200), juce::Point<int> (302, 200), juce::Point<int> (301, 199), juce::Point<int> (301, 201) })
        EXPECT_EQ (shot.getPixelAt (neighbour.x, neighbour.y), juce::Colours::blue) << neighbour.toString();
}

TEST (EditorWindow, RepaintsTheWindowPixelsUnderADesignRectangle)
{
    PelorbankAudioProcessor processor;
    auto editor = openEditor (processor);
    EditorTestProbe probe { *editor };
    // At 1300 × 800 each design unit is 1.25 window pixels.
    editor->setSize (1300, 800); // layout scale 1.25

    struct Case
    {
        juce::Rectangle<float> design;
        juce::Rectangle<int> repainted; // empty: no repaint
    };
    // First case traced: 10.2, 20.7 and 15.2, 25.7 scale to 12.75, 25.875 and 19, 32.125; widened
    // outwards to 12, 25 and 19, 33, then 2 px more to 10, 23 and 21, 35, giving 11 × 12. A point
    // at 100 scales to 125 and becomes 123 to 127, so 4 × 4.
    const Case cases[] = {
        { { 10.2f, 20.7f, 5.0f, 5.0f }, { 10, 23, 11, 12 } },  // widened outwards, then 2 px more
        { { -5.0f, -5.0f, 10.0f, 10.0f }, { 0, 0, 9, 9 } },    // clipped to the window
        { { 1030.0f, 630.0f, 50.0f, 50.0f }, { 1285, 785, 15, 15 } },
        { { 2000.0f, 10.0f, 5.0f, 5.0f }, {} },                // off the window
        { { 100.0f, 100.0f, 0.0f, 0.0f }, { 123, 123, 4, 4 } }, // a point still gets its margin
    };
    for (const auto& c : cases)
    {
        // Drains requests left by earlier cases, so each case counts only its own.
        probe.takeRepaintRequests();
        editor->repaintDesignRect (c.design);
        EXPECT_EQ (probe.repaintedArea(), c.repainted) << c.design.toString();
        // A non-empty area must come as exactly one repaint request, and an empty one as none.
        EXPECT_EQ (probe.takeRepaintRequests(), c.repainted.isEmpty() ? 0 : 1) << c.design.toString();
    }
}

TEST (EditorWindow, ZeroSizedWindowPaintsNothingAndMakesNoZeroSizedImage)
{
    PelorbankAudioProcessor processor;
    auto editor = openEditor (processor);
    EditorTestProbe probe { *editor };

    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (0, 640), juce::Point<int> (1040, 0) })
    {
        // A zero width or zero height each count as zero size.
        editor->setSize (size.x, size.y); // resized() at that size
        juce::Image target (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (target);
        editor->paint (g);
        // Painting at zero size must not create any canvas image.
        EXPECT_FALSE (probe.canvas().live.isValid()) << size.x << "x" << size.y;
    }

    // Buffers asked for at zero size still get valid 1 x 1 images.
    editor->resizeBuffers (0, 0);
    EXPECT_EQ (probe.canvas().live.getWidth(), 1);
    EXPECT_EQ (probe.canvas().background.getHeight(), 1);
    EXPECT_EQ (probe.canvas().scale, 0.0f);
    // Frame ticks over those 1 × 1 buffers must return without fault.
    editor->frameTick (1.0);
    editor->frameTick (2.0);
}

TEST (EditorWindow, KeysUndoRedoAndCloseThePanel)
{
    PelorbankAudioProcessor processor;
    auto editor = openEditor (processor);
    EditorTestProbe probe { *editor };
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;

    const float defaultDrive = plain (processor, "drive");
    // Moves drive 3 above its default through the face and flushes, so an undoable change is in
    // place before each key is pressed.
    const auto changeDrive = [&]
    {
        probe.face().setParam ("drive", defaultDrive + 3.0f, "Drive");
        processor.flushParameterChanges();
    };

    enum Effect
    {
        none,
        undoes,
        redoes
    };
    struct Case
    {
        const char* what;
        juce::KeyPress key;
        bool consumed;
        Effect effect;
    };
    const Case cases[] = {
        { "Ctrl+Z", juce::KeyPress ('Z', ctrl, 0), true, undoes },
        { "Ctrl+z", juce::KeyPress ('z', ctrl, 0), true, undoes },
        { "Ctrl+Alt+Z", juce::KeyPress ('Z', ctrl | alt, 0), true, undoes },
        { "Ctrl+Shift+Z", juce::KeyPress ('Z', ctrl | shift, 0), true, redoes },
        { "Ctrl+Y", juce::KeyPress ('Y', ctrl, 0), true, redoes },
        { "Z", juce::KeyPress ('Z', 0, 0), false, none },
        { "Alt+Z", juce::KeyPress ('Z', alt, 0), false, none },
        { "Ctrl+X", juce::KeyPress ('X', ctrl, 0), false, none },
    };

    for (const auto& c : cases)
    {
        changeDrive();
        // Redo cases first undo the change, so there is something for the key to redo.
        if (c.effect == redoes)
            probe.face().undo();
        const float before = plain (processor, "drive");
        EXPECT_EQ (editor->keyPressed (c.key), c.consumed) << c.what;
        const float after = plain (processor, "drive");
        switch (c.effect)
        {
            case none: EXPECT_EQ (after, before) << c.what; break;
            case undoes: EXPECT_NEAR (after, defaultDrive, 1.0e-4f) << c.what; break;
            case redoes: EXPECT_NEAR (after, defaultDrive + 3.0f, 1.0e-4f) << c.what; break;
        }
        // Drive is put back to its default, so each case starts from the same value.
        setPlain (processor, "drive", defaultDrive);
        processor.flushParameterChanges();
    }

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    // A key that is not consumed is passed on by the framework.
    EXPECT_FALSE (editor->keyPressed (escape)) << "the panel is closed: not ours";
    probe.face().setAdvancedOpen (true);
    // Escape with Shift or Ctrl is not consumed and leaves the panel open; only plain Escape
    // closes it.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, shift, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, ctrl, 0)));
    EXPECT_TRUE (probe.face().advancedOpen);
    EXPECT_TRUE (editor->keyPressed (escape));
    EXPECT_FALSE (probe.face().advancedOpen);
}

TEST (EditorWindow, OpenEditorsCountGateTheFifoAndEndMonitoringListening)
{
    PelorbankAudioProcessor processor;
    MeterFrame f;
    for (int i = 0; i < 5; ++i)
        processor.meterFifo.push (f);

    // Opening the first window discards the five frames queued while no window was open.
    auto first = openEditor (processor);
    EXPECT_EQ (processor.openEditorCount.load(), 1);
    EXPECT_EQ (processor.meterFifo.numReady(), 0) << "the first window empties the FIFO";

    processor.meterFifo.push (f);
    auto second = openEditor (processor);
    EXPECT_EQ (processor.openEditorCount.load(), 2);
    EXPECT_EQ (processor.meterFifo.numReady(), 1) << "a second window leaves it";

    processor.setListenMode (2);
    second.reset();
    EXPECT_EQ (processor.openEditorCount.load(), 1);
    // Closing one of two windows keeps listen mode 2; closing the last window ends it.
    EXPECT_EQ (processor.listenMode(), 2) << "one window is still open";
    first.reset();
    EXPECT_EQ (processor.openEditorCount.load(), 0);
    EXPECT_EQ (processor.listenMode(), 0);

    struct Case
    {
        int listenBefore, listenAfter;
    };
    // Closing the last window resets listen modes 2 and 3 to 0, while 0 and 1 stay as they were.
    for (const Case c : { Case { 0, 0 }, Case { 1, 1 }, Case { 2, 0 }, Case { 3, 0 } })
    {
        auto editor = openEditor (processor);
        processor.setListenMode (c.listenBefore);
        editor.reset();
        EXPECT_EQ (processor.listenMode(), c.listenAfter) << c.listenBefore;
        EXPECT_EQ (processor.openEditorCount.load(), 0);
    }

    // Frames are published only while a window is open.
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Twenty blocks of 512 samples of a 0.25-amplitude sine, enough for the processor to publish
    // meter frames when a window is open.
    const auto play = [&]
    {
        for (int block = 0; block < 20; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin (0.05f * static_cast<float> (block * 512 + i)));
            processor.processBlock (buffer, midi);
        }
    };
    play();
    // With no window open, playing publishes no frames.
    EXPECT_EQ (processor.meterFifo.numReady(), 0);
    auto editor = openEditor (processor);
    play();
    EXPECT_GT (processor.meterFifo.numReady(), 0);
    editor.reset();
    processor.releaseResources();
}

TEST (EditorWindow, TooltipSettingIsReadOnceAtOpening)
{
    // Settings are read and written under a temporary home, so the user's own settings file is
    // left alone.
    const TempHome home;
    PelorbankAudioProcessor processor;
    {
        auto editor = openEditor (processor);
        // A setting never written counts as on.
        EXPECT_TRUE (EditorTestProbe { *editor }.hasTooltipWindow()) << "never written: on";
    }

    auto settings = corvane::ui::detail::SharedSettingsFile::get();
    settings->getUserSettings()->setValue ("showTooltips", false);
    auto editor = openEditor (processor);
    EditorTestProbe probe { *editor };
    EXPECT_FALSE (probe.hasTooltipWindow());
    settings->getUserSettings()->setValue ("showTooltips", true);
    // Lets any queued change notification arrive before checking that the open window ignored it.
    ASSERT_TRUE (test_waits::runQueuedMessages());
    EXPECT_FALSE (probe.hasTooltipWindow()) << "a change while open waits for the next window";
}

// Each instance of the plug-in has its own window in the same process: one
// closing must not close another's open menu, but does close its own.
TEST (EditorWindow, ClosingOneWindowLeavesAnotherWindowsMenuOpen)
{
    // The windows below go on the desktop, which needs a display connection.
    quietXErrors();
    struct Case
    {
        const char* menu;
        void (*open) (Editor&);
    };
    // Each case opens one of the three menus from the window that stays.
    const Case cases[] = {
        { "options", [] (Editor& e) { EditorTestProbe { e }.face().keys[pelorbank::ui::Face::keyOptions].onClick(); } },
        { "preset", [] (Editor& e) { EditorTestProbe { e }.face().showPresetMenu(); } },
        { "target", [] (Editor& e) { EditorTestProbe { e }.face().showTargetMenu(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menu);
        PelorbankAudioProcessor first, second;
        auto closing = openEditor (first);
        auto staying = openEditor (second);
        for (auto* e : { closing.get(), staying.get() })
        {
            e->addToDesktop (0);
            e->setVisible (true);
        }
        // The window the user works in holds the focus: with none anywhere,
        // the framework takes the process for inactive and closes its menus.
        staying->grabKeyboardFocus();

        c.open (*staying);
        // The open menu is the current modal component.
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menu, nullptr);
        // The safe pointer turns null once the menu window is deleted, which tells a closed menu
        // from an open one.
        const juce::Component::SafePointer<juce::Component> menuWindow (menu);

        closing.reset();
        ASSERT_TRUE (test_waits::runQueuedMessages()); // what closing it queued has run
        ASSERT_NE (menuWindow.getComponent(), nullptr) << "the other window's menu was closed";
        EXPECT_TRUE (menuWindow->isVisible());
        EXPECT_TRUE (menuWindow->isCurrentlyModal (false));

        // Closing the window that opened the menu must take the menu with it.
        staying.reset();
        EXPECT_TRUE (test_waits::pumpUntil ([&] { return menuWindow.getComponent() == nullptr; }))
            << "its own window took it along";
        // False here shows no menu is left open for the next case.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    }
}
