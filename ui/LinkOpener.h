#pragma once

#include <juce_core/juce_core.h>

namespace pelorbank::ui
{
    // Whether a link from outside may be opened: an https address that passes
    // a strict reading (printable ASCII, no spaces or quoting characters).
    bool isOpenableWebLink (const juce::String& link);

    // Opens an openable link in the user's browser by starting the desktop's
    // opener, xdg-open found on the PATH, with the link as its one argument
    // and without a shell, handing it none of the process's open files. False
    // when the link is refused or the opener could not be started (none on
    // the PATH, or no process could be made).
    bool openWebLink (const juce::String& link);
}
