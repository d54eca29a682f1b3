#pragma once

#include "processor/PelorbankAudioProcessor.h"
#include "ui/Face.h"
#include "ui/FaceKnobCtl.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

// A processor with a face attached to a plain parent component at scale 1.
// Each test file names its suite by an alias of its own (using X = FaceTest),
// so that a failing case's name says which file it lives in.
class FaceTest : public ::testing::Test
{
public:
    FaceTest()
    {
        face = std::make_unique<pelorbank::ui::Face> (processor);
        parent.setSize (1040, 640);
        face->attachTo (parent);
        face->layout (1.0f);
    }

    ~FaceTest() override { face.reset(); }

    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void setPlain (const char* id, float v) { processor.setParameterPlain (id, v); }
    juce::String undoName() const { return processor.undoManager.getUndoDescription(); }
    pelorbank::ui::Key& key (int k) { return face->keys[static_cast<size_t> (k)]; }
    pelorbank::ui::Face::KnobCtl& knob (int k) { return *face->knobs[static_cast<size_t> (k)]; }

    // Changes made since the last flush join the undo history now.
    void flush() { processor.flushParameterChanges(); }

    pelorbank::processor::PelorbankAudioProcessor processor;
    juce::Component parent;
    std::unique_ptr<pelorbank::ui::Face> face;
};

// A second face of the same processor laid out by rows of its own, on a
// parent of its own at scale 1: the tests move one row and compare.
struct LaidOutFace
{
    LaidOutFace (pelorbank::processor::PelorbankAudioProcessor& processor, const pelorbank::ui::FaceLayout& rows) : face (processor, rows)
    {
        parent.setSize (1040, 640);
        parent.setVisible (true);
        face.attachTo (parent);
        face.layout (1.0f);
    }

    juce::Component parent;
    pelorbank::ui::Face face;
};

// Counts what a host would see of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCounter() override { param.removeListener (this); }

    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0, values = 0;
};

// What a host sees of the processor's gestures, by parameter index: begins,
// ends, a begin while one is already open, and an end with none open.
struct HostGestures : juce::AudioProcessorListener
{
    explicit HostGestures (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostGestures() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begins[index];
        if (open[index]++ > 0)
            ++nested;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ends[index];
        if (open[index] == 0)
            ++strayEnds;
        else
            --open[index];
    }

    juce::AudioProcessor& processor;
    std::map<int, int> begins, ends, open;
    int nested = 0, strayEnds = 0;
};

// A mouse event on c, as the framework would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, int clicks = 1,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::Time now = juce::Time::getCurrentTime())
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPos, now, clicks, false);
}
