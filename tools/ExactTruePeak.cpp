#include "tools/ExactTruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

// The recursions run four nodes side by side where the processor has AVX.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
 #define PELORBANK_EXACT_PEAK_AVX 1
 #define PELORBANK_EXACT_PEAK_TARGET_AVX __attribute__ ((target ("avx")))
 #define PELORBANK_EXACT_PEAK_INLINE __attribute__ ((always_inline)) inline
#else
 #define PELORBANK_EXACT_PEAK_AVX 0
 #define PELORBANK_EXACT_PEAK_INLINE inline
#endif

namespace pelorbank::tools
{
namespace
{
constexpr double pi = 3.14159265358979323846;

//==============================================================================
// With c[k] = (-1)^k x[k], the reconstruction halfway between samples is
//   y(i + 1/2) = (-1)^i / pi  x  sum over k of c[k] / (i + 1/2 - k),
// a sum over the whole file. The `nearTaps` sources on either side are summed
// directly; beyond them, on each side, 1 / r for r >= nearTaps + 1/2 is
//   integral over u of exp(u - e^u r)  ~  sum over q of h e^u_q exp(-e^u_q r),
// nodes u_q every h: each node is a one-pole recursion over the file.
constexpr int nearTaps = 8;

// Node spacing h; the relative error of the node sum is below 1.2e-6 for
// every r (measured from 8.5 to 3e8; it repeats with period h in log r).
constexpr double nodeStep = 0.6;
constexpr double nodeError = 2.0e-6;

// The fastest node has decayed by e^-16.2 at the nearest distance, so the
// nodes above it would add less than 1e-7 relative.
constexpr double fastestDecay = 16.2;
constexpr double highCutError = 1.0e-7;

// The slowest node sits where everything below it adds at most this, in all,
// times the largest sample, whatever the file's length.
constexpr double lowCutError = 1.0e-8;

// The twelve fastest nodes (decay times up to about 400 samples) are stepped
// every sample. The slower ones (1 - e^-s below 1/10 of a block's inverse)
// are stepped once per block of 64: within a block their decay is a binomial
// series in (1 - e^-s), cut after `slowOrder` terms; what is cut weighs below
// 2e-6 times the largest sample, nearly all of it from the fastest slow node.
constexpr int fastNodes = 12;
constexpr int slowBlock = 64;
constexpr int slowOrder = 4;
constexpr double slowCutError = 2.0e-6;

// Nodes and terms go four side by side, the fast nodes three to a lane, in
// the compiler's vector type: the same operations in the same order whether
// it becomes two SSE2 registers or one AVX register.
constexpr size_t lanes = 4;
static_assert (fastNodes == 3 * lanes && slowOrder == lanes, "the recursions assume this layout");
using Four = double __attribute__ ((vector_size (4 * sizeof (double))));

//==============================================================================
// The file is read in segments of this many samples, a whole number of slow
// blocks; between segments only the recursions' states are kept.
constexpr int64_t segmentLength = 16384;

// Silence added before and after the file: the reconstruction rings there.
// A file whose ringing could still reach the peak beyond it is read again
// with eight times as much.
constexpr int64_t firstPadding = 64;

// Intervals within this many samples of the padded ends are not searched;
// the recursions' end states bound the reconstruction there instead.
constexpr int64_t edgeMargin = 24;

//==============================================================================
// Between the half-sample values: y(t) = sum over m of z[m] psi(2t - m), with
// z the values every half sample and psi(u) = sinc(u) sinc(u / 20)^10, whose
// spectrum is 1 up to a quarter of z's rate and 0 from three quarters on, as
// twice oversampling allows. Cut to 32 taps, its dropped terms add at most
// 5e-8 times the largest |z| (measured 3.0e-8); the taps' absolute values sum
// to at most 2.08.
constexpr int psiOrder = 10;
constexpr int psiHalfTaps = 16;
constexpr double psiTailError = 5.0e-8;
constexpr double psiAbsoluteSum = 2.08;

// Positions between samples are counted in 64ths of a sample: half samples
// are 32 apart, the finest interval searched is 1.
constexpr int positionsPerSample = 64;
constexpr int positionsPerHalf = positionsPerSample / 2;
constexpr int finestLevel = 5;

// An interval is settled once its largest value is known to this fraction.
constexpr double settledFraction = 1.0e-4;

// A cubic through four values a step apart misses y, bounded by M and band
// limited to half the rate, by at most (pi^4 / 24) (9 / 16) step^4 M inside
// its middle interval; value errors grow by at most its Lebesgue constant.
constexpr double cubicRemainder = 2.283;
constexpr double cubicLebesgue = 1.25;

double sinc (double u)
{
    if (u == 0.0)
        return 1.0;
    return std::sin (pi * u) / (pi * u);
}

double psi (double u)
{
    return sinc (u) * std::pow (sinc (u / (2.0 * psiOrder)), psiOrder);
}

//==============================================================================
// The weights 1 / (m + nearTaps + 1/2), m >= 0, as a sum of exponentials.
struct ReciprocalKernel
{
    std::vector<double> rate; // s_q, fastest first

