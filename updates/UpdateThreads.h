#pragma once

#include <functional>

namespace ostrel::updates::updateThreads
{
    // The threads of update checks belong to the process, not to a window or
    // a checker, so that closing a window never waits on the network. A
    // thread is joined once it has ended. Those still running when the
    // framework shuts down, or when the program or the plug-in module is
    // unloaded, are cancelled and joined then: no check runs on after the
    // framework or the code it runs is gone.

    // Runs `body` on a new thread; `cancel`, called from another thread,
    // makes it end soon. Throws std::system_error when the thread cannot be
    // made.
    void start (std::function<void()> body, std::function<void()> cancel);

    // Cancels every thread still running and waits until all have ended.
    void finishAll();
}
