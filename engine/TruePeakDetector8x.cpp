#include "engine/TruePeakDetector8x.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

// The AVX kernel is compiled for AVX function by function and runs only
// where the processor reports it; the rest of the build stays at SSE2.
#if PELORBANK_FIR_SSE2 && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
 #include <immintrin.h>
 #define PELORBANK_STEREO_AVX 1
 #define PELORBANK_TARGET_AVX __attribute__ ((target ("avx")))
#else
 #define PELORBANK_STEREO_AVX 0
#endif

namespace pelorbank::engine
{
//==============================================================================
// Both kernels are Kaiser-windowed half-band sincs, h[k] = 0.5 sinc(k / 2) w[k],
// with beta = 0.1102 (122 - 8.7) = 12.48566, their odd taps scaled to sum to
// 0.5 (unity gain at DC) and mirrored exactly. tools/design_halfband.cpp
// prints them and their response figures.

// Relative to its input rate: within 6e-6 dB of unity up to 0.45, -6.02 dB at
// 0.5, at least 123.2 dB down from 0.55 upward.
const std::array<double, 88> halfBand175 = {
    -1.212368265150775e-07, 4.6264654442263274e-07, -1.151313909382756e-06,
    2.392352519876815e-06, -4.4686727467492135e-06, 7.7593361651227649e-06,
    -1.2759873598491702e-05, 2.0104358848683542e-05, -3.0588959344207135e-05,
    4.5196625596262665e-05, -6.5122540634965525e-05, 9.1799936497020116e-05,
    -0.00012692590623719169, 0.00017248690676638815, -0.00023078377136095385,
    0.00030445624416652114, -0.00039650732861485645, 0.00051032812817142128,
    -0.00064972437927619808, 0.00081894657220791753, -0.0010227264834130759,
    0.001266324188664326, -0.0015555913217533278, 0.0018970586928064937,
    -0.0022980597071795626, 0.002766905850600417, -0.0033131376818176365,
    0.0039478857285947643, -0.0046843928650966878, 0.0055387774720672732,
    -0.0065311627811816047, 0.0076873770190248334, -0.0090415701341686559,
    0.010640355069969959, -0.012549592177065472, 0.014865986806764082,
    -0.017737983548453653, 0.021405957542370759, -0.026286248512577694,
    0.033167219451686214, -0.043741366643531746, 0.062414394811217584,
    -0.10535038285646857, 0.31805819295400684, 0.31805819295400684,
    -0.10535038285646857, 0.062414394811217584, -0.043741366643531746,
    0.033167219451686214, -0.026286248512577694, 0.021405957542370759,
    -0.017737983548453653, 0.014865986806764082, -0.012549592177065472,
    0.010640355069969959, -0.0090415701341686559, 0.0076873770190248334,
    -0.0065311627811816047, 0.0055387774720672732, -0.0046843928650966878,
    0.0039478857285947643, -0.0033131376818176365, 0.002766905850600417,
    -0.0022980597071795626, 0.0018970586928064937, -0.0015555913217533278,
    0.001266324188664326, -0.0010227264834130759, 0.00081894657220791753,
    -0.00064972437927619808, 0.00051032812817142128, -0.00039650732861485645,
    0.00030445624416652114, -0.00023078377136095385, 0.00017248690676638815,
    -0.00012692590623719169, 9.1799936497020116e-05, -6.5122540634965525e-05,
    4.5196625596262665e-05, -3.0588959344207135e-05, 2.0104358848683542e-05,
    -1.2759873598491702e-05, 7.7593361651227649e-06, -4.4686727467492135e-06,
    2.392352519876815e-06, -1.151313909382756e-06, 4.6264654442263274e-07,
    -1.212368265150775e-07,
};

// The shared 35-tap table of the engine's oversampling (the same Kaiser
// design; kept digit for digit). Relative to its input rate: within 7e-6 dB
// of unity up to 0.2, at least 122.8 dB down from 0.8 upward.
const std::array<double, 18> halfBand35 = {
    6.2044712768067026e-07, -4.2210214662892521e-05, 0.00036199056700604679,
    -0.001712774295052842, 0.0057934721012098999, -0.015753005389110158,
    0.037504593711367856, -0.087930401535013553, 0.311777714607128,
    0.311777714607128, -0.087930401535013553, 0.037504593711367856,
    -0.015753005389110158, 0.0057934721012098999, -0.001712774295052842,
    0.00036199056700604679, -4.2210214662892521e-05, 6.2044712768067026e-07,
};

//==============================================================================
void FirBranch::loadHalfBand (const double* table, int32_t tapCount)
{
    if (table == nullptr || tapCount < 1)
    {
        // Back to the empty state, which steps safely as a pass-through.
        taps.clear();
        history.clear();
        centre = 0;
        span = 1;
        position = 0;
        symmetric = false;
        return;
    }

    const int32_t stored = (tapCount + 1) / 2;
    taps.assign (table, table + stored);
    for (double& c : taps)
        c *= 2.0;

    symmetric = stored % 2 == 0;
    for (int32_t i = 0; symmetric && i < stored / 2; ++i)
        symmetric = taps[static_cast<std::size_t> (i)] == taps[static_cast<std::size_t> (stored - 1 - i)];

    // The centre tap sits between stored taps (T - 3) / 4 and (T + 1) / 4.
    centre = std::max (0, (tapCount - 3) / 4);
    span = std::max (stored, centre + 1);
    history.assign (2 * static_cast<std::size_t> (span), 0.0);
    resetHistory();
}

void FirBranch::resetHistory() noexcept
{
    std::fill (history.begin(), history.end(), 0.0);
    position = 0;
}

//==============================================================================
TruePeakDetector8x::TruePeakDetector8x()
{
    stage1.loadHalfBand (halfBand175.data(), halfBand175TapCount);
    stage2.loadHalfBand (halfBand35.data(), halfBand35TapCount);
    stage3.loadHalfBand (halfBand35.data(), halfBand35TapCount);

    // Each stage's firOut lags its input by centreDelay + 1/2 input samples;
    // in 8x samples that sums to 8 c1 + 4 c2 + 2 c3 + 4 + 2 + 1.
    groupDelay8x = 8 * stage1.centreDelay() + 4 * stage2.centreDelay() + 2 * stage3.centreDelay() + 7;
    // Reports lag by the smallest whole number of inputs at which the last
    // 8x sample of a window, and its right neighbour, are already computed.
    readyCalls = (groupDelay8x + 5) / 8;
    reset();
}

void TruePeakDetector8x::reset() noexcept
{
    stage1.resetHistory();
    stage2.resetHistory();
    stage3.resetHistory();
    ring.fill (0.0);
    ringWrite = 0;
    count = 0;
}

double TruePeakDetector8x::windowPeak (const Ring& magnitudes, int64_t first) noexcept
{
    const double* r = magnitudes.data();

    // A later value wins only when strictly larger, so ties keep the earliest.
    int64_t e = first;
    double d = r[first & ringMask];
    for (int64_t j = first + 1; j <= first + 8; ++j)
    {
        const double v = r[j & ringMask];
        if (v > d)
        {
            d = v;
            e = j;
        }
    }

    // Vertex of the parabola through the peak and its neighbours; when they
    // bracket a maximum it lies within half an 8x step of the peak.
    const double f = r[(e - 1) & ringMask];
    const double g = r[(e + 1) & ringMask];
    const double h = f - 2.0 * d + g;
    if (h < 0.0 && d >= f && d >= g)
        return std::max (d - (f - g) * (f - g) / (8.0 * h), d);
    return d;
}

bool TruePeakDetector8x::process (double x, double& peakOut) noexcept
{
    const FirBranch::Output s1 = stage1.step (x);
    FirBranch::Output s2[2];
    stage2.stepTwo (s1.firOut, s1.delayedOut, s2);
    FirBranch::Output s3[4];
    stage3.stepFour (s2[0].firOut, s2[0].delayedOut, s2[1].firOut, s2[1].delayedOut, s3);

    // The eight 8x samples of this input, in time order.
    double* r = ring.data();
    const int64_t w = ringWrite;
    for (int64_t k = 0; k < 4; ++k)
    {
        r[(w + 2 * k) & ringMask] = std::fabs (s3[k].firOut);
        r[(w + 2 * k + 1) & ringMask] = std::fabs (s3[k].delayedOut);
    }
    ringWrite = w + 8;

    const int64_t n = count;
    count = n + 1;
    if (n < readyCalls)
        return false;

    // The 8x sample of input n - readyAfter and four either side of it.
    peakOut = windowPeak (ring, 8 * (n - readyCalls) + groupDelay8x - 4);
    return true;
}

//==============================================================================
namespace
{
using detail::Lanes;
using detail::lanesAdd;
using detail::lanesLoad;
using detail::lanesMul;
using detail::lanesZero;

// The mono detector's figures for the two kernels, which the stereo one
// hard-wires.
constexpr int32_t stereoCentre1 = (halfBand175TapCount - 3) / 4; // 43
constexpr int32_t stereoCentre2 = (halfBand35TapCount - 3) / 4;  // 8
constexpr int32_t stereoDelay8x = 8 * stereoCentre1 + 4 * stereoCentre2 + 2 * stereoCentre2 + 7;
constexpr int32_t stereoReady = (stereoDelay8x + 5) / 8;
static_assert (stereoCentre1 == 43 && stereoCentre2 == detail::shortCentre, "stage delays");
static_assert (std::tuple_size<std::decay_t<decltype (halfBand175)>>::value == 88, "stage 1 taps");
static_assert (std::tuple_size<std::decay_t<decltype (halfBand35)>>::value == detail::shortTaps, "stage 2 taps");
// Call n's window starts at 8x sample 8 (n - ready) + delay8x - 4 and its
// own samples at 8n: five before them, so it reaches back into the previous
// call only, and its right neighbour is the call's fifth sample.
static_assert (stereoDelay8x - 4 - 8 * stereoReady == -5, "window placement");

#if PELORBANK_FIR_SSE2
inline void storeLanes (double* p, Lanes a) noexcept { _mm_storeu_pd (p, a.v); }
inline Lanes absLanes (Lanes a) noexcept { return { _mm_andnot_pd (_mm_set1_pd (-0.0), a.v) }; }
#else
inline void storeLanes (double* p, Lanes a) noexcept
{
    p[0] = a.lo;
    p[1] = a.hi;
}
inline Lanes absLanes (Lanes a) noexcept { return { std::fabs (a.lo), std::fabs (a.hi) }; }
#endif

// One 35-tap output per lane pair for the input j places before the newest
// of N new ones: z holds the new inputs newest first, o the history before
// they are stored. Pair i adds z[j + i] and z[j + 17 - i], summed by the
// tree of FirBranch::stepTwo and stepFour.
template <int32_t N>
inline Lanes shortFir (const Lanes* z, const double* o, const double* c, int32_t j) noexcept
{
    Lanes p[9];
    for (int32_t i = 0; i < 9; ++i)
    {
        const int32_t a = j + i;
        const Lanes za = a < N ? z[a] : lanesLoad (o + 2 * (a - N));
        p[i] = lanesMul (lanesLoad (c + 2 * i), lanesAdd (za, lanesLoad (o + 2 * (j + 17 - i - N))));
    }
    return detail::shortTree (p);
}

// TruePeakDetector8x::windowPeak for both lanes at once, on eleven (left,
// right) slots: the neighbour, the nine window values, the neighbour.
#if PELORBANK_FIR_SSE2
inline Lanes peaksOfWindow (const double* w) noexcept
{
    // maxpd (v, d) is v > d ? v : d, the scan's own test, NaN included; the
    // index of the last strict rise is the largest j among them.
    __m128d d = _mm_loadu_pd (w + 2);
    __m128i e = _mm_set1_epi64x (1);
    for (int32_t j = 2; j <= 9; ++j)
    {
        const __m128d v = _mm_loadu_pd (w + 2 * j);
        const __m128i rose = _mm_castpd_si128 (_mm_cmpgt_pd (v, d));
        d = _mm_max_pd (v, d);
        e = _mm_max_epi16 (e, _mm_and_si128 (rose, _mm_set1_epi64x (j)));
    }
    const int el = _mm_extract_epi16 (e, 0);
    const int er = _mm_extract_epi16 (e, 4);
    const __m128d f = _mm_set_pd (w[2 * er - 1], w[2 * el - 2]);
    const __m128d g = _mm_set_pd (w[2 * er + 3], w[2 * el + 2]);

    const __m128d h = _mm_add_pd (_mm_sub_pd (f, _mm_mul_pd (_mm_set1_pd (2.0), d)), g);
    const __m128d fg = _mm_sub_pd (f, g);
    const __m128d vertex = _mm_sub_pd (d, _mm_div_pd (_mm_mul_pd (fg, fg), _mm_mul_pd (_mm_set1_pd (8.0), h)));
    // std::max (vertex, d) is vertex < d ? d : vertex, which maxpd (d, vertex) is.
    const __m128d raised = _mm_max_pd (d, vertex);
    const __m128d bracket = _mm_and_pd (_mm_cmplt_pd (h, _mm_setzero_pd()),
                                        _mm_and_pd (_mm_cmpge_pd (d, f), _mm_cmpge_pd (d, g)));
    return { _mm_or_pd (_mm_and_pd (bracket, raised), _mm_andnot_pd (bracket, d)) };
}
#else
inline double windowPeakLane (const double* w) noexcept
{
    int32_t e = 1;
    double d = w[2];
    for (int32_t j = 2; j <= 9; ++j)
    {
        if (w[2 * j] > d)
        {
            d = w[2 * j];
            e = j;
        }
    }
    const double f = w[2 * (e - 1)];
    const double g = w[2 * (e + 1)];
    const double h = f - 2.0 * d + g;
    if (h < 0.0 && d >= f && d >= g)
        return std::max (d - (f - g) * (f - g) / (8.0 * h), d);
    return d;
}

inline Lanes peaksOfWindow (const double* w) noexcept { return { windowPeakLane (w), windowPeakLane (w + 1) }; }
#endif

// A float sample as the detectors take it: non-finite ones as 0 (what the
// meter has always fed its detectors), subnormals as they are.
inline double finiteSample (const float* channel, int32_t i) noexcept
{
    if (channel == nullptr)
        return 0.0;
    const float v = channel[i];
    return std::fabs (v) <= std::numeric_limits<float>::max() ? static_cast<double> (v) : 0.0; // NaN fails too
}

inline void keepLarger (double& best, double candidate) noexcept
{
    if (candidate > best)
        best = candidate;
}

#if PELORBANK_STEREO_AVX
// Where a block's frames come from and where its peaks go: the float
// channels of processBlock and their largest peaks, or processFrames' pairs
// and a peak per frame.
struct FloatChannels
{
    const float* left;
    const float* right;
    __m128d frame (int32_t t) const noexcept { return _mm_set_pd (finiteSample (right, t), finiteSample (left, t)); }
};

struct FramePairs
{
    const double* frames;
    __m128d frame (int32_t t) const noexcept { return _mm_loadu_pd (frames + 2 * t); }
};

struct LargestPeaks
{
    StereoTruePeakDetector8x::Peaks& best;
    void ready (int32_t, Lanes peak) const noexcept
    {
        keepLarger (best.left, _mm_cvtsd_f64 (peak.v));
        keepLarger (best.right, _mm_cvtsd_f64 (_mm_unpackhi_pd (peak.v, peak.v)));
    }
    // Frames t and t + 1, in that order.
    PELORBANK_TARGET_AVX void readyTwo (int32_t t, __m256d peaks) const noexcept
    {
        ready (t, { _mm256_castpd256_pd128 (peaks) });
        ready (t + 1, { _mm256_extractf128_pd (peaks, 1) });
    }
    void notReady (int32_t) const noexcept {}
};

struct EachPeak
{
    double* peaks;
    void ready (int32_t t, Lanes peak) const noexcept { _mm_storeu_pd (peaks + 2 * t, peak.v); }
    PELORBANK_TARGET_AVX void readyTwo (int32_t t, __m256d both) const noexcept { _mm256_storeu_pd (peaks + 2 * t, both); }
    void notReady (int32_t t) const noexcept { _mm_storeu_pd (peaks + 2 * t, _mm_setzero_pd()); }
};
#endif
} // namespace

struct StereoTruePeakDetector8x::Kernels
{
    using Detector = StereoTruePeakDetector8x;

