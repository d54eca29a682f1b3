/*
 * Paints the face's keys. Each key gets a soft shadow, a body gradient and grain, and one-unit
 * highlight and shade edges, then one of three layouts: a lamp above a centred legend, a lamp
 * beside a legend or icon, or a plain centred legend or icon. The body is tinted toward the accent
 * only for a lit lamp key, then darkened when pressed or lightened on hover. `accentBoost` scales
 * the tint and glow for dark accents. `lampKeyLampWidth` and `placeSwitchKey` snap lamp geometry
 * to whole pixels, and `paintKeyLamp` draws the lamp, its ground ring and an optional glow clipped
 * to the key shape.
 */
#include "ui/paint/DrawingToolkit.h"

#include "ui/ColourScale.h"
#include "ui/DrawingHelpers.h"
#include "ui/Face.h"
#include "ui/FacePalette.h"
#include "ui/render/GradientFills.h"
#include "ui/Typography.h"

#include <cmath>
#include <limits>

namespace pelorbank::ui
{
    namespace
    {
        juce::Path keyShape (juce::Rectangle<float> r)
        {
            juce::Path p;
            // The corner radius is 4, capped at half the smaller side so small keys become pills.
            // The outer jmax keeps the radius from going negative for degenerate rectangles.
            p.addRoundedRectangle (r, juce::jmax (0.0f, juce::jmin (4.0f, r.getWidth() / 2.0f, r.getHeight() / 2.0f)));
            return p;
        }

        juce::Colour dimmed (juce::uint32 rgb, bool enabled)
        {
            return enabled ? palette::opaque (rgb) : palette::withAlpha (rgb, palette::alpha::disabledContent);
        }
    }

    float accentBoost (juce::Colour accent) noexcept
    {
        // Luma here is in byte units (0–255). The boost is 185 / luma, clamped to 1..1.8. For
        // example, luma 100 gives 1.85, which is clamped to 1.8; any luma of 185 or more gives 1.
        // The inner jmax avoids dividing by zero for black.
        const auto luma = 0.2126f * accent.getRed() + 0.7152f * accent.getGreen() + 0.0722f * accent.getBlue();
        return juce::jlimit (1.0f, 1.8f, 185.0f / juce::jmax (1.0f, luma));
    }

    float lampKeyLampWidth (float w) noexcept
    {
        // The lamp is about 4/7 of the key width. If the leftover width is odd, the lamp shrinks
        // by one so both sides get whole pixels. For w = 63: floor(36 + 0.5) = 36, and 63 - 36 =
        // 27 is odd, so the result is 35. Fractional widths never hit the exact test.
        auto v = std::floor (0.5714286f * w + 0.5f);
        if (std::fmod (w - v, 2.0f) == 1.0f)
            v -= 1.0f;
        return v;
    }

    SwitchKeyPlacement placeSwitchKey (float cx, float inkLeft, float inkRight) noexcept
    {
        // The group is a 6-unit lamp, a gap of about 6, then the ink. Its width is the ink width +
        // 12, and x0 is the left edge that centres it on cx. The default puts the lamp at
        // floor(x0) and the ink exactly 12 after it.
        const auto x0 = cx - (inkRight - inkLeft + 12.0f) / 2.0f;
        SwitchKeyPlacement best { std::floor (x0), std::floor (x0) + 12.0f - inkLeft };
        auto bestMiss = std::numeric_limits<float>::infinity();

        // This tries whole-pixel lamp positions around x0 and content origins around their ideal.
        // It keeps only gaps between 5.5 and 6.5 and picks the group centre nearest cx. For cx =
        // 50, inkLeft = 0, inkRight = 10: x0 = 39, and lx = 39 with a = 51 gives gap 6 and miss 0.
        // Ties keep the first pair found.
        for (auto lx = std::floor (x0) - 1.0f; lx <= std::ceil (x0) + 1.0f; lx += 1.0f)
        {
            const auto a0 = lx + 12.0f - inkLeft;
            for (auto a = std::floor (a0) - 1.0f; a <= std::ceil (a0) + 1.0f; a += 1.0f)
            {
                const auto gap = a + inkLeft - (lx + 6.0f);
                if (gap < 5.5f || gap > 6.5f)
                    continue;
                const auto miss = std::abs ((lx + a + inkRight) / 2.0f - cx);
                if (miss < bestMiss)
                {
                    bestMiss = miss;
                    best = { lx, a };
                }
            }
        }
        return best;
    }

