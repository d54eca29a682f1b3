/*
 * Sets up the rings of the delay lines, box cascades and sliding minimum, and splits a smoothing
 * length into box lengths. Only prepare, prepareTap and allocate allocate memory. configure, fill,
 * reset, setDelay and copyStateFrom work inside the rings already there, so a cascade must be
 * allocated for its longest total before configure. BoxCascade and StereoBoxCascade both take
 * their lengths from splitBoxLengths, so one call gives both the same stage lengths.
 */
#include "engine/DspPrimitives.h"

namespace pelorbank::engine
{
namespace
{
// Each set sums to 1. Earlier boxes are longer, which gives a smooth,
// bell-shaped response without a flat top for the chosen total.
constexpr SmoothingWeightSet twoStageWeights { 0.5819455378898503, 0.41805446211014974, 0.0, 0.0 };
constexpr SmoothingWeightSet threeStageWeights { 0.4032198675295709, 0.33548382996174514, 0.261296302508684, 0.0 };
constexpr SmoothingWeightSet fourStageWeights {
    0.3078667295311574, 0.2736834435755898, 0.22854475425930895, 0.18990507263394374
};

// Splits `total` (held to capacity - 4) over `stages` boxes by the weights;
// returns how many boxes it used.
int32_t splitBoxLengths (int32_t total, int32_t stages, const SmoothingWeightSet* weights, int32_t capacity,
                         std::array<int32_t, BoxCascade::maxStages>& lengths) noexcept
{
    int32_t count = std::clamp (stages, 1, BoxCascade::maxStages);
    // allocate leaves four spare entries, so holding d to capacity - 4 keeps every box length
    // inside the ring.
    const int32_t d = std::min (capacity - 4, total);

    // With no weights, or with no more samples than boxes (for example a total of 3 over 4
    // stages), one box of length d is used instead; a d of 0 or below becomes length 1.
    if (weights != nullptr && count < std::max (1, d))
    {
        // count boxes of lengths l_k span sum(l_k) - count + 1 samples, so
        // splitting n = count + d - 1 makes the span exactly d.
        const int32_t n = (d < 2) ? count : count + d - 1;
        int32_t assigned = 0;

        // Every box but the last gets its rounded share; the last takes what remains, so the
        // lengths sum to n and rounding never shifts the span.
        for (std::size_t k = 0; k + 1 < static_cast<std::size_t> (count); ++k)
        {
            const double share = std::floor (static_cast<double> (n) * (*weights)[k] + 0.5);
            lengths[k] = std::max (1, static_cast<int32_t> (share));
            assigned += lengths[k];
        }

        lengths[static_cast<std::size_t> (count - 1)] = std::max (1, n - assigned);
    }
    else
    {
        count = 1;
        lengths[0] = std::max (1, d);
    }
    return count;
}
} // namespace

// Any stage count maps to a set, so callers need not check the range; 0 or negative takes the
// 2-stage set.
const SmoothingWeightSet& smoothingWeights (int32_t stages) noexcept
{
    if (stages <= 2)
        return twoStageWeights;

    if (stages == 3)
        return threeStageWeights;

    return fourStageWeights;
}

//==============================================================================
void DelayLine::prepare (int32_t length, double fillValue)
{
    fill = fillValue;
    span = std::max (0, length);
    // Even a length of 0 keeps one entry, because push passes through on span 0 and pushTap still
    // reads and writes one entry.
    buffer.assign (static_cast<std::size_t> (std::max (1, length)), fill);
    position = 0;
}

void DelayLine::prepareTap (int32_t entries, int32_t delay, double fillValue)
{
    fill = fillValue;
    buffer.assign (static_cast<std::size_t> (std::max (1, entries)), fill);
    position = 0;
    // This runs after assign, so the delay is clamped against the new ring size.
    setDelay (delay);
}

void DelayLine::setDelay (int32_t delay) noexcept
{
    // A delay equal to size would wrap the read back onto the entry just written, which acts as no
    // delay; size - 1 is the longest real delay.
    span = std::clamp (delay, 0, size() - 1);
}

void DelayLine::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), fill);
    position = 0;
}

//==============================================================================
void StereoDelayLine::prepare (int32_t length, double fillValue)
{
    fill = fillValue;
    span = std::max (0, length);
    buffer.assign (static_cast<std::size_t> (std::max (1, length)), detail::splat (fill));
    position = 0;
}

void StereoDelayLine::prepareTap (int32_t entries, int32_t delay, double fillValue)
{
    fill = fillValue;
    buffer.assign (static_cast<std::size_t> (std::max (1, entries)), detail::splat (fill));
    position = 0;
    setDelay (delay);
}

void StereoDelayLine::setDelay (int32_t delay) noexcept
{
    span = std::clamp (delay, 0, size() - 1);
}

void StereoDelayLine::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), detail::splat (fill));
    position = 0;
}

void StereoDelayLine::copyStateFrom (const StereoDelayLine& other) noexcept
{
    // Lines of different sizes are left unchanged rather than resized, so the call never
    // allocates.
    if (other.buffer.size() != buffer.size())
        return;
    std::copy (other.buffer.begin(), other.buffer.end(), buffer.begin());
    fill = other.fill;
    span = other.span;
    position = other.position;
}

//==============================================================================
BoxCascade::BoxCascade()
{
    allocate (1);
}

