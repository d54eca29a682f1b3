#include "ui/FrameProbe.h"

#include <cstdlib>

namespace pelorbank::ui
{
namespace
{
constexpr double attachedSeconds = 1.0; // frames from the vertical blank before it is dropped
constexpr double writeEverySeconds = 0.25;
} // namespace

void FrameProbe::start (bool allowed)
{
    const char* path = allowed ? std::getenv ("PELORBANK_FRAME_PROBE") : nullptr;
    if (path != nullptr && juce::File::isAbsolutePath (path))
        report = juce::File (path);
}

bool FrameProbe::count (Driver driver, double now)
{
    ++counts[static_cast<size_t> (driver)];
    if (firstFrame < 0.0)
        firstFrame = now;
    if (lastWrite < 0.0 || now - lastWrite >= writeEverySeconds)
    {
        lastWrite = now;
        write();
    }
    if (! detachAsked && now - firstFrame >= attachedSeconds)
    {
        detachAsked = true;
        return true;
    }
    return false;
}

void FrameProbe::write()
{
    report.replaceWithText ("vblank=" + juce::String (counts[verticalBlank])
                            + " watchdog=" + juce::String (counts[watchdog])
                            + " detached=" + juce::String (detached ? 1 : 0) + "\n");
}
} // namespace pelorbank::ui
