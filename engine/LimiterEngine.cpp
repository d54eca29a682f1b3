#include "engine/LimiterEngine.h"

#include "engine/DspPrimitives.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace pelorbank::engine
{
namespace
{
// Magnitudes below the smallest normal float are treated as silence.
constexpr double smallestNormalFloat = 1.1754943508222875e-38;

// Entries of the ceiling ring at the usual rates.
constexpr int64_t minimumCeilingRingSize = 8192;

inline double cleanInput (double x) noexcept
{
    const double magnitude = std::fabs (x);
    // NaN fails both comparisons and so becomes 0 too.
    if (! (magnitude >= smallestNormalFloat && magnitude <= static_cast<double> (std::numeric_limits<float>::max())))
        return 0.0;
    return x;
}

// The largest float that does not exceed the ceiling: the clamp must never
// round a sample above it.
inline float floatAtOrBelow (double ceiling) noexcept
{
    auto f = static_cast<float> (ceiling);
    if (static_cast<double> (f) > ceiling)
        f = std::nextafter (f, 0.0f);
    return f;
}

inline float clampToCeiling (float x, float limit) noexcept
{
    // Written so that a NaN also ends up inside the limits.
    if (! (x <= limit))
        x = limit;
    else if (x < -limit)
        x = -limit;

    constexpr float smallestNormal = std::numeric_limits<float>::min();
    if (x > -smallestNormal && x < smallestNormal)
        x = 0.0f;
    return x;
}
} // namespace

void LimiterEngine::Deleter::operator() (LimiterEngine* engine) const noexcept { destroy (engine); }

LimiterEngine::Owner LimiterEngine::create() { return Owner (new LimiterEngine()); }

void LimiterEngine::destroy (LimiterEngine* engine) noexcept { delete engine; }

LimiterEngine::LimiterEngine()
{
    sampleRate = 48000.0;
    truePeakMode = settings.truePeak;
}

LimiterEngine::~LimiterEngine() = default;

void LimiterEngine::prepare (double newSampleRate, const EngineSettings& newSettings)
{
    settings = newSettings;
    truePeakMode = settings.truePeak;
    lowSplitHz = settings.lowSplitHz;
    midSplitHz = settings.midSplitHz;
    bassSplitHz = settings.bassSplitHz;
    live = settings.live;

    // A rate that is not a positive finite number leaves a silent engine.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;

    totalLatency = 0;

    smoothingCoefficient = onePoleCoefficient (0.02 * sampleRate);

    int64_t ringSize = minimumCeilingRingSize;
    while (ringSize < static_cast<int64_t> (totalLatency) + 2)
        ringSize *= 2;
    ceilingRing.assign (static_cast<size_t> (ringSize), 1.0);
    ceilingMask = ringSize - 1;
    prepared = true;
    reset();
}

void LimiterEngine::setSettings (const EngineSettings& newSettings) noexcept
{
    settings = newSettings;
    // Structural fields change only at prepare.
    settings.truePeak = truePeakMode;
    settings.lowSplitHz = lowSplitHz;
    settings.midSplitHz = midSplitHz;
    settings.bassSplitHz = bassSplitHz;
    settings.live = live;

    updateCoefficients();
}

void LimiterEngine::reset() noexcept
{
    codecFactor = 1.0;
    unitReduction = 0.0;
    snapToSettings();

    if (! ceilingRing.empty())
        std::fill (ceilingRing.begin(), ceilingRing.end(), dbToGain (smoothedCeilingDb));
    sampleCount = 0;
}

double LimiterEngine::targetCeilingDb() const noexcept
{
    const double margin = settings.codecMarginAuto ? codecFactor * settings.codecMarginScaleDb : 0.0;
    const double liveAllowance = live ? 0.05 : 0.0; // Live gives up 0.05 dB for its shorter look-ahead
    return settings.ceilingDb - margin - liveAllowance;
}

void LimiterEngine::snapToSettings() noexcept
{
    smoothedDriveDb = settings.driveDb;
    smoothedCeilingDb = targetCeilingDb();
    updateCoefficients();
}

void LimiterEngine::updateCoefficients() noexcept {}

double LimiterEngine::codecMarginDb() const noexcept
{
    return settings.codecMarginAuto ? codecFactor * settings.codecMarginScaleDb : 0.0;
}

double LimiterEngine::effectiveCeilingDb() const noexcept
{
    return prepared ? smoothedCeilingDb : -1.0;
}

void LimiterEngine::processSample (double inLeft, double inRight, double& outLeft, double& outRight, double& gainReductionDb) noexcept
{
    const double c = smoothingCoefficient;
    smoothedDriveDb += c * (settings.driveDb - smoothedDriveDb);
    smoothedCeilingDb += c * (targetCeilingDb() - smoothedCeilingDb);

    const int64_t n = sampleCount++;
    ceilingRing[static_cast<size_t> (n & ceilingMask)] = dbToGain (smoothedCeilingDb);

    const double driveGain = dbToGain (smoothedDriveDb);
    outLeft = cleanInput (inLeft) * driveGain;
    outRight = cleanInput (inRight) * driveGain;
    gainReductionDb = 0.0;
}

void LimiterEngine::processBlock (float* left, float* right, int32_t numSamples, BlockStats* stats) noexcept
{
    double maxGainReduction = 0.0;
    double maxUnitReduction = 0.0;

    if (prepared && left != nullptr && right != nullptr)
    {
        for (int32_t i = 0; i < numSamples; ++i)
        {
            double outLeft = 0.0, outRight = 0.0, reduction = 0.0;
            processSample (left[i], right[i], outLeft, outRight, reduction);

            const int64_t entered = std::max<int64_t> (0, sampleCount - totalLatency - 1);
            const float limit = floatAtOrBelow (ceilingRing[static_cast<size_t> (entered & ceilingMask)]);

            left[i] = clampToCeiling (static_cast<float> (outLeft), limit);
            right[i] = clampToCeiling (static_cast<float> (outRight), limit);

            maxGainReduction = std::max (maxGainReduction, reduction);
            maxUnitReduction = std::max (maxUnitReduction, unitReduction);
        }
    }
    else if (left != nullptr && right != nullptr)
    {
        // An unprepared engine has no sized buffers: it outputs silence.
        std::fill (left, left + std::max (0, numSamples), 0.0f);
        std::fill (right, right + std::max (0, numSamples), 0.0f);
    }

    if (stats != nullptr)
    {
        stats->maxGainReduction = maxGainReduction;
        stats->maxUnitReduction = maxUnitReduction;
    }
}
} // namespace pelorbank::engine
