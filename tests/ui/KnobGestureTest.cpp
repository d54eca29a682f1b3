/*
 * Drives Face knobs through the FaceTest fixture with mouse drags, wheel notches, arrow keys,
 * typed values and direct parameter sets, and counts what the host sees. GestureCounter counts
 * gesture begins, ends and value changes for one parameter. HostGestures counts begins and ends
 * per parameter index, plus nested begins and stray ends. Each test checks that one user action
 * becomes one host gesture and one undo step named after the knob. It also checks that held knobs
 * ignore outside changes and that destroying the face mid-gesture ends each gesture once.
 */
#include "FaceTestFixture.h"

#include "support/WaitUntil.h"
#include "ui/EditorCanvas.h"

#include <functional>

using pelorbank::ui::Face;
using test_waits::pumpFor;
using test_waits::pumpUntil;

namespace
{
// Presses the knob and moves the pointer upwards in steps, without letting go.
void pressAndDragUp (juce::Component& knob, int steps, float pixelsPerStep)
{
    const juce::Point<float> start (20.0f, 20.0f);
    // The second argument to mouseAt is the point where the press began, the same for the press
    // and every drag event.
    knob.mouseDown (mouseAt (knob, start, start));
    for (int i = 1; i <= steps; ++i)
        knob.mouseDrag (mouseAt (knob, start.translated (0.0f, -pixelsPerStep * static_cast<float> (i)), start));
}

void release (juce::Component& knob)
{
    const juce::Point<float> start (20.0f, 20.0f);
    knob.mouseUp (mouseAt (knob, start, start));
}
} // namespace

using KnobGesture = FaceTest;

TEST_F (KnobGesture, OneDragIsOneNamedStepAndOneHostGesture)
{
    setPlain ("ceiling", -8.0f);
    // The knob is set without notification, so no gesture starts; the flush and the cleared
    // history leave the drag as the only undo step.
    knob (Face::knobCeiling).knob.setValue (-8.0, juce::dontSendNotification);
    flush();
    processor.undoManager.clearUndoHistory();
    GestureCounter host (param ("ceiling"));

    auto& ceiling = knob (Face::knobCeiling).knob;
    pressAndDragUp (ceiling, 12, 8.0f);
    EXPECT_TRUE (knob (Face::knobCeiling).gestureOpen);
    release (ceiling);

    EXPECT_FALSE (knob (Face::knobCeiling).gestureOpen);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    // A drag sends many values inside one begin and end pair.
    EXPECT_GT (host.values, 3);
    EXPECT_GT (plain ("ceiling"), -5.0f);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Ceiling" }));

    // Undo puts the whole drag back at once, to -8.
    face->undo();
    EXPECT_FLOAT_EQ (plain ("ceiling"), -8.0f);
}

TEST_F (KnobGesture, AWheelBurstIsOneStep)
{
    flush();
    processor.undoManager.clearUndoHistory();
    GestureCounter host (param ("drive"));

    // Five notches of a wheel, 50 ms apart.
    auto& drive = knob (Face::knobDrive).knob;
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.42f;
    const auto start = juce::Time::getCurrentTime();
    // The notches are 50 ms apart, from 0 to 200 ms, so the test treats them as a single burst.
    for (int i = 0; i < 5; ++i)
        drive.mouseWheelMove (mouseAt (drive, { 10.0f, 10.0f }, { 10.0f, 10.0f }, 0, juce::ModifierKeys(),
                                       start + juce::RelativeTime::milliseconds (50 * i)),
                              notch);
    EXPECT_FLOAT_EQ (plain ("drive"), 5.0f);
    // After the last notch the burst stays open until the knob's idle timeout.
    EXPECT_TRUE (drive.isIdleGestureOpen());

    // Messages are pumped until the timeout closes the gesture with no further input.
    EXPECT_TRUE (pumpUntil ([&] { return ! drive.isIdleGestureOpen(); })) << "the burst closes by itself";
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Drive" }));
}

