#include "ProcessorTestSupport.h"

#include <cmath>

using namespace pelorbank::processor;

using namespace processor_testing;

namespace
{
std::unique_ptr<PelorbankAudioProcessor> makeProcessor (float drive, int blockSize = 512)
{
    auto p = std::make_unique<PelorbankAudioProcessor>();
    setPlain (*p, "drive", drive);
    p->prepareToPlay (48000.0, blockSize);
    return p;
}
} // namespace

TEST (Listening, CodecAndEveryChoiceWhileRenderingOfflinePlayAsNormal)
{
    auto reference = makeProcessor (9.0f);
    Runner normal (*reference);
    normal.runProgramme (24000, Programme { 0.4f });

    struct Case
    {
        float listen;
        bool offline;
    };
    for (const Case c : { Case { 3, false }, Case { 1, true }, Case { 2, true }, Case { 3, true } })
    {
        SCOPED_TRACE (testing::Message() << "listen " << c.listen << (c.offline ? " offline" : ""));
        auto p = makeProcessor (9.0f);
        setPlain (*p, "listen", c.listen);
        p->setNonRealtime (c.offline);
        Runner r (*p);
        r.runProgramme (24000, Programme { 0.4f });
        EXPECT_EQ (r.output[0], normal.output[0]);
        EXPECT_EQ (r.output[1], normal.output[1]);
        EXPECT_EQ (p->activeListenMode.load(), 0);
        EXPECT_EQ (p->listenMode(), (int) c.listen); // the user's choice itself stays
    }
}

TEST (Listening, DeltaIsTheAlignedDryMinusTheOutputOverTheDriveGain)
{
    // Drive 0 on a programme well below the ceiling: the limiter takes nothing away.
    // (The contain lowpass would take away what lies near the top of the band.)
    {
        auto p = std::make_unique<PelorbankAudioProcessor>();
        setPlain (*p, "contain", 0.0f);
        p->prepareToPlay (48000.0, 512);
        setPlain (*p, "listen", 2.0f);
        Runner r (*p);
        r.runProgramme (24000, Programme { 0.1f, 0.0f });
        EXPECT_EQ (p->activeListenMode.load(), 2);
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (float x : r.output[ch])
                largest = std::max (largest, std::abs (x));
        EXPECT_LT (largest, 1e-4f);
    }

    // With limiting, against the same processor playing "Normal".
    auto normalP = makeProcessor (12.0f);
    auto deltaP = makeProcessor (12.0f);
    setPlain (*deltaP, "listen", 2.0f);
    Runner normal (*normalP), delta (*deltaP);
    normal.runProgramme (24000, Programme { 0.5f });
    delta.runProgramme (24000, Programme { 0.5f });

    const int latency = deltaP->getLatencySamples();
    const float inv = 1.0f / (float) std::pow (10.0, 12.0 / 20.0);
    float largestDelta = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < delta.output[ch].size(); ++i)
        {
            const float dry = (int) i >= latency ? delta.input[ch][i - (size_t) latency] : 0.0f;
            ASSERT_NEAR (delta.output[ch][i], dry - inv * normal.output[ch][i], 1e-6f) << i;
            largestDelta = std::max (largestDelta, std::abs (delta.output[ch][i]));
        }
    EXPECT_GT (largestDelta, 0.01f); // the limiter did take something away
}

TEST (Listening, UnityMatchesTheInputLoudnessAndHoldsThroughSilence)
{
    auto p = makeProcessor (8.0f, 4096);
    setPlain (*p, "listen", 1.0f);
    Runner r (*p, 4096);
    const Programme programme { 0.2f };

    // Three seconds until the short-term meters are full, then five glide time constants.
    r.runProgramme (48000 * 10, programme);
    EXPECT_EQ (p->activeListenMode.load(), 1);
    const size_t end = r.output[0].size();
    const double in = integratedLoudness (r.input, end - 48000 * 3, end);
    const double out = integratedLoudness (r.output, end - 48000 * 3, end);
    EXPECT_NEAR (out, in, 0.5);
    const float gain = p->unityGainDb.load();
    EXPECT_LT (gain, -4.0f); // the drive made the output louder

    // Silence leaves the gain where it was...
    r.runSilence (48000 * 4);
    EXPECT_NEAR (p->unityGainDb.load(), gain, 0.3f);

    // ...so the programme comes back matched at once.
    const size_t back = r.output[0].size();
    r.runProgramme (48000 * 2, programme);
    const double inAgain = integratedLoudness (r.input, back, back + 48000 * 2);
    const double outAgain = integratedLoudness (r.output, back + (size_t) p->getLatencySamples(), back + 48000 * 2);
    EXPECT_NEAR (outAgain, inAgain, 0.5);
}

