#include "engine/TruePeakCeilingStage.h"
#include "engine/SampleRates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorbank::engine
{
namespace
{
// The interpolator's phases span input samples n - 5.875 .. n - 5.125, so
// its peak belongs to samples n - 5 and n - 6.
constexpr int64_t interpolatorLagNear = 5;
constexpr int64_t interpolatorLagFar = 6;

// Release: 0.2 % of the remaining distance to unity per sample, and never
// less than 1e-9 per sample so it always gets there.
constexpr double releaseShare = 0.002;
constexpr double releaseFloor = 1e-9;

// Smoothing spans 0.5 ms; the window minimum holds 1 ms beyond it.
constexpr double smoothingSeconds = 0.0005;
constexpr double holdSeconds = 0.001;

// Far beyond any real rate; keeps the lengths inside int32 if a wild rate
// gets through.
constexpr double longestLength = 16777216.0;

int32_t roundedSamples (double seconds, double sampleRate) noexcept
{
    const double n = std::floor (seconds * sampleRate + 0.5);
    return n > 0.0 ? static_cast<int32_t> (std::min (n, longestLength)) : 0;
}

inline double finiteOrZero (double x) noexcept
{
    return std::fabs (x) <= std::numeric_limits<double>::max() ? x : 0.0; // NaN fails too
}
} // namespace

// ITU-R BS.1770-4, Annex 2: the 48 coefficients of the 4x oversampling
// filter, 12 per phase. Phases 3 and 2 are phases 0 and 1 reversed.
const TruePeakCeilingStage::Kernel TruePeakCeilingStage::interpolationKernel = { {
    { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
      0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
    { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
      0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
    { -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
      0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875 },
    { -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
      0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750 },
} };

// Kaiser-windowed lowpass (cutoff 0.035 fs, beta 6, unit gain at DC) moved
// up to Nyquist by alternating signs: unit gain at Nyquist, half gain at
// 0.465 fs, below -50 dB under 0.445 fs. From tools/design_near_nyquist.cpp.
const std::array<double, TruePeakCeilingStage::nearNyquistCentre + 1> TruePeakCeilingStage::nearNyquistKernel = {
-9.4617326674205311e-05,
    0.00013091744937903689,
    -0.00016411424944763871,
    0.00018738977055260988,
    -0.0001927502205728288,
    0.00017162241642820411,
    -0.00011566205368995017,
    1.7734880096063701e-05,
    0.00012699262328061021,
    -0.00031993871169657794,
    0.00055807127596337351,
    -0.00083306613581990842,
    0.0011307745168963961,
    -0.0014311071214254362,
    0.0017084230443614981,
    -0.0019324821736075753,
    0.0020699809323351452,
    -0.002086645502883116,
    0.0019498070841153107,
    -0.0016313339970656792,
    0.0011107496771676829,
    -0.00037832795951613942,
    -0.00056206851302611019,
    0.0016906511651621752,
    -0.0029701066147551506,
    0.0043449467846281356,
    -0.0057419740035638892,
    0.0070719656409711177,
    -0.0082326078639410032,
    0.0091126241759520461,
    -0.0095969570398927104,
    0.0095727763028391599,
    -0.0089360127314114038,
    0.0075980548603120082,
    -0.0054922079093412202,
    0.0025794988693627081,
    0.0011465754732607226,
    -0.0056567201533232313,
    0.010884228583561188,
    -0.016725288789575844,
    0.02304130539707043,
    -0.029663213370225334,
    0.036397635776308841,
    -0.043034618777016864,
    0.049356570859494464,
    -0.055147947592470853,
    0.060205164263327719,
    -0.06434619123324585,
    0.067419293257950069,
    -0.069310414564523276,
    0.070025239055870159,
};

namespace
{
using detail::Lanes;
using detail::lanesAdd;
using detail::lanesLoad;
using detail::lanesMul;
using detail::lanesSplat;

constexpr int32_t nearNyquistTaps = TruePeakCeilingStage::nearNyquistTaps;
constexpr int32_t nearNyquistCentre = TruePeakCeilingStage::nearNyquistCentre;
constexpr int32_t tapsPerPhase = TruePeakCeilingStage::tapsPerPhase;

// The filters read a frame `p` and the frames before it, (left, right) each,
// oldest first, so tap k of a frame is p - 2k and lane 0 is left, lane 1
// right: each lane does exactly the arithmetic of a scalar dot product.

// The near-Nyquist highpass of frame p. Symmetric kernel: the mirrored
// pairs are folded; even and odd pairs in two sums.
inline Lanes nearNyquistAt (const double* p) noexcept
{
    constexpr int32_t n = nearNyquistTaps;
    const double* c = TruePeakCeilingStage::nearNyquistKernel.data();
    Lanes even = lanesMul (lanesSplat (c), lanesAdd (lanesLoad (p), lanesLoad (p - 2 * (n - 1))));
    Lanes odd = lanesMul (lanesSplat (c + 1), lanesAdd (lanesLoad (p - 2), lanesLoad (p - 2 * (n - 2))));
    for (int32_t k = 2; k + 1 < nearNyquistCentre; k += 2)
    {
        even = lanesAdd (even, lanesMul (lanesSplat (c + k), lanesAdd (lanesLoad (p - 2 * k), lanesLoad (p - 2 * (n - 1 - k)))));
        odd = lanesAdd (odd, lanesMul (lanesSplat (c + k + 1),
                                       lanesAdd (lanesLoad (p - 2 * k - 2), lanesLoad (p - 2 * (n - 2 - k)))));
    }
    const Lanes centre = lanesMul (lanesSplat (c + nearNyquistCentre), lanesLoad (p - 2 * nearNyquistCentre));
    return lanesAdd (lanesAdd (even, odd), centre);
}

// The interpolator's largest magnitude over both channels and the phases
// it computes (every phaseStep-th), for frame p.
inline double interpolatedAt (const double* p, int32_t phaseStep) noexcept
{
    double peak = 0.0;
    for (int32_t ph = 0; ph < TruePeakCeilingStage::phases; ph += phaseStep)
    {
        const double* c = TruePeakCeilingStage::interpolationKernel[static_cast<std::size_t> (ph)].data();

        // Even and odd taps in two sums, so the additions form two short chains.
        Lanes even = lanesMul (lanesSplat (c), lanesLoad (p));
        Lanes odd = lanesMul (lanesSplat (c + 1), lanesLoad (p - 2));
        for (int32_t k = 2; k < tapsPerPhase; k += 2)
        {
            even = lanesAdd (even, lanesMul (lanesSplat (c + k), lanesLoad (p - 2 * k)));
            odd = lanesAdd (odd, lanesMul (lanesSplat (c + k + 1), lanesLoad (p - 2 * k - 2)));
        }

        const Lanes y = lanesAdd (even, odd);
        peak = std::max (peak, std::max (std::fabs (detail::lanesLo (y)), std::fabs (detail::lanesHi (y))));
    }
    return peak;
}

} // namespace

TruePeakCeilingStage::TruePeakCeilingStage()
{
    prepare (fallbackRate);
}

void TruePeakCeilingStage::prepare (double sampleRate)
{
    // A rate that is not a positive finite number is taken as 48 kHz.
    const double fs = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : fallbackRate;

    mode = fs < 96000.0 ? allPhases : (fs < 192000.0 ? evenPhases : noInterpolation);

    const int32_t requested = std::max (1, roundedSamples (smoothingSeconds, fs));
    cascade.allocate (requested);
    cascade.configure (requested, 2, &smoothingWeights (2), 1.0);
    smoothingLength = cascade.effectiveLength();
    hold = roundedSamples (holdSeconds, fs);

    detectorDelay = detectors.readyAfter();
    audioDelay = detectorDelay + smoothingLength - 1;

    reach = std::max (nearNyquistTaps - 1, audioDelay);
    history.assign (2 * (static_cast<std::size_t> (reach) + historyCapacity), 0.0);

    // Larger than the gain delay, so a slot is read before it is written again.
    int64_t ringSize = 2;
    while (ringSize < smoothingLength)
        ringSize *= 2;
    requiredRing.assign (static_cast<std::size_t> (ringSize), 1.0);
    requiredMask = ringSize - 1;

    windowMinimum.prepare (smoothingLength + hold);

    reset();
}

void TruePeakCeilingStage::reset() noexcept
{
    detectors.reset();
    windowMinimum.reset();
    cascade.fill (1.0);
    envelope = 1.0;
    std::fill (history.begin(), history.end(), 0.0);
    appended = 0;
    std::fill (requiredRing.begin(), requiredRing.end(), 1.0);
    peakRing.fill (0.0);
    counter = 0;
}

InstructionSet TruePeakCeilingStage::useKernel (InstructionSet wanted) noexcept
{
    // The filters follow the detectors: AVX only where those run it.
    return detectors.useKernel (wanted);
}

double* TruePeakCeilingStage::appendFrames (int32_t n) noexcept
{
    if (appended + n > historyCapacity)
    {
        // Moves left, so an overlap is safe.
        double* h = history.data();
        std::copy (h + 2 * appended, h + 2 * (appended + reach), h);
        appended = 0;
    }
    double* at = history.data() + 2 * (reach + appended);
    appended += n;
    return at;
}

inline double TruePeakCeilingStage::requiredGain (int64_t d, double interpolatorPeak, double peakLeft, double peakRight,
                                                  const double* ceilingRing, int64_t ceilingMask, int32_t offset) noexcept
{
    // The interpolator runs on the undelayed input; its peak waits in the
    // ring until the detectors report the same samples.
    constexpr int64_t peakRingMask = peakRingSize - 1;
    const double o = interpolatorPeak;
    peakRing[static_cast<std::size_t> ((d - interpolatorLagNear) & peakRingMask)] = o;
    double& farSlot = peakRing[static_cast<std::size_t> ((d - interpolatorLagFar) & peakRingMask)];
    farSlot = std::max (o, farSlot);

    const int64_t sample = d - detectorDelay;
    const double interpolatedPeak = sample >= 0 ? peakRing[static_cast<std::size_t> (sample & peakRingMask)] : 0.0;

    // One gain for both channels, against the ceiling in force when this
    // sample entered the engine.
    const double ceiling = ceilingRing[std::max<int64_t> (0, sample - offset) & ceilingMask];
    const double peak = std::max (interpolatedPeak, std::max (peakLeft, peakRight));
    return peak > ceiling ? ceiling / peak : 1.0;
}

inline double TruePeakCeilingStage::followLevel (double requiredNow, double level) noexcept
{
    const double held = windowMinimum.push (requiredNow, smoothingLength + hold);
    if (level > held)
        return held;
    return std::min (held, level + (1.0 - level) * releaseShare + releaseFloor);
}

inline double TruePeakCeilingStage::applyGain (int64_t d, double requiredNow, double level, const double* delayedFrame,
                                              double& left, double& right) noexcept
{
    level = followLevel (requiredNow, level);
    applySmoothed (d, requiredNow, cascade.process (level), delayedFrame, left, right);
    return level;
}

inline void TruePeakCeilingStage::applySmoothed (int64_t d, double requiredNow, double smoothed,
                                                 const double* delayedFrame, double& left, double& right) noexcept
{
    requiredRing[static_cast<std::size_t> (d & requiredMask)] = requiredNow;
    const double aligned = requiredRing[static_cast<std::size_t> ((d - (smoothingLength - 1)) & requiredMask)];

    // Never more than the sample's own required gain, never negative.
    const double gain = std::min (aligned, std::max (smoothed, 0.0));
    left = delayedFrame[0] * gain;
    right = delayedFrame[1] * gain;
}

void TruePeakCeilingStage::filterBlock (const double* first, int32_t n) noexcept
{
    int32_t done = 0;
#if PELORBANK_ENGINE_AVX
    if (detectors.kernel() == InstructionSet::avx)
        done = filterPairsAvx (first, n, mode, levels.data(), interpolated.data());
#endif
    const int32_t phaseStep = mode == allPhases ? 1 : 2;
    for (int32_t i = done; i < n; ++i)
    {
        const Lanes y = nearNyquistAt (first + 2 * i);
        levels[static_cast<std::size_t> (2 * i)] = std::fabs (detail::lanesLo (y));
        levels[static_cast<std::size_t> (2 * i + 1)] = std::fabs (detail::lanesHi (y));
        interpolated[static_cast<std::size_t> (i)] = mode != noInterpolation ? interpolatedAt (first + 2 * i, phaseStep) : 0.0;
    }
}

void TruePeakCeilingStage::processBlock (double* left, double* right, int32_t numSamples, const double* ceilingRing,
                                         int64_t ceilingMask, int32_t offset) noexcept
{
    for (int32_t done = 0; done < numSamples;)
    {
        const int32_t n = std::min (blockFrames, numSamples - done);
        double* l = left + done;
        double* r = right + done;
        const int64_t first = counter;
        double* frames = appendFrames (n);
        for (int32_t i = 0; i < n; ++i)
        {
            frames[2 * i] = finiteOrZero (l[i]);
            frames[2 * i + 1] = finiteOrZero (r[i]);
        }

        // Nothing here depends on the gain, so the measuring runs over the
        // whole block first.
        detectors.processFrames (frames, n, detected.data());
        filterBlock (frames, n);

        for (int32_t i = 0; i < n; ++i)
        {
            const auto k = static_cast<std::size_t> (i);
            const int64_t d = first + i;
            double peakLeft = 0.0, peakRight = 0.0;
            if (d >= detectorDelay)
            {
                peakLeft = detected[2 * k] + levels[2 * k];
                peakRight = detected[2 * k + 1] + levels[2 * k + 1];
            }
            required[k] = requiredGain (d, interpolated[k], peakLeft, peakRight, ceilingRing, ceilingMask, offset);
        }

        // The envelope stays in a register from sample to sample. Nothing
        // it follows waits on the smoothing, so the cascade runs over the
        // whole block after it.
        double level = envelope;
        double smoothed[blockFrames];
        for (int32_t i = 0; i < n; ++i)
            smoothed[i] = level = followLevel (required[static_cast<std::size_t> (i)], level);
        envelope = level;
        cascade.processRun (smoothed, n);
        for (int32_t i = 0; i < n; ++i)
            applySmoothed (first + i, required[static_cast<std::size_t> (i)], smoothed[i], frames + 2 * (i - audioDelay),
                           l[i], r[i]);

        counter = first + n;
        done += n;
    }
}

//==============================================================================
// The per-sample form: one sample through the whole stage. The engine runs
// processBlock; the tests hold it against this, sample for sample.
void TruePeakCeilingStage::process (double& left, double& right, const double* ceilingRing, int64_t ceilingMask,
                                    int32_t offset) noexcept
{
    const double u = finiteOrZero (left);
    const double t = finiteOrZero (right);
    const int64_t d = counter;
    double* frame = appendFrames (1);
    frame[0] = u;
    frame[1] = t;

    double peakLeft = 0.0, peakRight = 0.0;
    const bool ready = detectors.process (u, t, peakLeft, peakRight);
    const double o = mode != noInterpolation ? interpolatedAt (frame, mode == allPhases ? 1 : 2) : 0.0;
    const Lanes level = nearNyquistAt (frame);

    if (! ready)
        peakLeft = peakRight = 0.0;
    else
        peakLeft += std::fabs (detail::lanesLo (level)), peakRight += std::fabs (detail::lanesHi (level));

    const double gainNeeded = requiredGain (d, o, peakLeft, peakRight, ceilingRing, ceilingMask, offset);
    envelope = applyGain (d, gainNeeded, envelope, frame - 2 * audioDelay, left, right);
    counter = d + 1;
}
} // namespace pelorbank::engine
