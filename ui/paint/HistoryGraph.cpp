/*
 * Builds the scrolling history graph as a ring of premultiplied pixel columns, ringWidth wide and
 * one row per graph pixel row. sampleColumn reduces each column's entries to maxima, traceColumn
 * turns them into line spans, fill tops and glow references, and paintHistoryTrace writes one ring
 * column row by row, while paintHistoryBlock hands a run of columns to render::paintHistoryBlock.
 * Per-row constants built by buildGraphRows, including precomposed fill pixels, are reused until
 * height, style or reference change. A gain-reduction glow lives on a coarser grid of
 * glowStep-wide columns in glowSlots ring slots: buildGlowColumn accumulates blurred-bar shares,
 * blurGlowColumn applies the horizontal kernel, and painting interpolates two blurred grid
 * columns. updateGraphColumns drives all of this each frame, and composeGraph blends the ring over
 * the background.
 */
#include "ui/paint/LiveLayer.h"

#include "ui/render/Blends.h"
#include "ui/paint/HistoryPixels.h"
#include "ui/paint/LivePalette.h"
#include "ui/paint/LiveScales.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace pelorbank::ui
{
namespace
{
constexpr float glowBarOvershoot = 6.0f;       // the glow's bar reaches this far below the curtain
constexpr float negligibleGlow = 1.0e-5f;      // a glow cell share below this is left out
// Slots are chosen with & (glowSlots - 1), which only works as a modulo for a power of two.
constexpr int glowSlots = 1024;                // grid columns held; a power of two
// Half thicknesses of the three lines, design units.
constexpr float levelLineWiden = 0.5f;
constexpr float rmsLineWiden = 0.75f;
constexpr float reductionLineWiden = 0.625f;
constexpr float rmsFadeFromDb = -8.0f;         // the rms fill's colour settles from this level down

using namespace historypixels;

// The span covers a column's own y and the midpoints toward both neighbours, widened on each side,
// so lines join between columns: own 10, left 14, right 10 and widen 0.5 give 9.5 to 12.5.
Span lineSpan (float own, float toLeft, float toRight, float widen) noexcept
{
    const float a = 0.5f * (own + toLeft);
    const float b = 0.5f * (own + toRight);
    return { std::min ({ own, a, b }) - widen, std::max ({ own, a, b }) + widen };
}

} // namespace

// A column takes the entries from floor(column * entriesPerColumn) up to floor((column + 1) *
// entriesPerColumn), at least one, and keeps each field's maximum. With 1.5 entries per column,
// column 2 takes entry 3 alone and column 3 takes entries 4 and 5. It stays invalid when any of
// its entries is not held.
LiveLayer::ColumnSample LiveLayer::sampleColumn (std::int64_t column) const noexcept
{
    ColumnSample s;
    if (historyEmpty())
        return s;

    const auto first = static_cast<std::int64_t> (std::floor (static_cast<double> (column) * entriesPerColumn));
    const auto end = std::max (static_cast<std::int64_t> (std::floor (static_cast<double> (column + 1) * entriesPerColumn)), first + 1);
    if (first < oldestIndex || end - 1 > newestIndex)
        return s;

    for (auto i = first; i < end; ++i)
    {
        const auto& e = entry (i);
        s.gainReduction = std::max (s.gainReduction, e[MeterHistoryEntry::gainReductionDb]);
        s.unitReduction = std::max (s.unitReduction, e[MeterHistoryEntry::unitReductionDb]);
        s.level = std::max (s.level, e[MeterHistoryEntry::peakOfThreeDb]);
        s.rms = std::max (s.rms, e[MeterHistoryEntry::rmsDb]);
        s.shortTerm = std::max (s.shortTerm, e[MeterHistoryEntry::shortTermLufs]);
    }
    // The unit reduction is capped at the total, so the unit shade never reaches past the curtain.
    s.unitReduction = std::min (s.unitReduction, s.gainReduction);
    s.valid = true;
    return s;
}

float LiveLayer::spreadGainReduction (std::int64_t column, float own) const noexcept
{
    const int spread = std::max (1, static_cast<int> (std::lround (2.0f * scale)));
    float peak = own;
    for (int d = -spread; d <= spread; ++d)
    {
        if (d == 0)
            continue;
        const auto s = sampleColumn (column + d);
        if (s.valid)
            peak = std::max (peak, s.gainReduction);
    }
    return peak;
}

// A grid column's slot holds glowRows cells of four floats, premultiplied red, green, blue and
// weight, built from its glowStep history columns.
void LiveLayer::buildGlowColumn (std::int64_t gridColumn) noexcept
{
    const auto cells = static_cast<size_t> (glowRows) * 4;
    float* raw = glowRaw.data() + static_cast<size_t> (gridColumn & (glowSlots - 1)) * cells;
    std::fill (raw, raw + cells, 0.0f);

    int usedRows = 0;
    // Each history column adds 0.5 * (erfc((y - bottom) / sqrt2Sigma) - erfc((y - top) /
    // sqrt2Sigma)) per row, a bar from the top line to barBottom blurred vertically with glowBlur,
    // near 1 inside the bar; the extra 1 / glowStepF makes the glowStep columns average rather
    // than add up.
    const float sqrt2Sigma = live::glowBlur * std::sqrt (2.0f);
    const float share = 0.5f / glowStepF;
    for (int i = 0; i < glowStep; ++i)
    {
        const auto x = gridColumn * glowStep + i;
        const auto s = sampleColumn (x);
        if (! s.valid)
            continue;

        const float peak = spreadGainReduction (x, s.gainReduction);
        // The ramp index is the spread peak's share of deepestReductionDb over 256 steps, clamped;
        // half the deepest gives lround(127.5), which is 128.
        const auto rampIndex = std::min (std::max (static_cast<int> (std::lround (peak / deepestReductionDb * 255.0f)), 0), 255);
        const auto colour = rgbOf (juce::Colour (ramp[static_cast<size_t> (rampIndex)]));
        const float barBottom = live::reductionY (s.gainReduction, live::graphReductionSpan) + glowBarOvershoot;

        // The shares down the column depend on the bar's bottom alone: those
        // of the last bottom are taken again, bit for bit the same numbers.
        const bool keptShares = ! drawEveryPixel() && glowSharesEnd >= 0 && glowShares.size() >= static_cast<size_t> (glowRows)
                             && std::memcmp (&barBottom, &glowSharesBottom, sizeof (float)) == 0;
        int end = glowRows;
        if (keptShares)
            end = glowSharesEnd;
        for (int k = 0; k < end; ++k)
        {
            float f;
            if (keptShares)
                f = glowShares[static_cast<size_t> (k)];
            else
            {
                // The row terms kept since the last resize, or worked out afresh when tests draw every pixel.
                const float y = drawEveryPixel() ? ((static_cast<float> (k) + 0.5f) * glowStepF + glowTop) / scale
                                               : glowRowCentre[static_cast<size_t> (k)];
                const float above = drawEveryPixel() ? std::erfc ((y - live::topLine) / sqrt2Sigma) : glowAboveTop[static_cast<size_t> (k)];
                f = share * (std::erfc ((y - barBottom) / sqrt2Sigma) - above);
                if (! drawEveryPixel() && glowShares.size() >= static_cast<size_t> (glowRows))
                    glowShares[static_cast<size_t> (k)] = f;
                // Below the bar's bottom the blurred bar only shrinks, so once a share there is
                // negligible every later row would be too, and the column stops; end records how
                // far the shares reach.
                if (f < negligibleGlow && y > barBottom)
                {
                    end = k;
                    break;
                }
            }
            if (f < negligibleGlow)
                continue;
            float* cell = raw + static_cast<size_t> (k) * 4;
            // Colour is added premultiplied by the share, and the fourth float sums the shares as
            // coverage.
            cell[0] += f * colour.r;
            cell[1] += f * colour.g;
            cell[2] += f * colour.b;
            cell[3] += f;
        }
        // Remembers this bottom and reach for the next history column, which may reuse them.
        if (! keptShares && ! drawEveryPixel() && glowShares.size() >= static_cast<size_t> (glowRows))
        {
            glowSharesBottom = barBottom;
            glowSharesEnd = end;
        }
        usedRows = std::max (usedRows, end);
    }
    // The rows used bound what blurGlowColumn needs to sum for this slot; rows past them were
    // zero-filled above.
    if (glowRawRows.size() == static_cast<size_t> (glowSlots))
        glowRawRows[static_cast<size_t> (gridColumn & (glowSlots - 1))] = usedRows;
}

// Precomputes each grid row's centre in design units and its top-line erfc term, which
// buildGlowColumn reads when not drawing every pixel; it must be rerun whenever glowRows,
// glowStepF, glowTop or scale change.
void LiveLayer::buildGlowRowTerms()
{
    const float sqrt2Sigma = live::glowBlur * std::sqrt (2.0f);
    glowRowCentre.resize (static_cast<size_t> (std::max (glowRows, 0)));
    glowAboveTop.resize (glowRowCentre.size());
    for (size_t k = 0; k < glowRowCentre.size(); ++k)
    {
        const float y = ((static_cast<float> (k) + 0.5f) * glowStepF + glowTop) / scale;
        glowRowCentre[k] = y;
        glowAboveTop[k] = std::erfc ((y - live::topLine) / sqrt2Sigma);
    }
}

// Sums the raw columns within kernelRadius that exist in the grid, weighted by the kernel, into
// this column's blurred slot, and returns how many rows from the top differ from what the slot
// held.
int LiveLayer::blurGlowColumn (std::int64_t gridColumn) noexcept
{
    const auto cells = static_cast<size_t> (glowRows) * 4;
    glowScratch.assign (cells, 0.0f);
    float* sum = glowScratch.data();

    // Below the rows the sources reach, every term is a zero and so is the sum.
    size_t reach = cells;
    if (! drawEveryPixel() && glowRawRows.size() == static_cast<size_t> (glowSlots))
    {
        int rows = 0;
        for (int i = -kernelRadius; i <= kernelRadius; ++i)
            if (const auto source = gridColumn + i; source >= firstGlowColumn && source <= lastGlowColumn)
                rows = std::max (rows, glowRawRows[static_cast<size_t> (source & (glowSlots - 1))]);
        // The sources' largest used row count bounds the sum; cells past it stay as the zeros
        // glowScratch was assigned.
        reach = std::min (cells, static_cast<size_t> (rows) * 4);
    }
    for (int i = -kernelRadius; i <= kernelRadius; ++i)
    {
        const auto source = gridColumn + i;
        if (source < firstGlowColumn || source > lastGlowColumn)
            continue;
        const float w = kernel[static_cast<size_t> (i + kernelRadius)];
        const float* raw = glowRaw.data() + static_cast<size_t> (source & (glowSlots - 1)) * cells;
        render::addWeighted (sum, raw, w, reach);
    }

    // How many cells from the top differ from what the slot held.
    float* out = glowBlurred.data() + static_cast<size_t> (gridColumn & (glowSlots - 1)) * cells;
    int changed = 0;
    for (size_t n = cells; n-- > 0;)
        if (std::memcmp (out + n, sum + n, sizeof (float)) != 0)
        {
            // Scanning from the bottom, the first differing float fixes the count: float 13 is in
            // row 3, so 4 rows changed; 0 means the slot is unchanged.
            changed = static_cast<int> (n / 4) + 1;
            break;
        }
    std::memcpy (out, sum, sizeof (float) * cells);
    if (glowBlurredRows.size() == static_cast<size_t> (glowSlots))
        glowBlurredRows[static_cast<size_t> (gridColumn & (glowSlots - 1))] = static_cast<std::int32_t> ((reach + 3) / 4);
    return changed;
}

// One entry per graph pixel row, holding everything about that row that does not depend on the
// column; the style and reference are recorded so updateGraphColumns can tell when to rebuild.
void LiveLayer::buildGraphRows()
{
    const int height = graphRect.getHeight();
    graphRows.resize (static_cast<size_t> (std::max (height, 0)));
    graphRowsStyle = inputs.style;
    graphRowsReference = graphReference;

    const float reference = std::isfinite (graphReference) ? graphReference : -1.0f;
    const auto accentRgb = live::accentRgb (inputs.style);
    const auto rmsFillBottom = mixColour (accentRgb, palette::rmsGrey, live::levelFillMix (inputs.style));
    const ColourRamp rmsFill (mixColour (accentRgb, palette::rmsGrey, 0.5f), rmsFillBottom);
    const auto rmsFillBottomRgb = rgbOf (rmsFillBottom);
    const float rmsFadeTop = std::min (live::levelY (reference, rmsFadeFromDb), live::graphBottom);
    const float rmsFadeSpan = live::graphBottom - rmsFadeTop;

    const auto levelFill = rgbOf (mixColour (accentRgb, palette::levelGrey, live::levelFillMix (inputs.style)));
    const int top = graphRect.getY();
    for (int row = 0; row < height; ++row)
    {
        auto& r = graphRows[static_cast<size_t> (row)];
        r.top = static_cast<float> (top + row) / scale;
        r.bottom = static_cast<float> (top + row + 1) / scale;
        r.centre = 0.5f * (r.top + r.bottom);

        const float w = clamp01 ((r.centre - live::topLine) / (live::graphBottom - live::topLine));
        // The level fill fades from 0.5 at the top line through 0.28 at mid-height to 0.12 at the
        // graph's foot, the two pieces meeting at w 0.5.
        r.levelFillOpacity = w < 0.5f ? 0.5f - 0.44f * w : 0.28f - 0.32f * (w - 0.5f);

        // t runs from 0 at the -8 dB level, kept no lower than the foot, to 1 at the foot; the
        // colour ramps over the first half, then holds the bottom colour, and the opacity goes
        // 0.52, 0.30, 0.14 at t 0, 0.5 and 1.
        const float t = rmsFadeSpan > 0.0f ? clamp01 ((r.centre - rmsFadeTop) / rmsFadeSpan) : 1.0f;
        const auto rms = t < 0.5f ? rmsFill.at (2.0f * t) : rmsFillBottomRgb;
        r.rmsFill[0] = rms.r;
        r.rmsFill[1] = rms.g;
        r.rmsFill[2] = rms.b;
        r.rmsFillOpacity = t < 0.5f ? 0.52f - 0.44f * t : 0.30f - 0.32f * (t - 0.5f);

        // The reduction line's colour goes with the square of the row's depth into the reduction
        // span, so it deepens slowly near the top.
        const float d = clamp01 ((r.centre - live::topLine) / live::graphReductionSpan);
        const auto line = rgbOf (mixColour (gainReductionColour (deepestReductionDb * d * d), palette::opaque (palette::lineTint), 0.35f));
        r.reductionLine[0] = line.r;
        r.reductionLine[1] = line.g;
        r.reductionLine[2] = line.b;

        // The share of the row's pixel below glowTop, clamped to 0 to 1.
        r.glowCover = clamp01 ((r.bottom - std::max (r.top, live::glowTop)) * scale);
        // The row's pixel centre in grid cells, less a half so cell centres fall on whole numbers;
        // the row reads cell glowCell and the one below, weighted by glowFraction. Rows above the
        // first centre clamp to cell 0, and rows at or past the last cell get -1, since there is
        // no cell below to read.
        const float gridRow = (static_cast<float> (top + row) + 0.5f - glowTop) / glowStepF - 0.5f;
        const bool aboveLastCell = gridRow < static_cast<float> (glowRows - 1);
        const float clamped = std::max (gridRow, 0.0f);
        r.glowCell = aboveLastCell ? static_cast<std::int32_t> (clamped) : -1;
        r.glowFraction = aboveLastCell ? clamped - static_cast<float> (r.glowCell) : 0.0f;

        // The row inside the fills and clear of everything else, layered as a column would layer it.
        r.fullCover = clamp01 ((r.bottom - r.top) * scale);
        Pixel p;
        p.over (levelFill, r.fullCover * r.levelFillOpacity);
        r.levelOnly = p.pack();
        p.over ({ r.rmsFill[0], r.rmsFill[1], r.rmsFill[2] }, r.fullCover * r.rmsFillOpacity);
        r.bothFills = p.pack();
    }
}

LiveLayer::TraceStyle LiveLayer::traceStyle() const noexcept
{
    const auto accentRgb = live::accentRgb (inputs.style);
    TraceStyle style;
    style.accent = rgbOf (palette::opaque (accentRgb));
    style.levelFill = rgbOf (mixColour (accentRgb, palette::levelGrey, live::levelFillMix (inputs.style)));
    style.rmsLineColour = rgbOf (mixColour (accentRgb, live::veil, 0.1f));
    style.unitShade = rgbOf (palette::opaque (live::veil));
    // The glow is on only when visual effects are not reduced, the grid holds a column and the
    // blurred buffer exists.
    style.glowing = ! inputs.reducedVisualEffects && lastGlowColumn >= firstGlowColumn && ! glowBlurred.empty();
    return style;
}

// A missing neighbour is replaced by the column's own sample, so lines at the ends of the history
// run flat.
LiveLayer::TraceColumn LiveLayer::traceColumn (std::int64_t column, bool glowing) const noexcept
{
    TraceColumn t;
    const auto s = sampleColumn (column);
    if (! s.valid)
        return t;
    auto toLeft = sampleColumn (column - 1);
    auto toRight = sampleColumn (column + 1);
    if (! toLeft.valid)
        toLeft = s;
    if (! toRight.valid)
        toRight = s;

    const float reference = std::isfinite (graphReference) ? graphReference : -1.0f;
    // Level tops never go below the graph's foot.
    const auto levelAt = [reference] (float level) { return std::min (live::levelY (reference, level), live::graphBottom); };
    const auto reductionAt = [] (float g) { return live::reductionY (g, live::graphReductionSpan); };

    t.valid = true;
    t.levelTop = levelAt (s.level);
    t.rmsTop = levelAt (s.rms);
    t.reductionBottom = reductionAt (s.gainReduction);
    t.unitBottom = reductionAt (s.unitReduction);
    t.depth = t.reductionBottom - live::topLine;
    t.levelLine = lineSpan (t.levelTop, levelAt (toLeft.level), levelAt (toRight.level), levelLineWiden);
    t.rmsLine = lineSpan (t.rmsTop, levelAt (toLeft.rms), levelAt (toRight.rms), rmsLineWiden);
    t.reductionLine = lineSpan (t.reductionBottom, reductionAt (toLeft.gainReduction),
                                reductionAt (toRight.gainReduction), reductionLineWiden);
    // The curtain ends at the lowest of the reduction bottom, the unit bottom and the reduction
    // line.
    t.curtainEnd = std::max ({ t.reductionBottom, t.unitBottom, t.reductionLine.hi });

    const auto reductionColour = gainReductionColour (spreadGainReduction (column, s.gainReduction));
    t.reductionFill = ColourRamp (mixColour (reductionColour, palette::opaque (live::veil), 0.12f), reductionColour);

    // The glow grid around this column, when there is one.
    if (glowing)
    {
        const auto cells = static_cast<size_t> (glowRows) * 4;
        // The column's centre in grid units, less a half: with glowStep 4, column 9 gives 1.875,
        // reading grid columns 1 and 2 with fraction 0.875; clamping keeps it on grid columns that
        // exist.
        double g = (static_cast<double> (column) + 0.5) / glowStep - 0.5;
        g = std::min (std::max (g, static_cast<double> (firstGlowColumn)), static_cast<double> (lastGlowColumn));
        const auto g0 = static_cast<std::int64_t> (std::floor (g));
        const auto g1 = std::min (g0 + 1, lastGlowColumn);
        t.glowFraction = static_cast<float> (g - static_cast<double> (g0));
        t.glowLeft = glowBlurred.data() + static_cast<size_t> (g0 & (glowSlots - 1)) * cells;
        t.glowRight = glowBlurred.data() + static_cast<size_t> (g1 & (glowSlots - 1)) * cells;
        t.glowReach = glowRows;
        // Painting reads no further down than the deeper of the two blurred reaches.
        if (glowBlurredRows.size() == static_cast<size_t> (glowSlots))
            t.glowReach = std::min (glowRows, std::max (glowBlurredRows[static_cast<size_t> (g0 & (glowSlots - 1))],
                                                        glowBlurredRows[static_cast<size_t> (g1 & (glowSlots - 1))]));
    }
    return t;
}

// Writes one ring column, with stride ringWidth between rows; a positive rowLimit below the height
// repaints only the top rows, otherwise the whole column.
void LiveLayer::paintHistoryTrace (std::int64_t column, int rowLimit) noexcept
{
    const int height = graphRect.getHeight();
    const int rows = rowLimit > 0 && rowLimit < height ? rowLimit : height;
    // Wraps negative columns too: column -1 in a ring 100 wide goes to slot 99.
    const auto ringColumn = static_cast<size_t> (((column % ringWidth) + ringWidth) % ringWidth);
    std::uint32_t* out = ringImage.data() + ringColumn;
    const auto stride = static_cast<size_t> (ringWidth);

    const auto style = traceStyle();
    const auto t = traceColumn (column, style.glowing);
    if (! t.valid)
    {
        // An invalid column is transparent, so the background shows through when composed.
        for (int row = 0; row < rows; ++row)
            out[static_cast<size_t> (row) * stride] = 0;
        return;
    }

    const float levelTop = t.levelTop;
    const float rmsTop = t.rmsTop;
    const float reductionBottom = t.reductionBottom;
    const float unitBottom = t.unitBottom;
    const float depth = t.depth;
    const Span levelLine = t.levelLine;
    const Span rmsLine = t.rmsLine;
    const Span reductionLine = t.reductionLine;
    const auto& accent = style.accent;
    const auto& levelFill = style.levelFill;
    const auto& rmsLineColour = style.rmsLineColour;
    const auto& reductionFill = t.reductionFill;
    const Rgb& unitShade = style.unitShade;
    const bool glowing = style.glowing;
    const float* glowLeft = t.glowLeft;
    const float* glowRight = t.glowRight;
    const float glowFraction = t.glowFraction;

    constexpr float below = 1.0e9f; // a span that reaches past the graph's foot
    const float curtainEnd = t.curtainEnd;
    for (int row = 0; row < rows; ++row)
    {
        const auto& r = graphRows[static_cast<size_t> (row)];
        const float q = r.top;
        const float bottom = r.bottom;
        const float v = r.centre;

        // Below the curtain and its glow and clear of both lines, a row is
        // nothing, the level fill, or both fills, all known in advance.
        if (! drawEveryPixel() && q >= curtainEnd && (! glowing || ! (r.glowCover > 0.0f) || r.glowCell < 0)
            && (q >= levelLine.hi || bottom <= levelLine.lo) && (q >= rmsLine.hi || bottom <= rmsLine.lo))
        {
            const auto at = static_cast<size_t> (row) * stride;
            if (q >= levelTop && q >= rmsTop)
            {
                out[at] = r.bothFills;
                continue;
            }
            if (q >= levelTop && bottom <= rmsTop)
            {
                out[at] = r.levelOnly;
                continue;
            }
            if (bottom <= levelTop && bottom <= rmsTop)
            {
                out[at] = 0;
                continue;
            }
        }
        // The share of the row's pixel lying between lo and hi, clamped to 0 to 1.
        const auto cover = [q, bottom, this] (float lo, float hi)
        {
            return clamp01 ((std::min (bottom, hi) - std::max (q, lo)) * scale);
        };

        // Layered bottom to top: level fill, rms fill, rms line, level line, glow, curtain fill,
        // unit shade, reduction line.
        Pixel p;
        if (const float c = cover (levelTop, below); c > 0.0f)
            p.over (levelFill, c * r.levelFillOpacity);
        if (const float c = cover (rmsTop, below); c > 0.0f)
            p.over ({ r.rmsFill[0], r.rmsFill[1], r.rmsFill[2] }, c * r.rmsFillOpacity);
        if (const float c = cover (rmsLine.lo, rmsLine.hi); c > 0.0f)
            p.over (rmsLineColour, c);
        if (const float c = cover (levelLine.lo, levelLine.hi); c > 0.0f)
            p.over (accent, levelLineOpacity * c);

        if (glowing && r.glowCover > 0.0f && r.glowCell >= 0)
        {
            const auto r0 = static_cast<size_t> (r.glowCell);
            const float fy = r.glowFraction;
            const float fx = glowFraction;
            const float w = r.glowCover;
            const float* a0 = glowLeft + r0 * 4;
            const float* a1 = glowRight + r0 * 4;
            float glow[4];
            // Bilinear between this row's cell and the next one four floats on, in the left and
            // right grid columns, halved and scaled by the row's glow cover.
            for (size_t n = 0; n < 4; ++n)
                glow[n] = 0.5f * w * ((1.0f - fy) * ((1.0f - fx) * a0[n] + fx * a1[n])
                                      + fy * ((1.0f - fx) * a0[n + 4] + fx * a1[n + 4]));
            // The glow is premultiplied, so it goes over the pixel as source-over with the rest
            // kept at one minus its alpha.
            const float keep = 1.0f - glow[3];
            p.r = glow[0] + keep * p.r;
            p.g = glow[1] + keep * p.g;
            p.b = glow[2] + keep * p.b;
            p.a = glow[3] + keep * p.a;
        }

        if (const float c = cover (live::topLine, reductionBottom); c > 0.0f)
        {
            // The curtain's ramp position by depth down the curtain; a zero-depth curtain takes
            // the ramp's end.
            const float u = depth > 0.0f ? clamp01 ((v - live::topLine) / depth) : 1.0f;
            p.over (reductionFill.at (u), c);
        }
        if (const float c = cover (live::topLine, unitBottom); c > 0.0f)
            p.over (unitShade, unitShadeOpacity * c);
        if (const float c = cover (reductionLine.lo, reductionLine.hi); c > 0.0f)
            p.over ({ r.reductionLine[0], r.reductionLine[1], r.reductionLine[2] }, c);

        out[static_cast<size_t> (row) * stride] = p.pack();
    }
}

// The top rows of an already drawn column that must be repainted after the glow grid changed; zero
// means none.
int LiveLayer::glowRowsToRedraw (std::int64_t column, int bandRows) const noexcept
{
    if (! glowChangesKnown || drawEveryPixel())
        return bandRows;

    // A pixel row reads two cells of two grid columns; rows whose cells kept
    // their values, bit for bit, would be drawn as they are.
    const auto g0 = static_cast<std::int64_t> (std::floor ((static_cast<double> (column) + 0.5) / glowStep - 0.5));
    // A column reading grid columns near where the grid grew was drawn with the grid's clamp in
    // place, so it is repainted down the whole band.
    if (g0 + 2 >= glowGrewFrom)
        return bandRows; // it may have been drawn with the grid's last column held in place
    int changedCells = 0;
    // glowChangedCells is indexed from glowBlurredFrom, so columns outside the last blur are taken
    // as unchanged.
    for (auto g = g0 - 1; g <= g0 + 2; ++g) // with a margin for the clamp at the grid's first column
    {
        const auto at = g - glowBlurredFrom;
        if (at >= 0 && at < static_cast<std::int64_t> (glowChangedCells.size()))
            changedCells = std::max (changedCells, glowChangedCells[static_cast<size_t> (at)]);
    }
    if (changedCells == 0)
        return 0;

    int rows = 0;
    const int limit = std::min (bandRows, static_cast<int> (graphRows.size()));
    // A row reads its cell and the one below, so rows are repainted from the top while their upper
    // cell is above the deepest changed one; the count stops at the first row without a glow cell.
    while (rows < limit && graphRows[static_cast<size_t> (rows)].glowCell >= 0
           && graphRows[static_cast<size_t> (rows)].glowCell < changedCells)
        ++rows;
    return rows > 0 ? rows : 0;
}

void LiveLayer::updateGraphColumns (EditorCanvas&)
{
    if (ringImage.empty() || graphRect.isEmpty())
        return;

    const std::int64_t m = glowStep;
    // Columns are drawn no closer than glowStep columns to lastCompleteColumn, and rightColumn is
    // held back to match.
    const std::int64_t last = lastCompleteColumn() - m;
    rightColumn = std::min (rightColumn, last);

    const std::int64_t left = rightColumn - graphRect.getWidth() - 2;
    // Restarts when asked, when nothing valid is drawn, when the next column fell behind the
    // graph's left edge or when it jumped more than a ring ahead of the last.
    const bool restarting = restart || nextColumn <= firstValidColumn || nextColumn < left || nextColumn > last + ringWidth;
    if (restarting || graphRows.size() != static_cast<size_t> (graphRect.getHeight())
        || graphRowsStyle != inputs.style || ! (graphRowsReference == graphReference))
        buildGraphRows();
    if (restarting)
    {
        // The first column whose entries are all held: oldest 5 with 2 entries per column gives
        // column 3, entries 6 and 7.
        const auto oldestColumn = static_cast<std::int64_t> (std::ceil (static_cast<double> (oldestIndex) / entriesPerColumn));
        firstValidColumn = nextColumn = std::max (left, oldestColumn);
    }

    auto glowChangedFrom = std::numeric_limits<std::int64_t>::max();
    glowChangesKnown = false;
    if (! inputs.reducedVisualEffects && last >= 0 && ! glowRaw.empty())
    {
        const std::int64_t radius = kernelRadius;
        // The grid restarts, radius columns left of the first valid column so the blur has
        // sources, when restarting or when it lags a radius and more behind; lastGlowColumn one
        // less than firstGlowColumn marks it empty.
        if (restarting || lastGlowColumn < firstValidColumn / m - radius - 1)
        {
            firstGlowColumn = std::max<std::int64_t> (0, firstValidColumn / m - radius);
            lastGlowColumn = firstGlowColumn - 1;
        }
        // The last grid column all of whose history columns are drawable: glowStep 4 and last 17
        // give 3, covering 12 to 15.
        const std::int64_t end = (last + 1) / m - 1;
        if (end > lastGlowColumn)
        {
            // Bounds start so that the raw columns the blurs read, from start - 2 * radius to end,
            // take fewer slots than glowSlots and none is overwritten before it is read.
            const auto start = std::max (lastGlowColumn + 1, end + 2 * radius - (glowSlots - 2));
            // Only when the grid simply grew on the right do the slots hold
            // what the drawn columns were drawn with.
            glowChangesKnown = ! restarting && start == lastGlowColumn + 1 && lastGlowColumn >= firstGlowColumn;
            glowShares.resize (static_cast<size_t> (glowRows));
            glowRawRows.resize (static_cast<size_t> (glowSlots), glowRows);
            glowBlurredRows.resize (static_cast<size_t> (glowSlots), glowRows);
            // Drops the cached shares, so the first column of this pass works them out afresh.
            glowSharesEnd = -1;
            for (auto g = start; g <= end; ++g)
                buildGlowColumn (g);
            lastGlowColumn = end;
            // Blurred columns within a radius of the new ones read new sources, so they are
            // blurred again, each adding its changed-row count.
            const auto blurFrom = std::max (firstGlowColumn, start - radius);
            glowChangedCells.clear();
            for (auto g = blurFrom; g <= end; ++g)
                glowChangedCells.push_back (blurGlowColumn (g));
            glowChangedFrom = m * blurFrom;
            glowBlurredFrom = blurFrom;
            glowGrewFrom = start;
        }
    }

    // The oldest column the ring still holds.
    const std::int64_t oldestHeld = last - ringWidth + 1;
    const auto fullFrom = std::max ({ nextColumn - m - 1, firstValidColumn, oldestHeld });
    // Columns from where the glow could have changed up to fullFrom only get their glow rows
    // redrawn.
    const auto glowFrom = std::max ({ std::min (glowChangedFrom - m - 1, fullFrom), firstValidColumn, oldestHeld });
    // The number of graph pixel rows from the graph's top that the glow grid reaches.
    const int glowRowsInGraph = static_cast<int> (std::ceil (static_cast<float> (glowRows) * glowStepF + glowTop)) - graphRect.getY();
    for (auto c = glowFrom; c < fullFrom; ++c)
        if (const int rows = glowRowsToRedraw (c, std::max (glowRowsInGraph, 1)); rows > 0)
            paintHistoryTrace (c, rows);
    const auto style = traceStyle();
    if (style.glowing)
        glowBlock.resize (static_cast<size_t> (glowRows) * 4 * render::historyBlockColumns);
    for (auto c = fullFrom; c <= last;)
    {
        // Eight columns at a time while at least eight remain and paintHistoryBlock accepts them;
        // otherwise one column at a time.
        if (! drawEveryPixel() && last - c >= 7 && paintHistoryBlock (c, style))
        {
            c += 8;
            continue;
        }
        paintHistoryTrace (c++, 0);
    }

    // After painting, the valid range starts no earlier than the ring holds and continues after
    // the last drawn column.
    firstValidColumn = std::max (firstValidColumn, oldestHeld);
    nextColumn = std::max (nextColumn, last + 1);
}

// Returns false, leaving the caller to paint column by column, when blocks are off, the rows are
// stale, the ring wraps inside the block, the glow buffer is short or any column is invalid.
bool LiveLayer::paintHistoryBlock (std::int64_t first, const TraceStyle& style) noexcept
{
    constexpr int blockColumns = render::historyBlockColumns;
    if (! render::historyBlocks() || graphRows.size() != static_cast<size_t> (graphRect.getHeight()))
        return false;
    const auto ringColumn = static_cast<size_t> (((first % ringWidth) + ringWidth) % ringWidth);
    if (ringColumn + blockColumns > static_cast<size_t> (ringWidth))
        return false; // the ring wraps inside the block
    if (style.glowing && glowBlock.size() < static_cast<size_t> (glowRows) * 4 * blockColumns)
        return false;

    std::array<render::HistoryColumn, blockColumns> columns;
    for (int i = 0; i < blockColumns; ++i)
    {
        const auto t = traceColumn (first + i, style.glowing);
        if (! t.valid)
            return false;
        columns[static_cast<size_t> (i)] = { t.levelTop, t.rmsTop, t.reductionBottom, t.unitBottom, t.depth,
                                             t.levelLine.lo, t.levelLine.hi, t.rmsLine.lo, t.rmsLine.hi,
                                             t.reductionLine.lo, t.reductionLine.hi, t.curtainEnd,
                                             { t.reductionFill.from[0], t.reductionFill.from[1], t.reductionFill.from[2] },
                                             { t.reductionFill.step[0], t.reductionFill.step[1], t.reductionFill.step[2] },
                                             t.glowLeft, t.glowRight, t.glowFraction, t.glowReach };
    }

    const auto rgb = [] (const Rgb& c, float (&out)[3]) { out[0] = c.r; out[1] = c.g; out[2] = c.b; };
    render::HistoryBlock block {};
    block.columns = columns.data();
    block.rows = graphRows.data();
    block.rowCount = graphRect.getHeight();
    block.out = ringImage.data() + ringColumn;
    block.stride = static_cast<size_t> (ringWidth);
    block.scale = scale;
    rgb (style.accent, block.accent);
    rgb (style.levelFill, block.levelFill);
    rgb (style.rmsLineColour, block.rmsLineColour);
    rgb (style.unitShade, block.unitShade);
    block.levelLineOpacity = levelLineOpacity;
    block.unitShadeOpacity = unitShadeOpacity;
    block.topLine = live::topLine;
    block.glowing = style.glowing;
    block.glow = glowBlock.data();
    block.glowCells = glowRows;
    return render::paintHistoryBlock (block);
}

// The ring's pixels over the background's, premultiplied source-over.
void LiveLayer::blendSpan (const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, int n) noexcept
{
    render::blendSpan (src, dst, out, n);
}

void LiveLayer::composeGraph (EditorCanvas& canvas) noexcept
{
    const int width = graphRect.getWidth();
    const int height = graphRect.getHeight();

    // Ring columns shown, as offsets into the graph; empty when nothing is drawn.
    const std::int64_t firstShown = rightColumn - width + 1;
    // The shown columns that are drawn and valid; outside them the background is copied as it is.
    const std::int64_t spanFirst = std::max (firstShown, firstValidColumn);
    const std::int64_t spanLast = std::min (rightColumn, nextColumn - 1);
    const bool hasSpan = ! historyEmpty() && spanLast >= spanFirst;
    const int spanStart = hasSpan ? static_cast<int> (spanFirst - firstShown) : width;
    const int spanEnd = hasSpan ? static_cast<int> (spanLast - firstShown + 1) : width;
    const int ringStart = hasSpan ? static_cast<int> (((spanFirst % ringWidth) + ringWidth) % ringWidth) : 0;

    const juce::Image::BitmapData source (canvas.background, graphRect.getX(), graphRect.getY(), width, height, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (canvas.live, graphRect.getX(), graphRect.getY(), width, height, juce::Image::BitmapData::writeOnly);

    for (int row = 0; row < height; ++row)
    {
        const auto* back = reinterpret_cast<const std::uint32_t*> (source.getLinePointer (row));
        auto* out = reinterpret_cast<std::uint32_t*> (target.getLinePointer (row));
        std::memcpy (out, back, sizeof (std::uint32_t) * static_cast<size_t> (spanStart));
        if (spanEnd < width)
            std::memcpy (out + spanEnd, back + spanEnd, sizeof (std::uint32_t) * static_cast<size_t> (width - spanEnd));

        // The ring wraps at most once inside the span.
        const auto* ring = ringImage.data() + static_cast<size_t> (row) * static_cast<size_t> (ringWidth);
        // The span's ring slots run from ringStart to the ring's end, then from slot 0; the second
        // call gets the rest, which may be none.
        const int beforeWrap = std::min (spanEnd - spanStart, ringWidth - ringStart);
        blendSpan (ring + ringStart, back + spanStart, out + spanStart, beforeWrap);
        blendSpan (ring, back + spanStart + beforeWrap, out + spanStart + beforeWrap, spanEnd - spanStart - beforeWrap);
    }
}
} // namespace pelorbank::ui
