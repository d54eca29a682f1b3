#include "ui/DrawingHelpers.h"

#include "ui/FaceCv.h"
#include "ui/FacePalette.h"
#include "ui/render/GradientFills.h"
#include "ui/render/Grain.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pelorbank::ui
{
    juce::uint8 alphaByte (float fraction) noexcept
    {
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
        juce::ColourGradient gradient (withAlphaFraction (palette::glow, 0.05f * strength), 0.0f, 0.0f,
                                       withAlphaFraction (palette::glow, 0.0f), 748.8f, 736.0f, false);
        gradient.addColour (0.22, withAlphaFraction (palette::glow, 0.022f * strength));
        gradient.addColour (0.48, withAlphaFraction (palette::glow, 0.006f * strength));
        return gradient;
    }

    namespace
    {
        // The fills the grounds are made of: on a plain context, or through a
        // Cv, which may take a faster route to the same pixels.
        struct GroundFills
        {
            juce::Graphics& g;
            FaceCv* cv = nullptr;

            void colour (juce::Colour c, juce::Rectangle<float> r) const
            {
                g.setColour (c);
                g.fillRect (r);
            }

            void gradient (const juce::ColourGradient& shade, juce::Rectangle<float> r) const
            {
                if (cv != nullptr)
                    return fillLinearGradient (*cv, r, shade);
                g.setGradientFill (shade);
                g.fillRect (r);
            }

            void colourThenGradient (juce::Colour ground, const juce::ColourGradient& shade, juce::Rectangle<float> r) const
            {
                if (cv != nullptr)
                    return fillColourThenGradient (*cv, r, ground, shade);
                colour (ground, r);
                gradient (shade, r);
            }

            void gradientThenGradient (const juce::ColourGradient& ground, const juce::ColourGradient& shade, juce::Rectangle<float> r) const
            {
                if (cv != nullptr)
                    return fillGradientThenGradient (*cv, r, ground, shade);
                gradient (ground, r);
                gradient (shade, r);
            }
        };

        void glowOn (const GroundFills& fills, juce::Rectangle<float> r)
        {
            fills.colourThenGradient (palette::opaque (palette::ground), glowGradient (1.0f), r);
        }

        void clippedBandOn (const GroundFills& fills, juce::Rectangle<float> r)
        {
            // Redraws, inside any rectangle, the shadow under the header (36..43)
            // and the line above the bottom strip (531..532).
            const auto left = std::max (0.0f, r.getX());
            const auto width = std::min (1040.0f, r.getRight()) - left;
            if (width <= 0.0f)
                return;

            if (const auto top = std::max (36.0f, r.getY()), height = std::min (43.0f, r.getBottom()) - top; height > 0.0f)
            {
                juce::ColourGradient shade (palette::withAlpha (palette::black, palette::alpha::headerShadow), 0.0f, 36.0f,
                                            palette::withAlpha (palette::black, palette::alpha::clear), 0.0f, 43.0f, false);
                shade.addColour (0.3, palette::withAlpha (palette::black, palette::alpha::headerShadowMiddle));
                fills.gradient (shade, { left, top, width, height });
            }

            if (const auto top = std::max (531.0f, r.getY()), height = std::min (532.0f, r.getBottom()) - top; height > 0.0f)
                fills.colour (palette::withAlpha (palette::black, palette::alpha::stripLine), { left, top, width, height });
        }

        void verticalGradientOn (const GroundFills& fills, juce::Rectangle<float> r, bool raised)
        {
            juce::ColourGradient body (palette::opaque (palette::panelTop), 0.0f, r.getY(), palette::opaque (palette::panelBottom), 0.0f, r.getBottom(), false);
            body.addColour (0.42, palette::opaque (palette::card));
            fills.gradientThenGradient (body, glowGradient (1.35f), r);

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

    void fillGlow (juce::Graphics& g, juce::Rectangle<float> r)              { glowOn ({ g }, r); }
    void fillGlow (FaceCv& cv, juce::Rectangle<float> r)                     { glowOn ({ cv.graphics(), &cv }, r); }
    void fillClippedBand (juce::Graphics& g, juce::Rectangle<float> r)       { clippedBandOn ({ g }, r); }
    void fillClippedBand (FaceCv& cv, juce::Rectangle<float> r)              { clippedBandOn ({ cv.graphics(), &cv }, r); }
    void fillVerticalGradient (juce::Graphics& g, juce::Rectangle<float> r, bool raised)  { verticalGradientOn ({ g }, r, raised); }
    void fillVerticalGradient (FaceCv& cv, juce::Rectangle<float> r, bool raised)         { verticalGradientOn ({ cv.graphics(), &cv }, r, raised); }

    //==============================================================================
    juce::Range<int> fillGlowWithGrain (FaceCv& cv, juce::Rectangle<float> r, juce::Range<int> grainRows, float amount)
    {
        const int imageWidth = cv.target != nullptr ? cv.target->getWidth() : 0;
        juce::Range<int> grained;
        std::unique_ptr<render::GrainSteps> steps;
        if (amount > 0.0f)
            steps = std::make_unique<render::GrainSteps> (amount);

        // Each row takes its grain while it is still in the cache, when the
        // glow spans the image's full width there.
        const auto grainRow = [&] (juce::uint32* line, int y, int x, int width)
        {
            if (steps == nullptr || x != 0 || width != imageWidth || ! grainRows.contains (y))
                return;
            render::addGrainToRow (reinterpret_cast<juce::uint8*> (line), 4, 0, y, width, *steps);
            grained = grained.isEmpty() ? juce::Range<int> (y, y + 1) : grained.getUnionWith (juce::Range<int> (y, y + 1));
        };
        if (fillAlignedLinearGradientOver (cv, r, palette::opaque (palette::ground), glowGradient (1.0f), grainRow))
            return grained;

        fillGlow (cv, r);
        return {};
    }
}
