#include "ui/paint/LiveLayer.h"

#include "ui/DesignSpace.h"
#include "ui/paint/LiveScales.h"
#include "ui/render/LargePages.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::ui
{
namespace
{
constexpr double longestStep = 0.1;          // s; a stalled window moves the meters as if 0.1 s had passed
constexpr double peakFallDbPerSecond = 24.0;
constexpr double gainReductionFallDbPerSecond = 20.0;
constexpr double holdSeconds = 2.0;          // the gain-reduction hold mark stays this long
// Frames come in bursts, one per host block: a pause shorter than the
// longest block (8192 samples at 44.1 kHz) is a late frame, not silence.
constexpr double longestBlockGap = 0.2; // s
constexpr std::int64_t ballisticsWindow = 64;   // newest entries the peak bars look at, minus one
constexpr std::int64_t rmsWindow = 56;          // 0.3 s of entries, minus one
constexpr std::int64_t peakNeighbours = 2;
constexpr std::int64_t shortRmsWindow = 8;
constexpr double entriesPerSecond = 187.5;      // 48 kHz / 256-sample frames: the nominal scroll speed
constexpr double arrivalDecaySeconds = 1.5;
constexpr double scrollJumpEntries = 400.0;     // a larger error is not worth gliding across
constexpr float glowCutoffRows = 201.0f;        // design units of the deepest bar plus its blur
constexpr std::int32_t settledFrames = 30;      // about 0.4 s: a window dragged to a new size has stopped

double powerToDb (double meanSquare) noexcept
{
    return 10.0 * std::log10 (std::max (1.0e-20, meanSquare));
}

std::int64_t floorToInt64 (double x) noexcept
{
    return static_cast<std::int64_t> (std::floor (x));
}
} // namespace

LiveLayer::LiveLayer()
    : history (std::make_unique<HistoryRing>())
{
    history->entries.fill (MeterHistoryEntry::empty());
    buildGainReductionRamp (ramp);
}

LiveLayer::~LiveLayer()
{
    freeHistory();
}

void LiveLayer::freeHistory() noexcept
{
    history.reset();
}

void LiveLayer::clearHistory() noexcept
{
    history->entries.fill (MeterHistoryEntry::empty());
    newestIndex = -1;
    oldestIndex = 0;
    scrollPosition = 0.0;
    firstValidColumn = nextColumn = 0;
    restart = true;
    lastProcessedIndex = -1;
    meters[gainReductionMeter] = meters[gainReductionHold] = 0.0f;
}

double LiveLayer::meanOfField (int field, std::int64_t from, std::int64_t to) const noexcept
{
    double sum = 0.0;
    for (auto i = from; i <= to; ++i)
        sum += entry (i)[field];
    return sum / static_cast<double> (std::max<std::int64_t> (1, to - from + 1));
}

int LiveLayer::pushHistory (const pelorbank::processor::MeterFrame* frames, int count) noexcept
{
    if (frames == nullptr || count <= 0)
        return 0;

    for (int i = 0; i < count; ++i)
    {
        ++newestIndex;
        auto& fresh = slot (newestIndex);
        fresh = MeterHistoryEntry::fromFrame (frames[i]);

        if (newestIndex - 1 >= oldestIndex)
        {
            auto& previous = slot (newestIndex - 1);
            const float before = entry (std::max (oldestIndex, newestIndex - peakNeighbours))[MeterHistoryEntry::outputPeakDb];
            previous[MeterHistoryEntry::peakOfThreeDb] = std::max ({ before,
                                                                      previous[MeterHistoryEntry::outputPeakDb],
                                                                      fresh[MeterHistoryEntry::outputPeakDb] });
        }

        const auto first = std::max (oldestIndex, newestIndex - shortRmsWindow);
        fresh[MeterHistoryEntry::rmsDb] = static_cast<float> (powerToDb (meanOfField (MeterHistoryEntry::meanSquare, first, newestIndex)));
        fresh[MeterHistoryEntry::peakOfThreeDb] = fresh[MeterHistoryEntry::outputPeakDb];
    }

    oldestIndex = std::max (oldestIndex, newestIndex - (historySize - 1));
    pushedSinceScroll += count;
    return count;
}

void LiveLayer::inputsChanged (const LiveInputs& next) noexcept
{
    const auto sameTarget = [] (float a, float b)
    {
        if (std::isnan (a) || std::isnan (b))
            return std::isnan (a) && std::isnan (b);
        return std::abs (a - b) < 1.0e-4f;
    };
    // A NaN on either side compares as unchanged.
    const auto moved = [] (float a, float b) { return std::abs (a - b) > 1.0e-3f; };

    const bool styleChanged = next.style != inputs.style;
    const bool ceilingChanged = std::abs (next.ceilingDb - inputs.ceilingDb) > 1.0e-4f;
    const bool full = styleChanged || ceilingChanged || ! sameTarget (next.targetLoudness, inputs.targetLoudness);
    const bool restartNeeded = styleChanged || ceilingChanged || next.reducedVisualEffects != inputs.reducedVisualEffects;

    if (next.bypassed != inputs.bypassed
        || next.codecMarginActive != inputs.codecMarginActive
        || next.listenMode != inputs.listenMode
        || moved (next.effectiveCeilingDb, inputs.effectiveCeilingDb)
        || moved (next.truePeakHoldDb, inputs.truePeakHoldDb)
        || moved (next.integratedLufs, inputs.integratedLufs))
        dynamicDirty = true;

    inputs = next;
    if (full)
        scaffoldDirty = true;
    if (restartNeeded)
    {
        restart = true;
        graphReference = next.ceilingDb;
    }
}

bool LiveLayer::advance (double dt) noexcept
{
    const double elapsed = dt > 0.0 ? dt : 0.0;
    dt = std::min (elapsed, longestStep);
    bool animating = false;

    if (historyEmpty() || lastProcessedIndex == newestIndex)
    {
        quietTime += elapsed;
        if (quietTime <= longestBlockGap)
        {
            // Frames are late, not gone: hold every bar, and let the next
            // frame's peaks fall by the time held.
            heldTime += dt;
        }
        else
        {
            // The feed has stopped: every bar falls, the RMS bars as the peak bars do.
            heldTime = 0.0;
            const auto peakFall = static_cast<float> (peakFallDbPerSecond * dt);
            for (int m = leftPeakMeter; m <= rightRmsMeter; ++m)
            {
                auto& level = meters[static_cast<size_t> (m)];
                animating = animating || live::levelBarShows (graphReference, level);
                level -= peakFall;
            }
            animating = animating || meters[gainReductionMeter] > 0.0f;
            meters[gainReductionMeter] = std::max (meters[gainReductionMeter] - static_cast<float> (gainReductionFallDbPerSecond * dt), 0.0f);
        }
    }
    else
    {
        const double fallTime = dt + heldTime;
        quietTime = heldTime = 0.0;
        const auto peakFall = static_cast<float> (peakFallDbPerSecond * fallTime);
        const auto grFall = static_cast<float> (gainReductionFallDbPerSecond * fallTime);

        const auto first = std::max ({ oldestIndex, lastProcessedIndex + 1, newestIndex - ballisticsWindow });
        float leftMax = MeterHistoryEntry::silenceDb, rightMax = MeterHistoryEntry::silenceDb, grMax = 0.0f;
        for (auto i = first; i <= newestIndex; ++i)
        {
            const auto& e = entry (i);
            leftMax = std::max (leftMax, e[MeterHistoryEntry::leftPeakDb]);
            rightMax = std::max (rightMax, e[MeterHistoryEntry::rightPeakDb]);
            grMax = std::max (grMax, e[MeterHistoryEntry::gainReductionDb]);
        }

        meters[leftPeakMeter] = std::max (meters[leftPeakMeter] - peakFall, leftMax);
        meters[rightPeakMeter] = std::max (meters[rightPeakMeter] - peakFall, rightMax);

        const auto rmsFirst = std::max (oldestIndex, newestIndex - rmsWindow);
        meters[leftRmsMeter] = static_cast<float> (powerToDb (meanOfField (MeterHistoryEntry::leftMeanSquare, rmsFirst, newestIndex)));
        meters[rightRmsMeter] = static_cast<float> (powerToDb (meanOfField (MeterHistoryEntry::rightMeanSquare, rmsFirst, newestIndex)));

        meters[gainReductionMeter] = std::max (meters[gainReductionMeter] - grFall, grMax);
        if (grMax >= meters[gainReductionHold])
        {
            meters[gainReductionHold] = grMax;
            holdTime = 0.0;
        }

        const auto& newestEntry = entry (newestIndex);
        newestShortTerm = newestEntry[MeterHistoryEntry::shortTermLufs];
        newestMomentary = newestEntry[MeterHistoryEntry::momentaryLufs];
        lastProcessedIndex = newestIndex;
        animating = true;
    }

    holdTime += dt;
    if (holdTime > holdSeconds)
    {
        const float hold = meters[gainReductionHold];
        meters[gainReductionHold] = std::max (hold - static_cast<float> (gainReductionFallDbPerSecond * dt), meters[gainReductionMeter]);
        animating = animating || (hold > live::visibleHoldDb && meters[gainReductionHold] != hold);
    }

    if (historyEmpty())
        return scaffoldDirty || animating || dynamicDirty;

    arrivalRate = std::max (std::exp (-dt / arrivalDecaySeconds) * arrivalRate, static_cast<double> (pushedSinceScroll));
    pushedSinceScroll = 0;
    scrollLag = 3.0 * entriesPerColumn + arrivalRate + 1.5;
    const double target = static_cast<double> (newestIndex) + 0.5 - scrollLag;

    double position = target;
    if (scrollPosition > 0.0 && std::abs (target - scrollPosition) <= scrollJumpEntries)
    {
        // Glide: the nominal speed plus a share of what is left.
        const double base = scrollPosition + entriesPerSecond * dt;
        position = base + std::min (3.0 * dt, 1.0) * (target - base);
    }
    scrollPosition = std::min (static_cast<double> (newestIndex) + 0.5, position);

    // Compared with the column the scroll itself reached last time: render
    // may lower rightColumn to the last drawable column, and a standing
    // graph must not count that as a move on every tick.
    rightColumn = floorToInt64 (scrollPosition / entriesPerColumn);
    const bool scrolled = rightColumn != scrolledColumn;
    scrolledColumn = rightColumn;

    return scrolled || animating || restart || scaffoldDirty || dynamicDirty;
}

float LiveLayer::visibleGainReductionMax() const noexcept
{
    if (historyEmpty())
        return 0.0f;

    const double e = static_cast<double> (rightColumn + 1) * entriesPerColumn;
    const auto first = std::max (oldestIndex, floorToInt64 (e - entriesPerGraph));
    const auto last = std::min (floorToInt64 (e) - 1, newestIndex);
    float largest = 0.0f;
    for (auto i = first; i <= last; ++i)
        largest = std::max (largest, entry (i)[MeterHistoryEntry::gainReductionDb]);
    return largest;
}

std::int64_t LiveLayer::lastCompleteColumn() const noexcept
{
    return floorToInt64 (static_cast<double> (newestIndex + 1) / entriesPerColumn) - 1;
}

void LiveLayer::resize (const EditorCanvas& canvas)
{
    const render::UseForm form (canvas.drawing);
    scale = canvas.scale;
    framesSinceResize = 0;
    graphRect = canvas.pixelRectFor (design::graphArea);
    liveRect = canvas.pixelRectFor (design::liveArea);
    scaffoldDirty = restart = true;
    firstValidColumn = nextColumn = 0;
    lastGlowColumn = -1;
    meterMarksKept = false;
    // The meter image at the canvas size over memory kept across resizes:
    // the next render copies the background into its strip before reading
    // it, so what the memory held does not show.
    meterImage = {};
    if (canvas.background.isValid())
        meterImage = meterPixels.makeImage (canvas.background.getWidth(), canvas.background.getHeight(), false);
    if (graphReference < -100.0f)
        graphReference = inputs.ceilingDb;

    // A graph narrower or lower than one pixel has nothing to show: no ring,
    // no glow grid, and a column width that stays finite for the scroll.
    if (! (scale > 0.0f) || graphRect.getWidth() < 1 || graphRect.getHeight() < 1)
    {
        entriesPerColumn = entriesPerGraph;
        ringWidth = 0;
        ringImage.clear();
        kernelRadius = 0;
        kernel.clear();
        glowRaw.clear();
        glowBlurred.clear();
        return;
    }

    entriesPerColumn = entriesPerGraph / graphRect.getWidth();
    ringWidth = graphRect.getWidth() + static_cast<int> (std::ceil (24.0f * scale)) + 8;
    // Only grown: a column is read only once it is painted again after this
    // restart, so what the ring held before does not show (as on any resize).
    const auto ringPixels = static_cast<size_t> (graphRect.getHeight()) * static_cast<size_t> (ringWidth);
    if (ringImage.size() < ringPixels)
        ringImage.resize (ringPixels, 0u);

    glowStep = std::max (1, static_cast<int> (std::lround (2.0f * scale)));
    glowStepF = static_cast<float> (glowStep);
    glowTop = live::glowTop * scale;
    glowRows = static_cast<int> (std::ceil (glowCutoffRows * scale / glowStepF)) + 2;
    const float sigma = live::glowBlur * scale / glowStepF;
    kernelRadius = static_cast<int> (std::ceil (3.0f * sigma));
    kernel.resize (static_cast<size_t> (2 * kernelRadius + 1));
    float sum = 0.0f;
    for (int i = -kernelRadius; i <= kernelRadius; ++i)
    {
        const float w = std::exp (-0.5f * static_cast<float> (i * i) / (sigma * sigma));
        kernel[static_cast<size_t> (i + kernelRadius)] = w;
        sum += w;
    }
    for (auto& w : kernel)
        w /= sum;

    buildGlowRowTerms();

    const auto glowFloats = static_cast<size_t> (4096) * static_cast<size_t> (glowRows);
    glowRaw.resize (glowFloats, 0.0f);
    glowBlurred.resize (glowFloats, 0.0f);
    glowScratch.reserve (static_cast<size_t> (glowRows) * 4);
    glowChangedCells.reserve (4096);
}

void LiveLayer::render (EditorCanvas& canvas) noexcept
{
    const render::UseForm form (canvas.drawing);
    if (! (scale > 0.0f) || ringImage.empty())
        return;
    // The pixel rectangles belong to the canvas the layer was last sized for.
    if (! canvas.live.isValid() || ! canvas.background.isValid()
        || ! canvas.live.getBounds().contains (liveRect) || ! canvas.background.getBounds().contains (liveRect))
        return;

    if (! historyEmpty())
        rightColumn = floorToInt64 (scrollPosition / entriesPerColumn);

    // Every frame streams through these; large pages spare most of the
    // address look-ups. Asked for once the size has settled, as backing a
    // buffer with them takes a few milliseconds.
    if (framesSinceResize <= settledFrames && ++framesSinceResize == settledFrames)
    {
        preferLargePages (ringImage.data(), ringImage.size() * sizeof (std::uint32_t));
        preferLargePages (canvas.background);
        preferLargePages (canvas.live);
        preferLargePages (meterImage);
    }

    if (scaffoldDirty)
    {
        paintScaffold (canvas);
        meterMarksKept = false; // the meters stand on a new background
    }

    if (! historyEmpty())
        updateGraphColumns (canvas);

    restart = false;
    dynamicDirty = false;

    auto leftStrip = juce::Rectangle<int>::leftTopRightBottom (liveRect.getX(), liveRect.getY(), graphRect.getX(), liveRect.getBottom());
    auto rightStrip = juce::Rectangle<int>::leftTopRightBottom (graphRect.getRight(), liveRect.getY(), liveRect.getRight(), liveRect.getBottom());
    canvas.restoreRegion (leftStrip);
    rightStrip = rightStrip.getIntersection ({ 0, 0, canvas.width, canvas.height });

    composeGraph (canvas);
    paintGraphOverlays (canvas);
    updateMeterStrip (canvas, rightStrip);
}
} // namespace pelorbank::ui
