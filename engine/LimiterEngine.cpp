#include "engine/LimiterEngineSteps.h"
#include "engine/SampleRates.h"

#include <limits>

// The engine's road: preparing, settings, and a block in chunks: the front
// of every sample, the back in the form the chunk allows (the per-sample
// form in LimiterEngineSample.cpp, the chunked ones in
// LimiterEngineChunks.cpp), the contain lowpass, the ceiling stage and the
// clamp to the ceiling.
namespace pelorbank::engine
{
namespace
{
// Entries of the ceiling ring at the usual rates.
constexpr int64_t minimumCeilingRingSize = 8192;

// The highest rate of audio interfaces and of the loudness core.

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

void LimiterEngine::prepare (double newSampleRate, const EngineSettings& newSettings)
{
    settings = newSettings;
    clampToRanges (settings);
    truePeakMode = settings.truePeak;

    // A rate that is not a positive finite number is treated as the default
    // rate; the processor never prepares with one. Above the highest rate
    // every buffer would grow with it.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? std::min (newSampleRate, highestRate)
                                                                         : fallbackRate;
    const double fs = sampleRate;

    lookAheadCapacity = std::max (1, samplesFor (std::max (settings.attackMs, settings.minLookAheadMs)));
    maxHoldLength = std::max (1, samplesFor (100.0));
    settings.lowSplitHz = std::min (settings.lowSplitHz, 0.5 * fs);
    settings.midSplitHz = std::min (settings.midSplitHz, 0.5 * fs);
    settings.bassSplitHz = std::min (settings.bassSplitHz, 0.5 * fs);
    lowSplitHz = settings.lowSplitHz;
    midSplitHz = settings.midSplitHz;
    bassSplitHz = settings.bassSplitHz;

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

    useKernels (kernels);
    prepared = true;
    reset();
}

void LimiterEngine::useKernels (InstructionSet wanted) noexcept
{
    kernels = runnableInstructionSet (wanted);
    detectors.useKernel (kernels);
    ceilingStage.useKernel (kernels);
    clipper.useInstructionSet (kernels);
    containLowpass.useInstructionSet (kernels);
    for (auto* unit : { &gainComputers[0], &gainComputers[1], &preLimitUnits[0], &preLimitUnits[1] })
        unit->useInstructionSet (kernels);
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

bool LimiterEngine::followsGainComputers() const noexcept
{
    const auto& s = settings;
    return (s.bassBoostDb > 0.0 || s.adaptiveRelax > 0.0) && s.fastTakeoverDb > 0.0;
}

bool LimiterEngine::relaxHoldsStill() noexcept
{
    // The relax follows the gain computers only when it is worked out per
    // sample from an adaptive relax above 0; otherwise it keeps one value
    // for the whole block (0 below or at 0, NaN included), which the main
    // clip can take at once.
    const auto& s = settings;
    if (! followsGainComputers())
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
            const int32_t count = std::min (perSampleForm ? 1 : chunkSize, numSamples - done);
            const int64_t first = sampleCount;
            float* chunkInLeft = left + done;
            float* chunkInRight = right + done;

            const bool clipMainAhead = relaxHoldsStill() && ! perSampleForm;
            driveChunk (chunkInLeft, chunkInRight, count);
            if (stats != nullptr && stats->inputDriveGains != nullptr)
                for (int32_t i = 0; i < count; ++i)
                    stats->inputDriveGains[done + i] = static_cast<float> (driveGainAt (first + i));
            for (int32_t i = 0; i < count; ++i)
                processFront (i, pendingSamples[static_cast<size_t> (i)], pendingClips[static_cast<size_t> (i)]);
            clipper.finishFirstHalves (pendingClips.data(), count, clipMainAhead);

            switch (backFormFor (count))
            {
                case BackForm::perSample:
                    backPerSample (count, maxUnitReduction);
                    break;
                case BackForm::detectorsAhead:
                    detectChunk (count);
                    maxUnitReduction = std::max (maxUnitReduction, backAhead (count));
                    break;
                case BackForm::onAGuess:
                    backOnAGuess (count, clipMainAhead, maxUnitReduction);
                    break;
                case BackForm::envelopesAhead:
                    backEnvelopesAhead (count, maxUnitReduction);
                    break;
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
