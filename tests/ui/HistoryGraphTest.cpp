/*
 * Checks the live history graph that LiveLayer draws into a LiveRig's canvas, where the canvas
 * holds a background image, a live image and a drawing form, and the probe exposes the layer's
 * ring image, columns and scroll. Some tests feed frames tick by tick and then compare the graph
 * rectangle with a rig given the same history in one push and set to the same scroll position.
 * Others check the eight-bit composite against a float source-over blend, and check that the
 * faster drawing forms and LiveLayer::blendSpan give the same bytes as the plain form. The rest
 * read single pixels to check silence, the 15 dB curtain limit, the glow and the trailing drawn
 * edge.
 */
#include "support/DrawingForms.h"
#include "support/ImageCompare.h"
#include "support/LiveRig.h"

#include "ui/ColourScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelorbank::processor;

using pelorbank::ui::LiveInputs;
using pelorbank::ui::LiveLayer;

namespace
{
// Compares the graph rectangles of two live images; reports the first difference.
::testing::AssertionResult sameGraph (const LiveRig& a, const LiveRig& b)
{
    const auto r = a.probe.graphRect();
    // Only pixels inside the graph rectangle of rig a are counted, so differences in the rest of
    // the canvas never fail the check; the same rectangle is used for both rigs.
    const auto [differing, first] = imagecompare::differingPixels (a.canvas.live, b.canvas.live, r);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    // The message gives the count and the colours of the first differing pixel from both live
    // images, so a failure shows how far apart the two images are.
    return ::testing::AssertionFailure() << differing << " pixels differ, first at " << first.x << ", " << first.y
                                         << " (" << a.canvas.live.getPixelAt (first.x, first.y).toDisplayString (true)
                                         << " against " << b.canvas.live.getPixelAt (first.x, first.y).toDisplayString (true) << ")";
}

// The same history drawn in one go, scrolled to where the running layer is.
::testing::AssertionResult matchesFromScratch (LiveRig& running, const std::vector<MeterFrame>& history, float scale)
{
    // Takes the same scale and reduced-effects flag as the running rig, and then copies its
    // inputs, so style and target match too.
    LiveRig scratch (scale, running.inputs.reducedVisualEffects);
    scratch.setInputs (running.inputs);
    scratch.push (history);
    // After one push the scratch rig would sit at its own scroll position, so it is moved to the
    // running rig's position before it renders, or the two would show different windows of
    // history.
    scratch.probe.scrollPosition() = running.probe.scrollPosition();
    scratch.layer.render (scratch.canvas);
    return sameGraph (running, scratch);
}
} // namespace

TEST (HistoryGraph, FrameByFrameIsPixelForPixelTheGraphDrawnFromScratchAcrossAScrollJump)
{
    // 1.5 adds a fractional scale, where columns do not map one to one onto pixels.
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        LiveRig running (scale);
        std::vector<MeterFrame> history;
        long produced = 0;
        // Holds the fraction of a frame not yet produced, so frame counts per tick can vary while
        // the average rate stays exact.
        double owed = 0.0;
        const auto tick = [&]
        {
            // 187.5 / 60 = 3.125 frames per tick. Traced: 3 frames and 0.125 owed, then 3 and
            // 0.25, and so on until the eighth tick reaches 4.0 and emits 4. That gives 25 frames
            // every 8 ticks, and 3.125 is exact in binary, so it never drifts.
            owed += 187.5 / 60.0;
            std::vector<MeterFrame> frames;
            for (; owed >= 1.0; owed -= 1.0)
                frames.push_back (programmeFrame (produced++));
            // history holds every frame the running rig has been given, in order, and the scratch
            // rig is rebuilt from it.
            history.insert (history.end(), frames.begin(), frames.end());
            running.tick (frames);
        };

        // Long enough for the ring image and the glow grid's slots to wrap.
        for (int i = 0; i < 850; ++i)
            tick();
        // 850 ticks give 2656 frames.
        EXPECT_TRUE (matchesFromScratch (running, history, scale)) << "scale " << scale << ", steady scroll";

        // A stalled window catches up with a burst: the scroll jumps.
        const auto burst = programme (produced, 1500);
        // Keeps frame indices continuous with the 1500 frames just made.
        produced += 1500;
        history.insert (history.end(), burst.begin(), burst.end());
        // All 1500 frames arrive in a single tick.
        running.tick (burst);
        EXPECT_TRUE (matchesFromScratch (running, history, scale)) << "scale " << scale << ", right after the jump";

        for (int i = 0; i < 97; ++i)
            tick();
        EXPECT_TRUE (matchesFromScratch (running, history, scale)) << "scale " << scale << ", gliding after the jump";
    }
}

