/*
 * Paints the face's grounds, its grain and the bodies of its dials onto a render::Canvas in design
 * units. The fill functions (fillGlow, fillClippedBand and fillVerticalGradient) wrap the canvas
 * in a GroundFills and send solid fills through its Graphics. Gradients go through the render fill
 * helpers instead. fillGlowWithGrain tries to lay the glow and addGrain's grain in one pass per
 * row, and falls back to fillGlow without grain. paintKnobBody narrows the canvas clip to the
 * reach of the body's shadow, then draws shadow, body, knurl, cap, cap grain and rim arcs in that
 * order, each over the last.
 */
#include "ui/DrawingHelpers.h"

#include "ui/DialGeometry.h"
#include "ui/FacePalette.h"
#include "ui/render/Form.h"
#include "ui/render/GradientFills.h"
#include "ui/render/Grain.h"
#include "ui/render/KeptStrokes.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pelorbank::ui
{
    juce::uint8 alphaByte (float fraction) noexcept
    {
        // NaN fails this test too, so it gives 0.
        if (! (fraction > 0.0f))
            return 0;
        if (fraction >= 1.0f)
            return 255;
        return (juce::uint8) std::lround (255.0f * fraction);
    }

    namespace
    {
        juce::Colour withAlphaFraction (juce::uint32 rgb, float fraction)
        {
            return palette::withAlpha (rgb, alphaByte (fraction));
        }

    }

    //==============================================================================
    juce::ColourGradient glowGradient (float strength)
    {
        // Runs from the design origin to (748.8, 736). At strength 1 its alphas are bytes 13, 6, 2
        // and 0 at positions 0, 0.22, 0.48 and 1.
        juce::ColourGradient gradient (withAlphaFraction (palette::glow, 0.05f * strength), 0.0f, 0.0f,
                                       withAlphaFraction (palette::glow, 0.0f), 748.8f, 736.0f, false);
        gradient.addColour (0.22, withAlphaFraction (palette::glow, 0.022f * strength));
        gradient.addColour (0.48, withAlphaFraction (palette::glow, 0.006f * strength));
        return gradient;
    }

    namespace
    {
        // The fills the grounds are made of, through a Cv, which may take a
        // faster route to the same pixels.
        struct GroundFills
        {
            // Held by reference, so a GroundFills lives only as long as the temporary {cv} built
            // in the wrappers below.
            render::Canvas& cv;

            // Only the solid fills go straight through the canvas's Graphics. Every gradient fill
            // goes through the render fill helpers.
            void colour (juce::Colour c, juce::Rectangle<float> r) const
            {
                auto& g = cv.graphics();
                g.setColour (c);
                g.fillRect (r);
            }

            void gradient (const juce::ColourGradient& shade, juce::Rectangle<float> r) const
            {
                fillLinearGradient (cv, r, shade);
            }

            void colourThenGradient (juce::Colour ground, const juce::ColourGradient& shade, juce::Rectangle<float> r) const
            {
                fillColourThenGradient (cv, r, ground, shade);
            }

            void gradientThenGradient (const juce::ColourGradient& ground, const juce::ColourGradient& shade, juce::Rectangle<float> r) const
            {
                fillGradientThenGradient (cv, r, ground, shade);
            }
        };

        void glowOn (const GroundFills& fills, juce::Rectangle<float> r)
        {
            // An opaque ground underneath keeps the faint glow from showing whatever lay below.
            fills.colourThenGradient (palette::opaque (palette::ground), glowGradient (1.0f), r);
        }

        void clippedBandOn (const GroundFills& fills, juce::Rectangle<float> r)
        {
            // Redraws, inside any rectangle, the shadow under the header (36..43)
            // and the line above the bottom strip (531..532).
            const auto left = std::max (0.0f, r.getX());
            // Clamps to the face's 0..1040 width. Rectangles wholly outside it draw nothing.
            const auto width = std::min (1040.0f, r.getRight()) - left;
            if (width <= 0.0f)
                return;

            // The gradient stays anchored at 36..43 whatever r is, so a partial rectangle repaints
            // exactly its slice. For r spanning 40..100, only rows 40..43 are filled, with the
            // shadow's lower part.
            if (const auto top = std::max (36.0f, r.getY()), height = std::min (43.0f, r.getBottom()) - top; height > 0.0f)
            {
                juce::ColourGradient shade (palette::withAlpha (palette::black, palette::alpha::headerShadow), 0.0f, 36.0f,
                                            palette::withAlpha (palette::black, palette::alpha::clear), 0.0f, 43.0f, false);
                shade.addColour (0.3, palette::withAlpha (palette::black, palette::alpha::headerShadowMiddle));
                fills.gradient (shade, { left, top, width, height });
            }

            // A 1-unit line covering only 531..532.
            if (const auto top = std::max (531.0f, r.getY()), height = std::min (532.0f, r.getBottom()) - top; height > 0.0f)
                fills.colour (palette::withAlpha (palette::black, palette::alpha::stripLine), { left, top, width, height });
        }

        void verticalGradientOn (const GroundFills& fills, juce::Rectangle<float> r, bool raised)
        {
            // Unlike the fixed header band, this gradient stretches over r's own top and bottom,
            // with the card colour at 0.42. The glow is then laid over it at 1.35 strength.
            juce::ColourGradient body (palette::opaque (palette::panelTop), 0.0f, r.getY(), palette::opaque (palette::panelBottom), 0.0f, r.getBottom(), false);
            body.addColour (0.42, palette::opaque (palette::card));
            fills.gradientThenGradient (body, glowGradient (1.35f), r);

            // A raised panel gets an edge line with a sheen beneath it at the top. A sunk panel
            // gets a sheen at the top and two dark lines at the bottom.
            if (raised)
            {
                fills.colour (palette::opaque (palette::edge), { r.getX(), r.getY(), r.getWidth(), 1.0f });
                fills.colour (palette::withAlpha (palette::white, palette::alpha::raisedSheen), { r.getX(), r.getY() + 1.0f, r.getWidth(), 1.0f });
            }
            else
            {
                fills.colour (palette::withAlpha (palette::white, palette::alpha::sunkSheen), { r.getX(), r.getY(), r.getWidth(), 1.0f });
                fills.colour (palette::opaque (palette::sunkLine), { r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f });
                fills.colour (palette::withAlpha (palette::edge, palette::alpha::sunkEdge), { r.getX(), r.getBottom() - 2.0f, r.getWidth(), 1.0f });
            }
        }
    }

    void fillGlow (render::Canvas& cv, juce::Rectangle<float> r)                         { glowOn ({ cv }, r); }
    void fillClippedBand (render::Canvas& cv, juce::Rectangle<float> r)                  { clippedBandOn ({ cv }, r); }
    void fillVerticalGradient (render::Canvas& cv, juce::Rectangle<float> r, bool raised) { verticalGradientOn ({ cv }, r, raised); }

    //==============================================================================
    void addGrain (juce::Image& image, juce::Rectangle<int>& r, float amount)
    {
        // Clipped in place so that the caller learns which pixels were grained.
        r = r.getIntersection (image.getBounds());
        // A NaN amount fails the > 0 test. Single-channel images are left as they are.
        if (r.isEmpty() || ! (amount > 0.0f) || image.getFormat() == juce::Image::SingleChannel)
            return;

        // The change depends only on the hash's 0..510 sum: one table per call
        // keeps the rounding out of the pixel loop.
        const render::GrainSteps steps (amount);

        juce::Image::BitmapData bits (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                      juce::Image::BitmapData::readWrite);
        for (int y = 0; y < r.getHeight(); ++y)
            render::addGrainToRow (bits.getLinePointer (y), bits.pixelStride, r.getX(), r.getY() + y, r.getWidth(), steps);
    }

    //==============================================================================
    juce::Range<int> fillGlowWithGrain (render::Canvas& cv, juce::Rectangle<float> r, juce::Range<int> grainRows, float amount)
    {
        // With no target the width is 0.
        const int imageWidth = cv.target != nullptr ? cv.target->getWidth() : 0;
        juce::Range<int> grained;
        std::unique_ptr<render::GrainSteps> steps;
        // Without a steps table, grainRow returns at once, so a non-positive amount lays plain
        // glow.
        if (amount > 0.0f)
            steps = std::make_unique<render::GrainSteps> (amount);

        // Each row takes its grain while it is still in the cache, when the
        // glow spans the image's full width there.
        const auto grainRow = [&] (juce::uint32* line, int y, int x, int width)
        {
            // Only rows spanning the whole image width from x = 0 and lying in grainRows are
            // grained here. Other rows are left for the caller's addGrain.
            if (steps == nullptr || x != 0 || width != imageWidth || ! grainRows.contains (y))
                return;
            // The line holds 32-bit pixels, hence a stride of 4 bytes.
            render::addGrainToRow (reinterpret_cast<juce::uint8*> (line), 4, 0, y, width, *steps);
            // The result runs from the lowest grained row to the highest.
            grained = grained.isEmpty() ? juce::Range<int> (y, y + 1) : grained.getUnionWith (juce::Range<int> (y, y + 1));
        };
        // When the aligned route does not apply, the plain glow is drawn and an empty range tells
        // the caller that no rows were grained.
        if (fillAlignedLinearGradientOver (cv, r, palette::opaque (palette::ground), glowGradient (1.0f), grainRow))
            return grained;

        fillGlow (cv, r);
        return {};
    }

    //==============================================================================
    void addRoundedGrain (render::Canvas& cv, juce::Rectangle<float> r, float cornerRadius, float amount)
    {
        if (cv.target == nullptr || ! cv.target->isValid() || cv.target->getFormat() == juce::Image::SingleChannel)
            return;

        // Converts design units to pixels. With x = 100, originX = 50 and scale 2, the pixel x is
        // 100.
        const juce::Rectangle<float> p ((r.getX() - cv.originX) * cv.scale, (r.getY() - cv.originY) * cv.scale,
                                        r.getWidth() * cv.scale, r.getHeight() * cv.scale);
        // Limited to the image, and to the canvas clip when it has one.
        auto area = p.getSmallestIntegerContainer().getIntersection (cv.target->getBounds());
        if (cv.hasClip())
            area = area.getIntersection (cv.clip);
        if (area.isEmpty())
            return;

        // A negative radius counts as 0.
        const auto c = std::max (0.0f, cornerRadius) * cv.scale;
        // An amount of 0.2 becomes about 0.11.
        const auto e = amount * 140.0f / 255.0f;
        const juce::Image::BitmapData bits (*cv.target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                            juce::Image::BitmapData::readWrite);
        render::addRoundedGrain (bits, area, p, c, e);
    }

    namespace
    {
        // A 1-unit arc around (cx, cy); angles in radians from 3 o'clock, clockwise on screen.
        void strokeArc (juce::Graphics& g, float cx, float cy, float radius,
                        float from, float to, juce::Colour colour)
        {
            // The framework measures arc angles from 12 o'clock; ours start at 3 o'clock.
            constexpr auto quarterTurn = juce::MathConstants<float>::halfPi;
            juce::Path arc;
            // Adds a quarter turn to move our 3 o'clock angles onto the framework's 12 o'clock.
            arc.addCentredArc (cx, cy, radius, radius, 0.0f, from + quarterTurn, to + quarterTurn, true);
            g.setColour (colour);
            // Butt caps end the arc exactly at its angles.
            strokeKept (g, arc, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }

    void paintKnobBody (render::Canvas& outer, float cx, float cy, const DialGeometry& geometry)
    {
        if (outer.target == nullptr || ! outer.target->isValid())
            return;

        // Everything the body draws lies within its shadow's reach: the blur's
        // three box passes spread 3 blur radii plus the mask's 2-pixel margin.
        const auto blurReach = 1.5f * 9.0f + 3.0f / std::max (outer.scale, 1.0e-3f);
        // The extra 4 units below cover the shadow's 4-unit drop. For the big dial at scale 1,
        // this gives a 60 by 64 square widened by 17.5 on each side.
        const auto reach = juce::Rectangle<float> (cx - geometry.bodyRadius, cy - geometry.bodyRadius,
                                                   2.0f * geometry.bodyRadius, 2.0f * geometry.bodyRadius + 4.0f)
                               .expanded (blurReach + 1.0f);
        render::Canvas cv { outer.target, outer.scale, outer.originX, outer.originY, outer.clipAround (reach), {} };
        // On the fast routes, an empty clip means nothing of the body can show, so nothing is
        // drawn.
        if (render::fastRoutes() && cv.clip.isEmpty())
            return;

        const auto radius = geometry.bodyRadius;
        const auto tick = geometry.bodyTickLength;
        const auto cap = geometry.capRadius;

        juce::Path body;
        body.addEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
        // The shadow is offset 4 units down and moved into the canvas's origin. It is clipped to
        // the narrowed clip.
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
            // Screen y grows downwards, so w is 1 at the top and 0 at the bottom. Light ticks run
            // from alpha 0.085 at the top, and dark ticks reach 0.30 at the bottom.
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
        juce::ColourGradient capShade (palette::opaque (palette::capTop), 0.0f, cy - cap, palette::opaque (palette::capBottom), 0.0f, cy + cap, false);
        capShade.addColour (0.5, palette::opaque (palette::capMiddle));
        fillLinearGradientPath (cv, capShape, capShade);

        // A corner radius equal to the cap radius makes the grained area the cap's circle.
        addRoundedGrain (cv, { cx - cap, cy - cap, 2.0f * cap, 2.0f * cap }, cap, 0.2f);

        // Rim lights: lit from above, shaded below, a faint highlight on the body's upper rim.
        strokeArc (g, cx, cy, cap, 3.3929203f, 6.031858f, palette::withAlpha (palette::white, palette::alpha::capLight));
        // Sweeps roughly 9 to 171 degrees clockwise from 3 o'clock, the cap's lower half.
        strokeArc (g, cx, cy, cap, 0.15707964f, 2.984513f, palette::withAlpha (palette::black, palette::alpha::capShade));
        // Half a unit inside the body so the 1-unit stroke stays on it. It sweeps about 207 to 333
        // degrees, across the top.
        strokeArc (g, cx, cy, radius - 0.5f, 3.6128316f, 5.811947f, palette::withAlpha (palette::white, palette::alpha::rimLight));
    }
}
