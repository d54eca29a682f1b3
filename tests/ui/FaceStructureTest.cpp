/*
 * Checks how the face is built rather than how it responds frame by frame: the names and tooltips
 * of keys, knobs and value areas, each key's drawing against a direct call to the key painter, the
 * tie between style keys and the style choice, tooltip figures against parameter rows, engine
 * settings and reported latency, widget bounds at several scales, the advanced panel's visibility
 * and stacking, and the undo steps key clicks leave. Each test runs on the FaceTest fixture under
 * the alias FaceStructure. Most click tests follow one order: set a plain value, flush so it joins
 * the history, clear the history, click, then check the value and the undo description.
 */
#include "FaceTestFixture.h"
#include "support/FacePixels.h"

#include "ui/FacePalette.h"
#include "ui/TypedNumber.h"
#include "ui/Typography.h"
#include "ui/paint/DrawingToolkit.h"
#include "ui/render/Canvas.h"

#include <algorithm>

using pelorbank::ui::Face;

namespace
{
// Accessible names and tooltip title lines.
struct KeyText
{
    // Index into the face's keys.
    int key;
    // Expected as both the accessible title and the component name.
    const char* name;
    // Expected as the tooltip's first line. The close key's entry is empty, so its tooltip must be
    // empty or start with a newline.
    const char* title;
};

// The table's order is not the key index order. Drawn legends can differ from these titles: for
// example, the dither-off key shows "OFF" where its title reads "DITHER OFF".
const KeyText keyTexts[] = {
    { Face::keyClear, "Clear", "CLEAR" }, { Face::keyPunch, "Punch", "PUNCH" }, { Face::keyDense, "Dense", "DENSE" },
    { Face::keyNormal, "Normal", "NORMAL" }, { Face::keyUnity, "Unity listen", "UNITY" },
    { Face::keyDelta, "Delta listen", "DELTA" }, { Face::keyCodec, "Codec listen", "CODEC" },
    { Face::keyMaster, "Master", "MASTER" }, { Face::keyLive, "Live", "LIVE" },
    { Face::keySlotA, "A", "A" }, { Face::keySlotB, "B", "B" }, { Face::keyCopy, "Copy to the other slot", "COPY" },
    { Face::keyUndo, "Undo", "UNDO" }, { Face::keyRedo, "Redo", "REDO" }, { Face::keyOptions, "Options", "OPTIONS" },
    { Face::keyBypass, "Bypass", "BYPASS" },
    { Face::keyPreviousPreset, "Previous preset", "PREVIOUS PRESET" }, { Face::keyNextPreset, "Next preset", "NEXT PRESET" },
    { Face::keyPreset, "Preset", "PRESET" },
    { Face::keyAdvanced, "Advanced settings", "ADVANCED" },
    { Face::keyTarget, "Target", "TARGET" }, { Face::keyTargetDown, "Target down", "TARGET DOWN" },
    { Face::keyTargetUp, "Target up", "TARGET UP" }, { Face::keyLearnDrive, "Learn Drive", "LEARN DRIVE" },
    { Face::keyLoudness, "Loudness", "LOUDNESS" },
    { Face::keyCloseAdvanced, "Close the advanced settings", "" },
    { Face::keySmooth, "Smooth", "SMOOTH" }, { Face::keyConverter, "Converter", "CONVERTER" },
    { Face::keyDitherOff, "Dither off", "DITHER OFF" }, { Face::keyDither24, "24-bit dither", "24 BIT" },
    { Face::keyDither16, "16-bit dither", "16 BIT" },
    { Face::keyContain, "Contain", "CONTAIN" }, { Face::keyNoiseShaping, "Noise shaping", "NOISE SHAPING" },
    { Face::keyCodecMargin, "Codec margin", "CODEC MARGIN" },
    { Face::keyBackToNormal, "Back to normal listening", "BACK TO NORMAL" },
};

// Selects which of the face's arrays widget() reads from.
enum class Widget { key, knob, hit };

// One expected rectangle for one widget after the face is laid out at one scale.
struct BoundsCase
{
    Widget widget;
    int index;
    // Passed straight to face->layout before the bounds are read.
    float scale;
    // Bounds relative to the parent component, in whole pixels.
    juce::Rectangle<int> expected;
};

// Returns the component whose bounds are checked. For a knob this is the slider inside its
// control, not the control itself. The index is not range-checked.
juce::Component& widget (Face& face, Widget w, int i)
{
    if (w == Widget::key)
        return face.keys[static_cast<size_t> (i)];
    if (w == Widget::knob)
        return face.knobs[static_cast<size_t> (i)]->knob;
    return face.hits[static_cast<size_t> (i)];
}
} // namespace

