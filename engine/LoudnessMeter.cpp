#include "engine/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::engine
{
namespace
{
inline double orNoResult (double value) noexcept
{
    return std::isfinite (value) ? value : LoudnessMeter::noResult;
}
} // namespace

void LoudnessMeter::Deleter::operator() (LoudnessMeter* meter) const noexcept { destroy (meter); }

LoudnessMeter::Owner LoudnessMeter::create() { return Owner (new LoudnessMeter()); }

void LoudnessMeter::destroy (LoudnessMeter* meter) noexcept { delete meter; }

// The core starts inert and the detectors start reset.
LoudnessMeter::LoudnessMeter() = default;

bool LoudnessMeter::prepare (double sampleRate)
{
    const bool ok = core.prepare (sampleRate, 2, nullptr, listCapacity);

    // A failed core prepare keeps the last measurement readable; the meter
    // must not report loudness of a stream it was not prepared for.
    reset();
    return ok;
}

void LoudnessMeter::process (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const float* const channels[2] = { left, right };
    core.process (channels, numSamples);

    if (! measuringTruePeak)
        return;

    // Every sample goes through the detector, from the first after a reset
    // on: it answers 50 calls late, so early peaks arrive later rather than
    // never. It reads a null channel as silence and non-finite samples as 0
    // (subnormals pass: unlike the loudness, the true peak reports a tiny
    // sample as the tiny peak it is). The block's largest answer updates
    // both maxima once.
    const StereoTruePeakDetector8x::Peaks peaks = detectors.processBlock (left, right, numSamples);
    const double blockPeak = std::max (peaks.left, peaks.right);

    maxTruePeak = std::max (maxTruePeak, blockPeak);
    truePeakSinceTake = std::max (truePeakSinceTake, blockPeak);
}

void LoudnessMeter::reset() noexcept
{
    core.reset();
    detectors.reset();
    maxTruePeak = 0.0;
    truePeakSinceTake = 0.0;
}

void LoudnessMeter::setTruePeakMeasured (bool measured) noexcept
{
    if (measured == measuringTruePeak)
        return;
    measuringTruePeak = measured;
    detectors.reset();
    maxTruePeak = 0.0;
    truePeakSinceTake = 0.0;
}

double LoudnessMeter::integratedLufs() const noexcept { return orNoResult (core.integratedLufs()); }

double LoudnessMeter::loudnessRange() noexcept
{
    const double range = core.loudnessRange();
    return std::isfinite (range) ? range : 0.0;
}

double LoudnessMeter::momentaryLufs() const noexcept { return orNoResult (energyToLufs (core.momentaryEnergy)); }

double LoudnessMeter::shortTermLufs() const noexcept { return orNoResult (energyToLufs (core.shortTermEnergy)); }

double LoudnessMeter::takeTruePeak() noexcept
{
    const double peak = truePeakSinceTake;
    truePeakSinceTake = 0.0;
    return peak;
}

double LoudnessMeter::maxTruePeakDb() const noexcept
{
    return maxTruePeak > 0.0 ? linearToDb (maxTruePeak) : noResult;
}
} // namespace pelorbank::engine
