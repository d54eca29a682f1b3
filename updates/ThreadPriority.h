#pragma once

namespace ostrel::updates
{
    // Lowers the calling thread to the lowest normal scheduling priority.
    void lowerCurrentThreadPriority() noexcept;
}
