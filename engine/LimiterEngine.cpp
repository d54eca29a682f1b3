#include "engine/LimiterEngine.h"
#include "engine/GainLink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pelorbank::engine
{
namespace
{
// Entries of the ceiling ring at the usual rates.
constexpr int64_t minimumCeilingRingSize = 8192;

// The highest rate of audio interfaces and of the loudness core.
constexpr double highestSampleRate = 768000.0;

// Magnitudes below the smallest normal float are treated as silence.
constexpr double smallestNormalFloat = 1.1754943508222875e-38;

// Live quality gives up 0.05 dB of ceiling for its much shorter look-ahead.
constexpr double liveCeilingAllowanceDb = 0.05;

// The codec margin is in full force above this short-term loudness...
constexpr double codecFullLufs = -14.0;
// ...and gone below this one.
constexpr double codecNoneLufs = -16.0;

// Floor of a clip threshold, so a silent ceiling never divides by zero.
constexpr double minimumThreshold = 1.0e-9;

// No band of the pre-limiter gives up more than 15/16 of itself.
constexpr double preLimitMaxShare = 0.9375;
constexpr double preLimitMinGain = 0.0625;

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

    // One test on the magnitude: a test per side would branch on the sign,
    // which audio flips at random.
    constexpr float smallestNormal = std::numeric_limits<float>::min();
    if (std::fabs (x) < smallestNormal)
        x = 0.0f;
    return x;
}

inline double toggleTowards (double value, bool on, double step) noexcept
{
    return on ? std::min (1.0, value + step) : std::max (0.0, value - step);
}

inline bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}
} // namespace

void LimiterEngine::LinkMemo::link (double& a, double& b, double amount) noexcept
{
    linkGainPair (a, b, amount, largerDbMemo, smallerDbMemo, gainMemo);
}

void LimiterEngine::Deleter::operator() (LimiterEngine* engine) const noexcept { destroy (engine); }

LimiterEngine::Owner LimiterEngine::create() { return Owner (new LimiterEngine()); }

void LimiterEngine::destroy (LimiterEngine* engine) noexcept { delete engine; }

LimiterEngine::LimiterEngine()
{
    truePeakMode = settings.truePeak;
    clipper.prepare (sampleRate, 0.0, 0.0, 0.0);
}

LimiterEngine::~LimiterEngine() = default;

int32_t LimiterEngine::samplesFor (double ms) const noexcept
{
    const double samples = std::floor (ms * 0.001 * sampleRate + 0.5);
    if (! (samples > 0.0))
        return 0;
    return samples >= 1.0e9 ? 1000000000 : static_cast<int32_t> (samples);
}

int32_t LimiterEngine::lookAheadFor (double attackMs) const noexcept
{
    // The attack in samples, at least one and no more than prepare made room for.
    const double wanted = std::floor (attackMs * 0.001 * sampleRate + 0.5);
    return std::max (1, wanted >= static_cast<double> (lookAheadCapacity) ? lookAheadCapacity
                                                                          : (wanted >= 1.0 ? static_cast<int32_t> (wanted) : 1));
}

double LimiterEngine::coefficientFor (double ms) const noexcept { return onePoleCoefficient (ms * 0.001 * sampleRate); }

inline double LimiterEngine::ceilingAt (int64_t sample) const noexcept
{
    return ceilingRing[static_cast<size_t> (std::max<int64_t> (0, sample) & ceilingMask)];
}

inline double LimiterEngine::driveGainAt (int64_t sample) const noexcept
{
    return driveRing[static_cast<size_t> (std::max<int64_t> (0, sample) & ceilingMask)];
}

void LimiterEngine::prepare (double newSampleRate, const EngineSettings& newSettings)
{
    settings = newSettings;
    clampToRanges (settings);
    truePeakMode = settings.truePeak;

    // A rate that is not a positive finite number is treated as the default
    // rate; the processor never prepares with one. Above the highest rate
    // every buffer would grow with it.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? std::min (newSampleRate, highestSampleRate)
                                                                         : 48000.0;
    const double fs = sampleRate;

    lookAheadCapacity = std::max (1, samplesFor (std::max (settings.attackMs, settings.minLookAheadMs)));
    maxHoldLength = std::max (1, samplesFor (100.0));
    settings.lowSplitHz = std::min (settings.lowSplitHz, 0.5 * fs);
    settings.midSplitHz = std::min (settings.midSplitHz, 0.5 * fs);
    settings.bassSplitHz = std::min (settings.bassSplitHz, 0.5 * fs);
    lowSplitHz = settings.lowSplitHz;
    midSplitHz = settings.midSplitHz;
    bassSplitHz = settings.bassSplitHz;

    wideLink = linkGainRunWideSupported();
    clipper.prepare (fs, lowSplitHz, midSplitHz, bassSplitHz);
    clipperLatency = clipper.latency();
    clipper.prepareSecondHalfState (savedClipper);
    guesses = {};

    loudness.prepare (fs, 2, nullptr, 0);
    codecCoefficient = onePoleCoefficient (fs);

    preLimitLength = std::max (1, samplesFor (3.0));
    live = settings.live;
    SmoothingUnit::preparePair (preLimitUnits[0], preLimitUnits[1], preLimitLength, maxHoldLength);
    preLimitLatency = live ? 0 : std::max (0, preLimitLength - 1);
    preLimitDelay.prepare (preLimitLatency);

    detectorLatency = truePeakMode ? detectors.readyAfter() : 0;
    audioDelay.prepare (detectorLatency);
    lowBandDelay.prepare (detectorLatency + preLimitLatency);

    SmoothingUnit::preparePair (gainComputers[0], gainComputers[1], lookAheadCapacity, maxHoldLength);
    gainLatency = std::max (0, lookAheadCapacity - 1);
    containLowpass.prepare (fs, true);
    containDelay.prepare (containLowpass.delay());
    lowpassLatency = live ? 0 : containLowpass.delay();

    if (truePeakMode)
        ceilingStage.prepare (fs);
    ceilingStageLatency = truePeakMode ? ceilingStage.latencySamples() : 0;

    totalLatency = ceilingStageLatency + detectorLatency + lowpassLatency + gainLatency + preLimitLatency + clipperLatency;

    smoothingCoefficient = onePoleCoefficient (0.02 * fs);
    toggleStep = 1.0 / std::max (1.0, 0.02 * fs);
    bassLockCoefficient = onePoleCoefficient (0.005 * fs);

    // processBlock writes a chunk's ceilings before the later stages read
    // theirs, so the ring also covers a chunk beyond the latency.
    int64_t ringSize = minimumCeilingRingSize;
    while (ringSize < static_cast<int64_t> (totalLatency) + chunkSize + 2)
        ringSize *= 2;
    ceilingRing.assign (static_cast<size_t> (ringSize), 1.0);
    driveRing.assign (static_cast<size_t> (ringSize), 1.0);
    ceilingMask = ringSize - 1;

    prepared = true;
    reset();
}

