/*
 * Renders knob-cap images and caches them in a fixed array of slots. get looks for a slot with the
 * requested size, or otherwise takes the least recently used slot. It re-renders only when the
 * size, the quantised accent or the scale differs, and it stamps the slot with a rising counter on
 * every call. renderCap paints at physical pixel size, with padding around the cap to leave room
 * for its shadow. drawCap draws the image back at logical size by dividing by the context's scale.
 */
#include "corvane/glass/KnobCapCache.h"

#include "corvane/glass/GlassPalette.h"

#include <cmath>

namespace corvane::glass
{
namespace
{
    float sanitiseScale (float scale) noexcept
    {
        // NaN, infinite, zero or negative scales become 1. get and renderCap both apply this, so
        // the cache key and the rendered image agree.
        return (std::isfinite (scale) && scale > 0.0f) ? scale : 1.0f;
    }

    bool sameScale (float a, float b) noexcept
    {
        // The tolerance is relative, about 1.2e-7 of the larger magnitude. So 2.0 and 2.0000002
        // match, but 1.0 and 1.5 do not.
        return std::abs (a - b) <= 1.1920929e-7f * juce::jmax (std::abs (a), std::abs (b));
    }

    juce::Path arcAround (float cx, float cy, float radius, float from, float to)
    {
        juce::Path p;
        p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        return p;
    }
}

juce::uint32 KnobCapCache::quantiseAccent (juce::Colour accent) noexcept
{
    // For example, a hue of 0.02 rounds to 0/24 = 0, and a brightness of 1.0 stays at 16/16.
    const auto hue = std::round (accent.getHue() * 24.0f) / 24.0f;
    const auto saturation = std::round (accent.getSaturation() * 16.0f) / 16.0f;
    const auto brightness = std::round (accent.getBrightness() * 16.0f) / 16.0f;
    return juce::Colour (hue, saturation, brightness, (juce::uint8) 255).getARGB();
}

juce::Image KnobCapCache::get (int sizePx, float scale, juce::Colour accent)
{
    scale = sanitiseScale (scale);
    const auto key = quantiseAccent (accent);

    // Free slots have sizePx 0, and a request for size 0 never matches. Such a request therefore
    // always takes the least recently used slot and re-renders.
    auto* chosen = &entries[0];
    bool sizeFound = false;
    for (auto& e : entries)
        if (e.sizePx == sizePx && sizePx != 0)
        {
            chosen = &e;
            sizeFound = true;
            break;
        }

    // Free slots keep lastUse 0, so they are used before any slot in use. Among ties the lowest
    // index wins, because the comparison is strict.
    if (! sizeFound)
        for (auto& e : entries)
            if (e.lastUse < chosen->lastUse)
                chosen = &e;

    // A hit needs all three to match: the size, the accent key and the scale. Otherwise the slot's
    // image is replaced in place.
    const bool hit = sizeFound && chosen->colourKey == key && sameScale (chosen->scale, scale);
    if (! hit)
    {
        // Drops this slot's reference to the old image before the new one is rendered.
        chosen->image = {};
        chosen->image = renderCap (sizePx, key, scale);
        chosen->sizePx = sizePx;
        chosen->colourKey = key;
        chosen->scale = scale;
    }

    // The counter rises on hits and misses alike, so the newest use always has the largest stamp.
    chosen->lastUse = ++stamp;
    return chosen->image;
}

juce::Image KnobCapCache::renderCap (int sizePx, juce::uint32 colourKey, float scale)
{
    using namespace palette;
    scale = sanitiseScale (scale);

    // The size has a minimum of 8. The padding is 30% of the size, rounded up. For sizePx 40: p =
    // 12, side = 64, and at scale 2 the image is 128 px square.
    const auto s = (float) juce::jmax (sizePx, 8);
    const auto p = std::ceil (0.3f * s);
    const auto side = s + 2.0f * p;
    const auto pixels = juce::jmax ((int) std::ceil (side * scale), 1);

    juce::Image image (juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics g (image);
    // After this transform all drawing is in logical units.
    g.addTransform (juce::AffineTransform::scale (scale));

    // c is the centre of the padded image and h is the cap's radius.
    const auto c = side / 2.0f, h = s / 2.0f;
    const juce::Rectangle<float> cap (p, p, s, s);

    {   // drop shadow
        const auto centreY = c + 0.11f * h;
        // The shadow is lowered by 11% of the radius and reaches 90% of the padding past the cap.
        // For size 40 that is 20 + 10.8 = 30.8, which is inside side / 2 = 32.
        const auto radius = 0.9f * p + h;
        juce::ColourGradient shadow (colour (black, alpha::capShadow), c, centreY, colour (black, alpha::clear), c + radius, centreY, true);
        shadow.addColour (0.6, colour (black, alpha::capShadowAt60));
        shadow.addColour (0.78, colour (black, alpha::capShadowAt78));
        shadow.addColour (0.91, colour (black, alpha::capShadowAt91));
        g.setGradientFill (shadow);
        g.fillEllipse (c - radius, centreY - radius, 2.0f * radius, 2.0f * radius);
    }

    {   // body
        juce::ColourGradient fill (colour (body).brighter (0.1f), 0.0f, cap.getY(),
                                   colour (panel).darker (0.16f), 0.0f, cap.getBottom(), false);
        fill.addColour (0.52, colour (body).darker (0.03f));
        g.setGradientFill (fill);
        g.fillEllipse (cap);
    }

    {   // top sheen
        juce::Graphics::ScopedSaveState clip (g);
        juce::Path capPath;
        capPath.addEllipse (cap);
        g.reduceClipRegion (capPath);
        const auto sheenHeight = juce::jmax (0.42f * s, 0.0f);
        g.setGradientFill (juce::ColourGradient (colour (white, alpha::capSheen), 0.0f, cap.getY(),
                                                 colour (white, alpha::clear), 0.0f, cap.getY() + sheenHeight, false));
        g.fillRect (cap.withHeight (sheenHeight));
    }

    g.setColour (colour (black, alpha::plainRing));
    // An inner ring inset by 5.5% of the radius, with a thickness of 11% of the radius but at
    // least 1 px.
    g.drawEllipse (cap.reduced (0.055f * h), juce::jmax (0.11f * h, 1.0f));

    g.setColour (colour (rim, alpha::rimLine));
    g.drawEllipse (p + 0.5f, p + 0.5f, s - 1.0f, s - 1.0f, 1.1f);

    const juce::PathStrokeType arcStroke (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (colour (black, alpha::capShade));
    // The shade arc is centred on pi, which is the bottom of the cap, and spans 1.15 radians to
    // each side.
    g.strokePath (arcAround (c, c, h - 0.8f, juce::MathConstants<float>::pi - 1.15f,
                             juce::MathConstants<float>::pi + 1.15f), arcStroke);

    const auto key = juce::Colour (colourKey);
    // The tint keeps the accent's hue, cuts its saturation to 16%, and sets its brightness to 0.55
    // + 0.4 × brightness, limited to 1.
    const auto tint = juce::Colour (key.getHue(), key.getSaturation() * 0.16f,
                                    juce::jlimit (0.0f, 1.0f, 0.55f + 0.4f * key.getBrightness()), 1.0f);
    struct Highlight { float halfAngle, thickness, opacity; };
    // Three arcs across the top, widest and faintest first. Each narrower arc is drawn brighter
    // over the last, so the highlight fades toward its ends.
    for (const auto& hl : { Highlight { 1.45f, 1.6f, 0.12f }, Highlight { 1.15f, 1.3f, 0.3f }, Highlight { 0.8f, 1.0f, 0.6f } })
    {
        g.setColour (tint.withMultipliedAlpha (hl.opacity));
        g.strokePath (arcAround (c, c, h - 1.0f, -hl.halfAngle, hl.halfAngle),
                      juce::PathStrokeType (hl.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    return image;
}

float displayScaleOf (juce::Graphics& g) noexcept
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A non-finite scale, or one below 1, counts as 1.
    return (std::isfinite (scale) && scale > 1.0f) ? scale : 1.0f;
}

void drawCap (juce::Graphics& g, const juce::Image& cap, juce::Point<float> centre)
{
    // An invalid image draws nothing.
    if (! cap.isValid())
        return;

    const auto scale = displayScaleOf (g);
    // For example, a 128 px image at scale 2 is drawn at 64 logical pixels.
    const auto w = (float) cap.getWidth() / scale, h = (float) cap.getHeight() / scale;
    g.drawImage (cap, juce::Rectangle<float> (w, h).withCentre (centre), juce::RectanglePlacement::stretchToFit);
}
}
