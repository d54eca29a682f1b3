/*
 * Drives the processor through 40 host blocks of 10,000 samples with drive, dither, noise shaping,
 * an open editor and learn all on, changing listen mode, bypass or a loudness reset between
 * blocks. The allocation counter covers only each processing call, never the parameter changes or
 * buffer filling, and the total must stay zero.
 */
#include "ProcessorTestSupport.h"

#include "common/AllocationCounter.h"

using namespace pelorbank::processor;

using namespace processor_testing;

TEST (AudioRoad, NeverAllocatesWithEveryStageAtWork)
{
    PelorbankAudioProcessor p;
    setPlain (p, "drive", 12.0f);
    setPlain (p, "dither", 2.0f);
    setPlain (p, "noise_shaping", 1.0f);
    p.prepareToPlay (48000.0, 10000);
    p.editorOpened();
    p.toggleLearn();

    juce::AudioBuffer<float> buffer (2, 10000);
    juce::MidiBuffer midi;
    const Programme programme { 0.5f };
    std::size_t allocations = 0;

    // Each host block switches something: listening aid, bypass, a loudness reset.
    for (int block = 0; block < 40; ++block)
    {
        setPlain (p, "listen", (float) (block % 4));
        setPlain (p, "bypass", block % 7 == 3 ? 1.0f : 0.0f);
        if (block % 5 == 0)
            p.loudnessResetRequest = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 10000; ++i)
                buffer.setSample (ch, i, programme.sample (ch, block * 10000 + i));

        testing_support::AllocationCounter counter;
        if (block % 9 == 8)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    // The expected count is 400,000 / 256 = 1562 in integer arithmetic.
    EXPECT_EQ (p.meterFifo.numReady(), 40 * 10000 / 256);
    EXPECT_GT (p.integratedLufs.load(), -30.0f);
}