    // The fast nodes: e^-s, each sample's step; h s e^(-s (nearTaps + 1/2)),
    // the node's share of the output.
    std::array<double, fastNodes> fastDecay {}, fastWeight {};

    // The slow nodes: (-(1 - e^-s))^j for j < slowOrder, per node; e^(-s
    // block); their shares; and, summed over them, share (-(1 - e^-s))^j.
    std::vector<double> slowPowers, blockDecay, slowWeight;
    std::array<double, slowOrder> inBlockWeight {};

    explicit ReciprocalKernel (int64_t length)
    {
        const double nearest = nearTaps + 0.5;
        const double top = std::log (fastestDecay / nearest);
        const double bottom = std::log (lowCutError / static_cast<double> (std::max<int64_t> (length, 1)));
        for (double u = top; u > bottom - nodeStep || rate.size() <= fastNodes; u -= nodeStep)
            rate.push_back (std::exp (u));
        for (size_t q = 0; q < rate.size(); ++q)
        {
            const double share = nodeStep * rate[q] * std::exp (-rate[q] * nearest);
            if (q < fastNodes)
            {
                fastDecay[q] = std::exp (-rate[q]);
                fastWeight[q] = share;
                continue;
            }
            const double step = std::expm1 (-rate[q]); // -(1 - e^-s)
            double power = 1.0;
            for (size_t j = 0; j < slowOrder; ++j)
            {
                slowPowers.push_back (power);
                inBlockWeight[j] += share * power;
                power *= step;
            }
            blockDecay.push_back (std::exp (-rate[q] * slowBlock));
            slowWeight.push_back (share);
        }
    }

    int nodes() const { return static_cast<int> (rate.size()); }
    int slowNodes() const { return nodes() - fastNodes; }
};

// out[n] = sum over m >= 0 of in[n - m] / (m + nearTaps + 1/2), fed a whole
// number of blocks at a time, the inputs read `stride` apart; the state
// carries over between calls.
class TailFilter
{
public:
    explicit TailFilter (const ReciprocalKernel& k) : kernel (k), state (static_cast<size_t> (k.nodes()), 0.0) {}

    void run (const double* in, int stride, double* out, int64_t count)
    {
#if PELORBANK_EXACT_PEAK_AVX
        if (wide)
        {
            if (out != nullptr)
                stepWide<true> (in, stride, out, count);
            else
                stepWide<false> (in, stride, nullptr, count);
            return;
        }
#endif
        if (out != nullptr)
            step<true> (in, stride, out, count);
        else
            step<false> (in, stride, nullptr, count);
    }

    // Bound on |sum over sources of c[k] / r_k|, with r_k this state's own
    // distances plus `reach`, without the error of the node sum.
    double reachBound (double reach) const
    {
        double sum = 0.0;
        for (size_t q = 0; q < state.size(); ++q)
            sum += nodeStep * kernel.rate[q] * std::exp (-kernel.rate[q] * reach) * std::fabs (state[q]);
        return sum;
    }

    const ReciprocalKernel& kernel;
    std::vector<double> state; // the fast nodes, then the slow ones

private:
#if PELORBANK_EXACT_PEAK_AVX
    const bool wide = avxSupported();

