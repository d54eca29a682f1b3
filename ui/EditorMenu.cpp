#include "ui/PelorbankAudioProcessorEditor.h"

#include "engine/LimiterEngine.h"
#include "ui/DesignSpace.h"
#include "ui/LinkOpener.h"
#include "updates/ServiceAddress.h"
#include "updates/UpdateInfo.h"

#include <optional>

namespace pelorbank::ui
{
// The OPTIONS menu and where the update check starts and shows.

namespace
{
using Editor = PelorbankAudioProcessorEditor;

// The running program's version, from the build: the menu shows it and the
// update check sends it.
constexpr const char* programVersion = JucePlugin_VersionString;

// The update service knows the product by this name.
constexpr const char* updateProductId = "pelorbank";

// How often an open window asks the update checker whether a check is due:
// the shortest back-off is a minute.
constexpr int updateRecheckIntervalMs = 60'000;

// In place of "Check for updates" in a build that names no update service.
constexpr const char* noUpdateServiceText = "Update checks: this build has no update service";

constexpr double normalFrameInterval = 0.0125;  // s: up to 80 frames a second
constexpr double reducedFrameInterval = 0.03;   // s: about 30 frames a second

// The editor's own window (the standalone program's) on the desktop, its
// outer bounds with the frame that the system draws around it, and the usable
// area of the display it is on. A window inside a host's has none: the host
// places and sizes it.
struct OwnWindow
{
    juce::ResizableWindow* window = nullptr;
    juce::Rectangle<int> outer, usable;
};

std::optional<OwnWindow> ownWindowOf (juce::Component& editor)
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    if (window == nullptr || ! window->isOnDesktop())
        return std::nullopt;

    juce::BorderSize<int> frame;
    if (auto* peer = window->getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;
    const auto outer = frame.addedTo (window->getBounds());

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (outer);
    if (display == nullptr)
        return std::nullopt;
    return OwnWindow { window, outer, display->userArea };
}

// Whether the editor's own window, frame included, fits its display's usable
// area with the editor at the given size. Always true inside a host.
bool ownWindowFits (juce::Component& editor, int width, int height)
{
    const auto own = ownWindowOf (editor);
    return ! own.has_value()
        || (own->outer.getWidth() - editor.getWidth() + width <= own->usable.getWidth()
            && own->outer.getHeight() - editor.getHeight() + height <= own->usable.getHeight());
}

// The editor's own window that a larger size has pushed past the edge of its
// display moves back into the display's usable area, keeping its size; one
// that does not fit keeps its top-left corner there.
void keepWindowOnScreen (juce::Component& editor)
{
    const auto own = ownWindowOf (editor);
    if (! own.has_value())
        return;

    const auto& outer = own->outer;
    const auto& area = own->usable;
    const int x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - outer.getWidth()), outer.getX());
    const int y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - outer.getHeight()), outer.getY());
    if (x != outer.getX() || y != outer.getY())
        own->window->setTopLeftPosition (own->window->getX() + x - outer.getX(), own->window->getY() + y - outer.getY());
}
} // namespace

void PelorbankAudioProcessorEditor::onOptionsClick()
{
    showMenu();
}

void PelorbankAudioProcessorEditor::startUpdateCheck()
{
    // A shared checker made afresh (after every window had closed) gets its
    // identity and the last known result once; then every open window asks
    // it now and then, and the setting, the day's wait and the back-off
    // decide whether a request goes out.
    static std::weak_ptr<ostrel::updates::Checker> started; // message thread only

    hasUpdateService = ostrel::updates::serviceAddress().isNotEmpty();
    updateChecker = ostrel::updates::Checker::getShared();
    if (updateChecker == nullptr)
        return;

    if (started.lock() != updateChecker)
    {
        updateChecker->setIdentity (updateProductId, programVersion, ostrel::updates::serviceAddress());
        updateChecker->loadCached();
        started = updateChecker;
    }

    updateChecker->maybeCheck();
    updateRecheck.onTick = [this] { updateChecker->maybeCheck(); };
    updateRecheck.startTimer (updateRecheckIntervalMs);
}

