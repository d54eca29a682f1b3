// The standalone program's first step, taken before the framework starts.
// Without an X display the framework's standalone application reads the
// missing display's bounds while making its window and dies of a
// segmentation fault; here the program says what is missing and exits.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Opens the display as the framework will: DISPLAY, or ":0.0" when that is
// unset or empty, through libX11 loaded at run time, two attempts. The
// library stays loaded: the framework loads it next.
bool displayOpens (const char* name)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    if (open == nullptr || close == nullptr)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (void* display = open (name))
        {
            close (display);
            return true;
        }
    }
    return false;
}

[[maybe_unused]] const bool displayChecked = []
{
    const char* variable = std::getenv ("DISPLAY");
    const bool named = variable != nullptr && *variable != 0;
    if (displayOpens (named ? variable : ":0.0"))
        return true;
    if (named)
        std::fprintf (stderr, "Pelorbank Limiter: cannot open the X display \"%s\" for its window: no X server answers there,"
                              " or it refuses this user\n", variable);
    else
        std::fprintf (stderr, "Pelorbank Limiter: no X display for its window: DISPLAY is not set (start it in a desktop"
                              " session, or on a virtual display with xvfb-run)\n");
    std::exit (1);
}();
} // namespace