    // Stores x as the newest input of a doubled, newest-first history.
    static void push (double* history, int32_t& position, int32_t span, Lanes x) noexcept
    {
        const int32_t w = (position == 0 ? span : position) - 1;
        position = w;
        storeLanes (history + 2 * w, x);
        storeLanes (history + 2 * (w + span), x);
    }

    // Stores x in stage 1's newest-last copy.
    static void pushReversed (Detector& s, Lanes x) noexcept
    {
        const int32_t q = s.reversedPosition1 + 1 == span1 ? 0 : s.reversedPosition1 + 1;
        s.reversedPosition1 = q;
        storeLanes (s.reversed1.data() + 2 * q, x);
        storeLanes (s.reversed1.data() + 2 * (q + span1), x);
    }

    // Counts the call; then, when ready, scans the window of slots 2-12
    // (window 3-11) and moves this call's magnitudes 2-7 into the previous
    // call's place.
    static bool finish (Detector& s, const Lanes* m, double& peakLeft, double& peakRight) noexcept
    {
        double* slots = s.magnitudes.data();
        const int64_t n = s.count;
        s.count = n + 1;
        const bool ready = n >= stereoReady;
        if (ready)
        {
            const Lanes peak = peaksOfWindow (slots + 4);
            peakLeft = detail::lanesLo (peak);
            peakRight = detail::lanesHi (peak);
        }
        for (int32_t k = 2; k < 8; ++k)
            storeLanes (slots + 2 * k, m[k]);
        return ready;
    }

