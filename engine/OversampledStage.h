#pragma once

#include "engine/DspPrimitives.h"
#include "engine/HalfBandTables.h"
#include "engine/InstructionSet.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pelorbank::engine
{
using StereoPair = std::array<double, 2>;

//==============================================================================
// The 115-tap lowpass that every clip unit puts on its correction at the
// base rate: symmetric, unity gain at DC, flat within 0.1 dB to 0.4085 of the
// rate, 3 dB down at 0.4223 and at least 60 dB down from 0.45. It removes
// what the last half-band decimator folds around half the rate.
constexpr int32_t clipLowpassTapCount = 115;
extern const std::array<double, 115> clipLowpass;

//==============================================================================
// The soft clip curve on a sample normalised to the threshold: linear up to
// the lower knee y = 1 - k, a parabola up to the upper knee z = 1 + k, flat
// at +-1 beyond. The clipper only ever needs the correction c(x) = f(x) - x
// and its antiderivative C (for the anti-aliased form).
class ClipCurve
{
public:
    ClipCurve() noexcept;

    // k = x held to 0.005..0.5 (NaN gives 0.005).
    void setKnee (double x) noexcept;

    double knee() const noexcept { return k; }
    double lowerKnee() const noexcept { return y; }
    double upperKnee() const noexcept { return z; }

    double clip (double x) const noexcept;           // f(x)
    double correction (double x) const noexcept;     // c(x) = f(x) - x
    double antiderivative (double x) const noexcept; // C(x), C(0) = 0

    // Derived terms, kept so the hot path never divides by the knee:
    // 1 / (12 k), 1 / (4 k) and the constant z^2/2 - 2/3 k^2 - z of C beyond z.
    double cubeScale() const noexcept { return cube; }
    double squareScale() const noexcept { return square; }
    double outerOffset() const noexcept { return outer; }

private:
    double k = 0.35;
    double y = 0.65;
    double z = 1.35;
    double cube = 0.0;
    double square = 0.0;
    double outer = 0.0;
};

//==============================================================================
// A half-band interpolator x2 for both channels side by side (lane 0 left,
// lane 1 right): the polyphase form of FirBranch with the same kernels, laid
// out so that one pass serves both channels. Each input yields the filtered
// phase and, half an output period later, the input centre samples back.
class HalfBandInterpolator
{
public:
    struct Output
    {
        detail::Lanes firOut;     // earlier of the two samples
        detail::Lanes delayedOut; // later one
    };

    HalfBandInterpolator() = default;

    // Copies the (T + 1) / 2 stored taps of a mirrored T-tap half-band,
    // doubled so each output phase has unity gain at DC. Allocates.
    void loadHalfBand (const double* table, int32_t taps);

    void reset() noexcept;

    Output step (detail::Lanes x) noexcept;

    // step on each of `count` inputs in turn (outputs in the same order),
    // to the bit. With `wide` (the AVX kernel, which the caller takes only
    // where the processor runs it) the sums of two consecutive inputs go
    // side by side in 256-bit vectors.
    void stepBlock (const detail::Lanes* inputs, int32_t count, Output* outputs, bool wide) noexcept;

    // Takes over another interpolator's history and position (same kernel,
    // so no allocation).
    void copyStateFrom (const HalfBandInterpolator& other) noexcept;

    int32_t centreDelay() const noexcept { return centre; }
    int32_t length() const noexcept { return span; }

private:
    // stepBlock's wide kernel (HalfBandInterpolatorAvx.cpp): the outputs of
    // inputs t and t + 1 for t = 0, 2, 4, ... while both exist, z holding
    // the run's inputs newest first, then the history's.
    static void twoWindowsAvx (const detail::Lanes* taps, const detail::Lanes* z, int32_t count, int32_t centre,
                               int32_t stored, Output* out) noexcept;

    std::vector<detail::Lanes> folded; // first half of the doubled taps, in both lanes
    std::vector<detail::Lanes> history;
    int32_t stored = 0;
    int32_t centre = 0;
    int32_t span = 1;
    int32_t position = 0;
};

//==============================================================================
// A half-band decimator x2 for both channels side by side (lane 0 left,
// lane 1 right). Each output takes one new value of each input phase: the
// odd phase meets the stored taps, the even phase only the centre tap 0.5.
// Histories are doubled rings, so every dot product reads one contiguous run.
class DecimatorBranch
{
public:
    DecimatorBranch() = default;

    // Copies the (T + 1) / 2 stored taps of a mirrored T-tap half-band as
    // they are (not doubled) and sizes the histories: the odd one holds the
    // stored taps' count, the even one up to the centre. Allocates.
    void loadHalfBand (const double* table, int32_t taps);

    // Takes over another branch's histories and positions (same kernel, so
    // no allocation).
    void copyStateFrom (const DecimatorBranch& other) noexcept;

    void reset() noexcept;

    detail::Lanes push (detail::Lanes odd, detail::Lanes even) noexcept;

    int32_t oddLength() const noexcept { return oddSpan; }

private:
    std::vector<detail::Lanes> folded; // first half of the stored taps, in both lanes
    std::vector<detail::Lanes> oddHistory;
    std::vector<detail::Lanes> evenHistory;
    int32_t oddSpan = 0;
    int32_t evenSpan = 0;
    int32_t oddPosition = 0;
    int32_t evenPosition = 0;
};

//==============================================================================
// A mirrored FIR of odd length for both channels side by side.
class StereoFir
{
public:
    StereoFir() = default;

    // Copies a kernel of odd length that mirrors exactly. Allocates.
    void load (const double* table, int32_t taps);

    // Takes over another filter's history and position (same kernel, so no
    // allocation).
    void copyStateFrom (const StereoFir& other) noexcept;

    void reset() noexcept;

    detail::Lanes push (detail::Lanes x) noexcept;

    // Stores the input without computing an output, for when nobody reads it.
    void pushOnly (detail::Lanes x) noexcept;

    int32_t length() const noexcept { return span; }

private:
    void store (detail::Lanes x) noexcept;

    std::vector<detail::Lanes> folded; // taps 0..centre, in both lanes
    std::vector<detail::Lanes> history;
    int32_t span = 0;
    int32_t position = 0;
};

//==============================================================================
// One 4x clip unit for both channels: upsamples through two half-band
// interpolators, clips with first-order antiderivative anti-aliasing,
// optionally links the channels' relative corrections, decimates through the
// mirror of the interpolators and lowpasses. Its output is only the
// correction (clipped minus unclipped), latency() base samples late.
class PolyphaseFir
{
public:
    // The four 4x values of one base sample, in time order, each holding
    // left and right.
    struct Upsampled
    {
        std::array<detail::Lanes, 4> values;
    };

    PolyphaseFir();

    // Loads the shared half-band kernels and the lowpass. Allocates.
    void loadKernels();

    // Clears every history and the clip state; `threshold` becomes the
    // previous sample's threshold.
    void reset (double threshold) noexcept;

    // corrections = the clip corrections of the pair at this threshold and
    // channel link 0..1, for the input latency() samples back. The per-sample
    // form, which the tests hold the halves below against.
    void process (const StereoPair& pair, double threshold, double link, const ClipCurve& curve,
                  StereoPair& corrections) noexcept;

    // The two halves of process, for units that are fed the same input and
    // so can share one upsampling. With outputNeeded false the lowpass only
    // stores its input and the corrections come out as 0; everything a later
    // call depends on still advances.
    void upsample (const StereoPair& pair, Upsampled& out) noexcept;

    // upsample on `count` pairs in turn, each interpolator over up to
    // maxBlock of them at once (see HalfBandInterpolator::stepBlock).
    static constexpr int32_t maxBlock = 64;
    void upsampleBlock (const detail::Lanes* pairs, int32_t count, Upsampled* out, bool wide) noexcept;
    void clipAndDecimate (const Upsampled& up, double threshold, double link, const ClipCurve& curve,
                          StereoPair& corrections, bool outputNeeded = true) noexcept;

    // Takes over the other unit's interpolator state (no allocation).
    void copyUpsamplingFrom (const PolyphaseFir& other) noexcept;

    // Takes over the other unit's clip and decimation state, and with
    // `withUpsampling` its interpolator state too (no allocation).
    void copyClipStateFrom (const PolyphaseFir& other, bool withUpsampling) noexcept;

    int32_t latency() const noexcept { return latencySamples; }

    // Base samples after which the interpolators hold nothing older: two
    // units fed the same inputs for this long upsample to the same values.
    int32_t upsamplingMemory() const noexcept
    {
        return interpolatorA.length() + (interpolatorB.length() + 1) / 2;
    }

    // Base samples after which nothing older than them is left anywhere in
    // the unit: from any state, running these inputs gives the same state
    // (the same values; ring positions aside).
    int32_t memory() const noexcept
    {
        return upsamplingMemory() + 1 + quietLimitB + quietLimitA + quietLimitLowpass;
    }

private:
    bool clip (const Upsampled& up, double threshold, double link, const ClipCurve& curve,
               detail::Lanes* f) noexcept;

    HalfBandInterpolator interpolatorA; // x1 -> x2, 175 taps
    HalfBandInterpolator interpolatorB; // x2 -> x4, 35 taps
    DecimatorBranch decimatorB;         // x4 -> x2
    DecimatorBranch decimatorA;         // x2 -> x1
    StereoFir lowpass;
    int32_t latencySamples = 0;

    // Clip state, per lane: previous normalised input, previous raw input,
    // previous (anti-aliased) correction; and the previous threshold.
    detail::Lanes previousX {};
    detail::Lanes previousRaw {};
    detail::Lanes previousD {};
    double previousThreshold = 1.0;

    // Decimation state: the previous base sample's last three 4x corrections
    // and its second 2x output.
    detail::Lanes previousF1 {}, previousF2 {}, previousF3 {};
    detail::Lanes previousW {};

    // Consecutive base samples whose new inputs to each filter were all 0.
    // Once a filter's whole window is 0 its output is exactly 0 and its
    // history cannot change, so it is skipped until a non-zero value comes.
    int32_t quietB = 0, quietA = 0, quietLowpass = 0;
    int32_t quietLimitB = 0, quietLimitA = 0, quietLimitLowpass = 0;
};

//==============================================================================
// The engine's first stage: a band-aware soft clipper that shaves short
// transients before the look-ahead limiter sees them. Three clip units run
// in parallel: the main unit on the main band, a low unit on the band below
// the low split, and a bass unit on the main band with a higher threshold
// whose correction supplies the part of the correction below the bass split.
// All splits are linear-phase box cascades, every path is delayed to one
// stage latency, and the output is the delayed dry signal plus the filtered
// correction.
//
// Construction and prepare allocate; nothing else does.
class OversampledStage
{
public:
    enum class Envelope
    {
        main,
        low
    };

    OversampledStage();

    // Split frequencies in Hz; 0 (or less) leaves that band out.
    void prepare (double sampleRate, double lowSplitHz, double midSplitHz, double bassSplitHz);
    void reset() noexcept;

    // One stereo sample in place: the per-sample form, which the tests hold
    // the engine's halves and chunks against.
    void process (double& left, double& right) noexcept;

    // What the first half of process leaves for the second.
    struct Pending
    {
        PolyphaseFir::Upsampled up; // the main band at 4x
        ClipCurve curve;            // the curve in force for the sample
        StereoPair main {};         // the main band
        StereoPair low {};          // the low unit's correction times the low mix
        StereoPair dry {};          // the input, delayed to the stage latency
        StereoPair correction {};   // the main correction as far as it got (see mainClipped)
        StereoPair removed {};      // its part below the bass split, when the bass band runs
        double threshold = 1.0;     // main threshold before the relax
        double mainThreshold = 1.0; // the base threshold of the sample
        double link = 0.0;
        double mix = 1.0;
        double relaxGate = 1.0;
        double delayedGate = 1.0;
        bool bassRuns = false;
        bool mainClipped = false;
    };

    // process in two halves, for a caller that runs the first ahead over a
    // run of samples and the second after. The first takes what depends only
    // on the input and on every setter but the bass factor and the relax;
    // the second the bass unit, whose threshold follows the limiter, and the
    // sum. With `clipMain` the first also clips the main band with the relax
    // in force then, which is right only when the relax stays as it is until
    // the second half of the same sample runs.
    void processFirstHalf (double left, double right, Pending& pending, bool clipMain) noexcept;
    void processSecondHalf (Pending& pending, double& left, double& right) noexcept;

    // What second halves change, kept aside and put back, for a caller that
    // runs a run's second halves on a guess about the bass factor and the
    // relax and may have to run them again: the bass unit and its split, the
    // two setters' values, and, unless the run's main band was clipped in
    // its first halves (`mainClipped`), the main unit's clip and its
    // correction's paths. prepareSecondHalfState sizes a record for this
    // stage (allocates); saving and restoring only copy.
    struct SecondHalfState
    {
        PolyphaseFir mainUnit, bassUnit;
        StereoBoxCascade bassSplit, bassCorrectionSplit;
        StereoDelayLine mainCorrectionDelay;
        double bassFactor = 1.0;
        double relax = 0.0;
        bool bassSharesUpsampling = true;
        int32_t bassOwnRun = 0;
    };
    void prepareSecondHalfState (SecondHalfState& state) const;
    void saveSecondHalves (SecondHalfState& state, bool mainClipped) const noexcept;
    void restoreSecondHalves (const SecondHalfState& state, bool mainClipped) noexcept;

    // The first half in two steps over a run of samples: each sample's
    // first step after its setters, then the main band's upsampling, and
    // with `clipMain` its clip, over the whole run at once. The same as
    // processFirstHalf on each in turn, provided the bass band switch holds
    // for the whole run (a pause takes the main unit's upsampling as it
    // stands at the run's first sample).
    // The low split of a run's inputs may run ahead over the whole run:
    // splitLowBand gives each input's low band in `lows` (false, and nothing
    // done, while the low band is off), which the sample's first step then
    // takes as `lowAhead`, the runs in order.
    void processFirstHalfBands (double left, double right, Pending& pending,
                                const detail::Lanes* lowAhead = nullptr) noexcept;
    void finishFirstHalves (Pending* pending, int32_t count, bool clipMain) noexcept;
    bool splitLowBand (const detail::Lanes* inputs, int32_t count, detail::Lanes* lows) noexcept;

    // The kernel of the runs' upsampling: the fastest the processor runs
    // (the default) or the one asked for where it runs; the results are the
    // same either way. Returns the one now in use.
    InstructionSet useInstructionSet (InstructionSet wanted) noexcept;

    // Threshold that follows the pair's recent level: max(base, envelope x
    // adaptive factor / y). Without a window the envelope is a one-pole with
    // the given attack and release coefficients; with one it is the largest
    // level of a window that ended `envelope delay` samples ago.
    double adaptiveThreshold (const StereoPair& pair, Envelope which, double base, double attack,
                              double release) noexcept;

    // Times in samples, turned into one-pole coefficients.
    void setMainEnvelope (bool on, double attackSamples, double releaseSamples, double factor) noexcept;
    void setLowBand (double threshold, bool adaptive, double mix) noexcept;
    void setLowBandTimes (double attackSamples, double releaseSamples) noexcept;
    void setEnvelopeWindows (int32_t window, int32_t delay) noexcept;

    // Values the engine writes every sample.
    void setMainThreshold (double threshold) noexcept;  // linear, at least 1e-9
    void setBassFactor (double factor) noexcept;        // at least 1
    void setRelax (double amount) noexcept;             // 0..1
    void setCorrectionLink (double link) noexcept;      // 0..1
    void setLowSubtraction (double amount) noexcept;    // 0..1
    void setCorrectionMix (double mix) noexcept;        // 0..1
    void setLowGateLevel (double level) noexcept;       // 0 = off
    void setRelaxGateLevel (double level) noexcept;     // 0 = off
    void setBassBandOn (bool on) noexcept;

    ClipCurve& curve() noexcept { return clipCurve; }
    const ClipCurve& curve() const noexcept { return clipCurve; }

    // The low band plus its correction, delay-aligned with the output.
    double lowOutput (int channel) const noexcept { return lowOut[channel != 0 ? 1 : 0]; }

    int32_t latency() const noexcept { return latencySamples; }
    double mainThreshold() const noexcept { return mainThresholdValue; }
    double lowThreshold() const noexcept { return lowThresholdValue; }

private:
    void configureSplit (StereoBoxCascade& split, int32_t length);
    void wakeLowUnit() noexcept;
    void clipMainBand (Pending& pending, double relaxAmount) noexcept;

    PolyphaseFir mainUnit, lowUnit, bassUnit;
    bool wideFilters = false;
    ClipCurve clipCurve;
    StereoBoxCascade lowSplit, midSplit, bassSplit, bassCorrectionSplit; // left and right in lanes
    bool bassBandEnabled = false;
    bool bassBandOn = false;
    double bassFactor = 1.0;
    double lowGateLevel = 0.0;
    double gate = 1.0;
    double gateCoefficient = 1.0;
    double relax = 0.0;
    double relaxGateLevel = 0.0;
    double relaxGate = 1.0;
    DelayLine gateDelay;
    StereoDelayLine mainCorrectionDelay, lowCorrectionDelay, mainInputDelay, inputDelay, lowDelay, lowMidDelay;
    StereoPair lowOut {};
    bool lowSplitOn = false;
    bool midSplitOn = false;
    double mainThresholdValue = 1.0;
    double lowThresholdValue = 1.0;
    double lowMix = 1.0;
    bool mainAdaptive = false;
    bool lowAdaptive = false;
    double mainAttack = 1.0;
    double mainRelease = 1.0;
    double adaptiveFactor = 1.0;
    double mainEnvelope = 0.0;
    double lowEnvelope = 0.0;
    double lowAttack = -1.0;
    double lowRelease = -1.0;
    int32_t envelopeWindow = 0;
    int32_t envelopeDelay = 1;
    int32_t maxEnvelopeLength = 0;
    std::array<SlidingMinimum, 2> envelopeMaximum;  // main, low; fed with negated levels
    std::array<DelayLine, 2> envelopeDelayLine;     // main, low
    double correctionLink = 0.0;
    double lowSubtraction = 0.0;
    double correctionMix = 1.0;
    int32_t latencySamples = 0;

    // The bass unit is fed the main unit's input. While both have seen the
    // same inputs since a reset (or for longer than the interpolators
    // remember), their 4x values are equal to the bit, so the bass unit
    // reuses the main unit's.
    bool bassSharesUpsampling = true;
    int32_t bassOwnRun = 0;

    // The low unit's correction only counts through the low mix. While the
    // mix is 0 the unit sleeps and its inputs are logged; when the mix
    // rises, it catches up on the log (at most its memory), which leaves it
    // in the state it would have reached running all along.
    struct LowUnitStep
    {
        double left, right, threshold, link, knee;
    };
    std::vector<LowUnitStep> lowLog;
    int32_t lowLogPosition = 0; // next entry to write
    int32_t lowLogged = 0;      // entries since the unit fell asleep, up to the log's size
    bool lowAsleep = false;
};
} // namespace pelorbank::engine