using FaceStructure = FaceTest;

// Ties each key's accessible name, component name and tooltip title to the table, then requires
// every key but the close key to have body text after its title line.
TEST_F (FaceStructure, KeysCarryTheirNamesAndTooltips)
{
    for (const auto& c : keyTexts)
    {
        // Names the key in any failure inside this iteration.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (key (c.key).getTitle(), c.name);
        EXPECT_EQ (key (c.key).getName(), c.name);
        // Only the text before the first newline is compared. The rest is the explanation the loop
        // below checks.
        EXPECT_EQ (key (c.key).getTooltip().upToFirstOccurrenceOf ("\n", false, false), c.title);
    }
    // Every key but the panel's close key explains itself under its title.
    for (int k = 0; k < Face::numKeys; ++k)
    {
        const auto tooltip = key (k).getTooltip();
        // The close key is exempt because its table title is empty, so it has no title line for an
        // explanation to follow.
        if (k != Face::keyCloseAdvanced)
            EXPECT_TRUE (tooltip.containsChar ('\n') && tooltip.fromFirstOccurrenceOf ("\n", false, false).isNotEmpty()) << k;
    }
}

// Every key drawn from its row looks as designed, lit and unlit: its kind,
// its legend (the tooltip's title where the words are the same) or icon,
// the colour that lights it and what lights it. A key of the face is drawn by
// its item, a key on the panel or the notice by itself.
TEST_F (FaceStructure, EachKeyIsDrawnWithItsLegendOrIconItsAccentAndWhatLightsIt)
{
    using Kind = Face::KeyKind;
    // Sentinel meaning the palette's key accent rather than one style's dial accent.
    constexpr int keysAccent = -1;
    using Light = std::function<void (FaceTest&, bool lit)>;
    // Builds a Light that sets a choice parameter to `lit` or `unlit`. For example, choice
    // ("style", 0, 1) sets style to 0 for the lit pass and to 1 for the unlit pass.
    const auto choice = [] (const char* id, int lit, int unlit) -> Light {
        return [=] (FaceTest& t, bool on) { t.setPlain (id, static_cast<float> (on ? lit : unlit)); };
    };
    // One key's designed look and a way to put it in each state.
    struct Case
    {
        int key;
        Kind kind;
        // When null, an empty legend is passed and the icon is drawn instead.
        const char* legend; // null: the icon
        const char* icon;
        int accentStyle;    // the style whose accent lights it, or the keys' own accent
        Light light;        // makes it lit or unlit; null: it never lights
        // Set only for a key that never shows unlit, so only its lit pass runs.
        bool alwaysLit = false;
        // Text style handed to the painter; null leaves the painter's default.
        const pelorbank::ui::type::TextStyle* style = nullptr;
    };
    // The Bypass entry pins style 2 before toggling so its accent is dial accent 2. Its lamp is
    // lit while bypass is 0, that is, while processing.
    const Case cases[] = {
        { Face::keyClear, Kind::styleLamp, "CLEAR", nullptr, 0, choice ("style", 0, 1) },
        { Face::keyPunch, Kind::styleLamp, "PUNCH", nullptr, 1, choice ("style", 1, 2) },
        { Face::keyDense, Kind::styleLamp, "DENSE", nullptr, 2, choice ("style", 2, 0) },
        { Face::keyNormal, Kind::lampAbove, "NORMAL", nullptr, keysAccent, choice ("listen", 0, 1) },
        { Face::keyUnity, Kind::lampAbove, "UNITY", nullptr, keysAccent, choice ("listen", 1, 0) },
        { Face::keyDelta, Kind::lampAbove, "DELTA", nullptr, keysAccent, choice ("listen", 2, 3) },
        { Face::keyCodec, Kind::lampAbove, "CODEC", nullptr, keysAccent, choice ("listen", 3, 2) },
        { Face::keyMaster, Kind::lampAbove, "MASTER", nullptr, keysAccent, choice ("quality", 0, 1) },
        { Face::keyLive, Kind::lampAbove, "LIVE", nullptr, keysAccent, choice ("quality", 1, 0) },
        { Face::keySlotA, Kind::lampAbove, "A", nullptr, keysAccent, [] (FaceTest& t, bool on) { t.processor.currentSlot = on ? 0 : 1; } },
        { Face::keySlotB, Kind::lampAbove, "B", nullptr, keysAccent, [] (FaceTest& t, bool on) { t.processor.currentSlot = on ? 1 : 0; } },
        { Face::keyCopy, Kind::plain, nullptr, "copy", keysAccent, nullptr },
        { Face::keyUndo, Kind::plain, nullptr, "undo", keysAccent, nullptr },
        { Face::keyRedo, Kind::plain, nullptr, "redo", keysAccent, nullptr },
        { Face::keyOptions, Kind::plain, nullptr, "dots", keysAccent, nullptr },
        // Lit while processing, in the chosen style's accent.
        { Face::keyBypass, Kind::lampBeside, nullptr, "power", 2,
          [] (FaceTest& t, bool on) { t.setPlain ("style", 2.0f); t.setPlain ("bypass", on ? 0.0f : 1.0f); } },
        { Face::keyPreviousPreset, Kind::plain, nullptr, "left", keysAccent, nullptr },
        { Face::keyNextPreset, Kind::plain, nullptr, "right", keysAccent, nullptr },
        { Face::keyAdvanced, Kind::lampBeside, "ADVANCED", nullptr, keysAccent, [] (FaceTest& t, bool on) { t.face->setAdvancedOpen (on); } },
        { Face::keyTargetDown, Kind::plain, nullptr, "minus", keysAccent, nullptr },
        { Face::keyTargetUp, Kind::plain, nullptr, "plus", keysAccent, nullptr },
        { Face::keyLearnDrive, Kind::plain, "LEARN DRIVE", nullptr, keysAccent,
          [] (FaceTest& t, bool on) { t.processor.learnState.phase = on ? pelorbank::processor::LearnState::measuring : pelorbank::processor::LearnState::idle; },
          false, &pelorbank::ui::type::sectionLabelStyle },
        { Face::keyCloseAdvanced, Kind::plain, nullptr, "close", keysAccent, nullptr },
        { Face::keySmooth, Kind::lampAbove, "SMOOTH", nullptr, keysAccent, choice ("curve", 0, 1) },
        { Face::keyConverter, Kind::lampAbove, "CONVERTER", nullptr, keysAccent, choice ("curve", 1, 0) },
        { Face::keyDitherOff, Kind::lampAbove, "OFF", nullptr, keysAccent, choice ("dither", 0, 2) },
        { Face::keyDither24, Kind::lampAbove, "24 BIT", nullptr, keysAccent, choice ("dither", 1, 2) },
        { Face::keyDither16, Kind::lampAbove, "16 BIT", nullptr, keysAccent, choice ("dither", 2, 1) },
        { Face::keyContain, Kind::lampBeside, "CONTAIN", nullptr, keysAccent, choice ("contain", 1, 0) },
        { Face::keyNoiseShaping, Kind::lampBeside, "NOISE SHAPING", nullptr, keysAccent, choice ("noise_shaping", 1, 0) },
        { Face::keyCodecMargin, Kind::lampBeside, "CODEC MARGIN", nullptr, keysAccent, choice ("codec_margin_auto", 1, 0) },
        { Face::keyBackToNormal, Kind::plain, "BACK TO NORMAL", nullptr, keysAccent, nullptr, true },
    };

    // Paints onto a fresh 1040 by 640 image, the fixture parent's size, filled black, through a
    // canvas at scale 1. Both sides of the comparison are therefore painted on the same ground.
    const auto paintOnBlack = [] (const std::function<void (Face::Cv&)>& paint) {
        juce::Image image (juce::Image::ARGB, 1040, 640, true);
        image.clear (image.getBounds(), juce::Colours::black);
        Face::Cv cv;
        cv.target = &image;
        cv.scale = 1.0f;
        paint (cv);
        return image;
    };

    // For each key, draws the expected picture by calling the painter directly and compares it
    // with what the face itself draws.
    for (const auto& c : cases)
    {
        // The row comes from a static table, so its kind is checked before any drawing.
        const auto& row = Face::keyRow (c.key);
        EXPECT_EQ (row.kind, c.kind) << Face::keyName (c.key);
        // For example, Clear's accentStyle 0 selects dialAccent (0), while the -1 sentinel selects
        // the opaque key accent.
        const auto accent = c.accentStyle == keysAccent ? pelorbank::ui::palette::opaque (pelorbank::ui::palette::keyAccent)
                                                        : pelorbank::ui::dialAccent (c.accentStyle);
        for (const bool lit : { false, true })
        {
            // Skips the lit pass for a key with no way to light it, and the unlit pass for a key
            // that is always lit.
            if ((lit && c.light == nullptr && ! c.alwaysLit) || (! lit && c.alwaysLit))
                continue;
            SCOPED_TRACE (testing::Message() << Face::keyName (c.key) << (lit ? " lit" : " unlit"));
            // The state is set before the lit check, so isKeyLit must follow the parameter, slot
            // or learn state that the light changed.
            if (c.light != nullptr)
                c.light (*this, lit);
            // Checks that the face's own notion of lit agrees with the state just set.
            EXPECT_EQ (face->isKeyLit (c.key), lit);

            // The designed picture uses the face's current bounds for the key and the case's kind,
            // legend, icon and accent.
            const auto designed = paintOnBlack ([&] (Face::Cv& cv) {
                Face::paintKey (cv, face->keyBounds (c.key), c.kind, c.legend != nullptr ? c.legend : "", c.icon, lit, accent,
                                &key (c.key), c.style);
            });
            // A key that belongs to a face item is painted through that item alone; a panel or
            // notice key is painted by the face's own key routine.
            const auto drawn = row.item != nullptr ? facepixels::paintAlone (*face, row.item)
                                                   : paintOnBlack ([&] (Face::Cv& cv) { face->paintFaceKey (cv, c.key); });
            // On a mismatch, the message reports where the two images first differ.
            EXPECT_TRUE (facepixels::sameImage (drawn, designed)) << facepixels::firstDifference (drawn, designed);
        }
    }
}

