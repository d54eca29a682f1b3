#include "support/EditorTestProbe.h"
#include "support/QuietXErrors.h"
#include "support/StandInOpener.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include "corvane/ui/SharedSettingsFile.h"
#include "engine/LimiterEngine.h"
#include "updates/ServiceAddress.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace pelorbank::processor;

namespace
{
using Editor = pelorbank::ui::PelorbankAudioProcessorEditor;
using corvane::ui::detail::SharedSettingsFile;

// One menu item's flags and its action, held by value so a test can still call the action after
// the PopupMenu that built it has been destroyed.
struct Shown
{
    juce::String text;
    bool enabled = false, ticked = false, separator = false, submenu = false;
    std::function<void()> action;
};

// Records only the top-level items in menu order; a submenu shows up as one entry with submenu
// set, and sizesOf reads its contents.
std::vector<Shown> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Shown> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.text, item.isEnabled, item.isTicked, item.isSeparator, item.subMenu != nullptr, item.action });
    }
    return items;
}

// Returns the items of the first entry that has a submenu (the "Window size" entry in this menu),
// or an empty vector when there is none.
std::vector<Shown> sizesOf (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr)
            return itemsOf (*it.getItem().subMenu);
    return {};
}

// Exact text match, first hit wins; the pointer is valid only while items lives, and callers that
// use -> straight away rely on the item being there.
const Shown* find (const std::vector<Shown>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

// A sandboxed home with the settings the window reads, and a window on it.
class EditorMenu : public ::testing::Test
{
public:
    // Destroys the window explicitly before the processor and the sandboxed home go away.
    ~EditorMenu() override
    {
        editor.reset();
    }

    // Writes the user settings before any window opens.
    void store (const juce::String& key, const juce::var& value)
    {
        // Saves at once, so a fresh reader in storedOnDisk or a window opened later sees the
        // value.
        auto settings = SharedSettingsFile::get();
        settings->getUserSettings()->setValue (key, value);
        settings->getUserSettings()->saveIfNeeded();
    }

    // The user file as a new reader finds it on disk.
    juce::String storedOnDisk (const juce::String& key)
    {
        // A new PropertiesFile over the same storage options reads what was saved rather than the
        // shared object's memory; "(absent)" marks a key never written, and booleans read back as
        // "0" or "1".
        juce::PropertiesFile file (SharedSettingsFile::storageOptions());
        return file.getValue (key, "(absent)");
    }

    // A window as a build that names an update service shows it.
    Editor& open()
    {
        openAsBuilt();
        // Forces the update switch to appear even in a build without a service; openAsBuilt keeps
        // whatever the build has.
        EditorTestProbe { *editor }.hasUpdateService() = true;
        return *editor;
    }

    Editor& openAsBuilt()
    {
        // reset creates the new window before deleting the old one, so tests that need a fresh
        // start reset the pointer first.
        editor.reset (dynamic_cast<Editor*> (processor.createEditor()));
        return *editor;
    }

    std::vector<Shown> menu() { return itemsOf (editor->buildMenu()); }

    // Declared before the processor, so settings resolve into the sandbox for everything
    // constructed after it, and it is torn down last.
    TempHome home;
    PelorbankAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};
} // namespace

TEST_F (EditorMenu, ItemsComeInOrderWithTheirTextsAndStates)
{
    open();
    const auto items = menu();
    // Seven entries: three actions, the size submenu, two separators at 3 and 5, and the version
    // line.
    ASSERT_EQ (items.size(), 7u);

    EXPECT_EQ (items[0].text, "Window size");
    EXPECT_TRUE (items[0].submenu);
    EXPECT_EQ (items[1].text, "Reset the loudness meter");
    EXPECT_EQ (items[2].text, "Reduce visual effects (30 fps)");
    EXPECT_TRUE (items[3].separator);
    EXPECT_EQ (items[4].text, "Check for updates");
    EXPECT_TRUE (items[5].separator);
    // Two spaces separate the plugin version from the bracketed engine version.
    EXPECT_EQ (items[6].text, juce::String ("Pelorbank Limiter " JucePlugin_VersionString "  (engine ")
                                  + pelorbank::engine::LimiterEngine::version() + ")");

    // These are the four entries that act; streaming the text names the failing item.
    for (const int i : { 0, 1, 2, 4 })
        EXPECT_TRUE (items[(size_t) i].enabled) << items[(size_t) i].text;
    EXPECT_FALSE (items[1].ticked);
    EXPECT_FALSE (items[2].ticked);
    EXPECT_TRUE (items[4].ticked); // never written: on
    EXPECT_FALSE (items[6].enabled);
    EXPECT_FALSE (items[6].ticked);
    EXPECT_EQ (items[6].action, nullptr);
}