    // Completes the histories a chunk left at position 0 as newest-first
    // copies only, as the per-sample kernels expect them.
    static void restoreTwins (Detector& s) noexcept
    {
        s.twinsStale = false;
        double* h1 = s.history1.data();
        for (int32_t i = 0; i < span1; ++i)
        {
            const Lanes x = lanesLoad (h1 + 2 * i);
            storeLanes (h1 + 2 * (i + span1), x);
            // Newest last: v[i] at slot span1 - i, and its twin.
            const int32_t r = i == 0 ? 0 : span1 - i;
            storeLanes (s.reversed1.data() + 2 * r, x);
            storeLanes (s.reversed1.data() + 2 * (r + span1), x);
        }
        for (double* h : { s.history2.data(), s.history3.data() })
            std::copy_n (h, 2 * span2, h + 2 * span2);
    }

    static bool baseline (Detector& s, double left, double right, double& peakLeft, double& peakRight) noexcept
    {
        if (s.twinsStale)
            restoreTwins (s);
        const Lanes x = detail::lanesMake (left, right);
        const double* c1 = s.taps1.data();
        const double* c2 = s.taps2.data();

        // Stage 1, FirBranch::step with foldedDot: its accumulator a_j lane l
        // summed pairs 1 + 2j + l (mod 8), here acc[2j + l] in both lanes.
        push (s.history1.data(), s.position1, span1, x);
        pushReversed (s, x);
        const double* v = s.history1.data() + 2 * s.position1;
        const auto pair = [c1, v] (int32_t k) noexcept
        { return lanesMul (lanesLoad (c1 + 2 * k), lanesAdd (lanesLoad (v + 2 * k), lanesLoad (v + 2 * (span1 - 1 - k)))); };

        Lanes acc[8];
        for (Lanes& a : acc)
            a = lanesZero();
        for (int32_t k = 1; k + 8 <= 41; k += 8)
            for (int32_t m = 0; m < 8; ++m)
                acc[m] = lanesAdd (acc[m], pair (k + m));
        acc[0] = lanesAdd (acc[0], pair (41));
        acc[1] = lanesAdd (acc[1], pair (42));
        const Lanes even = lanesAdd (lanesAdd (acc[0], acc[2]), lanesAdd (acc[4], acc[6]));
        const Lanes odd = lanesAdd (lanesAdd (acc[1], acc[3]), lanesAdd (acc[5], acc[7]));
        const Lanes first = lanesMul (lanesLoad (c1), lanesAdd (x, lanesLoad (v + 2 * (span1 - 1))));
        const Lanes fir1 = lanesAdd (lanesAdd (first, lanesAdd (even, odd)), pair (43));
        const Lanes delayed1 = lanesLoad (v + 2 * stereoCentre1);

        // Stage 2, stepTwo (fir1, delayed1).
        const double* o2 = s.history2.data() + 2 * s.position2;
        const Lanes z2[2] = { delayed1, fir1 };
        const Lanes x0 = shortFir<2> (z2, o2, c2, 1);
        const Lanes x1 = lanesLoad (o2 + 2 * 7);
        const Lanes x2 = shortFir<2> (z2, o2, c2, 0);
        const Lanes x3 = lanesLoad (o2 + 2 * 6);
        push (s.history2.data(), s.position2, span2, fir1);
        push (s.history2.data(), s.position2, span2, delayed1);

        // Stage 3, stepFour (x0, x1, x2, x3); output q has j = 3 - q and
        // delayedOut o[7 - q].
        const double* o3 = s.history3.data() + 2 * s.position3;
        const Lanes z3[4] = { x3, x2, x1, x0 };
        Lanes m[8];
        for (int32_t q = 0; q < 4; ++q)
        {
            m[2 * q] = absLanes (shortFir<4> (z3, o3, c2, 3 - q));
            m[2 * q + 1] = absLanes (lanesLoad (o3 + 2 * (7 - q)));
        }
        for (const Lanes& in : { x0, x1, x2, x3 })
            push (s.history3.data(), s.position3, span2, in);

        double* slots = s.magnitudes.data();
        for (int32_t k = 0; k < 5; ++k)
            storeLanes (slots + 2 * (8 + k), m[k]);
        return finish (s, m, peakLeft, peakRight);
    }

#if PELORBANK_STEREO_AVX
    // The same operations per lane as baseline, two taps or two outputs of
    // both channels per vector: lanes (left, right) of one, then of the other.
    // Written without lambdas, which would not inherit the AVX target.
    PELORBANK_TARGET_AVX static inline __m256d pairs4 (const double* c, const double* v, const double* r) noexcept
    {
        return _mm256_mul_pd (_mm256_loadu_pd (c), _mm256_add_pd (_mm256_loadu_pd (v), _mm256_loadu_pd (r)));
    }

