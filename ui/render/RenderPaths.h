#pragma once

namespace pelorbank::ui
{
    // The face draws some things by faster routes that give the same pixels
    // as the plain drawing they stand in for. Tests turn them off to compare
    // the two pixel for pixel; nothing else touches this.
    struct RenderPaths
    {
        static inline bool fast = true;

        // The fast routes use 256-bit lanes where the processor has them;
        // tests turn this off to check the 128-bit routes on such a processor.
        static inline bool wideLanes = true;
    };

   #if defined(__SSE2__)
    inline bool wideLanesAvailable() noexcept
    {
        static const bool available = __builtin_cpu_supports ("avx2");
        return available;
    }
   #endif
}