// Each style row is one of the processor's choices and one key of the face
// that names it and chooses it.
TEST_F (FaceStructure, EveryStyleIsAChoiceAndAKey)
{
    // The cast fails, and the test stops, if "style" is not a choice parameter.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("style"));
    ASSERT_NE (choice, nullptr);
    ASSERT_EQ (choice->choices.size(), pelorbank::processor::numStyles);
    // A fresh processor must start on the default style row's name.
    EXPECT_EQ (choice->choices[choice->getIndex()], juce::String (pelorbank::processor::styleRows[pelorbank::processor::defaultStyle].name));

    for (int style = 0; style < pelorbank::processor::numStyles; ++style)
    {
        const auto* name = pelorbank::processor::styleRows[static_cast<size_t> (style)].name;
        SCOPED_TRACE (name);
        EXPECT_EQ (choice->choices[style], name);
        // Style keys are consecutive from the Clear key, one per style row.
        const int k = Face::keyClear + style;
        EXPECT_EQ (key (k).getTitle(), name);
        EXPECT_EQ (Face::keyRow (k).kind, Face::KeyKind::styleLamp);
        // First moves the style to the next one, wrapping, so the click has something to change.
        // For example, with three styles, style 2 is first set to 0.
        setPlain ("style", static_cast<float> ((style + 1) % pelorbank::processor::numStyles));
        key (k).onClick();
        // The click alone must bring the choice back to this key's style.
        EXPECT_EQ (choice->getCurrentChoiceName(), name);
    }
    // The key after the styles is no style key.
    EXPECT_NE (Face::keyRow (Face::keyClear + pelorbank::processor::numStyles).kind, Face::KeyKind::styleLamp);
}

