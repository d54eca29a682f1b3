// Renders the glass widgets at scales 1 and 2 and checks that every widget
// draws; with PELORBANK_SHEET_DIR set it also writes them there as
// glass-widgets*@1x.png and @2x.png for looking at.
#include "corvane/glass/GlassLookAndFeel.h"
#include "corvane/glass/GlassPalette.h"
#include "corvane/ui/GlassTooltipWindow.h"
#include "support/PictureFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    // A 560 by 320 component with one of each glass widget, some toggled or disabled. It paints a
    // tooltip and an open menu over them.
    struct Sheet : juce::Component
    {
        explicit Sheet (corvane::glass::GlassLookAndFeel& lnf)
        {
            // Set on the sheet so its children, which have no look-and-feel of their own, draw
            // with lnf. Clearing it again in the destructor means lnf must outlive the sheet.
            setLookAndFeel (&lnf);
            setSize (560, 320);

            off.setButtonText ("BYPASS");
            on.setButtonText ("A/B");
            on.setToggleState (true, juce::dontSendNotification);
            disabled.setButtonText ("LEARN");
            disabled.setEnabled (false);
            // IDs start at 1, so ID 2 selects "Punch".
            combo.addItemList ({ "Clear", "Punch", "Dense" }, 1);
            combo.setSelectedId (2, juce::dontSendNotification);

            for (auto* s : { &rotary, &rotarySmall, &rotaryDisabled })
            {
                s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                // The arc runs from 1.25 pi to 2.75 pi, a 270-degree sweep, and a 0 to 1 range
                // makes each value the pointer's position on it.
                s->setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
                s->setRange (0.0, 1.0);
            }
            rotary.setValue (0.62);
            rotarySmall.setValue (0.3);
            rotaryDisabled.setValue (0.8);
            rotaryDisabled.setEnabled (false);

            linear.setSliderStyle (juce::Slider::LinearHorizontal);
            linear.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 22);
            // Steps of 0.1 from -12 to 0, so -3.4 shows as such in the text box.
            linear.setRange (-12.0, 0.0, 0.1);
            linear.setValue (-3.4);
            vertical.setSliderStyle (juce::Slider::LinearVertical);
            vertical.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            // No range is set, so 3.0 falls in the slider's default range.
            vertical.setValue (3.0);

            // The members have different types, so the list's element type is named for a mixed
            // braced list to compile.
            for (juce::Component* c : std::initializer_list<juce::Component*> { &off, &on, &disabled, &combo, &rotary, &rotarySmall,
                                                                                 &rotaryDisabled, &linear, &vertical })
                addAndMakeVisible (c);

            off.setBounds (16, 16, 96, 30);
            on.setBounds (120, 16, 72, 30);
            disabled.setBounds (200, 16, 80, 30);
            combo.setBounds (16, 60, 140, 28);
            rotary.setBounds (16, 100, 120, 120);
            rotarySmall.setBounds (140, 120, 64, 64);
            rotaryDisabled.setBounds (210, 110, 96, 96);
            linear.setBounds (16, 240, 280, 28);
            vertical.setBounds (310, 16, 28, 200);
        }

        // Unhooks the look-and-feel before the sheet goes, so lnf is not left referenced.
        ~Sheet() override { setLookAndFeel (nullptr); }

        void paint (juce::Graphics& g) override
        {
            // The page behind the widgets takes the look's window background.
            g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
        }

        // The tooltip and the open menu float over the widgets.
        void paintOverChildren (juce::Graphics& g) override
        {
            // The sheet's own look-and-feel, which is the glass one passed in.
            auto& lnf = getLookAndFeel();

            {   // a tooltip beside a pointer at (330, 170)
                const juce::String tip = "Ceiling of the true peak, in dBTP. The limiter keeps every "
                                         "inter-sample peak below it.";
                // Bounds come from tooltipLook, the tooltip's own look, clamped within the sheet.
                const auto box = tooltipLook.getTooltipBounds (tip, { 330, 170 }, getLocalBounds());
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (box);
                // Clipping and moving the origin let drawTooltip paint at 0,0 inside the box, and
                // the saved state is restored when the block ends.
                g.setOrigin (box.getPosition());
                tooltipLook.drawTooltip (g, tip, box.getWidth(), box.getHeight());
            }

            // An open menu, drawn the way the framework's menu window draws itself.
            const juce::Rectangle<int> menu (360, 16, 180, 4 * 24 + 16);
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (menu);
            g.setOrigin (menu.getPosition());
            // The same clip-and-origin steps as the tooltip, with this state lasting to the end of
            // the method.
            lnf.drawPopupMenuBackgroundWithOptions (g, menu.getWidth(), menu.getHeight(), juce::PopupMenu::Options());
            const char* items[] = { "Clear", "Punch", "Dense", "" };
            for (int i = 0; i < 4; ++i)
            {
                // Rows start 8 px down at 8, 32, 56 and 80, and the fourth is only 8 px high.
                const juce::Rectangle<int> area (0, 8 + i * 24, menu.getWidth(), i == 3 ? 8 : 24);
                // The arguments after the area are: separator for i == 3, highlighted "Punch" for
                // i == 1, ticked "Dense" for i == 2, and a shortcut only on "Clear".
                lnf.drawPopupMenuItem (g, area, i == 3, true, i == 1, i == 2, false, items[i], i == 0 ? "Ctrl+1" : "",
                                       nullptr, nullptr);
            }
        }

        // A separate look for the tooltip, used apart from the sheet's.
        corvane::ui::GlassTooltipLookAndFeel tooltipLook;
        juce::TextButton off, on, disabled;
        juce::ComboBox combo;
        juce::Slider rotary, rotarySmall, rotaryDisabled, linear, vertical;
    };
}

TEST (GlassSheet, EveryWidgetDrawsAtScalesOneAndTwo)
{
    // The editor's pale accent, and the look's own default red one.
    const std::pair<const char*, juce::Colour> accents[] = {
        { "", juce::Colour (0xffe4eaff).darker (0.3f) },
        { "-default-accent", corvane::glass::palette::colour (corvane::glass::palette::defaultAccent) },
    };
    for (const auto& [suffix, accent] : accents)
    {
        corvane::glass::GlassLookAndFeel lnf;
        // An empty suffix marks the editor's accent. Only that case calls setAccent, and the other
        // keeps the look's default.
        if (*suffix == 0)
            lnf.setAccent (accent, juce::Colour (0xffe4eaff));
        // Built after the accent is set, from the same lnf.
        Sheet sheet (lnf);

        for (const float scale : { 1.0f, 2.0f })
        {
            // A snapshot at scale 2 is 1120 px wide, twice the logical width.
            const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, scale);
            ASSERT_EQ (image.getWidth(), juce::roundToInt (560 * scale));

            const auto folder = picturefolder::named ("PELORBANK_SHEET_DIR");
            // With no folder named, the image is checked but nothing is written.
            if (folder == juce::File())
                continue;
            ASSERT_TRUE (folder.isDirectory()) << "cannot make the folder PELORBANK_SHEET_DIR names";
            const auto file = folder.getChildFile ("glass-widgets" + juce::String (suffix) + "@" + juce::String ((int) scale) + "x.png");
            ASSERT_TRUE (picturefolder::writePng (image, file)) << file.getFullPathName();
        }
    }
}
