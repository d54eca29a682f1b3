#include "engine/OversampledStage.h"
#include "engine/SampleRates.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::engine
{
using namespace detail;

namespace
{
// A split length beyond this (F below about 0.2 Hz at 48 kHz) is no band
// split any more; the cap keeps the conversion to int defined.
constexpr double longestSplit = 262145.0;

inline double unitRange (double x) noexcept
{
    return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; // NaN gives 0
}
} // namespace

OversampledStage::OversampledStage()
{
    useInstructionSet (fastestInstructionSet());
    prepare (fallbackRate, 0.0, 0.0, 0.0);
}

void OversampledStage::configureSplit (StereoBoxCascade& split, int32_t length)
{
    // Three boxes that span exactly `length` samples (one box below 4).
    split.allocate (length);
    split.configure (length, 3, &smoothingWeights (3), 0.0, 0.0);
}

void OversampledStage::prepare (double sampleRate, double lowSplitHz, double midSplitHz, double bassSplitHz)
{
    // Only a real rate makes sense; anything else is taken as 48 kHz, and
    // absurd rates are capped so every derived length stays an int.
    const double fs = (sampleRate > 0.0 && sampleRate <= 1.0e7) ? sampleRate : fallbackRate;

    // Split length for a corner at F Hz: 1.074 fs / F rounded (the
    // three-box bell of that span is about 6 dB down at F, where the band
    // and its complement cross), then at least 3 and odd so that the delay
    // is whole; an odd length stays.
    const double spanScale = 1.074 * fs;
    const auto splitLength = [spanScale] (double hz) noexcept -> int32_t
    {
        if (! (hz > 0.0))
            return 0;
        const auto length = static_cast<int32_t> (std::min (std::trunc (spanScale / hz + 0.5), longestSplit));
        const int32_t atLeast3 = std::max (3, length);
        return atLeast3 % 2 == 0 ? atLeast3 + 1 : atLeast3;
    };

    // Envelope windows and delays of up to 250 ms.
    maxEnvelopeLength = static_cast<int32_t> (std::trunc (0.25 * fs));
    envelopeWindow = std::max (0, std::min (envelopeWindow, maxEnvelopeLength));
    envelopeDelay = std::max (1, std::min (envelopeDelay, maxEnvelopeLength));
    for (auto& maximum : envelopeMaximum)
        maximum.prepare (maxEnvelopeLength);
    for (auto& line : envelopeDelayLine)
        line.prepareTap (maxEnvelopeLength + 1, envelopeDelay);

    const int32_t u = mainUnit.latency();
    const int32_t lowLength = splitLength (lowSplitHz);
    const int32_t midLength = splitLength (midSplitHz);
    const int32_t bassLength = splitLength (bassSplitHz);
    lowSplitOn = lowLength > 0;
    midSplitOn = midLength > 0;
    bassBandEnabled = bassLength > 0;

    configureSplit (lowSplit, std::max (1, lowLength));
    configureSplit (midSplit, std::max (1, midLength));
    configureSplit (bassSplit, std::max (1, bassLength));
    configureSplit (bassCorrectionSplit, std::max (1, bassLength));

    const int32_t c = lowSplitOn ? (lowLength - 1) / 2 : 0;
    const int32_t w = midSplitOn ? (midLength - 1) / 2 : 0;
    const int32_t a = bassBandEnabled ? (bassLength - 1) / 2 : 0;
    latencySamples = c + u + w + a;

    mainInputDelay.prepareTap (c + 1, c);
    lowMidDelay.prepareTap (w + 1, w);
    inputDelay.prepareTap (latencySamples + 1, latencySamples);
    lowDelay.prepareTap (u + a + 1, u + a);
    mainCorrectionDelay.prepareTap (a + 1, a);
    lowCorrectionDelay.prepareTap (a + 1, a);
    gateDelay.prepareTap (u + 1, u, 1.0);

    lowLog.assign (static_cast<std::size_t> (lowUnit.memory()), LowUnitStep {});

    gateCoefficient = onePoleCoefficient (0.002 * fs); // 2 ms
    reset();
}

void OversampledStage::reset() noexcept
{
    mainUnit.reset (mainThresholdValue);
    bassUnit.reset (mainThresholdValue);
    lowUnit.reset (lowThresholdValue);

    for (auto* split : { &lowSplit, &midSplit, &bassSplit, &bassCorrectionSplit })
        split->fill (0.0, 0.0);

    for (auto* line : { &mainCorrectionDelay, &lowCorrectionDelay, &mainInputDelay, &inputDelay, &lowDelay, &lowMidDelay })
        line->reset();
    for (auto& line : envelopeDelayLine)
        line.reset();
    gateDelay.reset(); // back to its fill of 1

    for (auto& maximum : envelopeMaximum)
        maximum.reset();

    lowOut = { 0.0, 0.0 };
    mainEnvelope = 0.0;
    lowEnvelope = 0.0;
    gate = 1.0;
    relaxGate = 1.0;
    bassSharesUpsampling = true;
    bassOwnRun = 0;
    lowLogPosition = 0;
    lowLogged = 0;
    lowAsleep = false;
}

//==============================================================================
void OversampledStage::setMainEnvelope (bool on, double attackSamples, double releaseSamples, double factor) noexcept
{
    if (on && ! mainAdaptive)
        mainEnvelope = 0.0;
    mainAdaptive = on;
    mainAttack = onePoleCoefficient (attackSamples);
    mainRelease = onePoleCoefficient (releaseSamples);
    adaptiveFactor = std::max (1.0, factor);
}

void OversampledStage::setLowBand (double threshold, bool adaptive, double mix) noexcept
{
    lowThresholdValue = std::max (1e-9, threshold);
    if (adaptive && ! lowAdaptive)
        lowEnvelope = 0.0;
    lowAdaptive = adaptive;
    lowMix = unitRange (mix);
}

void OversampledStage::setLowBandTimes (double attackSamples, double releaseSamples) noexcept
{
    lowAttack = attackSamples > 0.0 ? onePoleCoefficient (attackSamples) : -1.0;
    lowRelease = releaseSamples > 0.0 ? onePoleCoefficient (releaseSamples) : -1.0;
}

void OversampledStage::setEnvelopeWindows (int32_t window, int32_t delay) noexcept
{
    envelopeWindow = std::max (0, std::min (window, maxEnvelopeLength));
    envelopeDelay = std::max (1, std::min (delay, maxEnvelopeLength));
    for (auto& line : envelopeDelayLine)
        line.setDelay (std::min (line.size() - 1, envelopeDelay));
}

void OversampledStage::setMainThreshold (double threshold) noexcept { mainThresholdValue = std::max (1e-9, threshold); }
void OversampledStage::setBassFactor (double factor) noexcept { bassFactor = std::max (1.0, factor); }
void OversampledStage::setRelax (double amount) noexcept { relax = unitRange (amount); }
void OversampledStage::setCorrectionLink (double link) noexcept { correctionLink = unitRange (link); }
void OversampledStage::setLowSubtraction (double amount) noexcept { lowSubtraction = unitRange (amount); }
void OversampledStage::setCorrectionMix (double mix) noexcept { correctionMix = unitRange (mix); }
void OversampledStage::setLowGateLevel (double level) noexcept { lowGateLevel = level > 0.0 ? level : 0.0; }
void OversampledStage::setRelaxGateLevel (double level) noexcept { relaxGateLevel = level > 0.0 ? level : 0.0; }
void OversampledStage::setBassBandOn (bool on) noexcept { bassBandOn = on; }

//==============================================================================
double OversampledStage::adaptiveThreshold (const StereoPair& pair, Envelope which, double base, double attack,
                                            double release) noexcept
{
    const std::size_t i = which == Envelope::main ? 0 : 1;
    double& envelope = i == 0 ? mainEnvelope : lowEnvelope;
    const double level = std::max (std::fabs (pair[0]), std::fabs (pair[1]));

    if (envelopeWindow <= 0)
    {
        envelope += (level - envelope) * (envelope < level ? attack : release);
    }
    else
    {
        const double m = envelopeDelayLine[i].pushTap (level);
        envelope = -envelopeMaximum[i].push (-m, envelopeWindow);
    }

    return std::max (base, envelope * adaptiveFactor / clipCurve.lowerKnee());
}

void OversampledStage::wakeLowUnit() noexcept
{
    // The log holds what the unit missed, or, once full, more than the unit
    // remembers: either way the replay ends in the state it would have had.
    const auto size = static_cast<int32_t> (lowLog.size());
    ClipCurve stepCurve;
    for (int32_t back = lowLogged; back > 0; --back)
    {
        const int32_t index = lowLogPosition - back < 0 ? lowLogPosition - back + size : lowLogPosition - back;
        const LowUnitStep& step = lowLog[static_cast<std::size_t> (index)];
        stepCurve.setKnee (step.knee);
        PolyphaseFir::Upsampled up;
        lowUnit.upsample ({ step.left, step.right }, up);
        StereoPair unused;
        lowUnit.clipAndDecimate (up, step.threshold, step.link, stepCurve, unused, false);
    }

    lowAsleep = false;
    lowLogged = 0;
}

void OversampledStage::finishFirstHalves (Pending* p, int32_t count, bool clipMain) noexcept
{
    Lanes mainBand[PolyphaseFir::maxBlock];
    PolyphaseFir::Upsampled up[PolyphaseFir::maxBlock];
    for (int32_t done = 0; done < count;)
    {
        const int32_t run = std::min (PolyphaseFir::maxBlock, count - done);
        for (int32_t t = 0; t < run; ++t)
            mainBand[t] = lanesMake (p[done + t].main[0], p[done + t].main[1]);
        mainUnit.upsampleBlock (mainBand, run, up, wideFilters);
        for (int32_t t = 0; t < run; ++t)
        {
            Pending& q = p[done + t];
            q.up = up[t];
            q.mainClipped = false;
            if (clipMain)
                clipMainBand (q, relax * q.relaxGate);
        }
        done += run;
    }
}

InstructionSet OversampledStage::useInstructionSet (InstructionSet wanted) noexcept
{
    wideFilters = runnableInstructionSet (wanted) == InstructionSet::avx;
    return wideFilters ? InstructionSet::avx : InstructionSet::baseline;
}

bool OversampledStage::splitLowBand (const Lanes* inputs, int32_t count, Lanes* lows) noexcept
{
    if (! lowSplitOn)
        return false;
    std::copy (inputs, inputs + count, lows);
    lowSplit.processRun (lows, count);
    return true;
}

void OversampledStage::processFirstHalfBands (double left, double right, Pending& p, const Lanes* lowAhead) noexcept
{
    const Lanes input = lanesMake (left, right);

    // 1. Bands, both channels in the lanes of the splits.
    StereoPair main {}, low {};
    {
        Lanes m = input;
        Lanes l = lanesZero();
        if (lowSplitOn)
        {
            l = lowAhead != nullptr ? *lowAhead : lowSplit.process (m);
            m = lanesSub (mainInputDelay.pushTap (input), lanesMul (l, splat (lowSubtraction)));
        }
        if (midSplitOn)
            m = midSplit.process (m);
        main = { lanesLo (m), lanesHi (m) };
        const Lanes delayedLow = lowMidDelay.pushTap (l);
        low = { lanesLo (delayedLow), lanesHi (delayedLow) };
    }

    // 2. Main threshold.
    double threshold = mainThresholdValue;
    if (mainAdaptive)
        threshold = adaptiveThreshold (main, Envelope::main, threshold, mainAttack, mainRelease);

    // 3. Share of the part above the low band.
    const bool gateOn = lowSplitOn && lowGateLevel > 0.0;
    const bool relaxGateOn = lowSplitOn && relaxGateLevel > 0.0;
    double high = 0.0, full = 0.0;
    if (gateOn || relaxGateOn)
    {
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            const double whole = main[ch] + low[ch] * lowSubtraction;
            high = std::max (high, std::fabs (whole - low[ch]));
            full = std::max (full, std::fabs (whole));
        }
    }

    // 4. The gate of the relax moves here; the relax itself is applied with
    // the main clip.
    if (relaxGateOn)
        relaxGate += ((high < relaxGateLevel * full ? 0.0 : 1.0) - relaxGate) * gateCoefficient;

    // 5. Gate of the main correction.
    if (gateOn)
        gate += ((high < lowGateLevel * full ? 0.0 : 1.0) - gate) * gateCoefficient;
    else
        gate = 1.0;

    p.main = main;
    p.threshold = threshold;
    p.mainThreshold = mainThresholdValue;
    p.link = correctionLink;
    p.mix = correctionMix;
    p.curve = clipCurve;
    p.relaxGate = relaxGateOn ? relaxGate : 1.0;
    p.delayedGate = gateDelay.pushTap (gate);

    // 6, 7. Main and bass units share the main band's upsampling while the
    // bass unit's own would give the same values.
    p.bassRuns = bassBandEnabled && bassBandOn;
    if (! p.bassRuns && bassSharesUpsampling)
    {
        // The bass unit pauses here: it keeps the state of its last sample.
        bassUnit.copyUpsamplingFrom (mainUnit);
        bassSharesUpsampling = false;
        bassOwnRun = 0;
    }

    // 8. Low unit; asleep while the low mix is 0.
    StereoPair lowCorrection { 0.0, 0.0 };
    if (lowSplitOn)
    {
        double lowThreshold = lowThresholdValue;
        if (lowAdaptive)
            lowThreshold = adaptiveThreshold (low, Envelope::low, lowThreshold,
                                              lowAttack >= 0.0 ? lowAttack : mainAttack,
                                              lowRelease >= 0.0 ? lowRelease : mainRelease);
        if (lowMix == 0.0)
        {
            lowLog[static_cast<std::size_t> (lowLogPosition)] = { low[0], low[1], lowThreshold, correctionLink,
                                                                  clipCurve.knee() };
            const auto size = static_cast<int32_t> (lowLog.size());
            lowLogPosition = lowLogPosition + 1 < size ? lowLogPosition + 1 : 0;
            lowLogged = std::min (lowLogged + 1, size);
            lowAsleep = true;
        }
        else
        {
            if (lowAsleep)
                wakeLowUnit();
            PolyphaseFir::Upsampled lowUp;
            lowUnit.upsample (low, lowUp);
            lowUnit.clipAndDecimate (lowUp, lowThreshold, correctionLink, clipCurve, lowCorrection);
        }
    }

    // 9. The low band's paths and the dry input, delayed to the stage latency.
    p.low = { lowCorrection[0] * lowMix, lowCorrection[1] * lowMix };
    if (lowSplitOn)
    {
        const Lanes lowPath = lanesAdd (lanesMul (lowCorrectionDelay.pushTap (lanesMake (p.low[0], p.low[1])), splat (correctionMix)),
                                        lowDelay.pushTap (lanesMake (low[0], low[1])));
        lowOut = { lanesLo (lowPath), lanesHi (lowPath) };
    }
    const Lanes dry = inputDelay.pushTap (input);
    p.dry = { lanesLo (dry), lanesHi (dry) };
    p.mainClipped = false;
}