juce::PopupMenu PelorbankAudioProcessorEditor::buildMenu()
{
    // Every action runs after the menu has closed, from the message queue:
    // by then this window may be gone, and then the action does nothing.
    const juce::Component::SafePointer<Editor> safe (this);
    juce::PopupMenu menu;

    juce::PopupMenu sizes;
    const auto widthScale = static_cast<float> (getWidth()) / pelorbank::ui::design::width;
    for (const auto s : SnapConstrainer::scales)
    {
        const int width = juce::roundToInt (pelorbank::ui::design::width * s);
        const int height = juce::roundToInt (pelorbank::ui::design::height * s);
        // A size whose window would reach past the display is not offered.
        sizes.addItem (juce::String (juce::roundToInt (100.0f * s)) + " %", ownWindowFits (*this, width, height),
                       std::abs (widthScale - s) < 0.01f,
                       [safe, width, height] {
                           if (auto* editor = safe.getComponent())
                           {
                               editor->setBounds (editor->getX(), editor->getY(), width, height);
                               keepWindowOnScreen (*editor);
                           }
                       });
    }
    menu.addSubMenu ("Window size", sizes);

    menu.addItem ("Reset the loudness meter", true, false, [safe] {
        if (auto* editor = safe.getComponent())
            editor->door.requestLoudnessReset();
    });

    menu.addItem ("Reduce visual effects (30 fps)", true, frameInterval > 0.02, [safe] {
        if (auto* editor = safe.getComponent())
            editor->frameInterval = editor->frameInterval < 0.02 ? reducedFrameInterval : normalFrameInterval;
    });

    menu.addSeparator();

    // Stores the opposite of what this menu showed, whatever happened meanwhile.
    const bool checking = tooltips.settings == nullptr || tooltips.settings->allowsUpdateChecks();
    if (hasUpdateService)
        menu.addItem ("Check for updates", true, checking, [safe, checking] {
            if (auto* editor = safe.getComponent())
                if (editor->tooltips.settings != nullptr)
                    editor->tooltips.settings->write ({ { "checkForUpdates", ! checking } });
        });
    else
        menu.addItem (noUpdateServiceText, false, false, nullptr);

    if (checking && updateChecker != nullptr)
    {
        const auto known = updateChecker->getLastResult();
        const auto latest = known.latest;
        if (ostrel::updates::isNewerRelease (latest, programVersion))
        {
            const auto link = pelorbank::ui::isOpenableWebLink (known.page) ? known.page : known.download;
            menu.addItem ("Version " + latest + " available", pelorbank::ui::isOpenableWebLink (link), false,
                          [safe, link] {
                              if (safe != nullptr)
                                  pelorbank::ui::openWebLink (link);
                          });
        }
    }

    menu.addSeparator();
    menu.addItem (juce::String ("Pelorbank Limiter ") + programVersion + "  (engine "
                      + pelorbank::engine::LimiterEngine::version() + ")",
                  false, false, nullptr);
    return menu;
}

void PelorbankAudioProcessorEditor::showMenu()
{
    // The menu opens next to the OPTIONS key.
    const auto optionsKeyArea = face.keyBounds (pelorbank::ui::Face::keyOptions);
    const auto k = static_cast<float> (getWidth()) / pelorbank::ui::design::width;
    const juce::Rectangle<int> area (juce::roundToInt (optionsKeyArea.getX() * k), juce::roundToInt (optionsKeyArea.getY() * k),
                                     juce::roundToInt (optionsKeyArea.getWidth() * k), juce::roundToInt (optionsKeyArea.getHeight() * k));

    optionsMenu.show (buildMenu(), juce::PopupMenu::Options()
                                       .withTargetScreenArea (localAreaToGlobal (area))
                                       .withDeletionCheck (*this));
}
} // namespace pelorbank::ui