TEST_F (EditorMenu, TheSizeOfTheWindowIsTickedAndEachSizeSetsIt)
{
    auto& e = open();
    const juce::String texts[] = { "75 %", "100 %", "125 %", "150 %", "160 %" };

    struct Case { int width; int ticked; };
    // Each width is paired with the size index expected to be ticked: 780, 1040, 1300 and 1664 are
    // 75, 100, 125 and 160 % of 1040, while 1100 matches no size, so -1 means nothing is ticked.
    for (const auto c : { Case { 1040, 1 }, Case { 1300, 3 - 1 }, Case { 1100, -1 }, Case { 780, 0 }, Case { 1664, 4 } })
    {
        // Keeps the 1040:640 ratio, for example 1300 gives 800.
        e.setSize (c.width, juce::roundToInt (c.width * 640.0 / 1040.0));
        const auto sizes = sizesOf (e.buildMenu());
        ASSERT_EQ (sizes.size(), 5u);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (sizes[(size_t) i].text, texts[i]);
            EXPECT_TRUE (sizes[(size_t) i].enabled);
            EXPECT_EQ (sizes[(size_t) i].ticked, i == c.ticked) << c.width << " " << texts[i];
        }
    }

    // Placing the window first lets each choice check that only the size changes and the top-left
    // stays at (30, 40).
    e.setTopLeftPosition (30, 40);
    struct Choice { int item; int width; int height; };
    // Item index to expected size: 2 is 125 % (1300 x 800), 4 is 160 % (1664 x 1024), 0 is 75 %
    // (780 x 480), 3 is 150 % (1560 x 960).
    for (const auto c : { Choice { 2, 1300, 800 }, Choice { 4, 1664, 1024 }, Choice { 0, 780, 480 }, Choice { 3, 1560, 960 } })
    {
        sizesOf (e.buildMenu())[(size_t) c.item].action();
        EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (30, 40, c.width, c.height));
    }
}

TEST_F (EditorMenu, LoudnessResetAndReducedVisualsDoWhatTheySay)
{
    auto& e = open();
    EditorTestProbe probe { e };

    // Cleared first, so the check proves the action set the flag.
    processor.loudnessResetRequest = false;
    find (menu(), "Reset the loudness meter")->action();
    EXPECT_TRUE (processor.loudnessResetRequest.load());

    // The window starts at a frame interval of 0.0125 s.
    EXPECT_DOUBLE_EQ (probe.frameInterval(), 0.0125);
    // Each pass toggles the setting: reduced, back to 0.0125, reduced again. Before each toggle
    // the tick must agree with whether the interval is above 0.02.
    for (const double expected : { 0.03, 0.0125, 0.03 })
    {
        const auto items = menu();
        const auto* reduce = find (items, "Reduce visual effects (30 fps)");
        EXPECT_EQ (reduce->ticked, probe.frameInterval() > 0.02);
        reduce->action();
        EXPECT_DOUBLE_EQ (probe.frameInterval(), expected);
    }
    EXPECT_TRUE (find (menu(), "Reduce visual effects (30 fps)")->ticked);
}