TEST (Bypass, CrossfadesToTheLatencyAlignedDryInTenMillisecondsAndBack)
{
    for (const bool host : { false, true })
    {
        SCOPED_TRACE (host ? "host bypass" : "bypass switch");
        auto bypassed = makeProcessor (12.0f);
        auto reference = makeProcessor (12.0f);
        const int latency = bypassed->getLatencySamples();
        Runner r (*bypassed), ref (*reference);
        const Programme programme { 0.5f };

        r.runProgramme (24064, programme);
        ref.runProgramme (24064, programme);
        const size_t on = r.output[0].size();

        if (! host)
            setPlain (*bypassed, "bypass", 1.0f);
        r.runProgramme (9600, programme, host);
        ref.runProgramme (9600, programme);
        EXPECT_EQ (bypassed->hostBypassedPublished.load(), host);
        EXPECT_EQ (bypassed->getLatencySamples(), latency);

        const size_t off = r.output[0].size();
        if (! host)
            setPlain (*bypassed, "bypass", 0.0f);
        r.runProgramme (9600, programme);
        ref.runProgramme (9600, programme);
        EXPECT_FALSE (bypassed->hostBypassedPublished.load());

        // The dry weight each output sample implies, where dry and processed differ enough to tell.
        const auto dryWeight = [&] (int ch, size_t i) {
            const float dry = r.input[ch][i - (size_t) latency];
            const float wet = ref.output[ch][i];
            return std::abs (dry - wet) > 0.05f ? (r.output[ch][i] - wet) / (dry - wet) : -1.0f;
        };

        for (int ch = 0; ch < 2; ++ch)
        {
            for (size_t k = 0; k < 480; ++k)
            {
                const float in = dryWeight (ch, on + k), out = dryWeight (ch, off + k);
                if (in >= 0.0f)
                    ASSERT_NEAR (in, (k + 1) / 480.0f, 1e-3f) << k;
                if (out >= 0.0f)
                    ASSERT_NEAR (out, 1.0f - (k + 1) / 480.0f, 1e-3f) << k;
            }
            // After the fade the output is the input, delayed by exactly the reported latency...
            for (size_t i = on + 481; i < off; ++i)
                ASSERT_EQ (r.output[ch][i], r.input[ch][i - (size_t) latency]) << i;
            // ...and back from bypass it is the processed signal, untouched.
            for (size_t i = off + 481; i < r.output[ch].size(); ++i)
                ASSERT_EQ (r.output[ch][i], ref.output[ch][i]) << i;
        }
    }
}

TEST (Listening, TheLastEditorToCloseEndsDeltaAndCodecOnly)
{
    struct Case
    {
        int listen, afterLastClose;
    };
    for (const Case c : { Case { 2, 0 }, Case { 3, 0 }, Case { 1, 1 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (c.listen);
        PelorbankAudioProcessor p;
        p.editorOpened();
        p.editorOpened();
        p.setListenMode (c.listen);
        p.editorClosed();
        EXPECT_EQ (p.listenMode(), c.listen);
        p.editorClosed();
        EXPECT_EQ (p.listenMode(), c.afterLastClose);
        EXPECT_EQ (p.openEditorCount.load(), 0);
        // The tree holds it at once, outside the undo history.
        EXPECT_EQ ((int) p.parameters.state.getChildWithProperty ("id", "listen").getProperty ("value"),
                   c.afterLastClose);
        EXPECT_FALSE (p.undoManager.canUndo());
    }
}

// A programme the limiter leaves alone at every drive of the move, so that
// "Delta" should stay silent throughout: what it plays is the residue of the
// drive gain it divides by against the gain the programme was driven with.
TEST (Listening, DeltaStaysSilentWhileDriveMoves)
{
    struct Move
    {
        const char* name;
        int blocksPerStep; // 512-sample blocks between parameter changes
        float stepDb;
    };
    const Move moves[] = { { "a jump of 12 dB", 1, 12.0f }, { "a drag over 12 blocks", 1, 1.0f }, { "a slow drag", 8, 0.25f } };
    const Programme programme { 0.1f, 0.0f }; // peaks at 0.1
    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.name);
        auto p = std::make_unique<PelorbankAudioProcessor>();
        setPlain (*p, "contain", 0.0f);
        p->prepareToPlay (48000.0, 512);
        setPlain (*p, "listen", 2.0f);
        Runner r (*p);
        r.runProgramme (24000, programme);

        const size_t start = r.output[0].size();
        for (float drive = 0.0f; drive < 12.0f;)
        {
            drive = std::min (12.0f, drive + move.stepDb);
            setPlain (*p, "drive", drive);
            r.runProgramme (512 * move.blocksPerStep, programme);
        }
        r.runProgramme (24000, programme);

        float residue = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = start; i < r.output[ch].size(); ++i)
                residue = std::max (residue, std::abs (r.output[ch][i]));
        EXPECT_LT (20.0 * std::log10 (std::max (residue, 1.0e-12f) / 0.1f), -100.0) << "dB under the programme's peak";
    }
}
