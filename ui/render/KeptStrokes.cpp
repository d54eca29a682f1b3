/*
 * With PELORBANK_JUCE705_ROUTES off, both strokeKept overloads fall back to Graphics::strokePath,
 * so the path is outlined afresh on every call; the canvas overload first sets the colour on the
 * canvas's context.
 */
#include "ui/render/KeptStrokes.h"

#include "ui/render/Canvas.h"
#include "ui/render/juce705/Routes.h"

#if ! PELORBANK_JUCE705_ROUTES
namespace pelorbank::ui
{
    // The plain strokes, where the kept ones cannot follow the framework's own.
    void strokeKept (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type,
                     const juce::AffineTransform& transform)
    {
        g.strokePath (path, type, transform);
    }

    void strokeKept (render::Canvas& cv, juce::Colour colour, const juce::Path& path, const juce::PathStrokeType& type,
                     const juce::AffineTransform& transform)
    {
        auto& g = cv.graphics();
        // The colour stays set on the shared context after the stroke, for whatever draws there
        // next.
        g.setColour (colour);
        g.strokePath (path, type, transform);
    }
}
#endif