    PELORBANK_TARGET_AVX static inline __m256d tree4 (const __m256d* p) noexcept
    {
        const __m256d even = _mm256_add_pd (_mm256_add_pd (p[0], p[2]), _mm256_add_pd (p[4], p[6]));
        const __m256d odd = _mm256_add_pd (_mm256_add_pd (p[1], p[3]), _mm256_add_pd (p[5], p[7]));
        return _mm256_add_pd (_mm256_add_pd (even, odd), p[8]);
    }

    PELORBANK_TARGET_AVX static inline __m256d join (__m128d lo, __m128d hi) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (lo), hi, 1);
    }

    PELORBANK_TARGET_AVX static inline bool avx (Detector& s, double left, double right, double& peakLeft,
                                                 double& peakRight) noexcept
    {
        if (s.twinsStale)
            restoreTwins (s);
        const __m128d x = _mm_set_pd (right, left);
        const double* c1 = s.taps1.data();
        const double* c2 = s.taps2.data();

        // Stage 1: accumulator j holds pairs k and k + 1 for k = 1 + 2j (mod 8),
        // foldedDot's a_j lanes 0 and 1; the partners of k and k + 1 lie
        // together, in that order, in the newest-last copy.
        push (s.history1.data(), s.position1, span1, { x });
        pushReversed (s, { x });
        const double* v = s.history1.data() + 2 * s.position1;
        const double* r = s.reversed1.data() + 2 * (s.reversedPosition1 + 1);

        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t k = 1; k + 8 <= 41; k += 8)
        {
            a0 = _mm256_add_pd (a0, pairs4 (c1 + 2 * k, v + 2 * k, r + 2 * k));
            a1 = _mm256_add_pd (a1, pairs4 (c1 + 2 * k + 4, v + 2 * k + 4, r + 2 * k + 4));
            a2 = _mm256_add_pd (a2, pairs4 (c1 + 2 * k + 8, v + 2 * k + 8, r + 2 * k + 8));
            a3 = _mm256_add_pd (a3, pairs4 (c1 + 2 * k + 12, v + 2 * k + 12, r + 2 * k + 12));
        }
        a0 = _mm256_add_pd (a0, pairs4 (c1 + 82, v + 82, r + 82));
        const __m256d t = _mm256_add_pd (_mm256_add_pd (a0, a1), _mm256_add_pd (a2, a3));
        const __m128d sum = _mm_add_pd (_mm256_castpd256_pd128 (t), _mm256_extractf128_pd (t, 1));
        const __m128d first = _mm_mul_pd (_mm_loadu_pd (c1), _mm_add_pd (x, _mm_loadu_pd (v + 2 * (span1 - 1))));
        const __m128d last = _mm_mul_pd (_mm_loadu_pd (c1 + 86), _mm_add_pd (_mm_loadu_pd (v + 86), _mm_loadu_pd (v + 88)));
        const __m128d fir1 = _mm_add_pd (_mm_add_pd (first, sum), last);
        const __m128d delayed1 = _mm_loadu_pd (v + 2 * stereoCentre1);

        // Stage 2: lanes j = 0 (output for delayed1) then j = 1 (for fir1);
        // pair i adds z[j + i] and z[j + 17 - i], z = delayed1, fir1, o0, ...
        const double* o2 = s.history2.data() + 2 * s.position2;
        __m256d p[9];
        for (int32_t i = 0; i < 9; ++i)
        {
            const __m256d recent = i == 0   ? join (delayed1, fir1)
                                   : i == 1 ? join (fir1, _mm_loadu_pd (o2))
                                            : _mm256_loadu_pd (o2 + 2 * (i - 2));
            p[i] = _mm256_mul_pd (_mm256_broadcast_sd (c2 + 2 * i),
                                  _mm256_add_pd (recent, _mm256_loadu_pd (o2 + 2 * (15 - i))));
        }
        const __m256d fir2 = tree4 (p);                      // (x2 | x0)
        const __m256d delayed2 = _mm256_loadu_pd (o2 + 12);  // (x3 | x1) = (o6 | o7)
        push (s.history2.data(), s.position2, span2, { fir1 });
        push (s.history2.data(), s.position2, span2, { delayed1 });

        // Stage 3 on x0..x3, z = x3, x2, x1, x0, o0, ...: `pa` lanes j = 0, 1,
        // `pb` lanes j = 2, 3.
        const __m128d x0 = _mm256_extractf128_pd (fir2, 1);
        const __m128d x2 = _mm256_castpd256_pd128 (fir2);
        const __m256d z01 = _mm256_permute2f128_pd (delayed2, fir2, 0x20); // x3 | x2
        const __m256d z12 = _mm256_blend_pd (fir2, delayed2, 0xC);        // x2 | x1
        const __m256d z23 = _mm256_permute2f128_pd (delayed2, fir2, 0x31); // x1 | x0
        const double* o3 = s.history3.data() + 2 * s.position3;
        const __m256d z34 = join (x0, _mm_loadu_pd (o3));                  // x0 | o0
        __m256d pa[9], pb[9];
        for (int32_t i = 0; i < 9; ++i)
        {
            const __m256d ci = _mm256_broadcast_sd (c2 + 2 * i);
            const __m256d na = i == 0 ? z01 : i == 1 ? z12 : i == 2 ? z23 : i == 3 ? z34 : _mm256_loadu_pd (o3 + 2 * (i - 4));
            const __m256d nb = i == 0 ? z23 : i == 1 ? z34 : _mm256_loadu_pd (o3 + 2 * (i - 2));
            pa[i] = _mm256_mul_pd (ci, _mm256_add_pd (na, _mm256_loadu_pd (o3 + 2 * (13 - i))));
            pb[i] = _mm256_mul_pd (ci, _mm256_add_pd (nb, _mm256_loadu_pd (o3 + 2 * (15 - i))));
        }
        const __m256d sign = _mm256_set1_pd (-0.0);
        const __m256d firA = _mm256_andnot_pd (sign, tree4 (pa));                          // |fir| q3 | q2
        const __m256d firB = _mm256_andnot_pd (sign, tree4 (pb));                          // q1 | q0
        const __m256d delA = _mm256_andnot_pd (sign, _mm256_loadu_pd (o3 + 8));            // o4 | o5
        const __m256d delB = _mm256_andnot_pd (sign, _mm256_loadu_pd (o3 + 12));           // o6 | o7
        push (s.history3.data(), s.position3, span2, { x0 });
        push (s.history3.data(), s.position3, span2, { _mm256_extractf128_pd (delayed2, 1) });
        push (s.history3.data(), s.position3, span2, { x2 });
        push (s.history3.data(), s.position3, span2, { _mm256_castpd256_pd128 (delayed2) });

        // Magnitudes in time order: fir then delayed of q = 0, 1, 2, 3.
        const __m256d m01 = _mm256_permute2f128_pd (firB, delB, 0x31);
        const __m256d m23 = _mm256_permute2f128_pd (firB, delB, 0x20);
        const __m256d m45 = _mm256_permute2f128_pd (firA, delA, 0x31);
        const __m256d m67 = _mm256_permute2f128_pd (firA, delA, 0x20);
        double* slots = s.magnitudes.data();
        _mm256_storeu_pd (slots + 16, m01);
        _mm256_storeu_pd (slots + 20, m23);
        _mm_storeu_pd (slots + 24, _mm256_castpd256_pd128 (m45));

        const int64_t n = s.count;
        s.count = n + 1;
        const bool ready = n >= stereoReady;
        if (ready)
        {
            const Lanes peak = peaksOfWindow (slots + 4);
            peakLeft = _mm_cvtsd_f64 (peak.v);
            peakRight = _mm_cvtsd_f64 (_mm_unpackhi_pd (peak.v, peak.v));
        }
        _mm256_storeu_pd (slots + 4, m23);
        _mm256_storeu_pd (slots + 8, m45);
        _mm256_storeu_pd (slots + 12, m67);
        return ready;
    }

    // Blocks run each stage over a whole chunk of frames before the next,
    // so no output waits on the one before it. Lanes are (left, right) of
    // two consecutive inputs, the later one first, each doing what the
    // per-sample form does for it. A stage's inputs lie newest first in a
    // scratch buffer, the chunk's own followed by the history's, so the
    // window of input t starts (number of inputs - 1 - t) slots in.
    static constexpr int32_t chunkFrames = 64; // even: stage 1 goes two frames at a time

    PELORBANK_TARGET_AVX static inline __m256d splat4 (const double* c) noexcept { return _mm256_broadcast_sd (c); }

    // Stores the outputs F and D of inputs u + 1 (low) and u (high) of a
    // stage as the next stage's inputs 2u + 3, 2u + 2, 2u + 1, 2u (newest
    // first: D then F of u + 1, D then F of u) from slot `at` on.
    PELORBANK_TARGET_AVX static inline void storeNewestFirst (double* at, __m256d f, __m256d d) noexcept
    {
        _mm256_storeu_pd (at, _mm256_permute2f128_pd (d, f, 0x20));
        _mm256_storeu_pd (at + 4, _mm256_permute2f128_pd (d, f, 0x31));
    }

    // The window scan of peaksOfWindow for two frames at once, frame t's
    // eleven slots from w and frame t + 1's from w + 16, as (t | t + 1).
    // Rather than find the last strict rise and then read its neighbours,
    // the neighbours are taken at each rise: the same values, no lane
    // extraction, no reload that waits on the scan.
    PELORBANK_TARGET_AVX static inline __m256d slotPair (const double* w, int32_t j) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (w + 2 * j)), _mm_loadu_pd (w + 16 + 2 * j), 1);
    }

    // Lane selection by the mask's sign bits, which the masks here set or
    // clear whole. Written out: GCC turns the blendv intrinsic into per-lane
    // branches here, and the and/andnot/or form costs three operations.
    PELORBANK_TARGET_AVX static inline __m256d choose (__m256d mask, __m256d yes, __m256d no) noexcept
    {
        __m256d chosen;
        __asm__ ("vblendvpd %3, %2, %1, %0" : "=x" (chosen) : "x" (no), "x" (yes), "x" (mask));
        return chosen;
    }

    PELORBANK_TARGET_AVX static inline __m256d peaksOfTwoWindows (const double* w) noexcept
    {
        __m256d f = slotPair (w, 0), d = slotPair (w, 1), next = slotPair (w, 2);
        __m256d g = next;
        for (int32_t j = 2; j <= 9; ++j)
        {
            const __m256d v = next;
            next = slotPair (w, j + 1);
            const __m256d rose = _mm256_cmp_pd (v, d, _CMP_GT_OQ);
            f = choose (rose, slotPair (w, j - 1), f);
            g = choose (rose, next, g);
            d = _mm256_max_pd (v, d);
        }

        const __m256d h = _mm256_add_pd (_mm256_sub_pd (f, _mm256_mul_pd (_mm256_set1_pd (2.0), d)), g);
        const __m256d fg = _mm256_sub_pd (f, g);
        const __m256d vertex = _mm256_sub_pd (d, _mm256_div_pd (_mm256_mul_pd (fg, fg), _mm256_mul_pd (_mm256_set1_pd (8.0), h)));
        const __m256d raised = _mm256_max_pd (d, vertex);
        const __m256d bracket = _mm256_and_pd (_mm256_cmp_pd (h, _mm256_setzero_pd(), _CMP_LT_OQ),
                                               _mm256_and_pd (_mm256_cmp_pd (d, f, _CMP_GE_OQ), _mm256_cmp_pd (d, g, _CMP_GE_OQ)));
        return choose (bracket, raised, d);
    }

    PELORBANK_TARGET_AVX static void scanTwo (const double* slots, double* peaks) noexcept
    {
        _mm256_storeu_pd (peaks, peaksOfTwoWindows (slots));
    }

    PELORBANK_TARGET_AVX static inline __m256d shortFir4 (const double* v, const double* c) noexcept
    {
        __m256d p[9];
        for (int32_t i = 0; i < 9; ++i)
            p[i] = _mm256_mul_pd (splat4 (c + 2 * i), _mm256_add_pd (_mm256_loadu_pd (v + 2 * i), _mm256_loadu_pd (v + 2 * (17 - i))));
        return tree4 (p);
    }

    // Stage 1 of frames t and t + 1 (their window from v, the later one's
    // first), with baseline()'s accumulators and tree.
    PELORBANK_TARGET_AVX static inline __m256d stage1Pair (const double* c1, const double* v, int32_t k) noexcept
    {
        return _mm256_mul_pd (splat4 (c1 + 2 * k), _mm256_add_pd (_mm256_loadu_pd (v + 2 * k), _mm256_loadu_pd (v + 2 * (span1 - 1 - k))));
    }

    PELORBANK_TARGET_AVX static inline __m256d stage1Tree (const __m256d* acc, const double* v, const double* c1) noexcept
    {
        const __m256d even = _mm256_add_pd (_mm256_add_pd (acc[0], acc[2]), _mm256_add_pd (acc[4], acc[6]));
        const __m256d odd = _mm256_add_pd (_mm256_add_pd (acc[1], acc[3]), _mm256_add_pd (acc[5], acc[7]));
        const __m256d first = stage1Pair (c1, v, 0);
        return _mm256_add_pd (_mm256_add_pd (first, _mm256_add_pd (even, odd)), stage1Pair (c1, v, 43));
    }

    PELORBANK_TARGET_AVX static inline __m256d stage1Two (const double* v, const double* c1) noexcept
    {
        __m256d acc[8];
        for (int32_t m = 0; m < 8; ++m)
            acc[m] = _mm256_setzero_pd();
        for (int32_t k = 1; k + 8 <= 41; k += 8)
            for (int32_t m = 0; m < 8; ++m)
                acc[m] = _mm256_add_pd (acc[m], stage1Pair (c1, v, k + m));
        for (int32_t m = 0; m < 2; ++m)
            acc[m] = _mm256_add_pd (acc[m], stage1Pair (c1, v, 41 + m));
        return stage1Tree (acc, v, c1);
    }

    // Half of stage1Four's accumulators: pairs 1 + 4 Half + m (mod 8) for
    // m = 0..3, of the later window (from v) and the earlier one (from u).
    template <int32_t Half>
    PELORBANK_TARGET_AVX static inline void stage1Half (const double* v, const double* u, const double* c1, __m256d* later,
                                                        __m256d* earlier) noexcept
    {
        __m256d l0 = _mm256_setzero_pd(), l1 = l0, l2 = l0, l3 = l0;
        __m256d e0 = l0, e1 = l0, e2 = l0, e3 = l0;
        for (int32_t k = 1 + 4 * Half; k + 8 <= 41 + 4 * Half; k += 8)
        {
            l0 = _mm256_add_pd (l0, stage1Pair (c1, v, k));
            e0 = _mm256_add_pd (e0, stage1Pair (c1, u, k));
            l1 = _mm256_add_pd (l1, stage1Pair (c1, v, k + 1));
            e1 = _mm256_add_pd (e1, stage1Pair (c1, u, k + 1));
            l2 = _mm256_add_pd (l2, stage1Pair (c1, v, k + 2));
            e2 = _mm256_add_pd (e2, stage1Pair (c1, u, k + 2));
            l3 = _mm256_add_pd (l3, stage1Pair (c1, v, k + 3));
            e3 = _mm256_add_pd (e3, stage1Pair (c1, u, k + 3));
        }
        if (Half == 0)
        {
            l0 = _mm256_add_pd (l0, stage1Pair (c1, v, 41));
            e0 = _mm256_add_pd (e0, stage1Pair (c1, u, 41));
            l1 = _mm256_add_pd (l1, stage1Pair (c1, v, 42));
            e1 = _mm256_add_pd (e1, stage1Pair (c1, u, 42));
        }
        later[0] = l0, later[1] = l1, later[2] = l2, later[3] = l3;
        earlier[0] = e0, earlier[1] = e1, earlier[2] = e2, earlier[3] = e3;
    }

    // stage1Two for frames t, t + 1 (`later`, window from v) and t + 2, t + 3
    // (`earlier`, from v - 4), each to the bit what stage1Two gives: both
    // share every coefficient and many loads; the accumulators go in two
    // halves (m 0-3, then 4-7) so that they stay in registers.
    PELORBANK_TARGET_AVX static inline void stage1Four (const double* v, const double* c1, __m256d& later, __m256d& earlier) noexcept
    {
        const double* u = v - 4;
        __m256d accL[8], accE[8];
        stage1Half<0> (v, u, c1, accL, accE);
        stage1Half<1> (v, u, c1, accL + 4, accE + 4);
        later = stage1Tree (accL, v, c1);
        earlier = stage1Tree (accE, u, c1);
    }

    template <typename Source, typename Sink>
    PELORBANK_TARGET_AVX static void avxChunk (Detector& s, const Source& source, int32_t frames, const Sink& sink) noexcept
    {
        constexpr int32_t older1 = span1 - 1, older2 = span2 - 1;
        alignas (32) double b1[2 * (chunkFrames + older1)];
        alignas (32) double b2[2 * (2 * chunkFrames + older2)];
        alignas (32) double b3[2 * (4 * chunkFrames + older2)];
        alignas (32) double mg[2 * (8 * chunkFrames + 8)]; // 8x magnitudes in time order, the last frame's first
        const int32_t n1 = frames, n2 = 2 * frames, n3 = 4 * frames;

        for (int32_t t = 0; t < frames; ++t)
            _mm_storeu_pd (b1 + 2 * (n1 - 1 - t), source.frame (t));
        std::copy_n (s.history1.data() + 2 * s.position1, 2 * older1, b1 + 2 * n1);
        std::copy_n (s.history2.data() + 2 * s.position2, 2 * older2, b2 + 2 * n2);
        std::copy_n (s.history3.data() + 2 * s.position3, 2 * older2, b3 + 2 * n3);
        std::copy_n (s.magnitudes.data(), 16, mg);

        // Stage 1 as baseline(): acc[m] holds pairs 1 + m (mod 8). Four
        // frames at a time where they are there, else two.
        const double* c1 = s.taps1.data();
        int32_t i1 = 0;
        for (; i1 + 4 <= n1; i1 += 4)
        {
            const double* v = b1 + 2 * (n1 - 2 - i1);
            __m256d later, earlier;
            stage1Four (v, c1, later, earlier);
            storeNewestFirst (b2 + 2 * (n2 - 4 - 2 * i1), later, _mm256_loadu_pd (v + 2 * stereoCentre1));
            storeNewestFirst (b2 + 2 * (n2 - 8 - 2 * i1), earlier, _mm256_loadu_pd (v - 4 + 2 * stereoCentre1));
        }
        for (; i1 < n1; i1 += 2)
        {
            const double* v = b1 + 2 * (n1 - 2 - i1);
            storeNewestFirst (b2 + 2 * (n2 - 4 - 2 * i1), stage1Two (v, c1), _mm256_loadu_pd (v + 2 * stereoCentre1));
        }

        const double* c2 = s.taps2.data();
        // Stages 2 and 3 take two output pairs per step: the second pair's
        // window is the first's moved two inputs on, so both in one
        // straight run share most loads and every coefficient. frames is
        // even, so the counts are multiples of four.
        for (int32_t u = 0; u < n2; u += 4)
        {
            const double* v = b2 + 2 * (n2 - 2 - u);
            const __m256d f0 = shortFir4 (v, c2), f1 = shortFir4 (v - 4, c2);
            storeNewestFirst (b3 + 2 * (n3 - 4 - 2 * u), f0, _mm256_loadu_pd (v + 2 * stereoCentre2));
            storeNewestFirst (b3 + 2 * (n3 - 8 - 2 * u), f1, _mm256_loadu_pd (v - 4 + 2 * stereoCentre2));
        }

        const __m256d sign = _mm256_set1_pd (-0.0);
        for (int32_t w = 0; w < n3; w += 4)
        {
            const double* v = b3 + 2 * (n3 - 2 - w);
            const __m256d f0 = shortFir4 (v, c2), f1 = shortFir4 (v - 4, c2);
            for (int32_t h = 0; h < 2; ++h)
            {
                const __m256d f = _mm256_andnot_pd (sign, h == 0 ? f0 : f1);
                const __m256d d = _mm256_andnot_pd (sign, _mm256_loadu_pd (v - 4 * h + 2 * stereoCentre2));
                _mm256_storeu_pd (mg + 2 * (8 + 2 * (w + 2 * h)), _mm256_permute2f128_pd (f, d, 0x31));
                _mm256_storeu_pd (mg + 2 * (10 + 2 * (w + 2 * h)), _mm256_permute2f128_pd (f, d, 0x20));
            }
        }

        // Frame t's window: its 8x samples -6 .. +4, slots 8t + 2 .. 8t + 12.
        for (int32_t t = 0; t < frames; t += 2)
        {
            if (s.count + t >= stereoReady)
            {
                sink.readyTwo (t, peaksOfTwoWindows (mg + 2 * (8 * t + 2)));
                continue;
            }
            for (int32_t u = t; u < t + 2; ++u)
            {
                if (s.count + u >= stereoReady)
                    sink.ready (u, peaksOfWindow (mg + 2 * (8 * u + 2)));
                else
                    sink.notReady (u);
            }
        }
        s.count += frames;

        // The newest inputs become the histories, from position 0; the last
        // frame's magnitudes the previous call's. Chunks read only these
        // newest-first copies, so the twins and stage 1's newest-last copy
        // wait until a per-sample call needs them.
        std::copy_n (b1, 2 * span1, s.history1.data());
        std::copy_n (b2, 2 * span2, s.history2.data());
        std::copy_n (b3, 2 * span2, s.history3.data());
        s.position1 = 0;
        s.reversedPosition1 = 0;
        s.position2 = 0;
        s.position3 = 0;
        s.twinsStale = true;
        std::copy_n (mg + 2 * 8 * frames, 16, s.magnitudes.data());
    }

    PELORBANK_TARGET_AVX static Peaks avxBlock (Detector& s, const float* left, const float* right,
                                                int32_t numSamples) noexcept
    {
        Peaks best;
        int32_t done = 0;
        while (numSamples - done >= 2)
        {
            const int32_t frames = std::min (chunkFrames, (numSamples - done) & ~1);
            avxChunk (s, FloatChannels { left == nullptr ? nullptr : left + done, right == nullptr ? nullptr : right + done },
                      frames, LargestPeaks { best });
            done += frames;
        }
        double pl = 0.0, pr = 0.0;
        if (done < numSamples && avx (s, finiteSample (left, done), finiteSample (right, done), pl, pr))
        {
            keepLarger (best.left, pl);
            keepLarger (best.right, pr);
        }
        return best;
    }

    PELORBANK_TARGET_AVX static void avxFrames (Detector& s, const double* frames, int32_t numFrames, double* peaks) noexcept
    {
        int32_t done = 0;
        while (numFrames - done >= 2)
        {
            const int32_t n = std::min (chunkFrames, (numFrames - done) & ~1);
            avxChunk (s, FramePairs { frames + 2 * done }, n, EachPeak { peaks + 2 * done });
            done += n;
        }
        if (done < numFrames)
            frameByFrame (s, frames + 2 * done, 1, peaks + 2 * done, avx);
    }
