/*
 * Paints every static part of the face into the canvas's background image, skipping the work when
 * the canvas is invalid. The base, gradients and grain come first, then the logo, text and
 * dividers, and last the dial bodies. The logo is cached across calls in logoImage and logoScale
 * and rebuilt only when the scale changes. logoForScale chooses the embedded file made for the
 * nearest scale at or above the request. It returns that file unchanged when the scale matches and
 * resamples it through scaledLogo otherwise.
 */
#include "ui/Face.h"

#include "engine/EngineSettings.h"
#include "resources/EmbeddedResources.h"
#include "ui/ColourScale.h"
#include "ui/DialGeometry.h"
#include "ui/DrawingHelpers.h"
#include "ui/EditorCanvas.h"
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

// The logo file drawn at a scale and the scale it was made for.
struct LogoSource
{
    // Name of the embedded resource to look up.
    const char* fileName;
    // Scale the file's pixels were made for; a matching request needs no resampling.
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
    // Rounds to the nearest whole number; in the default rounding mode halves go to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4.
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
    // The size is filled in by the lookup; a missing or empty resource yields no image, and the
    // caller then skips the logo.
    const char* bytes = EmbeddedResources::findByFileName (source.fileName, size);
    if (bytes == nullptr || size <= 0)
        return {};

    auto decoded = juce::ImageFileFormat::loadFrom (bytes, static_cast<size_t> (size));
    if (! decoded.isValid())
        return {};

    // The same 0.001 tolerance is used by the cache check in paintBackground.
    if (std::abs (scale - source.factor) < 0.001f)
        return decoded;

    // The logo measures 101 x 24 units, so scale 1.5 gives 152 x 36 pixels.
    const int width = nearestEven (101.0f * scale);
    const int height = nearestEven (24.0f * scale);
    // Only scales so small that a side rounds to zero reach this.
    if (width <= 0 || height <= 0)
        return {};
    return scaledLogo (decoded.convertedToFormat (juce::Image::ARGB), width, height);
}

