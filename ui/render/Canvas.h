#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace pelorbank::ui::render
{
    // What a drawing route draws into: an image, the scale and origin that
    // map design units to its pixels, and an optional clip. Its graphics
    // context is made only when first needed, so a route that lays the
    // pixels itself never pays for one.
    struct Canvas
    {
        juce::Image* target = nullptr;   // not owned
        float scale = 1.0f;              // pixels per design unit
        float originX = 0.0f;            // design point that lands on pixel (0, 0)
        float originY = 0.0f;
        juce::Rectangle<int> clip;       // pixels; no clip unless width and height are positive
        std::unique_ptr<juce::Graphics> context;

        // The design-to-pixel transform of this canvas's context.
        juce::AffineTransform designTransform() const noexcept
        {
            return juce::AffineTransform (scale, 0.0f, -originX * scale, 0.0f, scale, -originY * scale);
        }

        // The context with the clip and the design-to-pixel transform, made on first call.
        juce::Graphics& graphics();

        bool hasClip() const noexcept { return clip.getWidth() > 0 && clip.getHeight() > 0; }

        // The pixels a context on the target may touch: the image, narrowed to the clip.
        juce::Rectangle<int> pixelClip() const
        {
            const auto bounds = target != nullptr ? target->getBounds() : juce::Rectangle<int>();
            return hasClip() ? bounds.getIntersection (clip) : bounds;
        }

        // The pixels of a design area (widened to whole pixels and a little
        // more), within this canvas's clip: a clip for a drawing that stays inside the area.
        juce::Rectangle<int> clipAround (juce::Rectangle<float> reach) const;
    };

    // A context on image scaled by scale (origin 0, 0), clipped when clip has positive size.
    std::unique_ptr<juce::Graphics> openContext (juce::Image& image, float scale, juce::Rectangle<int> clip);
}
