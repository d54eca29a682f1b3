#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace pelorbank::ui
{
// A test hook for the standalone program, inert unless the environment
// variable PELORBANK_FRAME_PROBE names a file: then the window counts its
// frame events by driver, drops its vertical-blank attachment after the
// first second of frames (and at least 20 of them), and keeps "vblank=N watchdog=M detached=D" in that
// file, so a test can see frames arrive and the watchdog take over.
class FrameProbe
{
public:
    enum Driver
    {
        verticalBlank,
        watchdog
    };

    // Reads the environment; only the standalone program passes true.
    void start (bool allowed);
    bool active() const noexcept { return report != juce::File(); }

    // Counts one frame event. Returns true once: when the attachment is to go.
    bool count (Driver driver, double now);
    void markDetached() noexcept { detached = true; }

private:
    void write();

    juce::File report;
    std::array<std::int64_t, 2> counts {};
    double firstFrame = -1.0;
    double lastWrite = -1.0;
    bool detachAsked = false;
    bool detached = false;
};
} // namespace pelorbank::ui