TEST_F (EditorMenu, TheUpdateSwitchStoresTheOppositeOfWhatItShowedAndPersists)
{
    open();
    const auto first = menu();
    ASSERT_TRUE (find (first, "Check for updates")->ticked);
    find (first, "Check for updates")->action();
    // The switch starts ticked because the key was never written, so choosing it stores "0".
    EXPECT_EQ (storedOnDisk ("checkForUpdates"), "0");

    const auto second = menu();
    EXPECT_FALSE (find (second, "Check for updates")->ticked);

    // A menu built before the switch changed elsewhere still stores the
    // opposite of what it showed.
    const auto stale = menu();
    store ("checkForUpdates", true);
    find (stale, "Check for updates")->action();
    EXPECT_EQ (storedOnDisk ("checkForUpdates"), "1");

    // Two successive menus return to the first value.
    find (menu(), "Check for updates")->action();
    find (menu(), "Check for updates")->action();
    EXPECT_EQ (storedOnDisk ("checkForUpdates"), "1");
    EXPECT_TRUE (find (menu(), "Check for updates")->ticked);
}

// The default build names no update service: its switch would do nothing.
TEST_F (EditorMenu, WithoutAnUpdateServiceTheSwitchIsDisabledAndSaysWhy)
{
    // With a named service the window as built would show the real switch, so this case cannot be
    // checked.
    if (ostrel::updates::serviceAddress().isNotEmpty())
        GTEST_SKIP() << "this build names an update service";

    // Both stored values must give the same disabled line, so the saved setting never shows
    // through.
    for (const bool stored : { true, false })
    {
        store ("checkForUpdates", stored);
        openAsBuilt();
        const auto items = menu();
        ASSERT_EQ (items.size(), 7u);
        EXPECT_EQ (find (items, "Check for updates"), nullptr);
        EXPECT_EQ (items[4].text, "Update checks: this build has no update service");
        EXPECT_FALSE (items[4].enabled);
        EXPECT_FALSE (items[4].ticked) << "stored " << stored;
        EXPECT_EQ (items[4].action, nullptr);
    }
}

TEST_F (EditorMenu, OverAnUnreadableSettingsFileTheUpdateSwitchShowsOffAndTurningItOnKeepsTheFile)
{
    const auto file = SharedSettingsFile::storageOptions().getDefaultFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The XML is cut off before it closes, so the file cannot be parsed as settings.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"0\""));

    open();
    const auto shown = menu();
    ASSERT_FALSE (find (shown, "Check for updates")->ticked);
    find (shown, "Check for updates")->action();

    // Turning the switch on writes a readable file, and exactly one copy of the unreadable file is
    // kept beside it.
    EXPECT_EQ (storedOnDisk ("checkForUpdates"), "1");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "OstrelUI.settings.unreadable-*"), 1);
    EXPECT_TRUE (find (menu(), "Check for updates")->ticked);
}

