#include "support/DrawingForms.h"
#include "support/FacePixels.h"
#include "support/LiveRig.h"

#include "ui/NumberFormat.h"
#include "ui/render/Form.h"
#include "ui/paint/LiveLabels.h"
#include "ui/paint/LivePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace palette = pelorbank::ui::palette;
namespace
{
constexpr float noTarget = std::numeric_limits<float>::quiet_NaN();

// The scaffold alone, painted into the background at scale 1.
struct ScaffoldRig : LiveRig
{
    ScaffoldRig (float target, float ceiling = -1.0f)
        : LiveRig (1.0f)
    {
        auto in = inputs;
        in.targetLoudness = target;
        in.ceilingDb = ceiling;
        setInputs (in);
        layer.render (canvas);
    }

    // The brightest pixel of a design rectangle of the background.
    float brightest (float x, float y, float w, float h) const
    {
        float most = 0.0f;
        for (float py = y; py < y + h; py += 1.0f)
            for (float px = x; px < x + w; px += 1.0f)
                most = std::max (most, background (px, py).getBrightness());
        return most;
    }
};
} // namespace

TEST (MeterScaffold, TroughsTabsAndTheirPlaces)
{
    ScaffoldRig rig (-8.0f);
    EXPECT_FALSE (rig.probe.scaffoldDirty());
    // Troughs in #1B1F26 with the grain of one step either way.
    for (const float x : { 822.0f, 834.0f, 858.0f, 912.0f })
    {
        const auto c = rig.background (x, 301.0f);
        EXPECT_NEAR (c.getRed(), 0x1B, 1) << x;
        EXPECT_NEAR (c.getBlue(), 0x26, 1) << x;
    }
    // The ceiling tab: (788, 40, 26, 14) in #E4EAFF.
    EXPECT_EQ (rig.background (792.0f, 41.0f), palette::opaque (palette::light));
    EXPECT_EQ (rig.background (792.0f, 53.0f), palette::opaque (palette::light));
    EXPECT_NE (rig.background (792.0f, 54.0f), palette::opaque (palette::light));
    // The target tab on -8 LUFS: centre 229.5, top 223.
    EXPECT_EQ (rig.background (792.0f, 224.0f), palette::opaque (palette::pink));
    EXPECT_NE (rig.background (792.0f, 222.0f), palette::opaque (palette::pink));

    ScaffoldRig off (noTarget);
    EXPECT_NE (off.background (792.0f, 224.0f), palette::opaque (palette::pink)) << "no target, no tab";

    // A target above the reference puts its tab above the live region: clipped.
    ScaffoldRig high (-0.5f);
    EXPECT_EQ (high.background (792.0f, 30.0f), juce::Colour()) << "nothing drawn outside the live region";
    EXPECT_EQ (high.background (792.0f, 41.0f), palette::opaque (palette::light));
}

TEST (MeterScaffold, ALevelLabelGivesWayToANearbyTarget)
{
    // The label "6" sits right-aligned at x 810 on the baseline 179; its top
    // rows 172..176 lie above either target tab.
    struct Case
    {
        float target;
        bool label;
    };
    for (const Case c : { Case { -6.3f, false }, Case { -6.6f, true }, Case { noTarget, true }, Case { -5.5f, false }, Case { -5.4f, true } })
    {
        ScaffoldRig rig (c.target);
        const bool ink = rig.brightest (800.0f, 172.0f, 10.0f, 4.0f) > 0.35f;
        EXPECT_EQ (ink, c.label) << c.target;
    }
}

TEST (MeterScaffold, GridLinesMoveWithTheReference)
{
    // The -3 dB line: y 94 under a -1 dB ceiling, the top line 40 under -3.
    struct Case
    {
        float ceiling;
        float lineY;
    };
    for (const Case c : { Case { -1.0f, 94.0f }, Case { -3.0f, 40.0f }, Case { -6.0f, 121.0f } })
    {
        ScaffoldRig rig (noTarget, c.ceiling);
        const auto on = rig.background (400.0f, c.lineY);
        const auto off = rig.background (400.0f, c.lineY + 2.0f);
        EXPECT_GT (on.getBlue() - off.getBlue(), 4) << c.ceiling;
    }
    // One-second lines at x 636, 484, 332, 180.
    ScaffoldRig rig (noTarget);
    for (const float x : { 636.0f, 484.0f, 332.0f, 180.0f })
        EXPECT_GT (rig.background (x, 300.0f).getBlue() - rig.background (x + 2.0f, 300.0f).getBlue(), 4) << x;
}

TEST (MeterScaffold, TabAndTagNumbersAreRoundedAsShown)
{
    const auto minus = pelorbank::ui::minusSign;
    struct Case
    {
        juce::String text, expected;
    };
    const Case cases[] = {
        { pelorbank::ui::live::ceilingTabText (-1.0f), minus + "1.0" },
        { pelorbank::ui::live::ceilingTabText (-0.04f), "0.0" },
        { pelorbank::ui::live::targetTabText (-7.6f), minus + "8" },
        { pelorbank::ui::live::targetTabText (-14.0f), minus + "14" },
        { pelorbank::ui::live::targetTabText (-0.4f), "0" },
        { pelorbank::ui::live::reductionTagText (7.64f), minus + "7.6" },
        { pelorbank::ui::live::reductionTagText (2.96f), minus + "3.0" },
        { pelorbank::ui::live::codecTagText (-1.96f), "CODEC " + minus + "2.0 dBTP" },
        { pelorbank::ui::live::reductionScaleText (0), "0" },
        { pelorbank::ui::live::reductionScaleText (12), minus + "12" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);
}

// The scaffold's gradient grounds take a faster route than the framework's
// own fill; the background it leaves must be the same, pixel for pixel, in
// every drawing form.
class MeterScaffoldForms : public pelorbank::test::InDrawingForm<>
{
};

INSTANTIATE_TEST_SUITE_P (Forms, MeterScaffoldForms, pelorbank::test::drawingForms(), pelorbank::test::drawingFormName);

TEST_P (MeterScaffoldForms, FastGroundsDrawTheSamePixelsAsThePlainDrawing)
{
    using pelorbank::ui::render::Form;
    const auto render = [] (float scale, std::int32_t style, float target, Form form)
    {
        const pelorbank::ui::render::UseForm drawing (form);
        LiveRig rig (scale);
        rig.canvas.drawing = form;
        auto in = rig.inputs;
        in.style = style;
        in.targetLoudness = target;
        rig.setInputs (in);
        rig.layer.render (rig.canvas);
        return rig.canvas.background;
    };
    // Whole and fractional scales, each accent, with and without a target tab.
    for (const float scale : { 1.0f, 2.0f, 0.75f, 1.25f, 1.6f, 1.37f, 3.0f })
        for (const std::int32_t style : { 0, 1, 2 })
        {
            const float target = style == 1 ? noTarget : -8.0f;
            EXPECT_EQ (facepixels::firstDifference (render (scale, style, target, form()), render (scale, style, target, Form::plain)), "")
                << "scale " << scale << " style " << style;
        }
}