void Face::paintBackground (EditorCanvas& canvas)
{
    // The style is recorded even when the canvas check below returns early.
    paintedStyle = styleIndex();
    const auto accent = dialAccent (paintedStyle);

    // Writing the scale test as a negation also rejects a NaN scale.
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
    // Whole pixel rows lying inside 43 to 531 units; at scale 1.5 that is rows 65 to 796.
    const juce::Range<int> glowOnlyRows (static_cast<int> (std::ceil (43.0f * s)), static_cast<int> (std::floor (531.0f * s)));
    // The returned range holds the rows that were already grained here; the remaining rows get
    // their grain below.
    const auto grained = fillGlowWithGrain (cv, middle, glowOnlyRows, 1.0f);
    fillClippedBand (cv, middle);

    fillVerticalGradient (cv, { 0, 0, 1040, 36 }, false);
    fillVerticalGradient (cv, { 0, 532, 1040, 108 }, true);

    // With no grained range the whole canvas is grained here; otherwise only the rows above it,
    // and the rows below follow, so each row is grained once.
    juce::Rectangle<int> above (0, 0, canvas.width, grained.isEmpty() ? canvas.height : grained.getStart());
    addGrain (canvas.background, above, 1.0f);
    if (! grained.isEmpty())
    {
        juce::Rectangle<int> below (0, grained.getEnd(), canvas.width, canvas.height - grained.getEnd());
        addGrain (canvas.background, below, 1.0f);
    }

    const auto& header = layoutRows.header;

    // The logo, made once per scale.
    if (! logoImage.isValid() || std::abs (logoScale - s) > 0.001f)
    {
        logoImage = logoForScale (s);
        // A failed load leaves the scale at zero, and the invalid image makes the next paint try
        // again.
        logoScale = logoImage.isValid() ? s : 0.0f;
    }
    if (logoImage.isValid())
    {
        // A plain context without the design transform, so the logo lands pixel for pixel at
        // whole-pixel positions.
        juce::Graphics pixels (canvas.background);
        pixels.drawImageAt (logoImage, nearestEven (header.logoX * s), nearestEven (header.logoY * s));
    }

    paintGroove (g, header.dividerX, header.dividerTop, header.dividerBottom);

    // Product name; the dim word follows the bold one's ink.
    drawLabel (cv, type::productStyle, "PELORBANK", header.productX, header.productBaseline, type::alignLeft, palette::opaque (palette::text));
    const auto productOrigin = type::measureText (type::productStyle, "PELORBANK", header.productX, header.productBaseline,
                                                  type::alignLeft, false);
    // The dim word starts 8 units past the bold word's ink, rounded to a whole unit.
    const float dimX = std::round (productOrigin.x + type::fitText (type::productStyle, "PELORBANK").inkRight) + 8.0f;
    drawLabel (cv, type::productDimStyle, "LIMITER", dimX, header.productBaseline, type::alignLeft, palette::opaque (palette::caption));

    // Number panel: separators, labels and units.
    const auto& numbers = layoutRows.numbers;
    g.setColour (palette::opaque (palette::edge)); // 12 units under each group's last baseline
    for (const float y : { numbers.integrated.noteBaseline, numbers.rows[2].valueBaseline, numbers.truePeak.noteBaseline,
                           numbers.gainReduction.noteBaseline })
        g.fillRect (juce::Rectangle<float> (numbers.left, y + 12.0f, numbers.right - numbers.left, 1.0f));

    struct PanelLabel
    {
        const char* text;
        float baseline;
        juce::Colour colour;
    };
    // The unit labels take their readout's hue; the dB unit uses the gain-reduction colour at a
    // fixed 5.
    const PanelLabel panelLabels[] = {
        { "INTEGRATED", numbers.integrated.labelBaseline, palette::opaque (palette::caption) },
        { "LUFS", numbers.integrated.noteBaseline, palette::opaque (palette::pink) },
        { "SHORT-TERM", numbers.rows[0].labelBaseline, palette::opaque (palette::caption) },
        { "MOMENTARY", numbers.rows[1].labelBaseline, palette::opaque (palette::caption) },
        { "RANGE", numbers.rows[2].labelBaseline, palette::opaque (palette::caption) },
        { "TRUE PEAK", numbers.truePeak.labelBaseline, palette::opaque (palette::caption) },
        { "dBTP", numbers.truePeak.noteBaseline, accent },
        { "GAIN REDUCTION", numbers.gainReduction.labelBaseline, palette::opaque (palette::caption) },
        { "dB", numbers.gainReduction.noteBaseline, gainReductionColour (5.0f) },
    };
    for (const auto& label : panelLabels)
        drawLabel (cv, type::sectionLabelStyle, label.text, numbers.left, label.baseline, type::alignLeft, label.colour);
    const auto& target = layoutRows.target.label;
    drawLabel (cv, type::sectionLabelStyle, "TARGET", target.x, target.baseline, type::alignLeft, palette::opaque (palette::caption));

    // Bottom strip: dividers and section captions.
    const auto& strip = layoutRows.strip;
    for (const float x : strip.dividerX)
        paintGroove (g, x, strip.dividerTop, strip.dividerBottom);

    const auto sectionCaption = [&] (const char* text, int firstKey) {
        // Each section caption starts at the left edge of the first key in its section.
        drawLabel (cv, type::legendStyle, text, keyBounds (firstKey).getX(), strip.sectionBaseline, type::alignLeft, palette::opaque (palette::caption));
    };
    sectionCaption ("STYLE", keyClear);
    sectionCaption ("LISTEN", keyNormal);
    sectionCaption ("QUALITY", keyMaster);
    sectionCaption ("MORE", keyAdvanced);

    const auto& drive = strip.drive;
    drawLabel (cv, type::legendStyle, "DRIVE", drive.cx, drive.captionBaseline, type::alignCentre, palette::opaque (palette::caption));
    drawLabel (cv, type::smallLabelStyle, "0", drive.cx - 26.0f, drive.captionBaseline, type::alignRight, palette::opaque (palette::caption));
    // The drive scale's ends sit 26 units either side of the dial centre, with the upper end at
    // engine::maxDriveDb rounded to a whole number.
    drawLabel (cv, type::smallLabelStyle, juce::String (juce::roundToInt (engine::maxDriveDb)).toRawUTF8(), drive.cx + 26.0f, drive.captionBaseline, type::alignLeft, palette::opaque (palette::caption));
    drawLabel (cv, type::captionStyle, "latency", keyBounds (keyMaster).getX(), strip.noteBaseline, type::alignLeft, palette::opaque (palette::caption));

    // DRIVE dial body with a sunken well over its centre.
    paintKnobBody (cv, drive.cx, drive.cy, bigDial);
    // A separate context clipped close around the 42-unit well keeps its fills cheap; with zero
    // origin it draws in the same units as cv.
    Cv well { &canvas.background, s, 0.0f, 0.0f, cv.clipAround ({ drive.cx - 21.0f, drive.cy - 21.0f, 42.0f, 42.0f }), {} };
    auto& wg = well.graphics();
    wg.setColour (palette::opaque (palette::driveWellRing));
    wg.fillEllipse (drive.cx - 20.0f, drive.cy - 20.0f, 40.0f, 40.0f);
    wg.setGradientFill (juce::ColourGradient (palette::opaque (palette::driveWellTop), 0.0f, drive.cy - 19.0f,
                                              palette::opaque (palette::driveWellBottom), 0.0f, drive.cy + 19.0f, false));
    // The 38-unit fill inside the 40-unit ring leaves a 1-unit rim.
    wg.fillEllipse (drive.cx - 19.0f, drive.cy - 19.0f, 38.0f, 38.0f);
    juce::Path lip;
    // The angles run clockwise from twelve o'clock, so 0.6π to 1.4π spans the lower part of the
    // well around six o'clock.
    lip.addCentredArc (drive.cx, drive.cy, 20.0f, 20.0f, 0.0f, 0.6f * juce::MathConstants<float>::pi,
                       1.4f * juce::MathConstants<float>::pi, true);
    wg.setColour (palette::withAlpha (palette::white, palette::alpha::driveLip));
    wg.strokePath (lip, juce::PathStrokeType (1.0f));

    // Rows without a small-dial member are skipped.
    for (const auto& row : knobRows())
        if (row.smallDial != nullptr)
            paintKnobBody (cv, (strip.*row.smallDial).cx, (strip.*row.smallDial).cy, smallDial);
}
} // namespace pelorbank::ui
