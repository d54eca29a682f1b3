#pragma once

#include "engine/SampleRates.h"

#include <cstdint>

namespace pelorbank::engine
{
//==============================================================================
// Measures the period of a steady, dominant bass note in the driven mid
// signal and turns it into a hold length for the gain computers: about 0.575
// of a period, so the gain stops following the single cycles of the bass
// (which would modulate it and add distortion). Without a steady, dominant
// bass between 20 and 150 Hz the hold falls back to the default.
//
// Nothing here allocates; every call is noexcept.
class BassPeriodDetector
{
public:
    // Reset for 48 kHz with a hold cap of 100 ms.
    BassPeriodDetector() noexcept;

    // Derives the rate's coefficients and period limits, applies the last
    // envelope time at this rate and clears every state. The hold cap
    // becomes `maxHoldLength` until setHoldCap narrows it; the default hold
    // and the lock periods keep their values.
    void reset (double sampleRate, int32_t maxHoldLength) noexcept;

    // Bass envelope attack of max(attackMs, 50) ms; release 20 ms when the
    // attack is longer than 50 ms, else 50 ms. Remembered for later resets.
    void setEnvelopeTimes (double attackMs) noexcept;

    // One sample of (left + right) / 2 after the drive; returns the hold in
    // samples. Rises at once, falls by one sample per 8 calls.
    int32_t process (double x) noexcept;

    // Hold when no period is locked (negative values count as 0).
    void setDefaultHold (int32_t samples) noexcept;
    // Longest hold ever returned (negative values count as 0).
    void setHoldCap (int32_t samples) noexcept;
    // Consecutive agreeing periods needed before a period sets the hold;
    // 0 lets every accepted period set it (negative values count as 0).
    void setLockPeriods (int32_t periods) noexcept;

    int32_t defaultHold() const noexcept { return defaultHoldSamples; }
    int32_t holdCap() const noexcept { return holdCapSamples; }
    int32_t lockPeriods() const noexcept { return lockPeriodCount; }

    // Consecutive periods within 12 % of their predecessor.
    int32_t consistentCount() const noexcept { return consistent; }
    // Length of the last accepted period in samples; 0 when there is none.
    int32_t lastPeriod() const noexcept { return lastPeriodSamples; }

private:
    double sampleRate = fallbackRate;
    double lowpassCoefficient = 1.0;
    double fullCoefficient = 1.0;
    double bassAttack = 1.0;
    double bassRelease = 1.0;
    double envelopeTimeMs = 0.0; // last given to setEnvelopeTimes
    double lowpass1 = 0.0;
    double lowpass2 = 0.0;
    double bassEnvelope = 0.0;
    double fullEnvelope = 0.0;
    bool armed = false;
    int32_t samplesSinceCrossing = 0;
    int32_t shortestPeriod = 0;
    int32_t longestPeriod = 0;
    int32_t defaultHoldSamples = 0;
    int32_t holdCapSamples = 0;
    int32_t output = 0;
    int32_t candidate = 0;
    int32_t decreaseCount = 0;
    int32_t decreaseDelay = 8;
    int32_t lockPeriodCount = 0;
    int32_t consistent = 0;
    int32_t lastPeriodSamples = 0;
};
} // namespace pelorbank::engine