LimiterEngine::StageLatencies LimiterEngine::stageLatencies() const noexcept
{
    return { clipperLatency, preLimitLatency, detectorLatency, gainLatency, lowpassLatency, ceilingStageLatency };
}

void LimiterEngine::setSettings (const EngineSettings& newSettings) noexcept
{
    EngineSettings next = newSettings;
    clampToRanges (next);
    const bool changed = next.attackMs != settings.attackMs || next.stageCount != settings.stageCount;

    settings = next;
    // Structural fields change only at prepare.
    settings.truePeak = truePeakMode;
    settings.lowSplitHz = lowSplitHz;
    settings.midSplitHz = midSplitHz;
    settings.bassSplitHz = bassSplitHz;
    settings.live = live;

    updateCoefficients();

    if (changed)
    {
        activeLookAhead = lookAheadFor (settings.attackMs);
        stageCount = settings.stageCount;

        if (transitionActive)
            transitionPending = true;
        else
            beginLookAheadTransition();
    }
}

void LimiterEngine::beginLookAheadTransition() noexcept
{
    // The idle unit has not been running: give it the active unit's state,
    // which is what it would hold had it run alongside, then let it take the
    // new look-ahead and fade it in.
    auto& incoming = gainComputers[static_cast<size_t> (1 - activeUnit)];
    incoming = gainComputers[static_cast<size_t> (activeUnit)];
    incoming.configure (activeLookAhead, stageCount, &smoothingWeights (stageCount));

    transitionActive = true;
    transitionPending = false;
    crossfade = 0.0;
}

void LimiterEngine::endLookAheadTransition() noexcept
{
    crossfade = 0.0;
    activeUnit = 1 - activeUnit;
    transitionActive = false;

    if (transitionPending)
        beginLookAheadTransition();
}

void LimiterEngine::reset() noexcept
{
    audioDelay.reset();
    lowBandDelay.reset();
    preLimitDelay.reset();
    containLowpass.reset();
    containDelay.reset();
    lowEnvelope = peakEnvelope = 0.0;
    detectors.reset();

    gainComputers[0].reset();
    gainComputers[1].reset();
    clipper.reset();
    SmoothingUnit::resetPair (preLimitUnits[0], preLimitUnits[1], preLimitEnvelope);
    bassLockEnvelope = 0.0;
    if (truePeakMode)
        ceilingStage.reset();
    loudness.reset();

    codecFactor = 1.0;
    codecSamples = 0;
    codecActive = false;

    bassDetector.reset (sampleRate, maxHoldLength);
    activeUnit = 0;
    unitReduction = 0.0;
    clipperRelax = 0.0;

    snapToSettings();

    if (! ceilingRing.empty())
        std::fill (ceilingRing.begin(), ceilingRing.end(), dbToGain (smoothedCeilingDb));
    if (! driveRing.empty())
        std::fill (driveRing.begin(), driveRing.end(), dbToGain (smoothedDriveDb));
    sampleCount = 0;
}

double LimiterEngine::targetCeilingDb() const noexcept
{
    const double margin = settings.codecMarginAuto ? codecFactor * settings.codecMarginScaleDb : 0.0;
    return settings.ceilingDb - margin - (live ? liveCeilingAllowanceDb : 0.0);
}

void LimiterEngine::snapToSettings() noexcept
{
    smoothedDriveDb = settings.driveDb;
    smoothedCeilingDb = targetCeilingDb();
    smoothedClipOffsetDb = settings.clipOffsetDb;
    smoothedSlowScale = settings.slowScale;
    smoothedKnee = settings.clipKnee;
    smoothedCorrectionLink = settings.correctionLink;
    smoothedLowSubtract = settings.lowSubtract;
    smoothedLowOffsetDb = settings.lowClipOffsetDb;

    lowMixToggle = settings.lowMixOn ? 1.0 : 0.0;
    correctionMixToggle = settings.correctionOn ? 1.0 : 0.0;
    containMixToggle = settings.contain ? 1.0 : 0.0;

    updateCoefficients();

    activeLookAhead = lookAheadFor (settings.attackMs);
    stageCount = settings.stageCount;

    SmoothingUnit::configurePair (gainComputers[0], gainComputers[1], activeLookAhead, stageCount,
                                  &smoothingWeights (stageCount));
    SmoothingUnit::configurePair (preLimitUnits[0], preLimitUnits[1], std::min (activeLookAhead, preLimitLength),
                                  stageCount, &smoothingWeights (stageCount));

    preLimitMix = settings.preLimitOn ? 1.0 : 0.0;
    preLimitRunning = settings.preLimitOn;
    crossfade = 0.0;
    transitionActive = false;
    transitionPending = false;
}