#endif

    template <typename Step>
    static void frameByFrame (Detector& s, const double* frames, int32_t numFrames, double* peaks, Step step) noexcept
    {
        for (int32_t t = 0; t < numFrames; ++t)
        {
            double pl = 0.0, pr = 0.0;
            step (s, frames[2 * t], frames[2 * t + 1], pl, pr);
            peaks[2 * t] = pl;
            peaks[2 * t + 1] = pr;
        }
    }

    static Peaks baselineBlock (Detector& s, const float* left, const float* right, int32_t numSamples) noexcept
    {
        Peaks best;
        double pl = 0.0, pr = 0.0;
        for (int32_t i = 0; i < numSamples; ++i)
        {
            if (baseline (s, finiteSample (left, i), finiteSample (right, i), pl, pr))
            {
                keepLarger (best.left, pl);
                keepLarger (best.right, pr);
            }
        }
        return best;
    }
};

StereoTruePeakDetector8x::StereoTruePeakDetector8x() noexcept
    : groupDelay8x (stereoDelay8x), readyCalls (stereoReady)
{
    // The mono detector's coefficients: the stored taps doubled.
    for (int32_t k = 0; k < span1; ++k)
        taps1[static_cast<std::size_t> (2 * k)] = taps1[static_cast<std::size_t> (2 * k + 1)] =
            2.0 * halfBand175[static_cast<std::size_t> (k)];
    for (int32_t k = 0; k < span2; ++k)
        taps2[static_cast<std::size_t> (2 * k)] = taps2[static_cast<std::size_t> (2 * k + 1)] =
            2.0 * halfBand35[static_cast<std::size_t> (k)];

    useKernel (Kernel::avx);
    reset();
}

