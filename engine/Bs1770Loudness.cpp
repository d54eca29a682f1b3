#include "engine/Bs1770Loudness.h"
#include "engine/SampleRates.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

// Pairs of channels run packed on SSE2 (the x86-64 baseline); elsewhere, or
// when built with PELORBANK_LOUDNESS_SSE2=0, every channel runs scalar.
#ifndef PELORBANK_LOUDNESS_SSE2
  #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #define PELORBANK_LOUDNESS_SSE2 1
  #else
    #define PELORBANK_LOUDNESS_SSE2 0
  #endif
#endif
#if PELORBANK_LOUDNESS_SSE2
  #include <emmintrin.h>
#endif

namespace pelorbank::engine
{
namespace
{
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr double plusInfinity = std::numeric_limits<double>::infinity();

// Below this a filter state only feeds denormals; both states of a stage go
// to zero together so the stage stays consistent.
constexpr double stateFloor = 1e-30;

// Longest segment: a hundredth of a second at the highest rate. A null
// channel reads from this silence.
constexpr int longestSegment = static_cast<int> (highestRate / 100.0);
const float silence[longestSegment] = {};

constexpr double inverseFactorial (int n) noexcept
{
    double f = 1.0;
    for (int k = 2; k <= n; ++k)
        f *= static_cast<double> (k);
    return 1.0 / f;
}

// log2 x for finite x > 0: x = m 2^k with m in [0.5, 1), and
// ln(2m) = 2 artanh(y), y = (2m - 1) / (2m + 1) <= 1/3, summed through y^23.
double log2Series (double x) noexcept
{
    int k = 0;
    const double m = std::frexp (x, &k);
    const double y = (2.0 * m - 1.0) / (2.0 * m + 1.0);
    const double y2 = y * y;
    double p = 1.0 / 23.0;
    for (int n = 21; n >= 1; n -= 2)
        p = p * y2 + 1.0 / static_cast<double> (n);
    return static_cast<double> (k - 1) + 2.8853900817779268 * y * p; // 2 / ln 2
}

using Coefficients = Bs1770Loudness::Coefficients;

struct StoredRow
{
    double rate;
    Coefficients k;
};

// The design's results at the common rates, so those rates never depend on
// the series' last bits. 48000 is the set published in ITU-R BS.1770-4.
constexpr StoredRow storedRows[] = {
    { 44100.0, { 1.5308412300503482, -2.6509799951547302, 1.1690790799215873, -1.6636551132560207,
                 0.71259542807322562, -1.9891696736297959, 0.98919903578703927 } },
    { 48000.0, { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                 0.73248077421585, -1.99004745483398, 0.99007225036621 } },
    { 88200.0, { 1.5575153755796538, -2.9056270799263451, 1.3613339774722124, -1.8309199879623321,
                 0.84414226108785284, -1.9945775154503445, 0.99458487587805489 } },
    { 96000.0, { 1.5597142289757968, -2.9267415782510828, 1.3782612023158189, -1.844609469890109,
                 0.85584332293064147, -1.9950175447247156, 0.99502375904092333 } },
    { 176400.0, { 1.571115317741846, -3.0365445024046527, 1.4688716119897625, -1.9153293168330516,
                 0.91877174416000751, -1.9972869224238139, 0.99728876502606822 } },
    { 192000.0, { 1.5722272150912791, -3.0472830515615508, 1.4779713409796094, -1.9222022306074886,
                 0.92511773511682605, -1.9975072228407, 0.99750877835550966 } },
};
} // namespace

double tanSeries (double x) noexcept
{
    // Above pi/4 the cotangent of the complement converges faster; the
    // constant restores the part of pi/2 that one double cannot hold.
    bool inverse = false;
    if (x > 0.7853981633974483)
    {
        x = (1.5707963267948966 - x) + 6.123233995736766e-17;
        inverse = true;
    }

    const double x2 = x * x;
    double s = 0.0; // sine series / x
    double c = 0.0; // cosine series
    for (int k = 10; k >= 0; --k)
    {
        const double alt = (k % 2 == 0) ? 1.0 : -1.0;
        s = s * x2 + alt * inverseFactorial (2 * k + 1);
        c = c * x2 + alt * inverseFactorial (2 * k);
    }
    s *= x;
    return inverse ? c / s : s / c;
}

double energyToLufs (double energy) noexcept
{
    if (! (energy > 0.0))
        return minusInfinity;
    if (energy == plusInfinity)
        return plusInfinity;
    return 3.010299956639812 * log2Series (energy) - 0.691; // 10 log10 2
}

double linearToDb (double value) noexcept
{
    if (! (value > 0.0))
        return -12041.199826559248; // -2000 x 20 log10 2
    if (value == plusInfinity)
        return plusInfinity;
    return 6.020599913279624 * log2Series (value); // 20 log10 2
}

//==============================================================================
void LoudnessHistogram::prepare (int listCapacity, bool withScratch)
{
    const auto capacity = static_cast<std::size_t> (std::max (0, listCapacity));
    bins.assign (binCount, Bin {});
    list.assign (capacity, 0.0);
    scratch.assign (withScratch ? capacity : 0, 0.0);
    minBin = binCount;
    maxBin = -1;
    total = 0.0;
    count = 0;
}

void LoudnessHistogram::push (double energy, double lufs) noexcept
{
    if (bins.empty())
        return;

    // Clamp in floating point first: a NaN or huge loudness must not reach
    // the integer conversion.
    double position = std::floor ((lufs - lowestLufs) * binsPerLu);
    if (! (position >= 0.0))
        position = 0.0;
    const int32_t i = position >= static_cast<double> (binCount - 1)
                          ? binCount - 1
                          : static_cast<int32_t> (position);

    Bin& bin = bins[static_cast<std::size_t> (i)];
    if (bin.count == 0)
    {
        bin.smallest = energy;
        bin.largest = energy;
    }
    else
    {
        bin.smallest = std::min (bin.smallest, energy);
        bin.largest = std::max (bin.largest, energy);
    }
    ++bin.count;
    bin.sum += energy;

    minBin = std::min (minBin, i);
    maxBin = std::max (maxBin, i);

    if (count < static_cast<int64_t> (list.size()))
        list[static_cast<std::size_t> (count)] = energy;

    ++count;
    total += energy;
}

void LoudnessHistogram::clear() noexcept
{
    // Only the used range: a reset on the audio thread stays cheap. The list
    // needs no clearing, count says which entries are valid.
    for (int32_t i = minBin; i <= maxBin; ++i)
        bins[static_cast<std::size_t> (i)] = Bin {};

    minBin = binCount;
    maxBin = -1;
    total = 0.0;
    count = 0;
}

bool LoudnessHistogram::binPasses (const Bin& bin, double gate) noexcept
{
    return bin.count > 0
        && (gate < bin.smallest
            || (gate < bin.largest && gate < bin.sum / static_cast<double> (bin.count)));
}

namespace
{
// Nearest ranks to 0.10 (j - 1) and 0.95 (j - 1), halves up, for j values.
// 64-bit: on an endless stream the bins' counts pass 2^31 / 95 in about a month.
constexpr int64_t lowRank (int64_t j) noexcept { return (10 * j + 40) / 100; }
constexpr int64_t highRank (int64_t j) noexcept { return (95 * j - 45) / 100; }
} // namespace

bool LoudnessHistogram::selectFromList (double gate, double& lowLufs, double& highLufs) noexcept
{
    int64_t j = 0;
    for (int64_t i = 0; i < count; ++i)
    {
        const double e = list[static_cast<std::size_t> (i)];
        if (e > gate)
            scratch[static_cast<std::size_t> (j++)] = e;
    }
    if (j == 0)
        return false;

    const int64_t hi = highRank (j);
    const int64_t lo = lowRank (j);
    const auto first = scratch.begin();
    std::nth_element (first, first + hi, first + j);
    if (lo < hi)
        std::nth_element (first, first + lo, first + hi);

    lowLufs = energyToLufs (scratch[static_cast<std::size_t> (lo)]);
    highLufs = energyToLufs (scratch[static_cast<std::size_t> (hi)]);
    return true;
}

LoudnessHistogram::Outcome LoudnessHistogram::selectThroughBins (double gate, double& lowLufs, double& highLufs) noexcept
{
    // The bins hold the same values as the list. When they are disjoint and
    // ascending in energy, a bin's values are exactly the list values within
    // its extremes: the bins give every rank's bin, and only the values of two
    // bins need selecting, not the whole list (hours of programme make that a
    // millisecond). Values on both sides of the gate share at most one bin.
    int32_t straddling = -1;
    double previousLargest = -1.0;
    for (int32_t i = minBin; i <= maxBin; ++i)
    {
        const Bin& bin = bins[static_cast<std::size_t> (i)];
        if (bin.count == 0)
            continue;
        if (! (bin.smallest > previousLargest))
            return Outcome::undecided;
        previousLargest = bin.largest;
        if (bin.smallest <= gate && gate < bin.largest)
            straddling = i;
    }

    int64_t straddlingPassing = 0;
    if (straddling >= 0)
    {
        const double top = bins[static_cast<std::size_t> (straddling)].largest;
        for (int64_t i = 0; i < count; ++i)
        {
            const double e = list[static_cast<std::size_t> (i)];
            straddlingPassing += (e > gate && e <= top) ? 1 : 0;
        }
    }

    const auto passingIn = [&] (int32_t i) -> int64_t {
        const Bin& bin = bins[static_cast<std::size_t> (i)];
        if (bin.count == 0)
            return 0;
        if (i == straddling)
            return straddlingPassing;
        return bin.smallest > gate ? bin.count : 0;
    };

    int64_t j = 0;
    for (int32_t i = minBin; i <= maxBin; ++i)
        j += passingIn (i);
    if (j == 0)
        return Outcome::none;

    const int64_t lo = lowRank (j);
    const int64_t hi = highRank (j);
    int32_t lowBin = -1, highBin = -1;
    int64_t lowInBin = 0, highInBin = 0, before = 0;
    for (int32_t i = minBin; i <= maxBin && highBin < 0; ++i)
    {
        const int64_t p = passingIn (i);
        if (lowBin < 0 && lo < before + p)
        {
            lowBin = i;
            lowInBin = lo - before;
        }
        if (hi < before + p)
        {
            highBin = i;
            highInBin = hi - before;
        }
        before += p;
    }
    if (lowBin < 0 || highBin < 0)
        return Outcome::undecided;

    // The low bin's passing values go to the front of the scratch, the high
    // bin's right after them.
    const Bin& low = bins[static_cast<std::size_t> (lowBin)];
    const Bin& high = bins[static_cast<std::size_t> (highBin)];
    const int64_t lowCount = passingIn (lowBin);
    const int64_t highCount = highBin == lowBin ? 0 : passingIn (highBin);
    int64_t lowFill = 0, highFill = 0;
    for (int64_t i = 0; i < count; ++i)
    {
        const double e = list[static_cast<std::size_t> (i)];
        if (! (e > gate))
            continue;
        if (e >= low.smallest && e <= low.largest)
        {
            if (lowFill < lowCount)
                scratch[static_cast<std::size_t> (lowFill)] = e;
            ++lowFill;
        }
        else if (highCount > 0 && e >= high.smallest && e <= high.largest)
        {
            if (highFill < highCount)
                scratch[static_cast<std::size_t> (lowCount + highFill)] = e;
            ++highFill;
        }
    }
    if (lowFill != lowCount || highFill != highCount)
        return Outcome::undecided;

    const auto first = scratch.begin();
    std::nth_element (first, first + lowInBin, first + lowCount);
    lowLufs = energyToLufs (scratch[static_cast<std::size_t> (lowInBin)]);
    if (highBin == lowBin)
    {
        std::nth_element (first, first + highInBin, first + lowCount);
        highLufs = energyToLufs (scratch[static_cast<std::size_t> (highInBin)]);
    }
    else
    {
        std::nth_element (first + lowCount, first + lowCount + highInBin, first + lowCount + highCount);
        highLufs = energyToLufs (scratch[static_cast<std::size_t> (lowCount + highInBin)]);
    }
    return Outcome::found;
}

bool LoudnessHistogram::percentiles (double gate, double& lowLufs, double& highLufs) noexcept
{
    if (isExact() && ! scratch.empty())
    {
        switch (selectThroughBins (gate, lowLufs, highLufs))
        {
            case Outcome::found: return true;
            case Outcome::none: return false;
            case Outcome::undecided: break;
        }
        return selectFromList (gate, lowLufs, highLufs);
    }

    int64_t passing = 0;
    for (int32_t i = minBin; i <= maxBin; ++i)
    {
        const Bin& bin = bins[static_cast<std::size_t> (i)];
        if (binPasses (bin, gate))
            passing += bin.count;
    }
    if (passing == 0)
        return false;

    lowLufs = valueAtRank (gate, lowRank (passing));
    highLufs = valueAtRank (gate, highRank (passing));
    return true;
}

double LoudnessHistogram::valueAtRank (double gate, int64_t rank) const noexcept
{
    int64_t before = 0;
    for (int32_t i = minBin; i <= maxBin; ++i)
    {
        const Bin& bin = bins[static_cast<std::size_t> (i)];
        if (! binPasses (bin, gate))
            continue;

        if (rank < before + bin.count)
        {
            const double lo = energyToLufs (bin.smallest);
            if (bin.count == 1 || bin.smallest == bin.largest)
                return lo;

            // A bin keeps only its extremes; spread its values evenly between them.
            const double share = static_cast<double> (rank - before) / static_cast<double> (bin.count - 1);
            return lo + share * (energyToLufs (bin.largest) - lo);
        }
        before += bin.count;
    }
    return minusInfinity;
}

//==============================================================================
Bs1770Loudness::Bs1770Loudness() noexcept = default;

Coefficients Bs1770Loudness::designKWeighting (double sampleRate) noexcept
{
    Coefficients k {};

    // High shelf: +4 dB above about 1682 Hz (the head's acoustic effect).
    // pi x 1681.974450955533 Hz; Q; 10^(3.99984385 / 20); Vh^0.49966677.
    const double K = tanSeries (5284.078578647624 / sampleRate);
    const double Q = 0.7071752369554196;
    const double Vh = 1.5848647011308556;
    const double Vb = 1.2587209302325617;
    const double KQ = K / Q;
    const double K2 = K * K;
    const double d = 1.0 + KQ + K2;
    k.b0 = (Vh + Vb * KQ + K2) / d;
    k.b1 = 2.0 * (K2 - Vh) / d;
    k.b2 = (Vh - Vb * KQ + K2) / d;
    k.a1 = 2.0 * (K2 - 1.0) / d;
    k.a2 = (1.0 - KQ + K2) / d;

    // High pass near 38.1 Hz (RLB weighting): pi x 38.13547087602444 Hz; Q.
    const double R = tanSeries (119.8061151453059 / sampleRate);
    const double Qh = 0.5003270373238773;
    const double RQ = R / Qh;
    const double R2 = R * R;
    const double e = 1.0 + RQ + R2;
    k.highPassA1 = 2.0 * (R2 - 1.0) / e;
    k.highPassA2 = (1.0 - RQ + R2) / e;
    return k;
}

Coefficients Bs1770Loudness::coefficients() const noexcept
{
    return { shelfB0, shelfB1, shelfB2, shelfA1, shelfA2, highPassA1, highPassA2 };
}

bool Bs1770Loudness::prepare (double sampleRate, int numChannels, const double* weightsIn, int listCapacity)
{
    // Inert first, so that every failure below leaves process ignoring input.
    channels = 0;
    segmentSamples = 0;

    if (! isPlayableRate (sampleRate))
        return false;
    if (numChannels < 1 || numChannels > maxChannels || listCapacity < 0)
        return false;

    double newWeights[maxChannels] {};
    for (int c = 0; c < numChannels; ++c)
    {
        if (weightsIn != nullptr)
            newWeights[c] = weightsIn[c];
        else if (numChannels == 5)
            newWeights[c] = c < 3 ? 1.0 : 1.41; // L R C Ls Rs: surrounds +1.5 dB
        else if (numChannels == 6)
            newWeights[c] = c < 3 ? 1.0 : (c == 3 ? 0.0 : 1.41); // L R C LFE Ls Rs
        else
            newWeights[c] = 1.0;

        if (! (newWeights[c] >= 0.0 && newWeights[c] <= 16.0))
            return false;
    }

    Coefficients k = designKWeighting (sampleRate);
    for (const auto& row : storedRows)
        if (row.rate == sampleRate)
            k = row.k;

    // Build the buffers aside and swap them in, so that a failed allocation
    // keeps the last measurement readable.
    std::vector<double> newRing;
    LoudnessHistogram newMomentary;
    LoudnessHistogram newShortTerm;
    try
    {
        newRing.assign (ringLength, 0.0);
        newMomentary.prepare (listCapacity, false);
        newShortTerm.prepare (listCapacity, true);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    segmentRing.swap (newRing);
    std::swap (momentaryHistogram, newMomentary);
    std::swap (shortTermHistogram, newShortTerm);

    shelfB0 = k.b0;
    shelfB1 = k.b1;
    shelfB2 = k.b2;
    shelfA1 = k.a1;
    shelfA2 = k.a2;
    highPassA1 = k.highPassA1;
    highPassA2 = k.highPassA2;
    std::copy (newWeights, newWeights + maxChannels, weights);

    const int32_t segment = static_cast<int32_t> (std::floor (sampleRate / 100.0 + 0.5));
    momentaryDivisor = momentarySegments * static_cast<double> (segment);
    shortTermDivisor = ringLength * static_cast<double> (segment);

    channels = numChannels;
    segmentSamples = segment;
    reset();
    return true;
}

void Bs1770Loudness::reset() noexcept
{
    for (auto& s : state)
        s[0] = s[1] = s[2] = s[3] = 0.0;
    std::fill (segmentRing.begin(), segmentRing.end(), 0.0);
    segmentFill = 0;
    segmentsInBlock = 0;
    ringPos = 0;
    std::fill (channelEnergy, channelEnergy + maxChannels, 0.0);
    blockCount = 0;
    momentaryEnergy = 0.0;
    shortTermEnergy = 0.0;
    momentaryHistogram.clear();
    shortTermHistogram.clear();
}

namespace
{
// One channel's K-weighting step. The packed version below performs the same
// IEEE operations in the same order, so both give identical bits.
struct ChannelFilter
{
    const float* src;
    double s1, s2, h1, h2;  // shelf and high-pass states
    double energy;          // weighted sum of squares of this segment
    double weight;
};

struct KCoefficients
{
    double b0, b1, b2, a1, a2, ha1, ha2;
};

inline void stepChannel (ChannelFilter& f, const KCoefficients& k, int i) noexcept
{
    // Subnormal, infinite and NaN samples count as silence.
    const float raw = f.src[i];
    const float magnitude = std::fabs (raw);
    const double x = (magnitude >= FLT_MIN && magnitude <= FLT_MAX) ? static_cast<double> (raw) : 0.0;

    // Shelf, transposed direct form II.
    const double y = k.b0 * x + f.s1;
    f.s1 = k.b1 * x - k.a1 * y + f.s2;
    f.s2 = k.b2 * x - k.a2 * y;
    if (std::fabs (f.s1) < stateFloor && std::fabs (f.s2) < stateFloor)
        f.s1 = f.s2 = 0.0;

    // High pass, numerator 1, -2, 1.
    const double z = y + f.h1;
    f.h1 = -2.0 * y - k.ha1 * z + f.h2;
    f.h2 = y - k.ha2 * z;
    if (std::fabs (f.h1) < stateFloor && std::fabs (f.h2) < stateFloor)
        f.h1 = f.h2 = 0.0;

    f.energy += z * z * f.weight;
}

#if PELORBANK_LOUDNESS_SSE2
// Two channels side by side in the two lanes of an SSE2 register: half the
// instructions of two scalar channels, and SSE2 is the x86-64 baseline.
struct PairFilter
{
    const float* left;
    const float* right;
    __m128d s1, s2, h1, h2, energy, weight;
};

struct PackedCoefficients
{
    __m128d b0, b1, b2, a1, a2, minusTwo, ha1, ha2, floor, absMask;
    __m128 floatAbsMask, floatMin, floatMax;

    explicit PackedCoefficients (const KCoefficients& k) noexcept
        : b0 (_mm_set1_pd (k.b0)), b1 (_mm_set1_pd (k.b1)), b2 (_mm_set1_pd (k.b2)),
          a1 (_mm_set1_pd (k.a1)), a2 (_mm_set1_pd (k.a2)), minusTwo (_mm_set1_pd (-2.0)),
          ha1 (_mm_set1_pd (k.ha1)), ha2 (_mm_set1_pd (k.ha2)), floor (_mm_set1_pd (stateFloor)),
          absMask (_mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL))),
          floatAbsMask (_mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))),
          floatMin (_mm_set1_ps (FLT_MIN)), floatMax (_mm_set1_ps (FLT_MAX))
    {
    }
};

