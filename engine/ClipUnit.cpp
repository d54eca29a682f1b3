#include "engine/OversampledStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The clip units of the oversampled stage: the curve, the half-band
// interpolators and decimators, the correction lowpass and the 4x unit
// that chains them.
namespace pelorbank::engine
{
//==============================================================================
// Kaiser-windowed sinc, beta = 0.1102 (92 - 8.7) = 9.17966, cutoff 0.42694 of
// the rate, scaled to unit gain at DC and mirrored exactly; printed by
// tools/design_clipper_lowpass.cpp. Within 0.086 dB up to 0.4085, -3 dB at
// 0.42226, at least 62 dB down from 0.45.
const std::array<double, 115> clipLowpass = {
    3.702150326383392e-06, -4.4750749755824267e-06, 1.5750093899239061e-06,
    7.1297527110382969e-06, -2.222164785850347e-05, 4.1390536540203171e-05,
    -5.8677514436054357e-05, 6.493467416582638e-05, -4.9895999116199309e-05,
    5.7660920612651904e-06, 6.8409976050709496e-05, -0.00016293774633599712,
    0.00025589252095329322, -0.00031526200248993693, 0.00030553479707623552,
    -0.00019816051025850051, -1.6228107526340396e-05, 0.00031726261776922473,
    -0.0006499860821613711, 0.00092919151394326739, -0.0010546135162195457,
    0.00093573712415231881, -0.00052164417436970653, -0.00017154902438677651,
    0.0010444921538928457, -0.0019175711425569444, 0.0025575033644170786,
    -0.0027263609692786809, 0.0022451342896466762, -0.00105790591178671,
    -0.00072082139601750759, 0.0027925755481992623, -0.0047067913671129625,
    0.0059401831650611643, -0.0060135595304051078, 0.0046241045493092964,
    -0.0017626224766522768, -0.0022170474434734786, 0.0066036106312569965,
    -0.010422607650029453, 0.012613981775701952, -0.012266513683215758,
    0.0088647932511550648, -0.0024943202235292545, -0.0060484314922806667,
    0.015280427923086995, -0.023205908901293634, 0.027623753100520839,
    -0.026521716132430862, 0.018487156684360698, -0.0030531516494201531,
    -0.019095323753680688, 0.046108218361246421, -0.075168276319833888,
    0.10287700727705701, -0.12576730596276992, 0.14085357764942585,
    0.85387768183284907, 0.14085357764942585, -0.12576730596276992,
    0.10287700727705701, -0.075168276319833888, 0.046108218361246421,
    -0.019095323753680688, -0.0030531516494201531, 0.018487156684360698,
    -0.026521716132430862, 0.027623753100520839, -0.023205908901293634,
    0.015280427923086995, -0.0060484314922806667, -0.0024943202235292545,
    0.0088647932511550648, -0.012266513683215758, 0.012613981775701952,
    -0.010422607650029453, 0.0066036106312569965, -0.0022170474434734786,
    -0.0017626224766522768, 0.0046241045493092964, -0.0060135595304051078,
    0.0059401831650611643, -0.0047067913671129625, 0.0027925755481992623,
    -0.00072082139601750759, -0.00105790591178671, 0.0022451342896466762,
    -0.0027263609692786809, 0.0025575033644170786, -0.0019175711425569444,
    0.0010444921538928457, -0.00017154902438677651, -0.00052164417436970653,
    0.00093573712415231881, -0.0010546135162195457, 0.00092919151394326739,
    -0.0006499860821613711, 0.00031726261776922473, -1.6228107526340396e-05,
    -0.00019816051025850051, 0.00030553479707623552, -0.00031526200248993693,
    0.00025589252095329322, -0.00016293774633599712, 6.8409976050709496e-05,
    5.7660920612651904e-06, -4.9895999116199309e-05, 6.493467416582638e-05,
    -5.8677514436054357e-05, 4.1390536540203171e-05, -2.222164785850347e-05,
    7.1297527110382969e-06, 1.5750093899239061e-06, -4.4750749755824267e-06,
    3.702150326383392e-06,
};

namespace
{
using namespace detail;

inline bool isZero (Lanes a) noexcept { return allOf (isEqual (a, lanesZero())); }

// sum over k < pairs of c[k] (v[k] + v[n - 1 - k]), both lanes at once, in
// four interleaved partial sums: terms k = 0, 4, 8, ... go to s0, 1, 5, ...
// to s1 and so on, and the sum is (s0 + s1) + (s2 + s3). Lanes are 16-byte
// aligned by their type, so the loads fold into the arithmetic.
inline Lanes foldedTerm (const Lanes* c, const Lanes* v, int32_t n, int32_t k) noexcept
{
    return lanesMul (c[k], lanesAdd (v[k], v[n - 1 - k]));
}

inline Lanes foldedSumAny (const Lanes* c, const Lanes* v, int32_t n, int32_t pairs) noexcept
{
    Lanes s0 = lanesZero(), s1 = lanesZero(), s2 = lanesZero(), s3 = lanesZero();
    int32_t k = 0;
    for (; k + 4 <= pairs; k += 4)
    {
        s0 = lanesAdd (s0, foldedTerm (c, v, n, k));
        s1 = lanesAdd (s1, foldedTerm (c, v, n, k + 1));
        s2 = lanesAdd (s2, foldedTerm (c, v, n, k + 2));
        s3 = lanesAdd (s3, foldedTerm (c, v, n, k + 3));
    }
    if (k < pairs)
        s0 = lanesAdd (s0, foldedTerm (c, v, n, k++));
    if (k < pairs)
        s1 = lanesAdd (s1, foldedTerm (c, v, n, k++));
    if (k < pairs)
        s2 = lanesAdd (s2, foldedTerm (c, v, n, k));
    return lanesAdd (lanesAdd (s0, s1), lanesAdd (s2, s3));
}

// The kernels of this stage get their length as a constant, so the loop
// runs with fixed offsets; the operations are the same.
inline Lanes foldedSum (const Lanes* c, const Lanes* v, int32_t n, int32_t pairs) noexcept
{
    if (n == 88 && pairs == 44)
        return foldedSumAny (c, v, 88, 44);
    if (n == 18 && pairs == 9)
        return foldedSumAny (c, v, 18, 9);
    if (n == 115 && pairs == 57)
        return foldedSumAny (c, v, 115, 57);
    return foldedSumAny (c, v, n, pairs);
}

// Counters of quiet samples stop here rather than wrap.
constexpr int32_t quietCap = 1 << 30;

inline int32_t countQuiet (int32_t count, bool quiet) noexcept
{
    return quiet ? std::min (count + 1, quietCap) : 0;
}

// Relative margin of the quiet test: |p| below y a (1 - 1e-7), after the two
// roundings of the limit, proves that the rounded p / a is within y.
constexpr double quietMargin = 0.9999999;

// Segments shorter than this use the correction at their midpoint: the
// difference quotient of the antiderivative would lose every digit.
constexpr double adaaMinimumSpan = 1e-7;

// A previous raw value this small gives no relative correction.
constexpr double relativeFloor = 1e-12;

// Lane forms of ClipCurve::antiderivative and ClipCurve::correction, same
// operations in the same order.
struct CurveLanes
{
    Lanes y, z, cube, square, outer;

