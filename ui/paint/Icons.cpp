/*
 * Builds small vector icons, chosen by exact name, in a box of about ±5.5 units around the origin.
 * `paintIcon` moves the outline to a centre point and either strokes it 1.5 units wide with
 * rounded joins and caps, or fills it when the shape asks for that. A null or unknown name yields
 * an empty path, so nothing is painted.
 */
#include "ui/paint/DrawingToolkit.h"

#include "ui/Face.h"

#include <cstring>

namespace pelorbank::ui
{
    namespace
    {
        constexpr float pi = juce::MathConstants<float>::pi;

        // The undo arrow is one open stroke: a top bar, a half turn down the right side, and a
        // return bar. The arrow head is a separate subpath so it does not join the bar. "redo"
        // reuses this shape mirrored.
        juce::Path undoPath()
        {
            juce::Path p;
            p.startNewSubPath (-4.5f, -2.5f);
            p.lineTo (1.5f, -2.5f);
            // The arc's centre and radius are chosen so its ends meet the bars: the top is at 0.75
            // - 3.25 = -2.5, matching the first bar, and the bottom is at 0.75 + 3.25 = 4.0, where
            // the return bar starts.
            p.addCentredArc (1.5f, 0.75f, 3.25f, 3.25f, 0.0f, 0.0f, pi, false); // down the right side
            p.lineTo (-2.5f, 4.0f);
            p.startNewSubPath (-2.0f, -5.0f); // arrow head
            p.lineTo (-4.5f, -2.5f);
            p.lineTo (-2.0f, 0.0f);
            return p;
        }
    }

    juce::Path iconPath (const char* name, bool& filled)
    {
        // The flag is reset before the null check, so callers never read a stale value from an
        // earlier call.
        filled = false;
        juce::Path p;
        if (name == nullptr)
            return p;

        // Names must match exactly, including case; anything else falls through and returns the
        // empty path.
        const auto is = [name] (const char* n) { return std::strcmp (name, n) == 0; };
        // Each call starts a new subpath, so "plus" and "close" become two separate strokes rather
        // than one joined line. The list must hold at least one point, because its first element
        // is read without a check.
        const auto line = [&p] (std::initializer_list<juce::Point<float>> points)
        {
            auto it = points.begin();
            p.startNewSubPath (*it);
            for (++it; it != points.end(); ++it)
                p.lineTo (*it);
        };

        if (is ("left"))
            line ({ { 2.0f, -4.0f }, { -2.0f, 0.0f }, { 2.0f, 4.0f } });
        else if (is ("right"))
            line ({ { -2.0f, -4.0f }, { 2.0f, 0.0f }, { -2.0f, 4.0f } });
        else if (is ("down"))
            line ({ { -4.0f, -2.0f }, { 0.0f, 2.0f }, { 4.0f, -2.0f } });
        else if (is ("minus"))
            line ({ { -4.5f, 0.0f }, { 4.5f, 0.0f } });
        else if (is ("plus"))
        {
            line ({ { -4.5f, 0.0f }, { 4.5f, 0.0f } });
            line ({ { 0.0f, -4.5f }, { 0.0f, 4.5f } });
        }
        else if (is ("close"))
        {
            line ({ { -4.0f, -4.0f }, { 4.0f, 4.0f } });
            line ({ { 4.0f, -4.0f }, { -4.0f, 4.0f } });
        }
        else if (is ("copy"))
        {
            p.addRoundedRectangle (-2.5f, -2.5f, 8.0f, 8.0f, 1.5f);
            line ({ { -5.5f, 2.5f }, { -5.5f, -4.0f }, { -4.5f, -5.5f }, { 2.5f, -5.5f } });
        }
        else if (is ("undo"))
            p = undoPath();
        else if (is ("redo"))
        {
            p = undoPath();
            // Mirroring about x = 0 keeps the icon centred, because `undoPath` is drawn around the
            // origin.
            p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f));
        }
        else if (is ("dots"))
        {
            // Dots are the only filled icon, so this is the only branch that sets the flag.
            filled = true;
            for (const auto x : { -4.5f, 0.0f, 4.5f })
                p.addEllipse (x - 1.4f, -1.4f, 2.8f, 2.8f);
        }
        else if (is ("power"))
        {
            // Angles run clockwise from twelve o'clock, so sweeping 0.18π to 1.82π leaves a 0.36π
            // gap at the top for the stem.
            p.addCentredArc (0.0f, 0.5f, 4.5f, 4.5f, 0.0f, 0.18f * pi, 1.82f * pi, true); // open at the top
            line ({ { 0.0f, -5.0f }, { 0.0f, -0.5f } });
        }
        return p;
    }

    void Face::paintIcon (juce::Graphics& g, const char* name, float cx, float cy, juce::Colour colour)
    {
        bool filled = false;
        auto p = iconPath (name, filled);
        if (p.isEmpty())
            return;

        // The path is built around the origin and moved only here, so each icon is centred on (cx,
        // cy).
        p.applyTransform (juce::AffineTransform::translation (cx, cy));
        g.setColour (colour);
        if (filled)
            g.fillPath (p);
        else
            g.strokePath (p, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
