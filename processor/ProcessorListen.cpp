#include "processor/PelorbankAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::processor
{
namespace
{
// Unity follows the loudness difference with this time constant.
constexpr double unityGlideSeconds = 1.5;
constexpr double unityLimitDb = 24.0;

// Short-term readings at or below this are silence or not yet measured;
// they leave the Unity gain where it is.
constexpr double unityQuietLufs = -70.0;
} // namespace

void PelorbankAudioProcessor::editorOpened()
{
    // Nothing writes to the queue while no editor is counted, so emptying it
    // here cannot race with the audio thread; the new editor then sees only
    // frames completed after it opened.
    if (openEditorCount.load() == 0)
        meterFifo.clear();
    openEditorCount.fetch_add (1);
}

void PelorbankAudioProcessor::editorClosed()
{
    // An unmatched call must not drive the count below zero, which would stop
    // publication for every later editor.
    int before = openEditorCount.load();
    while (before > 0 && ! openEditorCount.compare_exchange_weak (before, before - 1))
    {
    }
    if (before <= 0)
        return;

    // "Delta" and "Codec" only make sense with the window to show them.
    if (before == 1 && listenMode() >= listenDelta)
        setListenMode (listenNormal);
}

int PelorbankAudioProcessor::alignedDryIndex (int chunkStart, int k) const noexcept
{
    // The ring is larger than latency + chunk, so adding its size keeps the
    // index positive without ever reaching a sample still to be read.
    return (chunkStart + k - engineLatency + dryMask + 1) & dryMask;
}

void PelorbankAudioProcessor::applyUnity (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const double x = inputMeter->shortTermLufs();
    const double y = outputMeter->shortTermLufs();

    double u = unityStateDb;
    if (x > unityQuietLufs && y > unityQuietLufs)
        u = std::clamp (x - y, -unityLimitDb, unityLimitDb);

    // Entering Unity starts at the target without a glide.
    if (! unitySeeded)
    {
        unityStateDb = u;
        unitySeeded = true;
    }

    const double a = std::exp (-numSamples / (unityGlideSeconds * sampleRate));
    const double next = unityStateDb + (1.0 - a) * (u - unityStateDb);

    // A ramp across the chunk, so the gain never steps inside it.
    const auto g0 = static_cast<float> (std::pow (10.0, unityStateDb / 20.0));
    const auto g1 = static_cast<float> (std::pow (10.0, next / 20.0));
    const float step = (g1 - g0) / static_cast<float> (numSamples);
    for (int k = 0; k < numSamples; ++k)
    {
        const float g = g0 + static_cast<float> (k + 1) * step;
        left[k] *= g;
        right[k] *= g;
    }

    unityStateDb = next;
    unityGainDb.store (static_cast<float> (next), std::memory_order_relaxed);
}

void PelorbankAudioProcessor::applyDelta (float* left, float* right, int numSamples, int chunkStart) noexcept
{
    // What the limiter took away, at the input's level: each output sample is
    // divided by the gain its input was driven with, as smoothed, so that a
    // move of DRIVE leaves nothing behind.
    for (int k = 0; k < numSamples; ++k)
    {
        const auto idx = static_cast<size_t> (alignedDryIndex (chunkStart, k));
        const float inv = 1.0f / outputDriveGains[static_cast<size_t> (k)];
        left[k] = dryLeft[idx] - inv * left[k];
        right[k] = dryRight[idx] - inv * right[k];
    }
}

void PelorbankAudioProcessor::applyBypassCrossfade (float* left, float* right, int numSamples,
                                                    int chunkStart) noexcept
{
    if (! (bypassMix > 0.0f || bypassTarget > 0.0f))
        return;

    for (int k = 0; k < numSamples; ++k)
    {
        if (bypassMix < bypassTarget)
            bypassMix = std::min (bypassMix + bypassStep, bypassTarget);
        else if (bypassMix > bypassTarget)
            bypassMix = std::max (bypassMix - bypassStep, bypassTarget);

        // The dry signal keeps the engine's latency, so bypass never moves the timing.
        const auto idx = static_cast<size_t> (alignedDryIndex (chunkStart, k));
        const float dl = dryLeft[idx];
        const float dr = dryRight[idx];

        if (bypassMix >= 1.0f)
        {
            left[k] = dl;
            right[k] = dr;
        }
        else if (bypassMix > 0.0f)
        {
            left[k] = bypassMix * dl + (1.0f - bypassMix) * left[k];
            right[k] = bypassMix * dr + (1.0f - bypassMix) * right[k];
        }
    }
}
} // namespace pelorbank::processor
