#pragma once

// The window tests open the window over a whole processor, as a host does.
#include "processor/PelorbankAudioProcessor.h"
#include "ui/PelorbankAudioProcessorEditor.h"

// Lets the window tests drive the frame drivers and look at the canvas.
struct EditorTestProbe
{
    pelorbank::ui::PelorbankAudioProcessorEditor& editor;

    pelorbank::ui::EditorCanvas& canvas() { return editor.canvas; }
    pelorbank::ui::LiveLayer& liveLayer() { return editor.liveLayer; }
    pelorbank::ui::Face& face() { return editor.face; }
    corvane::ui::FrameWatchdog& watchdog() { return editor.watchdog; }
    double& frameInterval() { return editor.frameInterval; }
    double lastFrameTime() const { return editor.lastFrameTime; }
    double lastTickTime() const { return editor.lastTickTime; }
    const std::vector<juce::Rectangle<float>>& dirtyRects() const { return editor.dirtyRects; }
    bool hasTooltipWindow() const { return editor.tooltips.window != nullptr; }
    bool vblankAttached() { return ! editor.vblank.isEmpty(); }
    void detachVBlank() { editor.vblank = juce::VBlankAttachment(); }
    auto& updateRecheck() { return editor.updateRecheck; }
    bool& hasUpdateService() { return editor.hasUpdateService; }

    int takeRepaintRequests()
    {
        const int n = editor.repaintRequests;
        editor.repaintRequests = 0;
        editor.repaintedArea = {};
        return n;
    }
    juce::Rectangle<int> repaintedArea() const { return editor.repaintedArea; }
};