    static bool avxSupported()
    {
        // Also checks that the operating system saves the AVX registers;
        // asked once, whichever thread asks first.
        static const bool supported = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx") != 0;
        }();
        return supported;
    }

    // The same steps, in the same order, four nodes side by side.
    template <bool withOutput>
    PELORBANK_EXACT_PEAK_TARGET_AVX void stepWide (const double* in, int stride, double* out, int64_t count)
    {
        step<withOutput> (in, stride, out, count);
    }
#endif

    template <bool withOutput>
    PELORBANK_EXACT_PEAK_INLINE void step (const double* in, int stride, double* out, int64_t count)
    {
        Four fast[3], decay[3], weight[3];
        for (size_t v = 0; v < 3; ++v)
            for (size_t l = 0; l < lanes; ++l)
            {
                fast[v][l] = state[v * lanes + l];
                decay[v][l] = kernel.fastDecay[v * lanes + l];
                weight[v][l] = kernel.fastWeight[v * lanes + l];
            }
        Four inBlock;
        for (size_t j = 0; j < lanes; ++j)
            inBlock[j] = kernel.inBlockWeight[j];
        double* slow = state.data() + fastNodes;
        const int slowNodes = kernel.slowNodes();

        for (int64_t b = 0; b < count; b += slowBlock)
        {
            // Slow node q at sample n of the block holds
            //   sum over j of (-(1 - e^-s))^j (binom(n + 1, j) a_q + moments_j)
            // with a_q its state before the block and moments_j the sum over
            // the block's inputs k <= n of in[k] binom(n - k, j).
            Four start {};
            if (withOutput)
                for (int q = 0; q < slowNodes; ++q)
                {
                    const double share = kernel.slowWeight[static_cast<size_t> (q)] * slow[q];
                    const double* power = kernel.slowPowers.data() + q * slowOrder;
                    for (size_t j = 0; j < slowOrder; ++j)
                        start[j] += share * power[j];
                }
            Four moments {};
            Four steps { 1.0, 0.0, 0.0, 0.0 };
            for (int64_t i = b; i < b + slowBlock; ++i)
            {
                const double x = in[i * stride];
                const Four xs { x, x, x, x };
                moments += Four { x, moments[0], moments[1], moments[2] };
                for (size_t v = 0; v < 3; ++v)
                    fast[v] = decay[v] * fast[v] + xs;
                if (withOutput)
                {
                    steps += Four { 0.0, steps[0], steps[1], steps[2] };
                    const Four part = start * steps + inBlock * moments + weight[0] * fast[0] + weight[1] * fast[1] + weight[2] * fast[2];
                    out[i] = (part[0] + part[2]) + (part[1] + part[3]);
                }
            }
            for (int q = 0; q < slowNodes; ++q)
            {
                const double* power = kernel.slowPowers.data() + q * slowOrder;
                double v = kernel.blockDecay[static_cast<size_t> (q)] * slow[q];
                for (size_t j = 0; j < slowOrder; ++j)
                    v += power[j] * moments[j];
                slow[q] = v;
            }
        }
        for (size_t v = 0; v < 3; ++v)
            for (size_t l = 0; l < lanes; ++l)
                state[v * lanes + l] = fast[v][l];
    }
};

//==============================================================================
// Whether an interval whose ends have magnitudes at most a and b (as
// fractions of a level T) can hold the largest magnitude of a band-limited
// signal, when that is T or more. By Duffin and Schaeffer, y = M cos(theta)
// with theta moving at most pi per sample, so the angles at both ends add up
// to at most pi times the interval's length; `cosSpan` is the cosine of that.
bool mayHoldPeak (double a, double b, double cosSpan)
{
    const double ca = std::min (a, 1.0), cb = std::min (b, 1.0);
    // cos (acos ca + acos cb) >= cos (pi x length), both angles in [0, pi/2].
    return ca * cb - std::sqrt ((1.0 - ca * ca) * (1.0 - cb * cb)) >= cosSpan;
}

// The cubic through v[0..3] at -1, 0, 1, 2: its largest magnitude on [0, 1]
// and where it lies.
struct CubicPeak
{
    double magnitude;
    double at;
};

CubicPeak cubicPeak (const double* v)
{
    // p(s) = c0 + c1 s + c2 s^2 + c3 s^3.
    const double c0 = v[1];
    const double c1 = -v[0] / 3.0 - v[1] / 2.0 + v[2] - v[3] / 6.0;
    const double c2 = (v[0] + v[2]) / 2.0 - v[1];
    const double c3 = (v[3] - v[0]) / 6.0 + (v[1] - v[2]) / 2.0;
    const auto p = [&] (double s) { return c0 + s * (c1 + s * (c2 + s * c3)); };

    CubicPeak best { std::fabs (v[1]), 0.0 };
    const auto consider = [&] (double s) {
        if (s > 0.0 && s <= 1.0 && std::fabs (p (s)) > best.magnitude)
            best = { std::fabs (p (s)), s };
    };
    consider (1.0);
    // p'(s) = c1 + 2 c2 s + 3 c3 s^2.
    const double qa = 3.0 * c3, qb = 2.0 * c2, qc = c1;
    if (std::fabs (qa) < 1.0e-300)
    {
        if (qb != 0.0)
            consider (-qc / qb);
    }
    else
    {
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc >= 0.0)
        {
            const double root = std::sqrt (disc);
            const double q = -0.5 * (qb + (qb >= 0.0 ? root : -root));
            if (q != 0.0)
                consider (qc / q);
            consider (q / qa);
        }
    }
    return best;
}