    void paintKeyLamp (render::Canvas& cv, juce::Rectangle<float> lamp, juce::Rectangle<float> keyRect,
                       juce::Colour accent, bool lit, bool on, float boost)
    {
        auto& g = cv.graphics();
        const auto lx = lamp.getX();
        const auto ly = lamp.getY();
        const auto lw = lamp.getWidth();
        const auto lh = lamp.getHeight();

        if (lit)
        {
            const auto w = keyRect.getWidth();
            const auto h = keyRect.getHeight();
            // An on lamp glows across the whole key, at least 62% of its width, 110% of its height
            // and 18 units. A lit but off lamp keeps an 18-unit or lamp-wide halo.
            const auto radius = on ? juce::jmax (lw, 0.62f * w, 1.1f * h, 18.0f) : juce::jmax (18.0f, lw);
            const auto a = on ? juce::jmin (0.55 * boost, 0.85) : 0.24;
            const auto centre = lamp.getCentre();

            juce::ColourGradient glow (accent.withAlpha (alphaFraction (a)), centre,
                                       accent.withAlpha (palette::alpha::clear), centre.translated (radius, 0.0f), true);
            // The stop one unit out holds full strength over the lamp's centre. For on lamps, a
            // further stop at 0.45 drops to 40% alpha before fading to clear at the radius.
            glow.addColour (1.0 / radius, accent.withAlpha (alphaFraction (a)));
            if (on)
                glow.addColour (0.45, accent.withAlpha (alphaFraction (0.4 * a)));
            fillRadialGradientInPath (cv, keyShape (keyRect), keyRect, glow);
        }

        g.setColour (palette::opaque (palette::ground));
        // A dark ring one unit wider than the lamp on every side separates it from the key body.
        g.fillRoundedRectangle (lx - 1.0f, ly - 1.0f, lw + 2.0f, lh + 2.0f,
                                juce::jmin ((lw + 2.0f) / 2.0f, (lh + 2.0f) / 2.0f));

        if (lit)
            g.setGradientFill (juce::ColourGradient (mixColour (accent, palette::opaque (palette::white), 0.65f), 0.0f, ly,
                                                     mixColour (accent, palette::opaque (palette::white), 0.15f), 0.0f, ly + lh, false));
        else
            g.setColour (mixColour (palette::opaque (palette::keyWindow), accent, 0.22f));
        g.fillRoundedRectangle (lx, ly, lw, lh, juce::jmin (lw / 2.0f, lh / 2.0f));
    }

    // The accent comes from the row's lamp style when it has one, otherwise from the fixed key
    // accent.
    void Face::paintFaceKey (Cv& cv, int key)
    {
        const auto& row = keyRow (key);
        const auto accent = row.lampStyle != nullptr ? dialAccent (row.lampStyle (*this)) : palette::opaque (palette::keyAccent);
        paintKey (cv, keyBounds (key), row.kind, keyLegend (key), row.icon, isKeyLit (key), accent, &keys[static_cast<size_t> (key)],
                  row.legendStyle);
    }

