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

    void show (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
               std::function<void (int)> handler = {})
    {
        close();
        auto& modal = *juce::ModalComponentManager::getInstance();
        const int before = modal.getNumModalComponents();
        if (handler)
            menu.showMenuAsync (options, std::move (handler));
        else
            menu.showMenuAsync (options);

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
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE (OwnMenu)
};
} // namespace pelorbank::ui
