#include "engine/BassPeriodDetector.h"
#include "engine/SampleRates.h"

#include "engine/DspPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pelorbank::engine
{
namespace
{
// 2 pi x 120: the two cascaded one-poles sit at 120 Hz.
constexpr double lowpassRadiansPerSecond = 753.9822368615503;

// The full-band envelope follows the input over 50 ms.
constexpr double fullEnvelopeSeconds = 0.05;

// Bass envelope: the attack is never shorter than 50 ms; the release is
// 20 ms after a longer attack, else 50 ms.
constexpr double shortestAttackMs = 50.0;
constexpr double releaseAfterLongAttackMs = 20.0;

// Crossing threshold: 5 % of the bass envelope either side of zero.
constexpr double crossingShare = 0.05;

// Periods between 150 Hz and 20 Hz count.
constexpr double highestBassHz = 150.0;
constexpr double lowestBassHz = 20.0;

// A period agrees with its predecessor within 12 %.
constexpr int64_t agreementPercent = 12;

// Hold = 0.575 of a period, as 23/40 in integers: 800 samples give exactly
// 460, where a double product (459.99999999999994) would truncate to 459.
constexpr int64_t holdNumerator = 23;
constexpr int64_t holdDenominator = 40;

// The bass dominates unless a quarter of the full envelope exceeds it.
constexpr double dominanceShare = 0.25;

// A lower hold waits this many samples per one-sample step down.
constexpr int32_t stepDownDelay = 8;

constexpr int32_t defaultMaxHold = 4800; // 100 ms at 48 kHz

inline double msToSamples (double ms, double sampleRate) noexcept { return ms * 0.001 * sampleRate; }
} // namespace

BassPeriodDetector::BassPeriodDetector() noexcept
{
    reset (fallbackRate, defaultMaxHold);
}

void BassPeriodDetector::reset (double newSampleRate, int32_t maxHoldLength) noexcept
{
    // A rate that is not a positive finite number is taken as 48 kHz.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : fallbackRate;
    lowpassCoefficient = onePoleCoefficient (sampleRate / lowpassRadiansPerSecond);
    fullCoefficient = onePoleCoefficient (fullEnvelopeSeconds * sampleRate);

    const auto truncatedPeriod = [this] (double hz)
    {
        return static_cast<int32_t> (std::min (sampleRate / hz, static_cast<double> (std::numeric_limits<int32_t>::max() - 2)));
    };
    shortestPeriod = truncatedPeriod (highestBassHz);
    longestPeriod = truncatedPeriod (lowestBassHz);

    setEnvelopeTimes (envelopeTimeMs); // the last time given, at the new rate

    lowpass1 = lowpass2 = 0.0;
    bassEnvelope = fullEnvelope = 0.0;
    armed = false;
    // No crossing seen yet: the first one starts a period rather than
    // ending one measured from the reset.
    samplesSinceCrossing = longestPeriod + 1;
    decreaseCount = 0;
    decreaseDelay = stepDownDelay;
    consistent = 0;
    lastPeriodSamples = 0;
    output = candidate = defaultHoldSamples;
    holdCapSamples = std::max (0, maxHoldLength);
}

void BassPeriodDetector::setEnvelopeTimes (double attackMs) noexcept
{
    envelopeTimeMs = attackMs;
    // Written so that NaN takes the short times.
    const bool longAttack = attackMs > shortestAttackMs;
    bassAttack = onePoleCoefficient (msToSamples (longAttack ? attackMs : shortestAttackMs, sampleRate));
    bassRelease = onePoleCoefficient (msToSamples (longAttack ? releaseAfterLongAttackMs : shortestAttackMs, sampleRate));
}

void BassPeriodDetector::setDefaultHold (int32_t samples) noexcept { defaultHoldSamples = std::max (0, samples); }
void BassPeriodDetector::setHoldCap (int32_t samples) noexcept { holdCapSamples = std::max (0, samples); }
void BassPeriodDetector::setLockPeriods (int32_t periods) noexcept { lockPeriodCount = std::max (0, periods); }

int32_t BassPeriodDetector::process (double x) noexcept
{
    if (! (std::fabs (x) <= std::numeric_limits<double>::max())) // NaN too
        x = 0.0;

    lowpass1 += (x - lowpass1) * lowpassCoefficient;
    lowpass2 += (lowpass1 - lowpass2) * lowpassCoefficient;
    const double b = lowpass2;
    const double magnitude = std::fabs (b);

    fullEnvelope += (std::fabs (x) - fullEnvelope) * fullCoefficient;
    bassEnvelope += (magnitude - bassEnvelope) * (magnitude > bassEnvelope ? bassAttack : bassRelease);
    const double threshold = crossingShare * bassEnvelope;

    // Counts this sample, and stops one past the longest period.
    if (samplesSinceCrossing <= longestPeriod)
        ++samplesSinceCrossing;
    int32_t n = samplesSinceCrossing;

    if (b < -threshold)
        armed = true;

    // An upward crossing after a negative excursion ends one full cycle.
    if (armed && b > threshold)
    {
        armed = false;

        if (n < shortestPeriod || n > longestPeriod)
        {
            // No bass period: the hold found for an earlier one must not
            // outlive it, whatever plays now.
            consistent = 0;
            lastPeriodSamples = 0;
            candidate = defaultHoldSamples;
        }
        else
        {
            const int64_t last = lastPeriodSamples;
            const bool agrees = last > 0 && std::llabs (n - last) * 100 <= last * agreementPercent;
            consistent = agrees ? std::min (consistent, std::numeric_limits<int32_t>::max() - 1) + 1 : 0;
            lastPeriodSamples = n;
            candidate = (lockPeriodCount != 0 && consistent < lockPeriodCount)
                ? defaultHoldSamples
                : static_cast<int32_t> (static_cast<int64_t> (n) * holdNumerator / holdDenominator);
        }

        samplesSinceCrossing = 0;
        n = 0;
    }

    int32_t target;
    if (n > longestPeriod) // no crossing for a whole lowest period
    {
        candidate = defaultHoldSamples;
        consistent = 0;
        lastPeriodSamples = 0;
        target = defaultHoldSamples;
    }
    else
    {
        target = candidate;
    }

    int32_t result = std::max (target, defaultHoldSamples);
    if (fullEnvelope * dominanceShare > bassEnvelope) // the bass does not dominate
    {
        candidate = defaultHoldSamples;
        result = defaultHoldSamples;
    }

    // The cap bounds every hold, a default above it included.
    result = std::min (result, holdCapSamples);

    if (result < output)
    {
        if (++decreaseCount < decreaseDelay)
            return output;
        result = output - 1;
    }

    output = result;
    decreaseCount = 0;
    return result;
}
} // namespace pelorbank::engine