TEST (HistoryGraph, EightBitCompositionStaysWithinOneStepOfTheFloatBlend)
{
    LiveRig rig (1.0f, true);
    auto quiet = rig.inputs;
    // A NaN target loudness goes in as the target for this test.
    quiet.targetLoudness = std::numeric_limits<float>::quiet_NaN();
    rig.setInputs (quiet);
    // 3000 silent frames, then six seconds of advance, so the graph settles before its ring is
    // overwritten below.
    rig.push (std::vector<MeterFrame> (3000, liveFrame (-200.0f)));
    for (int i = 0; i < 60; ++i)
        rig.layer.advance (0.1);
    rig.layer.render (rig.canvas);

    // Known ring pixels over known background pixels, clear of the reference
    // line and of the newest columns, which the next render draws again.
    const auto graph = rig.probe.graphRect();
    const int ringWidth = rig.probe.ringWidth();
    // The ring column drawn at the left edge of the graph. For example, with right column 5000 and
    // a graph 800 wide it is 4201.
    const auto firstShown = rig.probe.rightColumn() - graph.getWidth() + 1;
    auto& ring = rig.probe.ringImage();
    juce::Random random (7);
    for (int row = 20; row < graph.getHeight(); ++row)
        for (int x = 0; x < graph.getWidth() - 10; ++x)
        {
            // (x*7 + row*13) & 255 runs through every alpha from 0 to 255 across the grid.
            const auto alpha = static_cast<std::uint32_t> ((x * 7 + row * 13) & 255);
            std::uint32_t px = alpha << 24;
            for (int shift : { 0, 8, 16 })
                px |= static_cast<std::uint32_t> (random.nextInt (static_cast<int> (alpha) + 1)) << shift;
            const auto column = firstShown + x;
            // The double modulo keeps the slot non-negative for negative columns. For example,
            // column -3 with ring width 100 gives ((-3 % 100) + 100) % 100 = 97.
            ring[static_cast<size_t> (row) * static_cast<size_t> (ringWidth) + static_cast<size_t> (((column % ringWidth) + ringWidth) % ringWidth)] = px;
            // Opaque random backgrounds, so every destination channel takes part in the blend.
            rig.canvas.background.setPixelAt (graph.getX() + x, graph.getY() + row,
                                              juce::Colour (static_cast<juce::uint32> (0xff000000u | static_cast<juce::uint32> (random.nextInt (0x1000000)))));
        }
    // This render composites the planted ring pixels over the planted background.
    rig.layer.render (rig.canvas);

    int worst = 0;
    for (int row = 20; row < graph.getHeight(); ++row)
        for (int x = 0; x < graph.getWidth() - 10; ++x)
        {
            const auto column = firstShown + x;
            const auto src = ring[static_cast<size_t> (row) * static_cast<size_t> (ringWidth) + static_cast<size_t> (((column % ringWidth) + ringWidth) % ringWidth)];
            const auto dst = rig.canvas.background.getPixelAt (graph.getX() + x, graph.getY() + row).getARGB();
            const auto out = rig.canvas.live.getPixelAt (graph.getX() + x, graph.getY() + row).getARGB();
            // The fraction of the destination that premultiplied source-over keeps: 1 -
            // srcAlpha/255.
            const double keep = (255.0 - static_cast<double> (src >> 24)) / 255.0;
            for (int shift : { 0, 8, 16, 24 })
            {
                // Source plus destination times keep, for each of the four channels including
                // alpha.
                const double expected = static_cast<double> ((src >> shift) & 255u) + static_cast<double> ((dst >> shift) & 255u) * keep;
                // The 1e-9 stops an exact difference such as 1.0000000001 from rounding up to 2. A
                // difference of 0.5 counts as 1, and 1.2 counts as 2.
                worst = std::max (worst, static_cast<int> (std::ceil (std::abs (static_cast<double> ((out >> shift) & 255u) - expected) - 1.0e-9)));
            }
        }
    EXPECT_LE (worst, 1);
}