inline void stepPair (PairFilter& f, const PackedCoefficients& k, int i) noexcept
{
    const __m128 raw = _mm_unpacklo_ps (_mm_load_ss (f.left + i), _mm_load_ss (f.right + i));
    const __m128 magnitude = _mm_and_ps (raw, k.floatAbsMask);
    const __m128 usable = _mm_and_ps (_mm_cmpge_ps (magnitude, k.floatMin), _mm_cmple_ps (magnitude, k.floatMax));
    const __m128d x = _mm_cvtps_pd (_mm_and_ps (raw, usable));

    const __m128d y = _mm_add_pd (_mm_mul_pd (k.b0, x), f.s1);
    f.s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (k.b1, x), _mm_mul_pd (k.a1, y)), f.s2);
    f.s2 = _mm_sub_pd (_mm_mul_pd (k.b2, x), _mm_mul_pd (k.a2, y));
    const __m128d z = _mm_add_pd (y, f.h1);
    f.h1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (k.minusTwo, y), _mm_mul_pd (k.ha1, z)), f.h2);
    f.h2 = _mm_sub_pd (y, _mm_mul_pd (k.ha2, z));
    // A state pair under the floor goes to zero. Tested with a branch that
    // is almost never taken while there is signal, so the test stays off the
    // recursion's critical path.
    const auto small = [&] (__m128d a, __m128d b) {
        return _mm_and_pd (_mm_cmplt_pd (_mm_and_pd (a, k.absMask), k.floor),
                           _mm_cmplt_pd (_mm_and_pd (b, k.absMask), k.floor));
    };
    const __m128d smallShelf = small (f.s1, f.s2);
    const __m128d smallHighPass = small (f.h1, f.h2);
    if (_mm_movemask_pd (_mm_or_pd (smallShelf, smallHighPass)) != 0)
    {
        f.s1 = _mm_andnot_pd (smallShelf, f.s1);
        f.s2 = _mm_andnot_pd (smallShelf, f.s2);
        f.h1 = _mm_andnot_pd (smallHighPass, f.h1);
        f.h2 = _mm_andnot_pd (smallHighPass, f.h2);
    }

    f.energy = _mm_add_pd (f.energy, _mm_mul_pd (_mm_mul_pd (z, z), f.weight));
}
#endif
} // namespace

