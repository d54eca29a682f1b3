/*
 * Checks the widgets the face is made of: knob slider settings and feel, value areas that turn a
 * click into typing and a drag or wheel into knob movement, key state bits, and accessibility
 * presses. Tests drive the components directly with mouse events built by mouseAt from the
 * fixture, and watch gestures through HostGestures and GestureCounter.
 */
#include "FaceTestFixture.h"

using pelorbank::ui::Face;

using FaceWidgets = FaceTest;

// Every knob must drag as an invisible rotary slider, and no knob or key may take keyboard focus
// on a click.
TEST_F (FaceWidgets, KnobsAreInvisibleRotarySlidersThatKeepTheFocusAway)
{
    for (int k = 0; k < Face::numKnobs; ++k)
    {
        auto& slider = knob (k).knob;
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE (slider.isScrollWheelEnabled());
        EXPECT_FALSE (slider.getMouseClickGrabsKeyboardFocus());
        const auto rotary = slider.getRotaryParameters();
        // The sweep runs from 1.25π to 2.75π, that is 1.5π or 270 degrees, and stops at its ends.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
        EXPECT_TRUE (rotary.stopAtEnd);
    }
    for (int k = 0; k < Face::numKeys; ++k)
    {
        EXPECT_FALSE (key (k).getMouseClickGrabsKeyboardFocus());
        // Keys do not toggle themselves; lit state comes from the face.
        EXPECT_FALSE (key (k).getClickingTogglesState());
    }
}

