/*
 * Draws the window's buttons, combo boxes, labels, linear and rotary sliders and slider text boxes
 * by overriding LookAndFeel_V4 hooks. The constructor sets the fixed colour ids from the palette,
 * then calls setAccent, which stores the two accent colours and derives the accent-based ids. The
 * draw methods read accent and accent2 at paint time, so a later setAccent shows at the next
 * repaint. Glass surfaces go to the free painters in corvane::glass, and knob caps come from
 * knobCapCache. Button and slider drawing opens a DisabledLayer first, so a disabled widget fades
 * as a whole, focus ring included.
 */
#include "corvane/glass/GlassLookAndFeel.h"

#include "corvane/compat/JuceCompat.h"
#include "corvane/glass/GlassPainters.h"
#include "corvane/glass/GlassPalette.h"

#include <cmath>

namespace corvane::glass
{
namespace
{
    // Passed to beginTransparencyLayer, so everything drawn inside the layer is composited at 38%
    // once the layer ends.
    constexpr float disabledOpacity = 0.38f;  // whole widget, when it or a parent is disabled

    // Draws what follows at reduced opacity while the component is disabled;
    // the context's state is restored either way.
    class DisabledLayer
    {
    public:
        // Held as a const local at the top of a draw method, so its destructor runs after
        // everything that method paints. Whether to layer is decided once, at construction.
        DisabledLayer (juce::Graphics& graphics, const juce::Component& c) : g (graphics), layered (! c.isEnabled())
        {
            // Saving before the layer begins lets the destructor's restoreState also undo any
            // colour, font or gradient the draw method set.
            g.saveState();
            if (layered)
                g.beginTransparencyLayer (disabledOpacity);
        }

        ~DisabledLayer()
        {
            // Teardown mirrors construction in reverse: end the layer, then restore the state
            // saved before it.
            if (layered)
                g.endTransparencyLayer();
            g.restoreState();
        }

    private:
        juce::Graphics& g;
        const bool layered;
    };

    // The angle is in radians, clockwise from twelve o'clock, as in JUCE's arcs: angle 0 gives a
    // point straight above the centre (y minus radius), and pi/2 gives one to its right.
    juce::Point<float> polar (juce::Point<float> centre, float radius, float angle) noexcept
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    juce::Path arc (juce::Point<float> centre, float radius, float from, float to)
    {
        juce::Path p;
        // Rotation is 0 and the angles use the same convention as polar. The final true starts a
        // new sub-path, so the arc is stroked as an open curve.
        p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        return p;
    }

    juce::Path roundedRect (juce::Rectangle<float> r, float radius)
    {
        juce::Path p;
        // An empty rectangle gives an empty path, so filling or stroking it draws nothing.
        if (! r.isEmpty())
            p.addRoundedRectangle (r, radius);
        return p;
    }

    juce::PathStrokeType roundStroke (float thickness)
    {
        return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    bool isInsideSlider (const juce::Label& label)
    {
        // Slider text boxes are children of their slider, so a label whose parent is a Slider is
        // treated as a value readout. Other labels keep the default drawing.
        return dynamic_cast<const juce::Slider*> (label.getParentComponent()) != nullptr;
    }

    // Round to nearest, halves to even.
    int roundHalfEven (float x) noexcept { return (int) std::nearbyint (x); }
}

GlassLookAndFeel::GlassLookAndFeel()
{
    using namespace palette;
    const auto transparent = juce::Colours::transparentBlack;

    setColour (juce::ResizableWindow::backgroundColourId, colour (background));
    setColour (juce::Label::textColourId, colour (label));
    setColour (juce::Label::textWhenEditingColourId, colour (ink));
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxTextColourId, colour (ink));
    setColour (juce::TextEditor::backgroundColourId, colour (panel));
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    setColour (juce::TextEditor::textColourId, colour (ink));
    setColour (juce::ComboBox::backgroundColourId, colour (panel));
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::ComboBox::textColourId, colour (label));
    setColour (juce::ComboBox::arrowColourId, colour (muted));
    setColour (juce::PopupMenu::backgroundColourId, colour (panel));
    setColour (juce::PopupMenu::textColourId, colour (label));

