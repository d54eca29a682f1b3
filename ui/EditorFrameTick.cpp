#include "ui/PelorbankAudioProcessorEditor.h"

#include "ui/DesignSpace.h"

#include <utility>

namespace pelorbank::ui
{
namespace
{
constexpr double firstFrameStep = 1.0 / 60.0;      // s; the first tick has no previous one
constexpr double reducedEffectsAbove = 0.02;       // s between frames; the 30 fps mode
constexpr float codecMarginShownAbove = 0.05f;     // dB
// A display whose refresh period equals the frame interval (80 Hz at 12.5 ms)
// delivers its frames a little early or late; without this slack every other
// frame would be dropped and the window would run at half the display's rate.
constexpr double frameTimingSlack = 0.001;         // s
} // namespace

int PelorbankAudioProcessorEditor::drainMeterFifo() noexcept
{
    // Positions are read once; the read position moves with one store after
    // the copy, so the audio thread never overwrites what is being copied.
    return door.popMeterFrames (meterScratch.data(), static_cast<int> (meterScratch.size()));
}

pelorbank::ui::LiveInputs PelorbankAudioProcessorEditor::readLiveInputs() const noexcept
{
    const auto published = door.readouts();
    pelorbank::ui::LiveInputs in;
    in.style = rawStyle != nullptr ? juce::roundToInt (rawStyle->load()) : 0;
    in.effectiveCeilingDb = published.effectiveCeilingDb;
    in.ceilingDb = rawCeiling != nullptr ? rawCeiling->load() : in.effectiveCeilingDb;
    in.targetLoudness = published.targetLoudness;
    in.integratedLufs = published.integratedLufs;
    in.truePeakHoldDb = published.truePeakHoldDb;
    in.listenMode = published.activeListenMode;
    in.reducedVisualEffects = frameInterval > reducedEffectsAbove;
    in.codecMarginActive = published.codecMarginDb > codecMarginShownAbove;
    in.bypassed = (rawBypass != nullptr && rawBypass->load() > 0.5f) || published.hostBypassedPublished;
    return in;
}

void PelorbankAudioProcessorEditor::frameTick (double now)
{
    // Any frame event counts for the watchdog, also one the throttle drops.
    watchdog.lastFrameSeconds = now;

    if (lastFrameTime >= 0.0 && frameInterval - frameTimingSlack > now - lastFrameTime)
        return;
    lastFrameTime = now;

    const double dt = lastTickTime < 0.0 ? firstFrameStep : now - lastTickTime;
    lastTickTime = now;

    const int frameSize = door.readouts().meterFrameSize;
    if (frameSize != seenMeterFrameSize)
    {
        seenMeterFrameSize = frameSize;
        liveLayer.clearHistory();
    }

    liveLayer.pushHistory (meterScratch.data(), drainMeterFifo());
    liveLayer.inputsChanged (readLiveInputs());

    if (! canvas.live.isValid())
    {
        requestRepaint (getLocalBounds()); // the next paint makes the canvas
        return;
    }

    bool needRender = liveLayer.advance (dt);

    face.grWindowMaxDb = liveLayer.visibleGainReductionMax();
    face.grMeterDb = liveLayer.meter (pelorbank::ui::LiveLayer::gainReductionMeter);

    dirtyRects.clear();

    if (std::exchange (face.panelToggled, false))
    {
        for (auto& item : face.items)
            if (item.bounds.intersects (face.panelArea()))
                item.valid = false;
        needRender = true;
    }

    if (face.paintedStyle != face.styleIndex())
    {
        face.renderStatic (canvas);
        liveLayer.markScaffoldDirty();
        needRender = true;
        requestRepaint (getLocalBounds());
    }

    face.update (canvas, dirtyRects);

    if (std::exchange (face.overlayDirty, false) || needRender)
    {
        renderLive();
        repaintDesignRect (pelorbank::ui::design::liveArea);
    }

    for (const auto& area : dirtyRects)
        repaintDesignRect (area);
}
} // namespace pelorbank::ui
