#pragma once

#include "processor/ParameterRows.h"

#include <cstdint>
#include <vector>

namespace pelorbank::processor
{
// Readings of one full learn window, as the audio thread left them. Missing
// values are -1e9.
struct LearnReadings
{
    double inputLufs = -1.0e9;         // integrated loudness of the dry input
    double outputLufs = -1.0e9;        // integrated loudness of the limited output
    double peakShortTermLufs = -1.0e9; // largest short-term loudness after the window's first 3 s
    double outputTruePeakDb = -1.0e9;  // largest true peak of the limited output
};

enum class LearnOutcome
{
    measureAgain, // measure a fresh window at `drive`
    reached,      // the target is met at `drive`
    gaveUp        // no further progress; `drive` is the best one seen
};

struct LearnDecision
{
    LearnOutcome outcome = LearnOutcome::measureAgain;
    double drive = 0.0; // dB
};

// The drive search behind "Learn". Each full window gives one measurement at
// the drive being tried; a line fitted through all of them proposes the next
// drive. Plain data, used on the message thread only.
struct LearnState
{
    static constexpr int32_t idle = 0;
    static constexpr int32_t measuring = 1;
    static constexpr int32_t reachedPhase = 2;
    static constexpr int32_t gaveUpPhase = 3;

    // Timer ticks a result stays on show before the phase returns to idle.
    static constexpr int32_t resultHoldTicks = 40;

    int32_t kind = targetIntegrated; // or short-term max, or PLR
    double target = defaultTargetLufs; // LUFS, or LU for PLR
    double inputEnergySum = 0.0;  // sum of 10^(input loudness / 10) over valid windows
    double bestDrive = 0.0;       // dB
    double bestError = 1.0e9;     // goal minus measured, at bestDrive
    int32_t count = 0;            // valid windows
    std::vector<double> candidates; // drives tried; the one being measured last
    std::vector<double> results;    // measured quantity per candidate
    int32_t phase = idle;
    int32_t holdTicks = 0;

    // Starts a new search from startDrive. Allocates (message thread).
    void reset (int32_t newKind, double newTarget, double startDrive);

    // Judges one full window measured at the last candidate and decides what
    // comes next. A window too quiet to judge is measured again.
    LearnDecision evaluate (const LearnReadings& window);
};
} // namespace pelorbank::processor
