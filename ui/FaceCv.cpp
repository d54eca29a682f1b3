/*
 * Paints with a FaceCv: it opens a scaled, clipped graphics context on an image, writes grain
 * straight into the image's pixels, strokes arcs, narrows a clip around a drawing and composes a
 * dial's static body. Design units map to pixels by subtracting the canvas origin and then
 * multiplying by its scale. The grain and clip methods do this mapping by hand, while the other
 * drawings go through the canvas's context. paintKnobBody makes a second FaceCv over the same
 * image with a clip narrowed by clipAround. It draws the shadow, body, knurl, cap, grain and rim
 * arcs in that order, each over the ones before.
 */
#include "ui/FaceCv.h"

#include "ui/DialGeometry.h"
#include "ui/DrawingHelpers.h"
#include "ui/FacePalette.h"
#include "ui/render/GradientFills.h"
#include "ui/render/Grain.h"
#include "ui/render/Form.h"
#include "ui/render/KeptStrokes.h"
#include "ui/render/SoftShadow.h"

#include <cmath>

namespace pelorbank::ui
{
    std::unique_ptr<juce::Graphics> FaceCv::openContext (juce::Image& image, float scale, juce::Rectangle<int> clip)
    {
        // The clip is reduced before the scale is added, so clip is in image pixels rather than
        // design units.
        auto g = std::make_unique<juce::Graphics> (image);
        if (clip.getWidth() > 0 && clip.getHeight() > 0)
            g->reduceClipRegion (clip);
        g->addTransform (juce::AffineTransform::scale (scale));
        return g;
    }

    void FaceCv::addRoundedGrain (FaceCv& cv, juce::Rectangle<float> r, float cornerRadius, float amount)
    {
        // Grain writes pixels directly, so it needs a valid image with colour channels;
        // single-channel images are left alone.
        if (cv.target == nullptr || ! cv.target->isValid() || cv.target->getFormat() == juce::Image::SingleChannel)
            return;

        // Example: with origin (10, 0) and scale 2, a design x of 15 becomes (15 − 10) × 2 = 10
        // pixels.
        const juce::Rectangle<float> p ((r.getX() - cv.originX) * cv.scale, (r.getY() - cv.originY) * cv.scale,
                                        r.getWidth() * cv.scale, r.getHeight() * cv.scale);
        // Keeping the area inside the image bounds and the clip means the bitmap data is only ever
        // requested for pixels that exist and may be painted.
        auto area = p.getSmallestIntegerContainer().getIntersection (cv.target->getBounds());
        if (cv.hasClip())
            area = area.getIntersection (cv.clip);
        if (area.isEmpty())
            return;

        // A negative corner radius counts as zero. The amount is scaled to 140/255 of full
        // strength, so 0.2 gives about 0.11.
        const auto c = std::max (0.0f, cornerRadius) * cv.scale;
        const auto e = amount * 140.0f / 255.0f;
        const juce::Image::BitmapData bits (*cv.target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                            juce::Image::BitmapData::readWrite);
        render::addRoundedGrain (bits, area, p, c, e);
    }

