#pragma once

#include "ui/render/Canvas.h"

namespace pelorbank::ui
{
    // fillGlow over area, leaving out a part that the caller then covers
    // with an opaque fill of its own: where area and that part lie on whole
    // pixels, their pixels are the same as those of fillGlow over the whole
    // area, laid before the cover, and the glow under the cover is not drawn.
    void fillGlowAround (render::Canvas& cv, juce::Rectangle<float> area, juce::Rectangle<float> covered);
}