void OversampledStage::clipMainBand (Pending& p, double relaxAmount) noexcept
{
    // 4. Relax pulls the adaptive threshold back toward the base.
    double threshold = p.threshold;
    if (relaxAmount > 0.0)
        threshold = p.mainThreshold + (threshold - p.mainThreshold) * (1.0 - relaxAmount);

    StereoPair g;
    mainUnit.clipAndDecimate (p.up, threshold, p.link, p.curve, g);
    g[0] *= p.delayedGate;
    g[1] *= p.delayedGate;

    // 9. The main correction's paths.
    if (p.bassRuns)
    {
        const Lanes in = lanesMake (g[0], g[1]);
        const Lanes delayed = mainCorrectionDelay.pushTap (in);
        const Lanes below = bassCorrectionSplit.process (in);
        p.correction = { lanesLo (delayed), lanesHi (delayed) };
        p.removed = { lanesLo (below), lanesHi (below) };
    }
    else
    {
        // With the bass band paused the whole correction passes, only
        // delayed by the bass split's delay to stay aligned.
        Lanes whole = lanesMake (g[0] + p.low[0], g[1] + p.low[1]);
        if (bassBandEnabled)
            whole = mainCorrectionDelay.pushTap (whole);
        p.correction = { lanesLo (whole), lanesHi (whole) };
    }
    p.mainClipped = true;
}

