/*
 * Tests the overlays the live layer paints over its graph: gain-reduction peak tags, the target,
 * reference and codec lines, the short-term loudness trace, and the bypass pill against the Delta
 * card. PeakRig builds on LiveRig. It sets the inputs, feeds 2000 quiet frames with chosen peaks
 * in one tick, then settles with 60 empty ticks. Its tags() maps each tag's x back to an entry
 * index. Pixel checks read rig.live at points given in window units.
 */
#include "support/LiveRig.h"

#include "ui/ColourScale.h"
#include "ui/paint/LivePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace pelorbank::processor;

namespace palette = pelorbank::ui::palette;
using pelorbank::ui::LiveLayer;

namespace
{
// A NaN target turns the target line off, as the target-off check further on relies on.
constexpr float noTarget = std::numeric_limits<float>::quiet_NaN();

bool close (juce::Colour a, juce::Colour b, int tolerance)
{
    // Compares red, green and blue each within the tolerance and ignores alpha.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

struct Peak
{
    long index;
    float reduction;
    float unit;
};

// 2000 quiet entries with the given gain-reduction peaks, scrolled to rest at scale 1.
struct PeakRig : LiveRig
{
    // By default the short-term reading is -200, bypass is off and the listen mode is 0.
    explicit PeakRig (std::initializer_list<Peak> peaks, float shortTerm = -200.0f, bool bypass = false, int listen = 0)
        : LiveRig (1.0f)
    {
        auto in = inputs;
        in.targetLoudness = noTarget;
        in.bypassed = bypass;
        in.listenMode = listen;
        setInputs (in);
        // Every entry starts quiet, and each peak replaces the entry at its index.
        std::vector<MeterFrame> frames (2000, liveFrame (-200.0f, 0.0f, shortTerm));
        for (const auto& p : peaks)
            frames[static_cast<size_t> (p.index)] = liveFrame (-200.0f, p.reduction, shortTerm, p.unit);
        tick (frames, 0.1);
        settle();
    }

    void settle()
    {
        // Sixty empty ticks let the view scroll to rest after the frames arrive.
        for (int i = 0; i < 60; ++i)
            tick ({}, 0.1);
    }

    std::map<long, float> tags() const
    {
        LiveLayer::PeakTags found;
        const int n = layer.findGainReductionPeaks (found);
        std::map<long, float> byIndex;
        // e is the entry count up to the view's right edge; it is zero while the history is empty.
        const double e = static_cast<double> (probe.layer.newest() >= 0 ? rightEdgeEntries() : 0.0);
        for (int i = 0; i < n; ++i)
        {
            // Back from x to the entry index: x = 788 - ((e - 1 - k) / 937) x 760.
            const double k = e - 1.0 - (788.0 - found[static_cast<size_t> (i)].x) / 760.0 * 937.0;
            // Rounding to the nearest index makes the keys comparable with the case's entry
            // indices.
            byIndex[std::lround (k)] = found[static_cast<size_t> (i)].gainReduction;
        }
        return byIndex;
    }

    double rightEdgeEntries() const
    {
        LiveLayerProbe p { const_cast<LiveLayer&> (layer) };
        // (rightColumn + 1) x entriesPerColumn entries lie up to and including the rightmost
        // column.
        return static_cast<double> (p.rightColumn() + 1) * p.entriesPerColumn();
    }
};
} // namespace

TEST (GraphOverlays, PeakTagsGoOnTheFirstDeepestPeaksOfTheirNeighbourhood)
{
    struct Case
    {
        const char* what;
        std::initializer_list<Peak> peaks;
        std::map<long, float> expected;
    };
    const Case cases[] = {
        { "under 2 dB", { { 1500, 1.9f, 0.0f } }, {} },
        { "2 dB with the unit 1 dB under it", { { 1500, 2.0f, 1.0f } }, { { 1500, 2.0f } } },
        { "the unit too close", { { 1500, 2.0f, 1.5f } }, {} },
        { "equal peaks 50 apart: the earlier", { { 1500, 5.0f, 0.0f }, { 1550, 5.0f, 0.0f } }, { { 1500, 5.0f } } },
        { "a deeper one within 70 wins", { { 1500, 5.0f, 0.0f }, { 1560, 6.0f, 0.0f } }, { { 1560, 6.0f } } },
        { "80 apart: both", { { 1500, 5.0f, 0.0f }, { 1580, 6.0f, 0.0f } }, { { 1500, 5.0f }, { 1580, 6.0f } } },
        { "five: the four deepest",
          { { 1200, 3.0f, 0.0f }, { 1350, 7.0f, 0.0f }, { 1500, 4.0f, 0.0f }, { 1650, 6.0f, 0.0f }, { 1800, 5.0f, 0.0f } },
          { { 1350, 7.0f }, { 1500, 4.0f }, { 1650, 6.0f }, { 1800, 5.0f } } },
        { "out of view", { { 500, 9.0f, 0.0f } }, {} },
    };
    for (const auto& c : cases)
    {
        // Each case builds its own rig, so no history carries over between cases.
        PeakRig rig (c.peaks);
        EXPECT_EQ (rig.tags(), c.expected) << c.what;
    }

    PeakRig rig ({ { 1500, 9.0f, 0.0f }, { 1700, 4.0f, 0.0f } });
    LiveLayer::PeakTags found;
    ASSERT_EQ (rig.layer.findGainReductionPeaks (found), 2);
    EXPECT_FLOAT_EQ (found[0].gainReduction, 9.0f) << "deepest first";
    // For 9 dB: 168 x sqrt(9/15) is about 130.1, so 40 + 130.1 rounds to 170, and adding 5 gives y
    // 175.
    EXPECT_FLOAT_EQ (found[0].y, std::round (40.0f + 168.0f * std::sqrt (9.0f / 15.0f)) + 5.0f);
}

TEST (GraphOverlays, PeakTagsStayInsideTheGraph)
{
    // One peak at the left edge of the view, one at the right.
    PeakRig probeRig ({});
    const double e = probeRig.rightEdgeEntries();
    // Both peaks sit 3 entries inside the view: e - 937.5 is its left edge and e its right.
    const long leftmost = static_cast<long> (std::floor (e - 937.5)) + 3;
    const long rightmost = static_cast<long> (std::floor (e)) - 3;
    PeakRig rig ({ { leftmost, 8.0f, 0.0f }, { rightmost, 8.0f, 0.0f } });
    ASSERT_EQ (rig.tags().size(), 2u);

    // For 8 dB: 168 x sqrt(8/15) is about 122.7, so 40 + 122.7 rounds to 163, and adding 5 gives y
    // 168.
    const float top = std::round (40.0f + 168.0f * std::sqrt (8.0f / 15.0f)) + 5.0f;
    // The tag's fill is the gain-reduction colour for 8 dB, mixed 12 % toward white.
    const auto fill = pelorbank::ui::mixColour (pelorbank::ui::gainReductionColour (8.0f), palette::opaque (palette::white), 0.12f);
    EXPECT_EQ (rig.live (31.0f, top + 8.0f), fill) << "starts at x 30";
    EXPECT_NE (rig.live (29.0f, top + 8.0f), fill);
    EXPECT_EQ (rig.live (782.0f, top + 8.0f), fill) << "ends at x 784";
    EXPECT_NE (rig.live (784.0f, top + 8.0f), fill);
}

TEST (GraphOverlays, TargetReferenceAndCodecLines)
{
    PeakRig rig ({});
    auto in = rig.inputs;
    in.targetLoudness = -8.0f;
    in.codecMarginActive = true;
    in.effectiveCeilingDb = -2.0f;
    rig.setInputs (in);
    rig.tick ({});

    const auto pink = palette::opaque (palette::pink);
    const auto light = palette::opaque (palette::light);
    // Target -8: y 229, dashes 5 wide every 9 from x 28.
    EXPECT_TRUE (close (rig.live (30.0f, 229.0f), rig.live (30.0f, 231.0f).overlaidWith (pink.withAlpha (static_cast<juce::uint8> (242))), 2));
    // A dash from x 28 is 5 wide, so x 34 falls in the gap before the next dash at 37.
    EXPECT_TRUE (close (rig.live (34.0f, 229.0f), rig.live (34.0f, 231.0f), 2)) << "a gap";
    // Reference line at y 40 and codec dots at y 67, 2 wide every 5.
    EXPECT_GT (rig.live (400.0f, 40.0f).getBrightness(), 0.85f);
    // Codec dots 2 wide every 5: x 28 is lit and x 31 falls between dots.
    EXPECT_GT (rig.live (28.0f, 67.0f).getBrightness(), 0.8f);
    EXPECT_LT (rig.live (31.0f, 67.0f).getBrightness(), 0.5f);
    // The codec tag hangs under the line and ends at x 780.
    EXPECT_EQ (rig.live (775.0f, 75.0f), light);
    EXPECT_NE (rig.live (781.0f, 75.0f), light);

    in.targetLoudness = noTarget;
    in.codecMarginActive = false;
    rig.setInputs (in);
    rig.tick ({});
    EXPECT_TRUE (close (rig.live (30.0f, 229.0f), rig.live (30.0f, 231.0f), 2)) << "target off";
    EXPECT_LT (rig.live (28.0f, 67.0f).getBrightness(), 0.5f) << "codec margin off";
    EXPECT_GT (rig.live (400.0f, 40.0f).getBrightness(), 0.85f) << "the reference line stays";
}

TEST (GraphOverlays, ShortTermTraceBreaksOnQuietReadings)
{
    // -10 LUFS everywhere but a run of -130 around entry 1500.
    LiveRig rig (1.0f);
    auto in = rig.inputs;
    in.targetLoudness = noTarget;
    rig.setInputs (in);
    std::vector<MeterFrame> frames (2000, liveFrame (-200.0f, 0.0f, -10.0f));
    // Entries 1480 to 1519, forty in all, read -130 LUFS.
    for (size_t i = 1480; i < 1520; ++i)
        frames[i] = liveFrame (-200.0f, 0.0f, -130.0f);
    rig.tick (frames, 0.1);
    for (int i = 0; i < 60; ++i)
        rig.tick ({}, 0.1);

    const auto xOf = [&] (double entry)
    {
        // Turns an entry into its column, offsets it from the leftmost visible column, takes the
        // pixel's centre and divides by the scale to get window units.
        const auto column = static_cast<std::int64_t> (std::floor (entry / rig.probe.entriesPerColumn()));
        const auto offset = column - (rig.probe.rightColumn() - rig.probe.graphRect().getWidth() + 1);
        return (static_cast<float> (rig.probe.graphRect().getX() + offset) + 0.5f) / rig.canvas.scale;
    };
    // At 27 pixels per dB, 9 dB below the reference gives y 283.
    const float y = 40.0f + 27.0f * 9.0f; // -10 LUFS under the -1 dB reference
    // Pink here means strong red and blue with weak green.
    const auto isPink = [] (juce::Colour c) { return c.getRed() > 200 && c.getBlue() > 150 && c.getGreen() < 150; };
    EXPECT_TRUE (isPink (rig.live (xOf (1400.0), y)));
    EXPECT_FALSE (isPink (rig.live (xOf (1500.0), y))) << "broken where the reading is below -120";
    EXPECT_TRUE (isPink (rig.live (xOf (1600.0), y)));
}

TEST (GraphOverlays, BypassPillWinsOverTheDeltaCard)
{
    // The four rigs cross bypass on and off with listen mode 0 and 2.
    PeakRig bypassed ({}, -200.0f, true, 0);
    PeakRig both ({}, -200.0f, true, 2);
    PeakRig delta ({}, -200.0f, false, 2);
    PeakRig plain ({}, -200.0f, false, 0);

    const auto light = palette::opaque (palette::light);
    EXPECT_EQ (bypassed.live (408.0f, 276.0f), light) << "the pill";
    EXPECT_EQ (both.live (408.0f, 276.0f), light);
    // At all three points the rig with both on matches the plain bypassed one, so no card shows
    // through.
    for (const auto& p : { juce::Point<float> (190.0f, 330.0f), juce::Point<float> (400.0f, 100.0f), juce::Point<float> (600.0f, 500.0f) })
        EXPECT_EQ (both.live (p.x, p.y), bypassed.live (p.x, p.y)) << p.toString();

    // The veil darkens the graph; the Delta card is opaque grey over it.
    EXPECT_LT (bypassed.live (600.0f, 500.0f).getBrightness(), plain.live (600.0f, 500.0f).getBrightness());
    const auto card = delta.live (190.0f, 330.0f);
    // The card's red and blue each sit within 2 of their expected values.
    EXPECT_NEAR (card.getRed(), 0x14, 2);
    EXPECT_NEAR (card.getBlue(), 0x1C, 2);
    EXPECT_NE (bypassed.live (190.0f, 330.0f), card);
    EXPECT_GT (delta.live (400.0f, 224.0f).getRed(), delta.live (400.0f, 226.0f).getRed()) << "the card's highlight";
}
