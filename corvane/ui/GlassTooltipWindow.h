#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::ui
{
    // Lays a tip out in the kit's regular 13 px font, sizes the box to the
    // text, places it beside the pointer away from the middle of the area,
    // and paints it as a dark rounded glass box.
    class GlassTooltipLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        static constexpr float maxTextWidth = 316.0f;  // wrap width of a tip's text
        static constexpr int paddingX = 24;            // box width beyond the text
        static constexpr int paddingY = 18;            // box height beyond the text

        static juce::TextLayout layoutTip (const juce::String& text, float maxWidth);

        // mouse and parentArea in the parent's coordinates. The box never
        // leaves the area: one larger than the area is cut to its size.
        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> mouse,
                                               juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    };

    // The framework's tooltip window in the kit's glass style; its rounded
    // corners stay transparent.
    class GlassTooltipWindow : public juce::TooltipWindow
    {
    public:
        explicit GlassTooltipWindow (juce::Component* parent = nullptr, int delayMs = 700);
        ~GlassTooltipWindow() override;

    private:
        GlassTooltipLookAndFeel lookAndFeel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassTooltipWindow)
    };
}
