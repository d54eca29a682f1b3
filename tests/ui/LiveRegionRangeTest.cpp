// Readings far outside every scale, yet finite, must draw as any reading
// beyond the edge of the scale does: no stray lines, no overflowed numbers.
#include "support/ImageCompare.h"
#include "support/LiveRig.h"

#include "ui/paint/MeterHistoryEntry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace pelorbank::processor;

using pelorbank::ui::MeterHistoryEntry;

namespace
{
// The defaults are ordinary readings. Each case overrides fields in the declared order (level,
// mean square, loudness, reduction), so setting only the fourth field means restating the first
// three.
struct Spike
{
    float level = 0.5f, meanSquare = 0.1f, lufs = -9.0f, gainReduction = 6.0f;
};

// Programme with every 37th frame replaced by the spike.
std::vector<MeterFrame> programmeWithSpikes (const Spike& s)
{
    auto frames = programme (0, 400);
    // Starting at index 5 and stepping by 37 puts spikes at 5, 42, 79 and so on through the 400
    // frames, so spikes land both before and after the region starts showing history.
    for (size_t i = 5; i < frames.size(); i += 37)
    {
        auto& f = frames[i];
        // Every peak field carries the spike, so that no meter fed from a sibling field is left
        // showing the ordinary programme.
        f.outputPeak = f.leftPeak = f.rightPeak = f.truePeakSinceReset = s.level;
        f.meanSquare = f.leftMeanSquare = f.rightMeanSquare = s.meanSquare;
        f.shortTermLufs = f.momentaryLufs = s.lufs;
        f.gainReduction = f.unitReduction = s.gainReduction;
    }
    return frames;
}

void run (LiveRig& rig, const std::vector<MeterFrame>& frames)
{
    // Frames go in three per tick, and the last tick takes what remains. Of 400 frames, that is
    // 133 ticks of three and one tick of one.
    constexpr size_t perTick = 3;
    for (size_t i = 0; i < frames.size(); i += perTick)
        rig.tick ({ frames.begin() + static_cast<long> (i), frames.begin() + static_cast<long> (std::min (frames.size(), i + perTick)) });
}

::testing::AssertionResult sameLiveImage (const LiveRig& a, const LiveRig& b)
{
    // The whole live image is compared, not just the graph, so a stray line anywhere counts.
    const auto [differing, first] = imagecompare::differingPixels (a.canvas.live, b.canvas.live, a.canvas.live.getBounds());
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first at " << first.x << ", " << first.y;
}
} // namespace

TEST (LiveRegionRange, TheLargestFiniteReadingsDrawLikeReadingsFarOffTheScale)
{
    const float cap = MeterHistoryEntry::largestDb;
    struct Case { const char* field; Spike largest, farOff; };
    // Each case pairs a value of `FLT_MAX` in one field with a finite value far beyond the scale
    // in the same field. For loudness and reduction, that second value is the history's own cap.
    const Case cases[] = {
        { "level", { FLT_MAX }, { 1.0e5f } },
        { "mean square", { 0.5f, FLT_MAX }, { 0.5f, 1.0e10f } },
        { "loudness", { 0.5f, 0.1f, FLT_MAX }, { 0.5f, 0.1f, cap } },
        { "reduction", { 0.5f, 0.1f, -9.0f, FLT_MAX }, { 0.5f, 0.1f, -9.0f, cap } },
    };

    // Both scales are run, because pixel snapping differs between them.
    for (const float scale : { 1.0f, 2.0f })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.field) + " at scale " + juce::String (scale));
            LiveRig largest (scale), farOff (scale);
            run (largest, programmeWithSpikes (c.largest));
            run (farOff, programmeWithSpikes (c.farOff));

            // A value of `FLT_MAX` must not overflow to infinity in any meter, nor in the visible
            // reduction maximum.
            for (int m = 0; m < pelorbank::ui::LiveLayer::numMeters; ++m)
                EXPECT_TRUE (std::isfinite (largest.layer.meter (m))) << "meter " << m;
            EXPECT_TRUE (std::isfinite (largest.layer.visibleGainReductionMax()));
            EXPECT_TRUE (sameLiveImage (largest, farOff));
        }
}