    void Face::paintKey (Cv& cv, juce::Rectangle<float> rect, KeyKind kind, const juce::String& legend, const char* iconName,
                         bool lit, juce::Colour accent, const Key* key, const type::TextStyle* style)
    {
        if (cv.target == nullptr || ! cv.target->isValid())
            return;

        // A null key is treated as enabled and never hovered or pressed, so keys without a button
        // can still be drawn.
        const bool enabled = key == nullptr || key->isEnabled();
        const auto state = key != nullptr ? key->getState() : juce::Button::buttonNormal;
        const bool hover = key != nullptr && enabled && state != juce::Button::buttonNormal;
        const bool pressed = key != nullptr && state == juce::Button::buttonDown;
        const bool lampKey = kind == KeyKind::styleLamp || kind == KeyKind::lampAbove;

        const auto x = rect.getX();
        const auto y = rect.getY();
        const auto w = rect.getWidth();
        const auto h = rect.getHeight();
        const auto shape = keyShape (rect);

        // The shadow lies two units below the key, with its offset given in target coordinates by
        // subtracting the canvas origin.
        softShadow (*cv.target, cv.scale, shape, palette::withAlpha (palette::shadow, palette::alpha::keyShadow), 5.0f,
                    { -cv.originX, 2.0f - cv.originY }, cv.clip);

        auto& g = cv.graphics();

        const auto boost = accentBoost (accent);
        auto top = palette::opaque (palette::keyTop);
        auto bottom = palette::opaque (palette::keyBottom);
        // The accent tint is applied first, so press and hover shading darken or lighten the
        // tinted colours. Pressed wins over hover.
        if (lit && lampKey)
        {
            top = mixColour (top, accent, 0.22f * boost);
            bottom = mixColour (bottom, accent, 0.12f * boost);
        }
        if (pressed)
        {
            top = mixColour (top, palette::opaque (palette::black), 0.25f);
            bottom = mixColour (bottom, palette::opaque (palette::black), 0.2f);
        }
        else if (hover)
        {
            top = mixColour (top, palette::opaque (palette::white), 0.06f);
            bottom = mixColour (bottom, palette::opaque (palette::white), 0.04f);
        }
        // A solid fill under the gradient keeps the shape's edge covered wherever the gradient
        // fill leaves gaps.
        g.setColour (bottom);
        g.fillPath (shape);
        fillLinearGradientPath (cv, shape, juce::ColourGradient (top, 0.0f, y, bottom, 0.0f, y + h, false));

        addRoundedGrain (cv, rect, 4.0f, 0.16f);

        g.setColour (palette::withAlpha (palette::white, palette::alpha::keyLight));
        // Both edge lines are inset two units at each end so they stay inside the rounded corners.
        g.fillRect (juce::Rectangle<float> (x + 2.0f, y, w - 4.0f, 1.0f));
        g.setColour (palette::withAlpha (palette::black, palette::alpha::grooveShade));
        g.fillRect (juce::Rectangle<float> (x + 2.0f, y + h - 1.0f, w - 4.0f, 1.0f));

        const auto cx = x + w / 2.0f;
        const auto cy = y + h / 2.0f;
        const auto legendColour = dimmed (lit ? palette::white : hover ? palette::mutedText : palette::caption, enabled);

        if (lampKey)
        {
            const auto lampWidth = lampKeyLampWidth (w);
            // The lamp top sits 9 units above the centre, rounded to a whole pixel. The legend
            // baseline is placed at a fixed offset below the lamp's bottom.
            const auto ly = std::floor (cy - 9.0f + 0.5f);
            // For a lamp above the legend, lit also means on, so the glow fills the key.
            paintKeyLamp (cv, { x + (w - lampWidth) / 2.0f, ly, lampWidth, 5.0f }, rect, accent, lit, lit, boost);
            drawText (cv, type::legendStyle, legend, cx, ly + 5.0f + 6.0f + 6.86f, type::alignCentre, false, legendColour);
        }
        else if (kind == KeyKind::lampBeside)
        {
            // Icons count as ±5.5 units of ink, matching their drawing box; text uses its measured
            // ink extents instead.
            float inkLeft = -5.5f;
            float inkRight = 5.5f;
            if (iconName == nullptr)
            {
                const auto m = type::fitText (type::legendStyle, legend);
                inkLeft = m.inkLeft;
                inkRight = m.inkRight;
            }
            const auto place = placeSwitchKey (cx, inkLeft, inkRight);
            // A beside lamp is 6×6, centred vertically and snapped. Passing on = false keeps its
            // glow to the small halo.
            paintKeyLamp (cv, { place.lampX, std::floor (cy - 3.0f + 0.5f), 6.0f, 6.0f }, rect, accent, lit, false, boost);

            if (iconName != nullptr)
                paintIcon (g, iconName, place.contentX, cy, palette::opaque (lit ? palette::text : palette::mutedText));
            else
                drawText (cv, type::legendStyle, legend, place.contentX + inkLeft, std::round (cy + 3.43f),
                          type::alignLeft, false, legendColour);
        }
        else
        {
            const auto plain = dimmed (hover ? palette::text : palette::mutedText, enabled);
            if (iconName != nullptr)
            {
                paintIcon (g, iconName, cx, cy, plain);
            }
            else
            {
                const auto& s = style != nullptr ? *style : type::legendStyle;
                // The baseline sits half a cap height below the centre, so capitals appear
                // vertically centred; it is rounded to a whole pixel.
                const auto baseline = std::round (cy + type::familyMetrics (s.family).capHeight * s.size / 2.0f);
                drawText (cv, s, legend, cx, baseline, type::alignCentre, false,
                          lit ? palette::opaque (palette::text) : plain);
            }
        }
    }
}