TEST_F (KnobGesture, AChangeOutsideADragIsAHostGestureAndAnUndoStepOfItsOwn)
{
    // An earlier Style step, so the undo below can be shown to take off only the Release step.
    face->setParam ("style", 2.0f, "Style");
    GestureCounter host (param ("release"));
    // A synchronous notification outside any drag makes exactly one begin, one value and one end.
    knob (Face::knobRelease).knob.setValue (70.0, juce::sendNotificationSync);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.values, 1);
    EXPECT_FLOAT_EQ (plain ("release"), 70.0f);

    // Named after the knob, and undone alone.
    flush();
    EXPECT_EQ (undoName(), "Release");
    face->undo();
    EXPECT_FLOAT_EQ (plain ("release"), param ("release").convertFrom0to1 (param ("release").getDefaultValue()));
    EXPECT_FLOAT_EQ (plain ("style"), 2.0f);

    // A drag end that no drag start opened ends nothing.
    knob (Face::knobRelease).knob.onDragEnd();
    EXPECT_EQ (host.ends, 1);
}

TEST_F (KnobGesture, AValueBetweenLegalStepsIsSnappedBeforeTheHostSeesIt)
{
    auto& drive = knob (Face::knobDrive);
    drive.knob.onDragStart();
    drive.knob.setValue (3.004, juce::sendNotificationSync);
    drive.knob.onDragEnd();
    // The normalised value must equal that of 3.0 exactly, not 3.004.
    EXPECT_EQ (param ("drive").getValue(), param ("drive").convertTo0to1 (3.0f));
    EXPECT_EQ (drive.knob.getTextFromValue (drive.knob.getValue()), "3.0");
}

TEST_F (KnobGesture, KnobsFollowTheParameterExceptWhileHeld)
{
    // face->update draws into a canvas, so the test supplies a small quarter-scale one; dirty only
    // collects areas.
    pelorbank::ui::EditorCanvas canvas;
    canvas.width = 260;
    canvas.height = 160;
    canvas.scale = 0.25f;
    canvas.background = juce::Image (juce::Image::ARGB, 260, 160, true);
    canvas.live = juce::Image (juce::Image::ARGB, 260, 160, true);
    std::vector<juce::Rectangle<float>> dirty;

    setPlain ("punch", 20.0f);
    face->update (canvas, dirty);
    EXPECT_EQ (knob (Face::knobPunch).knob.getValue(), 20.0);

    // A knob with an open gesture keeps its place until it lets go.
    auto& link = knob (Face::knobLink);
    link.knob.onDragStart();
    setPlain ("link", 10.0f);
    face->update (canvas, dirty);
    // While held, the knob keeps its earlier value of 75 instead of the parameter's 10.
    EXPECT_EQ (link.knob.getValue(), 75.0);
    link.knob.onDragEnd();
    face->update (canvas, dirty);
    // After release, the next update moves it to 10.
    EXPECT_NEAR (link.knob.getValue(), 10.0, 1.0e-5);

    // Differences below a millionth do not move it.
    link.knob.setValue (10.0000005, juce::dontSendNotification);
    face->update (canvas, dirty);
    // The knob differs from the parameter by 5e-7, below a millionth, so the update leaves it
    // alone.
    EXPECT_EQ (link.knob.getValue(), 10.0000005);
}

