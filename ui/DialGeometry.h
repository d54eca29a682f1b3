#pragma once

namespace pelorbank::ui
{
    // The constant sizes of a dial, in design units. The value ring and the
    // pointer are drawn by Face::paintKnobDial, the body by paintKnobBody.
    struct DialGeometry
    {
        float ringRadius;      // inner radius of the value ticks
        float ringTickLength;  // outwards from ringRadius
        int ringTickCount;     // over the 270-degree sweep
        float bodyRadius;
        float bodyTickLength;  // knurl depth at the body's rim
        float capRadius;       // the raised cap inside the knurl
        float pointerFrom;     // the pointer runs between these two radii
        float pointerTo;
        float pointerWidth;    // stroke width of the pointer
    };

    // DRIVE, the big dial.
    inline constexpr DialGeometry bigDial { 33.0f, 6.0f, 31, 30.0f, 4.0f, 26.0f, 21.5f, 24.5f, 2.5f };
    // CEILING, RELEASE, PUNCH, LINK and ATTACK.
    inline constexpr DialGeometry smallDial { 19.0f, 5.0f, 21, 16.0f, 3.0f, 12.5f, 5.0f, 10.75f, 2.0f };
}
