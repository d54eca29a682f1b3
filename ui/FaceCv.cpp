#include "ui/FaceCv.h"

#include "ui/DrawingHelpers.h"
#include "ui/render/GradientFills.h"
#include "ui/render/RenderPaths.h"
#include "ui/paint/DrawingToolkit.h"
#include "ui/paint/DialGeometry.h"

#include <cmath>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace pelorbank::ui
{
    juce::Graphics& FaceCv::graphics()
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

    std::unique_ptr<juce::Graphics> FaceCv::openContext (juce::Image& image, float scale, juce::Rectangle<int> clip)
    {
        auto g = std::make_unique<juce::Graphics> (image);
        if (clip.getWidth() > 0 && clip.getHeight() > 0)
            g->reduceClipRegion (clip);
        g->addTransform (juce::AffineTransform::scale (scale));
        return g;
    }

    namespace
    {
       #if defined(__SSE2__)
        // One row of the rounded grain: where the corners begin, the row's
        // squared distance into a corner, the corner's square and the strength.
        struct RoundedGrainRow
        {
            float left, right, dySquared, cornerSquared, strength;
        };

        // Eight pixels at a time, each with the same float steps in the same
        // order as one at a time (no fused multiply-add), so the same bytes.
        __attribute__ ((target ("avx2")))
        int roundedGrainRowEight (juce::uint32* row, int width, int firstX, juce::uint32 yTerm, RoundedGrainRow g) noexcept
        {
            const auto lanes = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
            const auto half = _mm256_set1_ps (0.5f);
            const auto zero = _mm256_setzero_ps();
            const auto ten = _mm256_set1_epi32 (1023);
            const auto byte = _mm256_set1_epi32 (255);
            const auto top = _mm256_set1_epi32 ((int) 0xff000000u);

            int x = 0;
            for (; x + 8 <= width; x += 8)
            {
                const auto column = _mm256_add_epi32 (_mm256_set1_epi32 (firstX + x), lanes);
                const auto px = _mm256_add_ps (_mm256_cvtepi32_ps (column), half);
                const auto dx = _mm256_max_ps (_mm256_max_ps (_mm256_sub_ps (_mm256_set1_ps (g.left), px), zero),
                                               _mm256_sub_ps (px, _mm256_set1_ps (g.right)));
                const auto inside = _mm256_castps_si256 (_mm256_cmp_ps (_mm256_add_ps (_mm256_mul_ps (dx, dx), _mm256_set1_ps (g.dySquared)),
                                                                        _mm256_set1_ps (g.cornerSquared), _CMP_LE_OQ));
                if (_mm256_testz_si256 (inside, inside))
                    continue;

                auto v = _mm256_add_epi32 (_mm256_mullo_epi32 (column, _mm256_set1_epi32 ((int) 0x165667B1u)), _mm256_set1_epi32 ((int) yTerm));
                v = _mm256_xor_si256 (v, _mm256_srli_epi32 (v, 13));
                v = _mm256_mullo_epi32 (v, _mm256_set1_epi32 ((int) 0x4BF19F61u));
                v = _mm256_xor_si256 (v, _mm256_srli_epi32 (v, 16));
                const auto k = _mm256_set1_ps (1023.0f);
                const auto u1 = _mm256_div_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (_mm256_srli_epi32 (v, 10), ten)), k);
                const auto u2 = _mm256_div_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (v, ten)), k);
                const auto u3 = _mm256_div_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (_mm256_srli_epi32 (v, 20), ten)), k);
                const auto sum = _mm256_sub_ps (_mm256_add_ps (_mm256_add_ps (u1, u2), u3), _mm256_set1_ps (1.5f));
                const auto f = _mm256_add_ps (_mm256_set1_ps (1.0f),
                                              _mm256_div_ps (_mm256_mul_ps (_mm256_set1_ps (g.strength), sum), _mm256_set1_ps (1.5f)));

                auto* p = reinterpret_cast<__m256i*> (row + x);
                const auto pixels = _mm256_loadu_si256 (p);
                auto out = _mm256_and_si256 (pixels, top);
                for (int shift = 0; shift < 24; shift += 8)
                {
                    const auto channel = _mm256_cvtepi32_ps (_mm256_and_si256 (_mm256_srli_epi32 (pixels, shift), byte));
                    auto scaled = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_mul_ps (channel, f), half));
                    scaled = _mm256_min_epi32 (_mm256_max_epi32 (scaled, _mm256_setzero_si256()), byte);
                    out = _mm256_or_si256 (out, _mm256_slli_epi32 (scaled, shift));
                }
                _mm256_storeu_si256 (p, _mm256_blendv_epi8 (pixels, out, inside));
            }
            return x;
        }
       #endif
    }

    void FaceCv::addRoundedGrain (FaceCv& cv, juce::Rectangle<float> r, float cornerRadius, float amount)
    {
        if (cv.target == nullptr || ! cv.target->isValid() || cv.target->getFormat() == juce::Image::SingleChannel)
            return;

        const juce::Rectangle<float> p ((r.getX() - cv.originX) * cv.scale, (r.getY() - cv.originY) * cv.scale,
                                        r.getWidth() * cv.scale, r.getHeight() * cv.scale);
        auto area = p.getSmallestIntegerContainer().getIntersection (cv.target->getBounds());
        if (cv.hasClip())
            area = area.getIntersection (cv.clip);
        if (area.isEmpty())
            return;

        const auto c = std::max (0.0f, cornerRadius) * cv.scale;
        const auto e = amount * 140.0f / 255.0f;
        juce::Image::BitmapData bits (*cv.target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::readWrite);

       #if defined(__SSE2__)
        const auto wide = RenderPaths::fast && RenderPaths::wideLanes && wideLanesAvailable();
       #endif
        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto py = (float) (area.getY() + y) + 0.5f;
            const auto dy = std::max ({ p.getY() + c - py, 0.0f, py - (p.getBottom() - c) });
            const auto yTerm = (juce::uint32) (area.getY() + y) * 0x27D4EB2Fu;
            int x = 0;
           #if defined(__SSE2__)
            if (wide)
                x = roundedGrainRowEight (reinterpret_cast<juce::uint32*> (bits.getLinePointer (y)), area.getWidth(),
                                          area.getX(), yTerm, { p.getX() + c, p.getRight() - c, dy * dy, c * c, e });
           #endif
            for (; x < area.getWidth(); ++x)
            {
                const auto px = (float) (area.getX() + x) + 0.5f;
                const auto dx = std::max ({ p.getX() + c - px, 0.0f, px - (p.getRight() - c) });
                if (dx * dx + dy * dy > c * c)
                    continue;

                auto v = (juce::uint32) (area.getX() + x) * 0x165667B1u + yTerm;
                v ^= v >> 13;
                v *= 0x4BF19F61u;
                v ^= v >> 16;
                const auto u1 = (float) ((v >> 10) & 1023u) / 1023.0f;
                const auto u2 = (float) (v & 1023u) / 1023.0f;
                const auto u3 = (float) ((v >> 20) & 1023u) / 1023.0f;
                const auto f = 1.0f + e * (u1 + u2 + u3 - 1.5f) / 1.5f;

                auto* pixel = bits.getPixelPointer (x, y);
                for (int ch = 0; ch < 3; ++ch)
                    pixel[ch] = (juce::uint8) juce::jlimit (0, 255, (int) ((float) pixel[ch] * f + 0.5f));
            }
        }
    }

    void FaceCv::strokeArc (juce::Graphics& g, float cx, float cy, float radius,
                            float from, float to, juce::Colour colour)
    {
        // The framework measures arc angles from 12 o'clock; ours start at 3 o'clock.
        constexpr auto quarterTurn = juce::MathConstants<float>::halfPi;
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from + quarterTurn, to + quarterTurn, true);
        g.setColour (colour);
        strokeKept (g, arc, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    juce::Rectangle<int> FaceCv::clipAround (juce::Rectangle<float> reach) const
    {
        if (! RenderPaths::fast)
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

    void FaceCv::paintKnobBody (FaceCv& outer, float cx, float cy, const DialGeometry& geometry)
    {
        if (outer.target == nullptr || ! outer.target->isValid())
            return;

        // Everything the body draws lies within its shadow's reach: the blur's
        // three box passes spread 3 blur radii plus the mask's 2-pixel margin.
        const auto blurReach = 1.5f * 9.0f + 3.0f / std::max (outer.scale, 1.0e-3f);
        const auto reach = juce::Rectangle<float> (cx - geometry.bodyRadius, cy - geometry.bodyRadius,
                                                   2.0f * geometry.bodyRadius, 2.0f * geometry.bodyRadius + 4.0f)
                               .expanded (blurReach + 1.0f);
        FaceCv cv { outer.target, outer.scale, outer.originX, outer.originY, outer.clipAround (reach), {} };
        if (RenderPaths::fast && cv.clip.isEmpty())
            return;

        const auto radius = geometry.bodyRadius;
        const auto tick = geometry.bodyTickLength;
        const auto cap = geometry.capRadius;

        juce::Path body;
        body.addEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
        softShadow (*cv.target, cv.scale, body, juce::Colour (0xb2010105u), 9.0f,
                    { -cv.originX, 4.0f - cv.originY }, cv.clip);

        auto& g = cv.graphics();
        g.setColour (juce::Colour (0xff121519u));
        g.fillPath (body);

        // Knurl: alternating light and dark ticks, the light ones strongest at the top.
        const auto ticks = (int) std::lround (5.6f * radius);
        const juce::PathStrokeType tickStroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        for (int i = 0; i < ticks; ++i)
        {
            const auto a = juce::MathConstants<float>::twoPi * (float) i / (float) ticks;
            const auto u = std::cos (a);
            const auto v = std::sin (a);
            const auto w = 0.5f - 0.5f * v;
            juce::Path line;
            line.startNewSubPath (cx + (radius - tick) * u, cy + (radius - tick) * v);
            line.lineTo (cx + radius * u, cy + radius * v);
            const bool light = (i % 2) == 1;
            const auto alpha = light ? 0.025f + 0.06f * w : 0.18f + 0.12f * (1.0f - w);
            strokeKept (cv, juce::Colour (light ? 0x00ffffffu : 0x00000000u).withAlpha (alphaByte (alpha)), line, tickStroke);
        }

        juce::Path capShape;
        capShape.addEllipse (cx - cap, cy - cap, 2.0f * cap, 2.0f * cap);
        juce::ColourGradient capShade (juce::Colour (0xff272a31u), 0.0f, cy - cap, juce::Colour (0xff131519u), 0.0f, cy + cap, false);
        capShade.addColour (0.5, juce::Colour (0xff1b1e24u));
        fillLinearGradientPath (cv, capShape, capShade);

        addRoundedGrain (cv, { cx - cap, cy - cap, 2.0f * cap, 2.0f * cap }, cap, 0.2f);

        // Rim lights: lit from above, shaded below, a faint highlight on the body's upper rim.
        strokeArc (g, cx, cy, cap, 3.3929203f, 6.031858f, juce::Colour (0x26ffffffu));
        strokeArc (g, cx, cy, cap, 0.15707964f, 2.984513f, juce::Colour (0x80000000u));
        strokeArc (g, cx, cy, radius - 0.5f, 3.6128316f, 5.811947f, juce::Colour (0x14ffffffu));
    }
}
