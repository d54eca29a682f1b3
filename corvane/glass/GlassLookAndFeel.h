#pragma once

#include "corvane/glass/GlassPalette.h"
#include "corvane/glass/KnobCapCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::glass
{
    // The kit's dark glass look for the framework's standard widgets: glass
    // buttons, combo boxes and sliders with accent-tinted values, cached knob
    // caps, and the kit's fonts. Pop-up menus take it when it is handed to
    // them (PopupMenu::setLookAndFeel).
    class GlassLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        static constexpr float sliderValueFontHeight = 13.5f;  // value box of a slider

        GlassLookAndFeel();
        ~GlassLookAndFeel() override;

        // Primary accent (active fills, focus rings) and secondary accent
        // (gradient ends, pointer dot). Cached caps follow on their next use.
        void setAccent (juce::Colour accent, juce::Colour accent2);
        juce::Colour getAccent() const noexcept  { return accent; }

        // The kit's font at a pixel height: the framework's default sans-serif
        // typeface styled "Bold" or "Regular".
        static juce::Font makeFont (float heightPx, bool bold);

        // The knob-cap image for a size in logical pixels and a display scale.
        juce::Image getKnobCap (int sizePx, float scale);

        static void paintGlassPanel (juce::Graphics&, juce::Rectangle<float> rect, juce::Colour a, juce::Colour b,
                                     float cornerRadius, bool pressed);
        static void paintGlassInset (juce::Graphics&, juce::Rectangle<float> rect, float cornerRadius,
                                     bool hover, bool pressed);

        // Button
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

        // PopupMenu
        juce::Font getPopupMenuFont() override;

        // ComboBox
        void drawComboBox (juce::Graphics&, int width, int height, bool down,
                           int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;

        // Label
        void drawLabel (juce::Graphics&, juce::Label&) override;
        juce::Font getLabelFont (juce::Label&) override;

        // Slider
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPos, float minSliderPos, float maxSliderPos,
                               juce::Slider::SliderStyle, juce::Slider&) override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                               juce::Slider&) override;
        juce::Label* createSliderTextBox (juce::Slider&) override;

    private:
        KnobCapCache knobCapCache;
        juce::Colour accent { palette::defaultAccent }, accent2 { palette::defaultAccent2 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassLookAndFeel)
    };
}
