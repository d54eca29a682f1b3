/*
 * Turns mouse, wheel and key input into slider moves: drags run through the framework on a virtual
 * pointer built from scaled real motion, wheel and arrow keys step the value on the feel's grid,
 * and drags snap to a grid and a detent. mouseDown, mouseDrag and mouseUp must each see their
 * events so that dragPos stays in step with lastPointer. Wheel and key input both end in nudge,
 * which opens a drag notification held in idleGesture unless a drag is already open; the timer
 * closes it once no nudge has come for idleTimeoutMs. startedDragging and stoppedDragging keep
 * openDrags counted, and inInteraction and openingGesture let startedDragging tell this slider's
 * own gestures from ones the framework starts.
 */
#include "corvane/ui/FeelSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace corvane::ui
{
namespace
{
    constexpr float smoothWheelStep = 0.06f;   // smooth-scroll delta per step
    constexpr float notchedWheelStep = 0.42f;  // notched delta per step
    // A smooth-scroll remainder older than this is dropped rather than added to the next scroll.
    constexpr juce::int64 wheelRemainderLifeMs = 500;
    // Far more steps than any travel needs; bounds a runaway wheel delta.
    constexpr double maxWheelSteps = 1000.0;

    // True only for a left press with no right button also down; every other press goes to the
    // framework unchanged.
    bool isPlainLeftPress (const juce::MouseEvent& e) noexcept
    {
        return e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown();
    }

    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    double roundHalfAway (double x) noexcept { return std::round (x); }
}

const FeelSlider::Modifiers& FeelSlider::hostModifiers()
{
    // A function-local static, so the host is checked once per process and every slider shares the
    // result.
    static const Modifiers modifiers = modifiersFor (juce::PluginHostType().isProTools());
    return modifiers;
}

FeelSlider::Modifiers FeelSlider::modifiersFor (bool proTools) noexcept
{
    // When the host check reports true, ctrl makes drags fine and alt resets; otherwise shift and
    // ctrl do.
    if (proTools)
        return { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier };
    return { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier };
}

double FeelSlider::stepToward (double x, int d) noexcept
{
    // Within 0.001 of a whole index counts as on the grid, so rounding noise still moves a full
    // step: x = 2.0005 with d = +1 gives 3, while x = 2.4 gives ceil 3 upward and floor 2
    // downward.
    const auto r = roundHalfAway (x);
    if (std::abs (x - r) < 0.001)
        return r + d;
    return d > 0 ? std::ceil (x) : std::floor (x);
}

FeelSlider::FeelSlider() = default;

FeelSlider::~FeelSlider()
{
    // Listeners and onDragEnd still exist here, so the open gesture ends
    // properly and exactly once.
    endIdleGesture();
}

void FeelSlider::setFeel (const Feel& newFeel)
{
    // Velocity mode can only be swapped in with ctrl and alt held together, so neither shift nor
    // ctrl alone, both used by this feel, turns it on.
    feel = newFeel;
    // No key swaps into velocity mode: shift and ctrl belong to this feel.
    setVelocityModeParameters (getVelocitySensitivity(), getVelocityThreshold(), getVelocityOffset(), false,
                               (juce::ModifierKeys::Flags) (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier));
    if (feel.resetOnDoubleClick)
        setDoubleClickReturnValue (true, feel.defaultValue, juce::ModifierKeys::altModifier);
}

void FeelSlider::endIdleGesture()
{
    // The timer stops first so no tick can try to close the gesture while it is being closed.
    stopTimer();
    // Released before it is destroyed, so a listener that ends the gesture
    // again from inside the end notification finds nothing to end.
    auto gesture = std::move (idleGesture);
    gesture.reset();
}

//==============================================================================
void FeelSlider::mouseDown (const juce::MouseEvent& e)
{
    // Right clicks and other presses skip the reset and fine logic, but still close an open nudge
    // gesture and restart the virtual pointer at the press.
    if (! isPlainLeftPress (e))
    {
        endIdleGesture();
        dragPos = lastPointer = e.position;
        Slider::mouseDown (e);
        return;
    }

    endIdleGesture();
    if (! isEnabled())
        return;

    const juce::ScopedValueSetter<bool> busy (inInteraction, true);
    const auto& modifiers = hostModifiers();

    // Only the exact reset modifier, with no other key, resets; the set runs inside its own drag
    // notification so the host sees one gesture.
    if (isDoubleClickReturnEnabled() && e.mods.withoutMouseButtons() == juce::ModifierKeys (modifiers.reset))
    {
        const ScopedDragNotification gesture (*this);
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
        return;
    }

    // The virtual pointer starts at the real one, and fine mode is read at the press.
    dragPos = lastPointer = e.position;
    fine = e.mods.testFlags (modifiers.fine);
    Slider::mouseDown (e);
}

void FeelSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Fine mode is read on every drag event, so pressing or releasing the modifier mid-drag
    // changes the rate without a jump: only later motion is scaled.
    fine = e.mods.testFlags (hostModifiers().fine);
    const auto factor = fine ? feel.fineDragFactor : 1.0;
    // With factor 0.1 a 20 px real move shifts dragPos by 2 px.
    dragPos += (e.position - lastPointer) * (float) factor;
    lastPointer = e.position;

    if (isEnabled())
        Slider::mouseDrag (e.withNewPosition (dragPos));
}

