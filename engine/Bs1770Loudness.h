#pragma once

#include <cstdint>
#include <vector>

namespace pelorbank::engine
{
// tan(x) from the sine and cosine Taylor series (through x^21 and x^20), so
// the filter design gives the same bits on every platform's libm. Accurate on
// 0..pi/2; above pi/4 it works on the complementary angle.
double tanSeries (double x) noexcept;

// -0.691 + 10 log10(energy) in LUFS; minus infinity for energy <= 0 or NaN.
double energyToLufs (double energy) noexcept;

// 20 log10(value) in dB; -12041.199826559248 (-2000 x 20 log10 2) for
// value <= 0 or NaN, a finite floor that callers can compare and subtract.
double linearToDb (double value) noexcept;

// Gated energies of one measurement: an exact list of the first values pushed
// (fixed capacity, allocated by prepare) and 10000 bins of 0.01 LU from
// -70 to +30 LUFS that keep memory bounded once the list is full.
// A plain record: the owning core reads its fields directly.
struct LoudnessHistogram
{
    static constexpr int32_t binCount = 10000;
    static constexpr double binsPerLu = 100.0;
    static constexpr double lowestLufs = -70.0;

    struct Bin
    {
        int64_t count = 0;
        double sum = 0.0;       // sum of the energies in the bin
        double smallest = 0.0;  // energies, not LUFS
        double largest = 0.0;
    };

    std::vector<Bin> bins;
    std::vector<double> list;     // first pushed energies, in push order
    std::vector<double> scratch;  // percentile selection works here; empty when unused
    int32_t minBin = binCount;    // used bin range since the last clear; empty is (binCount, -1)
    int32_t maxBin = -1;
    double total = 0.0;           // sum of every energy pushed since the last clear
    int64_t count = 0;            // values pushed since the last clear

    // Allocates; throws std::bad_alloc like any vector.
    void prepare (int listCapacity, bool withScratch);
    void push (double energy, double lufs) noexcept;
    void clear() noexcept;

    // True while every value since the last clear is still in the list.
    bool isExact() const noexcept { return count <= static_cast<int64_t> (list.size()); }

    // A bin passes gate g (an energy) when it holds values and its values,
    // judged by its extremes and then its mean, lie above g.
    static bool binPasses (const Bin& bin, double gate) noexcept;

    // Loudness (LUFS) at the nearest ranks to the 10th and 95th percentiles of
    // the values above gate. False when no value passes.
    bool percentiles (double gate, double& lowLufs, double& highLufs) noexcept;

    // Loudness (LUFS) of the 0-based rank among the values of the passing
    // bins, spread linearly between each bin's extremes; minus infinity when
    // the rank lies beyond them.
    double valueAtRank (double gate, int64_t rank) const noexcept;

    // The exact percentiles from the list: by selection over every passing
    // value, or through the bins, which is the same result at a fraction of
    // the cost; the latter reports undecided when it cannot vouch for it.
    enum class Outcome
    {
        found,
        none,
        undecided
    };
    bool selectFromList (double gate, double& lowLufs, double& highLufs) noexcept;
    Outcome selectThroughBins (double gate, double& lowLufs, double& highLufs) noexcept;
};

// ITU-R BS.1770-4 loudness with EBU R128 gating and the EBU Tech 3342
// loudness range: K-weighting, 10 ms segments, momentary (400 ms) and
// short-term (3 s) energies refreshed every segment, gated integrated
// loudness and loudness range. 1 to 8 channels of float samples.
//
// prepare allocates. process, reset and the reads never allocate, lock or
// throw. Not thread-safe: one thread at a time.
class Bs1770Loudness
{
public:
    static constexpr int maxChannels = 8;

    struct Coefficients
    {
        double b0, b1, b2, a1, a2;  // high shelf, a0 = 1
        double highPassA1, highPassA2;  // high pass; numerator 1, -2, 1
    };

    Bs1770Loudness() noexcept;

    // False (and inert: process ignores input) for a rate outside
    // 8000..768000 Hz, a channel count outside 1..8, a negative list capacity,
    // a weight that is negative, NaN or above 16, or failed allocation.
    // weights: one per channel, or null for the BS.1770 defaults.
    // listCapacity: gated values kept exactly before the histograms take over.
    // A failed prepare keeps the last measurement readable.
    bool prepare (double sampleRate, int numChannels, const double* weights, int listCapacity);

    // channelPointers: one pointer per prepared channel (a null channel reads
    // as silence), each to at least numSamples samples.
    void process (const float* const* channelPointers, int numSamples) noexcept;

    // Starts a new measurement; keeps coefficients, weights and sizes.
    void reset() noexcept;

    // Gated integrated loudness in LUFS; minus infinity when nothing passes.
    double integratedLufs() const noexcept;

    // Loudness range in LU; minus infinity when it cannot be computed.
    // Not const: the percentile selection reorders a scratch buffer.
    double loudnessRange() noexcept;

    // Mean squares of the K-weighted, channel-weighted signal over the last
    // 400 ms and 3 s (windows not yet filled since a reset count as silence).
    // Read directly; energyToLufs turns them into LUFS.
    double momentaryEnergy = 0.0;
    double shortTermEnergy = 0.0;

    int channelCount() const noexcept { return channels; }
    int segmentLength() const noexcept { return segmentSamples; }
    Coefficients coefficients() const noexcept;
    const double* channelWeights() const noexcept { return weights; }

    // The K-weighting design for any rate (also the source of the stored rows).
    static Coefficients designKWeighting (double sampleRate) noexcept;

    // Energy of -70 LUFS: the absolute gate; equal does not pass.
    static constexpr double absoluteGateEnergy = 1.1724653045822964e-7;

private:
    template <int N>
    void filterChunk (const float* const* channelPointers, int offset, int length) noexcept;
    void segmentStep() noexcept;
    void blockStep() noexcept;

    static constexpr int ringLength = 300;      // 3 s of 10 ms segments
    static constexpr int momentarySegments = 40; // 400 ms

    double shelfB0 = 1.0, shelfB1 = 0.0, shelfB2 = 0.0, shelfA1 = 0.0, shelfA2 = 0.0;
    double highPassA1 = 0.0, highPassA2 = 0.0;
    double state[maxChannels][4] {};  // shelf s1, s2; high pass h1, h2
    double weights[maxChannels] {};
    int32_t channels = 0;
    int32_t segmentSamples = 0;
    int32_t segmentFill = 0;
    int32_t segmentsInBlock = 0;
    double channelEnergy[maxChannels] {};  // weighted sums of squares of the current segment
    double momentaryDivisor = 1.0;
    double shortTermDivisor = 1.0;
    std::vector<double> segmentRing;
    int32_t ringPos = 0;
    int64_t blockCount = 0;
    LoudnessHistogram momentaryHistogram;  // gated momentary energies: integrated loudness
    LoudnessHistogram shortTermHistogram;  // gated short-term energies: loudness range
};
} // namespace pelorbank::engine
