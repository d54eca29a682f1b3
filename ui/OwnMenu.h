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
            returnFocus (focused.getComponent(), result != 0);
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
    // menu opened, or to the nearest part of the window still showing. A
    // chosen item was the user's last click, in this menu; a menu closed
    // without a choice may have gone because another program took the focus,
    // and then the focus stays there.
    static void returnFocus (juce::Component* focused, bool chosen)
    {
        // The process's own idea of being in front can lag behind the menu
        // window's short life, so a choice does not ask it.
        if (focused == nullptr || ! (chosen || juce::Process::isForegroundProcess()))
            return;
        while (focused != nullptr && ! focused->isShowing())
            focused = focused->getParentComponent();
        if (focused == nullptr)
            return;

        // The framework may not have heard yet that its window lost the
        // focus to the menu's, and then still counts the component as focused.
        if (auto* peer = focused->getPeer(); peer != nullptr && ! peer->isFocused())
            peer->grabFocus();
        if (! focused->hasKeyboardFocus (false))
            focused->grabKeyboardFocus();
    }

    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE (OwnMenu)
};
} // namespace pelorbank::ui
