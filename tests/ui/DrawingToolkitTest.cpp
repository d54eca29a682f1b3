#include "FaceTestFixture.h"

#include "resources/EmbeddedResources.h"
#include "ui/DrawingHelpers.h"
#include "ui/FaceCv.h"
#include "ui/Typography.h"
#include "ui/paint/DialGeometry.h"
#include "ui/paint/DrawingToolkit.h"

#include <cmath>
#include <cstdlib>

using namespace pelorbank::ui;

namespace
{
    juce::Image blank (int w, int h, juce::Colour fill = juce::Colour (0xff101216u))
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), fill);
        return image;
    }

    juce::Image logo (int scale)
    {
        std::int32_t size = 0;
        const auto name = "ostrel-logo@" + juce::String (scale) + "x.png";
        const auto* data = pelorbank::EmbeddedResources::findByFileName (name.toRawUTF8(), size);
        return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
    }

    // Pixels that differ from the background by more than a trace.
    int inkedPixels (const juce::Image& image, juce::Colour background)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - background.getRed()) + std::abs (p.getGreen() - background.getGreen())
                        + std::abs (p.getBlue() - background.getBlue()) > 24)
                    ++n;
            }
        return n;
    }
}

class DrawingToolkit : public FaceTest
{
public:
    // Every key kind and state, the dials over their ranges, the icons, the
    // groove, the well and the scaled logo, for looking at.
    juce::Image renderSheet (float scale)
    {
        auto image = blank ((int) std::lround (760.0f * scale), (int) std::lround (420.0f * scale));
        FaceCv cv { &image, scale, 0.0f, 0.0f, {} };
        auto& g = cv.graphics();
        fillGlow (g, { 0.0f, 0.0f, 760.0f, 420.0f });

        // Lamp keys in each style's accent, unlit and lit, then hover, pressed and disabled.
        auto& k = key (Face::keyCodec);
        float x = 12.0f;
        for (int style = 0; style < 3; ++style)
            for (const bool lit : { false, true })
            {
                Face::paintKey (cv, { x, 12.0f, 56.0f, 34.0f }, 0, style == 0 ? "CLEAR" : style == 1 ? "PUNCH" : "DENSE",
                                nullptr, lit, dialAccent (style), nullptr, nullptr);
                x += 62.0f;
            }
        for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
        {
            k.setState (state);
            Face::paintKey (cv, { x, 12.0f, 58.0f, 34.0f }, 1, "UNITY", nullptr, false, dialAccent (1), &k, nullptr);
            x += 64.0f;
        }
        k.setState (juce::Button::buttonOver);
        k.setEnabled (false);
        Face::paintKey (cv, { x, 12.0f, 56.0f, 34.0f }, 1, "CODEC", nullptr, false, dialAccent (1), &k, nullptr);
        k.setEnabled (true);
        k.setState (juce::Button::buttonNormal);

        // Switch keys with an icon and with legends.
        x = 12.0f;
        for (const bool lit : { false, true })
        {
            Face::paintKey (cv, { x, 60.0f, 74.0f, 24.0f }, 2, "BYPASS", "power", lit, dialAccent (1), nullptr, nullptr);
            Face::paintKey (cv, { x + 80.0f, 60.0f, 96.0f, 24.0f }, 2, "ADVANCED", nullptr, lit, dialAccent (0), nullptr, nullptr);
            Face::paintKey (cv, { x + 182.0f, 60.0f, 120.0f, 24.0f }, 2, "NOISE SHAPING", nullptr, lit, dialAccent (2), nullptr, nullptr);
            x += 320.0f;
        }

        // Plain keys: every icon, then legends in the default and a given style.
        const char* icons[] = { "left", "right", "down", "minus", "plus", "close", "copy", "undo", "redo", "dots", "power" };
        x = 12.0f;
        for (const auto* icon : icons)
        {
            Face::paintKey (cv, { x, 100.0f, 28.0f, 24.0f }, 3, {}, icon, false, dialAccent (1), nullptr, nullptr);
            x += 34.0f;
        }
        Face::paintKey (cv, { x, 100.0f, 70.0f, 24.0f }, 3, "OPTIONS", nullptr, false, dialAccent (1), nullptr, nullptr);
        Face::paintKey (cv, { x + 76.0f, 100.0f, 90.0f, 24.0f }, 3, "LEARN DRIVE", nullptr, true, dialAccent (1), nullptr, nullptr);
        Face::paintKey (cv, { x + 172.0f, 100.0f, 90.0f, 24.0f }, 3, "Mastering", nullptr, false, dialAccent (1), nullptr,
                        &type::bodyStyle);

        // Icons alone, large, on a grid.
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::scale (3.0f).translated (12.0f, 140.0f));
            x = 8.0f;
            for (const auto* icon : icons)
            {
                g.setColour (juce::Colour (0x30ffffffu));
                g.drawRect (juce::Rectangle<float> (x - 7.0f, 1.0f, 14.0f, 14.0f), 0.1f);
                Face::paintIcon (g, icon, x, 8.0f, juce::Colour (0xfff2f5f8u));
                x += 20.0f;
            }
        }

        // Dials over their ranges, idle and active, in each style.
        const float fractions[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
        x = 50.0f;
        for (int i = 0; i < 5; ++i)
        {
            auto& drive = knob (Face::knobDrive);
            drive.param->setValueNotifyingHost (fractions[i]);
            drive.gestureOpen = i == 2;
            FaceCv::paintKnobBody (cv, x, 250.0f, bigDial);
            face->paintKnobDial (cv, drive, x, 250.0f, bigDial);
            drive.gestureOpen = false;

            auto& attack = knob (Face::knobAttack);
            attack.param->setValueNotifyingHost (fractions[i]);
            FaceCv::paintKnobBody (cv, x, 330.0f, smallDial);
            face->paintKnobDial (cv, attack, x, 330.0f, smallDial);
            x += 90.0f;
        }
        for (int style = 0; style < 3; ++style)
        {
            setPlain ("style", (float) style);
            FaceCv::paintKnobBody (cv, 500.0f + 70.0f * (float) style, 330.0f, smallDial);
            face->paintKnobDial (cv, knob (Face::knobCeiling), 500.0f + 70.0f * (float) style, 330.0f, smallDial);
        }

        // Groove, well and the logo resampled to this scale.
        paintGroove (g, 490.0f, 200.0f, 290.0f);
        paintWell (g, { 510.0f, 210.0f, 200.0f, 26.0f });
        Face::drawText (cv, type::bodyStyle, "Transparent Master", 518.0f, 228.0f, type::alignLeft, false,
                        juce::Colour (0xffe6eaf0u));
        const auto source = logo (2);
        const auto scaled = Face::scaledLogo (source, (int) std::lround (101.0f * scale * 0.8f), (int) std::lround (24.0f * scale * 0.8f));
        if (scaled.isValid())
            juce::Graphics (image).drawImageAt (scaled, (int) std::lround (520.0f * scale), (int) std::lround (260.0f * scale));
        return image;
    }
};

TEST_F (DrawingToolkit, WritesEveryKeyDialAndIconForLooking)
{
    const auto* dir = std::getenv ("PELORBANK_SHEET_DIR");
    if (dir == nullptr)
        GTEST_SKIP() << "set PELORBANK_SHEET_DIR to write the sheet";

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = renderSheet (scale);
        const auto file = juce::File (dir).getChildFile ("toolkit-sheet@" + juce::String ((int) scale) + "x.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}
