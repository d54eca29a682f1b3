#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pelorbank::ui
{
// A pop-up menu that its window closes when the window goes, leaving alone
// the menus that other windows of the same process may have open.
class OwnMenu
{
public:
    OwnMenu() = default;
    ~OwnMenu() { close(); }

    // The handler, when given, runs with the chosen item's id (0 for none)
    // after the keyboard focus has gone back.
    void show (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
               std::function<void (int)> handler = {})
    {
        close();
        auto& modal = *juce::ModalComponentManager::getInstance();
        const int before = modal.getNumModalComponents();
        menu.showMenuAsync (options, [focused = juce::Component::SafePointer<juce::Component> (juce::Component::getCurrentlyFocusedComponent()),
                                      handler = std::move (handler)] (int result) {
            returnFocus (focused.getComponent());
            if (handler)
                handler (result);
        });

        // The menu's window is modal by the time the call returns; an empty
        // menu opens none, and then the newest modal component is not ours.
        if (modal.getNumModalComponents() > before)
            window = juce::Component::getCurrentlyModalComponent();
    }

    // Closes the menu as a click outside it would, with no item chosen.
    void close()
    {
        if (auto* w = window.getComponent(); w != nullptr && w->isCurrentlyModal (false))
        {
            w->exitModalState (0);
            w->setVisible (false);
        }
        window = nullptr;
    }

private:
    // A click in the menu takes the keyboard focus to the menu's window, and
    // when that window goes the focus goes to no window of ours: keys and
    // shortcuts would be lost until the next click, and a click on a value
    // might not get the focus at all. It goes back to where it was when the
    // menu opened, or to the nearest part of the window still showing; not
    // when another program has taken it meanwhile.
    static void returnFocus (juce::Component* focused)
    {
        if (focused == nullptr || ! juce::Process::isForegroundProcess())
            return;
        while (focused != nullptr && ! focused->isShowing())
            focused = focused->getParentComponent();
        if (focused != nullptr && ! focused->hasKeyboardFocus (false))
            focused->grabKeyboardFocus();
    }

    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE (OwnMenu)
};
} // namespace pelorbank::ui