void LimiterEngine::updateCoefficients() noexcept
{
    const auto& s = settings;

    gainParams.fastRelease = coefficientFor (s.holdReleaseMs);
    gainParams.slowAttack = coefficientFor (s.slowAttackMs);
    gainParams.slowRelease = coefficientFor (s.releaseMs);
    gainParams.stereoLink = s.stereoLink;
    gainParams.takeoverThreshold = s.fastTakeoverDb;
    gainParams.takeoverSlope = s.fastTakeoverSlope;
    gainParams.linearRelease = s.linearRelease;
    gainParams.secondaryWindow = std::min (std::max (0, samplesFor (s.secondaryHoldMs)), maxHoldLength);

    minHold = std::min (std::max (0, samplesFor (s.minHoldMs)), maxHoldLength);
    bassHoldLimit = s.bassHold ? std::min (std::max (minHold, samplesFor (s.bassHoldMaxMs)), maxHoldLength) : minHold;
    preLimitHoldLimit = std::min (std::max (0, samplesFor (s.preLimitHoldMaxMs)), maxHoldLength);

    bassDetector.setHoldCap (std::max ({ 0, bassHoldLimit, preLimitHoldLimit }));
    bassDetector.setDefaultHold (0);
    bassDetector.setEnvelopeTimes (s.bassAttackMs);
    bassDetector.setLockPeriods (std::max (0, s.bassLockPeriods));

    dominanceRelease = onePoleCoefficient (0.04 * sampleRate);
    lowDominanceRelease = coefficientFor (std::max (s.dominanceReleaseMs, 1.0));

    auto& p = preLimitParams;
    p.balance = s.preLimitBalance;
    p.exponent = s.preLimitExponent;
    p.equalGain = s.preLimitEqualGain;
    p.lowOnly = s.preLimitLowOnly;
    p.lowOnlyFactor = dbToGain (-s.preLimitMarginDb);
    p.envelopeAttack = s.preLimitEnvAttackMs > 0.0 ? coefficientFor (s.preLimitEnvAttackMs) : 0.0;
    p.envelopeRelease = s.preLimitEnvAttackMs > 0.0
                            ? coefficientFor (s.preLimitEnvReleaseMs > 0.0 ? s.preLimitEnvReleaseMs : 10.0 * s.preLimitEnvAttackMs)
                            : 0.0;
    p.link = s.link;
    p.lowUnit = GainComputerParams {};
    p.lowUnit.fastRelease = coefficientFor (s.preLimitLowReleaseMs);
    p.lowUnit.slowAttack = gainParams.slowAttack;
    p.lowUnit.slowRelease = gainParams.slowRelease;
    p.lowUnit.slowScale = s.preLimitSlowScale;
    p.lowUnit.stereoLink = 1.0;
    p.lowUnit.takeoverThreshold = 0.0;
    p.lowUnit.linearRelease = false;
    p.lowUnit.secondaryWindow = gainParams.secondaryWindow;
    p.restUnit = p.lowUnit;
    p.restUnit.fastRelease = coefficientFor (s.preLimitRestReleaseMs);
    p.restUnit.stereoLink = s.stereoLink;
    p.restHoldWindow = std::min (std::max (0, samplesFor (s.preLimitRestHoldMs)), maxHoldLength);

    // 0.5 dB: clipping starts this far above the recent envelope.
    constexpr double adaptiveMarginDb = 0.5;
    clipper.setMainEnvelope (s.adaptiveClip, s.adaptiveAttackMs * 0.001 * sampleRate,
                             s.adaptiveReleaseMs * 0.001 * sampleRate, dbToGain (adaptiveMarginDb));
    clipper.setLowBandTimes (s.lowAdaptiveAttackMs > 0.0 ? s.lowAdaptiveAttackMs * 0.001 * sampleRate : 0.0,
                             s.lowAdaptiveReleaseMs > 0.0 ? s.lowAdaptiveReleaseMs * 0.001 * sampleRate : 0.0);

    bassThresholdBase = dbToGain (s.bassBandOffsetDb);
    clipper.setBassFactor (std::max (1.0, bassThresholdBase));
    clipper.setBassBandOn (s.bassBandOn);
    clipper.setLowGateLevel (s.lowGateLevel);
    clipper.setRelaxGateLevel (s.relaxGateLevel);
    clipper.setEnvelopeWindows (s.adaptiveHoldMs > 0.0 ? samplesFor (s.adaptiveHoldMs) : 0, samplesFor (s.adaptiveDelayMs));
}

double LimiterEngine::codecMarginDb() const noexcept
{
    return settings.codecMarginAuto ? codecFactor * settings.codecMarginScaleDb : 0.0;
}

double LimiterEngine::effectiveCeilingDb() const noexcept { return prepared ? smoothedCeilingDb : -1.0; }

void LimiterEngine::preLimit (const double* low, const double* rest, double ceiling, double* out) noexcept
{
    const auto& p = preLimitParams;
    double gl[2], gr[2];
    preLimitGains (p, low, rest, ceiling, preLimitEnvelope, gl, gr);

    restLink.link (gr[0], gr[1], p.link);

    double lowOut[2], restOut[2];
    preLimitUnits[0].processGains (gl, low, p.lowHoldWindow, p.lowUnit, lowOut);
    preLimitUnits[1].processGains (gr, rest, p.restHoldWindow, p.restUnit, restOut);
    out[0] = lowOut[0] + restOut[0];
    out[1] = lowOut[1] + restOut[1];
}

void LimiterEngine::preLimitGains (const PreLimitShares& p, const double* low, const double* rest, double ceiling,
                                   double& envelope, double* gl, double* gr) noexcept
{
    const double c = ceiling;
    gl[0] = gl[1] = 1.0;
    gr[0] = gr[1] = 1.0;

    for (int ch = 0; ch < 2; ++ch)
    {
        const double t = low[ch] + rest[ch];
        const double magnitude = std::fabs (t);
        if (! (magnitude > c))
            continue;

        const double sign = t < 0.0 ? -1.0 : 1.0;

        if (p.equalGain)
        {
            gl[ch] = gr[ch] = c / magnitude;
        }
        else if (p.lowOnly)
        {
            const double w = sign * low[ch];
            const double a = sign * rest[ch];
            if (w > 0.0 && a < c)
                gl[ch] = std::max ({ (c - a) / w, c * p.lowOnlyFactor / magnitude, preLimitMinGain });
        }
        else
        {
            const double u = sign * low[ch];
            const double v = sign * rest[ch];
            if (u <= 0.0)
            {
                gr[ch] = std::max ((c - u) / v, preLimitMinGain);
            }
            else if (v <= 0.0)
            {
                gl[ch] = std::max ((c - v) / u, preLimitMinGain);
            }
            else
            {
                // Share the excess between the bands in proportion to a power
                // of their ratio, so the louder band gives up more.
                const double excess = magnitude - c;
                double r = u / v;
                if (p.exponent >= 2.0)
                    for (double power = 2.0; power <= p.exponent && power < 1.0e6; power *= 2.0)
                        r *= r;
                const double m = r * p.balance;
                const double n = m + 1.0 - p.balance;
                double lowShare = n > 0.0 ? m * excess / n : excess * 0.5;
                double restShare = excess - lowShare;

                if (lowShare > preLimitMaxShare * u)
                {
                    restShare += lowShare - preLimitMaxShare * u;
                    lowShare = preLimitMaxShare * u;
                }
                if (restShare > preLimitMaxShare * v)
                {
                    lowShare = std::min (lowShare + restShare - preLimitMaxShare * v, preLimitMaxShare * u);
                    restShare = preLimitMaxShare * v;
                }
                gl[ch] = 1.0 - lowShare / u;
                gr[ch] = 1.0 - restShare / v;
            }
        }
    }

    if (p.envelopeAttack > 0.0)
    {
        const double peak = std::max (std::fabs (low[0]), std::fabs (low[1]));
        envelope += (peak - envelope) * (envelope < peak ? p.envelopeAttack : p.envelopeRelease);
        const double linked = (peak > 0.0 && peak > envelope) ? std::max (std::min (gl[0], gl[1]), envelope / peak) : 1.0;
        gl[0] = gl[1] = linked;
    }
    else
    {
        gl[0] = gl[1] = std::min (gl[0], gl[1]);
    }
}

