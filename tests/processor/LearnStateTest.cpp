#include "processor/LearnState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace pelorbank::processor;

namespace
{
// A programme whose readings at a drive (and window number) are known.
using Model = std::function<LearnReadings (double drive, int window)>;

struct Search
{
    std::vector<double> drivesMeasured; // every window judged, quiet ones included
    LearnOutcome outcome = LearnOutcome::measureAgain;
    double finalDrive = 0.0;
    LearnState state;
};

Search runSearch (int kind, double target, double startDrive, const Model& model, int maxWindows = 40)
{
    Search s;
    s.state.reset (kind, target, startDrive);
    double drive = startDrive;
    for (int w = 0; w < maxWindows; ++w)
    {
        s.drivesMeasured.push_back (drive);
        const auto decision = s.state.evaluate (model (drive, w));
        drive = decision.drive;
        if (decision.outcome != LearnOutcome::measureAgain)
        {
            s.outcome = decision.outcome;
            break;
        }
    }
    s.finalDrive = drive;
    return s;
}

// Integrated loudness: the input at -20 LUFS, the output `gainedAt` (drive) above it.
Model integrated (std::function<double (double)> gainedAt)
{
    return [gainedAt] (double drive, int) {
        LearnReadings r;
        r.inputLufs = -20.0;
        r.outputLufs = -20.0 + gainedAt (drive);
        return r;
    };
}
} // namespace

