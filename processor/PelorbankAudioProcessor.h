#pragma once

#include "engine/EngineSettings.h"
#include "engine/LimiterEngine.h"
#include "processor/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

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
    void applyFactoryPreset (int index);
    int currentPresetIndex() const;
    bool isPresetModified() const;
    void copyToOtherSlot();
    void recallSlot (int index);
    void undoRedo (bool redo);
    int listenMode() const noexcept;
    void setListenMode (int mode);

    // Parameter changes reach the tree, and so the undo history, only when the
    // tree's timer flushes them. A named undo step flushes where it begins and
    // ends so that it holds exactly its own changes.
    void flushParameterChanges();

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;

    // Readouts published for the window at the end of every block.
    std::atomic<float> effectiveCeilingDb { -1.0f };
    std::atomic<float> codecMarginDb { 0.0f };
    std::atomic<bool> hostBypassedPublished { false };
    std::atomic<int> activeListenMode { 0 };

    // Set when a state was loaded, so that the next block starts its true-peak hold afresh.
    std::atomic<bool> stateLoaded { false };

    // A/B slot in use: 0 (A) or 1 (B).
    int currentSlot = 0;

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

    void prepareEngine (double sampleRate, int blockSize);
    void reprepare();
    void resetProcessingState() noexcept;
    void beginSuspend();
    void endSuspend();
    void processChunk (float* left, float* right, int numSamples, float driveGain, int listenMode) noexcept;
    void endNamedStep();

    int readChoice (const std::atomic<float>* raw, int numChoices, int fallback) const noexcept;
    static bool readSwitch (const std::atomic<float>* raw, bool fallback) noexcept;

    QualityWatch qualityWatch { *this };
    bool appliedLive = false;
    std::atomic<float>* rawQuality = nullptr;

    juce::CriticalSection dspLock;
    int suspendDepth = 0;
    std::atomic<bool> prepared { false };
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    std::atomic<double> tailSeconds { 0.03 };

    pelorbank::engine::LimiterEngine::Owner engine;
    std::vector<float> scratchRight;
    bool monoOutput = false;
    std::vector<float> zeroBuffer;

    std::vector<float> dryLeft, dryRight;
    int dryMask = 0;
    int dryWritePos = 0;
    int engineLatency = 0;

    std::atomic<float>* rawBypass = nullptr;
    bool hostBypassed = false;
    double sampleRate = 48000.0;

    std::atomic<float>* rawStyle = nullptr;
    std::atomic<float>* rawDrive = nullptr;
    std::atomic<float>* rawCeiling = nullptr;
    std::atomic<float>* rawRelease = nullptr;
    std::atomic<float>* rawAttack = nullptr;
    std::atomic<float>* rawPunch = nullptr;
    std::atomic<float>* rawCurve = nullptr;
    std::atomic<float>* rawLink = nullptr;
    std::atomic<float>* rawContain = nullptr;
    std::atomic<float>* rawCodecMarginAuto = nullptr;
    std::atomic<float>* rawListen = nullptr;
    std::atomic<float>* rawTargetKind = nullptr;
    std::atomic<float>* rawTargetValue = nullptr;
    std::atomic<float>* rawDither = nullptr;
    std::atomic<float>* rawNoiseShaping = nullptr;

    // Parameter trees of the A/B slots; invalid until first stored, never saved.
    std::array<juce::ValueTree, 2> abSlots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelorbankAudioProcessor)
};