// A standalone value area with no callback ignores a press. Once a callback is assigned, both left
// and right presses count, giving 2.
TEST_F (FaceWidgets, ValueAreasTakeAPressOfAnyButton)
{
    int presses = 0;
    Face::Hit hit;
    hit.mouseDown (mouseAt (hit, {}, {})); // nothing assigned: nothing happens
    hit.onMouseDown = [&presses] { ++presses; };
    hit.mouseDown (mouseAt (hit, {}, {}));
    hit.mouseDown (mouseAt (hit, {}, {}, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (presses, 2);
}

// A value area either opens the typing editor or turns its knob, depending on how far the pointer
// moves before release.
TEST_F (FaceWidgets, AKnobsValueTypesOnAClickAndTurnsTheKnobOnADragOrTheWheel)
{
    struct Case
    {
        int knob;
        const char* id;
        juce::Point<float> at; // inside the value area
    };
    // The drive's value sits in the middle of its dial; the others under theirs.
    for (const auto& c : { Case { Face::knobDrive, "drive", { 19.0f, 9.0f } }, Case { Face::knobCeiling, "ceiling", { 34.0f, 8.0f } } })
    {
        SCOPED_TRACE (c.id);
        auto& area = face->hits[static_cast<size_t> (c.knob)];
        // Drive starts at 5 (-6 + 11) and ceiling at -6.
        setPlain (c.id, -6.0f + 11.0f * static_cast<float> (c.knob == Face::knobDrive));
        // Syncs the slider to the parameter without notifying, as a frame update would.
        knob (c.knob).knob.setValue (plain (c.id), juce::dontSendNotification);
        flush();
        processor.undoManager.clearUndoHistory();
        // Created after the history is cleared, so only this case's gestures are counted.
        HostGestures host (processor);
        const float before = plain (c.id);

        // A click that wobbles by a pixel or two still types.
        area.mouseDown (mouseAt (area, c.at, c.at));
        // A movement of 2 by 1 pixels is below the drag threshold, so no editor opens yet and no
        // knob turn starts.
        area.mouseDrag (mouseAt (area, c.at.translated (2.0f, 1.0f), c.at));
        EXPECT_EQ (face->editingIndex, -1);
        area.mouseUp (mouseAt (area, c.at.translated (2.0f, 1.0f), c.at));
        // The release opens the editor for this knob's value.
        EXPECT_EQ (face->editingIndex, c.knob);
        // Ends the edit so the next press starts with no editor open.
        face->finishValueEdit (false);

        // A drag turns the knob, from the press on, as one named step.
        area.mouseDown (mouseAt (area, c.at, c.at));
        // Ten moves of 4 pixels upward, 40 pixels in all.
        for (int i = 1; i <= 10; ++i)
            area.mouseDrag (mouseAt (area, c.at.translated (0.0f, -4.0f * static_cast<float> (i)), c.at));
        // The drag opens the knob's gesture while the button is held.
        EXPECT_TRUE (knob (c.knob).gestureOpen);
        area.mouseUp (mouseAt (area, c.at.translated (0.0f, -40.0f), c.at));
        EXPECT_EQ (face->editingIndex, -1);
        EXPECT_FALSE (knob (c.knob).gestureOpen);
        // Forty pixels upward must raise the value by more than half a unit.
        EXPECT_GT (plain (c.id), before + 0.5f);
        flush();
        // The drag leaves one step named after the parameter row's display name.
        EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray (knob (c.knob).row->displayName()));
        const int index = param (c.id).getParameterIndex();
        // The host sees exactly one begin and one end for the whole drag.
        EXPECT_EQ (host.begins[index], 1);
        EXPECT_EQ (host.ends[index], 1);

        // The wheel turns it by a step.
        const float dragged = plain (c.id);
        juce::MouseWheelDetails notch {};
        // One upward wheel notch.
        notch.deltaY = 0.42f;
        area.mouseWheelMove (mouseAt (area, c.at, c.at, 0, juce::ModifierKeys()), notch);
        EXPECT_GT (plain (c.id), dragged);
        // Ends the gesture that the wheel left open, and checks that wheeling opens no editor.
        knob (c.knob).knob.endIdleGesture();
        EXPECT_EQ (face->editingIndex, -1);
    }
}

// Bit 1 is the caller's lit flag and only the low byte is kept, so 0x101 gives 1. Hover adds 2;
// pressed adds 4 on top of hover, so pressed and lit gives 7; disabled gives 8. The Codec key is
// disabled in this state, so lit gives 9.
TEST_F (FaceWidgets, KeyStateBitsShowLitHoverPressAndDisabled)
{
    auto& k = key (Face::keyCopy);
    EXPECT_EQ (k.stateBits (1), 1);
    EXPECT_EQ (k.stateBits (0x101), 1); // only the low byte is the caller's
    k.setState (juce::Button::buttonOver);
    EXPECT_EQ (k.stateBits (0), 2);
    k.setState (juce::Button::buttonDown);
    EXPECT_EQ (k.stateBits (1), 7);
    k.setState (juce::Button::buttonNormal);
    // Disabling the parent disables the key.
    parent.setEnabled (false);
    EXPECT_EQ (k.stateBits (0), 8);
    parent.setEnabled (true);
    EXPECT_FALSE (key (Face::keyCodec).isEnabled());
    EXPECT_EQ (key (Face::keyCodec).stateBits (1), 9);
}

// Each value area exposes a button role whose press opens the editor for that area's own index.
TEST_F (FaceWidgets, ValueAreasPressLikeAClickForAssistiveTechnology)
{
    for (int i = 0; i < Face::numHits; ++i)
    {
        auto handler = face->hits[static_cast<size_t> (i)].createAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
        EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        EXPECT_EQ (face->editingIndex, i);
    }

    // A press with nothing assigned does nothing.
    Face::Hit bare;
    // The press still reports success with no callback assigned.
    EXPECT_TRUE (bare.createAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
}

// Snapping: drive pulls to 0 near zero and to whole units near integers, while 0.36 and 2.2 stay
// put. Attack has no pull at 0 because 0 lies outside its range.
TEST_F (FaceWidgets, KnobFeels)
{
    struct Case
    {
        int knob;
        double dragged, snapped;
    };
    const Case cases[] = {
        { Face::knobDrive, 0.3, 0.0 },    // detent
        { Face::knobDrive, 0.36, 0.36 },  // outside detent and snap
        { Face::knobDrive, 2.1, 2.0 },
        { Face::knobDrive, 2.2, 2.2 },
        { Face::knobCeiling, -0.3, 0.0 },
        { Face::knobCeiling, -2.88, -3.0 },
        { Face::knobAttack, 0.2, 0.2 },   // the detent at 0 lies outside the range
        { Face::knobAttack, 0.34, 0.34 },
        { Face::knobAttack, 0.9, 1.0 },
        { Face::knobAttack, 1.2, 1.2 },
        { Face::knobRelease, 50.05, 50.05 },
        { Face::knobPunch, 0.1, 0.1 },
        { Face::knobLink, 99.9, 99.9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << knob (c.knob).row->id() << " " << c.dragged);
        EXPECT_NEAR (knob (c.knob).knob.snapValue (c.dragged, juce::Slider::absoluteDrag), c.snapped, 1.0e-9);
    }

    // Reset values and steps in knob index order: drive, ceiling, release, punch, link, attack.
    const double resets[] = { 0.0, -1.0, 50.0, 50.0, 75.0, 0.3 };
    const double coarse[] = { 1.0, 0.5, 5.0, 5.0, 5.0, 0.5 };
    const double fine[] = { 0.1, 0.1, 1.0, 1.0, 1.0, 0.1 };
    for (int k = 0; k < Face::numKnobs; ++k)
    {
        SCOPED_TRACE (knob (k).row->id());
        auto& slider = knob (k).knob;
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), resets[k], 1.0e-6);
        EXPECT_EQ (slider.getFeel().coarseStep, coarse[k]);
        EXPECT_EQ (slider.getFeel().fineStep, fine[k]);
        EXPECT_EQ (slider.getFeel().stepMode, 1);
        // The slider's range matches the parameter's, with interval 0 so values are continuous.
        EXPECT_EQ (slider.getRange(), juce::Range<double> (param (knob (k).row->id()).getNormalisableRange().start,
                                                            param (knob (k).row->id()).getNormalisableRange().end));
        EXPECT_EQ (slider.getInterval(), 0.0);
    }
    // The Attack knob is skewed by 0.5.
    EXPECT_NEAR (knob (Face::knobAttack).knob.getSkewFactor(), 0.5, 1.0e-9);
}

// A double click returns the ceiling to its reset value of -1 as one gesture and one "Ceiling"
// step.
TEST_F (FaceWidgets, DoubleClickResetsAsOneNamedStep)
{
    setPlain ("ceiling", -6.0f);
    flush();
    processor.undoManager.clearUndoHistory();
    GestureCounter host (param ("ceiling"));

    auto& ceiling = knob (Face::knobCeiling).knob;
    // Without this sync, the slider would not start from the parameter's -6.
    ceiling.setValue (-6.0, juce::dontSendNotification); // as the next frame would
    const juce::Point<float> at (10.0f, 10.0f);
    ceiling.mouseDoubleClick (mouseAt (ceiling, at, at, 2));

    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.0f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Ceiling" }));
}