// Ties each knob and its value area to a display name, and checks every value area's shared
// tooltip and cursor.
TEST_F (FaceStructure, KnobsAndValueAreasCarryTheirNames)
{
    // In knob index order; the reset and step tables in the widget tests use the same order.
    const char* const names[] = { "Drive", "Ceiling", "Release", "Punch", "Link", "Attack" };
    for (int i = 0; i < Face::numKnobs; ++i)
    {
        EXPECT_EQ (knob (i).knob.getTitle(), names[i]);
        // The tooltip opens with the upper-cased name on a line of its own.
        EXPECT_TRUE (knob (i).knob.getTooltip().startsWith (juce::String (names[i]).toUpperCase() + "\n"));
        // The first value areas share their indices with the knobs.
        EXPECT_EQ (face->hits[static_cast<size_t> (i)].getTitle(), juce::String (names[i]) + " value");
    }
    EXPECT_EQ (face->hits[Face::hitTarget].getTitle(), "Target value");
    // Every value area, including the target's, gives the same typing hint and an I-beam cursor.
    for (auto& hit : face->hits)
    {
        EXPECT_EQ (hit.getTooltip(), "Click to type a value; Return sets it, Escape cancels.");
        EXPECT_EQ (hit.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::IBeamCursor));
    }
}

// The tooltip's words cannot read the drive range; this ties them to it.
TEST_F (FaceStructure, DriveTooltipNamesTheDriveRange)
{
    // Rounds the engine's maximum drive to whole decibels, the form the tooltip quotes.
    const auto top = juce::roundToInt (pelorbank::engine::maxDriveDb);
    EXPECT_TRUE (knob (Face::knobDrive).knob.getTooltip().contains ("0 to +" + juce::String (top) + " dB"));
}