void LimiterEngine::driveChunk (const float* left, const float* right, int32_t count) noexcept
{
    // The drive's smoothing (20 ms) is the only one the input takes.
    const double c = smoothingCoefficient;
    const double target = settings.driveDb;
    for (int32_t i = 0; i < count; ++i)
    {
        smoothedDriveDb += c * (target - smoothedDriveDb);
        const double driveLin = driveGain (smoothedDriveDb);
        driveRing[static_cast<size_t> ((sampleCount + i) & ceilingMask)] = driveLin;
        frontInput[static_cast<size_t> (i)] = detail::lanesMake (cleanInput (left[i]) * driveLin, cleanInput (right[i]) * driveLin);
    }
    // Nothing fed back reaches the low split, so it runs over the chunk at once.
    frontLowReady = clipper.splitLowBand (frontInput.data(), count, frontLow.data());
}

void LimiterEngine::processFront (int32_t index, PendingSample& pending, OversampledStage::Pending& clip) noexcept
{
    const auto& s = settings;

    // Parameter smoothing (20 ms) and toggles (20 ms linear ramps).
    const double c = smoothingCoefficient;
    smoothedCeilingDb += c * (targetCeilingDb() - smoothedCeilingDb);
    smoothedClipOffsetDb += c * (s.clipOffsetDb - smoothedClipOffsetDb);
    smoothedSlowScale += c * (s.slowScale - smoothedSlowScale);
    smoothedKnee += c * (s.clipKnee - smoothedKnee);
    smoothedCorrectionLink += c * (s.correctionLink - smoothedCorrectionLink);
    smoothedLowSubtract += c * (s.lowSubtract - smoothedLowSubtract);
    smoothedLowOffsetDb += c * (s.lowClipOffsetDb - smoothedLowOffsetDb);
    lowMixToggle = toggleTowards (lowMixToggle, s.lowMixOn, toggleStep);
    correctionMixToggle = toggleTowards (correctionMixToggle, s.correctionOn, toggleStep);
    containMixToggle = toggleTowards (containMixToggle, s.contain, toggleStep);

    // The ceiling this sample entered with; every later stage reads it back
    // at its own position in the pipeline.
    const int64_t n = sampleCount++;
    pending.sample = n;
    const double ceilingLin = ceilingGain (smoothedCeilingDb);
    ceilingRing[static_cast<size_t> (n & ceilingMask)] = ceilingLin;

    const auto k = static_cast<size_t> (index);
    const double l = detail::lanesLo (frontInput[k]);
    const double r = detail::lanesHi (frontInput[k]);

    // Codec margin: follows the loudness of the driven input, before limiting.
    if (! s.codecMarginAuto)
    {
        codecActive = false;
    }
    else
    {
        if (! codecActive)
        {
            loudness.reset();
            codecSamples = 0;
            codecFactor = 1.0;
            codecActive = true;
        }
        const float frame[2] = { static_cast<float> (l), static_cast<float> (r) };
        const float* channels[2] = { &frame[0], &frame[1] };
        loudness.process (channels, 1);
        ++codecSamples;

        double target = 1.0;
        if (codecSamples >= static_cast<int64_t> (3.0 * sampleRate))
        {
            const double shortTerm = energyToLufs (loudness.shortTermEnergy);
            target = shortTerm >= codecFullLufs ? 1.0 : (shortTerm <= codecNoneLufs ? 0.0 : 0.5 * (shortTerm - codecNoneLufs));
        }
        codecFactor += codecCoefficient * (target - codecFactor);
    }

    // Bass-aware hold.
    const int32_t bassHold = bassDetector.process ((l + r) * 0.5);
    pending.bassHold = bassHold;
    pending.hold = s.bassHold ? std::max (minHold, std::min (bassHoldLimit, bassHold)) : minHold;

    // Clipper thresholds and switches.
    clipper.setMainThreshold (std::max (ceilingLin * clipOffsetGain (smoothedClipOffsetDb), minimumThreshold));
    clipper.curve().setKnee (smoothedKnee);
    clipper.setCorrectionLink (std::clamp (smoothedCorrectionLink, 0.0, 1.0));
    clipper.setLowSubtraction (std::clamp (smoothedLowSubtract, 0.0, 1.0));

    if (s.bassLockDucksLowMix)
    {
        const bool locked = s.bassLockPeriods >= 1 && bassDetector.consistentCount() >= s.bassLockPeriods
                            && bassDetector.lastPeriod() >= 1;
        bassLockEnvelope += bassLockCoefficient * ((locked ? 1.0 : 0.0) - bassLockEnvelope);
    }
    else
    {
        bassLockEnvelope = 0.0;
    }
    clipper.setLowBand (ceilingLin * lowOffsetGain (smoothedLowOffsetDb), s.lowAdaptive, (1.0 - bassLockEnvelope) * lowMixToggle);

    clipper.setCorrectionMix (correctionMixToggle);
    clipper.processFirstHalfBands (l, r, clip, frontLowReady ? &frontLow[k] : nullptr);
    pending.lowBand[0] = clipper.lowOutput (0);
    pending.lowBand[1] = clipper.lowOutput (1);

    preLimitMix = toggleTowards (preLimitMix, s.preLimitOn, toggleStep);
    pending.preLimitMix = preLimitMix;
    pending.slowScale = smoothedSlowScale;
    pending.containMix = containMixToggle;
}

