#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>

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
    // after the keyboard focus has gone back. A chosen item's handler runs
    // at the moment it is chosen, inside the menu's own handling of the
    // click: the framework reports the choice only later, from the message
    // queue, and keys that arrived with the click (a Ctrl+Z right after it
    // on a busy machine) would otherwise act before the choice, and on no
    // window of ours.
    void show (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
               std::function<void (int)> handler = {})
    {
        close();
        auto outcome = std::make_shared<Outcome>();
        outcome->focused = juce::Component::getCurrentlyFocusedComponent();
        outcome->handler = std::move (handler);

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (auto& item = it.getItem(); item.itemID != 0 && item.subMenu == nullptr && item.customCallback == nullptr)
                item.customCallback = new Choice (outcome, item.itemID);

        auto& modal = *juce::ModalComponentManager::getInstance();
        const int before = modal.getNumModalComponents();
        menu.showMenuAsync (options, [outcome] (int result) { outcome->finish (result); });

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
    // How one showing of the menu ended, settled once: when an item is
    // chosen, or when the menu closes without a choice.
    struct Outcome
    {
        juce::Component::SafePointer<juce::Component> focused;
        std::function<void (int)> handler;
        bool settled = false;

        void finish (int result)
        {
            if (std::exchange (settled, true))
                return;
            returnFocus (focused.getComponent(), result != 0);
            if (handler)
                handler (result);
        }
    };

    // Called by the menu, at once, for the item chosen; the item's id still
    // goes on as the menu's result, and an item's own action still runs.
    struct Choice : juce::PopupMenu::CustomCallback
    {
        Choice (std::shared_ptr<Outcome> o, int id) : outcome (std::move (o)), itemId (id) {}

        bool menuItemTriggered() override
        {
            outcome->finish (itemId);
            return true;
        }

        std::shared_ptr<Outcome> outcome;
        int itemId;
    };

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