template <int N>
void Bs1770Loudness::filterChunk (const float* const* channelPointers, int offset, int length) noexcept
{
    // Every channel in one loop: the channels' recursions are independent, so
    // they overlap in the pipeline instead of waiting on one another.
    const KCoefficients k { shelfB0, shelfB1, shelfB2, shelfA1, shelfA2, highPassA1, highPassA2 };
    const auto source = [&] (int c) {
        return channelPointers[c] != nullptr ? channelPointers[c] + offset : silence;
    };

#if PELORBANK_LOUDNESS_SSE2
    constexpr int pairs = N / 2;
#else
    constexpr int pairs = 0;
#endif
    constexpr int singles = N - 2 * pairs;

    ChannelFilter single[singles > 0 ? singles : 1];
    for (int j = 0; j < singles; ++j)
    {
        const int c = 2 * pairs + j;
        single[j] = { source (c), state[c][0], state[c][1], state[c][2], state[c][3], channelEnergy[c], weights[c] };
    }

#if PELORBANK_LOUDNESS_SSE2
    const PackedCoefficients packed (k);
    PairFilter pair[pairs > 0 ? pairs : 1];
    for (int p = 0; p < pairs; ++p)
    {
        const int c = 2 * p;
        pair[p] = { source (c), source (c + 1),
                    _mm_set_pd (state[c + 1][0], state[c][0]), _mm_set_pd (state[c + 1][1], state[c][1]),
                    _mm_set_pd (state[c + 1][2], state[c][2]), _mm_set_pd (state[c + 1][3], state[c][3]),
                    _mm_set_pd (channelEnergy[c + 1], channelEnergy[c]), _mm_set_pd (weights[c + 1], weights[c]) };
    }
#endif

    for (int i = 0; i < length; ++i)
    {
#if PELORBANK_LOUDNESS_SSE2
        for (int p = 0; p < pairs; ++p)
            stepPair (pair[p], packed, i);
#endif
        for (int j = 0; j < singles; ++j)
            stepChannel (single[j], k, i);
    }

#if PELORBANK_LOUDNESS_SSE2
    for (int p = 0; p < pairs; ++p)
    {
        const int c = 2 * p;
        const auto store = [&] (__m128d v, double& lo, double& hi) {
            _mm_store_sd (&lo, v);
            _mm_storeh_pd (&hi, v);
        };
        store (pair[p].s1, state[c][0], state[c + 1][0]);
        store (pair[p].s2, state[c][1], state[c + 1][1]);
        store (pair[p].h1, state[c][2], state[c + 1][2]);
        store (pair[p].h2, state[c][3], state[c + 1][3]);
        store (pair[p].energy, channelEnergy[c], channelEnergy[c + 1]);
    }
#endif
    for (int j = 0; j < singles; ++j)
    {
        const int c = 2 * pairs + j;
        state[c][0] = single[j].s1;
        state[c][1] = single[j].s2;
        state[c][2] = single[j].h1;
        state[c][3] = single[j].h2;
        channelEnergy[c] = single[j].energy;
    }
}

