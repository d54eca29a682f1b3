/*
 * Paints a parameter knob as a ring of ticks with a pointer. dialFraction turns the parameter's
 * real value into a 0..1 place on the dial, and for the attack row that mapping is logarithmic.
 * litTickCount turns that place into how many ticks are lit. paintKnobDial lays the ticks over a
 * 270-degree sweep and draws the lit ones over a glow, brighter while the knob is pressed or a
 * gesture is open.
 */
#include "ui/paint/DrawingToolkit.h"

#include "ui/DialGeometry.h"
#include "ui/render/Canvas.h"
#include "ui/FaceKnobCtl.h"
#include "ui/FacePalette.h"

#include <cmath>

namespace pelorbank::ui
{
    float dialFraction (bool logarithmicAttack, float value, float rangeStart, float rangeEnd) noexcept
    {
        float f = 0.0f;
        if (logarithmicAttack)
            f = value > 0.0f ? std::log10 (value / 0.1f) / 2.0f : 0.0f; // 0.1 ms, 1 ms, 10 ms at 0, 0.5, 1
        else if (rangeEnd != rangeStart)
            f = (value - rangeStart) / (rangeEnd - rangeStart);
        // A NaN or infinite fraction draws as 0. Anything else is clamped, so an attack above 10
        // ms gives 1 and a flat range gives 0.
        return std::isfinite (f) ? juce::jlimit (0.0f, 1.0f, f) : 0.0f;
    }

    // Tick i is lit when its place i/(count-1) is at most the fraction, with slack for float
    // rounding. For example, 11 ticks at 0.5 light ticks 0 to 5. jmax keeps a single tick from
    // dividing by zero.
    int litTickCount (int tickCount, float fraction) noexcept
    {
        int lit = 0;
        for (int i = 0; i < tickCount; ++i)
            if ((float) i / (float) juce::jmax (1, tickCount - 1) <= fraction + 0.000001f)
                ++lit;
        return lit;
    }

    void Face::paintKnobDial (Cv& cv, const KnobCtl& ctl, float cx, float cy, const DialGeometry& geometry) const
    {
        // Nothing is drawn without a valid target or a parameter.
        if (cv.target == nullptr || ! cv.target->isValid() || ctl.param == nullptr)
            return;

        const bool active = ctl.knob.isMouseButtonDown() || ctl.gestureOpen;

        const auto& range = ctl.param->getNormalisableRange();
        // The normalised value is clamped, turned into the real value and snapped to a legal step
        // before it is placed.
        const auto value = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, ctl.param->getValue())));
        const auto f = dialFraction (ctl.row != nullptr && ctl.row->param == Param::attack, value, range.start, range.end);

        const auto accent = dialAccent (styleIndex());
        // Moves a channel 30% of the way toward 255, so 45 becomes 45 + 210 * 0.3 = 108 and 255
        // stays 255.
        const auto brighten = [] (juce::uint8 c)
        {
            const auto v = (float) c / 255.0f;
            return (juce::uint8) juce::roundToInt (255.0f * (v + (1.0f - v) * 0.3f));
        };
        const auto activeTick = juce::Colour (brighten (accent.getRed()), brighten (accent.getGreen()),
                                              brighten (accent.getBlue()), (juce::uint8) 255);

        const juce::PathStrokeType glowStroke (4.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const juce::PathStrokeType tickStroke (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const auto count = geometry.ringTickCount;
        const int lit = litTickCount (count, f);

        for (int i = 0; i < count; ++i)
        {
            const auto w = (float) i / (float) juce::jmax (1, count - 1);
            // Spreads the ticks from -135 to +135 degrees, so the middle tick of an odd count
            // stands at 0.
            const auto angle = w * 270.0f - 135.0f;
            juce::Path tick;
            tick.startNewSubPath (polarPoint (cx, cy, geometry.ringRadius, angle));
            tick.lineTo (polarPoint (cx, cy, geometry.ringRadius + geometry.ringTickLength, angle));

            if (i < lit)
            {
                // The wider glow stroke goes first so the thin tick sits on top of it.
                strokeKept (cv, accent.withAlpha (active ? palette::alpha::activeTickGlow : palette::alpha::tickGlow), tick, glowStroke);
                strokeKept (cv, active ? activeTick : accent, tick, tickStroke);
            }
            else
            {
                strokeKept (cv, palette::withAlpha (palette::restingTick, palette::alpha::restingTick), tick, tickStroke);
            }
        }

        // The pointer uses the fraction itself rather than the lit count, so it can stand between
        // ticks.
        const auto angle = f * 270.0f - 135.0f;
        juce::Path pointer;
        pointer.startNewSubPath (polarPoint (cx, cy, geometry.pointerFrom, angle));
        pointer.lineTo (polarPoint (cx, cy, geometry.pointerTo, angle));

        // The shadow is one unit wider and 0.6 lower, and it is drawn before the pointer so it
        // shows only around its edge.
        strokeKept (cv, palette::withAlpha (palette::black, palette::alpha::pointerShadow), pointer,
                    juce::PathStrokeType (geometry.pointerWidth + 1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                    juce::AffineTransform::translation (0.0f, 0.6f));
        strokeKept (cv, palette::opaque (palette::pointer), pointer,
                    juce::PathStrokeType (geometry.pointerWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
