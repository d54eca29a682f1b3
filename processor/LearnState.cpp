#include "processor/LearnState.h"

#include "engine/EngineSettings.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::processor
{
namespace
{
constexpr double quietLufs = -69.0;        // below this a window says nothing about the drive
constexpr double noValue = -1.0e8;         // readouts at or below this were never measured
constexpr double reachedTolerance = 0.25;  // dB or LU
constexpr double expectedSlope = 0.8;      // loudness gained per dB of drive, before any fit
constexpr double minSlope = 0.15;
constexpr double maxSlope = 1.2;
constexpr double minFitSpread = 0.25;      // sum of squared drive spread needed to trust a fit
constexpr double maxDriveStep = 12.0;      // dB per move, except for the last window
constexpr double minDrive = 0.0;
constexpr double maxDrive = pelorbank::engine::maxDriveDb;
constexpr double noProgressDb = 0.01;
constexpr size_t lastFreeMove = 8;         // windows after which the move is only kept in range
constexpr size_t maxWindows = 9;

bool hasValue (double reading) noexcept
{
    return std::isfinite (reading) && reading > noValue;
}
} // namespace

void LearnState::reset (int32_t newKind, double newTarget, double startDrive)
{
    kind = newKind;
    target = newTarget;
    candidates.assign (1, startDrive);
    candidates.reserve (maxWindows + 1);
    results.clear();
    results.reserve (maxWindows + 1);
    bestDrive = startDrive;
    bestError = 1.0e9;
    inputEnergySum = 0.0;
    count = 0;
}

LearnDecision LearnState::evaluate (const LearnReadings& window)
{
    if (candidates.empty())
        candidates.push_back (bestDrive);

    const double last = candidates.back();
    const double in = window.inputLufs;
    const double out = window.outputLufs;

    // A reading the chosen quantity needs but that was never measured (the
    // no-value readout) would look like an enormous error; it counts as quiet.
    bool quiet = ! (std::isfinite (in) && std::isfinite (out)) || in < quietLufs || out < quietLufs;
    if (kind == targetShortTermMax)
        quiet = quiet || ! hasValue (window.peakShortTermLufs);
    else if (kind == targetPlr)
        quiet = quiet || ! hasValue (window.outputTruePeakDb);

    if (quiet)
        return { LearnOutcome::measureAgain, last };

    inputEnergySum += std::pow (10.0, in / 10.0);
    count += 1;
    const double meanIn = 10.0 * std::log10 (inputEnergySum / count); // power average over the valid windows

    double measured = out - in;
    double goal = target - meanIn;
    double slopeHint = expectedSlope;
    if (kind == targetShortTermMax)
    {
        measured = window.peakShortTermLufs - in;
    }
    else if (kind == targetPlr)
    {
        measured = window.outputTruePeakDb - out;
        goal = target;
        slopeHint = -expectedSlope; // more drive, less peak-to-loudness ratio
    }

    results.push_back (measured);
    const double error = goal - measured;

    if (std::abs (bestError) > std::abs (error))
    {
        bestError = error;
        bestDrive = last;
    }

    if (std::abs (error) <= reachedTolerance)
        return { LearnOutcome::reached, last };

    const size_t n = results.size();
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        mx += candidates[i];
        my += results[i];
    }
    mx /= static_cast<double> (n);
    my /= static_cast<double> (n);

    double sxx = 0.0, sxy = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        sxx += (candidates[i] - mx) * (candidates[i] - mx);
        sxy += (results[i] - my) * (candidates[i] - mx);
    }

    const bool fitted = sxx >= minFitSpread;
    double slope = fitted ? sxy / sxx : slopeHint;
    slope = slopeHint > 0.0 ? std::clamp (slope, minSlope, maxSlope) : std::clamp (slope, -maxSlope, -minSlope);

    const double next = (n >= 2 && fitted) ? (goal - my) / slope + mx : (goal - measured) / slope + last;

    if (n > lastFreeMove)
        return { LearnOutcome::gaveUp, bestDrive };

    if (n == lastFreeMove)
    {
        const double v = std::clamp (next, minDrive, maxDrive);
        candidates.push_back (v);
        return { LearnOutcome::measureAgain, v };
    }

    const double v = std::clamp (std::clamp (next, last - maxDriveStep, last + maxDriveStep), minDrive, maxDrive);
    if (std::abs (v - last) < noProgressDb)
        return { LearnOutcome::gaveUp, bestDrive };

    candidates.push_back (v);
    return { LearnOutcome::measureAgain, v };
}
} // namespace pelorbank::processor
