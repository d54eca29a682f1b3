#include "engine/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorbank::engine
{
namespace
{
// The detectors take finite samples only. Subnormal values pass: unlike the
// loudness, the true peak reports a tiny sample as the tiny peak it is.
inline double finiteOrZero (float v) noexcept
{
    // NaN fails the comparison and becomes 0 as well.
    return std::fabs (v) <= std::numeric_limits<float>::max() ? static_cast<double> (v) : 0.0;
}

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

    // Every sample goes through its detector, from the first after a reset
    // on: a detector answers 50 calls late, so early peaks arrive later
    // rather than never. The block's largest answer updates both maxima once.
    double blockPeak = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        TruePeakDetector8x& detector = detectors[c];
        const float* source = channels[c];
        double peak = 0.0;
        double p = 0.0;
        if (source == nullptr)
        {
            for (int i = 0; i < numSamples; ++i)
                if (detector.process (0.0, p) && p > peak)
                    peak = p;
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                if (detector.process (finiteOrZero (source[i]), p) && p > peak)
                    peak = p;
        }
        blockPeak = std::max (blockPeak, peak);
    }

    maxTruePeak = std::max (maxTruePeak, blockPeak);
    truePeakSinceTake = std::max (truePeakSinceTake, blockPeak);
}

void LoudnessMeter::reset() noexcept
{
    core.reset();
    detectors[0].reset();
    detectors[1].reset();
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
