#include "ui/Face.h"

#include "processor/FactoryPresets.h"
#include "processor/PelorbankAudioProcessor.h"

// The face's tables: keys with everything a key is, knobs with their names
// and tooltips, and the value areas' design rectangles (1040 x 640 units).
// Where the keys sit is the face's layout (ui/FaceLayout.h).

namespace pelorbank::ui
{
namespace
{
// A switch turns off when the face holds it and it is on, and on otherwise.
float toggled (const juce::RangedAudioParameter* param)
{
    return param != nullptr && param->getValue() > 0.5f ? 0.0f : 1.0f;
}

bool shiftHeld()
{
    return juce::ModifierKeys::currentModifiers.isShiftDown();
}

// The actions of the key families, one per choice the key makes.
template <int style>
void chooseStyle (Face& face) { face.setParam ("style", static_cast<float> (style), "Style"); }
template <int mode>
void listen (Face& face) { face.processor->setListenMode (mode); }
template <int quality>
void chooseQuality (Face& face) { face.setParam ("quality", static_cast<float> (quality), "Quality"); }
template <int slot>
void recallSlot (Face& face) { face.processor->recallSlot (slot); }
template <int curve>
void chooseCurve (Face& face) { face.setParam ("curve", static_cast<float> (curve), "Curve"); }
template <int dither>
void chooseDither (Face& face) { face.setParam ("dither", static_cast<float> (dither), "Dither"); }
template <int step>
void stepPreset (Face& face)
{
    face.processor->applyFactoryPreset ((face.processor->currentPresetIndex() + pelorbank::processor::numFactoryPresets + step) % pelorbank::processor::numFactoryPresets);
}
template <int direction>
void stepTarget (Face& face) { face.nudgeTarget (static_cast<float> (direction) * (shiftHeld() ? 0.1f : 1.0f)); }

// One row per key, in the order of the key numbers: id, accessible name,
// tooltip, kind, item, action, layout box.
constexpr std::array<Face::KeyRow, Face::numKeys> keyTable { {
    { Face::keyClear, pelorbank::processor::styleRows[0].name,
      "CLEAR\nThe transparent style: the tips are clipped only well above the ceiling, the gain does the rest.",
      Face::KeyKind::styleLamp, "strip.clear", chooseStyle<0>, &FaceLayout::Keys::clear },
    { Face::keyPunch, pelorbank::processor::styleRows[1].name,
      "PUNCH\nThe house style: transient tips clipped at the ceiling, the bass kept.",
      Face::KeyKind::styleLamp, "strip.punch", chooseStyle<1>, &FaceLayout::Keys::punch },
    { Face::keyDense, pelorbank::processor::styleRows[2].name,
      "DENSE\nThe loud style: more density from the fast stage for -6 and -5 LUFS masters, the bass kept.",
      Face::KeyKind::styleLamp, "strip.dense", chooseStyle<2>, &FaceLayout::Keys::dense },
    { Face::keyNormal, "Normal",
      "NORMAL\nHear the output.",
      Face::KeyKind::lampAbove, "strip.normal", listen<0>, &FaceLayout::Keys::normal },
    { Face::keyUnity, "Unity listen",
      "UNITY\nHear the output at the input's loudness, so the comparison is the sound, not the level (a slow loudness match, up to 24 dB). Monitoring only.",
      Face::KeyKind::lampAbove, "strip.unity", listen<1>, &FaceLayout::Keys::unity },
    { Face::keyDelta, "Delta listen",
      "DELTA\nHear what the limiter removes, at the input's level. Monitoring only.",
      Face::KeyKind::lampAbove, "strip.delta", listen<2>, &FaceLayout::Keys::delta },
    { Face::keyCodec, "Codec listen",
      "CODEC\nHear the output through a 256 kbps AAC round trip, as a streaming service would play it (adds monitoring delay; the printed output never goes through it).",
      Face::KeyKind::lampAbove, "strip.codec", listen<3>, &FaceLayout::Keys::codec },
    { Face::keyMaster, "Master",
      "MASTER\nThe full limiter for mixing and mastering (25.8 ms of latency at 48 kHz); the default.",
      Face::KeyKind::lampAbove, "strip.master", chooseQuality<0>, &FaceLayout::Keys::master },
    { Face::keyLive, "Live",
      "LIVE\nThe low-latency limiter for tracking and live sets: under 10 ms (8.5 ms at 48 kHz), a 1 ms lookahead, no band-limit stage. The host is told the new latency.",
      Face::KeyKind::lampAbove, "strip.live", chooseQuality<1>, &FaceLayout::Keys::live },
    { Face::keySlotA, "A",
      "A\nRecall setting A (the other slot keeps what you leave).",
      Face::KeyKind::lampAbove, "hdr.a", recallSlot<0>, &FaceLayout::Keys::slotA },
    { Face::keySlotB, "B",
      "B\nRecall setting B; the first visit starts as a copy of A.",
      Face::KeyKind::lampAbove, "hdr.b", recallSlot<1>, &FaceLayout::Keys::slotB },
    { Face::keyCopy, "Copy to the other slot",
      "COPY\nCopy these settings into the other slot.",
      Face::KeyKind::plain, "hdr.copy", [] (Face& f) { f.processor->copyToOtherSlot(); }, &FaceLayout::Keys::copy },
    { Face::keyUndo, "Undo",
      "UNDO\nThe last change (Cmd-Z).",
      Face::KeyKind::plain, "hdr.undo", [] (Face& f) { f.undo(); }, &FaceLayout::Keys::undo },
    { Face::keyRedo, "Redo",
      "REDO\nThe change you undid (Cmd-Shift-Z).",
      Face::KeyKind::plain, "hdr.redo", [] (Face& f) { f.redo(); }, &FaceLayout::Keys::redo },
    { Face::keyOptions, "Options",
      "OPTIONS\nWindow size, reduced frame rate, update checks, and a reset of the loudness meter.",
      Face::KeyKind::plain, "hdr.options", [] (Face& f) { if (f.onOptions != nullptr) f.onOptions(); }, &FaceLayout::Keys::options },
    { Face::keyBypass, "Bypass",
      "BYPASS\nLit while Pelorbank is limiting. Off, you hear the input delayed by the same latency, so nothing shifts in time; the same switch as your host's bypass. The meters keep reading.",
      Face::KeyKind::lampBeside, "hdr.bypass", [] (Face& f) { if (f.bypassParam != nullptr) f.setParam ("bypass", toggled (f.bypassParam), "Bypass"); }, &FaceLayout::Keys::bypass },
    { Face::keyPreviousPreset, "Previous preset",
      "PREVIOUS PRESET\nDRIVE stays where it is.",
      Face::KeyKind::plain, "hdr.prev", stepPreset<-1>, &FaceLayout::Keys::previousPreset },
    { Face::keyNextPreset, "Next preset",
      "NEXT PRESET\nDRIVE stays where it is.",
      Face::KeyKind::plain, "hdr.next", stepPreset<1>, &FaceLayout::Keys::nextPreset },
    { Face::keyPreset, "Preset",
      "PRESET\nThe style, ceiling and timing for a loudness target; click for the list. A preset never moves DRIVE.",
      Face::KeyKind::field, "hdr.preset.name", [] (Face& f) { f.showPresetMenu(); }, &FaceLayout::Keys::preset },
    { Face::keyAdvanced, "Advanced settings",
      "ADVANCED\nAttack, curve, dither, contain, noise shaping, codec margin.",
      Face::KeyKind::lampBeside, "more.advanced", [] (Face& f) { f.setAdvancedOpen (! f.advancedOpen); }, &FaceLayout::Keys::advanced },
    { Face::keyTarget, "Target",
      "TARGET\nWhat Learn aims DRIVE at, and the line on the display: integrated loudness (the default), the short-term maximum, or PLR (true peak minus integrated); click for the list.",
      Face::KeyKind::field, "target.mode.text", [] (Face& f) { f.showTargetMenu(); }, &FaceLayout::Keys::target },
    { Face::keyTargetDown, "Target down",
      "TARGET DOWN\n1 dB (Shift: 0.1).",
      Face::KeyKind::plain, "target.minus", stepTarget<-1>, &FaceLayout::Keys::targetDown },
    { Face::keyTargetUp, "Target up",
      "TARGET UP\n1 dB (Shift: 0.1).",
      Face::KeyKind::plain, "target.plus", stepTarget<1>, &FaceLayout::Keys::targetUp },
    { Face::keyLearnDrive, "Learn Drive",
      "LEARN DRIVE\nPlay the loudest part: over a few 4 s windows Learn sets DRIVE once so the music meets the target (one undo step). Click again to stop.",
      Face::KeyKind::plain, "target.learn", [] (Face& f) { f.processor->toggleLearn(); }, &FaceLayout::Keys::learnDrive },
    { Face::keyLoudness, "Loudness",
      "LOUDNESS\nOf the output (BS.1770): integrated, short term (3 s), momentary (0.4 s), range, and the true-peak hold. Click to start the measurement again.",
      Face::KeyKind::area, nullptr, [] (Face& f) { f.processor->loudnessResetRequest.exchange (true); }, &FaceLayout::Keys::loudness },
    { Face::keyCloseAdvanced, "Close the advanced settings",
      nullptr,
      Face::KeyKind::plain, nullptr, [] (Face& f) { f.setAdvancedOpen (false); }, &FaceLayout::Keys::closeAdvanced },
    { Face::keySmooth, "Smooth",
      "SMOOTH\nA soft clip knee: rounder tips, a touch less punch.",
      Face::KeyKind::lampAbove, nullptr, chooseCurve<0>, &FaceLayout::Keys::smooth },
    { Face::keyConverter, "Converter",
      "CONVERTER\nThe hard knee the styles are tuned with (default).",
      Face::KeyKind::lampAbove, nullptr, chooseCurve<1>, &FaceLayout::Keys::converter },
    { Face::keyDitherOff, "Dither off",
      "DITHER OFF\nThe output stays in floating point.",
      Face::KeyKind::lampAbove, nullptr, chooseDither<0>, &FaceLayout::Keys::ditherOff },
    { Face::keyDither24, "24-bit dither",
      "24 BIT\nTPDF dither to 24 bits, after the limiter.",
      Face::KeyKind::lampAbove, nullptr, chooseDither<1>, &FaceLayout::Keys::dither24 },
    { Face::keyDither16, "16-bit dither",
      "16 BIT\nTPDF dither to 16 bits, after the limiter (noise shaping beside it).",
      Face::KeyKind::lampAbove, nullptr, chooseDither<2>, &FaceLayout::Keys::dither16 },
    { Face::keyContain, "Contain",
      "CONTAIN\nKeeps the output below ~20 kHz, so the limiting leaves nothing above the band that codecs and converters fold back; on by default.",
      Face::KeyKind::lampBeside, nullptr, [] (Face& f) { f.setParam ("contain", toggled (f.containParam), "Contain"); }, &FaceLayout::Keys::contain },
    { Face::keyNoiseShaping, "Noise shaping",
      "NOISE SHAPING\nWith 16-bit dither at 44.1 or 48 kHz, moves the dither's noise up where it is heard least.",
      Face::KeyKind::lampBeside, nullptr, [] (Face& f) { f.setParam ("noise_shaping", toggled (f.noiseShapingParam), "Noise shaping"); }, &FaceLayout::Keys::noiseShaping },
    { Face::keyCodecMargin, "Codec margin",
      "CODEC MARGIN\nWhile the music is louder than -14 LUFS, the peaks are held up to 1 dB under the ceiling, so the peaks a codec rebuilds land around your ceiling on AAC 256 and MP3 320. The scope shows the ceiling held. Off by default.",
      Face::KeyKind::lampBeside, nullptr, [] (Face& f) { f.setParam ("codec_margin_auto", toggled (f.codecMarginParam), "Codec margin"); }, &FaceLayout::Keys::codecMargin },
    { Face::keyBackToNormal, "Back to normal listening",
      "BACK TO NORMAL\nHear the limited output again (the same as LISTEN: NORMAL).",
      Face::KeyKind::plain, nullptr, listen<0>, &FaceLayout::Keys::backToNormal },
} };

// A reordered or missing row, a row without a box or two keys on one box do
// not build. A row without an action is left to the face's tests: with the
// undefined-behaviour sanitizer, a function's address is no constant.
constexpr bool rowsInKeyOrder()
{
    for (size_t k = 0; k < keyTable.size(); ++k)
        if (keyTable[k].id != static_cast<int> (k))
            return false;
    return true;
}
static_assert (rowsInKeyOrder(), "the key table's rows follow the key numbers");

constexpr bool everyKeyHasItsOwnBox (const FaceLayout& layout)
{
    for (size_t k = 0; k < keyTable.size(); ++k)
    {
        const auto& box = layout.keys.*keyTable[k].box;
        if (keyTable[k].box == nullptr || ! (box.w > 0.0f && box.h > 0.0f))
            return false;
        for (size_t other = 0; other < k; ++other)
            if (keyTable[other].box == keyTable[k].box)
                return false;
    }
    return true;
}
static_assert (everyKeyHasItsOwnBox (standardFaceLayout), "every key has a box of its own in the layout");
static_assert (sizeof (FaceLayout::Keys) == sizeof (FaceLayout::Box) * Face::numKeys, "one layout box per key");

// One row per knob, in the order of the knob numbers: number, parameter,
// name, caption, tooltip, item, small dial.
constexpr std::array<Face::KnobRow, Face::numKnobs> knobTable { {
    { Face::knobDrive, "drive", "Drive", "DRIVE",
      "DRIVE\nHow hard the music is pushed into the wall: louder, with more work for the limiter (the heat shows it); 0 to +30 dB. Drag, Shift for fine, double-click resets.",
      "knob.drive", nullptr },
    { Face::knobCeiling, "ceiling", "Ceiling", "CEILING",
      "CEILING\nThe highest true peak the output may reach, -12 to 0 dBTP (-1.0 for streaming). Drag, Shift for fine, double-click resets.",
      "knob.ceiling", &FaceLayout::Strip::ceiling },
    { Face::knobRelease, "release", "Release", "RELEASE",
      "RELEASE\nHow slowly the steady gain recovers, 316 ms to 3.2 s: slower holds the level calmer, faster brings back the room. Drag, Shift for fine.",
      "knob.release", &FaceLayout::Strip::release },
    { Face::knobPunch, "punch", "Punch", "PUNCH",
      "PUNCH\nHow much of the transients' tips the clip stage takes before the limiter: up for more snap, down for a gentler edge; 50 % is the style's tuning.",
      "knob.punch", &FaceLayout::Strip::punch },
    { Face::knobLink, "link", "Link", "LINK",
      "LINK\nHow much the two channels share their peak limiting: 100 % keeps the image still, lower lets each side work alone.",
      "knob.link", &FaceLayout::Strip::link },
    { Face::knobAttack, "attack", "Attack", "ATTACK",
      "ATTACK\nThe limiter's attack, 0.1 to 10 ms: shorter catches the fastest peaks, longer is gentler on the transients.",
      nullptr, nullptr },
} };

// A reordered row does not build, nor a small dial named twice or missing.
constexpr bool knobRowsInOrder()
{
    for (size_t k = 0; k < knobTable.size(); ++k)
    {
        const auto& row = knobTable[k];
        const bool ownDial = row.knob == Face::knobDrive || row.knob == Face::knobAttack;
        if (row.knob != static_cast<int> (k) || (row.smallDial == nullptr) != ownDial)
            return false;
        for (size_t other = 0; other < k; ++other)
            if (row.smallDial != nullptr && knobTable[other].smallDial == row.smallDial)
                return false;
    }
    return true;
}
static_assert (knobRowsInOrder(), "the knob table's rows follow the knob numbers, each small dial once");

} // namespace

const std::array<Face::KnobRow, Face::numKnobs>& Face::knobRows()
{
    return knobTable;
}

const Face::KeyRow& Face::keyRow (int key)
{
    return keyTable[static_cast<size_t> (juce::jlimit (0, numKeys - 1, key))];
}

const char* Face::keyName (int key)
{
    return keyRow (key).name;
}

juce::String Face::keyTooltip (int key)
{
    const auto* text = keyRow (key).tooltip;
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}

juce::Rectangle<float> Face::keyBounds (int key) const
{
    return boxBounds (keyBox (layoutRows, key));
}

juce::Rectangle<float> Face::knobBounds (int knob) const
{
    const auto& strip = layoutRows.strip;
    if (knob == knobDrive)
        return { strip.drive.cx - 39.0f, strip.drive.cy - 39.0f, 78.0f, 78.0f };
    if (knob == knobAttack)
    {
        const auto& attack = layoutRows.panel.attack;
        return { attack.cx - 24.0f, attack.cy - 24.0f, 48.0f, 48.0f };
    }
    const auto& dial = strip.*knobRows()[static_cast<size_t> (knob)].smallDial;
    return { dial.cx - 24.0f, dial.cy - 24.0f, 48.0f, 48.0f };
}

juce::Rectangle<float> Face::hitBounds (int hit) const
{
    const auto& strip = layoutRows.strip;
    if (hit == knobDrive)
        return { strip.drive.cx - 19.0f, strip.drive.cy - 12.0f, 38.0f, 18.0f };
    if (hit == hitTarget)
        return boxBounds (layoutRows.target.value);

    // The value text under a small dial.
    if (hit == knobAttack)
    {
        const auto& attack = layoutRows.panel.attack;
        return { attack.cx - 34.0f, attack.valueBaseline - 12.0f, 68.0f, 16.0f };
    }
    const auto& dial = strip.*knobRows()[static_cast<size_t> (hit)].smallDial;
    return { dial.cx - 34.0f, dial.valueBaseline - 12.0f, 68.0f, 16.0f };
}
} // namespace pelorbank::ui