void StereoTruePeakDetector8x::reset() noexcept
{
    history1.fill (0.0);
    reversed1.fill (0.0);
    history2.fill (0.0);
    history3.fill (0.0);
    magnitudes.fill (0.0);
    position1 = 0;
    reversedPosition1 = 0;
    position2 = 0;
    position3 = 0;
    count = 0;
    twinsStale = false;
}

// The histories' parts a saved state holds: the newest-first copies alone
// after a block, else everything.
template <typename From, typename To>
void StereoTruePeakDetector8x::copyState (const From& from, To& to) noexcept
{
    if (from.twinsStale)
    {
        std::copy_n (from.history1.begin(), 2 * span1, to.history1.begin());
        std::copy_n (from.history2.begin(), 2 * span2, to.history2.begin());
        std::copy_n (from.history3.begin(), 2 * span2, to.history3.begin());
    }
    else
    {
        to.history1 = from.history1;
        to.reversed1 = from.reversed1;
        to.history2 = from.history2;
        to.history3 = from.history3;
    }
    to.magnitudes = from.magnitudes;
    to.position1 = from.position1;
    to.reversedPosition1 = from.reversedPosition1;
    to.position2 = from.position2;
    to.position3 = from.position3;
    to.count = from.count;
    to.twinsStale = from.twinsStale;
}

