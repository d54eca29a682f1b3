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
        // DRIVE, the big dial of the bottom strip.
        struct DriveDial
        {
            float cx, cy;
            float valueBaseline;   // the value inside the cap
            float unitBaseline;    // "dB" under the value
            float captionBaseline; // "DRIVE" and the 0 and 30 ends of the scale, under the dial
        };

        // CEILING, RELEASE, PUNCH and LINK, in that order.
        struct SmallDial
        {
            const char* name; // the item's name
            float cx, cy;
            float captionBaseline; // the caption above the dial, or the value bubble in its place
            float valueBaseline;   // the value under the dial
        };

        struct Strip
        {
            DriveDial drive;
            std::array<SmallDial, 4> smallDials;
        };

        Strip strip;

        // A rectangle; and a text's left edge (or centre) and its baseline.
        struct Box
        {
            float x, y, w, h;
        };

        struct TextAt
        {
            float x, baseline;
        };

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
          { {
              { "knob.ceiling", 342, 585, 551, 628 },
              { "knob.release", 411, 585, 551, 628 },
              { "knob.punch", 480, 585, 551, 628 },
              { "knob.link", 549, 585, 551, 628 },
          } } },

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
