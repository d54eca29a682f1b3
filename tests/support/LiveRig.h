/*
 * Builds a live layer over its own canvas, sized as the 1040 by 640 design times a scale, and
 * drives it in the order of a frame tick: frames pushed to history, inputs handed over, time
 * advanced, then a render. Pixel reads map design units to pixels by flooring. liveFrame makes one
 * meter frame from decibel values; programmeFrame and programme make a run of moving,
 * programme-like frames.
 */
#pragma once

#include "support/LiveLayerProbe.h"

#include <cmath>
#include <vector>

// A live layer on its own canvas, fed meter frames and rendered as the frame
// tick would, with pixels read back in design units.
struct LiveRig
{
    pelorbank::ui::EditorCanvas canvas;
    pelorbank::ui::LiveLayer layer;
    // Declared after layer, so it binds to the layer this rig owns.
    LiveLayerProbe probe { layer };
    pelorbank::ui::LiveInputs inputs;

    explicit LiveRig (float scale, bool reducedEffects = false)
    {
        canvas.width = static_cast<int> (std::lround (1040.0f * scale));
        canvas.height = static_cast<int> (std::lround (640.0f * scale));
        // Scale comes back from the rounded width so pixel reads match the canvas built: at 0.333
        // the width rounds from 346.32 to 346, giving a scale of about 0.3327.
        canvas.scale = static_cast<float> (canvas.width) / 1040.0f;
        canvas.background = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true, juce::SoftwareImageType());
        canvas.live = juce::Image (juce::Image::ARGB, canvas.width, canvas.height, true, juce::SoftwareImageType());
        inputs.reducedVisualEffects = reducedEffects;
        layer.inputsChanged (inputs);
        layer.resize (canvas);
    }

    void push (const std::vector<pelorbank::processor::MeterFrame>& frames)
    {
        // Frames go in chunks of at most 2048: 5000 frames push as 2048, 2048 and 904.
        for (size_t i = 0; i < frames.size(); i += 2048)
            layer.pushHistory (frames.data() + i, static_cast<int> (std::min<size_t> (2048, frames.size() - i)));
    }

    void setInputs (const pelorbank::ui::LiveInputs& next)
    {
        inputs = next;
        layer.inputsChanged (inputs);
    }

    // One frame tick: new frames, then ballistics, scroll and a render.
    void tick (const std::vector<pelorbank::processor::MeterFrame>& frames, double dt = 1.0 / 60.0)
    {
        push (frames);
        layer.inputsChanged (inputs);
        layer.advance (dt);
        layer.render (canvas);
    }

    juce::Point<int> pixelAt (float x, float y) const
    {
        return { static_cast<int> (std::floor (x * canvas.scale)), static_cast<int> (std::floor (y * canvas.scale)) };
    }
    juce::Colour live (float x, float y) const
    {
        const auto p = pixelAt (x, y);
        return canvas.live.getPixelAt (p.x, p.y);
    }
    juce::Colour background (float x, float y) const
    {
        const auto p = pixelAt (x, y);
        return canvas.background.getPixelAt (p.x, p.y);
    }
};

// One meter frame with a peak and mean square in dB, a gain reduction and loudness.
inline pelorbank::processor::MeterFrame liveFrame (float peakDb, float gainReduction = 0.0f, float shortTerm = -200.0f,
                             float unitReduction = 0.0f, float rmsDb = -200.0f)
{
    pelorbank::processor::MeterFrame f;
    // Peak dB is an amplitude ratio, so divided by 20: -6 dB gives about 0.501.
    const float peak = std::pow (10.0f, peakDb / 20.0f);
    f.outputPeak = f.leftPeak = f.rightPeak = peak;
    // Mean square is a power, so divided by 10; the default -200 dB gives 1e-20.
    const float ms = std::pow (10.0f, rmsDb / 10.0f);
    f.meanSquare = f.leftMeanSquare = f.rightMeanSquare = ms;
    f.gainReduction = gainReduction;
    f.unitReduction = unitReduction;
    f.shortTermLufs = shortTerm;
    f.momentaryLufs = shortTerm;
    return f;
}

// A programme-like stream: moving levels, gain reduction with transients, a slow loudness.
inline pelorbank::processor::MeterFrame programmeFrame (long i)
{
    // t grows by 1 every 187.5 frames.
    const float t = static_cast<float> (i) / 187.5f;
    const float peakDb = -4.0f + 3.0f * std::sin (1.3f * t) * std::sin (7.0f * t);
    // Lies between 0 and 13: the first part swings from 0 to 8, and the eighth power of a sine
    // stays near zero except near its peaks, adding short bumps of up to 5.
    const float gr = std::max (0.0f, 4.0f + 4.0f * std::sin (0.9f * t) + 5.0f * std::pow (std::sin (11.0f * t), 8.0f));
    // Unit reduction is 0.6 of the gain reduction, the mean square sits 5 dB under the peak, and
    // loudness drifts between -11 and -7.
    return liveFrame (peakDb, gr, -9.0f + 2.0f * std::sin (0.5f * t), 0.6f * gr, peakDb - 5.0f);
}

inline std::vector<pelorbank::processor::MeterFrame> programme (long from, long count)
{
    std::vector<pelorbank::processor::MeterFrame> frames;
    for (long i = 0; i < count; ++i)
        frames.push_back (programmeFrame (from + i));
    return frames;
}
