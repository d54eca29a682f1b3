// The two-band pre-limiter's arithmetic: how an excess over the ceiling is
// shared between the low band and the rest, its floor and caps, the equal
// gain and low-only modes, and the link of the low bands.
#include "engine/LimiterEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace pelorbank::engine;

namespace
{
using Shares = LimiterEngine::PreLimitShares;

Shares sharesWith (double balance, double exponent, bool equalGain = false, bool lowOnly = false, double marginDb = 0.0)
{
    Shares s;
    s.balance = balance;
    s.exponent = exponent;
    s.equalGain = equalGain;
    s.lowOnly = lowOnly;
    s.lowOnlyFactor = std::pow (10.0, -marginDb / 20.0);
    return s;
}

TEST (PreLimiterGains, ShareAnExcessAsTheModeSays)
{
    struct Case
    {
        std::string name;
        Shares shares;
        double low, rest; // one channel; the other is silent
        double gl, gr;
    };
    const Shares standard = sharesWith (0.5, 2.0);
    const Case cases[] = {
        // 0.2 over a ceiling of 1, shared 0.16 : 0.04 (in the ratio of the squares).
        { "worked example", standard, 0.8, 0.4, 0.8, 0.9 },
        { "worked example, negative", standard, -0.8, -0.4, 0.8, 0.9 },
        { "under the ceiling", standard, 0.5, 0.4, 1.0, 1.0 },
        { "exactly at the ceiling", standard, 0.6, 0.4, 1.0, 1.0 },
        { "balance 1: the low band takes it all", sharesWith (1.0, 2.0), 0.8, 0.4, 0.75, 1.0 },
        { "balance 0: the rest takes it all", sharesWith (0.0, 2.0), 0.8, 0.4, 1.0, 0.5 },
        { "exponent below 2: the plain ratio", sharesWith (0.5, 1.0), 0.8, 0.4, 1.0 - (0.2 / 1.5) / 0.8, 1.0 - (0.2 * 0.5 / 1.5) / 0.4 },
        { "exponent 5: the fourth power", sharesWith (0.5, 5.0), 0.8, 0.4, 1.0 - (8.0 * 0.2 / 8.5) / 0.8, 1.0 - (0.2 - 8.0 * 0.2 / 8.5) / 0.4 },
        // A low band against the rest: only the rest can give.
        { "low band opposing", standard, -0.5, 1.7, 1.0, 1.5 / 1.7 },
        { "rest opposing", standard, 1.7, -0.5, 1.5 / 1.7, 1.0 },
        // The floor: no band gives up more than 0.9375 of itself.
        { "floor with the low band opposing", standard, -0.5, 30.0, 1.0, 0.0625 },
        { "both capped at 0.9375", standard, 30.0, 0.1, 0.0625, 0.0625 },
        { "low share capped, the rest takes the surplus", standard, 12.0, 0.5, 0.0625, 1.0 - (11.5 - 0.9375 * 12.0) / 0.5 },
        { "equal gain", sharesWith (0.5, 2.0, true), 0.8, 0.4, 1.0 / 1.2, 1.0 / 1.2 },
        // Low only: the low band alone gives, down to what keeps the sum at
        // the ceiling, but no lower than the ceiling (less the margin) over the sum.
        { "low only, no margin", sharesWith (0.5, 2.0, false, true, 0.0), 0.8, 0.4, 1.0 / 1.2, 1.0 },
        { "low only, 6 dB margin", sharesWith (0.5, 2.0, false, true, 6.0), 0.8, 0.4, 0.75, 1.0 },
        { "low only, the rest alone is over", sharesWith (0.5, 2.0, false, true, 6.0), 0.3, 1.2, 1.0, 1.0 },
        { "low only, floor", sharesWith (0.5, 2.0, false, true, 40.0), 30.0, 0.5, 0.0625, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double low[2] = { c.low, 0.0 };
        const double rest[2] = { c.rest, 0.0 };
        double envelope = 0.0, gl[2], gr[2];
        LimiterEngine::preLimitGains (c.shares, low, rest, 1.0, envelope, gl, gr);
        EXPECT_NEAR (gl[0], c.gl, 1e-12);
        EXPECT_NEAR (gr[0], c.gr, 1e-12);
        // Without an envelope, the low bands share the smaller gain; the rests are not linked here.
        EXPECT_EQ (gl[1], gl[0]);
        EXPECT_EQ (gr[1], 1.0);
        EXPECT_EQ (envelope, 0.0);
    }
}

// With an envelope the low bands share max(smaller gain, envelope / peak):
// while the envelope rises toward the peak the linked gain follows it up to
// 1; it falls back with the release.
TEST (PreLimiterGains, TheEnvelopeLinksTheLowBands)
{
    Shares shares = sharesWith (0.5, 2.0);
    shares.envelopeAttack = 0.5;
    shares.envelopeRelease = 0.25;

    const double low[2] = { 0.8, 0.1 };
    const double rest[2] = { 0.4, 0.0 };
    double envelope = 0.0, gl[2], gr[2];

    struct Step
    {
        double envelope, linked;
    };
    const Step steps[] = {
        { 0.4, 0.8 },         // envelope / peak = 0.5: the left's 0.8 stands
        { 0.6, 0.8 },         // 0.75
        { 0.7, 0.7 / 0.8 },   // the envelope now lets more through
        { 0.75, 0.75 / 0.8 },
    };
    for (const auto& step : steps)
    {
        LimiterEngine::preLimitGains (shares, low, rest, 1.0, envelope, gl, gr);
        EXPECT_NEAR (envelope, step.envelope, 1e-15);
        EXPECT_NEAR (gl[0], step.linked, 1e-15);
        EXPECT_EQ (gl[1], gl[0]);
        EXPECT_NEAR (gr[0], 0.9, 1e-15);
    }

    // A quieter low band: the envelope releases, and with the peak at or
    // below it the low bands pass.
    const double quiet[2] = { 0.2, 0.1 };
    LimiterEngine::preLimitGains (shares, quiet, rest, 1.0, envelope, gl, gr);
    EXPECT_NEAR (envelope, 0.75 - 0.55 * 0.25, 1e-15);
    EXPECT_EQ (gl[0], 1.0);
    EXPECT_EQ (gl[1], 1.0);

    // Silence leaves the gains at 1 and the envelope releasing.
    const double silent[2] = { 0.0, 0.0 };
    const double before = envelope;
    LimiterEngine::preLimitGains (shares, silent, silent, 1.0, envelope, gl, gr);
    EXPECT_NEAR (envelope, before * 0.75, 1e-15);
    EXPECT_EQ (gl[0], 1.0);
    EXPECT_EQ (gr[0], 1.0);
}
} // namespace