TEST_F (EditorMenu, AKnownNewerReleaseAddsALineThatOpensItsPage)
{
    struct Case
    {
        const char* latest;
        const char* page;
        const char* download;
        bool checks;
        bool shown;
        bool enabled;
        const char* opens;
        const char* shownAs = nullptr; // the version as the line shows it, when it differs
    };
    // The cases cover a page address being used over the download link, the download link used
    // when the page is empty or uses http, a file page with no download giving a disabled line,
    // versions and text that add no line, invisible format characters dropped from the shown
    // version, and no line at all while checking is off.
    const Case cases[] = {
        { "1.1.0", "https://example.com/pelorbank/1.1.0", "https://example.com/get/1.1.0", true, true, true, "https://example.com/pelorbank/1.1.0" },
        { "1.1.0", "", "https://example.com/get/1.1.0", true, true, true, "https://example.com/get/1.1.0" },
        { "1.1.0", "http://example.com/page", "https://example.com/get", true, true, true, "https://example.com/get" },
        { "1.1.0", "file:///tmp/x", "", true, true, false, nullptr },
        { "1.0.5", "https://example.com/pelorbank", "", true, false, false, nullptr },
        { "1.0.4", "https://example.com/pelorbank", "", true, false, false, nullptr },
        { "0.0.1", "https://example.com/pelorbank/0.0.1", "", true, false, false, nullptr },
        { "Object 0x1c8160", "https://example.com/pelorbank", "", true, false, false, nullptr },
        { "\u200f\u200e1.1.0\u061c\ufeff\u200b", "https://example.com/p", "", true, true, true, "https://example.com/p", "1.1.0" },
        { "", "https://example.com/pelorbank", "", true, false, false, nullptr },
        { "1.1.0", "https://example.com/pelorbank/1.1.0", "", false, false, false, nullptr },
    };

    StandInOpener opener;
    int opened = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.latest << " " << c.page << " " << c.download << " checks " << c.checks);
        editor.reset(); // the next window starts the shared checker afresh
        store ("updates.pelorbank.latest", juce::String (juce::CharPointer_UTF8 (c.latest)));
        store ("updates.pelorbank.page", c.page);
        store ("updates.pelorbank.download", c.download);
        store ("checkForUpdates", true);
        open();
        // Checking is turned off only after the window has opened; the line must still disappear.
        if (! c.checks)
            store ("checkForUpdates", false);

        const auto items = menu();
        const auto* line = find (items, juce::String ("Version ") + juce::String (juce::CharPointer_UTF8 (c.shownAs != nullptr ? c.shownAs : c.latest))
                                            + " available");
        ASSERT_EQ (line != nullptr, c.shown);
        if (line == nullptr)
        {
            // Without the line the menu keeps its seven entries.
            EXPECT_EQ (items.size(), 7u);
            continue;
        }
        EXPECT_EQ (&items[5], line); // right below "Check for updates"
        EXPECT_EQ (line->enabled, c.enabled);
        EXPECT_FALSE (line->ticked);
        if (c.opens != nullptr)
        {
            line->action();
            // Opens are counted across cases, so each one waits for one more recorded run than the
            // last and compares the newest.
            const auto runs = opener.waitForRuns (++opened);
            ASSERT_EQ (runs.size(), opened);
            EXPECT_EQ (runs[opened - 1], juce::String ("1\t") + c.opens);
        }
    }
}

TEST_F (EditorMenu, ActionsChosenAfterTheWindowHasGoneDoNothing)
{
    open();
    // The release info is stored after a first window has opened; the second window, opened after
    // it, is the one whose menus are captured.
    store ("updates.pelorbank.latest", "2.0.0");
    store ("updates.pelorbank.page", "https://example.com/pelorbank/2.0.0");
    editor.reset();
    auto& e = open();
    auto items = menu();
    auto sizes = sizesOf (e.buildMenu());
    ASSERT_NE (find (items, "Version 2.0.0 available"), nullptr);
    StandInOpener opener;

    // The window is destroyed before any captured action runs. After that, no action may raise the
    // flag, write the switch or start the opener, even once queued messages have been delivered.
    editor.reset();
    processor.loudnessResetRequest = false;
    for (const auto& item : items)
        if (item.action != nullptr)
            item.action();
    for (const auto& item : sizes)
        item.action();

    EXPECT_FALSE (processor.loudnessResetRequest.load());
    EXPECT_EQ (storedOnDisk ("checkForUpdates"), "(absent)");
    ASSERT_TRUE (test_waits::runQueuedMessages());
    ASSERT_TRUE (opener.waitUntilNoneRuns());
    EXPECT_TRUE (opener.runs().isEmpty());
}