TEST_F (KnobGesture, DestroyingTheFaceMidGestureEndsEachHostGestureOnce)
{
    GestureCounter ceilingHost (param ("ceiling"));
    GestureCounter driveHost (param ("drive"));

    pressAndDragUp (knob (Face::knobCeiling).knob, 4, 5.0f); // a drag that never lets go
    // Both gestures are left open before the face is destroyed.
    knob (Face::knobDrive).knob.nudge (1, false);             // a burst still open
    EXPECT_EQ (ceilingHost.begins, 1);
    EXPECT_EQ (driveHost.begins, 1);

    face.reset();
    // Running the queued messages after destruction checks that no end arrives late, and the
    // counts below check that none is sent twice.
    ASSERT_TRUE (test_waits::runQueuedMessages()); // nothing ends late

    EXPECT_EQ (ceilingHost.ends, 1);
    EXPECT_EQ (driveHost.ends, 1);
    EXPECT_EQ (ceilingHost.begins, 1);
    EXPECT_EQ (driveHost.begins, 1);
}

TEST_F (KnobGesture, AParameterHasOneHostGestureAtATimeWhateverMovesIt)
{
    auto& drive = knob (Face::knobDrive).knob;
    const auto up = juce::KeyPress (juce::KeyPress::upKey);
    // Opens the value editor on drive, sets the text and presses return, as a user typing a value
    // would.
    const auto typeDrive = [this] (const char* text) {
        face->beginValueEdit (Face::knobDrive);
        face->valueEditor.setText (text);
        face->valueEditor.onReturnKey();
    };

    struct Scenario
    {
        const char* name;
        std::function<void()> run;
    };
    const Scenario scenarios[] = {
        { "arrow keys while the mouse drags, held past the burst's timeout",
          [&] {
              pressAndDragUp (drive, 3, 4.0f);
              drive.keyPressed (up);
              // The idle timeout runs out while the mouse still holds the knob, and the drag then
              // carries on.
              pumpFor (corvane::ui::FeelSlider::idleTimeoutMs + 200); // the timeout expires, on purpose
              const juce::Point<float> start (20.0f, 20.0f);
              for (int i = 4; i <= 9; ++i)
                  drive.mouseDrag (mouseAt (drive, start.translated (0.0f, -4.0f * static_cast<float> (i)), start));
              release (drive);
          } },
        { "a value typed within a burst of nudges",
          [&] {
              drive.keyPressed (up);
              typeDrive ("7");
              drive.keyPressed (up);
          } },
        { "learn sets the drive while the knob is held",
          [&] {
              pressAndDragUp (drive, 3, 4.0f);
              processor.setParameterPlain ("drive", 9.0f);
              drive.keyPressed (up);
              release (drive);
          } },
        { "learn sets the drive during a burst of nudges",
          [&] {
              drive.keyPressed (up);
              processor.setParameterPlain ("drive", 4.0f);
              drive.keyPressed (up);
          } },
        { "a burst, then the mouse, then a typed value",
          [&] {
              drive.keyPressed (up);
              pressAndDragUp (drive, 3, 4.0f);
              release (drive);
              // A comma as the decimal mark.
              typeDrive ("2,5");
          } },
    };

    // The parameter index keys drive's counts in HostGestures.
    const int index = param ("drive").getParameterIndex();
    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        // Each scenario starts from drive at 5 with no undo history and a fresh HostGestures, so
        // counts never carry over.
        setPlain ("drive", 5.0f);
        flush();
        processor.undoManager.clearUndoHistory();
        HostGestures host (processor);

        scenario.run();
        // Only after every burst closes are begins and ends complete enough to compare.
        ASSERT_TRUE (pumpUntil ([&] { return ! drive.isIdleGestureOpen(); })) << "every burst closes";
        flush();

        // No gesture may begin inside another on the same parameter, and no end may come without a
        // begin.
        EXPECT_EQ (host.nested, 0);
        EXPECT_EQ (host.strayEnds, 0);
        EXPECT_GE (host.begins[index], 1);
        EXPECT_EQ (host.begins[index], host.ends[index]);
        EXPECT_FALSE (knob (Face::knobDrive).gestureOpen);
        EXPECT_FALSE (drive.isIdleGestureOpen());
        // Every step the knob made carries its name.
        for (const auto& step : processor.undoManager.getUndoDescriptions())
            EXPECT_EQ (step, "Drive");
    }
}