// The graph's shortcuts and lanes against the plain drawing, in every drawing form.
class HistoryGraphForms : public pelorbank::test::InDrawingForm<>
{
};

// One instance per drawing form, each named by drawingFormName.
INSTANTIATE_TEST_SUITE_P (Forms, HistoryGraphForms, pelorbank::test::drawingForms(), pelorbank::test::drawingFormName);

TEST_P (HistoryGraphForms, ShortcutsDrawTheSamePixelsAsDrawingEveryPixel)
{
    // Rows known in advance and columns whose glow kept its values, against
    // every pixel of every redrawn column worked out in full; across styles,
    // scales, a burst and the glow switched off.
    struct Case { float scale; int style; bool reduced; };
    // Covers styles 0, 1 and 2, integer and fractional scales, and a case with reduced visual
    // effects.
    for (const auto& c : { Case { 1.0f, 1, false }, Case { 1.5f, 0, false }, Case { 2.0f, 2, false }, Case { 1.37f, 1, true } })
    {
        LiveRig quick (c.scale, c.reduced), full (c.scale, c.reduced);
        quick.canvas.drawing = form();
        // The rig set to the plain form is the reference; the other rig uses the form under test.
        full.canvas.drawing = pelorbank::ui::render::Form::plain;
        for (auto* rig : { &quick, &full })
        {
            auto in = rig->inputs;
            in.style = c.style;
            rig->setInputs (in);
        }
        long produced = 0;
        for (int i = 0; i < 400; ++i)
        {
            // 3 frames, or 4 when i is a multiple of 3, with a 900-frame burst at tick 250.
            const int count = i == 250 ? 900 : 3 + (i % 3 == 0 ? 1 : 0);
            const auto frames = programme (produced, count);
            produced += count;
            quick.tick (frames);
            full.tick (frames);
            // Checked every 50 ticks and again right after the burst.
            if (i % 50 == 49 || i == 250)
                ASSERT_TRUE (sameGraph (quick, full)) << "scale " << c.scale << ", tick " << i;
        }
    }
}

TEST_P (HistoryGraphForms, ColumnsPaintedEightAtOnceMatchColumnByColumn)
{
    // The ring itself compared, shown or not: painted from scratch on each
    // resize and as it scrolls, through history that starts mid-graph,
    // silence, a curtain at its deepest, bursts and the ring's wrap.
    const auto stream = [] (long i)
    {
        // In every 1400 frames, the first 200 are silent and the next 220 hold a heavy frame (20
        // as its second argument); the rest are programme.
        if (i % 1400 < 200)
            return liveFrame (-200.0f);
        if (i % 1400 < 420)
            return liveFrame (-1.0f, 20.0f, -8.0f, 12.0f, -3.0f);
        return programmeFrame (i);
    };
    struct Case { float scale; int style; bool reduced; };
    for (const auto& c : { Case { 1.0f, 1, false }, Case { 1.5f, 0, false }, Case { 2.0f, 2, false }, Case { 1.37f, 1, true } })
    {
        LiveRig blocks (c.scale, c.reduced), columns (c.scale, c.reduced);
        blocks.canvas.drawing = form();
        columns.canvas.drawing = pelorbank::ui::render::Form::plain;
        for (auto* rig : { &blocks, &columns })
        {
            auto in = rig->inputs;
            in.style = c.style;
            rig->setInputs (in);
        }
        long produced = 0;
        for (int i = 0; i < 360; ++i)
        {
            // 3 frames per tick, 40 on every ninetieth tick, and 1200 at tick 200.
            const int count = i == 200 ? 1200 : i % 90 == 89 ? 40 : 3;
            std::vector<MeterFrame> frames;
            for (int k = 0; k < count; ++k)
                frames.push_back (stream (produced++));
            // The resize runs before the tick and repaints the ring from scratch in both rigs.
            if (i == 120 || i == 300)
                for (auto* rig : { &blocks, &columns })
                    rig->layer.resize (rig->canvas);
            blocks.tick (frames);
            columns.tick (frames);
            if (i % 30 == 29 || i == 120 || i == 200 || i == 300)
            {
                // The whole ring is compared, so columns outside the graph must match as well.
                ASSERT_TRUE (blocks.probe.ringImage() == columns.probe.ringImage()) << "scale " << c.scale << ", tick " << i;
                ASSERT_TRUE (sameGraph (blocks, columns)) << "scale " << c.scale << ", tick " << i;
            }
        }
    }
}

