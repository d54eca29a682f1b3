#include "ui/render/Canvas.h"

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
}
