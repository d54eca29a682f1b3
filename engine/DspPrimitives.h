#pragma once

#include "engine/SimdLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pelorbank::engine
{
// log2(10) / 20: a level in dB times this is its gain as a power of two.
constexpr double dbToLog2 = 0.1660964047443681;

// What gainToDb gives for silence: -2000 octaves, far below any level
// the engine meets, yet finite so it can flow through envelopes.
constexpr double silenceDb = -12041.199826559248;

namespace detail
{
// ln 2: turns the fractional part of a power of two into an exponent of e.
constexpr double ln2 = 0.6931471805599453;

// 20 log10(2): dB per octave of gain.
constexpr double dbPerOctave = 6.020599913279624;

// 2 / ln 2: the atanh series in gainToDb yields ln / 2; this makes it log2.
constexpr double twoOverLn2 = 2.8853900817779268;
} // namespace detail

//==============================================================================
// 2^x in pure arithmetic, so results do not depend on the C library. The
// Taylor series of e^b through b^14 is accurate to about 3e-15 on the
// fractional part; the integer part goes straight into the exponent bits.
// Tiny arguments and NaN give 0, huge ones saturate at 2^1000.
inline double fastExp2 (double x) noexcept
{
    if (! (x > -1022.0)) // also catches NaN
        return 0.0;

    const double y = std::min (x, 1000.0);
    const double a = std::floor (y);
    const double b = (y - a) * detail::ln2;

    // 1/k! for k = 14 down to 0; every factorial here is exact in a double.
    double p = 1.0 / 87178291200.0;
    p = p * b + 1.0 / 6227020800.0;
    p = p * b + 1.0 / 479001600.0;
    p = p * b + 1.0 / 39916800.0;
    p = p * b + 1.0 / 3628800.0;
    p = p * b + 1.0 / 362880.0;
    p = p * b + 1.0 / 40320.0;
    p = p * b + 1.0 / 5040.0;
    p = p * b + 1.0 / 720.0;
    p = p * b + 1.0 / 120.0;
    p = p * b + 1.0 / 24.0;
    p = p * b + 1.0 / 6.0;
    p = p * b + 1.0 / 2.0;
    p = p * b + 1.0;
    p = p * b + 1.0;

    // a lies in -1022..1000, so 2^a is always a normal double.
    const auto bits = static_cast<std::uint64_t> (static_cast<std::int64_t> (a) + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

// The gain of a level in dB.
inline double dbToGain (double db) noexcept { return fastExp2 (db * dbToLog2); }

// Coefficient of a one-pole smoother with a time constant of T samples:
// 1 - e^(-1/T). A time of t ms at fs Hz is T = t x 0.001 x fs. Zero or
// negative times jump straight to the target.
inline double onePoleCoefficient (double timeConstantSamples) noexcept
{
    if (! (timeConstantSamples > 0.0))
        return 1.0;

    return 1.0 - fastExp2 (-1.0 / timeConstantSamples / detail::ln2);
}

// 20 log10(x) from the exponent and an atanh series on the mantissa, good
// to about 1e-12 dB. Zero, negative and NaN inputs give silenceDb; +inf
// gives +inf. Callers that deal in gains treat x >= 1 as 0 dB themselves.
inline double gainToDb (double x) noexcept
{
    if (! (x > 0.0))
        return silenceDb;

    // x = m2 x 2^(e - 1) with 1 <= m2 < 2, read straight from the bits for
    // normal numbers (the same split frexp makes, without the library call).
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const auto biased = static_cast<int> (bits >> 52); // sign bit is clear
    int e = biased - 1022;
    double m2;

    if (biased == 0x7ff) // infinity
        return x;

    if (biased == 0) // subnormal
    {
        m2 = 2.0 * std::frexp (x, &e);
    }
    else
    {
        bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
        std::memcpy (&m2, &bits, sizeof m2);
    }

    const double s = (m2 - 1.0) / (m2 + 1.0); // |s| <= 1/3
    const double s2 = s * s;

    // 1 + s^2/3 + s^4/5 + ... + s^22/23
    double p = 1.0 / 23.0;
    p = p * s2 + 1.0 / 21.0;
    p = p * s2 + 1.0 / 19.0;
    p = p * s2 + 1.0 / 17.0;
    p = p * s2 + 1.0 / 15.0;
    p = p * s2 + 1.0 / 13.0;
    p = p * s2 + 1.0 / 11.0;
    p = p * s2 + 1.0 / 9.0;
    p = p * s2 + 1.0 / 7.0;
    p = p * s2 + 1.0 / 5.0;
    p = p * s2 + 1.0 / 3.0;
    p = p * s2 + 1.0;

    return detail::dbPerOctave * (static_cast<double> (e - 1) + detail::twoOverLn2 * s * p);
}

// One remembered input of dbToGain or gainToDb and its result. Smoothed
// parameters settle and gains hold still for long runs, so a single entry
// spares most series evaluations; it only ever returns what the function
// itself gives for that input.
struct DbToGainMemo
{
    double db = 0.0;
    double gain = 1.0; // dbToGain (0) is exactly 1

    double operator() (double x) noexcept
    {
        if (x != db)
        {
            db = x;
            gain = dbToGain (x);
        }
        return gain;
    }
};

struct GainToDbMemo
{
    double gain = 1.0;
    double db = 0.0; // gainToDb (1) is exactly 0

    double operator() (double x) noexcept
    {
        if (x != gain)
        {
            gain = x;
            db = gainToDb (x);
        }
        return db;
    }
};

//==============================================================================
// Shares of a total smoothing length for cascades of 2, 3 or 4 boxes. A
// set has four slots; slots past its own stage count hold 0.
using SmoothingWeightSet = std::array<double, 4>;

// The set for a stage count: 2 or less takes the 2-stage set, 3 the
// 3-stage set, anything above the 4-stage set.
const SmoothingWeightSet& smoothingWeights (int32_t stages) noexcept;

//==============================================================================
// A delay line with two ways of use, chosen by how it is prepared.
//
// Plain use: a fixed delay of `length` samples; push returns the sample
// pushed `length` calls earlier (a length of 0 passes through).
//
// Tap use: a ring of `size` entries read `delay` samples behind the write
// position, so the delay can change without moving any data.
class DelayLine
{
public:
    DelayLine() = default;

    // Plain use; a length of 0 or less passes through. Allocates.
    void prepare (int32_t length, double fillValue = 0.0);

    // Tap use. Allocates.
    void prepareTap (int32_t entries, int32_t delay, double fillValue = 0.0);

    // Tap use: held within 0..size - 1 so the read never leaves the ring.
    void setDelay (int32_t delay) noexcept;

    // Fills the ring with the fill value and rewinds.
    void reset() noexcept;

    double push (double x) noexcept;
    double pushTap (double x) noexcept;

    int32_t length() const noexcept { return span; }
    int32_t delay() const noexcept { return span; }
    int32_t size() const noexcept { return static_cast<int32_t> (buffer.size()); }

private:
    std::vector<double> buffer = std::vector<double> (1, 0.0); // never empty
    double fill = 0.0;
    int32_t span = 0; // plain use: the length; tap use: the read delay
    int32_t position = 0;
};

inline double DelayLine::push (double x) noexcept
{
    if (span <= 0)
        return x;

    double* ring = buffer.data();
    const double y = ring[position];
    ring[position] = x;

    if (++position >= span)
        position = 0;

    return y;
}

inline double DelayLine::pushTap (double x) noexcept
{
    double* ring = buffer.data();
    const auto entries = static_cast<int32_t> (buffer.size());
    ring[position] = x;

    int32_t read = position - span;
    if (read < 0)
        read += entries;

    const double y = ring[read];

    if (++position >= entries)
        position = 0;

    return y;
}

//==============================================================================
// Two DelayLines of the same length or delay, for the left and right
// channels, in the lanes of one ring: the same two ways of use, each lane
// giving what a DelayLine of its channel gives.
class StereoDelayLine
{
public:
    StereoDelayLine() = default;

    // Plain use; a length of 0 or less passes through. Allocates.
    void prepare (int32_t length, double fillValue = 0.0);

    // Tap use. Allocates.
    void prepareTap (int32_t entries, int32_t delay, double fillValue = 0.0);

    // Tap use: held within 0..size - 1.
    void setDelay (int32_t delay) noexcept;

    void reset() noexcept;

    detail::Lanes push (detail::Lanes x) noexcept;
    detail::Lanes pushTap (detail::Lanes x) noexcept;

    // Plain use: what push will return `ahead` calls from now, for
    // 0 <= ahead < length(); those values are in the ring already.
    detail::Lanes peek (int32_t ahead) const noexcept
    {
        const int32_t p = position + ahead;
        return buffer[static_cast<std::size_t> (p >= span ? p - span : p)];
    }

    int32_t length() const noexcept { return span; }
    int32_t delay() const noexcept { return span; }
    int32_t size() const noexcept { return static_cast<int32_t> (buffer.size()); }

    // Takes over another line's contents, delay and position; nothing
    // happens unless both were prepared to the same size (no allocation).
    void copyStateFrom (const StereoDelayLine& other) noexcept;

private:
    std::vector<detail::Lanes> buffer = std::vector<detail::Lanes> (1, detail::lanesZero()); // never empty
    double fill = 0.0;
    int32_t span = 0;
    int32_t position = 0;
};

inline detail::Lanes StereoDelayLine::push (detail::Lanes x) noexcept
{
    if (span <= 0)
        return x;

    detail::Lanes* ring = buffer.data();
    const detail::Lanes y = ring[position];
    ring[position] = x;

    if (++position >= span)
        position = 0;

    return y;
}

inline detail::Lanes StereoDelayLine::pushTap (detail::Lanes x) noexcept
{
    detail::Lanes* ring = buffer.data();
    const auto entries = static_cast<int32_t> (buffer.size());
    ring[position] = x;

    int32_t read = position - span;
    if (read < 0)
        read += entries;

    const detail::Lanes y = ring[read];

    if (++position >= entries)
        position = 0;

    return y;
}

//==============================================================================
// Up to four moving averages in series. With lengths from a weight set the
// cascade's impulse response is a symmetric bell of the requested total
// length, which is what shapes every gain curve in the engine.
class BoxCascade
{
public:
    static constexpr int32_t maxStages = 4;

    // A fresh cascade is one box of length 1 (a pass-through).
    BoxCascade();

    // Sizes every ring for totals up to `total`; leaves one box of length 1
    // filled with 1.0. Allocates.
    void allocate (int32_t total);

    // Splits `total` (held to bufferSize() - 4) over `stages` boxes by the
    // weights, or uses one box when there are no weights or too few samples
    // to go round; then fills with `value`. Never allocates.
    void configure (int32_t total, int32_t stages, const SmoothingWeightSet* weights, double value) noexcept;

    // Restarts every box as if it had seen `value` forever.
    void fill (double value) noexcept;

    double process (double x) noexcept;

    // process over `count` values in place, one box at a time: the same
    // operations per value in the same order, but no value waits on the
    // previous one's division.
    void processRun (double* x, int32_t count) noexcept;

    int32_t stageCount() const noexcept { return count; }
    int32_t stageLength (int32_t stage) const noexcept { return lengths[static_cast<std::size_t> (stage)]; }

    // Span of the impulse response: sum of lengths - count + 1. Its delay
    // is (effectiveLength - 1) / 2.
    int32_t effectiveLength() const noexcept;

    int32_t bufferSize() const noexcept { return static_cast<int32_t> (buffers[0].size()); }

private:
    static double exactSum (const double* ring, int32_t length) noexcept;

    int32_t count = 1;
    std::array<int32_t, maxStages> lengths {};
    std::array<int32_t, maxStages> positions {};
    std::array<double, maxStages> sums {};
    std::array<double, maxStages> outputs {}; // sums / lengths, kept between changes
    std::array<std::vector<double>, maxStages> buffers;
};

inline double BoxCascade::process (double x) noexcept
{
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
    {
        double* ring = buffers[k].data();
        const int32_t length = lengths[k];
        int32_t p = positions[k];

        const double old = ring[p];
        ring[p] = x;

        // Once per turn of the ring the running sum is rebuilt from the
        // entries, so rounding never accumulates. Between turns, a value
        // that replaces an equal one leaves sum and output as they were,
        // which spares the division while the gain holds still.
        if (++p >= length)
        {
            p = 0;
            sums[k] = exactSum (ring, length);
            outputs[k] = sums[k] / static_cast<double> (length);
        }
        else if (x != old)
        {
            sums[k] += x - old;
            outputs[k] = sums[k] / static_cast<double> (length);
        }

        positions[k] = p;
        x = outputs[k];
    }

    return x;
}

inline void BoxCascade::processRun (double* x, int32_t n) noexcept
{
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
    {
        double* ring = buffers[k].data();
        const int32_t length = lengths[k];
        const auto divisor = static_cast<double> (length);
        int32_t p = positions[k];
        double sum = sums[k];
        double out = outputs[k];

        for (int32_t i = 0; i < n; ++i)
        {
            const double in = x[i];
            const double old = ring[p];
            ring[p] = in;

            if (++p >= length)
            {
                p = 0;
                sum = exactSum (ring, length);
                out = sum / divisor;
            }
            else if (in != old)
            {
                sum += in - old;
                out = sum / divisor;
            }
            x[i] = out;
        }

        positions[k] = p;
        sums[k] = sum;
        outputs[k] = out;
    }
}

//==============================================================================
// Two BoxCascades configured alike, for the left and right channels, side by
// side in the lanes of one vector. Each lane does exactly what a BoxCascade
// does for its channel, so the results are those of two cascades to the bit;
// the pair shares lengths and positions, so the bookkeeping (and a division
// for both) is done once.
class StereoBoxCascade
{
public:
    static constexpr int32_t maxStages = BoxCascade::maxStages;

    StereoBoxCascade();

    // As BoxCascade::allocate for both channels. Allocates.
    void allocate (int32_t total);

    // As BoxCascade::configure, filling the left channel with `left` and the
    // right with `right`. Never allocates.
    void configure (int32_t total, int32_t stages, const SmoothingWeightSet* weights, double left, double right) noexcept;

    void fill (double left, double right) noexcept;

    detail::Lanes process (detail::Lanes x) noexcept;

    // process over `count` values in place, one box at a time: the same
    // operations per value in the same order, but no value waits on the
    // previous one's division.
    void processRun (detail::Lanes* x, int32_t count) noexcept;

    int32_t stageCount() const noexcept { return count; }
    int32_t stageLength (int32_t stage) const noexcept { return lengths[static_cast<std::size_t> (stage)]; }
    int32_t effectiveLength() const noexcept;
    int32_t bufferSize() const noexcept { return entries; }

    // Takes over another cascade's configuration and state, copying only
    // the entries its stages use; nothing happens unless both were
    // allocated alike (no allocation).
    void copyStateFrom (const StereoBoxCascade& other) noexcept;

private:
    static detail::Lanes exactSum (const detail::Lanes* ring, int32_t length) noexcept;

    int32_t count = 1;
    int32_t entries = 5;
    std::array<int32_t, maxStages> lengths {};
    std::array<int32_t, maxStages> positions {};
    std::array<detail::Lanes, maxStages> sums {};
    std::array<detail::Lanes, maxStages> outputs {}; // sums / lengths, kept between changes
    std::array<std::vector<detail::Lanes>, maxStages> buffers;
};

// In line: short cascades rebuild a sum every few samples.
inline detail::Lanes StereoBoxCascade::exactSum (const detail::Lanes* ring, int32_t length) noexcept
{
    // BoxCascade::exactSum in each lane.
    using namespace detail;
    Lanes partial[4] = { lanesZero(), lanesZero(), lanesZero(), lanesZero() };
    int32_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        partial[0] = lanesAdd (partial[0], ring[i]);
        partial[1] = lanesAdd (partial[1], ring[i + 1]);
        partial[2] = lanesAdd (partial[2], ring[i + 2]);
        partial[3] = lanesAdd (partial[3], ring[i + 3]);
    }
    for (; i < length; ++i)
        partial[i & 3] = lanesAdd (partial[i & 3], ring[i]);

    return lanesAdd (lanesAdd (partial[0], partial[1]), lanesAdd (partial[2], partial[3]));
}

inline detail::Lanes StereoBoxCascade::process (detail::Lanes x) noexcept
{
    using namespace detail;
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
    {
        Lanes* ring = buffers[k].data();
        const int32_t length = lengths[k];
        int32_t p = positions[k];

        const Lanes old = ring[p];
        ring[p] = x;

        // As BoxCascade::process: the exact rebuild once per turn; between
        // turns a channel whose value replaces an equal one keeps its sum and
        // output, and the division is spared when both do.
        if (++p >= length)
        {
            p = 0;
            sums[k] = exactSum (ring, length);
            outputs[k] = lanesDiv (sums[k], splat (static_cast<double> (length)));
        }
        else
        {
            const Mask changed = isNotEqual (x, old);
            if (anyOf (changed))
            {
                sums[k] = select (changed, lanesAdd (sums[k], lanesSub (x, old)), sums[k]);
                outputs[k] = select (changed, lanesDiv (sums[k], splat (static_cast<double> (length))), outputs[k]);
            }
        }

        positions[k] = p;
        x = outputs[k];
    }

    return x;
}

inline void StereoBoxCascade::processRun (detail::Lanes* x, int32_t n) noexcept
{
    using namespace detail;
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
    {
        Lanes* ring = buffers[k].data();
        const int32_t length = lengths[k];
        const Lanes divisor = splat (static_cast<double> (length));
        int32_t p = positions[k];
        Lanes sum = sums[k];
        Lanes out = outputs[k];

        for (int32_t i = 0; i < n; ++i)
        {
            const Lanes in = x[i];
            const Lanes old = ring[p];
            ring[p] = in;

            // As process, with the division always made and kept only where
            // the value changed: the selects give what the skip gives.
            if (++p >= length)
            {
                p = 0;
                sum = exactSum (ring, length);
                out = lanesDiv (sum, divisor);
            }
            else
            {
                const Mask changed = isNotEqual (in, old);
                sum = select (changed, lanesAdd (sum, lanesSub (in, old)), sum);
                out = select (changed, lanesDiv (sum, divisor), out);
            }
            x[i] = out;
        }

        positions[k] = p;
        sums[k] = sum;
        outputs[k] = out;
    }
}

//==============================================================================
// Minimum over a sliding window, as a monotonic deque on a power-of-two
// ring: amortised O(1) per sample for any window. For a sliding maximum,
// push -x and negate the result.
class SlidingMinimum
{
public:
    SlidingMinimum();

    // Sizes the ring for windows up to `longestWindow`. Allocates.
    void prepare (int32_t longestWindow);

    // Empties the deque.
    void reset() noexcept;

    // Minimum of the last `window` values, this one included. The window
    // is held within 1..ringSize() - 1, the most the ring can hold. Values
    // that already left a shorter window do not come back when the window
    // grows again; the newest `window` of the previous call always count.
    double push (double x, int32_t window) noexcept;

    int32_t ringSize() const noexcept { return static_cast<int32_t> (size); }

private:
    std::vector<int64_t> indices;
    std::vector<double> values; // increasing from head to tail
    uint32_t size = 2;
    uint32_t head = 0;
    uint32_t tail = 0;
    int64_t counter = 0;
};

inline double SlidingMinimum::push (double x, int32_t window) noexcept
{
    const uint32_t mask = size - 1;
    const auto longest = static_cast<int32_t> (size - 1);
    window = std::clamp (window, 1, longest);

    int64_t* index = indices.data();
    double* value = values.data();

    while (tail != head && x <= value[(tail - 1) & mask])
        --tail;

    index[tail & mask] = counter;
    value[tail & mask] = x;
    ++tail;

    const int64_t oldest = counter - window + 1;
    while (index[head & mask] < oldest)
        ++head;

    ++counter;
    return value[head & mask];
}
} // namespace pelorbank::engine
