#include "FaceTestFixture.h"
#include "support/FacePixels.h"

#include "processor/FactoryPresets.h"
#include "ui/ItemLooks.h"
#include "ui/NumberFormat.h"
#include "ui/Typography.h"

#include <limits>

using namespace pelorbank::processor;

namespace looks = pelorbank::ui::looks;
using pelorbank::ui::Face;

using HeaderItemsOnFace = FaceTest;

TEST (HeaderItems, PresetNameAndTagTexts)
{
    const auto& m = pelorbank::ui::minusSign;
    const float off = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (looks::presetNameText ("Club master -8", true), "Club master " + m + "8 *");

    // Only a number's sign becomes the minus sign; a hyphen inside a word stays.
    struct Name
    {
        const char* name;
        juce::String shown;
    };
    const Name names[] = {
        { "Club master -8", "Club master " + m + "8" },
        { "Hip-hop master -8", "Hip-hop master " + m + "8" },
        { "Lo-fi master -11", "Lo-fi master " + m + "11" },
        { "-3 at the start", m + "3 at the start" },
        { "x-1 and -a and - 2 and 2-3", "x-1 and -a and - 2 and 2-3" },
        { "ends in -", "ends in -" },
    };
    for (const auto& n : names)
        EXPECT_EQ (looks::presetNameText (n.name, false), n.shown) << n.name;

    struct Case
    {
        float target, ceiling;
        juce::String tag;
    };
    const Case cases[] = {
        { -8.0f, -1.0f, "CLUB " + m + "8 / " + m + "1.0" },
        { off, -1.0f, "CLUB OFF / " + m + "1.0" },
        { -8.0f, -0.04f, "CLUB " + m + "8 / 0.0" }, // a ceiling that reads as zero has no sign
        { -14.46f, -1.06f, "CLUB " + m + "14 / " + m + "1.1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (looks::presetTagText ("club", c.target, c.ceiling), c.tag);
}

TEST_F (HeaderItemsOnFace, PresetFieldFollowsEditsAndRepaintsForItsShownTag)
{
    processor.applyFactoryPreset (0);
    flush();
    const auto& m = pelorbank::ui::minusSign;
    EXPECT_EQ (face->presetNameText(), "Club master " + m + "8");
    EXPECT_EQ (face->presetTagText(), "CLUB " + m + "8 / " + m + "1.0");

    auto& field = facepixels::item (*face, "hdr.preset.name");
    const auto pristine = field.currentSignature();
    setPlain ("drive", 9.0f);
    EXPECT_EQ (field.currentSignature(), pristine); // drive is not part of the preset
    setPlain ("ceiling", -1.5f);
    EXPECT_EQ (face->presetNameText(), "Club master " + m + "8 *");
    EXPECT_EQ (face->presetTagText(), "CLUB " + m + "8 / " + m + "1.5");
    EXPECT_NE (field.currentSignature(), pristine);

    // A peak-to-loudness target moves with the effective ceiling: 8.46 and
    // 8.54 read the same to one decimal but the tag shows 8 and 9.
    setPlain ("target_kind", 3.0f);
    setPlain ("target_value", 7.0f);
    processor.effectiveCeilingDb = -1.46f;
    const auto at846 = field.currentSignature();
    processor.effectiveCeilingDb = -1.54f;
    EXPECT_NE (field.currentSignature(), at846);
}

TEST_F (HeaderItemsOnFace, HeaderKeysShowSlotBypassDisabledAndHoverLooks)
{
    constexpr float s = 2.0f;
    const auto lamp = [&] (const char* item, float x) {
        return facepixels::brightness (facepixels::at (facepixels::paintAlone (*face, item, s), x, 11.5f, s));
    };

    // The lit lamp moves with the slot.
    EXPECT_GT (lamp ("hdr.a", 797.0f), lamp ("hdr.b", 827.0f) + 80);
    processor.currentSlot = 1;
    EXPECT_GT (lamp ("hdr.b", 827.0f), lamp ("hdr.a", 797.0f) + 80);

    // Bypass: its lamp is lit in the style's accent while processing, dark when bypassed.
    const auto bypassLamp = [&] {
        return facepixels::inkIn (facepixels::paintAlone (*face, "hdr.bypass", s), { 990, 12, 14, 12 }, s).brightest;
    };
    const auto processing = bypassLamp();
    EXPECT_GT (processing.getBlue(), processing.getRed() + 60);
    processor.hostBypassedPublished = true;
    EXPECT_LT (facepixels::brightness (bypassLamp()), facepixels::brightness (processing) - 80);

    // An empty undo history draws the key disabled: its icon at 40 % alpha.
    const auto icon = [&] {
        return facepixels::brightness (facepixels::inkIn (facepixels::paintAlone (*face, "hdr.undo", s), { 888, 10, 14, 16 }, s).brightest);
    };
    key (Face::keyUndo).setEnabled (true);
    const int enabled = icon();
    key (Face::keyUndo).setEnabled (false);
    const int disabled = icon();
    EXPECT_LT (disabled, enabled - 60);
    key (Face::keyUndo).setState (juce::Button::buttonOver);
    EXPECT_EQ (icon(), disabled); // no hover on a disabled key

    // A key's body brightens under the pointer and darkens while held down.
    const auto body = [&] (juce::Button::ButtonState state) {
        key (Face::keyCopy).setState (state);
        return facepixels::brightness (facepixels::at (facepixels::paintAlone (*face, "hdr.copy", s), 847.0f, 8.0f, s));
    };
    const int normal = body (juce::Button::buttonNormal);
    EXPECT_GT (body (juce::Button::buttonOver), normal);
    EXPECT_LT (body (juce::Button::buttonDown), normal);

    // Hovering the preset field brightens its well.
    const auto wellAt = [&] { return facepixels::at (facepixels::paintAlone (*face, "hdr.preset.name", s), 640.0f, 28.0f, s); };
    const auto resting = wellAt();
    key (Face::keyPreset).setState (juce::Button::buttonOver);
    EXPECT_GT (facepixels::brightness (wellAt()), facepixels::brightness (resting));
}

// Every factory preset, pristine and modified with the widest tag, at the
// window's sizes and display scales: the name's ink ends well before the
// tag's, shortened with an ellipsis where it would run into it.
TEST_F (HeaderItemsOnFace, PresetNameGivesWayBeforeItsTagAtEverySize)
{
    namespace type = pelorbank::ui::type;
    for (int preset = 0; preset < numFactoryPresets; ++preset)
        for (const bool modified : { false, true })
        {
            processor.applyFactoryPreset (preset);
            if (modified)
                setPlain ("ceiling", -12.0f);
            const auto tag = face->presetTagText();
            const float tagInkLeft = type::measureText (type::legendStyle, tag, 644.0f, 21.0f, type::alignRight, false).x
                                   + type::fitText (type::legendStyle, tag).inkLeft;
            for (const float s : { 0.75f, 1.0f, 1.25f, 1.5f, 1.6f, 2.0f, 2.5f, 3.0f })
            {
                SCOPED_TRACE (face->presetNameText() + " | " + tag + " at " + juce::String (s));
                const auto image = facepixels::paintAlone (*face, "hdr.preset.name", s);
                // The name is drawn near white, the tag in grey: the name's
                // own pixels are the brighter ones.
                const auto name = facepixels::inkIn (image, { 390.0f, 8.0f, 260.0f, 20.0f }, s,
                                                     [] (juce::Colour c) { return facepixels::brightness (c) > 175; });
                ASSERT_GT (name.count, 0);
                EXPECT_GE (tagInkLeft * s - static_cast<float> (name.box.getRight()), 7.0f * s);
            }
        }
}