//==============================================================================
class PeakSearch
{
public:
    PeakSearch (const float* samples, int64_t count, double largestSample, int64_t padding, double upperBound)
        : input (samples), length (count), pad (padding), largest (largestSample), upper (upperBound),
          padded (roundUp (count + 2 * padding, segmentLength)), kernel (padded)
    {
        const double nearest = nearTaps + 0.5;
        // Sum over one side of 1 / r for the farthest reaching file.
        const double reach = std::log ((static_cast<double> (padded) + nearest) / (nearest - 1.0));
        const double perSide = (nodeError + highCutError) * reach + 2.0 * lowCutError + slowCutError;
        halfSampleError = 2.0 * perSide * largest / pi;
        const double crude = largest * (1.0 + 2.0 / pi * (std::log (static_cast<double> (padded)) + 1.0));
        betweenError = halfSampleError * psiAbsoluteSum + psiTailError * crude;

        for (int j = 1; j < positionsPerHalf; ++j)
            for (int m = -psiHalfTaps + 1; m <= psiHalfTaps; ++m)
                psiTable[static_cast<size_t> ((j - 1) * 2 * psiHalfTaps + m + psiHalfTaps - 1)] =
                    psi (static_cast<double> (j) / positionsPerHalf - m);
        for (size_t level = 0; level <= finestLevel; ++level)
        {
            const double span = static_cast<double> (positionsPerHalf >> level) / positionsPerSample;
            levelCosine[level] = std::cos (pi * span);
            cubicSlack[level] = cubicRemainder * std::pow (span, 4.0) * upper;
        }
        best = largest;
        lower = largest;
    }

    struct Outcome
    {
        double peak;
        bool tailsClear;    // nothing beyond the searched span can reach the peak
        double neededUpper; // a bound on the whole reconstruction the search can rely on
    };