TEST_P (HistoryGraphForms, WideAndNarrowBlendsGiveThePixelByPixelBytes)
{
    // Runs of opaque, empty and translucent ring pixels of every length, so
    // that each shortcut meets each lane width and the tails.
    juce::Random random (11);
    std::vector<std::uint32_t> src, dst;
    // Stops at the first run that reaches 4000 pixels, so the size can be up to 18 past it, and n
    // takes the real size.
    while (src.size() < 4000)
    {
        // 0 gives opaque runs and 1 gives empty runs, whose channels are then 0 as well; 2 gives
        // translucent runs of random alpha.
        const int kind = random.nextInt (3);
        const int run = 1 + random.nextInt (19);
        for (int i = 0; i < run; ++i)
        {
            const auto alpha = kind == 0 ? 255u : kind == 1 ? 0u : static_cast<std::uint32_t> (random.nextInt (256));
            std::uint32_t px = alpha << 24;
            for (int shift : { 0, 8, 16 })
                px |= static_cast<std::uint32_t> (random.nextInt (static_cast<int> (alpha) + 1)) << shift;
            src.push_back (px);
            // Any 32-bit value, alpha included.
            dst.push_back (static_cast<std::uint32_t> (random.nextInt()));
        }
    }
    const int n = static_cast<int> (src.size());
    using pelorbank::ui::render::Form;
    std::vector<std::uint32_t> single (src.size()), spans (src.size());
    {
        // The plain form holds only inside this block, so the single-pixel reference is built in
        // plain form and the span calls below run after it ends.
        const pelorbank::ui::render::UseForm plain (Form::plain);
        for (int i = 0; i < n; ++i)
            LiveLayer::blendSpan (src.data() + i, dst.data() + i, single.data() + i, 1);
    }
    // The offsets shift where each span starts, and the lengths 7, 13 and 100 leave tails shorter
    // than a lane as well as full runs.
    for (const int start : { 0, 1, 3, 5 })
        for (const int length : { n - start, 7, 13, 100 })
        {
            // Reset between runs, so one run cannot pass on another's output.
            std::fill (spans.begin(), spans.end(), 0u);
            LiveLayer::blendSpan (src.data() + start, dst.data() + start, spans.data() + start, length);
            for (int i = start; i < start + length; ++i)
                ASSERT_EQ (spans[static_cast<size_t> (i)], single[static_cast<size_t> (i)]) << "pixel " << i;
        }
}

