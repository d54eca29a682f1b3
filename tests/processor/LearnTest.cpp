#include "ProcessorTestSupport.h"
#include "support/WaitUntil.h"

#include <cmath>

using namespace pelorbank::processor;

using namespace processor_testing;
using test_waits::pumpUntil; // the learn timer runs on the message loop

namespace
{
float valueOf (const PelorbankAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Feeds audio until the running window is full; returns false if it never fills.
template <typename Feed>
bool fillWindow (PelorbankAudioProcessor& p, Feed feed)
{
    for (int i = 0; i < 200 && p.learnProgress() < 1.0f; ++i)
        feed();
    return p.learnProgress() >= 1.0f;
}
} // namespace

TEST (Target, LoudnessFollowsTheKind)
{
    struct Case
    {
        float kind, value;
        float loudness; // NaN: none
    };
    const float none = std::nanf ("");
    const Case cases[] = {
        { 0, -8, none }, { 1, -9.4f, -9.4f }, { 2, -12, -12 }, { 1, 5, 5 },
        // A ratio becomes the loudness it implies below the effective ceiling (-1 dBTP here).
        { 3, 9, -10 }, { 3, 0, -1 }, { 3, -2, none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.kind << " " << c.value);
        PelorbankAudioProcessor p;
        setPlain (p, "target_kind", c.kind);
        setPlain (p, "target_value", c.value);
        EXPECT_EQ (p.targetKind(), (int) c.kind);
        EXPECT_FLOAT_EQ (p.targetValue(), c.value);
        if (std::isnan (c.loudness))
            EXPECT_TRUE (std::isnan (p.targetLoudness()));
        else
            EXPECT_FLOAT_EQ (p.targetLoudness(), c.loudness);
        EXPECT_EQ (p.learnDurationSeconds(), c.kind == 2 ? 8.0 : 4.0);
    }
}

TEST (Learn, StartingWithTheTargetOffTurnsItIntoIntegratedAndAToggleStopsAtOnce)
{
    struct Case
    {
        float value, becomes;
    };
    for (const Case c : { Case { 8, -8 }, Case { -12, -12 }, Case { -3, -3 }, Case { -2.9f, -8 } })
    {
        SCOPED_TRACE (c.value);
        PelorbankAudioProcessor p;
        setPlain (p, "drive", 2.5f);
        setPlain (p, "target_kind", 0);
        setPlain (p, "target_value", c.value);
        const int generation = p.learnGeneration.load();

        p.toggleLearn();
        EXPECT_EQ (valueOf (p, "target_kind"), 1.0f);
        EXPECT_FLOAT_EQ (valueOf (p, "target_value"), c.becomes);
        EXPECT_EQ (p.learnState.phase, LearnState::measuring);
        EXPECT_EQ (p.learnState.kind, 1);
        EXPECT_FLOAT_EQ ((float) p.learnState.target, c.becomes);
        EXPECT_EQ (p.learnState.candidates, std::vector<double> { 2.5 });
        EXPECT_TRUE (p.learnActive.load());
        EXPECT_EQ (p.learnGeneration.load(), generation + 1);
        EXPECT_EQ (p.undoManager.getUndoDescription(), "Learn");

        p.toggleLearn();
        EXPECT_EQ (p.learnState.phase, LearnState::idle);
        EXPECT_FALSE (p.learnActive.load());
        EXPECT_EQ (valueOf (p, "drive"), 2.5f);
    }
}

TEST (Learn, SilenceIsMeasuredAgainAndAPreparationRestartsTheWindow)
{
    PelorbankAudioProcessor p;
    setPlain (p, "drive", 3.0f);
    p.prepareToPlay (48000.0, 4096);
    Runner r (p, 4096);
    p.toggleLearn();

    // Silence: the window fills, is judged too quiet, and a fresh one at the same drive starts.
    ASSERT_TRUE (fillWindow (p, [&] { r.runSilence (4096); }));
    EXPECT_EQ (p.learnInputLufs.load(), -1.0e9f); // the meters' sentinels, as no-value readouts
    EXPECT_EQ (p.learnOutputLufs.load(), -1.0e9f);
    EXPECT_EQ (p.learnOutputTruePeakDb.load(), -1.0e9f);
    const int generation = p.learnGeneration.load();
    ASSERT_TRUE (pumpUntil ([&] { return p.learnGeneration.load() != generation; }));
    EXPECT_EQ (p.learnState.phase, LearnState::measuring);
    EXPECT_EQ (p.learnState.count, 0);
    EXPECT_EQ (valueOf (p, "drive"), 3.0f);
    EXPECT_EQ (p.learnProgress(), 0.0f); // until the audio thread starts the new window

    r.runProgramme (4096 * 35);
    EXPECT_NEAR (p.learnProgress(), 4096.0 * 35 / (4 * 48000), 1e-6);
    EXPECT_GT (p.learnInputLufs.load(), -40.0f);

    // A preparation empties the learn meters: the window starts over with them.
    p.prepareToPlay (48000.0, 4096);
    EXPECT_EQ (p.learnProgress(), 0.0f);
    EXPECT_EQ (p.learnInputLufs.load(), -1.0e9f);
    EXPECT_EQ (p.learnState.phase, LearnState::measuring);
    r.runProgramme (4096 * 10);
    EXPECT_NEAR (p.learnProgress(), 4096.0 * 10 / (4 * 48000), 1e-6);
}

TEST (Learn, ReachesAnIntegratedTargetOnASteadyProgrammeInOneUndoStep)
{
    PelorbankAudioProcessor p;
    p.prepareToPlay (48000.0, 4096);
    Runner r (p, 4096);
    const Programme programme { 0.1f };

    // An earlier step of the user's, still waiting in the tree's timer when learn starts.
    p.undoManager.beginNewTransaction ("Ceiling");
    p.setParameterPlain ("ceiling", -1.5f);
    p.setParameterPlain ("target_value", -14.0f);

    p.toggleLearn();
    for (int window = 0; window < 12 && p.learnState.phase == LearnState::measuring; ++window)
    {
        ASSERT_TRUE (fillWindow (p, [&] { r.runProgramme (4096, programme); })) << window;
        const int generation = p.learnGeneration.load();
        ASSERT_TRUE (pumpUntil ([&] {
            return p.learnGeneration.load() != generation || p.learnState.phase != LearnState::measuring;
        }));
    }
    ASSERT_EQ (p.learnState.phase, LearnState::reachedPhase);
    EXPECT_FALSE (p.learnActive.load());
    EXPECT_LE (std::abs (p.learnState.bestError), 0.25);
    const float learned = valueOf (p, "drive");
    EXPECT_GT (learned, 3.0f);

    // An independent meter agrees on a fresh stretch at the learned drive.
    const size_t from = r.output[0].size() + (size_t) p.getLatencySamples();
    r.runProgramme (48000 * 4, programme);
    EXPECT_NEAR (integratedLoudness (r.output, from, r.output[0].size()), -14.0, 0.25);

    // One step named "Learn" holds the drive and nothing else: neither the
    // user's change before it nor a host change after it.
    p.setParameterPlain ("ceiling", -2.0f);
    p.flushParameterChanges();
    p.undoRedo (false);
    EXPECT_EQ (valueOf (p, "ceiling"), -1.5f);
    EXPECT_EQ (valueOf (p, "drive"), learned);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Learn");
    p.undoRedo (false);
    EXPECT_EQ (valueOf (p, "drive"), 0.0f);
    EXPECT_EQ (valueOf (p, "ceiling"), -1.5f);
    EXPECT_EQ (valueOf (p, "target_value"), -14.0f);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Ceiling");
    p.undoRedo (true);
    EXPECT_EQ (valueOf (p, "drive"), learned);

    // The result stays on show for 40 ticks, then the phase returns to idle.
    const int ticksLeft = p.learnState.holdTicks;
    EXPECT_GT (ticksLeft, 30);
    for (int tick = 1; tick < ticksLeft; ++tick)
        ProcessorTestProbe::learnTimerTick (p);
    EXPECT_EQ (p.learnState.phase, LearnState::reachedPhase);
    ProcessorTestProbe::learnTimerTick (p);
    EXPECT_EQ (p.learnState.phase, LearnState::idle);
}
