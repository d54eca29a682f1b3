#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pelorbank::ui
{
// Makes a component the home of the keyboard in its window: a press anywhere
// on it or on one of its children, and the keyboard focus arriving at a
// component around it, give it the keys.
//
// The face's keys and knobs take no focus of their own, so without this a
// click on one left the keys wherever they were: at the window around the
// face after it opened (the framework focuses the window itself), or on a
// button of the standalone program's frame. Shortcuts such as Ctrl+Z then
// went nowhere until a click on the bare face.
class KeyboardHome : private juce::MouseListener,
                     private juce::FocusChangeListener
{
public:
    explicit KeyboardHome (juce::Component& home) : owner (home)
    {
        owner.addMouseListener (this, true);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~KeyboardHome() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        owner.removeMouseListener (this);
    }

private:
    // A press that already gave the focus to something inside (a value being
    // typed keeps it) changes nothing.
    void mouseDown (const juce::MouseEvent&) override
    {
        if (! owner.hasKeyboardFocus (true))
            take();
    }

    // The framework reports a focus change after it happened; only the focus
    // on a component that holds this one moves, so a host's own controls and
    // the frame's buttons keep theirs.
    void globalFocusChanged (juce::Component* focused) override
    {
        if (focused != nullptr && focused != &owner && focused->isParentOf (&owner))
            take();
    }

    void take()
    {
        if (owner.isShowing() && owner.getWantsKeyboardFocus())
            owner.grabKeyboardFocus();
    }

    juce::Component& owner;

    JUCE_DECLARE_NON_COPYABLE (KeyboardHome)
};
} // namespace pelorbank::ui