    Outcome run()
    {
        const int64_t segments = padded / segmentLength;

        // Backwards through the file once, keeping the far sources' state at
        // every segment's end.
        TailFilter backward (kernel);
        std::vector<std::vector<double>> checkpoints (static_cast<size_t> (segments));
        for (int64_t s = segments - 1; s >= 0; --s)
        {
            checkpoints[static_cast<size_t> (s)] = backward.state;
            loadSegment (s);
            backward.run (backwardFeed(), -1, nullptr, segmentLength);
        }
        const double beforeBound = (backward.reachBound (nearTaps + 1 - edgeMargin) + perSideBound()) / pi;

        // Forwards, segment by segment: each one's half-sample values, then
        // the search of the one before, whose ends both neighbours now hold.
        TailFilter forward (kernel);
        std::vector<double> behind (segmentLength), ahead (segmentLength);
        window.assign (static_cast<size_t> (2 * edgeMargin + 4 * segmentLength), 0.0);
        candidates.resize (static_cast<size_t> (2 * segmentLength));
        windowStart = -2 * edgeMargin;
        for (int64_t s = 0; s < segments; ++s)
        {
            loadSegment (s);
            backward.state = checkpoints[static_cast<size_t> (s)];
            backward.run (backwardFeed(), -1, behind.data(), segmentLength);
            forward.run (local.data(), 1, ahead.data(), segmentLength);
            writeSegment (s, behind.data(), ahead.data(), window.data() + (s == 0 ? 2 * edgeMargin : 2 * edgeMargin + 2 * segmentLength));
            if (s == 0)
                continue;
            searchSegment (s - 1);
            std::memmove (window.data(), window.data() + 2 * segmentLength,
                          static_cast<size_t> (2 * edgeMargin + 2 * segmentLength) * sizeof (double));
            windowStart += 2 * segmentLength;
        }
        searchSegment (segments - 1);
        const double afterBound = (forward.reachBound (nearTaps + 1 - edgeMargin) + perSideBound()) / pi;

        const double level = lower * (1.0 + settledFraction);
        Outcome outcome;
        outcome.peak = best;
        outcome.tailsClear = beforeBound < level && afterBound < level;
        outcome.neededUpper = std::max ({ std::sqrt (2.0) * std::max (largest, largestHalfSample + halfSampleError), beforeBound, afterBound });
        return outcome;
    }

private:
    static int64_t roundUp (int64_t n, int64_t step) { return (n + step - 1) / step * step; }

    double perSideBound() const { return halfSampleError * pi / 2.0; }

    // local[i] = c[s x segmentLength - nearTaps + i], with c[k] = (-1)^k x[k]
    // over the padded file: what segment s's half samples draw on directly.
    void loadSegment (int64_t s)
    {
        local.resize (static_cast<size_t> (segmentLength + 2 * nearTaps + 1));
        std::fill (local.begin(), local.end(), 0.0);
        const int64_t first = s * segmentLength - nearTaps; // padded index of local[0]
        const int64_t from = std::max (first, pad), to = std::min (first + static_cast<int64_t> (local.size()), pad + length);
        for (int64_t k = from; k < to; ++k)
        {
            const float v = input[k - pad];
            const double x = std::fabs (v) <= std::numeric_limits<float>::max() ? static_cast<double> (v) : 0.0;
            local[static_cast<size_t> (k - first)] = (k & 1) != 0 ? -x : x;
        }
    }

    // The backward stream over the loaded segment, read with stride -1: the
    // sources beyond the segment's half samples, the nearest last.
    const double* backwardFeed() const { return local.data() + segmentLength + 2 * nearTaps; }

    // Segment s's samples and half-sample values, interleaved, into `target`.
    void writeSegment (int64_t s, const double* behind, const double* ahead, double* target)
    {
        static const std::array<double, nearTaps> inverse = [] {
            std::array<double, nearTaps> r {};
            for (int m = 0; m < nearTaps; ++m)
                r[static_cast<size_t> (m)] = 1.0 / (m + 0.5);
            return r;
        }();
        const int64_t first = s * segmentLength;
        const double* c = local.data() + nearTaps; // c[i] = c[first + i]
        for (int64_t i = 0; i < segmentLength; ++i)
        {
            double sum = ahead[i] - behind[segmentLength - 1 - i];
            for (int m = 0; m < nearTaps; ++m)
                sum += (c[i - m] - c[i + m + 1]) * inverse[static_cast<size_t> (m)];
            halves[static_cast<size_t> (i)] = sum / pi;
        }
        // Back from c to x: every odd index changes sign.
        const double sign = (first & 1) != 0 ? -1.0 : 1.0;
        double loudest = 0.0;
        for (int64_t i = 0; i < segmentLength; i += 2)
        {
            target[2 * i] = sign * c[i];
            target[2 * i + 1] = sign * halves[static_cast<size_t> (i)];
            target[2 * i + 2] = -sign * c[i + 1];
            target[2 * i + 3] = -sign * halves[static_cast<size_t> (i + 1)];
            loudest = std::max ({ loudest, std::fabs (halves[static_cast<size_t> (i)]), std::fabs (halves[static_cast<size_t> (i + 1)]) });
        }
        largestHalfSample = std::max (largestHalfSample, loudest);
        best = std::max (best, loudest);
        lower = std::max (lower, loudest - halfSampleError);
    }

