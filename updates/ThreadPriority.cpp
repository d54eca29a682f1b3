#include "updates/ThreadPriority.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#elif JUCE_LINUX
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace ostrel::updates
{
    void lowerCurrentThreadPriority() noexcept
    {
       #if JUCE_WINDOWS
        SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_LOWEST);
       #elif JUCE_LINUX
        // On Linux the nice value belongs to the thread. The lowest nice value
        // rather than the idle scheduling class: the program's shutdown waits
        // for this thread, and an idle-class thread may never run on a
        // machine that is busy rendering.
        setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 19);
       #endif
    }
}
