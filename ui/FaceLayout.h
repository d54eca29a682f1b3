#pragma once

#include <array>

// Where the face's parts sit, in design units (1040 x 640), one row per
// part: Face::layout, the items and the painters all read these rows, so a
// part moves by changing its row. What is drawn around a centre (a dial's
// knob, cap, hit area and item) sits at fixed offsets from it.
namespace pelorbank::ui
{
    struct FaceLayout
    {
        // A design rectangle: left, top, width, height.
        struct Box
        {
            float x, y, w, h;
        };

        // A text's left edge (or centre) and its baseline.
        struct TextAt
        {
            float x, baseline;
        };

        // DRIVE, the big dial of the bottom strip.
        struct DriveDial
        {
            float cx, cy;
            float valueBaseline;   // the value inside the cap
            float unitBaseline;    // "dB" under the value
            float captionBaseline; // "DRIVE" and the 0 and 30 ends of the scale, under the dial
        };

        // CEILING, RELEASE, PUNCH and LINK; the knob table names each knob's.
        struct SmallDial
        {
            float cx, cy;
            float captionBaseline; // the caption above the dial, or the value bubble in its place
            float valueBaseline;   // the value under the dial
        };

        struct Strip
        {
            DriveDial drive;
            SmallDial ceiling, release, punch, link;

            // The section captions STYLE, LISTEN, QUALITY and MORE, each at
            // the left edge of its section's first key.
            float sectionBaseline;
            // The grooves between the sections: where each stands, and the
            // top and bottom they all run between.
            std::array<float, 5> dividerX;
            float dividerTop, dividerBottom;
            // The line under the listen and quality keys: the listen caption
            // under NORMAL, the latency under MASTER.
            float noteBaseline;
        };

        Strip strip;

        // The header, left to right; its keys and the preset field are rows
        // of the key table.
        struct Header
        {
            float logoX, logoY;                         // the logo's top left
            float dividerX, dividerTop, dividerBottom;  // the groove between the logo and the product name
            float productX, productBaseline;            // PELORBANK; LIMITER follows its ink
        };

        Header header;

        // Every key's rectangle; the key table (Face::keyRow) names each
        // key's box. What a key draws around itself (its glow, a field's
        // texts, a caption beside it) sits at fixed offsets from its box.
        struct Keys
        {
            // Bottom strip: the styles, the listen modes, the qualities.
            Box clear, punch, dense;
            Box normal, unity, delta, codec;
            Box master, live;
            // Header: the slots, undo and redo, options, bypass, the preset field with its keys.
            Box slotA, slotB, copy, undo, redo, options, bypass;
            Box previousPreset, nextPreset, preset;
            // Bottom strip, under MORE.
            Box advanced;
            // Target block: the kind field, minus and plus either side of the value, LEARN DRIVE.
            Box target, targetDown, targetUp, learnDrive;
            // Number panel: the loudness readouts.
            Box loudness;
            // Advanced panel: its close key, the curve, dither and switch keys.
            Box closeAdvanced, smooth, converter, ditherOff, dither24, dither16, contain, noiseShaping, codecMargin;
            // Over the graph while a monitoring mode plays.
            Box backToNormal;
        };

        Keys keys;

        // The number panel, the right column's loudness figures. Labels and
        // units stand at its left edge, values stand there by their ink and
        // notes end there by their advance at the right; a hairline lies 12
        // units under each group's last baseline.
        struct Readout
        {
            float labelBaseline; // the caption above ("TRUE PEAK")
            float valueBaseline;
            float noteBaseline; // the unit at the left edge and the note at the right
        };

        struct LoudnessRow
        {
            float labelBaseline; // the caption ("SHORT-TERM")
            float valueBaseline; // its value under it
        };

        struct Numbers
        {
            float left, right; // the column's edges
            Readout integrated;              // INTEGRATED, its value, LUFS and the distance to the target
            std::array<LoudnessRow, 3> rows; // SHORT-TERM, MOMENTARY and RANGE
            Readout truePeak;                // TRUE PEAK, its hold, dBTP and "max hold"
            Readout gainReduction;           // GAIN REDUCTION, its maximum, dB and the reduction now
        };

        // The loudness target under the number panel; its keys sit by their key rectangles.
        struct Target
        {
            TextAt label;   // "TARGET", above the kind field
            Box value;      // the value's field between the minus and plus keys, also its hit area
            TextAt caption; // what Learn does, under LEARN DRIVE
        };

