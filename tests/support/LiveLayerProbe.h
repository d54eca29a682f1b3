/*
 * Gives tests reference access to a live layer's scroll, flag, meter, geometry and ring state: the
 * accessors that return non-const references let a test set that state before the layer next runs,
 * the const ones only read it. The probe holds a reference, so the layer must outlive it.
 */
#pragma once

#include "ui/paint/LiveLayer.h"

// Lets the tests read and set the live layer's scroll and flag state.
struct LiveLayerProbe
{
    pelorbank::ui::LiveLayer& layer;

    double& scrollPosition() { return layer.scrollPosition; }
    double arrivalRate() const { return layer.arrivalRate; }
    double entriesPerColumn() const { return layer.entriesPerColumn; }
    std::int64_t rightColumn() const { return layer.rightColumn; }
    bool& scaffoldDirty() { return layer.scaffoldDirty; }
    bool& restart() { return layer.restart; }
    bool& dynamicDirty() { return layer.dynamicDirty; }
    double holdTime() const { return layer.holdTime; }
    // Nothing checks i; it must index an existing meter.
    float& meter (int i) { return layer.meters[static_cast<size_t> (i)]; }
    juce::Rectangle<int> graphRect() const { return layer.graphRect; }
    int ringWidth() const { return layer.ringWidth; }
    int glowStep() const { return layer.glowStep; }
    int glowRows() const { return layer.glowRows; }
    const std::vector<float>& kernel() const { return layer.kernel; }
    std::int64_t& firstValidColumn() { return layer.firstValidColumn; }
    std::int64_t& nextColumn() { return layer.nextColumn; }
    std::vector<std::uint32_t>& ringImage() { return layer.ringImage; }

    // Lowers all three flags together, so a test can then see which of them a later call raises.
    void clearFlags()
    {
        layer.scaffoldDirty = layer.restart = layer.dynamicDirty = false;
    }
};
