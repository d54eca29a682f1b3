#pragma once

namespace pelorbank::ui
{
    // The face draws some things by faster routes that give the same pixels
    // as the plain drawing they stand in for. Tests turn them off to compare
    // the two pixel for pixel; nothing else touches this.
    struct RenderPaths
    {
        static inline bool fast = true;
    };
}