TEST (HistoryGraph, SilenceLeavesOnlyTheTopLineAndTheCurtainStopsAtFifteenDb)
{
    // Silence: below the glow of the top line the graph is the background.
    LiveRig silent (1.0f);
    // 2000 silent frames, then 40 idle ticks of 0.1 s, let the graph settle.
    silent.tick (std::vector<MeterFrame> (2000, liveFrame (-200.0f)), 0.1);
    for (int i = 0; i < 40; ++i)
        silent.tick ({}, 0.1);
    for (const auto& p : { juce::Point<float> (400.0f, 300.0f), juce::Point<float> (700.0f, 520.0f), juce::Point<float> (100.0f, 150.0f) })
        EXPECT_EQ (silent.live (p.x, p.y), silent.background (p.x, p.y)) << p.toString();

    // 20 dB draws exactly what 15 dB draws: a curtain down to y 208.
    LiveRig fifteen (1.0f), twenty (1.0f);
    for (auto* rig : { &fifteen, &twenty })
    {
        // The second argument is 15 for one rig and 20 for the other.
        rig->tick (std::vector<MeterFrame> (2000, liveFrame (-20.0f, rig == &fifteen ? 15.0f : 20.0f)), 0.1);
        for (int i = 0; i < 40; ++i)
            rig->tick ({}, 0.1);
    }
    // The two graphs match, so anything above 15 is drawn as 15.
    EXPECT_TRUE (sameGraph (fifteen, twenty));
    const auto deep = pelorbank::ui::gainReductionColour (15.0f);
    // y 205 lies just above the curtain edge at 208, and its colour must be within 3 of the colour
    // for 15 dB in red and blue.
    const auto inCurtain = fifteen.live (400.0f, 205.0f);
    EXPECT_NEAR (inCurtain.getRed(), deep.getRed(), 3);
    EXPECT_NEAR (inCurtain.getBlue(), deep.getBlue(), 3);
    // y 212 lies past the edge and must differ.
    EXPECT_NE (fifteen.live (400.0f, 212.0f).getARGB(), inCurtain.getARGB());
}

TEST (HistoryGraph, GlowShowsUnderTheCurtainUnlessVisualEffectsAreReduced)
{
    // 6 dB hangs the curtain to y 146.3; the glow reaches below it.
    LiveRig glowing (1.0f), plain (1.0f, true);
    for (auto* rig : { &glowing, &plain })
    {
        rig->tick (std::vector<MeterFrame> (2000, liveFrame (-200.0f, 6.0f)), 0.1);
        for (int i = 0; i < 40; ++i)
            rig->tick ({}, 0.1);
    }
    // y 150 is below the curtain edge at 146.3.
    const auto glow = glowing.live (400.0f, 150.0f);
    const auto ground = glowing.background (400.0f, 150.0f);
    EXPECT_GT (glow.getRed() - ground.getRed(), 10) << "a warm haze under the curtain";
    // Warmer than the background: red rises more than blue.
    EXPECT_GT (glow.getRed() - glow.getBlue(), ground.getRed() - ground.getBlue());
    // With reduced effects the same point is plain background.
    EXPECT_EQ (plain.live (400.0f, 150.0f), plain.background (400.0f, 150.0f));
    EXPECT_EQ (glowing.live (400.0f, 300.0f), glowing.background (400.0f, 300.0f)) << "far below, no glow";
}

TEST (HistoryGraph, DrawnEdgeTrailsTheCompleteEdgeAndMissingHistoryStaysBackground)
{
    // 0.75 and 1.6 add scales below 1 and fractional scales.
    for (const float scale : { 0.75f, 1.0f, 1.6f, 2.0f })
    {
        LiveRig rig (scale);
        rig.tick (programme (0, 300), 0.1);
        for (int i = 0; i < 60; ++i) // the burst's lag wears off
            rig.tick ({}, 0.1);
        // Frames 300 to 304 arrive one per tick, continuing the earlier sequence.
        for (int i = 0; i < 5; ++i)
            rig.tick (programme (300 + i, 1));
        const int m = rig.probe.glowStep();
        // The drawn edge trails the last complete column by glowStep columns. For example, last
        // complete 304 and glow step 4 give a next column of 301.
        EXPECT_EQ (rig.probe.nextColumn(), rig.layer.lastCompleteColumn() - m + 1) << scale;

        // 305 entries fill about a third of the graph: the left of it is background.
        EXPECT_EQ (rig.live (100.0f, 300.0f), rig.background (100.0f, 300.0f)) << scale;
        // The right of the graph holds the 305 entries and differs from the background.
        EXPECT_NE (rig.live (700.0f, 300.0f), rig.background (700.0f, 300.0f)) << scale;
    }
}
