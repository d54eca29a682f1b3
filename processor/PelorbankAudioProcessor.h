#pragma once

// The tests' look at the audio road's inner state (tests/processor); it
// stays in the global namespace, outside the processor's own.
struct ProcessorTestProbe;

#include "engine/EngineSettings.h"
#include "processor/AudioRoad.h"
#include "processor/MeterPublisher.h"
#include "processor/ParameterRows.h"
#include "processor/Session.h"
#include "processor/StateHandOff.h"
#include "processor/WindowDoor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <initializer_list>

namespace pelorbank::processor
{
// The plug-in: the audio road, the meters it publishes and the session around
// the parameters, each a room of its own state; the window comes in through
// its door.
class PelorbankAudioProcessor final : public juce::AudioProcessor,
                                      public WindowDoor,
                                      public MeterPublisher,
                                      public Session,
                                      private AudioRoad,
                                      private juce::Timer
{
public:
    using SettingsSnapshot = pelorbank::engine::SettingsSnapshot;
    using EngineSettings = pelorbank::engine::EngineSettings;

    PelorbankAudioProcessor();
    ~PelorbankAudioProcessor() override;

    // The host's side.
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

    // The session; message thread only. Every function that changes
    // parameters does so as a user gesture would.
    void setParameterPlain (const juce::String& identifier, float plainValue);
    void setParameterPlain (Param parameter, float plainValue) { setParameterPlain (idOf (parameter), plainValue); }
    int listenMode() const noexcept;
    double learnDurationSeconds() const;
    void resetLearnState (int kind, double target, double startDrive);
    float targetValue() const noexcept;
    // The target as a loudness, LUFS; NaN when there is none ("Off", or a
    // negative peak-to-loudness ratio).
    float targetLoudness() const noexcept;

    // The window's door (processor/WindowDoor.h).
    juce::AudioProcessor& audioProcessor() noexcept override { return *this; }
    WindowReadouts readouts() const noexcept override;
    int popMeterFrames (MeterFrame* destination, int maxFrames) noexcept override { return meterFifo.pop (destination, maxFrames); }
    juce::RangedAudioParameter* parameter (Param p) const noexcept override { return parameters.getParameter (idOf (p)); }
    const std::atomic<float>* rawParameterValue (Param p) const noexcept override { return raw (p); }
    const LearnState& learnSearch() const noexcept override { return learnState; }
    float learnProgress() const override;
    int targetKind() const noexcept override;
    int currentPresetIndex() const override;
    bool isPresetModified() const override;
    int recalledSlot() const noexcept override { return currentSlot; }
    bool canUndo() const override { return undoManager.canUndo(); }
    bool canRedo() const override { return undoManager.canRedo(); }
    void editorOpened() override;
    void editorClosed() override;
    void setListenMode (int mode) override;
    void recallSlot (int index) override;
    void copyToOtherSlot() override;
    void applyFactoryPreset (int index) override;
    void undoRedo (bool redo) override;
    void toggleLearn() override;
    void requestLoudnessReset() noexcept override { loudnessResetRequest.exchange (true); }
    void setAsOneStep (const juce::String& undoName, std::initializer_list<PlainValue> values) override;
    void flushParameterChanges() override;
    void beginUndoStep (const juce::String& name) override { undoManager.beginNewTransaction (name); }
    void beginGesture (juce::AudioProcessorParameter& param) override;
    void endGesture (juce::AudioProcessorParameter& param) override;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;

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
    void endNamedStep();
    int* gestureHoldsOf (const juce::AudioProcessorParameter& param);

    // The audio road (processor/PelorbankAudioProcessor.cpp, ProcessorListen.cpp).
    void prepareEngine (double sampleRate, int blockSize);
    void prepareOrFallSilent (double sampleRate, int blockSize) noexcept;
    void fallSilent() noexcept;
    void reprepare();
    void resetProcessingState() noexcept;
    class ScopedSuspension;
    void beginSuspend();
    void endSuspend();
    void processChunk (float* left, float* right, int numSamples, int listenMode) noexcept;
    void updateDitherConfiguration() noexcept;
    void ditherChunk (float* left, float* right, int numSamples) noexcept;
    // Listening aids and bypass, after dither.
    void applyUnity (float* left, float* right, int numSamples) noexcept;
    void applyDelta (float* left, float* right, int numSamples, int chunkStart) noexcept;
    void applyBypassCrossfade (float* left, float* right, int numSamples, int chunkStart) noexcept;
    int alignedDryIndex (int chunkStart, int k) const noexcept;

    // The meters (processor/ProcessorMetering.cpp).
    void prepareMetering (double newSampleRate);
    void resetMeterFrames() noexcept;
    void limitAndMeter (float* left, float* right, int numSamples, int chunkStart,
                        RoadCosts::Clock::time_point& lap) noexcept;
    void endMeterFrame() noexcept;
    void superviseTruePeakHold (bool codecMarginAuto) noexcept;

    // Learn's measuring on the audio thread (processor/ProcessorLearn.cpp).
    void restartLearnWindow() noexcept;
    void learnBeforeEngine (const float* left, const float* right, int numSamples, bool active) noexcept;
    void learnAfterEngine (const float* left, const float* right, int numSamples, bool active) noexcept;

    // A parameter's raw value as the road reads it; one that is not finite
    // reads as the parameter's default.
    float readNumber (Param p) const noexcept;
    int readChoice (Param p) const noexcept;
    // A switch, or a choice of two: the second. A preparation reads the quality
    // with acquire, so that it follows what the host did before switching it
    // (such as reading the latency the switch changes).
    bool readSwitch (Param p, std::memory_order order = std::memory_order_relaxed) const noexcept;

    // Each parameter's raw value, looked up from its row at construction.
    std::array<std::atomic<float>*, numParameters> rawValues {};
    const std::atomic<float>* raw (Param p) const noexcept { return rawValues[static_cast<size_t> (p)]; }

    QualityWatch qualityWatch { *this };

    // Saves and loads from any thread, and the tree and undo history a load
    // hands to the message thread.
    StateHandOff stateHandOff { parameters };

    friend struct ::ProcessorTestProbe; // lets the tests look at the audio road's inner state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelorbankAudioProcessor)
};
} // namespace pelorbank::processor