inline LimiterEngine::ClipperFollow LimiterEngine::followAsTheyStand() const noexcept
{
    const auto& s = settings;
    const auto& active = gainComputers[static_cast<size_t> (activeUnit)];
    const double smallerSlowDb = std::min (active.slowEnvelope (0), active.slowEnvelope (1));

    // Under heavy reduction the bass band may clip later and the adaptive
    // threshold relaxes toward its base.
    ClipperFollow follow;
    if ((s.bassBoostDb > 0.0 || s.adaptiveRelax > 0.0) && s.fastTakeoverDb > 0.0)
    {
        const double over = -smallerSlowDb - s.fastTakeoverDb;
        const double excess = over <= 0.0 ? 0.0 : std::min (1.0, over / s.boostRangeDb);
        follow.setsBassFactor = s.bassBoostDb > 0.0;
        follow.excess = excess;
        follow.relax = std::clamp (excess * s.adaptiveRelax, 0.0, 1.0);
    }
    else
    {
        follow.relax = clipperRelax;
    }
    return follow;
}

inline LimiterEngine::ClipperFollow LimiterEngine::followGainComputers() noexcept
{
    const ClipperFollow follow = followAsTheyStand();
    clipperRelax = follow.relax;
    return follow;
}

inline void LimiterEngine::clipSample (const ClipperFollow& follow,
                                       const PendingSample& pending,
                                       OversampledStage::Pending& clip,
                                       double& outLeft,
                                       double& outRight) noexcept
{
    const auto& s = settings;
    const int64_t n = pending.sample;
    if (follow.setsBassFactor)
    {
        const double excess = follow.excess;
        clipper.setBassFactor (std::max (1.0, bassThresholdBase * (excess > 0.0 ? bassBoostGain (s.bassBoostDb * excess) : 1.0)));
    }
    clipper.setRelax (follow.relax);

    double l = 0.0, r = 0.0;
    clipper.processSecondHalf (clip, l, r);
    const double* lowBand = pending.lowBand;

    // Two-band pre-limiter, outside Live quality.
    const double limitMix = pending.preLimitMix;
    if (! live)
    {
        const int32_t preLimitHold = std::min (preLimitHoldLimit, pending.bassHold);
        preLimitParams.lowHoldWindow = preLimitHold;
        const detail::Lanes dry = preLimitDelay.push (detail::lanesMake (l, r));
        const double dryL = detail::lanesLo (dry);
        const double dryR = detail::lanesHi (dry);

        // Its output is unused while it is off and faded out; it restarts
        // from silence when it is switched on.
        if (limitMix > 0.0 || s.preLimitOn)
        {
            if (! preLimitRunning)
            {
                SmoothingUnit::resetPair (preLimitUnits[0], preLimitUnits[1], preLimitEnvelope);
                preLimitRunning = true;
            }
            const double rest[2] = { l - lowBand[0], r - lowBand[1] };
            double limited[2];
            preLimit (lowBand, rest, ceilingAt (n - clipperLatency), limited);
            l = dryL + (limited[0] - dryL) * limitMix;
            r = dryR + (limited[1] - dryR) * limitMix;
        }
        else
        {
            preLimitRunning = false;
            l = dryL;
            r = dryR;
        }
    }

    outLeft = l;
    outRight = r;
}

inline bool LimiterEngine::measureSample (const PendingSample& pending, double l, double r, const double* detected,
                                          const double* linked, MeasuredSample& m) noexcept
{
    const auto& s = settings;
    const int64_t n = pending.sample;
    const double* lowBand = pending.lowBand;

    const detail::Lanes lowDelayed = lowBandDelay.push (detail::lanesMake (lowBand[0], lowBand[1]));
    m.delayedLow[0] = detail::lanesLo (lowDelayed);
    m.delayedLow[1] = detail::lanesHi (lowDelayed);

    // True-peak detection.
    double pL = 0.0, pR = 0.0;
    if (detected != nullptr)
    {
        pL = detected[0];
        pR = detected[1];
    }
    else if (truePeakMode)
    {
        if (! detectors.process (l, r, pL, pR))
            pL = pR = 0.0;
    }
    else
    {
        pL = std::fabs (l);
        pR = std::fabs (r);
    }
    m.peaks[0] = pL;
    m.peaks[1] = pR;
    const detail::Lanes delayedAudio = audioDelay.push (detail::lanesMake (l, r));
    m.audio[0] = detail::lanesLo (delayedAudio);
    m.audio[1] = detail::lanesHi (delayedAudio);

    // Required gains against the ceiling the audio entered with.
    const double ceiling = ceilingAt (n - preLimitLatency - clipperLatency - detectorLatency);
    double* required = m.required;
    if (linked != nullptr)
    {
        required[0] = linked[0];
        required[1] = linked[1];
    }
    else
    {
        required[0] = pL > ceiling ? ceiling / pL : 1.0;
        required[1] = pR > ceiling ? ceiling / pR : 1.0;
        requiredLink.link (required[0], required[1], s.link);
    }

    // Secondary input of the gain computers (normally absent).
    const double* delayedLow = m.delayedLow;
    const double* peaks = m.peaks;
    double* secondary = m.secondary;
    secondary[0] = secondary[1] = 1.0;
    if (s.slowSkipLowRatio > 0.0)
    {
        for (int ch = 0; ch < 2; ++ch)
            secondary[ch] = (peaks[ch] > 0.0 && peaks[ch] * s.slowSkipLowRatio <= std::fabs (delayedLow[ch])) ? 1.0 : required[ch];
        return true;
    }
    if (s.slowOnlyLowRatio > 0.0)
    {
        for (int ch = 0; ch < 2; ++ch)
            secondary[ch] = (peaks[ch] <= 0.0 || std::fabs (delayedLow[ch]) < peaks[ch] * s.slowOnlyLowRatio) ? 1.0 : required[ch];
        return true;
    }
    if (s.lowLimitOn)
    {
        const double lowPeak = std::max (std::fabs (delayedLow[0]), std::fabs (delayedLow[1]));
        const double g = std::min (1.0, ceiling * lowLimitMarginGain (-s.lowLimitMarginDb) / lowPeak);
        secondary[0] = secondary[1] = g;
        return true;
    }
    return false;
}