// The figures a tooltip quotes, each held against where it lives: the
// parameter's row, the engine's settings, or the latency the processor
// reports at 48 kHz. A change there names every tooltip that no longer says it.
TEST_F (FaceStructure, TooltipsQuoteTheRangesAndLatenciesTheyDescribe)
{
    using pelorbank::processor::Param;
    using pelorbank::processor::parameterRow;
    // Formats with two decimals, then strips trailing zeros and a bare point: 2.50 becomes "2.5",
    // 12.00 becomes "12". The point stops the zero trimming, so 10.00 becomes "10" and not "1".
    const auto number = [] (double v) { return juce::String (v, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); };
    // Reads "lowest to highest unit" from the parameter's row, for example "-6 to 0 dBTP" if those
    // were its bounds.
    const auto range = [&] (Param p, const juce::String& unit)
    {
        const auto& row = parameterRow (p);
        return number (row.lowest) + " to " + number (row.highest) + " " + unit;
    };
    // The release as the window shows it: a time.
    const auto& release = parameterRow (Param::release);
    // Converts the release parameter's bounds into the seconds the window displays.
    const auto shortest = pelorbank::ui::releaseTime::secondsFor (release.lowest);
    const auto longest = pelorbank::ui::releaseTime::secondsFor (release.highest);

    // The latency as the host is told it, in milliseconds at a rate.
    const auto latencyMs = [] (int quality, double rate)
    {
        // A fresh processor for each call, so the face's processor is left untouched.
        pelorbank::processor::PelorbankAudioProcessor p;
        // Quality is set before prepareToPlay so the reported latency reflects it.
        p.setParameterPlain (Param::quality, static_cast<float> (quality));
        p.prepareToPlay (rate, 512);
        // For example, 96 samples at 48000 Hz gives 2 ms.
        return 1000.0 * p.getLatencySamples() / rate;
    };
    const auto master48 = latencyMs (pelorbank::processor::qualityMaster, 48000.0);
    const auto live48 = latencyMs (pelorbank::processor::qualityLive, 48000.0);
    // The largest Live latency across the common rates. The tooltip's "under" figure must exceed
    // it at every rate, not just at 48 kHz.
    double liveLongest = 0.0;
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        liveLongest = std::max (liveLongest, latencyMs (pelorbank::processor::qualityLive, rate));

    // Settings built from a snapshot with Live quality on, read only for their minimum lookahead.
    pelorbank::engine::EngineSettings live;
    pelorbank::engine::SettingsSnapshot liveSnapshot;
    liveSnapshot.liveQuality = true;
    pelorbank::engine::buildEngineSettings (live, liveSnapshot);

    const auto liveTooltip = key (Face::keyLive).getTooltip();
    // The figure between "under " and " ms": a tooltip reading "under 5 ms" yields "5".
    const auto underAt = liveTooltip.fromFirstOccurrenceOf ("under ", false, false).upToFirstOccurrenceOf (" ms", false, false);

    // One quoted figure. `where` names the tooltip in the failure message.
    struct Quote
    {
        const char* where;
        juce::String tooltip, says;
    };
    // Live appears twice because its tooltip must hold both its 48 kHz latency and its lookahead.
    const Quote quotes[] = {
        { "DRIVE", knob (Face::knobDrive).knob.getTooltip(), "0 to +" + number (parameterRow (Param::drive).highest) + " dB" },
        { "CEILING", knob (Face::knobCeiling).knob.getTooltip(), range (Param::ceiling, "dBTP") },
        { "RELEASE", knob (Face::knobRelease).knob.getTooltip(),
          juce::String (juce::roundToInt (1000.0 * shortest)) + " ms to " + juce::String (longest, 1) + " s" },
        { "ATTACK", knob (Face::knobAttack).knob.getTooltip(), range (Param::attack, "ms") },
        { "MASTER", key (Face::keyMaster).getTooltip(), "(" + juce::String (master48, 1) + " ms of latency at 48 kHz)" },
        { "LIVE", liveTooltip, "(" + juce::String (live48, 1) + " ms at 48 kHz)" },
        { "LIVE", liveTooltip, "a " + number (live.minLookAheadMs) + " ms lookahead" },
    };
    for (const auto& q : quotes)
        EXPECT_TRUE (q.tooltip.contains (q.says)) << q.where << "'s tooltip should say \"" << q.says << "\":\n" << q.tooltip;

    // If the "under" text is missing, the extracted string is empty, reads as 0, and the check
    // fails.
    EXPECT_LT (liveLongest, underAt.getDoubleValue())
        << "LIVE's tooltip says under " << underAt << " ms; Live's latency reaches " << liveLongest << " ms:\n" << liveTooltip;
}