    void FaceCv::strokeArc (juce::Graphics& g, float cx, float cy, float radius,
                            float from, float to, juce::Colour colour)
    {
        // The framework measures arc angles from 12 o'clock; ours start at 3 o'clock.
        constexpr auto quarterTurn = juce::MathConstants<float>::halfPi;
        juce::Path arc;
        // Adding a quarter turn converts the angle convention: an angle of 0, meaning 3 o'clock
        // here, is passed as halfPi, which the framework also places at 3 o'clock.
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from + quarterTurn, to + quarterTurn, true);
        g.setColour (colour);
        strokeKept (g, arc, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    juce::Rectangle<int> FaceCv::clipAround (juce::Rectangle<float> reach) const
    {
        // Without fast routes the canvas's own clip is returned unchanged, so the area is not
        // narrowed.
        if (! render::fastRoutes())
            return clip;

        // A context's small fills cost as much as the height of its clip, so a
        // clip held close around a drawing makes it cheap; outside its reach
        // the drawing changes nothing, so the pixels stay the same.
        const auto pixels = juce::Rectangle<float> ((reach.getX() - originX) * scale, (reach.getY() - originY) * scale,
                                                    reach.getWidth() * scale, reach.getHeight() * scale)
                                .getSmallestIntegerContainer()
                                .expanded (2);
        // With no clip, the widened rectangle is returned without being limited to the image.
        return hasClip() ? pixels.getIntersection (clip) : pixels;
    }

    void FaceCv::paintKnobBody (FaceCv& outer, float cx, float cy, const DialGeometry& geometry)
    {
        if (outer.target == nullptr || ! outer.target->isValid())
            return;

        // Everything the body draws lies within its shadow's reach: the blur's
        // three box passes spread 3 blur radii plus the mask's 2-pixel margin.
        const auto blurReach = 1.5f * 9.0f + 3.0f / std::max (outer.scale, 1.0e-3f);
        // The extra 4 units of height cover the shadow's 4-unit downward offset.
        const auto reach = juce::Rectangle<float> (cx - geometry.bodyRadius, cy - geometry.bodyRadius,
                                                   2.0f * geometry.bodyRadius, 2.0f * geometry.bodyRadius + 4.0f)
                               .expanded (blurReach + 1.0f);
        // The new Cv shares the image, scale and origin but not a context, so the context it opens
        // later carries the narrowed clip.
        FaceCv cv { outer.target, outer.scale, outer.originX, outer.originY, outer.clipAround (reach), {} };
        // An empty narrowed clip means the body lies wholly outside the painted area, so nothing
        // is drawn.
        if (render::fastRoutes() && cv.clip.isEmpty())
            return;

        const auto radius = geometry.bodyRadius;
        const auto tick = geometry.bodyTickLength;
        const auto cap = geometry.capRadius;

        juce::Path body;
        body.addEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
        softShadow (*cv.target, cv.scale, body, palette::withAlpha (palette::knobShadow, palette::alpha::knobShadow), 9.0f,
                    { -cv.originX, 4.0f - cv.originY }, cv.clip);

        auto& g = cv.graphics();
        g.setColour (palette::opaque (palette::knobBody));
        g.fillPath (body);

        // Knurl: alternating light and dark ticks, the light ones strongest at the top.
        const auto ticks = (int) std::lround (5.6f * radius);
        const juce::PathStrokeType tickStroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        for (int i = 0; i < ticks; ++i)
        {
            const auto a = juce::MathConstants<float>::twoPi * (float) i / (float) ticks;
            const auto u = std::cos (a);
            const auto v = std::sin (a);
            // w is 1 at the top (sine −1) and 0 at the bottom. Light ticks therefore go from 0.025
            // to 0.085 alpha toward the top, and dark ticks from 0.18 to 0.30 toward the bottom.
            const auto w = 0.5f - 0.5f * v;
            juce::Path line;
            line.startNewSubPath (cx + (radius - tick) * u, cy + (radius - tick) * v);
            line.lineTo (cx + radius * u, cy + radius * v);
            const bool light = (i % 2) == 1;
            const auto alpha = light ? 0.025f + 0.06f * w : 0.18f + 0.12f * (1.0f - w);
            strokeKept (cv, palette::withAlpha (light ? palette::white : palette::black, alphaByte (alpha)), line, tickStroke);
        }

        juce::Path capShape;
        capShape.addEllipse (cx - cap, cy - cap, 2.0f * cap, 2.0f * cap);
        // Both gradient points share x, so the shade runs vertically across the cap.
        juce::ColourGradient capShade (palette::opaque (palette::capTop), 0.0f, cy - cap, palette::opaque (palette::capBottom), 0.0f, cy + cap, false);
        capShade.addColour (0.5, palette::opaque (palette::capMiddle));
        fillLinearGradientPath (cv, capShape, capShade);

        // A square with a corner radius equal to its half-width is a circle, so the grain covers
        // exactly the cap.
        addRoundedGrain (cv, { cx - cap, cy - cap, 2.0f * cap, 2.0f * cap }, cap, 0.2f);

        // Rim lights: lit from above, shaded below, a faint highlight on the body's upper rim.
        strokeArc (g, cx, cy, cap, 3.3929203f, 6.031858f, palette::withAlpha (palette::white, palette::alpha::capLight));
        strokeArc (g, cx, cy, cap, 0.15707964f, 2.984513f, palette::withAlpha (palette::black, palette::alpha::capShade));
        strokeArc (g, cx, cy, radius - 0.5f, 3.6128316f, 5.811947f, palette::withAlpha (palette::white, palette::alpha::rimLight));
    }
}
