#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>

namespace corvane::xml
{
    // Bounds on an XML text from outside. The framework's parser, its tree
    // conversions and the element destructor all recurse per level, so a
    // deeply nested text could exhaust the stack of whichever thread reads it.
    // Elements and attributes are counted over the whole document: a flood of
    // them costs time and memory at every later step that touches them.
    struct PlainXmlLimits
    {
        int maxDepth = 32;
        int maxElements = std::numeric_limits<int>::max();
        int maxAttributes = std::numeric_limits<int>::max();
    };

    // The document of an XML text from outside, or nothing when the text holds
    // a zero byte, is not valid UTF-8, is not plain (a document type
    // declaration, from which the framework's parser would expand entities, or
    // anything else our own writers never produce) or goes past the limits.
    std::unique_ptr<juce::XmlElement> parsePlainXml (const char* text, int length, const PlainXmlLimits& limits);
}