TEST_F (FaceStructure, WidgetBoundsFollowTheScaleRoundingHalvesToEven)
{
    const BoundsCase cases[] = {
        { Widget::key, Face::keyUnity, 1.0f, { 689, 557, 88, 26 } },
        { Widget::key, Face::keyUnity, 1.25f, { 861, 696, 110, 32 } },
        { Widget::key, Face::keyUnity, 1.5f, { 1034, 836, 132, 39 } },
        { Widget::key, Face::keyUnity, 2.0f, { 1378, 1114, 176, 52 } },
        { Widget::key, Face::keyCloseAdvanced, 1.25f, { 652, 452, 28, 28 } },
        { Widget::key, Face::keyCloseAdvanced, 1.5f, { 783, 543, 33, 33 } },
        { Widget::key, Face::keyBypass, 2.0f, { 1976, 10, 72, 52 } },
        { Widget::knob, Face::knobDrive, 1.0f, { 216, 546, 78, 78 } },
        { Widget::knob, Face::knobDrive, 1.25f, { 270, 682, 98, 98 } },
        { Widget::knob, Face::knobDrive, 1.5f, { 324, 819, 117, 117 } },
        { Widget::knob, Face::knobCeiling, 1.25f, { 398, 701, 60, 60 } },
        { Widget::knob, Face::knobCeiling, 1.5f, { 477, 842, 72, 72 } },
        { Widget::knob, Face::knobLink, 2.0f, { 1050, 1122, 96, 96 } },
        { Widget::knob, Face::knobAttack, 1.25f, { 75, 532, 60, 60 } },
        { Widget::hit, 0, 1.0f, { 236, 573, 38, 18 } },
        { Widget::hit, 0, 1.25f, { 295, 716, 48, 22 } },
        { Widget::hit, 0, 1.5f, { 354, 860, 57, 27 } },
        { Widget::hit, 0, 2.0f, { 472, 1146, 76, 36 } },
        { Widget::hit, 4, 1.25f, { 644, 770, 85, 20 } },
        { Widget::hit, 4, 1.5f, { 772, 924, 102, 24 } },
        { Widget::hit, 5, 1.0f, { 50, 480, 68, 16 } },
        { Widget::hit, Face::hitTarget, 1.25f, { 1198, 555, 55, 40 } },
    };

    // Each case lays the face out afresh, so the outcome does not depend on case order.
    for (const auto& c : cases)
    {
        // The widget kind prints as its enum's integer.
        SCOPED_TRACE (testing::Message() << "widget " << static_cast<int> (c.widget) << " #" << c.index << " scale " << c.scale);
        face->layout (c.scale);
        EXPECT_EQ (widget (*face, c.widget, c.index).getBounds(), c.expected);
    }
}

TEST_F (FaceStructure, PanelControlsShowOnlyWhileTheAdvancedPanelIsOpen)
{
    // Treats the keys from the close key through the codec margin key as the panel's keys, and
    // adds the Attack knob and its value area.
    const auto panelShown = [this] (bool open) {
        for (int k = Face::keyCloseAdvanced; k <= Face::keyCodecMargin; ++k)
            if (key (k).isVisible() != open)
                return false;
        return knob (Face::knobAttack).knob.isVisible() == open && face->hits[Face::knobAttack].isVisible() == open;
    };

    // After attaching: closed, and nothing invalidated by that first close.
    EXPECT_FALSE (face->advancedOpen);
    // Attaching closes the panel without raising the toggle flag.
    EXPECT_FALSE (face->panelToggled);
    EXPECT_TRUE (panelShown (false));
    EXPECT_FALSE (key (Face::keyBackToNormal).isVisible());
    EXPECT_FALSE (face->valueEditor.isVisible());
    EXPECT_TRUE (key (Face::keyAdvanced).isVisible());

    key (Face::keyAdvanced).onClick();
    EXPECT_TRUE (face->advancedOpen);
    EXPECT_TRUE (face->panelToggled);
    EXPECT_TRUE (panelShown (true));

    // Clears the flag by hand, so the next check sees only what setAdvancedOpen does.
    face->panelToggled = false;
    face->setAdvancedOpen (true); // no change, no toggle
    EXPECT_FALSE (face->panelToggled);

    // The close key must undo what the Advanced key opened.
    key (Face::keyCloseAdvanced).onClick();
    EXPECT_FALSE (face->advancedOpen);
    EXPECT_TRUE (panelShown (false));
}

