#include "processor/PelorbankAudioProcessor.h"
#include "processor/MeterReadout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorbank::processor
{
namespace
{
constexpr int learnTimerIntervalMs = 100;
constexpr double learnWindowSeconds = 4.0;
constexpr double shortTermMaxWindowSeconds = 8.0;

// Short-term readings of a window count only after this much of it: before,
// the short-term loudness still reaches back before the window began.
constexpr double shortTermSettleSeconds = 3.0;

// Drive changes smaller than this are not worth a parameter change.
constexpr double driveChangeThreshold = 0.005;

} // namespace

//==============================================================================
int PelorbankAudioProcessor::targetKind() const noexcept
{
    return readChoice (Param::targetKind);
}

float PelorbankAudioProcessor::targetValue() const noexcept
{
    const float value = readNumber (Param::targetValue);
    return std::round (value * 10.0f) / 10.0f; // halves away from zero
}

float PelorbankAudioProcessor::targetLoudness() const noexcept
{
    const int kind = targetKind();
    const float value = targetValue();

    if (kind == targetOff)
        return std::numeric_limits<float>::quiet_NaN();

    // A peak-to-loudness ratio implies a loudness below the ceiling; a
    // negative ratio implies none.
    if (kind == targetPlr)
        return value < 0.0f ? std::numeric_limits<float>::quiet_NaN()
                            : effectiveCeilingDb.load (std::memory_order_relaxed) - value;

    return value;
}

double PelorbankAudioProcessor::learnDurationSeconds() const
{
    return targetKind() == targetShortTermMax ? shortTermMaxWindowSeconds : learnWindowSeconds;
}

float PelorbankAudioProcessor::learnProgress() const
{
    if (learnState.phase != LearnState::measuring
        || learnGeneration.load() != learnApplied.load (std::memory_order_acquire))
        return 0.0f;

    const double window = learnDurationSeconds() * sampleRate;
    if (! (window > 0.0))
        return 0.0f;

    const auto measured = static_cast<double> (learnMeasuredSamples.load (std::memory_order_acquire));
    return static_cast<float> (std::clamp (measured / window, 0.0, 1.0));
}

void PelorbankAudioProcessor::resetLearnState (int kind, double target, double startDrive)
{
    learnState.reset (kind, target, startDrive);
}

void PelorbankAudioProcessor::toggleLearn()
{
    if (learnState.phase == LearnState::measuring)
    {
        // Stop at once; the drive stays where the last step put it.
        learnActive.store (false);
        learnState.phase = LearnState::idle;
        stopTimer();
        endNamedStep();
        return;
    }

    // May set the target's kind and value together.
    const StateHandOff::Step step (stateHandOff);

    // Changes still waiting for the tree belong to the step before this one.
    flushParameterChanges();
    undoManager.beginNewTransaction ("Learn");

    // "Off" becomes "Integrated", and a value that cannot be a loudness that
    // kind's fallback.
    if (targetKind() <= targetOff)
    {
        setParameterPlain (Param::targetKind, static_cast<float> (targetIntegrated));
        if (! targetMeant (targetIntegrated, targetValue()))
            setParameterPlain (Param::targetValue, targetKindRow (targetIntegrated).fallback);
        flushParameterChanges();
    }

    const double startDrive = readNumber (Param::drive);
    resetLearnState (targetKind(), targetValue(), startDrive);

    learnGeneration.fetch_add (1);
    learnActive.store (true, std::memory_order_release);
    learnState.phase = LearnState::measuring;
    startTimer (learnTimerIntervalMs);
}

void PelorbankAudioProcessor::timerCallback()
{
    auto& state = learnState;

    if (state.phase == LearnState::reachedPhase || state.phase == LearnState::gaveUpPhase)
    {
        if (--state.holdTicks > 0)
            return;
        state.phase = LearnState::idle;
        stopTimer();
        return;
    }

    if (state.phase != LearnState::measuring)
    {
        stopTimer();
        return;
    }

    // The audio thread has not restarted the meters for the latest drive yet.
    const int generation = learnGeneration.load();
    if (learnApplied.load (std::memory_order_acquire) != generation)
        return;

    const auto needed = static_cast<std::int64_t> (learnDurationSeconds() * sampleRate);
    if (learnMeasuredSamples.load (std::memory_order_acquire) < needed)
        return;

    LearnReadings window;
    window.inputLufs = learnInputLufs.load (std::memory_order_relaxed);
    window.outputLufs = learnOutputLufs.load (std::memory_order_relaxed);
    window.peakShortTermLufs = learnPeakShortTermLufs.load (std::memory_order_relaxed);
    window.outputTruePeakDb = learnOutputTruePeakDb.load (std::memory_order_relaxed);

    const LearnDecision decision = state.evaluate (window);

    const double drive = readNumber (Param::drive);
    if (std::abs (decision.drive - drive) > driveChangeThreshold)
    {
        setParameterPlain (Param::drive, static_cast<float> (decision.drive));
        // Into the step that is open now, not the next one somebody begins.
        flushParameterChanges();
    }

    if (decision.outcome == LearnOutcome::measureAgain)
    {
        learnGeneration.fetch_add (1); // a fresh window at the new drive
        return;
    }

    learnActive.store (false);
    state.holdTicks = LearnState::resultHoldTicks;
    state.phase = decision.outcome == LearnOutcome::reached ? LearnState::reachedPhase : LearnState::gaveUpPhase;
    endNamedStep();
}

//==============================================================================
void PelorbankAudioProcessor::restartLearnWindow() noexcept
{
    // The learn meters were just emptied by their preparation: the window
    // restarts with them, rather than being judged on what is left of it.
    learnBestShortTerm = -1.0e9;
    learnMeasuredSamples.store (0, std::memory_order_relaxed);
    learnInputLufs.store (meter_readout::none, std::memory_order_relaxed);
    learnOutputLufs.store (meter_readout::none, std::memory_order_relaxed);
    learnPeakShortTermLufs.store (meter_readout::none, std::memory_order_relaxed);
    learnOutputTruePeakDb.store (meter_readout::none, std::memory_order_relaxed);
}

void PelorbankAudioProcessor::learnBeforeEngine (const float* left, const float* right, int numSamples,
                                                 bool active) noexcept
{
    if (! active)
        return;

    const int generation = learnGeneration.load (std::memory_order_acquire);
    if (generation != learnApplied.load (std::memory_order_relaxed))
    {
        learnInputMeter->reset();
        learnOutputMeter->reset();
        restartLearnWindow();
        // Published last: whoever sees this generation sees the cleared count.
        learnApplied.store (generation, std::memory_order_release);
    }

    learnInputMeter->process (left, right, numSamples);
}

void PelorbankAudioProcessor::learnAfterEngine (const float* left, const float* right, int numSamples,
                                                bool active) noexcept
{
    if (! active)
        return;

    learnOutputMeter->process (left, right, numSamples);

    const auto settled = static_cast<std::int64_t> (shortTermSettleSeconds * sampleRate);
    if (learnMeasuredSamples.load (std::memory_order_relaxed) >= settled)
        learnBestShortTerm = std::max (learnBestShortTerm, learnOutputMeter->shortTermLufs());

    learnInputLufs.store (meter_readout::of (learnInputMeter->integratedLufs()), std::memory_order_relaxed);
    learnOutputLufs.store (meter_readout::of (learnOutputMeter->integratedLufs()), std::memory_order_relaxed);
    learnPeakShortTermLufs.store (meter_readout::of (learnBestShortTerm), std::memory_order_relaxed);
    learnOutputTruePeakDb.store (meter_readout::of (learnOutputMeter->maxTruePeakDb()), std::memory_order_relaxed);

    // Released after the readouts, so a full count implies this window's readouts.
    learnMeasuredSamples.fetch_add (numSamples, std::memory_order_release);
}
} // namespace pelorbank::processor
