#include "engine/OversampledStage.h"

// The per-sample forms of the clipper: one sample through the whole stage,
// or one through a clip unit. The engine runs the stage in halves over
// chunks; these are what the tests prove those halves against.
namespace pelorbank::engine
{
void OversampledStage::process (double& left, double& right) noexcept
{
    Pending pending;
    processFirstHalf (left, right, pending, false);
    processSecondHalf (pending, left, right);
}

void OversampledStage::processFirstHalf (double left, double right, Pending& p, bool clipMain) noexcept
{
    processFirstHalfBands (left, right, p);
    mainUnit.upsample (p.main, p.up);
    p.mainClipped = false;
    if (clipMain)
        clipMainBand (p, relax * p.relaxGate);
}

void PolyphaseFir::process (const StereoPair& pair, double threshold, double link, const ClipCurve& curve,
                            StereoPair& corrections) noexcept
{
    Upsampled up;
    upsample (pair, up);
    clipAndDecimate (up, threshold, link, curve, corrections);
}
} // namespace pelorbank::engine