    double halfValue (int64_t k) const { return window[static_cast<size_t> (k - windowStart)]; }

    // y at a position counted in 64ths of a sample.
    double valueAt (int64_t position)
    {
        const int64_t k = position >> 5;
        const int j = static_cast<int> (position & (positionsPerHalf - 1));
        if (j == 0)
            return halfValue (k);
        auto& slot = cache[static_cast<size_t> (position) & (cache.size() - 1)];
        if (slot.position == position)
            return slot.value;
        const double* taps = psiTable.data() + (j - 1) * 2 * psiHalfTaps;
        const double* z = window.data() + (k - windowStart - psiHalfTaps + 1);
        double s0 = 0.0, s1 = 0.0;
        for (int m = 0; m < 2 * psiHalfTaps; m += 2)
        {
            s0 += taps[m] * z[m];
            s1 += taps[m + 1] * z[m + 1];
        }
        slot = { position, s0 + s1 };
        return slot.value;
    }

    // y anywhere, at a position in half samples.
    double valueAtHalf (double where) const
    {
        const double k = std::floor (where);
        const double f = where - k;
        const auto base = static_cast<int64_t> (k);
        if (f == 0.0)
            return halfValue (base);
        double sum = 0.0;
        for (int m = -psiHalfTaps + 1; m <= psiHalfTaps; ++m)
            sum += psi (f - m) * halfValue (base + m);
        return sum;
    }

    void note (double value, double error)
    {
        best = std::max (best, std::fabs (value));
        lower = std::max (lower, std::fabs (value) - error);
    }

    // Every interval of the segment that could hold the peak, the loudest
    // first, so that the level it sets rules out most of the others.
    void searchSegment (int64_t s)
    {
        const int64_t firstCell = 2 * std::max (s * segmentLength, edgeMargin);
        const int64_t endCell = 2 * std::min ((s + 1) * segmentLength, padded - edgeMargin);
        const double reachable = std::sqrt (0.5); // one end at least this loud over the level
        const double level = lower * (1.0 + settledFraction);
        const double scale = 1.0 / level;
        const double error = halfSampleError * scale;
        const double* z = window.data();
        Candidate* found = candidates.data();
        size_t count = 0, loudest = 0;
        for (int64_t k = firstCell; k < endCell; ++k)
        {
            // Over half a sample the angles may add up to pi / 2: that is,
            // a^2 + b^2 >= 1 for a, b the ends' magnitudes over the level.
            const double a = std::fabs (z[k - windowStart]) * scale + error;
            const double b = std::fabs (z[k + 1 - windowStart]) * scale + error;
            if (a * a + b * b < 1.0)
                continue;
            found[count] = { std::max (a, b) * level, k };
            if (found[count].loudness > found[loudest].loudness)
                loudest = count;
            ++count;
        }
        if (count == 0)
            return;
        refine (found[loudest].cell * positionsPerHalf, 0);
        for (size_t i = 0; i < count; ++i)
            if (found[i].loudness >= reachable * lower * (1.0 + settledFraction))
                refine (found[i].cell * positionsPerHalf, 0);
    }