TEST_F (FaceStructure, PanelControlsLieAboveEveryOtherChild)
{
    // Laid out at 1.5 so the check covers a relayout as well as attachment.
    face->layout (1.5f);
    const int n = parent.getNumChildComponents();
    // One child for each key, knob and value area, plus one more.
    ASSERT_EQ (n, Face::numKeys + Face::numKnobs + Face::numHits + 1);

    // The topmost child is the Attack value area, with the Attack knob just beneath it.
    EXPECT_EQ (parent.getChildComponent (n - 1), &face->hits[Face::knobAttack]);
    EXPECT_EQ (parent.getChildComponent (n - 2), &knob (Face::knobAttack).knob);
    // The panel keys sit beneath those in index order: the codec margin key at n - 3, the key
    // before it at n - 4, and so on down to the close key.
    for (int k = Face::keyCodecMargin; k >= Face::keyCloseAdvanced; --k)
        EXPECT_EQ (parent.getChildComponent (n - 3 - (Face::keyCodecMargin - k)), &key (k));
}

// Each click must change its parameter as one closed undo step, named for that parameter, and a
// single undo must restore the value.
TEST_F (FaceStructure, EachKeySetsItsParameterAsOneNamedUndoStep)
{
    struct Case
    {
        int key;
        const char* id;
        // The toggling keys appear in both directions, so setting and clearing are each covered.
        float before, after;
        const char* undoName;
    };
    // The last target case shows an up step from 29.5 landing on 30, not 30.5.
    const Case cases[] = {
        { Face::keyClear, "style", 1, 0, "Style" },
        { Face::keyPunch, "style", 2, 1, "Style" },
        { Face::keyDense, "style", 1, 2, "Style" },
        { Face::keyMaster, "quality", 1, 0, "Quality" },
        { Face::keyLive, "quality", 0, 1, "Quality" },
        { Face::keyBypass, "bypass", 0, 1, "Bypass" },
        { Face::keyBypass, "bypass", 1, 0, "Bypass" },
        { Face::keySmooth, "curve", 1, 0, "Curve" },
        { Face::keyConverter, "curve", 0, 1, "Curve" },
        { Face::keyDitherOff, "dither", 2, 0, "Dither" },
        { Face::keyDither24, "dither", 0, 1, "Dither" },
        { Face::keyDither16, "dither", 0, 2, "Dither" },
        { Face::keyContain, "contain", 1, 0, "Contain" },
        { Face::keyContain, "contain", 0, 1, "Contain" },
        { Face::keyNoiseShaping, "noise_shaping", 0, 1, "Noise shaping" },
        { Face::keyNoiseShaping, "noise_shaping", 1, 0, "Noise shaping" },
        { Face::keyCodecMargin, "codec_margin_auto", 0, 1, "Codec margin" },
        { Face::keyCodecMargin, "codec_margin_auto", 1, 0, "Codec margin" },
        { Face::keyTargetUp, "target_value", -8, -7, "Target" },
        { Face::keyTargetDown, "target_value", -8, -9, "Target" },
        { Face::keyTargetUp, "target_value", 29.5f, 30, "Target" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << Face::keyName (c.key) << " " << c.before << " -> " << c.after);
        // The value is set and flushed before the history is cleared, so the click's step is the
        // only one left.
        setPlain (c.id, c.before);
        flush();
        processor.undoManager.clearUndoHistory();

        key (c.key).onClick();
        EXPECT_FLOAT_EQ (plain (c.id), c.after);
        EXPECT_EQ (undoName(), c.undoName);
        // No transaction may stay open after the click, or later changes would join this step.
        EXPECT_EQ (processor.undoManager.getNumActionsInCurrentTransaction(), 0); // the step is closed

        face->undo();
        EXPECT_FLOAT_EQ (plain (c.id), c.before);
        // One undo empties the history, so the click left exactly one step.
        EXPECT_FALSE (processor.undoManager.canUndo());
    }
}