inline int32_t LimiterEngine::holdFor (const PendingSample& pending, const MeasuredSample& m,
                                       GainComputerParams& params) noexcept
{
    const auto& s = settings;
    // Copied before the new scale is stored: a copy that read it straight
    // back would wait on the store.
    params = gainParams;
    params.slowScale = gainParams.slowScale = pending.slowScale;
    int32_t hold = pending.hold;

    // Low-band dominance decides whether the bass hold applies.
    if (s.dominanceRatio > 0.0)
    {
        const auto& active = gainComputers[static_cast<size_t> (activeUnit)];
        const double smallerSlowDb = std::min (active.slowEnvelope (0), active.slowEnvelope (1));
        const double a = std::max (std::fabs (m.delayedLow[0]), std::fabs (m.delayedLow[1]));
        const double b = std::max (m.peaks[0], m.peaks[1]);
        lowEnvelope = a > lowEnvelope ? a : lowEnvelope + (a - lowEnvelope) * dominanceRelease;
        peakEnvelope = b > peakEnvelope ? b : peakEnvelope + (b - peakEnvelope) * dominanceRelease;
        bool dominant = lowEnvelope >= s.dominanceRatio * peakEnvelope;
        if (s.dominanceMaxReductionDb > 0.0 && smallerSlowDb < -s.dominanceMaxReductionDb)
            dominant = false;
        if (! dominant)
            hold = minHold;
        else if (s.dominanceReleaseMs > 0.0)
            params.fastRelease = lowDominanceRelease;
    }
    return hold;
}

inline void LimiterEngine::clipAndMeasure (PendingSample& pending, OversampledStage::Pending& clip, BackInputs& in) noexcept
{
    double l = 0.0, r = 0.0;
    clipSample (followGainComputers(), pending, clip, l, r);
    const bool hasSecondary = measureSample (pending, l, r, nullptr, nullptr, in.m);
    in.hold = holdFor (pending, in.m, in.params);
    in.secondary = hasSecondary ? in.m.secondary : nullptr;
}

void LimiterEngine::processBack (PendingSample& pending, OversampledStage::Pending& clip, double& outLeft,
                                 double& outRight) noexcept
{
    if (transitionActive)
        crossfade = std::min (1.0, crossfade + toggleStep);

    BackInputs in;
    clipAndMeasure (pending, clip, in);
    const MeasuredSample& m = in.m;

    // Look-ahead gain computers; the idle one runs only while it fades in.
    double outputs[2];
    auto& activeComputer = gainComputers[static_cast<size_t> (activeUnit)];
    activeComputer.processGains (m.required, m.audio, in.hold, in.params, outputs, in.secondary);
    unitReduction = activeComputer.reduction();

    if (transitionActive)
    {
        auto& incomingComputer = gainComputers[static_cast<size_t> (1 - activeUnit)];
        double incomingOutputs[2];
        incomingComputer.processGains (m.required, m.audio, in.hold, in.params, incomingOutputs, in.secondary);
        outputs[0] += crossfade * (incomingOutputs[0] - outputs[0]);
        outputs[1] += crossfade * (incomingOutputs[1] - outputs[1]);

        double reduction = SmoothingUnit::reductionFor (activeComputer.appliedGain());
        reduction += crossfade * (SmoothingUnit::reductionFor (incomingComputer.appliedGain()) - reduction);
        fadeReduction = std::max (fadeReduction, reduction);

        if (crossfade >= 1.0)
            endLookAheadTransition();
    }
    else
    {
        // The reduction of a steady sample only counts through the block's
        // largest, which is that of the smallest gain: one logarithm per block.
        steadyGain = std::min (steadyGain, activeComputer.appliedGain());
    }

    outLeft = outputs[0];
    outRight = outputs[1];
}

double LimiterEngine::backAhead (int32_t count) noexcept
{
    // The detectors' input came from before the chunk, and so does every
    // input of the gain computers. Their envelopes run sample by sample,
    // with what the clipper takes from them kept for each sample; their
    // gains and smoothing over the chunk after; then the clipper.
    double largestReduction = 0.0;
    bool hasSecondary = false;

    linkChunk (detectorPeaks.data(), count);
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        hasSecondary = measureSample (pendingSamples[k], detectorFrames[2 * k], detectorFrames[2 * k + 1],
                                      detectorPeaks.data() + 2 * k, chunkLinked.data() + 2 * k, measured[k]);
    }

    auto& activeComputer = gainComputers[static_cast<size_t> (activeUnit)];
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        clipperFollows[k] = followGainComputers();
        GainComputerParams params;
        const int32_t hold = holdFor (pendingSamples[k], measured[k], params);
        activeComputer.envelopeGains (measured[k].required, hold, params, chunkGainDb.data() + 2 * k,
                                      hasSecondary ? measured[k].secondary : nullptr);
        unitReduction = activeComputer.reduction();
        largestReduction = std::max (largestReduction, unitReduction);
    }

    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        chunkRequired[2 * k] = measured[k].required[0];
        chunkRequired[2 * k + 1] = measured[k].required[1];
        chunkAudio[2 * k] = measured[k].audio[0];
        chunkAudio[2 * k + 1] = measured[k].audio[1];
        chunkContainMix[k] = pendingSamples[k].containMix;
    }
    applyGainChunk (count);

    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        double l = 0.0, r = 0.0;
        clipSample (clipperFollows[k], pendingSamples[k], pendingClips[k], l, r);
    }
    return largestReduction;
}

void LimiterEngine::linkChunk (const double* peaks, int32_t count) noexcept
{
    // The required gains hang on the detected peaks and the ceilings alone,
    // so the chunk's are worked out and linked together.
    const int64_t entered = preLimitLatency + clipperLatency + detectorLatency;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        const double ceiling = ceilingAt (pendingSamples[k].sample - entered);
        const double pL = peaks[2 * k], pR = peaks[2 * k + 1];
        chunkLinked[2 * k] = pL > ceiling ? ceiling / pL : 1.0;
        chunkLinked[2 * k + 1] = pR > ceiling ? ceiling / pR : 1.0;
    }
    linkGainRun (chunkLinked.data(), count, settings.link, wideLink);
}

