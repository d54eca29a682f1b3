#include "ui/render/Canvas.h"

#include "ui/render/Form.h"

namespace pelorbank::ui::render
{
    juce::Graphics& Canvas::graphics()
    {
        if (context == nullptr)
        {
            // Without an image to draw into, painters draw into a throw-away pixel
            // instead of crashing (the framework cannot draw on a null image).
            jassert (target != nullptr && target->isValid());
            static juce::Image sink (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
            auto& image = target != nullptr && target->isValid() ? *target : sink;
            context = std::make_unique<juce::Graphics> (image);
            if (hasClip())
                context->reduceClipRegion (clip);
            context->addTransform (designTransform());
        }
        return *context;
    }

    juce::Rectangle<int> Canvas::clipAround (juce::Rectangle<float> reach) const
    {
        if (! fastRoutes())
            return clip;

        // A context's small fills cost as much as the height of its clip, so a
        // clip held close around a drawing makes it cheap; outside its reach
        // the drawing changes nothing, so the pixels stay the same.
        const auto pixels = juce::Rectangle<float> ((reach.getX() - originX) * scale, (reach.getY() - originY) * scale,
                                                    reach.getWidth() * scale, reach.getHeight() * scale)
                                .getSmallestIntegerContainer()
                                .expanded (2);
        return hasClip() ? pixels.getIntersection (clip) : pixels;
    }

    std::unique_ptr<juce::Graphics> openContext (juce::Image& image, float scale, juce::Rectangle<int> clip)
    {
        auto g = std::make_unique<juce::Graphics> (image);
        if (clip.getWidth() > 0 && clip.getHeight() > 0)
            g->reduceClipRegion (clip);
        g->addTransform (juce::AffineTransform::scale (scale));
        return g;
    }
}
