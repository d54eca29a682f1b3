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
    };
}
