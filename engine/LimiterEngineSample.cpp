#include "engine/LimiterEngineSteps.h"

// The per-sample form of the engine's back: each sample's clipper second
// half, pre-limiter, detection, gain computers and their smoothing, one
// sample after the other. The road takes it through look-ahead changes,
// where both gain computers run and fade; the chunked forms
// (LimiterEngineChunks.cpp) must equal it to the bit, and the tests run the
// engine in it throughout to prove that.
namespace pelorbank::engine
{
namespace
{
// No band of the pre-limiter gives up more than 15/16 of itself.
constexpr double preLimitMaxShare = 0.9375;
constexpr double preLimitMinGain = 0.0625;
} // namespace

void LimiterEngine::preLimit (const double* low, const double* rest, double ceiling, double* out) noexcept
{
    const auto& p = preLimitParams;
    double gl[2], gr[2];
    preLimitGains (p, low, rest, ceiling, preLimitEnvelope, gl, gr);

    restLink.link (gr[0], gr[1], p.link);

    double lowOut[2], restOut[2];
    preLimitUnits[0].processGains (gl, low, p.lowHoldWindow, p.lowUnit, lowOut);
    preLimitUnits[1].processGains (gr, rest, p.restHoldWindow, p.restUnit, restOut);
    out[0] = lowOut[0] + restOut[0];
    out[1] = lowOut[1] + restOut[1];
}

void LimiterEngine::preLimitGains (const PreLimitShares& p, const double* low, const double* rest, double ceiling,
                                   double& envelope, double* gl, double* gr) noexcept
{
    const double c = ceiling;
    gl[0] = gl[1] = 1.0;
    gr[0] = gr[1] = 1.0;

    for (int ch = 0; ch < 2; ++ch)
    {
        const double t = low[ch] + rest[ch];
        const double magnitude = std::fabs (t);
        if (! (magnitude > c))
            continue;

        const double sign = t < 0.0 ? -1.0 : 1.0;

        if (p.equalGain)
        {
            gl[ch] = gr[ch] = c / magnitude;
        }
        else if (p.lowOnly)
        {
            const double w = sign * low[ch];
            const double a = sign * rest[ch];
            if (w > 0.0 && a < c)
                gl[ch] = std::max ({ (c - a) / w, c * p.lowOnlyFactor / magnitude, preLimitMinGain });
        }
        else
        {
            const double u = sign * low[ch];
            const double v = sign * rest[ch];
            if (u <= 0.0)
            {
                gr[ch] = std::max ((c - u) / v, preLimitMinGain);
            }
            else if (v <= 0.0)
            {
                gl[ch] = std::max ((c - v) / u, preLimitMinGain);
            }
            else
            {
                // Share the excess between the bands in proportion to a power
                // of their ratio, so the louder band gives up more.
                const double excess = magnitude - c;
                double r = u / v;
                if (p.exponent >= 2.0)
                    for (double power = 2.0; power <= p.exponent && power < 1.0e6; power *= 2.0)
                        r *= r;
                const double m = r * p.balance;
                const double n = m + 1.0 - p.balance;
                double lowShare = n > 0.0 ? m * excess / n : excess * 0.5;
                double restShare = excess - lowShare;

                if (lowShare > preLimitMaxShare * u)
                {
                    restShare += lowShare - preLimitMaxShare * u;
                    lowShare = preLimitMaxShare * u;
                }
                if (restShare > preLimitMaxShare * v)
                {
                    lowShare = std::min (lowShare + restShare - preLimitMaxShare * v, preLimitMaxShare * u);
                    restShare = preLimitMaxShare * v;
                }
                gl[ch] = 1.0 - lowShare / u;
                gr[ch] = 1.0 - restShare / v;
            }
        }
    }

    if (p.envelopeAttack > 0.0)
    {
        const double peak = std::max (std::fabs (low[0]), std::fabs (low[1]));
        envelope += (peak - envelope) * (envelope < peak ? p.envelopeAttack : p.envelopeRelease);
        const double linked = (peak > 0.0 && peak > envelope) ? std::max (std::min (gl[0], gl[1]), envelope / peak) : 1.0;
        gl[0] = gl[1] = linked;
    }
    else
    {
        gl[0] = gl[1] = std::min (gl[0], gl[1]);
    }
}

void LimiterEngine::processBack (PendingSample& pending, OversampledStage::Pending& clip, double& outLeft,
                                 double& outRight) noexcept
{
    if (transitionActive)
        crossfade = std::min (1.0, crossfade + toggleStep);

    BackInputs in;
    clipAndMeasure (pending, clip, in);
    const MeasuredSample& m = in.m;

    // Look-ahead gain computers; the idle one runs only while it fades in.
    double outputs[2];
    auto& activeComputer = gainComputers[static_cast<size_t> (activeUnit)];
    activeComputer.processGains (m.required, m.audio, in.hold, in.params, outputs, in.secondary);
    unitReduction = activeComputer.reduction();

    if (transitionActive)
    {
        auto& incomingComputer = gainComputers[static_cast<size_t> (1 - activeUnit)];
        double incomingOutputs[2];
        incomingComputer.processGains (m.required, m.audio, in.hold, in.params, incomingOutputs, in.secondary);
        outputs[0] += crossfade * (incomingOutputs[0] - outputs[0]);
        outputs[1] += crossfade * (incomingOutputs[1] - outputs[1]);

        double reduction = SmoothingUnit::reductionFor (activeComputer.appliedGain());
        reduction += crossfade * (SmoothingUnit::reductionFor (incomingComputer.appliedGain()) - reduction);
        fadeReduction = std::max (fadeReduction, reduction);

        if (crossfade >= 1.0)
            endLookAheadTransition();
    }
    else
    {
        // The reduction of a steady sample only counts through the block's
        // largest, which is that of the smallest gain: one logarithm per block.
        steadyGain = std::min (steadyGain, activeComputer.appliedGain());
    }

    outLeft = outputs[0];
    outRight = outputs[1];
}

void LimiterEngine::backPerSample (int32_t count, double& largestReduction) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        auto& p = pendingSamples[static_cast<size_t> (i)];
        processBack (p, pendingClips[static_cast<size_t> (i)], chunkLeft[static_cast<size_t> (i)],
                     chunkRight[static_cast<size_t> (i)]);
        chunkContainMix[static_cast<size_t> (i)] = p.containMix;
        largestReduction = std::max (largestReduction, unitReduction);
    }
}
} // namespace pelorbank::engine