void BoxCascade::allocate (int32_t total)
{
    // Four spare entries over the longest total; never fewer than five.
    const auto entries = static_cast<std::size_t> (std::max<int64_t> (5, static_cast<int64_t> (total) + 4));

    // All four rings get the full size even when fewer stages are in use, so a later configure can
    // pick any stage count without allocating.
    for (auto& ring : buffers)
        ring.assign (entries, 1.0);

    count = 1;
    lengths.fill (1);
    // One box of length 1 holding 1.0 passes input straight through.
    fill (1.0);
}

void BoxCascade::configure (int32_t total, int32_t stages, const SmoothingWeightSet* weights, double value) noexcept
{
    count = splitBoxLengths (total, stages, weights, bufferSize(), lengths);
    fill (value);
}

void BoxCascade::fill (double value) noexcept
{
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
    {
        auto& ring = buffers[k];
        const int32_t length = lengths[k];

        // This guard keeps the fill inside the ring for any length that does not fit it.
        if (static_cast<std::size_t> (length) > ring.size())
            continue;

        std::fill (ring.begin(), ring.begin() + length, value);
        // The sum starts as length x value, so process's incremental updates and its first
        // rebuild, one full turn later, agree with the ring's contents.
        sums[k] = static_cast<double> (length) * value;
        outputs[k] = sums[k] / static_cast<double> (length);
        positions[k] = 0;
    }
}

int32_t BoxCascade::effectiveLength() const noexcept
{
    int32_t total = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
        total += lengths[k];

    // Each extra box adds its length minus one: lengths 6 and 5 span 6 + 5 - 2 + 1 = 10 samples.
    return total - count + 1;
}

double BoxCascade::exactSum (const double* ring, int32_t length) noexcept
{
    // Four interleaved partial sums: a quarter of the dependent additions of
    // a plain loop, and a little less rounding.
    double partial[4] = { 0.0, 0.0, 0.0, 0.0 };
    int32_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        partial[0] += ring[i];
        partial[1] += ring[i + 1];
        partial[2] += ring[i + 2];
        partial[3] += ring[i + 3];
    }
    // Leftover entries continue the same rotation; for length 6, entries 4 and 5 go to partials 0
    // and 1.
    for (; i < length; ++i)
        partial[i & 3] += ring[i];

    // The adds are grouped the same way in StereoBoxCascade::exactSum, so each lane rounds the way
    // this does.
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

//==============================================================================
StereoBoxCascade::StereoBoxCascade()
{
    allocate (1);
}

void StereoBoxCascade::allocate (int32_t total)
{
    // The same sizes as BoxCascade::allocate.
    entries = static_cast<int32_t> (std::max<int64_t> (5, static_cast<int64_t> (total) + 4));

    for (auto& ring : buffers)
        ring.assign (static_cast<std::size_t> (entries), detail::splat (1.0));

    count = 1;
    lengths.fill (1);
    fill (1.0, 1.0);
}

void StereoBoxCascade::configure (int32_t total, int32_t stages, const SmoothingWeightSet* weights, double left,
                                  double right) noexcept
{
    // entries plays the part of bufferSize(), so both cascades clamp the total the same way.
    count = splitBoxLengths (total, stages, weights, entries, lengths);
    fill (left, right);
}

void StereoBoxCascade::fill (double left, double right) noexcept
{
    const detail::Lanes value = detail::lanesMake (left, right);
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
    {
        auto& ring = buffers[k];
        const int32_t length = lengths[k];

        if (static_cast<std::size_t> (length) > ring.size())
            continue;

        std::fill (ring.begin(), ring.begin() + length, value);
        sums[k] = detail::lanesMul (detail::splat (static_cast<double> (length)), value);
        outputs[k] = detail::lanesDiv (sums[k], detail::splat (static_cast<double> (length)));
        positions[k] = 0;
    }
}

void StereoBoxCascade::copyStateFrom (const StereoBoxCascade& other) noexcept
{
    // Every ring was assigned the same size, so comparing entries is enough to know the copy fits.
    if (other.entries != entries)
        return;
    count = other.count;
    lengths = other.lengths;
    positions = other.positions;
    sums = other.sums;
    outputs = other.outputs;
    // Only the first lengths[k] entries of the stages in use are copied, since process reads no
    // others.
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
        std::copy_n (other.buffers[k].begin(), std::min (lengths[k], entries), buffers[k].begin());
}

int32_t StereoBoxCascade::effectiveLength() const noexcept
{
    int32_t total = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
        total += lengths[k];

    return total - count + 1;
}

//==============================================================================
SlidingMinimum::SlidingMinimum()
{
    // prepare (0) gives a ring of 2, which allows windows of length 1 only.
    prepare (0);
}

void SlidingMinimum::prepare (int32_t longestWindow)
{
    // Room for the longest window plus the new entry, with one to spare.
    const auto needed = static_cast<uint64_t> (std::max (0, longestWindow)) + 2;
    // The ring is the smallest power of two of at least longestWindow + 2, so push can wrap with a
    // mask. Example: a window of 5 needs 7, which gives 8, and push then allows windows up to 7.
    uint64_t ring = 2;
    while (ring < needed)
        ring <<= 1;

    size = static_cast<uint32_t> (ring);
    indices.assign (ring, 0);
    values.assign (ring, 1.0);
    reset();
}

void SlidingMinimum::reset() noexcept
{
    head = 0;
    tail = 0;
    // With head equal to tail the deque is empty, and counter restarts the sample indices from 0.
    counter = 0;
}
} // namespace pelorbank::engine
