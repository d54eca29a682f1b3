#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::updates
{
    // The update service's address chosen when the program was built; empty
    // when none was, and then no check is ever made.
    juce::String serviceAddress();
}
