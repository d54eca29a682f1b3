#pragma once

#include <juce_core/juce_core.h>

// The files of this folder repeat private arithmetic of JUCE 7.0.5's software
// renderer, each naming what it follows. Another framework version may draw
// differently, so they are built only against exactly that version (and not
// at all with PELORBANK_PLAIN_DRAWING); elsewhere the plain drawing stands in.
#if JUCE_VERSION == 0x070005 && ! PELORBANK_PLAIN_DRAWING
 #define PELORBANK_JUCE705_ROUTES 1
#else
 #define PELORBANK_JUCE705_ROUTES 0
#endif