    explicit CurveLanes (const ClipCurve& c) noexcept
        : y (splat (c.lowerKnee())),
          z (splat (c.upperKnee())),
          cube (splat (c.cubeScale())),
          square (splat (c.squareScale())),
          outer (splat (c.outerOffset()))
    {
    }

    Lanes antiderivative (Lanes x) const noexcept
    {
        const Lanes ax = lanesAbs (x);
        const Lanes t = lanesSub (ax, y);
        const Lanes knee = lanesMul (lanesNeg (lanesMul (lanesMul (t, t), t)), cube);
        const Lanes beyond = lanesSub (lanesAdd (outer, ax), lanesMul (lanesMul (x, x), splat (0.5)));
        return select (isLessEqual (ax, y), lanesZero(), select (isLess (ax, z), knee, beyond));
    }

    Lanes correction (Lanes x) const noexcept
    {
        const Lanes ax = lanesAbs (x);
        const Lanes t = lanesSub (ax, y);
        const Lanes bend = lanesMul (lanesMul (t, t), square);
        const Mask negative = isLess (x, lanesZero());
        const Lanes knee = select (negative, bend, lanesNeg (bend));
        const Lanes beyond = lanesSub (select (negative, splat (-1.0), splat (1.0)), x);
        return select (isLessEqual (ax, y), lanesZero(), select (isLess (ax, z), knee, beyond));
    }
};
} // namespace

//==============================================================================
ClipCurve::ClipCurve() noexcept
{
    setKnee (0.35);
}

void ClipCurve::setKnee (double x) noexcept
{
    // Set every sample while it is smoothed; most of the time it holds.
    const double held = std::min (0.5, std::max (0.005, x));
    if (held == k && cube != 0.0)
        return;
    k = held;
    y = 1.0 - k;
    z = 1.0 + k;
    cube = 1.0 / (12.0 * k);
    square = 1.0 / (4.0 * k);
    outer = z * z * 0.5 - (2.0 / 3.0) * k * k - z;
}

double ClipCurve::clip (double x) const noexcept
{
    const double ax = std::fabs (x);
    if (ax <= y)
        return x;
    if (ax < z)
    {
        const double t = ax - y;
        const double bend = t * t * square;
        return x < 0.0 ? x + bend : x - bend;
    }
    return x < 0.0 ? -1.0 : 1.0;
}

double ClipCurve::correction (double x) const noexcept
{
    const double ax = std::fabs (x);
    if (ax <= y)
        return 0.0;
    if (ax < z)
    {
        const double t = ax - y;
        const double bend = t * t * square;
        return x < 0.0 ? bend : -bend;
    }
    return (x < 0.0 ? -1.0 : 1.0) - x;
}

double ClipCurve::antiderivative (double x) const noexcept
{
    const double ax = std::fabs (x);
    if (ax <= y)
        return 0.0;
    if (ax < z)
    {
        const double t = ax - y;
        return -(t * t * t) * cube;
    }
    return (outer + ax) - x * x * 0.5;
}

//==============================================================================
void HalfBandInterpolator::loadHalfBand (const double* table, int32_t taps)
{
    stored = std::max (2, (taps + 1) / 2) & ~1;
    folded.assign (static_cast<std::size_t> (stored / 2), lanesZero());
    for (int32_t i = 0; i < stored / 2 && table != nullptr; ++i)
        folded[static_cast<std::size_t> (i)] = splat (2.0 * table[i]);
    // The centre tap sits between stored taps (T - 3) / 4 and (T + 1) / 4.
    centre = std::max (0, (taps - 3) / 4);
    span = std::max (stored, centre + 1);
    history.assign (static_cast<std::size_t> (2 * span), lanesZero());
    reset();
}

void HalfBandInterpolator::reset() noexcept
{
    std::fill (history.begin(), history.end(), lanesZero());
    position = 0;
}

void HalfBandInterpolator::copyStateFrom (const HalfBandInterpolator& other) noexcept
{
    if (other.history.size() != history.size())
        return;
    std::copy (other.history.begin(), other.history.end(), history.begin());
    position = other.position;
}

HalfBandInterpolator::Output HalfBandInterpolator::step (Lanes x) noexcept
{
    position = (position > 0 ? position : span) - 1;
    Lanes* v = history.data() + position;
    v[0] = x;
    v[span] = x;
    return { foldedSum (folded.data(), v, stored, stored / 2), v[centre] };
}


void HalfBandInterpolator::stepBlock (const Lanes* inputs, int32_t count, Output* outputs, bool wide) noexcept
{
#if PELORBANK_ENGINE_AVX
    constexpr int32_t most = 2 * PolyphaseFir::maxBlock;
    if (wide && count >= 2 && count <= most && (stored == 88 || stored == 18) && span == stored)
    {
        // The run's inputs newest first, then the history's newest span - 1.
        alignas (32) Lanes z[most + 88];
        for (int32_t t = 0; t < count; ++t)
            z[count - 1 - t] = inputs[t];
        std::copy_n (history.data() + position, span - 1, z + count);

        twoWindowsAvx (folded.data(), z, count, centre, stored, outputs);
        if (count % 2 != 0)
            outputs[count - 1] = { foldedSum (folded.data(), z, stored, stored / 2), z[centre] };

        // The newest span inputs become the history, from position 0.
        std::copy_n (z, span, history.data());
        std::copy_n (z, span, history.data() + span);
        position = 0;
        return;
    }
#else
    (void) wide;
#endif
    for (int32_t t = 0; t < count; ++t)
        outputs[t] = step (inputs[t]);
}

//==============================================================================
void DecimatorBranch::loadHalfBand (const double* table, int32_t taps)
{
    const int32_t stored = std::max (2, (taps + 1) / 2) & ~1;
    oddSpan = stored;
    evenSpan = stored / 2 + 1;
    folded.assign (static_cast<std::size_t> (stored / 2), lanesZero());
    for (int32_t i = 0; i < stored / 2 && table != nullptr; ++i)
        folded[static_cast<std::size_t> (i)] = splat (table[i]);
    oddHistory.assign (static_cast<std::size_t> (2 * oddSpan), lanesZero());
    evenHistory.assign (static_cast<std::size_t> (2 * evenSpan), lanesZero());
    reset();
}

void DecimatorBranch::copyStateFrom (const DecimatorBranch& other) noexcept
{
    if (other.oddHistory.size() != oddHistory.size() || other.evenHistory.size() != evenHistory.size())
        return;
    std::copy (other.oddHistory.begin(), other.oddHistory.end(), oddHistory.begin());
    std::copy (other.evenHistory.begin(), other.evenHistory.end(), evenHistory.begin());
    oddPosition = other.oddPosition;
    evenPosition = other.evenPosition;
}

void DecimatorBranch::reset() noexcept
{
    std::fill (oddHistory.begin(), oddHistory.end(), lanesZero());
    std::fill (evenHistory.begin(), evenHistory.end(), lanesZero());
    oddPosition = 0;
    evenPosition = 0;
}

Lanes DecimatorBranch::push (Lanes odd, Lanes even) noexcept
{
    oddPosition = (oddPosition > 0 ? oddPosition : oddSpan) - 1;
    Lanes* o = oddHistory.data() + oddPosition;
    o[0] = odd;
    o[oddSpan] = odd;

    evenPosition = (evenPosition > 0 ? evenPosition : evenSpan) - 1;
    Lanes* e = evenHistory.data() + evenPosition;
    e[0] = even;
    e[evenSpan] = even;

    // The centre tap 0.5 meets the even value evenSpan - 1 back.
    const Lanes centre = lanesMul (splat (0.5), e[evenSpan - 1]);
    return lanesAdd (centre, foldedSum (folded.data(), o, oddSpan, oddSpan / 2));
}

//==============================================================================
void StereoFir::load (const double* table, int32_t taps)
{
    span = std::max (1, taps) | 1;
    const int32_t centre = span / 2;
    folded.assign (static_cast<std::size_t> (centre + 1), lanesZero());
    for (int32_t i = 0; i <= centre && table != nullptr && i < taps; ++i)
        folded[static_cast<std::size_t> (i)] = splat (table[i]);
    history.assign (static_cast<std::size_t> (2 * span), lanesZero());
    reset();
}

void StereoFir::copyStateFrom (const StereoFir& other) noexcept
{
    if (other.history.size() != history.size())
        return;
    std::copy (other.history.begin(), other.history.end(), history.begin());
    position = other.position;
}

void StereoFir::reset() noexcept
{
    std::fill (history.begin(), history.end(), lanesZero());
    position = 0;
}

void StereoFir::store (Lanes x) noexcept
{
    position = (position > 0 ? position : span) - 1;
    Lanes* h = history.data() + position;
    h[0] = x;
    h[span] = x;
}

void StereoFir::pushOnly (Lanes x) noexcept
{
    store (x);
}

Lanes StereoFir::push (Lanes x) noexcept
{
    store (x);
    const Lanes* v = history.data() + position;
    const int32_t centre = span / 2;
    const Lanes middle = lanesMul (folded[static_cast<std::size_t> (centre)], v[centre]);
    return lanesAdd (foldedSum (folded.data(), v, span, centre), middle);
}

//==============================================================================
PolyphaseFir::PolyphaseFir()
{
    loadKernels();
}

void PolyphaseFir::loadKernels()
{
    interpolatorA.loadHalfBand (halfBand175.data(), halfBand175TapCount);
    interpolatorB.loadHalfBand (halfBand35.data(), halfBand35TapCount);
    decimatorB.loadHalfBand (halfBand35.data(), halfBand35TapCount);
    decimatorA.loadHalfBand (halfBand175.data(), halfBand175TapCount);
    lowpass.load (clipLowpass.data(), clipLowpassTapCount);

    // Interpolator B and decimator B (in 4x samples, halved into base
    // samples), the lowpass, and interpolator A with decimator A plus the
    // 4x sample the clip waits for its right-hand segment: 9 + 57 + 88.
    latencySamples = (interpolatorB.centreDelay() * 2 + 2) / 2 + (lowpass.length() - 1) / 2
                   + (interpolatorA.centreDelay() + 1) * 2;

    // Base samples of zero input after which each filter's stored window,
    // and the value it is about to take, hold nothing but zeros.
    quietLimitB = decimatorB.oddLength() / 2 + 2;
    quietLimitA = decimatorA.oddLength() + 2;
    quietLimitLowpass = lowpass.length() + 1;

    reset (1.0);
}

void PolyphaseFir::reset (double threshold) noexcept
{
    interpolatorA.reset();
    interpolatorB.reset();
    decimatorB.reset();
    decimatorA.reset();
    lowpass.reset();

    previousX = previousRaw = previousD = lanesZero();
    previousThreshold = threshold;
    previousF1 = previousF2 = previousF3 = previousW = lanesZero();

    // Every history is zero, as after a long quiet run.
    quietB = quietA = quietLowpass = quietCap;
}

void PolyphaseFir::copyUpsamplingFrom (const PolyphaseFir& other) noexcept
{
    interpolatorA.copyStateFrom (other.interpolatorA);
    interpolatorB.copyStateFrom (other.interpolatorB);
}

void PolyphaseFir::copyClipStateFrom (const PolyphaseFir& other, bool withUpsampling) noexcept
{
    if (withUpsampling)
        copyUpsamplingFrom (other);
    decimatorB.copyStateFrom (other.decimatorB);
    decimatorA.copyStateFrom (other.decimatorA);
    lowpass.copyStateFrom (other.lowpass);
    previousX = other.previousX;
    previousRaw = other.previousRaw;
    previousD = other.previousD;
    previousThreshold = other.previousThreshold;
    previousF1 = other.previousF1;
    previousF2 = other.previousF2;
    previousF3 = other.previousF3;
    previousW = other.previousW;
    quietB = other.quietB;
    quietA = other.quietA;
    quietLowpass = other.quietLowpass;
}

void PolyphaseFir::upsample (const StereoPair& pair, Upsampled& out) noexcept
{
    const HalfBandInterpolator::Output twice = interpolatorA.step (lanesMake (pair[0], pair[1]));
    const HalfBandInterpolator::Output first = interpolatorB.step (twice.firOut);
    const HalfBandInterpolator::Output second = interpolatorB.step (twice.delayedOut);
    out.values = { first.firOut, first.delayedOut, second.firOut, second.delayedOut };
}

void PolyphaseFir::upsampleBlock (const Lanes* pairs, int32_t count, Upsampled* out, bool wide) noexcept
{
    HalfBandInterpolator::Output twice[maxBlock], fourTimes[2 * maxBlock];
    Lanes middle[2 * maxBlock];
    for (int32_t done = 0; done < count;)
    {
        const int32_t run = std::min (maxBlock, count - done);
        interpolatorA.stepBlock (pairs + done, run, twice, wide);
        for (int32_t t = 0; t < run; ++t)
        {
            middle[2 * t] = twice[t].firOut;
            middle[2 * t + 1] = twice[t].delayedOut;
        }
        interpolatorB.stepBlock (middle, 2 * run, fourTimes, wide);
        for (int32_t t = 0; t < run; ++t)
            out[done + t].values = { fourTimes[2 * t].firOut, fourTimes[2 * t].delayedOut, fourTimes[2 * t + 1].firOut,
                                     fourTimes[2 * t + 1].delayedOut };
        done += run;
    }
}

// The four 4x corrections f (in signal units, of the previous 4x value each)
// from the four new 4x values; true when all of them are exactly zero.
bool PolyphaseFir::clip (const Upsampled& up, double threshold, double link, const ClipCurve& curve,
                         Lanes* f) noexcept
{
    const Lanes zero = lanesZero();
    const Lanes a = splat (threshold);
    const CurveLanes c (curve);

    // Quiet: every new value and the previous one within the knee, and no
    // correction still to be averaged in. Then every f is exactly 0 and the
    // state only moves on; one division instead of four.
    const Lanes limit = splat (curve.lowerKnee() * threshold * quietMargin);
    const auto& p = up.values;
    const Mask newWithin = both (both (isLess (lanesAbs (p[0]), limit), isLess (lanesAbs (p[1]), limit)),
                                 both (isLess (lanesAbs (p[2]), limit), isLess (lanesAbs (p[3]), limit)));
    const Mask stateWithin = both (isLessEqual (lanesAbs (previousX), c.y), isEqual (previousD, zero));
    if (allOf (both (newWithin, stateWithin)))
    {
        f[0] = f[1] = f[2] = f[3] = zero;
        previousX = lanesDiv (p[3], a);
        previousRaw = p[3];
        previousD = zero;
        previousThreshold = threshold;
        return true;
    }

    // Busy: everything computed for all four values, without branches, so
    // the divisions of the four overlap.
    const Lanes half = splat (0.5);
    const Lanes one = splat (1.0);
    const Lanes minusOne = splat (-1.0);
    const Lanes minusZ = lanesNeg (c.z);
    const Lanes linkLanes = splat (link);

    Lanes x[5], d[5], raw[5];
    x[0] = previousX;
    d[0] = previousD;
    raw[0] = previousRaw;
    for (std::size_t j = 0; j < 4; ++j)
    {
        x[j + 1] = lanesDiv (p[j], a);
        raw[j + 1] = p[j];
    }

    // Mean correction over each segment from x0 = x[j] to x1 = x[j + 1].
    for (std::size_t j = 0; j < 4; ++j)
    {
        const Lanes x0 = x[j], x1 = x[j + 1];
        const Mask linear = both (isLessEqual (lanesAbs (x0), c.y), isLessEqual (lanesAbs (x1), c.y));
        const Mask above = both (isLessEqual (c.z, x0), isLessEqual (c.z, x1));
        const Mask below = both (isLessEqual (x0, minusZ), isLessEqual (x1, minusZ));
        const Lanes mid = lanesMul (lanesAdd (x0, x1), half);
        const Lanes span = lanesSub (x1, x0);
        const Mask narrow = isLess (lanesAbs (span), splat (adaaMinimumSpan));
        const Lanes quotient = lanesDiv (lanesSub (c.antiderivative (x1), c.antiderivative (x0)),
                                         select (narrow, one, span));
        d[j + 1] = select (linear, zero,
                           select (above, lanesSub (one, mid),
                                   select (below, lanesSub (minusOne, mid),
                                           select (narrow, c.correction (mid), quotient))));
    }

    Lanes silent = zero;
    for (std::size_t j = 0; j < 4; ++j)
    {
        // The previous 4x value's correction: the mean of its two segments,
        // in signal units of the threshold it was normalised by.
        const Lanes scale = splat (j == 0 ? previousThreshold : threshold);
        Lanes corr = lanesMul (lanesMul (lanesAdd (d[j + 1], d[j]), half), scale);

        // Its relative size; the link pulls the channel that is corrected
        // less toward the other's relative correction.
        const Lanes r = raw[j];
        const Mask valid = isLess (splat (relativeFloor), lanesAbs (r));
        Lanes q = select (valid, lanesDiv (corr, select (valid, r, one)), zero);
        q = select (isLess (q, minusOne), minusOne, select (isLess (zero, q), zero, q));
        const Lanes other = lanesSwap (q);
        const Lanes smallest = select (isLess (other, q), other, q);
        const Lanes pulled = lanesAdd (corr, lanesMul (lanesMul (lanesSub (smallest, q), linkLanes), r));
        corr = select (isLess (smallest, q), pulled, corr);

        f[j] = corr;
        silent = lanesAdd (silent, lanesAbs (corr));
    }

    previousX = x[4];
    previousRaw = raw[4];
    previousD = d[4];
    previousThreshold = threshold;
    return isZero (silent);
}

void PolyphaseFir::clipAndDecimate (const Upsampled& up, double threshold, double link, const ClipCurve& curve,
                                    StereoPair& corrections, bool outputNeeded) noexcept
{
    Lanes f[4];
    quietB = countQuiet (quietB, clip (up, threshold, link, curve, f));

    // 4x -> 2x: the previous sample's f1, f2 and f3 with this one's f0.
    Lanes u1 = lanesZero(), u2 = lanesZero();
    if (quietB < quietLimitB)
    {
        u1 = decimatorB.push (previousF1, previousF2);
        u2 = decimatorB.push (previousF3, f[0]);
    }
    previousF1 = f[1];
    previousF2 = f[2];
    previousF3 = f[3];

    // 2x -> 1x: the previous sample's second 2x value with this one's first.
    quietA = countQuiet (quietA, isZero (u1) && isZero (u2));
    Lanes r = lanesZero();
    if (quietA < quietLimitA)
        r = decimatorA.push (previousW, u1);
    previousW = u2;

    quietLowpass = countQuiet (quietLowpass, isZero (r));
    Lanes out = lanesZero();
    if (quietLowpass < quietLimitLowpass)
    {
        if (outputNeeded)
            out = lowpass.push (r);
        else
            lowpass.pushOnly (r);
    }

    corrections[0] = lanesLo (out);
    corrections[1] = lanesHi (out);
}

} // namespace pelorbank::engine