bool LimiterEngine::backOnAGuess (int32_t count, bool mainClippedAhead, double& largestReduction) noexcept
{
    const auto& s = settings;
    if (! live || count <= 0)
        return false;

    // The clipper follows the gain computers only through the share of the
    // boost range their slow reduction is beyond the takeover. Below the
    // takeover that share is 0 and beyond the range 1, and there it tends
    // to stay for a long while; in between it moves every sample.
    const ClipperFollow guess = followAsTheyStand();
    const bool follows = (s.bassBoostDb > 0.0 || s.adaptiveRelax > 0.0) && s.fastTakeoverDb > 0.0;
    if (follows && ! (guess.excess == 0.0 || guess.excess == 1.0))
        return false;

    if (follows)
    {
        clipper.saveSecondHalves (savedClipper, mainClippedAhead);
        if (truePeakMode)
            detectors.saveState (savedDetectors);
    }
    ++guesses.guessed;

    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        clipSample (guess, pendingSamples[k], pendingClips[k], detectorFrames[2 * k], detectorFrames[2 * k + 1]);
    }
    if (truePeakMode)
        detectors.processFrames (detectorFrames.data(), count, detectorPeaks.data());
    else
        for (int32_t i = 0; i < 2 * count; ++i)
            detectorPeaks[static_cast<size_t> (i)] = std::fabs (detectorFrames[static_cast<size_t> (i)]);
    const double* peaks = detectorPeaks.data();
    linkChunk (peaks, count);

    auto& activeComputer = gainComputers[static_cast<size_t> (activeUnit)];
    int32_t failedAt = count;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        // What the clipper took for this sample must be what the gain
        // computers give it as they now stand.
        if (follows)
        {
            const ClipperFollow actual = followGainComputers();
            if (! (sameBits (actual.excess, guess.excess) && sameBits (actual.relax, guess.relax)
                   && actual.setsBassFactor == guess.setsBassFactor))
            {
                failedAt = i;
                break;
            }
        }
        MeasuredSample& m = measured[k];
        const bool hasSecondary = measureSample (pendingSamples[k], detectorFrames[2 * k], detectorFrames[2 * k + 1],
                                                 peaks + 2 * k, chunkLinked.data() + 2 * k, m);
        GainComputerParams params;
        const int32_t hold = holdFor (pendingSamples[k], m, params);
        activeComputer.envelopeGains (m.required, hold, params, chunkGainDb.data() + 2 * k,
                                      hasSecondary ? m.secondary : nullptr);
        unitReduction = activeComputer.reduction();
        largestReduction = std::max (largestReduction, unitReduction);
        chunkRequired[2 * k] = m.required[0];
        chunkRequired[2 * k + 1] = m.required[1];
        chunkAudio[2 * k] = m.audio[0];
        chunkAudio[2 * k + 1] = m.audio[1];
    }

    if (failedAt < count)
    {
        // Back to the chunk's start for the clipper and the detectors, then
        // forward again over the samples the guess held for; the rest
        // sample by sample.
        ++guesses.takenBack;
        clipper.restoreSecondHalves (savedClipper, mainClippedAhead);
        if (truePeakMode)
            detectors.restoreState (savedDetectors);
        if (! mainClippedAhead)
            for (int32_t i = 0; i < count; ++i)
                pendingClips[static_cast<size_t> (i)].mainClipped = false;
        for (int32_t i = 0; i < failedAt; ++i)
        {
            const auto k = static_cast<size_t> (i);
            clipSample (guess, pendingSamples[k], pendingClips[k], detectorFrames[2 * k], detectorFrames[2 * k + 1]);
        }
        if (truePeakMode && failedAt > 0)
            detectors.processFrames (detectorFrames.data(), failedAt, detectorPeaks.data());
        for (int32_t i = failedAt; i < count; ++i)
        {
            processBackEnvelopes (pendingSamples[static_cast<size_t> (i)], pendingClips[static_cast<size_t> (i)], i);
            largestReduction = std::max (largestReduction, unitReduction);
        }
    }

    for (int32_t i = 0; i < count; ++i)
        chunkContainMix[static_cast<size_t> (i)] = pendingSamples[static_cast<size_t> (i)].containMix;
    applyGainChunk (count);
    return true;
}

void LimiterEngine::applyGainChunk (int32_t count) noexcept
{
    gainComputers[static_cast<size_t> (activeUnit)].applyRun (chunkGainDb.data(), chunkRequired.data(), chunkAudio.data(),
                                                               count, chunkOutputs.data(), chunkApplied.data());
    // The smallest gain in a register: the chunk stores would otherwise
    // make every step reload it.
    double smallestGain = steadyGain;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<size_t> (i);
        chunkLeft[k] = chunkOutputs[2 * k];
        chunkRight[k] = chunkOutputs[2 * k + 1];
        smallestGain = std::min (smallestGain, chunkApplied[k]);
    }
    steadyGain = smallestGain;
}

void LimiterEngine::processBackEnvelopes (PendingSample& pending, OversampledStage::Pending& clip, int32_t index) noexcept
{
    BackInputs in;
    clipAndMeasure (pending, clip, in);
    const MeasuredSample& m = in.m;

    const auto k = static_cast<size_t> (index);
    auto& activeComputer = gainComputers[static_cast<size_t> (activeUnit)];
    activeComputer.envelopeGains (m.required, in.hold, in.params, chunkGainDb.data() + 2 * k, in.secondary);
    unitReduction = activeComputer.reduction();
    chunkRequired[2 * k] = m.required[0];
    chunkRequired[2 * k + 1] = m.required[1];
    chunkAudio[2 * k] = m.audio[0];
    chunkAudio[2 * k + 1] = m.audio[1];
}

bool LimiterEngine::detectChunk (int32_t count) noexcept
{
    // With the pre-limiter out for the whole chunk, the detectors take its
    // dry delay's output, which was pushed before the chunk began; otherwise
    // their input follows the gain computers through the clipper's bass band.
    if (! truePeakMode || live || settings.preLimitOn || preLimitDelay.length() < count)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (pendingSamples[static_cast<size_t> (i)].preLimitMix > 0.0)
            return false;

    for (int32_t i = 0; i < count; ++i)
        detail::lanesStore (detectorFrames.data() + 2 * i, preLimitDelay.peek (i));
    detectors.processFrames (detectorFrames.data(), count, detectorPeaks.data());
    return true;
}

