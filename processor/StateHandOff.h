#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pelorbank::processor
{
// The parameters' plain values as one whole set, in declaration order, and
// the factory preset index that goes with them (-1: none).
struct ParameterSet
{
    std::vector<float> values;
    int preset = -1;
};

// Lets a host save and load its state from any thread without ever waiting
// for the message thread, which alone works on the parameter tree and its
// undo history.
//
// Steps that set several parameters at once (a preset, a recall, undo and
// redo, learn's start, a load) are bracketed. While one runs, a save takes
// the whole set as it stood before the step began, so it never writes half
// of one. A load sets the parameters through their own setters, so audio,
// the host and the next save have it at once, and hands the tree and the
// undo history to the message thread. A load that overlaps one of the
// message thread's steps wins: that thread sets the loaded values again
// once its step is over. Loads are applied one at a time, in the order they
// reach their values; nothing here ever holds a lock while the host or the
// framework is called, except the one loads take among themselves.
class StateHandOff : private juce::AsyncUpdater,
                     private juce::ValueTree::Listener
{
public:
    explicit StateHandOff (juce::AudioProcessorValueTreeState& parameters);
    ~StateHandOff() override;

    // The parameters this keeps, in declaration order: the order of every
    // ParameterSet.
    const std::vector<juce::RangedAudioParameter*>& order() const noexcept { return params; }

    // Any thread: the values and preset index as a save must write them.
    ParameterSet wholeSet() const;

    // Any thread: the factory preset index the state holds, or -1 for none.
    int presetIndex() const noexcept { return publishedPreset.load(); }

    // The factory preset index a parameter tree holds, or -1 for none.
    static int presetIndexOf (const juce::ValueTree& tree);

    // Any thread: sets the loaded plain values (already cleaned and in
    // range) and the preset index. On the message thread the tree and undo
    // history take the load on at once; elsewhere they follow there.
    void load (const ParameterSet& loaded);

    // Message thread: a step that sets several parameters at once, for its
    // scope. A load handed over before it begins is taken on first; one
    // that lands while it runs is set again when it ends.
    class Step
    {
    public:
        explicit Step (StateHandOff& h) : handOff (h) { handOff.beginStep(); }
        ~Step() { handOff.endStep(); }
        Step (const Step&) = delete;
        Step& operator= (const Step&) = delete;

    private:
        StateHandOff& handOff;
    };

    // Message thread: a load handed over takes the tree and the undo
    // history now (after the step, when one is running).
    void settle();

private:
    enum class Writer
    {
        step,
        load
    };

    void beginStep();
    void endStep();
    void beginWriting (Writer writer);           // under setLock
    ParameterSet currentSet() const;             // under setLock
    ParameterSet heldSet (const ParameterSet& plain) const;
    void applyValues (const ParameterSet& plain);
    void takeTreeAndHistory (int preset);

    void handleAsyncUpdate() override { settle(); }
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree&) override { publishTreePreset(); }
    void publishTreePreset();

    juce::AudioProcessorValueTreeState& parameters;
    std::vector<juce::RangedAudioParameter*> params;
    std::vector<const std::atomic<float>*> rawValues;

    // Loads take it for their own work, so that they never interleave.
    std::mutex loadLock;

    // Held only to copy a set or count the writers, never across a call out.
    mutable std::mutex setLock;
    int stepsWriting = 0;         // the message thread's steps setting values now
    int loadsWriting = 0;         // 0 or 1: loads go one at a time
    std::uint64_t loadsBegun = 0;
    bool mixed = false;           // a load and a step overlapped; the load is to be set again
    bool pending = false;         // a load's tree and undo history are still to be taken on
    ParameterSet lastWhole;       // what a save takes while a step or load writes, or while mixed
    ParameterSet latestLoad;      // as the parameters hold it

    std::atomic<bool> handOffWaiting { false };
    std::atomic<int> publishedPreset { -1 };

    // Message thread only.
    int stepDepth = 0;
    bool settling = false;
};
} // namespace pelorbank::processor
