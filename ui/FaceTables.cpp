/*
 * Turns the key and knob tables into the face's lookups: each key number indexes one constexpr
 * KeyRow, and the face reads from that row its text, drawing kind, lit and enabled tests, action
 * and layout box. The small templates and predicates above the tables let one function serve a
 * whole key family, with the choice fixed as a template argument. Compile-time checks make the
 * build fail if a row is out of order or cannot be drawn. The accessors at the end clamp key
 * numbers, join a key's strings, and derive rectangles from layoutRows at fixed offsets around
 * each centre or box.
 */
#include "ui/Face.h"

#include "processor/WindowDoor.h"
#include "ui/Typography.h"

// The face's tables: keys with everything a key is (what it says, how it is
// drawn and lit, where it lies, what it does), knobs with their names
// and tooltips, and the value areas' design rectangles (1040 x 640 units).
// Where the keys sit is the face's layout (ui/FaceLayout.h).

namespace pelorbank::ui
{
namespace
{
namespace pp = pelorbank::processor;

// getValue is the normalized 0..1 value, so a switch counts as on above its midpoint; a null
// parameter counts as off.
bool isOn (const juce::RangedAudioParameter* param)
{
    return param != nullptr && param->getValue() > 0.5f;
}

// A switch turns off when the face holds it and it is on, and on otherwise.
float toggled (const juce::RangedAudioParameter* param)
{
    // With isOn treating null as off, a missing parameter is always asked to turn on (1.0).
    return isOn (param) ? 0.0f : 1.0f;
}

// Read when the key fires, not when it was pressed, so stepTarget sees the modifiers of the click
// itself.
bool shiftHeld()
{
    return juce::ModifierKeys::currentModifiers.isShiftDown();
}

// The actions of the key families, one per choice the key makes.
template <int style>
void chooseStyle (Face& face) { face.setParam (Param::style, static_cast<float> (style), "Style"); }
// Listen modes go through the door, while styles, qualities, curves and dither set their parameter
// through Face::setParam with a name.
template <int mode>
void listen (Face& face) { face.door->setListenMode (mode); }
template <int quality>
void chooseQuality (Face& face) { face.setParam (Param::quality, static_cast<float> (quality), "Quality"); }
// The slot keys use 0 for A and 1 for B, the same numbers slotRecalled compares against.
template <int slot>
void recallSlot (Face& face) { face.door->recallSlot (slot); }
template <int curve>
void chooseCurve (Face& face) { face.setParam (Param::curve, static_cast<float> (curve), "Curve"); }
template <int dither>
void chooseDither (Face& face) { face.setParam (Param::dither, static_cast<float> (dither), "Dither"); }
// Adding the preset count before the modulo keeps the sum non-negative, so stepping back from the
// first preset wraps to the last. With 8 presets, current 0 and step -1, the index is (0 + 8 - 1)
// % 8 = 7.
template <int step>
void stepPreset (Face& face)
{
    face.door->applyFactoryPreset ((face.door->currentPresetIndex() + pelorbank::processor::numFactoryPresets + step) % pelorbank::processor::numFactoryPresets);
}
// The direction (-1 or +1) is scaled by the step size: TARGET DOWN with Shift nudges by -0.1, and
// without Shift by -1.
template <int direction>
void stepTarget (Face& face) { face.nudgeTarget (static_cast<float> (direction) * (shiftHeld() ? 0.1f : 1.0f)); }

// What lights a key, whether it can be pressed, and the style whose accent lights it.
template <juce::RangedAudioParameter* Face::* param, int choice>
bool chosen (const Face& face) { return Face::choiceIndex (face.*param) == choice; }
// The member-pointer template argument lets one function serve every switch:
// switchedOn<&Face::containParam> reads that member of the given face. It goes through isOn, so a
// null parameter never lights.
template <juce::RangedAudioParameter* Face::* param>
bool switchedOn (const Face& face) { return isOn (face.*param); }
// Compares the face's style index with the key's fixed style, so exactly one style key is lit at a
// time.
template <int style>
bool styleChosen (const Face& face) { return face.styleIndex() == style; }
// Lights A or B by the slot the door reports as recalled.
template <int slot>
bool slotRecalled (const Face& face) { return face.door->recalledSlot() == slot; }
bool processing (const Face& face) { return face.isProcessing(); }
bool panelOpen (const Face& face) { return face.advancedOpen; }
// LEARN DRIVE is lit only during the measuring phase of the learn search, not in its other phases.
bool learning (const Face& face) { return face.door->learnSearch().phase == pelorbank::processor::LearnState::measuring; }
// BACK TO NORMAL is always lit while its notice shows.
bool always (const Face&) { return true; }
// Used as the CODEC key's enabled test, so that key can never be pressed.
bool never (const Face&) { return false; }
bool canUndo (const Face& face) { return face.door->canUndo(); }
bool canRedo (const Face& face) { return face.door->canRedo(); }
// The style keys each take their own style's accent. BYPASS follows the chosen style through
// currentStyle.
template <int style>
int ownStyle (const Face&) { return style; }
int currentStyle (const Face& face) { return face.styleIndex(); }

using Kind = Face::KeyKind;
// The surface decides who draws a key: face keys get an item of their own, while panel and notice
// keys are painted with their card, as everyKeyIsDrawn checks.
constexpr auto onFace = Face::KeySurface::face, onPanel = Face::KeySurface::panel, onNotice = Face::KeySurface::notice;
// Rows 0 to 2 give the names and legends of CLEAR, PUNCH and DENSE, matching chooseStyle<0> to
// chooseStyle<2> and styleChosen<0> to styleChosen<2>.
constexpr auto& styles = pelorbank::processor::styleRows;

// One row per key, in the order of the key numbers: id, accessible name,
// tooltip title (the legend too) and text, kind, surface, icon, lit state,
// item, action, layout box; then, where a key needs them, its own legend,
// lamp style, enabled state and legend style.
constexpr std::array<Face::KeyRow, Face::numKeys> keyTable { {
    { Face::keyClear, styles[0].name, styles[0].legend,
      "The transparent style: the tips are clipped only well above the ceiling, the gain does the rest.",
      Kind::styleLamp, onFace, nullptr, styleChosen<0>, "strip.clear", chooseStyle<0>, &FaceLayout::Keys::clear,
      nullptr, ownStyle<0> },
    { Face::keyPunch, styles[1].name, styles[1].legend,
      "The house style: transient tips clipped at the ceiling, the bass kept.",
      Kind::styleLamp, onFace, nullptr, styleChosen<1>, "strip.punch", chooseStyle<1>, &FaceLayout::Keys::punch,
      nullptr, ownStyle<1> },
    { Face::keyDense, styles[2].name, styles[2].legend,
      "The loud style: more density from the fast stage for -6 and -5 LUFS masters, the bass kept.",
      Kind::styleLamp, onFace, nullptr, styleChosen<2>, "strip.dense", chooseStyle<2>, &FaceLayout::Keys::dense,
      nullptr, ownStyle<2> },
    { Face::keyNormal, "Normal", "NORMAL",
      "Hear the output.",
      Kind::lampAbove, onFace, nullptr, chosen<&Face::listenParam, pp::listenNormal>, "strip.normal", listen<pp::listenNormal>, &FaceLayout::Keys::normal },
    { Face::keyUnity, "Unity listen", "UNITY",
      "Hear the output at the input's loudness, so the comparison is the sound, not the level (a slow loudness match, up to 24 dB). Monitoring only.",
      Kind::lampAbove, onFace, nullptr, chosen<&Face::listenParam, pp::listenUnity>, "strip.unity", listen<pp::listenUnity>, &FaceLayout::Keys::unity },
    { Face::keyDelta, "Delta listen", "DELTA",
      "Hear what the limiter removes, at the input's level. Monitoring only.",
      Kind::lampAbove, onFace, nullptr, chosen<&Face::listenParam, pp::listenDelta>, "strip.delta", listen<pp::listenDelta>, &FaceLayout::Keys::delta },
    // The codec preview is not available: the key stays disabled.
    { Face::keyCodec, "Codec listen", "CODEC",
      "Hear the output through a 256 kbps AAC round trip, as a streaming service would play it (adds monitoring delay; the printed output never goes through it).",
      Kind::lampAbove, onFace, nullptr, chosen<&Face::listenParam, pp::listenCodec>, "strip.codec", listen<pp::listenCodec>, &FaceLayout::Keys::codec,
      nullptr, nullptr, never },
    { Face::keyMaster, "Master", "MASTER",
      "The full limiter for mixing and mastering (25.8 ms of latency at 48 kHz); the default.",
      Kind::lampAbove, onFace, nullptr, chosen<&Face::qualityParam, pp::qualityMaster>, "strip.master", chooseQuality<pp::qualityMaster>, &FaceLayout::Keys::master },
    { Face::keyLive, "Live", "LIVE",
      "The low-latency limiter for tracking and live sets: under 10 ms (8.5 ms at 48 kHz), a 1 ms lookahead, no band-limit stage. The host is told the new latency.",
      Kind::lampAbove, onFace, nullptr, chosen<&Face::qualityParam, pp::qualityLive>, "strip.live", chooseQuality<pp::qualityLive>, &FaceLayout::Keys::live },
    { Face::keySlotA, "A", "A",
      "Recall setting A (the other slot keeps what you leave).",
      Kind::lampAbove, onFace, nullptr, slotRecalled<0>, "hdr.a", recallSlot<0>, &FaceLayout::Keys::slotA },
    { Face::keySlotB, "B", "B",
      "Recall setting B; the first visit starts as a copy of A.",
      Kind::lampAbove, onFace, nullptr, slotRecalled<1>, "hdr.b", recallSlot<1>, &FaceLayout::Keys::slotB },
    { Face::keyCopy, "Copy to the other slot", "COPY",
      "Copy these settings into the other slot.",
      Kind::plain, onFace, "copy", nullptr, "hdr.copy", [] (Face& f) { f.door->copyToOtherSlot(); }, &FaceLayout::Keys::copy },
    { Face::keyUndo, "Undo", "UNDO",
      "The last change (Cmd-Z).",
      Kind::plain, onFace, "undo", nullptr, "hdr.undo", [] (Face& f) { f.undo(); }, &FaceLayout::Keys::undo,
      nullptr, nullptr, canUndo },
    { Face::keyRedo, "Redo", "REDO",
      "The change you undid (Cmd-Shift-Z).",
      Kind::plain, onFace, "redo", nullptr, "hdr.redo", [] (Face& f) { f.redo(); }, &FaceLayout::Keys::redo,
      nullptr, nullptr, canRedo },
    { Face::keyOptions, "Options", "OPTIONS",
      "Window size, reduced frame rate, update checks, and a reset of the loudness meter.",
      Kind::plain, onFace, "dots", nullptr, "hdr.options", [] (Face& f) { if (f.onOptions != nullptr) f.onOptions(); }, &FaceLayout::Keys::options },
    // Lit while the plug-in processes; dark when bypassed by its parameter or the host.
    { Face::keyBypass, "Bypass", "BYPASS",
      "Lit while Pelorbank is limiting. Off, you hear the input delayed by the same latency, so nothing shifts in time; the same switch as your host's bypass. The meters keep reading.",
      Kind::lampBeside, onFace, "power", processing, "hdr.bypass", [] (Face& f) { if (f.bypassParam != nullptr) f.setParam (Param::bypass, toggled (f.bypassParam), "Bypass"); }, &FaceLayout::Keys::bypass,
      nullptr, currentStyle },
    { Face::keyPreviousPreset, "Previous preset", "PREVIOUS PRESET",
      "DRIVE stays where it is.",
      Kind::plain, onFace, "left", nullptr, "hdr.prev", stepPreset<-1>, &FaceLayout::Keys::previousPreset },
    { Face::keyNextPreset, "Next preset", "NEXT PRESET",
      "DRIVE stays where it is.",
      Kind::plain, onFace, "right", nullptr, "hdr.next", stepPreset<1>, &FaceLayout::Keys::nextPreset },
    { Face::keyPreset, "Preset", "PRESET",
      "The style, ceiling and timing for a loudness target; click for the list. A preset never moves DRIVE.",
      Kind::field, onFace, nullptr, nullptr, "hdr.preset.name", [] (Face& f) { f.showPresetMenu(); }, &FaceLayout::Keys::preset },
    { Face::keyAdvanced, "Advanced settings", "ADVANCED",
      "Attack, curve, dither, contain, noise shaping, codec margin.",
      Kind::lampBeside, onFace, nullptr, panelOpen, "more.advanced", [] (Face& f) { f.setAdvancedOpen (! f.advancedOpen); }, &FaceLayout::Keys::advanced },
    { Face::keyTarget, "Target", "TARGET",
      "What Learn aims DRIVE at, and the line on the display: integrated loudness (the default), the short-term maximum, or PLR (true peak minus integrated); click for the list.",
      Kind::field, onFace, nullptr, nullptr, "target.mode.text", [] (Face& f) { f.showTargetMenu(); }, &FaceLayout::Keys::target },
    { Face::keyTargetDown, "Target down", "TARGET DOWN",
      "1 dB (Shift: 0.1).",
      Kind::plain, onFace, "minus", nullptr, "target.minus", stepTarget<-1>, &FaceLayout::Keys::targetDown },
    { Face::keyTargetUp, "Target up", "TARGET UP",
      "1 dB (Shift: 0.1).",
      Kind::plain, onFace, "plus", nullptr, "target.plus", stepTarget<1>, &FaceLayout::Keys::targetUp },
    { Face::keyLearnDrive, "Learn Drive", "LEARN DRIVE",
      "Play the loudest part: over a few 4 s windows Learn sets DRIVE once so the music meets the target (one undo step). Click again to stop.",
      Kind::plain, onFace, nullptr, learning, "target.learn", [] (Face& f) { f.door->toggleLearn(); }, &FaceLayout::Keys::learnDrive,
      nullptr, nullptr, nullptr, &type::sectionLabelStyle },
    { Face::keyLoudness, "Loudness", "LOUDNESS",
      "Of the output (BS.1770): integrated, short term (3 s), momentary (0.4 s), range, and the true-peak hold. Click to start the measurement again.",
      Kind::area, onFace, nullptr, nullptr, nullptr, [] (Face& f) { f.door->requestLoudnessReset(); }, &FaceLayout::Keys::loudness },
    { Face::keyCloseAdvanced, "Close the advanced settings", nullptr,
      nullptr,
      Kind::plain, onPanel, "close", nullptr, nullptr, [] (Face& f) { f.setAdvancedOpen (false); }, &FaceLayout::Keys::closeAdvanced },
    { Face::keySmooth, "Smooth", "SMOOTH",
      "A soft clip knee: rounder tips, a touch less punch.",
      Kind::lampAbove, onPanel, nullptr, chosen<&Face::curveParam, pp::curveSmooth>, nullptr, chooseCurve<pp::curveSmooth>, &FaceLayout::Keys::smooth },
    { Face::keyConverter, "Converter", "CONVERTER",
      "The hard knee the styles are tuned with (default).",
      Kind::lampAbove, onPanel, nullptr, chosen<&Face::curveParam, pp::curveConverter>, nullptr, chooseCurve<pp::curveConverter>, &FaceLayout::Keys::converter },
    { Face::keyDitherOff, "Dither off", "DITHER OFF",
      "The output stays in floating point.",
      Kind::lampAbove, onPanel, nullptr, chosen<&Face::ditherParam, 0>, nullptr, chooseDither<0>, &FaceLayout::Keys::ditherOff,
      "OFF" },
    { Face::keyDither24, "24-bit dither", "24 BIT",
      "TPDF dither to 24 bits, after the limiter.",
      Kind::lampAbove, onPanel, nullptr, chosen<&Face::ditherParam, 1>, nullptr, chooseDither<1>, &FaceLayout::Keys::dither24 },
    { Face::keyDither16, "16-bit dither", "16 BIT",
      "TPDF dither to 16 bits, after the limiter (noise shaping beside it).",
      Kind::lampAbove, onPanel, nullptr, chosen<&Face::ditherParam, 2>, nullptr, chooseDither<2>, &FaceLayout::Keys::dither16 },
    { Face::keyContain, "Contain", "CONTAIN",
      "Keeps the output below ~20 kHz, so the limiting leaves nothing above the band that codecs and converters fold back; on by default.",
      Kind::lampBeside, onPanel, nullptr, switchedOn<&Face::containParam>, nullptr, [] (Face& f) { f.setParam (Param::contain, toggled (f.containParam), "Contain"); }, &FaceLayout::Keys::contain },
    { Face::keyNoiseShaping, "Noise shaping", "NOISE SHAPING",
      "With 16-bit dither at 44.1 or 48 kHz, moves the dither's noise up where it is heard least.",
      Kind::lampBeside, onPanel, nullptr, switchedOn<&Face::noiseShapingParam>, nullptr, [] (Face& f) { f.setParam (Param::noiseShaping, toggled (f.noiseShapingParam), "Noise shaping"); }, &FaceLayout::Keys::noiseShaping },
    { Face::keyCodecMargin, "Codec margin", "CODEC MARGIN",
      "While the music is louder than -14 LUFS, the peaks are held up to 1 dB under the ceiling, so the peaks a codec rebuilds land around your ceiling on AAC 256 and MP3 320. The scope shows the ceiling held. Off by default.",
      Kind::lampBeside, onPanel, nullptr, switchedOn<&Face::codecMarginParam>, nullptr, [] (Face& f) { f.setParam (Param::codecMarginAuto, toggled (f.codecMarginParam), "Codec margin"); }, &FaceLayout::Keys::codecMargin },
    { Face::keyBackToNormal, "Back to normal listening", "BACK TO NORMAL",
      "Hear the limited output again (the same as LISTEN: NORMAL).",
      Kind::plain, onNotice, nullptr, always, nullptr, listen<pp::listenNormal>, &FaceLayout::Keys::backToNormal },
} };

// A reordered or missing row, a row without a box or two keys on one box do
// not build. A row without an action is left to the face's tests: with the
// undefined-behaviour sanitizer, a function's address is no constant.
constexpr bool rowsInKeyOrder()
{
    // keyRow indexes the table by key number, so row k must carry id k. The loop runs at compile
    // time, and any mismatch makes the static_assert below fail.
    for (size_t k = 0; k < keyTable.size(); ++k)
        if (keyTable[k].id != static_cast<int> (k))
            return false;
    return true;
}
static_assert (rowsInKeyOrder(), "the key table's rows follow the key numbers");

// A key on the face shows through an item of its own unless it is only a
// click area; on the panel or the notice it is drawn with them. A key that
// shows words has them: its title or its own legend.
constexpr bool everyKeyIsDrawn()
{
    // Each row is checked against two rules at once: whether it has an item, and whether it has
    // words to show.
    for (const auto& row : keyTable)
    {
        // Only face keys that are more than a click area need an item id. LOUDNESS (an area on the
        // face) and every panel or notice key must have none.
        const bool ownItem = row.surface == Face::KeySurface::face && row.kind != Face::KeyKind::area;
        // A key with an icon draws no words, and fields and areas draw their own content. The
        // close key has the "close" icon, so it may go without a title.
        const bool showsWords = row.icon == nullptr && row.kind != Face::KeyKind::field && row.kind != Face::KeyKind::area;
        // Fails if an item is present where none belongs or missing where one does, or if a key
        // that shows words has neither a legend nor a title.
        if ((row.item != nullptr) != ownItem || (showsWords && row.legend == nullptr && row.title == nullptr))
            return false;
        // Title and text come in pairs, which lets keyTooltip use the text whenever it finds a
        // title.
        if ((row.title == nullptr) != (row.about == nullptr))
            return false;
    }
    return true;
}
static_assert (everyKeyIsDrawn(), "every key has the item and the words it is drawn with");

// Takes the layout as a parameter, so the assertion below can check the boxes of
// standardFaceLayout.
constexpr bool everyKeyHasItsOwnBox (const FaceLayout& layout)
{
    for (size_t k = 0; k < keyTable.size(); ++k)
    {
        const auto& box = layout.keys.*keyTable[k].box;
        // A box with zero or negative width or height fails, as does a row with no box.
        if (keyTable[k].box == nullptr || ! (box.w > 0.0f && box.h > 0.0f))
            return false;
        // Two rows naming the same Keys member would draw two keys on one rectangle.
        for (size_t other = 0; other < k; ++other)
            if (keyTable[other].box == keyTable[k].box)
                return false;
    }
    return true;
}
static_assert (everyKeyHasItsOwnBox (standardFaceLayout), "every key has a box of its own in the layout");
// Keys holds only Box members, so its size divided by a Box gives the number of boxes. With the
// uniqueness check above, every box in Keys belongs to exactly one key.
static_assert (sizeof (FaceLayout::Keys) == sizeof (FaceLayout::Box) * Face::numKeys, "one layout box per key");

// One row per knob, in the order of the knob numbers: number, parameter
// (whose row gives its name), caption, tooltip, item, small dial.
constexpr std::array<Face::KnobRow, Face::numKnobs> knobTable { {
    { Face::knobDrive, Param::drive, "DRIVE",
      "DRIVE\nHow hard the music is pushed into the wall: louder, with more work for the limiter (the heat shows it); 0 to +30 dB. Drag, Shift for fine, double-click resets.",
      "knob.drive", nullptr },
    { Face::knobCeiling, Param::ceiling, "CEILING",
      "CEILING\nThe highest true peak the output may reach, -12 to 0 dBTP (-1.0 for streaming). Drag, Shift for fine, double-click resets.",
      "knob.ceiling", &FaceLayout::Strip::ceiling },
    { Face::knobRelease, Param::release, "RELEASE",
      "RELEASE\nHow slowly the steady gain recovers, 316 ms to 3.2 s: slower holds the level calmer, faster brings back the room. Drag, Shift for fine.",
      "knob.release", &FaceLayout::Strip::release },
    { Face::knobPunch, Param::punch, "PUNCH",
      "PUNCH\nHow much of the transients' tips the clip stage takes before the limiter: up for more snap, down for a gentler edge; 50 % is the style's tuning.",
      "knob.punch", &FaceLayout::Strip::punch },
    { Face::knobLink, Param::link, "LINK",
      "LINK\nHow much the two channels share their peak limiting: 100 % keeps the image still, lower lets each side work alone.",
      "knob.link", &FaceLayout::Strip::link },
    { Face::knobAttack, Param::attack, "ATTACK",
      "ATTACK\nThe limiter's attack, 0.1 to 10 ms: shorter catches the fastest peaks, longer is gentler on the transients.",
      nullptr, nullptr },
} };

// A reordered row does not build, nor a small dial named twice or missing.
constexpr bool knobRowsInOrder()
{
    // Row k must carry knob k. DRIVE and ATTACK have dials of their own (DriveDial and PanelDial),
    // so they alone name no small dial, and every other row must name one.
    for (size_t k = 0; k < knobTable.size(); ++k)
    {
        const auto& row = knobTable[k];
        const bool ownDial = row.knob == Face::knobDrive || row.knob == Face::knobAttack;
        if (row.knob != static_cast<int> (k) || (row.smallDial == nullptr) != ownDial)
            return false;
        // The same small dial named by two knobs would place both at one centre.
        for (size_t other = 0; other < k; ++other)
            if (row.smallDial != nullptr && knobTable[other].smallDial == row.smallDial)
                return false;
    }
    return true;
}
static_assert (knobRowsInOrder(), "the knob table's rows follow the knob numbers, each small dial once");

} // namespace

// Returns the table itself, which lives for the whole program, so callers may keep the reference.
const std::array<Face::KnobRow, Face::numKnobs>& Face::knobRows()
{
    return knobTable;
}

// Out-of-range numbers clamp to the ends: -5 reads the CLEAR row and a number past the last reads
// BACK TO NORMAL's. A bad number never indexes outside the table.
const Face::KeyRow& Face::keyRow (int key)
{
    return keyTable[static_cast<size_t> (juce::jlimit (0, numKeys - 1, key))];
}

const char* Face::keyName (int key)
{
    return keyRow (key).name;
}

// The title, a newline, then the text, for example "NORMAL\nHear the output." A key without a
// title, such as the close key, gets an empty tooltip.
juce::String Face::keyTooltip (int key)
{
    const auto& row = keyRow (key);
    if (row.title == nullptr)
        return {};
    return juce::String::fromUTF8 (row.title) + "\n" + juce::String::fromUTF8 (row.about);
}

// A key's own legend wins over its title, so the dither-off key reads "OFF" rather than "DITHER
// OFF". LOUDNESS has no legend and falls back to "LOUDNESS"; a key with neither gets an empty
// string.
juce::String Face::keyLegend (int key)
{
    const auto& row = keyRow (key);
    const auto* words = row.legend != nullptr ? row.legend : row.title;
    return words != nullptr ? juce::String::fromUTF8 (words) : juce::String();
}

// Looks up the key's box in this face's layout rows and turns it into a rectangle.
juce::Rectangle<float> Face::keyBounds (int key) const
{
    return boxBounds (keyBox (layoutRows, key));
}

// DRIVE's knob is a 78-unit square on its centre: in the standard layout (255, 585) gives {216,
// 546, 78, 78}. The other knobs are 48-unit squares.
juce::Rectangle<float> Face::knobBounds (int knob) const
{
    const auto& strip = layoutRows.strip;
    if (knob == knobDrive)
        return { strip.drive.cx - 39.0f, strip.drive.cy - 39.0f, 78.0f, 78.0f };
    if (knob == knobAttack)
    {
        // ATTACK sits on the advanced panel: its centre (84, 450) gives {60, 426, 48, 48}.
        const auto& attack = layoutRows.panel.attack;
        return { attack.cx - 24.0f, attack.cy - 24.0f, 48.0f, 48.0f };
    }
    // Every other knob names a small dial in the strip, as knobRowsInOrder enforces. CEILING at
    // (342, 585) gives {318, 561, 48, 48}.
    const auto& dial = strip.*knobRows()[static_cast<size_t> (knob)].smallDial;
    return { dial.cx - 24.0f, dial.cy - 24.0f, 48.0f, 48.0f };
}

// Hit numbers share the knob numbers, plus hitTarget. DRIVE's hit area is the value inside its
// cap, 38 by 18 starting 12 above the centre: {236, 573, 38, 18} in the standard layout.
juce::Rectangle<float> Face::hitBounds (int hit) const
{
    const auto& strip = layoutRows.strip;
    if (hit == knobDrive)
        return { strip.drive.cx - 19.0f, strip.drive.cy - 12.0f, 38.0f, 18.0f };
    // The target value's field doubles as its hit area.
    if (hit == hitTarget)
        return boxBounds (layoutRows.target.value);

    // The value text under a small dial.
    if (hit == knobAttack)
    {
        const auto& attack = layoutRows.panel.attack;
        // A strip of 68 by 16 around the value text, 12 above its baseline: ATTACK's baseline 492
        // gives {50, 480, 68, 16}.
        return { attack.cx - 34.0f, attack.valueBaseline - 12.0f, 68.0f, 16.0f };
    }
    // The same offsets under a strip dial: CEILING's value baseline 628 gives {308, 616, 68, 16}.
    const auto& dial = strip.*knobRows()[static_cast<size_t> (hit)].smallDial;
    return { dial.cx - 34.0f, dial.valueBaseline - 12.0f, 68.0f, 16.0f };
}
} // namespace pelorbank::ui