void FeelSlider::mouseUp (const juce::MouseEvent& e)
{
    // The release is reported at the virtual position, so the framework ends the drag where the
    // last drag event left the value.
    Slider::mouseUp (e.withNewPosition (dragPos));
    fine = false;
}

void FeelSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (isPlainLeftPress (e))
    {
        // A plain double-click closes any nudge gesture before the framework's reset, with
        // inInteraction set while the framework's handler runs.
        endIdleGesture();
        const juce::ScopedValueSetter<bool> busy (inInteraction, true);
        Slider::mouseDoubleClick (e);
        return;
    }

    Slider::mouseDoubleClick (e);
}

void FeelSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Two- and three-value sliders, disabled sliders and disabled scrolling keep the framework's
    // own wheel handling.
    if (! isEnabled() || ! isScrollWheelEnabled() || isTwoValue() || isThreeValue())
    {
        Slider::mouseWheelMove (e, wheel);
        return;
    }

    const auto eventTime = e.eventTime.toMilliseconds();
    // An event with the same millisecond time as the last one is taken as a duplicate and dropped.
    if (eventTime == lastWheelEventTime)
        return;
    lastWheelEventTime = eventTime;

    // No wheel steps while a button is held or when the range is empty.
    if (e.mods.isAnyMouseButtonDown() || getMinimum() >= getMaximum())
        return;

    // The larger axis wins; horizontal motion is negated, and a reversed wheel flips the sign
    // either way.
    const auto c = (wheel.isReversed ? -1.0f : 1.0f)
                 * (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY);
    if (! std::isfinite (c))
        return;

    int steps = 0;
    if (c != 0.0f)
    {
        // The remainder is kept only if the previous delta-carrying event came within
        // wheelRemainderLifeMs.
        if (eventTime - lastWheelMs > wheelRemainderLifeMs)
            wheelRemainder = 0.0f;
        lastWheelMs = eventTime;

        if (wheel.isSmooth)
        {
            // A change of direction drops the leftover, so it never cancels part of the new
            // scroll.
            if (wheelRemainder != 0.0f && (wheelRemainder < 0.0f) != (c < 0.0f))
                wheelRemainder = 0.0f;
            const auto total = (double) c + (double) wheelRemainder;
            // Whole steps are cut toward zero and the rest carried: c = 0.15 with no remainder
            // gives 2.5, so 2 steps and a remainder of 0.03.
            const auto whole = std::trunc (total / smoothWheelStep);
            if (std::abs (whole) > maxWheelSteps)
            {
                steps = (int) std::copysign (maxWheelSteps, whole);
                wheelRemainder = 0.0f;  // a runaway delta leaves nothing behind
            }
            else
            {
                steps = (int) whole;
                wheelRemainder = (float) (total - whole * smoothWheelStep);
            }
        }
        else
        {
            wheelRemainder = 0.0f;
            // Each notch moves at least one step: c = 1.0 gives round(2.38) = 2 steps, and c = 0.1
            // gives round(0.24) = 0, raised to 1.
            const auto k = juce::jmin (roundHalfAway (std::abs (c) / notchedWheelStep), maxWheelSteps);
            steps = (c < 0.0f ? -1 : 1) * juce::jmax ((int) k, 1);
        }
    }

    if (steps != 0)
    {
        if (getCurrentPopupDisplay() != nullptr)
            Slider::mouseExit (e);  // the framework's way of dismissing its value pop-up
        // Shift makes wheel steps fine, whichever modifier fine drags use.
        nudge (steps, e.mods.isShiftDown());
        return;
    }

    // A delta too small for a step still counts as activity, so the idle timeout does not close
    // the gesture mid-scroll.
    if (idleGesture != nullptr)
        lastNudgeMs = juce::Time::getMillisecondCounter();  // a slow smooth scroll keeps the gesture open
}

bool FeelSlider::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    const auto mods = key.getModifiers();
    // Only unmodified or shift-held arrows nudge, shift giving the fine step; any other
    // combination goes to the framework.
    const bool plainOrShift = mods == juce::ModifierKeys() || mods == juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    if (plainOrShift)
    {
        const auto code = key.getKeyCode();
        int direction = 0;
        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey)
            direction = -1;
        else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey)
            direction = 1;

        if (direction != 0)
        {
            nudge (direction, mods.isShiftDown());
            return true;
        }
    }

    return Slider::keyPressed (key);
}