    // Goes through setAccent, so the accent-derived colour ids are set the same way at startup as
    // on any later accent change.
    setAccent (juce::Colour (defaultAccent), juce::Colour (defaultAccent2));
}

GlassLookAndFeel::~GlassLookAndFeel() = default;

// Only the menu highlight, text selection and caret ids are derived here. Text boxes that already
// exist keep the outline colour they were given in createSliderTextBox.
void GlassLookAndFeel::setAccent (juce::Colour newAccent, juce::Colour newAccent2)
{
    accent = newAccent;
    accent2 = newAccent2;
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (palette::menuHighlightAlpha));
    setColour (juce::PopupMenu::highlightedTextColourId, palette::colour (palette::darkText));
    setColour (juce::TextEditor::highlightColourId, accent.withAlpha (palette::selectionAlpha));
    setColour (juce::CaretComponent::caretColourId, accent);
}

juce::Font GlassLookAndFeel::makeFont (float heightPx, bool bold)
{
    // Uses the platform's default sans-serif name with the style "Bold" or "Regular", through the
    // compatibility wrapper.
    return compat::makeFont (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", heightPx);
}

juce::Image GlassLookAndFeel::getKnobCap (int sizePx, float scale)
{
    // Passes the current accent along with the pixel size and display scale, so caps requested
    // after an accent change are asked for in the new colour.
    return knobCapCache.get (sizePx, scale, accent);
}

void GlassLookAndFeel::paintGlassPanel (juce::Graphics& g, juce::Rectangle<float> rect, juce::Colour a,
                                        juce::Colour b, float cornerRadius, bool pressed)
{
    glass::paintGlassPanel (g, rect, a, b, cornerRadius, pressed);
}

void GlassLookAndFeel::paintGlassInset (juce::Graphics& g, juce::Rectangle<float> rect, float cornerRadius,
                                        bool hover, bool pressed)
{
    glass::paintGlassInset (g, rect, cornerRadius, hover, pressed);
}

//==============================================================================
void GlassLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    // Opened first, so the glass, the text and the focus ring all fade together while the button
    // is disabled.
    const DisabledLayer layer (g, button);

    // Leaves a 2 px margin on each side, clamped at zero for tiny buttons. r = h/2 makes a pill.
    // For a 60x24 button: w=56, h=20, r=10. The inset is at (2,2,56,20), and the focus ring is at
    // (0.6,0.6,58.8,22.8) with radius 11.4, 1.4 px outside the inset.
    const auto w = juce::jmax ((float) button.getWidth() - 4.0f, 0.0f);
    const auto h = juce::jmax ((float) button.getHeight() - 4.0f, 0.0f);
    const auto r = h / 2.0f;

    // A toggled button gets an accent glass panel 0.6 px further in on each side. An untoggled one
    // gets an inset that reacts to hover and press.
    if (button.getToggleState())
        paintGlassPanel (g, { 2.6f, 2.6f, w - 1.2f, h - 1.2f }, accent, accent2, r, down);
    else
        paintGlassInset (g, { 2.0f, 2.0f, w, h }, r, highlighted, down);

    // With false, only the button's own focus counts, not a child's.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (accent.withAlpha (palette::alpha::focusRing));
        g.strokePath (roundedRect ({ 0.6f, 0.6f, w + 2.8f, h + 2.8f }, r + 1.4f), juce::PathStrokeType (1.2f));
    }
}

juce::Font GlassLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Fixed height: the button-height argument is ignored.
    return makeFont (10.5f, true).withExtraKerningFactor (0.08f);
}

void GlassLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    const DisabledLayer layer (g, button);

    g.setFont (getTextButtonFont (button, button.getHeight()));
    // 4 px padding each side. Widths under 9 give a zero-width area rather than a negative one:
    // width 8 gives 0, width 9 gives 1.
    const juce::Rectangle<int> area (4, 0, button.getWidth() < 9 ? 0 : button.getWidth() - 8, button.getHeight());
    const auto text = button.getButtonText();

    // Toggled text is drawn twice: first a darker copy shifted 1 px down, then the dark text over
    // it, for an engraved look.
    if (button.getToggleState())
    {
        g.setColour (accent.darker (0.55f).withAlpha (palette::alpha::engraved));
        g.drawFittedText (text, area.translated (0, 1), juce::Justification::centred, 1);
        g.setColour (palette::colour (palette::darkText));
    }
    else
    {
        g.setColour (palette::colour (highlighted ? palette::ink : palette::label));
    }

    // At most one line; drawFittedText squeezes or shortens text that does not fit.
    g.drawFittedText (text, area, juce::Justification::centred, 1);
}

juce::Font GlassLookAndFeel::getPopupMenuFont()
{
    return makeFont (13.0f, false);
}

void GlassLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down,
                                     int, int, int, int, juce::ComboBox& box)
{
    // Inset 0.8 px on every side, so the 8 px-radius inset and its focus stroke stay inside the
    // component.
    const juce::Rectangle<float> field (0.8f, 0.8f, (float) width - 1.6f, (float) height - 1.6f);
    paintGlassInset (g, field, 8.0f, box.isMouseOver (true), down);

    // Passing true counts focus on the box or any of its children, such as its label.
    if (box.hasKeyboardFocus (true))
    {
        g.setColour (accent.withAlpha (palette::alpha::focusRing));
        g.strokePath (roundedRect (field, 8.0f), juce::PathStrokeType (1.0f));
    }

    // The chevron is centred 14.8 px from the right edge. For height 28: m = 13.2 + 1.3 = 14.5,
    // giving a downward V through (f-4,12.5), (f,17) and (f+4,12.5).
    const auto f = (float) width - 14.8f;
    const auto m = ((float) height - 1.6f) / 2.0f + 1.3f;
    juce::Path chevron;
    chevron.startNewSubPath (f - 4.0f, m - 2.0f);
    chevron.lineTo (f, m + 2.5f);
    chevron.lineTo (f + 4.0f, m - 2.0f);
    g.setColour (palette::colour (palette::muted));
    g.strokePath (chevron, roundStroke (1.6f));
}

juce::Font GlassLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (10.5f, true).withExtraKerningFactor (0.06f);
}

void GlassLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Labels outside sliders, and a readout being edited, use the base drawing, so editing shows
    // the editor state.
    if (! isInsideSlider (label) || label.isBeingEdited())
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    // The readout fades through text alpha, not a DisabledLayer.
    g.setColour (label.isEnabled() ? palette::colour (palette::ink) : palette::colour (palette::ink, palette::alpha::disabledText));
    g.setFont (getLabelFont (label));
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1);
}

juce::Font GlassLookAndFeel::getLabelFont (juce::Label& label)
{
    // Readouts use the same bold sliderValueFontHeight font that drawLabel sets. Other labels keep
    // their own font.
    return isInsideSlider (label) ? makeFont (sliderValueFontHeight, true) : label.getFont();
}