void OversampledStage::processSecondHalf (Pending& p, double& left, double& right) noexcept
{
    if (! p.mainClipped)
        clipMainBand (p, relax * p.relaxGate);

    double out[2];
    if (p.bassRuns)
    {
        StereoPair bassCorrection { 0.0, 0.0 };
        const double bassThreshold = bassFactor * p.mainThreshold;
        if (bassSharesUpsampling)
        {
            bassUnit.clipAndDecimate (p.up, bassThreshold, p.link, p.curve, bassCorrection);
        }
        else
        {
            PolyphaseFir::Upsampled own;
            bassUnit.upsample (p.main, own);
            bassUnit.clipAndDecimate (own, bassThreshold, p.link, p.curve, bassCorrection);
            // After this many samples neither interpolator remembers
            // anything the main unit's did not see as well.
            if (++bassOwnRun > mainUnit.upsamplingMemory())
                bassSharesUpsampling = true;
        }

        // The bass band's part of the correction: the main unit's below the
        // split is taken out, the bass unit's (with the low band's) goes in.
        const Lanes added = bassSplit.process (lanesMake (p.low[0] + bassCorrection[0], p.low[1] + bassCorrection[1]));
        out[0] = (p.correction[0] - p.removed[0] + lanesLo (added)) * p.mix + p.dry[0];
        out[1] = (p.correction[1] - p.removed[1] + lanesHi (added)) * p.mix + p.dry[1];
    }
    else
    {
        out[0] = p.correction[0] * p.mix + p.dry[0];
        out[1] = p.correction[1] * p.mix + p.dry[1];
    }

    left = out[0];
    right = out[1];
}
//==============================================================================
void OversampledStage::prepareSecondHalfState (SecondHalfState& state) const
{
    state.mainUnit = mainUnit;
    state.bassUnit = bassUnit;
    state.bassSplit = bassSplit;
    state.bassCorrectionSplit = bassCorrectionSplit;
    state.mainCorrectionDelay = mainCorrectionDelay;
    saveSecondHalves (state, false);
}

