#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// Where the tests that draw sheets and snapshots for looking at write their
// pictures: the folder an environment variable names, relative to the
// working folder or not, made when it does not exist yet.
namespace picturefolder
{
// No folder (an invalid file) when the variable is unset or empty; a folder
// that could not be made is not a directory.
inline juce::File named (const char* variable)
{
    const auto* path = std::getenv (variable);
    if (path == nullptr || *path == 0)
        return {};
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path));
    folder.createDirectory();
    return folder;
}

// Replaces the file with the image as a PNG; false when it cannot be written.
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace picturefolder