//==============================================================================
void GlassLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Two-value, bar and other styles go to LookAndFeel_V4 unchanged.
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    if (! horizontal && style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    using namespace palette;
    const DisabledLayer layer (g, slider);

    constexpr float thickness = 5.0f;  // track, across the slider
    const juce::Rectangle<float> bounds ((float) x, (float) y, (float) width, (float) height);
    // The track is 8 px shorter than the slider along its axis but never under 8. A 200 px wide
    // horizontal slider gets a 192x5 track, centred.
    const auto length = juce::jmax ((horizontal ? bounds.getWidth() : bounds.getHeight()) - 8.0f, 8.0f);
    const auto trackArea = horizontal ? juce::Rectangle<float> (length, thickness).withCentre (bounds.getCentre())
                                      : juce::Rectangle<float> (thickness, length).withCentre (bounds.getCentre());
    const auto x0 = trackArea.getX(), y0 = trackArea.getY();

    g.setColour (colour (track));
    g.fillPath (roundedRect (trackArea, 2.5f));

    // A 1.2 px shade along the top (or left) edge and a 1 px light just past the bottom (or right)
    // edge, each stopping 1.5 px short of both ends.
    g.setColour (colour (black, alpha::trackShade));
    g.fillRect (horizontal ? juce::Rectangle<float> (x0 + 1.5f, y0, length - 3.0f, 1.2f)
                           : juce::Rectangle<float> (x0, y0 + 1.5f, 1.2f, length - 3.0f));
    g.setColour (colour (white, alpha::trackLight));
    g.fillRect (horizontal ? juce::Rectangle<float> (x0 + 1.5f, trackArea.getBottom() + 0.4f, length - 3.0f, 1.0f)
                           : juce::Rectangle<float> (trackArea.getRight() + 0.4f, y0 + 1.5f, 1.0f, length - 3.0f));

    // sliderPos is clamped to the track, so the fill and thumb never leave it.
    const auto thumb = horizontal ? juce::jlimit (x0, trackArea.getRight(), sliderPos)
                                  : juce::jlimit (y0, trackArea.getBottom(), sliderPos);
    // Horizontal fills run from the left to the thumb. Vertical fills run from the thumb down to
    // the bottom, where a vertical slider's minimum lies.
    const auto fill = horizontal ? trackArea.withRight (thumb) : trackArea.withTop (thumb);
    // Fills 1 px or shorter are skipped, so a slider at its minimum shows no accent.
    if ((horizontal ? fill.getWidth() : fill.getHeight()) > 1.0f)
    {
        g.setColour (accent.withAlpha (alpha::trackFill));
        // A translucent glow 2 px larger on every side (radius 2.5 + 2) goes under the gradient
        // fill, which runs from bottom-left to top-right.
        g.fillPath (roundedRect (fill.expanded (2.0f), 4.5f));
        g.setGradientFill (juce::ColourGradient (accent, fill.getBottomLeft(), accent2, fill.getTopRight(), false));
        g.fillPath (roundedRect (fill, 2.5f));
    }

    const auto across = horizontal ? bounds.getHeight() : bounds.getWidth();
    // With 16 px or more across, the cap is the cross size minus 4, capped at 20; otherwise it is
    // 12. So 24 gives 20, 18 gives 14 and 10 gives 12.
    const auto capSize = across >= 16.0f ? juce::jmin (across - 4.0f, 20.0f) : 12.0f;
    const auto thumbCentre = horizontal ? juce::Point<float> (thumb, trackArea.getCentreY())
                                        : juce::Point<float> (trackArea.getCentreX(), thumb);
    // The cap size is truncated to whole pixels before the cache is asked.
    drawCap (g, getKnobCap ((int) capSize, displayScaleOf (g)), thumbCentre);

    // Slider focus is an ink-coloured ring around the whole bounds, inset 1 px, unlike the
    // buttons' accent ring.
    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (colour (ink, alpha::focusRing));
        g.strokePath (roundedRect (bounds.reduced (1.0f), 4.0f), juce::PathStrokeType (1.2f));
    }

    // Grip half-length is 0.21 of the cap: a 20 px cap gives an 8.4 px line across the track at
    // the thumb.
    const auto grip = 0.21f * capSize;
    g.setColour (colour (ink, alpha::pointer));
    g.drawLine (horizontal ? juce::Line<float> (thumb, thumbCentre.y - grip, thumb, thumbCentre.y + grip)
                           : juce::Line<float> (thumbCentre.x - grip, thumb, thumbCentre.x + grip, thumb),
                1.6f);
}

void GlassLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float position, float startAngle, float endAngle, juce::Slider& slider)
{
    using namespace palette;

    // 6 px margin on each side; d is the square that fits. An empty dial returns before any layer
    // or state is pushed.
    const auto w = juce::jmax ((float) width - 12.0f, 0.0f), h = juce::jmax ((float) height - 12.0f, 0.0f);
    const auto d = juce::jmin (w, h);
    if (d <= 0.0f)
        return;

    const DisabledLayer layer (g, slider);

    // Centres the square in the area. For 100x80 at (0,0): d=68, left=16, top=6, centre (50,40),
    // u=29.5, v≈19.47, and the cap is roundHalfEven(38.94)=39 px.
    const auto left = (float) x + 6.0f + (w - d) / 2.0f, top = (float) y + 6.0f + (h - d) / 2.0f;
    const auto radius = d / 2.0f;
    const juce::Point<float> centre (left + radius, top + radius);
    const auto u = radius - 4.5f;  // arc radius
    const auto v = 0.66f * u;      // cap radius
    const auto angle = startAngle + position * (endAngle - startAngle);

    // The cap diameter is never below 10 px.
    drawCap (g, getKnobCap (juce::jmax (roundHalfEven (2.0f * v), 10), displayScaleOf (g)), centre);

    // The ring sits 1 px outside the dial square. Focus takes precedence over hover.
    const juce::Rectangle<float> ring (left - 1.0f, top - 1.0f, d + 2.0f, d + 2.0f);
    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (colour (ink, alpha::focusRing));
        g.drawEllipse (ring, 1.3f);
    }
    else if (slider.isMouseOverOrDragging())
    {
        g.setColour (colour (ink, alpha::hoverRing));
        g.drawEllipse (ring, 0.8f);
    }

    // Ticks need at least 10.5 px between the cap and the arc. The 100x80 example has 10.03, so it
    // gets none. Otherwise 21 ticks are drawn, with every fifth (0, 5, 10, 15, 20) major.
    if (u - v >= 10.5f)
    {
        const auto inner = v + 2.5f, outer = juce::jmin (u - 5.0f, v + 5.8f);
        for (int i = 0; i <= 20; ++i)
        {
            const auto a = startAngle + (float) i * (endAngle - startAngle) / 20.0f;
            g.setColour (colour (tick, i % 5 == 0 ? alpha::majorTick : alpha::minorTick));
            g.drawLine ({ polar (centre, inner, a), polar (centre, outer, a) }, 1.0f);
        }
    }

    // Radii of 4.5 or less would give a non-positive arc radius, so no arc is drawn.
    if (u > 0.0f)
    {
        g.setColour (colour (rim, alpha::dialRing));
        g.strokePath (arc (centre, u, startAngle, endAngle), roundStroke (1.6f));

        // Positions at or below 0.004 draw no value arc.
        if (position > 0.004f)
        {
            const auto value = arc (centre, u, startAngle, angle);
            g.setColour (accent.withAlpha (alpha::valueArcGlow));
            // A wide translucent stroke goes under a 3 px gradient stroke that runs from
            // lower-left to upper-right of the arc's bounds.
            g.strokePath (value, roundStroke (9.0f));
            g.setGradientFill (juce::ColourGradient (accent, centre.x - u, centre.y + u,
                                                     accent2, centre.x + u, centre.y - u, false));
            g.strokePath (value, roundStroke (3.0f));
        }
    }

    g.setColour (colour (ink, alpha::pointer));
    // The pointer runs from 45% to 88% of the cap radius, over the cap.
    g.drawLine ({ polar (centre, 0.45f * v, angle), polar (centre, 0.88f * v, angle) }, 2.0f);

    // The dot sits on the arc at the current angle, even at position 0: a 9 px translucent halo,
    // then a 4.2 px solid core.
    const auto dot = polar (centre, u, angle);
    g.setColour (accent2.withAlpha (palette::selectionAlpha));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (dot));
    g.setColour (accent2);
    g.fillEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (dot));
}

juce::Label* GlassLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base creates the label and the caller takes it. Colours are overridden here: transparent
    // at rest, panel fill with an accent outline while editing. The accent is read at creation.
    auto* box = LookAndFeel_V4::createSliderTextBox (slider);
    box->setJustificationType (juce::Justification::centred);
    box->setColour (juce::Label::textColourId, palette::colour (palette::ink));
    box->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::backgroundWhenEditingColourId, palette::colour (palette::panel));
    box->setColour (juce::Label::outlineWhenEditingColourId, accent.withAlpha (palette::alpha::editingOutline));
    return box;
}
}
