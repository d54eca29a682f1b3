#pragma once

// The window's one way into the processor: what it shows, read as one record,
// and the few things it asks for. The window knows nothing else of the
// processor, which implements this.

#include "processor/FactoryPresets.h"
#include "processor/LearnState.h"
#include "processor/MeterFrames.h"
#include "processor/ParameterRows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <initializer_list>

namespace pelorbank::processor
{
// What the processor publishes for the window at one moment; -1e9 means
// "nothing measured". Each field is read on its own, without a lock, so two
// fields may come from neighbouring blocks.
struct WindowReadouts
{
    float momentaryLufs = -1.0e9f;
    float shortTermLufs = -1.0e9f;
    float integratedLufs = -1.0e9f;
    float loudnessRange = 0.0f;
    float truePeakHoldDb = -1.0e9f;
    float effectiveCeilingDb = -1.0f;
    float codecMarginDb = 0.0f;
    float unityGainDb = 0.0f;
    int activeListenMode = 0; // 0..2: what the last block played
    bool hostBypassedPublished = false;
    int meterFrameSize = 0;
    // The target as a loudness, LUFS; NaN when there is none.
    float targetLoudness = 0.0f;
    int latencySamples = 0;
    double sampleRate = 0.0;
};

class WindowDoor
{
public:
    virtual ~WindowDoor() = default;

    // The plug-in whose editor the window is.
    virtual juce::AudioProcessor& audioProcessor() noexcept = 0;

    virtual WindowReadouts readouts() const noexcept = 0;
    // Takes up to maxFrames of the meter frames published since the last call.
    virtual int popMeterFrames (MeterFrame* destination, int maxFrames) noexcept = 0;
    virtual juce::RangedAudioParameter* parameter (Param p) const noexcept = 0;
    // The parameter's value as the audio road reads it.
    virtual const std::atomic<float>* rawParameterValue (Param p) const noexcept = 0;

    // The rest is for the message thread only.
    virtual const LearnState& learnSearch() const noexcept = 0;
    virtual float learnProgress() const = 0;
    virtual int targetKind() const noexcept = 0;
    virtual int currentPresetIndex() const = 0;
    virtual bool isPresetModified() const = 0;
    virtual int recalledSlot() const noexcept = 0; // 0 (A) or 1 (B)
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;

    // Every editor counts itself while it is open; frames are published only
    // then. The first one to open empties the meter FIFO before it counts
    // itself. The last one to close ends "Delta" and "Codec" listening.
    virtual void editorOpened() = 0;
    virtual void editorClosed() = 0;

    // Each changes parameters as a user gesture would.
    virtual void setListenMode (int mode) = 0;
    virtual void recallSlot (int index) = 0;
    virtual void copyToOtherSlot() = 0;
    virtual void applyFactoryPreset (int index) = 0;
    virtual void undoRedo (bool redo) = 0;
    virtual void toggleLearn() = 0;
    // The loudness readouts start afresh at the audio thread's next frame end.
    virtual void requestLoudnessReset() noexcept = 0;

    // Sets several parameters as one undo step of that name, each in a host
    // gesture of its own; a host saving meanwhile, from any thread, keeps all
    // of them or none. A value that is not finite is left out.
    struct PlainValue
    {
        Param parameter;
        float value;
    };
    virtual void setAsOneStep (const juce::String& undoName, std::initializer_list<PlainValue> values) = 0;

    // Parameter changes reach the tree, and so the undo history, only when the
    // tree's timer flushes them. A named undo step flushes where it begins and
    // ends so that it holds exactly its own changes; a state a host thread
    // loaded meanwhile reaches the tree there too, before the step.
    virtual void flushParameterChanges() = 0;
    virtual void beginUndoStep (const juce::String& name) = 0;
    // Host change gestures, counted per parameter: however many callers hold
    // one at a time (a knob's drag, a typed value, learn), the host sees one
    // begin at the first and one end at the last. An end with nothing open
    // ends nothing.
    virtual void beginGesture (juce::AudioProcessorParameter& param) = 0;
    virtual void endGesture (juce::AudioProcessorParameter& param) = 0;

protected:
    WindowDoor() = default;
    WindowDoor (const WindowDoor&) = default;
    WindowDoor& operator= (const WindowDoor&) = default;
};
} // namespace pelorbank::processor
