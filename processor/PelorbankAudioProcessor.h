#pragma once

// The tests' look at the audio road's inner state (tests/processor); it
// stays in the global namespace, outside the processor's own.
struct ProcessorTestProbe;

#include "engine/DitherQuantizer.h"
#include "engine/SampleRates.h"
#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"
#include "engine/LoudnessMeter.h"
#include "processor/FactoryPresets.h"
#include "processor/LearnState.h"
#include "processor/MeterFrames.h"
#include "processor/ParameterRows.h"
#include "processor/RoadCosts.h"
#include "processor/StateHandOff.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pelorbank::processor
{
class PelorbankAudioProcessor : public juce::AudioProcessor,
                                private juce::Timer
{
public:
    using SettingsSnapshot = pelorbank::engine::SettingsSnapshot;
    using EngineSettings = pelorbank::engine::EngineSettings;

    PelorbankAudioProcessor();
    ~PelorbankAudioProcessor() override;

    const juce::String getName() const override { return "Pelorbank Limiter"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return tailSeconds.load(); }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The rates the processor plays at: the engine's and its meters'. Any
    // other rate plays silence.
    static bool isPlayableRate (double rate) noexcept { return pelorbank::engine::isPlayableRate (rate); }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Turns a snapshot of the user's parameters into the engine's record.
    static EngineSettings& buildEngineSettings (EngineSettings& settings, const SettingsSnapshot& snapshot) noexcept
    {
        return pelorbank::engine::buildEngineSettings (settings, snapshot);
    }

    SettingsSnapshot snapshotSettings() const noexcept;
    static float finiteOr (float value, float fallback) noexcept;

    // Presets, A/B compare, listening and undo; message thread only. Every
    // function that changes parameters does so as a user gesture would.
    void setParameterPlain (const juce::String& identifier, float plainValue);
    void setParameterPlain (Param parameter, float plainValue) { setParameterPlain (idOf (parameter), plainValue); }

    // Sets several parameters as one undo step of that name, each in a host
    // gesture of its own; a host saving meanwhile, from any thread, keeps all
    // of them or none. A value that is not finite is left out.
    struct PlainValue
    {
        Param parameter;
        float value;
    };
    void setAsOneStep (const juce::String& undoName, std::initializer_list<PlainValue> values);
    void applyFactoryPreset (int index);
    int currentPresetIndex() const;
    bool isPresetModified() const;
    void copyToOtherSlot();
    void recallSlot (int index);
    void undoRedo (bool redo);
    int listenMode() const noexcept;
    void setListenMode (int mode);

    // Every editor counts itself while it is open; frames are published only
    // then. The first one to open empties the meter FIFO before it counts
    // itself. The last one to close ends "Delta" and "Codec" listening.
    void editorOpened();
    void editorClosed();

    // Learn and the loudness target; message thread only.
    void toggleLearn();
    float learnProgress() const;
    double learnDurationSeconds() const;
    void resetLearnState (int kind, double target, double startDrive);
    int targetKind() const noexcept;
    float targetValue() const noexcept;
    // The target as a loudness, LUFS; NaN when there is none ("Off", or a
    // negative peak-to-loudness ratio).
    float targetLoudness() const noexcept;

    // Parameter changes reach the tree, and so the undo history, only when the
    // tree's timer flushes them. A named undo step flushes where it begins and
    // ends so that it holds exactly its own changes; a state a host thread
    // loaded meanwhile reaches the tree there too, before the step.
    void flushParameterChanges();

    // Host change gestures, counted per parameter: however many callers hold
    // one at a time (a knob's drag, a typed value, learn), the host sees one
    // begin at the first and one end at the last. An end with nothing open
    // ends nothing. Message thread only.
    void beginGesture (juce::AudioProcessorParameter& param);
    void endGesture (juce::AudioProcessorParameter& param);

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;

    // Meter frames for the window. Written on the audio thread only while an
    // editor is open; drained by the editor.
    MeterFifo meterFifo;

    // The meter frame's size until the first preparation sets it from the rate
    // (8/1500 s a frame); nothing is framed before then. No common rate gives
    // 373 (44.1 kHz gives 235, 48 kHz 256), so an editor opened before that
    // preparation always sees it as a change of size.
    static constexpr int unpreparedFrameSize = 373;

    // Readouts the window reads without a lock; -1e9 means "nothing measured".
    // Each is one value in one store, so relaxed order is enough.
    std::atomic<float> momentaryLufs { -1.0e9f };
    std::atomic<float> shortTermLufs { -1.0e9f };
    std::atomic<float> integratedLufs { -1.0e9f };
    std::atomic<float> loudnessRange { 0.0f };
    std::atomic<float> truePeakHoldDb { -1.0e9f };
    std::atomic<bool> loudnessResetRequest { false }; // taken by the audio thread at the next frame end
    std::atomic<int> openEditorCount { 0 };
    std::atomic<int> meterFrameSize { unpreparedFrameSize };
    std::atomic<float> effectiveCeilingDb { -1.0f };
    std::atomic<float> codecMarginDb { 0.0f };
    std::atomic<bool> hostBypassedPublished { false };
    std::atomic<int> activeListenMode { 0 }; // 0..2: what the last block played
    std::atomic<float> unityGainDb { 0.0f };

    // Learn exchange. The message thread writes learnActive and learnGeneration;
    // the audio thread the rest. learnApplied is stored after the window's
    // count is cleared, and the count grows after the readouts are written, so
    // a reader that sees its generation applied and a full count also sees
    // that window's readouts.
    std::atomic<bool> learnActive { false };
    std::atomic<int> learnGeneration { 0 };
    std::atomic<int> learnApplied { 0 };
    std::atomic<std::int64_t> learnMeasuredSamples { 0 };
    std::atomic<float> learnInputLufs { -1.0e9f };
    std::atomic<float> learnOutputLufs { -1.0e9f };
    std::atomic<float> learnPeakShortTermLufs { -1.0e9f };
    std::atomic<float> learnOutputTruePeakDb { -1.0e9f };

    // The running or last search; the face reads its phase.
    LearnState learnState;

    // Set when a state was loaded, so that the next block starts its true-peak hold afresh.
    std::atomic<bool> stateLoaded { false };

    // A/B slot in use: 0 (A) or 1 (B).
    int currentSlot = 0;

    // Lets the bench see where the audio road's time goes; null detaches.
    // Only while no block is being processed.
    void attachRoadCosts (RoadCosts* costs) noexcept { roadCosts = costs; }

private:
    class QualityWatch : public juce::Timer
    {
    public:
        explicit QualityWatch (PelorbankAudioProcessor& o) : owner (o) {}
        ~QualityWatch() override { stopTimer(); }
        void timerCallback() override;

    private:
        PelorbankAudioProcessor& owner;
    };

    void timerCallback() override;

    // The tree with every change made so far in it, a load handed over
    // included; message thread.
    juce::ValueTree flushedTree();

    void prepareEngine (double sampleRate, int blockSize);
    void prepareOrFallSilent (double sampleRate, int blockSize) noexcept;
    void fallSilent() noexcept;
    void reprepare();
    void resetProcessingState() noexcept;
    class ScopedSuspension;
    void beginSuspend();
    void endSuspend();
    void processChunk (float* left, float* right, int numSamples, int listenMode) noexcept;
    void endNamedStep();
    int* gestureHoldsOf (const juce::AudioProcessorParameter& param);

    // Metering.
    void prepareMetering (double newSampleRate);
    void resetMeterFrames() noexcept;
    void limitAndMeter (float* left, float* right, int numSamples, int chunkStart,
                        RoadCosts::Clock::time_point& lap) noexcept;
    void endMeterFrame() noexcept;
    void superviseTruePeakHold (bool codecMarginAuto) noexcept;

    // Dither.
    void updateDitherConfiguration() noexcept;
    void ditherChunk (float* left, float* right, int numSamples) noexcept;

    // Listening aids and bypass, after dither.
    void applyUnity (float* left, float* right, int numSamples) noexcept;
    void applyDelta (float* left, float* right, int numSamples, int chunkStart) noexcept;
    void applyBypassCrossfade (float* left, float* right, int numSamples, int chunkStart) noexcept;
    int alignedDryIndex (int chunkStart, int k) const noexcept;

    // Learn.
    void restartLearnWindow() noexcept;
    void learnBeforeEngine (const float* left, const float* right, int numSamples, bool active) noexcept;
    void learnAfterEngine (const float* left, const float* right, int numSamples, bool active) noexcept;

    // A parameter's raw value as the road reads it; one that is not finite
    // reads as the parameter's default.
    float readNumber (Param p) const noexcept;
    int readChoice (Param p) const noexcept;
    bool readSwitch (Param p) const noexcept; // a switch, or a choice of two: the second

    QualityWatch qualityWatch { *this };
    // Written by preparations on whichever thread prepares (the host's, or
    // the message thread through the quality watch and state loads); read by
    // the quality watch and the snapshots.
    std::atomic<bool> appliedLive { false };

    // Each parameter's raw value, looked up from its row at construction.
    std::array<std::atomic<float>*, numParameters> rawValues {};
    const std::atomic<float>* raw (Param p) const noexcept { return rawValues[static_cast<size_t> (p)]; }

    juce::CriticalSection dspLock;
    int suspendDepth = 0; // under the callback lock
    std::atomic<bool> prepared { false };
    double preparedSampleRate = 0.0; // under dspLock
    int preparedBlockSize = 0;       // under dspLock
    std::atomic<double> tailSeconds { 0.03 };

    pelorbank::engine::LimiterEngine::Owner engine;
    pelorbank::engine::LoudnessMeter::Owner outputMeter { pelorbank::engine::LoudnessMeter::create() };
    std::vector<float> scratchRight;
    // The engine's smoothed drive gains over the chunk, for the driven input
    // peak and for "Delta": the input's own, and those aligned with the output.
    std::vector<float> inputDriveGains, outputDriveGains;
    bool monoOutput = false;
    std::vector<float> zeroBuffer;

    // Meter framing: every frame covers exactly frameSize samples of the
    // processed signal, across chunk and block edges.
    int frameSize = unpreparedFrameSize;
    int frameFilled = 0;
    int meterDelayFrames = 3; // lines the driven input peak up with the output
    int frameCounter = 0;     // frames since the last loudness readout
    int inputPeakIndex = 0;
    float frameOutputPeak = 0.0f;
    float frameDrivenInputPeak = 0.0f;
    float frameGainReduction = 0.0f;
    float truePeakSinceReset = 0.0f;
    float frameUnitReduction = 0.0f;
    float frameLeftPeak = 0.0f, frameRightPeak = 0.0f;
    double frameLeftSum = 0.0, frameRightSum = 0.0;
    int readoutInterval = 19;
    double truePeakHold = 0.0;          // linear, since the last loudness reset or ceiling change
    double ceilingReferenceDb = 1.0e9;  // effective ceiling at which the hold last settled
    double ceilingPreviousDb = 1.0e9;
    bool truePeakResetPending = true;
    bool lastCodecMarginAuto = false;
    double frameBothSum = 0.0;
    // The driven input peaks of the latest frames, the meter delay's line:
    // the frame now and up to one less than the ring's size before it.
    static constexpr int inputPeakRingSize = 16;
    std::array<float, inputPeakRingSize> inputPeakRing {};

    std::vector<float> dryLeft, dryRight;
    int dryMask = 0;
    int dryWritePos = 0;
    int engineLatency = 0;

    pelorbank::engine::LoudnessMeter::Owner inputMeter { pelorbank::engine::LoudnessMeter::create() };
    double unityStateDb = 0.0;
    bool unitySeeded = false;

    float bypassMix = 0.0f;  // weight of the dry signal
    float bypassStep = 1.0f; // per sample
    float bypassTarget = 0.0f;
    bool hostBypassed = false;
    // Written by preparations; the learn timer and progress read it on the message thread.
    std::atomic<double> sampleRate { pelorbank::engine::fallbackRate };

    pelorbank::engine::LoudnessMeter::Owner learnInputMeter { pelorbank::engine::LoudnessMeter::create() };
    pelorbank::engine::LoudnessMeter::Owner learnOutputMeter { pelorbank::engine::LoudnessMeter::create() };
    double learnBestShortTerm = -1.0e9; // audio thread only

    pelorbank::engine::DitherQuantizer dither;
    int ditherBits = -1; // 0, 16 or 24 as applied; -1 forces a reconfiguration
    bool ditherShaping = false;
    double ceilingOffsetDb = 0.0;  // taken off the engine's ceiling while dither is on
    double ditherHeadroom = 0.0;   // worst-case dither amplitude, fraction of full scale
    std::int64_t ditherSamplePos = 0;
    std::vector<std::int32_t> ditherLeftInts, ditherRightInts;

    RoadCosts* roadCosts = nullptr;
    std::vector<int> gestureHolds; // open holds by parameter index; message thread only


    // Parameter trees of the A/B slots; invalid until first stored, never saved.
    std::array<juce::ValueTree, 2> abSlots;

    // Saves and loads from any thread, and the tree and undo history a load
    // hands to the message thread.
    StateHandOff stateHandOff { parameters };

    friend struct ::ProcessorTestProbe; // lets the tests look at the audio road's inner state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelorbankAudioProcessor)
};
} // namespace pelorbank::processor