//==============================================================================
double FeelSlider::stepOnce (double v, double s, int d)
{
    switch (feel.stepMode)
    {
        // Mode 0 steps in fractions of the travel, clamped to [0, 1]: a slider at proportion 0.5
        // with step 0.05 is at index 10 and moves to 0.55.
        case 0:
        {
            if (s <= 0.0)
                return v;
            const auto q = stepToward (valueToProportionOfLength (v) / s, d) * s;
            return proportionOfLengthToValue (q < 0.0 ? 0.0 : juce::jmin (q, 1.0));
        }
        case 1:
            // Mode 1 steps on a grid through stepOrigin: 0.37 with step 0.05 is at index 7.4, so
            // it goes up to 0.40 or down to 0.35.
            if (s > 0.0)
                v = stepToward ((v - feel.stepOrigin) / s, d) * s + feel.stepOrigin;
            break;
        case 2:
        {
            // Mode 2 steps in powers of s from o: v = 4, o = 1, s = 2 is at exponent 2 and moves
            // to 8 or 2; values below 1e-6 count as 1e-6 so the log stays finite.
            const auto o = feel.stepOrigin > 0.0 ? feel.stepOrigin : 1.0;
            if (s > 1.0)
                v = std::pow (s, stepToward (std::log (juce::jmax (v, 1e-6) / o) / std::log (s), d)) * o;
            break;
        }
        default:
            break;
    }
    // Modes 1 and 2 and any unknown mode are clamped to the range here; an unknown mode leaves v
    // unchanged, which ends the nudge loop at once.
    return juce::jlimit (getMinimum(), getMaximum(), v);
}

void FeelSlider::nudge (int n, bool fineStep)
{
    if (! isEnabled())
        return;

    const juce::ScopedValueSetter<bool> busy (inInteraction, true);
    lastNudgeMs = juce::Time::getMillisecondCounter();
    // A nudge while a drag is open (arrow keys under a held mouse) belongs to
    // that drag: a second gesture would nest inside it.
    if (idleGesture == nullptr && openDrags == 0)
    {
        const juce::ScopedValueSetter<bool> opening (openingGesture, true);
        // openingGesture tells startedDragging, called as this notification opens, that it must
        // not close the gesture being opened.
        idleGesture = std::make_unique<ScopedDragNotification> (*this);
    }
    // Each nudge restarts the idle clock through lastNudgeMs; the timer only needs to be running.
    if (idleGesture != nullptr && ! isTimerRunning())
        startTimer (idleTickMs);

    const auto d = n > 0 ? 1 : -1;
    const auto s = fineStep ? feel.fineStep : feel.coarseStep;
    auto v = getValue();
    // Steps run one at a time because a step from between grid points only reaches the next point.
    for (juce::int64 i = std::abs ((juce::int64) n); i > 0; --i)
    {
        const auto next = stepOnce (v, s, d);
        // Each round depends only on v, so once a round changes nothing
        // (the end of the range) the rest would not either.
        if (next == v || std::isnan (next))
            break;
        v = next;
    }
    // The result is set once, so a burst of steps sends a single change.
    setValue (v, juce::sendNotificationSync);
}

void FeelSlider::timerCallback()
{
    // Unsigned subtraction keeps the idle time right across a wrap of the millisecond counter.
    if (juce::Time::getMillisecondCounter() - lastNudgeMs >= (juce::uint32) idleTimeoutMs)
        endIdleGesture();
}

void FeelSlider::startedDragging()
{
    // Every notification is counted, the idle gesture's included, so nudge can tell whether a drag
    // is open.
    ++openDrags;
    // A gesture the framework starts on its own never overlaps a nudge gesture.
    if (! inInteraction && ! openingGesture)
        endIdleGesture();
}

void FeelSlider::stoppedDragging()
{
    // Never drops below zero, even if a stop arrives without a matching start.
    openDrags = juce::jmax (0, openDrags - 1);
}

double FeelSlider::snapValue (double x, DragMode mode)
{
    // No snapping outside a drag, during a fine drag, or with no snap interval, so nudges and fine
    // moves land exactly.
    if (mode == notDragging || fine || feel.snapInterval <= 0.0)
        return x;
    // The detent wins over the grid: with detent 0 and window 0.02, 0.015 becomes 0.
    if (feel.detentWindow > 0.0 && std::abs (x - feel.detentValue) <= feel.detentWindow)
        return feel.detentValue;
    // With interval 1 and tolerance 0.15, 2.1 snaps to 2 but 2.3 stays as it is.
    const auto g = roundHalfAway (x / feel.snapInterval) * feel.snapInterval;
    return std::abs (x - g) <= feel.snapTolerance ? g : x;
}
}
