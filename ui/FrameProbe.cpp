#include "ui/FrameProbe.h"

#include <cstdlib>

namespace pelorbank::ui
{
namespace
{
// The vertical blank is dropped after a second and at least this many of its
// frames, so that a slow build (a sanitizer's) only takes longer to get there.
constexpr double attachedSeconds = 1.0;
constexpr std::int64_t attachedFrames = 20;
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
    if (! detachAsked && now - firstFrame >= attachedSeconds && counts[verticalBlank] >= attachedFrames)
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
