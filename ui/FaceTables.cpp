#include "ui/Face.h"

// The face's tables: keys and knobs with their names and tooltips, and the
// value areas' design rectangles (1040 x 640 units). Where the keys sit is
// the face's layout (ui/FaceLayout.h).

namespace pelorbank::ui
{
namespace
{
struct KeyRow
{
    const char* name;
    const char* tooltip; // title line, line break, body; null for none
};

const std::array<KeyRow, Face::numKeys> keyTable { {
    { "Clear", "CLEAR\nThe transparent style: the tips are clipped only well above the ceiling, the gain does the rest." },
    { "Punch", "PUNCH\nThe house style: transient tips clipped at the ceiling, the bass kept." },
    { "Dense", "DENSE\nThe loud style: more density from the fast stage for -6 and -5 LUFS masters, the bass kept." },
    { "Normal", "NORMAL\nHear the output." },
    { "Unity listen", "UNITY\nHear the output at the input's loudness, so the comparison is the sound, not the level (a slow loudness match, up to 24 dB). Monitoring only." },
    { "Delta listen", "DELTA\nHear what the limiter removes, at the input's level. Monitoring only." },
    { "Codec listen", "CODEC\nHear the output through a 256 kbps AAC round trip, as a streaming service would play it (adds monitoring delay; the printed output never goes through it)." },
    { "Master", "MASTER\nThe full limiter for mixing and mastering (25.8 ms of latency at 48 kHz); the default." },
    { "Live", "LIVE\nThe low-latency limiter for tracking and live sets: under 10 ms (8.5 ms at 48 kHz), a 1 ms lookahead, no band-limit stage. The host is told the new latency." },
    { "A", "A\nRecall setting A (the other slot keeps what you leave)." },
    { "B", "B\nRecall setting B; the first visit starts as a copy of A." },
    { "Copy to the other slot", "COPY\nCopy these settings into the other slot." },
    { "Undo", "UNDO\nThe last change (Cmd-Z)." },
    { "Redo", "REDO\nThe change you undid (Cmd-Shift-Z)." },
    { "Options", "OPTIONS\nWindow size, reduced frame rate, update checks, and a reset of the loudness meter." },
    { "Bypass", "BYPASS\nLit while Pelorbank is limiting. Off, you hear the input delayed by the same latency, so nothing shifts in time; the same switch as your host's bypass. The meters keep reading." },
    { "Previous preset", "PREVIOUS PRESET\nDRIVE stays where it is." },
    { "Next preset", "NEXT PRESET\nDRIVE stays where it is." },
    { "Preset", "PRESET\nThe style, ceiling and timing for a loudness target; click for the list. A preset never moves DRIVE." },
    { "Advanced settings", "ADVANCED\nAttack, curve, dither, contain, noise shaping, codec margin." },
    { "Target", "TARGET\nWhat Learn aims DRIVE at, and the line on the display: integrated loudness (the default), the short-term maximum, or PLR (true peak minus integrated); click for the list." },
    { "Target down", "TARGET DOWN\n1 dB (Shift: 0.1)." },
    { "Target up", "TARGET UP\n1 dB (Shift: 0.1)." },
    { "Learn Drive", "LEARN DRIVE\nPlay the loudest part: over a few 4 s windows Learn sets DRIVE once so the music meets the target (one undo step). Click again to stop." },
    { "Loudness", "LOUDNESS\nOf the output (BS.1770): integrated, short term (3 s), momentary (0.4 s), range, and the true-peak hold. Click to start the measurement again." },
    { "Close the advanced settings", nullptr },
    { "Smooth", "SMOOTH\nA soft clip knee: rounder tips, a touch less punch." },
    { "Converter", "CONVERTER\nThe hard knee the styles are tuned with (default)." },
    { "Dither off", "DITHER OFF\nThe output stays in floating point." },
    { "24-bit dither", "24 BIT\nTPDF dither to 24 bits, after the limiter." },
    { "16-bit dither", "16 BIT\nTPDF dither to 16 bits, after the limiter (noise shaping beside it)." },
    { "Contain", "CONTAIN\nKeeps the output below ~20 kHz, so the limiting leaves nothing above the band that codecs and converters fold back; on by default." },
    { "Noise shaping", "NOISE SHAPING\nWith 16-bit dither at 44.1 or 48 kHz, moves the dither's noise up where it is heard least." },
    { "Codec margin", "CODEC MARGIN\nWhile the music is louder than -14 LUFS, the peaks are held up to 1 dB under the ceiling, so the peaks a codec rebuilds land around your ceiling on AAC 256 and MP3 320. The scope shows the ceiling held. Off by default." },
    { "Back to normal listening", "BACK TO NORMAL\nHear the limited output again (the same as LISTEN: NORMAL)." },
} };

const std::array<Face::KnobRow, Face::numKnobs> knobTable { {
    { "drive", "Drive", "DRIVE", "DRIVE\nHow hard the music is pushed into the wall: louder, with more work for the limiter (the heat shows it); 0 to +30 dB. Drag, Shift for fine, double-click resets." },
    { "ceiling", "Ceiling", "CEILING", "CEILING\nThe highest true peak the output may reach, -12 to 0 dBTP (-1.0 for streaming). Drag, Shift for fine, double-click resets." },
    { "release", "Release", "RELEASE", "RELEASE\nHow slowly the steady gain recovers, 316 ms to 3.2 s: slower holds the level calmer, faster brings back the room. Drag, Shift for fine." },
    { "punch", "Punch", "PUNCH", "PUNCH\nHow much of the transients' tips the clip stage takes before the limiter: up for more snap, down for a gentler edge; 50 % is the style's tuning." },
    { "link", "Link", "LINK", "LINK\nHow much the two channels share their peak limiting: 100 % keeps the image still, lower lets each side work alone." },
    { "attack", "Attack", "ATTACK", "ATTACK\nThe limiter's attack, 0.1 to 10 ms: shorter catches the fastest peaks, longer is gentler on the transients." },
} };

// A row left out of the layout's key table would be a key of no size.
constexpr bool everyKeyHasASize (const FaceLayout& layout)
{
    for (const auto& row : layout.keys)
        if (! (row.w > 0.0f && row.h > 0.0f))
            return false;
    return true;
}
static_assert (everyKeyHasASize (standardFaceLayout));

const KeyRow& keyRow (int key)
{
    return keyTable[static_cast<size_t> (juce::jlimit (0, Face::numKeys - 1, key))];
}
} // namespace

const std::array<Face::KnobRow, Face::numKnobs>& Face::knobRows()
{
    return knobTable;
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
    const auto& row = layoutRows.keys[static_cast<size_t> (juce::jlimit (0, numKeys - 1, key))];
    return { row.x, row.y, row.w, row.h };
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
    const auto& dial = strip.smallDials[static_cast<size_t> (knob - 1)];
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
    const auto& dial = strip.smallDials[static_cast<size_t> (hit - 1)];
    return { dial.cx - 34.0f, dial.valueBaseline - 12.0f, 68.0f, 16.0f };
}
} // namespace pelorbank::ui
