#include "ui/Face.h"

#include "resources/EmbeddedResources.h"
#include "ui/ColourScale.h"
#include "ui/DialGeometry.h"
#include "ui/DrawingHelpers.h"
#include "ui/EditorCanvas.h"
#include "ui/FaceCv.h"
#include "ui/FacePalette.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"

#include <cmath>

// Everything on the face that does not move, painted once per canvas size or
// style into the background image: base, header and strip, grain, logo,
// product name, the panel's labels and units, dividers and the dial bodies.

namespace pelorbank::ui
{
namespace
{
constexpr float panelX = 936.0f; // left edge of the number panel's column

// The logo file drawn at a scale and the scale it was made for.
struct LogoSource
{
    const char* fileName;
    float factor;
};

LogoSource logoSourceFor (float scale) noexcept
{
    if (scale <= 1.0f)
        return { "ostrel-logo@1x.png", 1.0f };
    if (scale <= 2.0f)
        return { "ostrel-logo@2x.png", 2.0f };
    return { "ostrel-logo@3x.png", 3.0f };
}

int nearestEven (float v) noexcept
{
    return static_cast<int> (std::nearbyint (v));
}

void drawLabel (Face::Cv& cv, const type::TextStyle& style, const char* text, float x, float y, int align,
                juce::Colour colour)
{
    Face::drawText (cv, style, text, x, y, align, false, colour);
}
} // namespace

juce::Image Face::logoForScale (float scale)
{
    const auto source = logoSourceFor (scale);
    std::int32_t size = 0;
    const char* bytes = EmbeddedResources::findByFileName (source.fileName, size);
    if (bytes == nullptr || size <= 0)
        return {};

    auto decoded = juce::ImageFileFormat::loadFrom (bytes, static_cast<size_t> (size));
    if (! decoded.isValid())
        return {};

    if (std::abs (scale - source.factor) < 0.001f)
        return decoded;

    const int width = nearestEven (101.0f * scale);
    const int height = nearestEven (24.0f * scale);
    if (width <= 0 || height <= 0)
        return {};
    return scaledLogo (decoded.convertedToFormat (juce::Image::ARGB), width, height);
}

void Face::paintBackground (EditorCanvas& canvas)
{
    paintedStyle = styleIndex();
    const auto accent = dialAccent (paintedStyle);

    if (! canvas.background.isValid() || canvas.width <= 0 || canvas.height <= 0 || ! (canvas.scale > 0.0f))
        return;

    const float s = canvas.scale;
    Cv cv;
    cv.target = &canvas.background;
    cv.scale = s;
    auto& g = cv.graphics();

    // Base with its glow, and the shadow under the header. Between the
    // header's shadow and the strip's line nothing but the grain follows the
    // glow, so those rows can take their grain with it.
    const juce::Rectangle<float> middle (0, 36, 1040, 496);
    const juce::Range<int> glowOnlyRows (static_cast<int> (std::ceil (43.0f * s)), static_cast<int> (std::floor (531.0f * s)));
    const auto grained = fillGlowWithGrain (cv, middle, glowOnlyRows, 1.0f);
    fillClippedBand (cv, middle);

    fillVerticalGradient (cv, { 0, 0, 1040, 36 }, false);
    fillVerticalGradient (cv, { 0, 532, 1040, 108 }, true);

    juce::Rectangle<int> above (0, 0, canvas.width, grained.isEmpty() ? canvas.height : grained.getStart());
    addGrain (canvas.background, above, 1.0f);
    if (! grained.isEmpty())
    {
        juce::Rectangle<int> below (0, grained.getEnd(), canvas.width, canvas.height - grained.getEnd());
        addGrain (canvas.background, below, 1.0f);
    }

    // The logo, made once per scale.
    if (! logoImage.isValid() || std::abs (logoScale - s) > 0.001f)
    {
        logoImage = logoForScale (s);
        logoScale = logoImage.isValid() ? s : 0.0f;
    }
    if (logoImage.isValid())
    {
        juce::Graphics pixels (canvas.background);
        pixels.drawImageAt (logoImage, nearestEven (16.0f * s), nearestEven (6.0f * s));
    }

    paintGroove (g, 129.0f, 11.0f, 25.0f);

    // Product name; the dim word follows the bold one's ink.
    drawLabel (cv, type::productStyle, "PELORBANK", 141.0f, 22.0f, type::alignLeft, palette::opaque (palette::text));
    const auto productOrigin = type::measureText (type::productStyle, "PELORBANK", 141.0f, 22.0f, type::alignLeft, false);
    const float dimX = std::round (productOrigin.x + type::fitText (type::productStyle, "PELORBANK").inkRight) + 8.0f;
    drawLabel (cv, type::productDimStyle, "LIMITER", dimX, 22.0f, type::alignLeft, palette::opaque (palette::caption));

    // Number panel: separators, labels and units.
    g.setColour (palette::opaque (palette::edge));
    for (const float y : { 102.0f, 201.0f, 265.0f, 329.0f })
        g.fillRect (juce::Rectangle<float> (panelX, y, 88.0f, 1.0f));

    struct PanelLabel
    {
        const char* text;
        float baseline;
        juce::Colour colour;
    };
    const PanelLabel panelLabels[] = {
        { "INTEGRATED", 50.0f, palette::opaque (palette::caption) },
        { "LUFS", 90.0f, palette::opaque (palette::pink) },
        { "SHORT-TERM", 120.0f, palette::opaque (palette::caption) },
        { "MOMENTARY", 148.0f, palette::opaque (palette::caption) },
        { "RANGE", 176.0f, palette::opaque (palette::caption) },
        { "TRUE PEAK", 219.0f, palette::opaque (palette::caption) },
        { "dBTP", 253.0f, accent },
        { "GAIN REDUCTION", 283.0f, palette::opaque (palette::caption) },
        { "dB", 317.0f, gainReductionColour (5.0f) },
        { "TARGET", 402.0f, palette::opaque (palette::caption) },
    };
    for (const auto& label : panelLabels)
        drawLabel (cv, type::sectionLabelStyle, label.text, panelX, label.baseline, type::alignLeft, label.colour);

    // Bottom strip: dividers and section captions.
    for (const float x : { 203.0f, 305.0f, 584.0f, 788.0f, 928.0f })
        paintGroove (g, x, 544.0f, 628.0f);

    drawLabel (cv, type::legendStyle, "STYLE", 16.0f, 551.0f, type::alignLeft, palette::opaque (palette::caption));
    drawLabel (cv, type::legendStyle, "LISTEN", 597.0f, 551.0f, type::alignLeft, palette::opaque (palette::caption));
    drawLabel (cv, type::legendStyle, "QUALITY", 801.0f, 551.0f, type::alignLeft, palette::opaque (palette::caption));
    drawLabel (cv, type::legendStyle, "MORE", 941.0f, 551.0f, type::alignLeft, palette::opaque (palette::caption));

    const auto& drive = layoutRows.strip.drive;
    drawLabel (cv, type::legendStyle, "DRIVE", drive.cx, drive.captionBaseline, type::alignCentre, palette::opaque (palette::caption));
    drawLabel (cv, type::smallLabelStyle, "0", drive.cx - 26.0f, drive.captionBaseline, type::alignRight, palette::opaque (palette::caption));
    drawLabel (cv, type::smallLabelStyle, "30", drive.cx + 26.0f, drive.captionBaseline, type::alignLeft, palette::opaque (palette::caption));
    drawLabel (cv, type::captionStyle, "latency", 801.0f, 628.0f, type::alignLeft, palette::opaque (palette::caption));

    // DRIVE dial body with a sunken well over its centre.
    Cv::paintKnobBody (cv, drive.cx, drive.cy, bigDial);
    Cv well { &canvas.background, s, 0.0f, 0.0f, cv.clipAround ({ drive.cx - 21.0f, drive.cy - 21.0f, 42.0f, 42.0f }), {} };
    auto& wg = well.graphics();
    wg.setColour (palette::opaque (palette::driveWellRing));
    wg.fillEllipse (drive.cx - 20.0f, drive.cy - 20.0f, 40.0f, 40.0f);
    wg.setGradientFill (juce::ColourGradient (palette::opaque (palette::driveWellTop), 0.0f, drive.cy - 19.0f,
                                              palette::opaque (palette::driveWellBottom), 0.0f, drive.cy + 19.0f, false));
    wg.fillEllipse (drive.cx - 19.0f, drive.cy - 19.0f, 38.0f, 38.0f);
    juce::Path lip;
    lip.addCentredArc (drive.cx, drive.cy, 20.0f, 20.0f, 0.0f, 0.6f * juce::MathConstants<float>::pi,
                       1.4f * juce::MathConstants<float>::pi, true);
    wg.setColour (palette::withAlpha (palette::white, palette::alpha::driveLip));
    wg.strokePath (lip, juce::PathStrokeType (1.0f));

    for (const auto& dial : layoutRows.strip.smallDials)
        Cv::paintKnobBody (cv, dial.cx, dial.cy, smallDial);
}
} // namespace pelorbank::ui