void OversampledStage::saveSecondHalves (SecondHalfState& state, bool mainClipped) const noexcept
{
    // The bass unit's interpolators move in a second half only while it
    // upsamples on its own.
    state.bassUnit.copyClipStateFrom (bassUnit, ! bassSharesUpsampling);
    state.bassSplit.copyStateFrom (bassSplit);
    if (! mainClipped)
    {
        state.mainUnit.copyClipStateFrom (mainUnit, false);
        state.bassCorrectionSplit.copyStateFrom (bassCorrectionSplit);
        state.mainCorrectionDelay.copyStateFrom (mainCorrectionDelay);
    }
    state.bassFactor = bassFactor;
    state.relax = relax;
    state.bassSharesUpsampling = bassSharesUpsampling;
    state.bassOwnRun = bassOwnRun;
}

void OversampledStage::restoreSecondHalves (const SecondHalfState& state, bool mainClipped) noexcept
{
    bassUnit.copyClipStateFrom (state.bassUnit, ! state.bassSharesUpsampling);
    bassSplit.copyStateFrom (state.bassSplit);
    if (! mainClipped)
    {
        mainUnit.copyClipStateFrom (state.mainUnit, false);
        bassCorrectionSplit.copyStateFrom (state.bassCorrectionSplit);
        mainCorrectionDelay.copyStateFrom (state.mainCorrectionDelay);
    }
    bassFactor = state.bassFactor;
    relax = state.relax;
    bassSharesUpsampling = state.bassSharesUpsampling;
    bassOwnRun = state.bassOwnRun;
}
} // namespace pelorbank::engine