#include "FaceTestFixture.h"

using pelorbank::ui::Face;

TEST_F (FaceTest, KnobsAreInvisibleRotarySlidersThatKeepTheFocusAway)
{
    for (int k = 0; k < Face::numKnobs; ++k)
    {
        auto& slider = knob (k).knob;
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE (slider.isScrollWheelEnabled());
        EXPECT_FALSE (slider.getMouseClickGrabsKeyboardFocus());
        const auto rotary = slider.getRotaryParameters();
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
        EXPECT_TRUE (rotary.stopAtEnd);
    }
    for (int k = 0; k < Face::numKeys; ++k)
    {
        EXPECT_FALSE (key (k).getMouseClickGrabsKeyboardFocus());
        EXPECT_FALSE (key (k).getClickingTogglesState());
    }
}

TEST_F (FaceTest, ValueAreasTakeAPressOfAnyButton)
{
    int presses = 0;
    Face::Hit hit;
    hit.mouseDown (mouseAt (hit, {}, {})); // nothing assigned: nothing happens
    hit.onMouseDown = [&presses] { ++presses; };
    hit.mouseDown (mouseAt (hit, {}, {}));
    hit.mouseDown (mouseAt (hit, {}, {}, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (presses, 2);
}

TEST_F (FaceTest, KeyStateBitsShowLitHoverPressAndDisabled)
{
    auto& k = key (Face::keyCopy);
    EXPECT_EQ (k.stateBits (1), 1);
    EXPECT_EQ (k.stateBits (0x101), 1); // only the low byte is the caller's
    k.setState (juce::Button::buttonOver);
    EXPECT_EQ (k.stateBits (0), 2);
    k.setState (juce::Button::buttonDown);
    EXPECT_EQ (k.stateBits (1), 7);
    k.setState (juce::Button::buttonNormal);
    parent.setEnabled (false);
    EXPECT_EQ (k.stateBits (0), 8);
    parent.setEnabled (true);
    EXPECT_FALSE (key (Face::keyCodec).isEnabled());
    EXPECT_EQ (key (Face::keyCodec).stateBits (1), 9);
}

TEST_F (FaceTest, ValueAreasPressLikeAClickForAssistiveTechnology)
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
    EXPECT_TRUE (bare.createAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
}

TEST_F (FaceTest, KnobFeels)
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
        SCOPED_TRACE (testing::Message() << knob (c.knob).row->id << " " << c.dragged);
        EXPECT_NEAR (knob (c.knob).knob.snapValue (c.dragged, juce::Slider::absoluteDrag), c.snapped, 1.0e-9);
    }

    const double resets[] = { 0.0, -1.0, 50.0, 50.0, 75.0, 0.3 };
    const double coarse[] = { 1.0, 0.5, 5.0, 5.0, 5.0, 0.5 };
    const double fine[] = { 0.1, 0.1, 1.0, 1.0, 1.0, 0.1 };
    for (int k = 0; k < Face::numKnobs; ++k)
    {
        SCOPED_TRACE (knob (k).row->id);
        auto& slider = knob (k).knob;
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), resets[k], 1.0e-6);
        EXPECT_EQ (slider.getFeel().coarseStep, coarse[k]);
        EXPECT_EQ (slider.getFeel().fineStep, fine[k]);
        EXPECT_EQ (slider.getFeel().stepMode, 1);
        EXPECT_EQ (slider.getRange(), juce::Range<double> (param (knob (k).row->id).getNormalisableRange().start,
                                                            param (knob (k).row->id).getNormalisableRange().end));
        EXPECT_EQ (slider.getInterval(), 0.0);
    }
    EXPECT_NEAR (knob (Face::knobAttack).knob.getSkewFactor(), 0.5, 1.0e-9);
}

TEST_F (FaceTest, DoubleClickResetsAsOneNamedStep)
{
    setPlain ("ceiling", -6.0f);
    flush();
    processor.undoManager.clearUndoHistory();
    GestureCounter host (param ("ceiling"));

    auto& ceiling = knob (Face::knobCeiling).knob;
    ceiling.setValue (-6.0, juce::dontSendNotification); // as the next frame would
    const juce::Point<float> at (10.0f, 10.0f);
    ceiling.mouseDoubleClick (mouseAt (ceiling, at, at, 2));

    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.0f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Ceiling" }));
}