TEST_F (FaceStructure, TargetKeysStepATenthWithShiftAndSwitchAnOffTargetOn)
{
    // With shift held, an up step moves the target by a tenth: -8 becomes -7.9.
    setPlain ("target_value", -8.0f);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    key (Face::keyTargetUp).onClick();
    // Modifiers are global state and are reset here, so the later click steps by a whole unit.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_FLOAT_EQ (plain ("target_value"), -7.9f);

    // With target_kind at 0, a down click sets the kind to 1 and steps the value from -7.9 to
    // -8.9.
    setPlain ("target_kind", 0.0f);
    flush();
    processor.undoManager.clearUndoHistory();
    key (Face::keyTargetDown).onClick();
    EXPECT_FLOAT_EQ (plain ("target_kind"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("target_value"), -8.9f);
    // Both changes form one step named "Target".
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Target" }));
    face->undo(); // the kind and the value together
    EXPECT_FLOAT_EQ (plain ("target_kind"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("target_value"), -7.9f);

    // A nudge of -1 from -29.5 lands on -30, not -30.5.
    setPlain ("target_value", -29.5f);
    face->nudgeTarget (-1.0f);
    EXPECT_FLOAT_EQ (plain ("target_value"), -30.0f);
}

TEST_F (FaceStructure, ClickingTheChosenStyleAgainSendsItButLeavesNoStepOrPendingName)
{
    // Style 1 is Punch's value, so clicking Punch re-chooses the current style.
    setPlain ("style", 1.0f);
    flush();
    processor.undoManager.clearUndoHistory();
    // Counts the gesture begins and ends the host receives for style.
    GestureCounter host (param ("style"));

    // The host still sees one complete gesture, but no undo step remains.
    key (Face::keyPunch).onClick();
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_FALSE (processor.undoManager.canUndo());

    // A change that follows from elsewhere is not filed under "Style".
    setPlain ("ceiling", -3.0f);
    flush();
    ASSERT_TRUE (processor.undoManager.canUndo());
    EXPECT_NE (undoName(), "Style");
}

// Listen, copy, loudness and options keys act on the processor or the face's callback directly,
// and none may leave an undo step.
TEST_F (FaceStructure, KeysThatCallTheProcessorOpenNoUndoStep)
{
    processor.undoManager.clearUndoHistory();

    // Delta listen is mode 2, back to normal is 0, and Unity is 1.
    key (Face::keyDelta).onClick();
    EXPECT_EQ (processor.listenMode(), 2);
    key (Face::keyBackToNormal).onClick();
    EXPECT_EQ (processor.listenMode(), 0);
    key (Face::keyUnity).onClick();
    EXPECT_EQ (processor.listenMode(), 1);
    key (Face::keyCopy).onClick();
    flush();
    EXPECT_FALSE (processor.undoManager.canUndo());

    // The flag is cleared first, so only the Loudness click can set it.
    processor.loudnessResetRequest = false;
    key (Face::keyLoudness).onClick();
    EXPECT_TRUE (processor.loudnessResetRequest.load());

    // With no callback assigned, the click must do nothing.
    key (Face::keyOptions).onClick(); // nothing assigned: nothing happens
    int options = 0;
    face->onOptions = [&options] { ++options; };
    key (Face::keyOptions).onClick();
    EXPECT_EQ (options, 1);
}

TEST_F (FaceStructure, PresetKeysStepCyclically)
{
    // Starts from factory preset 0; stepping back wraps to index 14, and stepping forward wraps
    // from it back to 0.
    processor.applyFactoryPreset (0);
    key (Face::keyPreviousPreset).onClick();
    EXPECT_EQ (processor.currentPresetIndex(), 14);
    key (Face::keyNextPreset).onClick();
    EXPECT_EQ (processor.currentPresetIndex(), 0);
    key (Face::keyNextPreset).onClick();
    EXPECT_EQ (processor.currentPresetIndex(), 1);
}

// An undo or redo that spans a listen change must leave the listen mode as the user last chose it.
TEST_F (FaceStructure, UndoNeverChangesTheListenChoice)
{
    // Sets listen mode 2 before the history is cleared.
    key (Face::keyDelta).onClick();
    flush();
    processor.undoManager.clearUndoHistory();

    // One step that holds a style change and a listen change.
    processor.undoManager.beginNewTransaction ("Both");
    // Both parameters change inside the one "Both" transaction, through their normalised values as
    // a host would set them.
    param ("style").setValueNotifyingHost (param ("style").convertTo0to1 (0.0f));
    param ("listen").setValueNotifyingHost (param ("listen").convertTo0to1 (1.0f));
    flush();

    // Style returns to its previous value of 1, but listen keeps 1 rather than going back to 2.
    face->undo();
    EXPECT_FLOAT_EQ (plain ("style"), 1.0f);
    EXPECT_EQ (processor.listenMode(), 1);

    // Redo again restores only the style.
    face->redo();
    EXPECT_FLOAT_EQ (plain ("style"), 0.0f);
    EXPECT_EQ (processor.listenMode(), 1);
}