void StereoTruePeakDetector8x::saveState (SavedState& saved) const noexcept { copyState (*this, saved); }

void StereoTruePeakDetector8x::restoreState (const SavedState& saved) noexcept { copyState (saved, *this); }

void StereoTruePeakDetector8x::windowPeaks (const double* slots, double& peakLeft, double& peakRight) noexcept
{
    const Lanes peak = peaksOfWindow (slots);
    peakLeft = detail::lanesLo (peak);
    peakRight = detail::lanesHi (peak);
}

void StereoTruePeakDetector8x::windowPeaksOfTwo (const double* slots, double* peaks) noexcept
{
#if PELORBANK_STEREO_AVX
    if (avxSupported())
        return Kernels::scanTwo (slots, peaks);
#endif
    windowPeaks (slots, peaks[0], peaks[1]);
    windowPeaks (slots + 16, peaks[2], peaks[3]);
}

bool StereoTruePeakDetector8x::avxSupported() noexcept
{
#if PELORBANK_STEREO_AVX
    // Also checks that the operating system saves the AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

StereoTruePeakDetector8x::Kernel StereoTruePeakDetector8x::useKernel (Kernel wanted) noexcept
{
    active = wanted == Kernel::avx && avxSupported() ? Kernel::avx : Kernel::baseline;
    return active;
}

bool StereoTruePeakDetector8x::process (double left, double right, double& peakLeft, double& peakRight) noexcept
{
#if PELORBANK_STEREO_AVX
    if (active == Kernel::avx)
        return Kernels::avx (*this, left, right, peakLeft, peakRight);
#endif
    return Kernels::baseline (*this, left, right, peakLeft, peakRight);
}

StereoTruePeakDetector8x::Peaks StereoTruePeakDetector8x::processBlock (const float* left, const float* right,
                                                                      int32_t numSamples) noexcept
{
#if PELORBANK_STEREO_AVX
    if (active == Kernel::avx)
        return Kernels::avxBlock (*this, left, right, numSamples);
#endif
    return Kernels::baselineBlock (*this, left, right, numSamples);
}

void StereoTruePeakDetector8x::processFrames (const double* frames, int32_t numFrames, double* peaks) noexcept
{
#if PELORBANK_STEREO_AVX
    if (active == Kernel::avx)
        return Kernels::avxFrames (*this, frames, numFrames, peaks);
#endif
    Kernels::frameByFrame (*this, frames, numFrames, peaks, Kernels::baseline);
}
} // namespace pelorbank::engine