void Bs1770Loudness::process (const float* const* channelPointers, int numSamples) noexcept
{
    if (segmentSamples <= 0 || channelPointers == nullptr)
        return;

    int done = 0;
    while (done < numSamples)
    {
        // Chunks end at segment boundaries.
        const int length = std::min (segmentSamples - segmentFill, numSamples - done);
        switch (channels)
        {
            case 1: filterChunk<1> (channelPointers, done, length); break;
            case 2: filterChunk<2> (channelPointers, done, length); break;
            case 3: filterChunk<3> (channelPointers, done, length); break;
            case 4: filterChunk<4> (channelPointers, done, length); break;
            case 5: filterChunk<5> (channelPointers, done, length); break;
            case 6: filterChunk<6> (channelPointers, done, length); break;
            case 7: filterChunk<7> (channelPointers, done, length); break;
            case 8: filterChunk<8> (channelPointers, done, length); break;
            default: return;
        }

        done += length;
        segmentFill += length;
        if (segmentFill >= segmentSamples)
            segmentStep();
    }
}

void Bs1770Loudness::segmentStep() noexcept
{
    // Each channel sums its own weighted squares (so the sums do not depend on
    // how the host splits its blocks); the segment adds them in channel order.
    double segmentEnergy = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        segmentEnergy += channelEnergy[c];
        channelEnergy[c] = 0.0;
    }
    segmentRing[static_cast<std::size_t> (ringPos)] = segmentEnergy;
    ringPos = ringPos + 1 == ringLength ? 0 : ringPos + 1;
    segmentFill = 0;

    // Summed afresh from the ring, oldest first, every segment: no running
    // sum that could drift on an endless stream. ringPos is now the oldest.
    double momentarySum = 0.0;
    int index = ringPos + (ringLength - momentarySegments);
    if (index >= ringLength)
        index -= ringLength;
    for (int k = 0; k < momentarySegments; ++k)
    {
        momentarySum += segmentRing[static_cast<std::size_t> (index)];
        index = index + 1 == ringLength ? 0 : index + 1;
    }

    double shortTermSum = 0.0;
    for (int k = ringPos; k < ringLength; ++k)
        shortTermSum += segmentRing[static_cast<std::size_t> (k)];
    for (int k = 0; k < ringPos; ++k)
        shortTermSum += segmentRing[static_cast<std::size_t> (k)];

    momentaryEnergy = momentarySum / momentaryDivisor;
    shortTermEnergy = shortTermSum / shortTermDivisor;

    if (++segmentsInBlock == 10)
    {
        segmentsInBlock = 0;
        blockStep();
    }
}