TEST (LearnSearch, MovesAndStopsAsTheMeasurementsSay)
{
    struct Case
    {
        const char* name;
        int kind;
        double target, start;
        Model model;
        std::vector<double> drives; // the drives measured, in order
        LearnOutcome outcome;
        double finalDrive;
    };
    const Case cases[] = {
        // First move from the expected slope, 4 / 0.8 = 5 dB; then the fitted slope of 1 lands on the target.
        { "first move then fit", 1, -10.0, 0.0, integrated ([] (double d) { return 6.0 + d; }),
          { 0.0, 5.0, 4.0 }, LearnOutcome::reached, 4.0 },
        // A fitted slope of 3 is held to 1.2: (10 - 13.5) / 1.2 + 12.5.
        { "steep slope clamped", 1, -10.0, 10.0, integrated ([] (double d) { return 6.0 + 3.0 * (d - 10.0); }),
          { 10.0, 15.0, 12.5 - 3.5 / 1.2 }, LearnOutcome::measureAgain, 0.0 },
        // An inverted slope is held to 0.15, and the move to 12 dB.
        { "inverted slope, step limit", 1, -10.0, 0.0, integrated ([] (double d) { return 6.0 - d; }),
          { 0.0, 5.0, 17.0 }, LearnOutcome::measureAgain, 0.0 },
        // Nothing helps: the drive runs into the top of its range, then gives up at the best drive seen.
        { "no progress", 1, -10.0, 0.0, integrated ([] (double) { return 6.0; }),
          { 0.0, 5.0, 17.0, 29.0, 30.0 }, LearnOutcome::gaveUp, 0.0 },
        { "reached at once", 1, -14.0, 3.0, integrated ([] (double d) { return 3.0 + d; }),
          { 3.0 }, LearnOutcome::reached, 3.0 },
        // Short-term max: the largest short-term loudness against the input.
        { "short-term max", 2, -8.0, 0.0,
          [] (double d, int) {
              LearnReadings r;
              r.inputLufs = -20.0;
              r.outputLufs = -18.0 + d;
              r.peakShortTermLufs = -14.0 + d;
              return r;
          },
          { 0.0, 7.5, 6.0 }, LearnOutcome::reached, 6.0 },
        // PLR: more drive, less ratio; slope -0.8 first, then the fitted -0.5.
        { "PLR", 3, 8.0, 0.0,
          [] (double d, int) {
              LearnReadings r;
              r.inputLufs = -20.0;
              r.outputLufs = -15.0 + d;
              r.outputTruePeakDb = r.outputLufs + 14.0 - 0.5 * d;
              return r;
          },
          { 0.0, 7.5, 12.0 }, LearnOutcome::reached, 12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = runSearch (c.kind, c.target, c.start, c.model, (int) c.drives.size());
        ASSERT_EQ (s.drivesMeasured.size(), c.drives.size());
        for (size_t i = 0; i < c.drives.size(); ++i)
            EXPECT_NEAR (s.drivesMeasured[i], c.drives[i], 1e-9) << i;
        EXPECT_EQ (s.outcome, c.outcome);
        if (c.outcome != LearnOutcome::measureAgain)
            EXPECT_NEAR (s.finalDrive, c.finalDrive, 1e-9);
    }
}

TEST (LearnSearch, GivesUpAfterNineWindowsAtTheBestDrive)
{
    // Readings that jump 2 dB from window to window never settle within 0.25.
    const auto jumpy = [] (double d, int w) {
        LearnReadings r;
        r.inputLufs = -20.0;
        r.outputLufs = -14.0 + 0.8 * d + (w % 2 == 1 ? 2.0 : -2.0);
        return r;
    };
    const auto s = runSearch (1, -10.0, 0.0, jumpy);
    EXPECT_EQ (s.outcome, LearnOutcome::gaveUp);
    EXPECT_EQ (s.drivesMeasured.size(), 9u);
    EXPECT_EQ (s.state.count, 9);

    double bestError = 1e9, bestDrive = -1.0;
    for (size_t w = 0; w < s.drivesMeasured.size(); ++w)
    {
        const auto r = jumpy (s.drivesMeasured[w], (int) w);
        const double error = 10.0 - (r.outputLufs - r.inputLufs);
        if (std::abs (error) < std::abs (bestError))
            bestError = error, bestDrive = s.drivesMeasured[w];
    }
    EXPECT_EQ (s.finalDrive, bestDrive);
    for (size_t w = 1; w + 1 < s.drivesMeasured.size(); ++w)
        EXPECT_LE (std::abs (s.drivesMeasured[w] - s.drivesMeasured[w - 1]), 12.0);
}

TEST (LearnSearch, QuietOrUnmeasuredWindowsAreMeasuredAgainAtTheSameDrive)
{
    LearnState state;
    state.reset (1, -10.0, 4.0);

    LearnReadings quietInput;
    quietInput.inputLufs = -75.0;
    quietInput.outputLufs = -60.0;
    LearnReadings nothing; // every readout at its no-value sentinel

    for (const auto& window : { quietInput, nothing, nothing })
    {
        const auto d = state.evaluate (window);
        EXPECT_EQ (d.outcome, LearnOutcome::measureAgain);
        EXPECT_EQ (d.drive, 4.0);
    }
    EXPECT_EQ (state.count, 0);
    EXPECT_TRUE (state.results.empty());
    EXPECT_EQ (state.candidates, std::vector<double> { 4.0 });

    // A short-term or true-peak search cannot judge a window without its reading.
    for (int kind : { 2, 3 })
    {
        state.reset (kind, kind == 2 ? -8.0 : 8.0, 4.0);
        LearnReadings loud;
        loud.inputLufs = -20.0;
        loud.outputLufs = -14.0;
        const auto d = state.evaluate (loud);
        EXPECT_EQ (d.outcome, LearnOutcome::measureAgain) << kind;
        EXPECT_EQ (d.drive, 4.0) << kind;
        EXPECT_EQ (state.count, 0) << kind;
    }

    // Then a real window: the search starts as if the quiet ones never were.
    state.reset (1, -10.0, 0.0);
    state.evaluate (nothing);
    LearnReadings loud;
    loud.inputLufs = -20.0;
    loud.outputLufs = -14.0;
    EXPECT_DOUBLE_EQ (state.evaluate (loud).drive, 5.0);
}
