#pragma once

#include <dlfcn.h>

// On a bare X server (no window manager) the framework asks for window
// properties whose atoms do not exist yet. A framework application installs
// an X error handler that ignores such errors; a test program is no such
// application, and Xlib's default handler would end it. This installs a
// quiet handler for the whole process (a hosted plug-in shares it).
inline void quietXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    static const bool installed = []
    {
        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        if (x11 == nullptr)
            return false;
        auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler"));
        if (set == nullptr)
            return false;
        set ([] (void*, void*) { return 0; });
        return true;
    }();
    (void) installed;
}