void Bs1770Loudness::blockStep() noexcept
{
    // Every 100 ms: 400 ms gating blocks overlap by 75 %; the first is whole
    // at the 4th block, the first 3 s short-term window at the 30th.
    ++blockCount;
    if (blockCount >= 4 && momentaryEnergy > absoluteGateEnergy)
        momentaryHistogram.push (momentaryEnergy, energyToLufs (momentaryEnergy));
    if (blockCount >= 30 && shortTermEnergy > absoluteGateEnergy)
        shortTermHistogram.push (shortTermEnergy, energyToLufs (shortTermEnergy));
}

double Bs1770Loudness::integratedLufs() const noexcept
{
    const LoudnessHistogram& h = momentaryHistogram;
    if (h.count == 0)
        return minusInfinity;

    // Relative gate 10 LU below the mean energy of the absolutely gated blocks.
    const double gate = 0.1 * h.total / static_cast<double> (h.count);
    double sum = 0.0;
    int64_t counted = 0;

    if (h.isExact())
    {
        for (int64_t i = 0; i < h.count; ++i)
        {
            const double e = h.list[static_cast<std::size_t> (i)];
            if (e > gate)
            {
                sum += e;
                ++counted;
            }
        }
    }
    else
    {
        for (int32_t i = h.minBin; i <= h.maxBin; ++i)
        {
            const auto& bin = h.bins[static_cast<std::size_t> (i)];
            if (LoudnessHistogram::binPasses (bin, gate))
            {
                sum += bin.sum;
                counted += bin.count;
            }
        }
    }

    if (counted == 0)
        return minusInfinity;
    return energyToLufs (sum / static_cast<double> (counted));
}

double Bs1770Loudness::loudnessRange() noexcept
{
    LoudnessHistogram& h = shortTermHistogram;
    if (h.count == 0)
        return minusInfinity;

    // Relative gate 20 LU below the mean energy of the short-term values.
    const double gate = 0.01 * h.total / static_cast<double> (h.count);
    double low = 0.0;
    double high = 0.0;
    if (! h.percentiles (gate, low, high))
        return minusInfinity;
    return high - low;
}
} // namespace pelorbank::engine
