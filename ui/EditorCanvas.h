#pragma once

#include "ui/render/CanvasPixelStore.h"
#include "ui/render/Form.h"

#include <juce_graphics/juce_graphics.h>

namespace pelorbank::ui
{
    // The editor's two software images of one size: the static face and the
    // composed frame that the window shows.
    struct EditorCanvas
    {
        float scale = 0.0f;     // canvas pixels per design unit: width / 1040
        int width = 0;          // physical pixels
        int height = 0;
        render::Form drawing = render::currentForm(); // how its painters' pixels get there: the widest unless chosen
        CanvasPixelStore backgroundPixels, livePixels; // memory kept across resizes
        juce::Image background; // static face
        juce::Image live;       // declared last, so it is released first

        // Copies r from background to live; r is clipped to the canvas in
        // place (an empty intersection becomes 0, 0, 0, 0).
        void restoreRegion (juce::Rectangle<int>& r);

        // The canvas pixels under a design rectangle: edges widened outwards
        // to whole pixels and clipped to the canvas; (0, 0, 0, 0) when nothing
        // of it lies on the canvas.
        juce::Rectangle<int> pixelRectFor (juce::Rectangle<float> design) const noexcept;
    };
}
