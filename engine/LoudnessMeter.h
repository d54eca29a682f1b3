#pragma once

#include "engine/Bs1770Loudness.h"
#include "engine/StereoTruePeakDetector8x.h"

#include <memory>

namespace pelorbank::engine
{
// Stereo meter: BS.1770 loudness (integrated, momentary, short-term, loudness
// range) from one core and the true peak of both channels from a stereo 8x
// detector. Missing results come back as fixed sentinels, never as
// infinities or NaN. Two true-peak maxima: one since the last prepare or
// reset, one since the caller last took it.
//
// create and prepare allocate. process, reset and the readers never
// allocate, lock or throw. Not thread-safe: one thread at a time.
class LoudnessMeter
{
public:
    struct Deleter
    {
        void operator() (LoudnessMeter* meter) const noexcept;
    };
    using Owner = std::unique_ptr<LoudnessMeter, Deleter>;

    // What a loudness reader returns when its result is not finite (nothing
    // measured yet, or everything gated away). Callers test for < -1e299.
    static constexpr double noResult = -1e300;

    // Gated values held exactly before the core falls back on its histograms:
    // 131072 blocks of 100 ms, about 3 h 38 min of programme.
    static constexpr int listCapacity = 131072;

    // Allocates and constructs a meter: core inert, detectors reset, both
    // maxima 0. Throws std::bad_alloc like new.
    static Owner create();
    static void destroy (LoudnessMeter* meter) noexcept;

    LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    // Prepares the core for two channels at this rate and starts a fresh
    // measurement. Returns the core's result: false for a rate outside
    // 8000..768000 Hz or failed allocation, which leaves the core inert
    // (loudness stays at its sentinels) while the detectors go on measuring.
    // Either way every reader starts from its sentinel.
    bool prepare (double sampleRate);

    // Measures one block. A null channel reads as silence; non-finite samples
    // count as 0 for loudness and true peak; numSamples <= 0 does nothing.
    // The true peak of a sample reaches the maxima 50 samples later (the
    // detectors' latency); nothing is lost across blocks or after a reset.
    void process (const float* left, const float* right, int numSamples) noexcept;

    // Starts a fresh measurement: core and detectors reset, both maxima 0.
    void reset() noexcept;

    // Gated integrated loudness, LUFS; noResult when none.
    double integratedLufs() const noexcept;

    // Loudness range, LU; 0 when none. Scans the held short-term values, so
    // read it at a reduced rate. Not const: the core reorders a scratch buffer.
    double loudnessRange() noexcept;

    // Loudness of the last 400 ms and 3 s, LUFS; noResult when silent.
    double momentaryLufs() const noexcept;
    double shortTermLufs() const noexcept;

    // A meter whose true peak nobody reads can leave its detectors idle:
    // loudness is unaffected, takeTruePeak then returns 0 and maxTruePeakDb
    // noResult. Every switch starts the true peak afresh (detectors reset,
    // both maxima 0). On by default; kept across prepare and reset.
    void setTruePeakMeasured (bool measured) noexcept;
    bool truePeakMeasured() const noexcept { return measuringTruePeak; }

    // Largest true peak (linear) since the last take, prepare or reset; the
    // next take starts from 0.
    double takeTruePeak() noexcept;

    // Largest true peak since the last prepare or reset, dBTP; noResult when
    // nothing above 0 has been seen.
    double maxTruePeakDb() const noexcept;

private:
    Bs1770Loudness core;
    StereoTruePeakDetector8x detectors; // left and right, each as a mono detector would
    double maxTruePeak = 0.0;        // linear, since prepare or reset
    double truePeakSinceTake = 0.0;  // linear, since the last take
    bool measuringTruePeak = true;
};
} // namespace pelorbank::engine