TEST_F (EditorMenu, TheOptionsKeyOpensTheMenuAndClosingTheWindowClosesIt)
{
    // Called before this test shows real windows on the desktop.
    quietXErrors();
    auto& e = open();
    e.addToDesktop (0);
    e.setVisible (true);

    EditorTestProbe { e }.face().keys[pelorbank::ui::Face::keyOptions].onClick();
    // The SafePointer turns null when the menu component is deleted, which the pump below waits
    // for.
    const juce::Component::SafePointer<juce::Component> menu (juce::Component::getCurrentlyModalComponent());
    EXPECT_NE (menu.getComponent(), nullptr);

    editor.reset();
    EXPECT_TRUE (test_waits::pumpUntil ([&] { return menu.getComponent() == nullptr; }));
    // Returns false because no menu is left open to dismiss.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

// The program's own window grows from its top-left corner; a larger size that
// would reach past the display moves the window back inside the usable area
// without making it smaller.
TEST_F (EditorMenu, ALargerSizeKeepsTheProgramsWindowInsideTheDisplay)
{
    quietXErrors();
    auto& e = open();
    e.setSize (780, 480);
    // No title-bar buttons; the window is placed 10 pixels in from the bottom-right of the usable
    // area at 780 x 480, so growing to 1040 x 640 would reach past the display.
    juce::DocumentWindow window ("Pelorbank Limiter", juce::Colours::black, 0);
    window.setContentNonOwned (&e, true);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window.setTopLeftPosition (area.getRight() - window.getWidth() - 10, area.getBottom() - window.getHeight() - 10);
    window.addToDesktop (0);
    window.setVisible (true);

    const auto sizes = sizesOf (e.buildMenu());
    ASSERT_EQ (sizes.size(), 5u);
    sizes[1].action(); // 100 %
    EXPECT_EQ (e.getWidth(), 1040);
    EXPECT_EQ (e.getHeight(), 640);
    EXPECT_TRUE (area.contains (window.getBounds())) << window.getBounds().toString() << " in " << area.toString();
    // The right edge lands exactly on the area's edge, so the window moved no further than it
    // needed to.
    EXPECT_EQ (window.getRight(), area.getRight()) << "moved no further than it had to";

    // Back to a size that fits where it stands: it stays put.
    const auto before = window.getPosition();
    sizesOf (e.buildMenu())[0].action(); // 75 %
    EXPECT_EQ (window.getPosition(), before);

    window.clearContentComponent();
    window.removeFromDesktop();
}

// In the program's own window a size that would reach past the display is
// disabled; the current size stays ticked even when it is one of them.
TEST_F (EditorMenu, SizesThatDoNotFitTheDisplayAreDisabledInTheProgramsWindow)
{
    quietXErrors();
    auto& e = open();
    juce::DocumentWindow window ("Pelorbank Limiter", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setContentNonOwned (&e, true);
    window.addToDesktop (0);
    window.setVisible (true);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The frame is the window size minus the editor size, and it is counted when deciding whether
    // a size fits.
    const int frameWidth = window.getWidth() - e.getWidth(), frameHeight = window.getHeight() - e.getHeight();
    ASSERT_GT (frameHeight, 0); // the title bar

    const float scales[] = { 0.75f, 1.0f, 1.25f, 1.5f, 1.6f };
    // Checks the menu at 100 % and at 160 %, so the ticked size may itself be one that no longer
    // fits.
    for (const int current : { 1, 4 })
    {
        e.setSize (juce::roundToInt (1040 * scales[current]), juce::roundToInt (640 * scales[current]));
        const auto sizes = sizesOf (e.buildMenu());
        ASSERT_EQ (sizes.size(), 5u);
        int disabled = 0;
        for (int i = 0; i < 5; ++i)
        {
            const int w = juce::roundToInt (1040 * scales[i]), h = juce::roundToInt (640 * scales[i]);
            const bool fits = w + frameWidth <= area.getWidth() && h + frameHeight <= area.getHeight();
            EXPECT_EQ (sizes[(size_t) i].enabled, fits) << sizes[(size_t) i].text << " on " << area.toString();
            EXPECT_EQ (sizes[(size_t) i].ticked, i == current) << sizes[(size_t) i].text;
            disabled += fits ? 0 : 1;
        }
        // On a display large enough for every size, this test proves nothing.
        EXPECT_GT (disabled, 0) << "a display smaller than the largest size is needed here";
        // 75 % is expected to fit on any display this test runs on.
        EXPECT_TRUE (sizes[0].enabled);
    }

    window.clearContentComponent();
    window.removeFromDesktop();
}