    // Narrows the interval [start, start + 32 >> level] (64ths of a sample).
    void refine (int64_t start, int level)
    {
        const int64_t step = positionsPerHalf >> level;
        const double error = level == 0 ? halfSampleError : betweenError;
        const double v0 = valueAt (start), v1 = valueAt (start + step);
        const double threshold = lower * (1.0 + settledFraction);
        if (! mayHoldPeak ((std::fabs (v0) + error) / threshold, (std::fabs (v1) + error) / threshold, levelCosine[static_cast<size_t> (level)]))
            return;

        if (level > 0)
        {
            const double around[4] = { valueAt (start - step), v0, v1, valueAt (start + 2 * step) };
            note (around[0], betweenError);
            note (around[3], betweenError);
            const auto peak = cubicPeak (around);
            const double slack = cubicSlack[static_cast<size_t> (level)] + cubicLebesgue * betweenError;
            if (peak.magnitude + slack < threshold)
                return;
            if (slack <= 0.5 * settledFraction * lower || level == finestLevel)
            {
                const double where = (static_cast<double> (start) + peak.at * static_cast<double> (step)) / positionsPerHalf;
                note (valueAtHalf (where), betweenError);
                return;
            }
        }
        const int64_t middle = start + step / 2;
        note (valueAt (middle), betweenError);
        if (std::fabs (v0) >= std::fabs (v1))
        {
            refine (start, level + 1);
            refine (middle, level + 1);
        }
        else
        {
            refine (middle, level + 1);
            refine (start, level + 1);
        }
    }

    struct Candidate
    {
        double loudness;
        int64_t cell;
    };

    struct CacheSlot
    {
        int64_t position = -1;
        double value = 0.0;
    };

    const float* input;
    const int64_t length;
    const int64_t pad;
    const double largest;
    const double upper;
    const int64_t padded;
    const ReciprocalKernel kernel;

    double halfSampleError = 0.0; // on each half-sample value
    double betweenError = 0.0;    // on each value between them
    std::array<double, (positionsPerHalf - 1) * 2 * psiHalfTaps> psiTable {};
    std::array<double, finestLevel + 1> levelCosine {}; // cos (pi x interval length) per level
    std::array<double, finestLevel + 1> cubicSlack {};  // the cubic's remainder per level

    std::vector<double> window;  // samples and half samples: the last margin, the segment searched, the next
    int64_t windowStart = 0;     // half-sample index of window[0]
    std::vector<double> local;   // the loaded segment's modulated samples
    std::vector<double> halves = std::vector<double> (segmentLength); // its half-sample values, modulated
    std::vector<Candidate> candidates; // room for every interval of a segment
    std::array<CacheSlot, 4096> cache {};

    double best = 0.0;  // largest magnitude computed
    double lower = 0.0; // largest magnitude surely reached
    double largestHalfSample = 0.0;
};
} // namespace

double exactTruePeak (const float* samples, int64_t count)
{
    if (samples == nullptr || count <= 0)
        return 0.0;
    float loudestSample = 0.0f;
    for (int64_t n = 0; n < count; ++n)
    {
        const float magnitude = std::fabs (samples[n]);
        if (magnitude > loudestSample && magnitude <= std::numeric_limits<float>::max())
            loudestSample = magnitude;
    }
    const auto largest = static_cast<double> (loudestSample);
    if (! (largest > 0.0))
        return 0.0;

    // Most programme stays within 6 dB of its samples between them; a search
    // that finds otherwise runs again on the bound it found.
    int64_t padding = firstPadding;
    double upper = 2.0 * largest;
    for (;;)
    {
        PeakSearch search (samples, count, largest, padding, upper);
        const auto outcome = search.run();
        const bool upperHeld = outcome.neededUpper <= upper;
        if (outcome.tailsClear && upperHeld)
            return outcome.peak;
        if (! outcome.tailsClear)
            padding *= 8;
        if (! upperHeld)
            upper = outcome.neededUpper;
    }
}

double exactTruePeak (const float* const* channels, int numChannels, int64_t count)
{
    if (channels == nullptr || numChannels <= 0)
        return 0.0;
    std::vector<double> peaks (static_cast<size_t> (numChannels), 0.0);
    std::vector<std::thread> others;
    for (int ch = 1; ch < numChannels; ++ch)
        others.emplace_back ([&peaks, channels, ch, count] { peaks[static_cast<size_t> (ch)] = exactTruePeak (channels[ch], count); });
    peaks[0] = exactTruePeak (channels[0], count);
    for (auto& thread : others)
        thread.join();
    return *std::max_element (peaks.begin(), peaks.end());
}
} // namespace pelorbank::tools