        // The advanced-settings card over the graph; its keys sit by their key rectangles.
        struct PanelDial
        {
            float cx, cy;
            float captionBaseline; // "ATTACK", above the dial
            float valueBaseline;   // the value under the dial, with its hit area on it
        };

        struct Panel
        {
            Box card;             // the card; its shadow reaches around it (Face::panelArea)
            TextAt title;         // "ADVANCED"
            PanelDial attack;     // ATTACK
            TextAt curveCaption;  // "CURVE", above its two keys
            TextAt ditherCaption; // "DITHER", above its three keys
            TextAt codecStatus;   // "acting now," beside CODEC MARGIN, the held ceiling on the line under it
        };

        Numbers numbers;
        Target target;
        Panel panel;
    };

    // The face as designed.
    inline constexpr FaceLayout standardFaceLayout {
        // Bottom strip.
        { { 255, 585, 584.654f, 596.514f, 628 },
          { 342, 585, 551, 628 },                // CEILING
          { 411, 585, 551, 628 },                // RELEASE
          { 480, 585, 551, 628 },                // PUNCH
          { 549, 585, 551, 628 },                // LINK
          551,                                   // section captions
          { 203, 305, 584, 788, 928 }, 544, 628, // dividers
          628 },                                 // listen caption, latency

        // Header.
        { 16, 6,          // logo
          129, 11, 25,    // groove
          141, 22 },      // product name

        // Keys, in the order of their boxes above.
        {
            // Bottom strip: the styles, the listen modes, the qualities.
            { 16, 561, 56, 48 },   // CLEAR
            { 76, 561, 56, 48 },   // PUNCH
            { 136, 561, 56, 48 },  // DENSE
            { 597, 557, 88, 26 },  // NORMAL
            { 689, 557, 88, 26 },  // UNITY
            { 597, 587, 88, 26 },  // DELTA
            { 689, 587, 88, 26 },  // CODEC
            { 801, 572, 56, 26 },  // MASTER
            { 861, 572, 56, 26 },  // LIVE
            // Header: the slots, undo and redo, options, bypass, the preset field with its keys.
            { 784, 5, 26, 26 },    // A
            { 814, 5, 26, 26 },    // B
            { 844, 5, 26, 26 },    // COPY
            { 882, 5, 26, 26 },    // UNDO
            { 912, 5, 26, 26 },    // REDO
            { 950, 5, 26, 26 },    // OPTIONS
            { 988, 5, 36, 26 },    // BYPASS
            { 356, 5, 26, 26 },    // previous preset
            { 658, 5, 26, 26 },    // next preset
            { 386, 5, 268, 26 },   // the preset field; its name and tag sit inside
            // Bottom strip, under MORE.
            { 941, 572, 83, 26 },  // ADVANCED
            // Target block: the kind field, minus and plus either side of the value, LEARN DRIVE.
            { 936, 410, 88, 26 },  // the target kind field
            { 936, 444, 20, 32 },  // TARGET DOWN
            { 1004, 444, 20, 32 }, // TARGET UP
            { 936, 484, 88, 26 },  // LEARN DRIVE
            // Number panel.
            { 936, 40, 88, 54 },   // the loudness readouts: a click resets the measurement
            // Advanced panel: its close key, the curve, dither and switch keys.
            { 522, 362, 22, 22 },  // close
            { 132, 412, 77, 26 },  // SMOOTH
            { 213, 412, 77, 26 },  // CONVERTER
            { 132, 468, 50, 26 },  // dither OFF
            { 185, 468, 50, 26 },  // 24 BIT
            { 238, 468, 50, 26 },  // 16 BIT
            { 308, 412, 112, 26 }, // CONTAIN
            { 308, 468, 112, 26 }, // NOISE SHAPING
            { 432, 412, 112, 26 }, // CODEC MARGIN
            // Over the graph while a monitoring mode plays.
            { 344, 297, 128, 26 }, // BACK TO NORMAL
        },

        // Number panel.
        { 936, 1024,
          { 50, 77, 90 },
          { { { 120, 133 }, { 148, 161 }, { 176, 189 } } },
          { 219, 240, 253 },
          { 283, 304, 317 } },

        // Target block.
        { { 936, 402 }, { 958, 444, 44, 32 }, { 936, 524 } },

        // Advanced panel.
        { { 36, 352, 524, 156 },
          { 52, 376 },
          { 84, 450, 404, 492 },
          { 132, 404 },
          { 132, 460 },
          { 432, 472 } },
    };
}