bool LimiterEngine::relaxHoldsStill() noexcept
{
    // The relax follows the gain computers only when it is worked out per
    // sample from an adaptive relax above 0; otherwise it keeps one value
    // for the whole block (0 below or at 0, NaN included), which the main
    // clip can take at once.
    const auto& s = settings;
    if (! ((s.bassBoostDb > 0.0 || s.adaptiveRelax > 0.0) && s.fastTakeoverDb > 0.0))
    {
        clipper.setRelax (clipperRelax);
        return true;
    }
    if (! (s.adaptiveRelax > 0.0))
    {
        clipper.setRelax (0.0);
        return true;
    }
    return false;
}

void LimiterEngine::containChunk (int32_t count) noexcept
{
    using namespace detail;
    const bool filtered = containLowpass.isEnabled();
    for (size_t i = 0; i < static_cast<size_t> (count); ++i)
        containInput[i] = lanesMake (chunkLeft[i], chunkRight[i]);
    if (filtered)
        containLowpass.processBlock (containInput.data(), containOutput.data(), count);
    for (size_t i = 0; i < static_cast<size_t> (count); ++i)
    {
        const Lanes o = containInput[i];
        const Lanes d = containDelay.push (o);
        const Lanes f = filtered ? containOutput[i] : d;
        const Lanes y = lanesAdd (d, lanesMul (lanesSub (f, d), splat (chunkContainMix[i])));
        chunkLeft[i] = lanesLo (y);
        chunkRight[i] = lanesHi (y);
    }
}

void LimiterEngine::ceilingChunk (int64_t first, int32_t count) noexcept
{
    const int32_t ahead = lowpassLatency + gainLatency + preLimitLatency + clipperLatency + detectorLatency;
    for (int32_t i = 0; i < count && first + i < ahead; ++i)
        chunkLeft[static_cast<size_t> (i)] = chunkRight[static_cast<size_t> (i)] = 0.0;
    ceilingStage.processBlock (chunkLeft.data(), chunkRight.data(), count, ceilingRing.data(), ceilingMask, ahead);
}

void LimiterEngine::processBlock (float* left, float* right, int32_t numSamples, BlockStats* stats) noexcept
{
    double maxGainReduction = 0.0;
    double maxUnitReduction = 0.0;

    if (prepared && left != nullptr && right != nullptr)
    {
        steadyGain = 1.0;
        fadeReduction = 0.0;

        // A chunk at a time, in passes: the front of every sample (nothing
        // the limiter feeds back reaches it), then the backs one by one up to
        // the gain computers, then the contain lowpass and the ceiling stage,
        // which nothing earlier depends on. Each loop stays small, so
        // consecutive samples overlap far better than in one long loop.
        for (int32_t done = 0; done < numSamples;)
        {
            const int32_t count = std::min (plainPerSample ? 1 : chunkSize, numSamples - done);
            const int64_t first = sampleCount;
            float* chunkInLeft = left + done;
            float* chunkInRight = right + done;

            const bool clipMainAhead = relaxHoldsStill() && ! plainPerSample;
            driveChunk (chunkInLeft, chunkInRight, count);
            if (stats != nullptr && stats->inputDriveGains != nullptr)
                for (int32_t i = 0; i < count; ++i)
                    stats->inputDriveGains[done + i] = static_cast<float> (driveGainAt (first + i));
            for (int32_t i = 0; i < count; ++i)
                processFront (i, pendingSamples[static_cast<size_t> (i)], pendingClips[static_cast<size_t> (i)]);
            clipper.finishFirstHalves (pendingClips.data(), count, clipMainAhead);

            // Outside a look-ahead change the back may run ahead of the clipper.
            if (! transitionActive && ! plainPerSample && detectChunk (count))
            {
                maxUnitReduction = std::max (maxUnitReduction, backAhead (count));
            }
            else if (! transitionActive && ! plainPerSample && backOnAGuess (count, clipMainAhead, maxUnitReduction))
            {
                // Live: the back ran ahead on its guess, or was taken back.
            }
            else if (! transitionActive && ! plainPerSample)
            {
                // Nothing in the back waits on the smoothing and application
                // of the gains, which then run over the chunk at once.
                for (int32_t i = 0; i < count; ++i)
                {
                    auto& p = pendingSamples[static_cast<size_t> (i)];
                    processBackEnvelopes (p, pendingClips[static_cast<size_t> (i)], i);
                    chunkContainMix[static_cast<size_t> (i)] = p.containMix;
                    maxUnitReduction = std::max (maxUnitReduction, unitReduction);
                }
                applyGainChunk (count);
            }
            else
            {
                for (int32_t i = 0; i < count; ++i)
                {
                    auto& p = pendingSamples[static_cast<size_t> (i)];
                    processBack (p, pendingClips[static_cast<size_t> (i)], chunkLeft[static_cast<size_t> (i)],
                                 chunkRight[static_cast<size_t> (i)]);
                    chunkContainMix[static_cast<size_t> (i)] = p.containMix;
                    maxUnitReduction = std::max (maxUnitReduction, unitReduction);
                }
            }

            if (! live)
                containChunk (count);
            if (truePeakMode)
                ceilingChunk (first, count);

            for (int32_t i = 0; i < count; ++i)
            {
                // Clamp to the ceiling in force when this output's input entered.
                const float limit = floatAtOrBelow (ceilingAt (first + i - totalLatency));
                chunkInLeft[i] = clampToCeiling (static_cast<float> (chunkLeft[static_cast<size_t> (i)]), limit);
                chunkInRight[i] = clampToCeiling (static_cast<float> (chunkRight[static_cast<size_t> (i)]), limit);
            }
            if (stats != nullptr && stats->outputDriveGains != nullptr)
                for (int32_t i = 0; i < count; ++i)
                    stats->outputDriveGains[done + i] = static_cast<float> (driveGainAt (first + i - totalLatency));
            done += count;
        }

        // No reduction is NaN, so the largest of the block does not depend
        // on the order it is taken in.
        maxGainReduction = std::max (fadeReduction, SmoothingUnit::reductionFor (steadyGain));
    }
    else if (left != nullptr && right != nullptr && numSamples > 0)
    {
        // An unprepared engine has no sized buffers: it outputs silence.
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        if (stats != nullptr)
            for (float* gains : { stats->inputDriveGains, stats->outputDriveGains })
                if (gains != nullptr)
                    std::fill (gains, gains + numSamples, 1.0f);
    }

    if (stats != nullptr)
    {
        stats->maxGainReduction = maxGainReduction;
        stats->maxUnitReduction = maxUnitReduction;
    }
}
} // namespace pelorbank::engine
