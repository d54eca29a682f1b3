#pragma once

#include "processor/WindowDoor.h"
#include "ui/EditorCanvas.h"
#include "ui/ColourScale.h"
#include "ui/paint/LiveInputs.h"
#include "ui/paint/MeterHistoryEntry.h"
#include "ui/render/HistoryColumns.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct LiveLayerProbe;

namespace pelorbank::ui
{
// What moves on the face: the meter history fed by the frame tick, the meter
// ballistics, the scrolling history graph and the notices over it. Draws into
// the editor's canvas; owns no component and no timer.
class LiveLayer
{
public:
    static constexpr int historySize = 4096;        // entries in the ring; a power of two
    static constexpr double entriesPerGraph = 937.5; // five seconds of 256-sample frames at 48 kHz

    enum Meter
    {
        leftPeakMeter,
        rightPeakMeter,
        leftRmsMeter,
        rightRmsMeter,
        gainReductionMeter,
        gainReductionHold,
        numMeters
    };

    LiveLayer();
    ~LiveLayer();

    void clearHistory() noexcept;
    int pushHistory (const pelorbank::processor::MeterFrame* frames, int count) noexcept;
    void inputsChanged (const LiveInputs& next) noexcept;
    bool advance (double dt) noexcept;
    float visibleGainReductionMax() const noexcept;
    std::int64_t lastCompleteColumn() const noexcept;
    void resize (const EditorCanvas& canvas);
    void render (EditorCanvas& canvas) noexcept;

    // Read by the face and by the painters.
    const MeterHistoryEntry& entry (std::int64_t index) const noexcept { return history->entries[static_cast<size_t> (index & (historySize - 1))]; }
    std::int64_t newest() const noexcept { return newestIndex; }
    std::int64_t oldest() const noexcept { return oldestIndex; }
    bool historyEmpty() const noexcept { return newestIndex < 0; }
    float meter (int which) const noexcept { return meters[static_cast<size_t> (which)]; }
    float reference() const noexcept { return graphReference; }
    void markScaffoldDirty() noexcept { scaffoldDirty = true; }

    // The maxima of one pixel column of the graph; start values when the
    // column's entries are not all in the history.
    struct ColumnSample
    {
        float gainReduction = 0.0f;
        float unitReduction = 0.0f;
        float level = MeterHistoryEntry::silenceDb;
        float rms = MeterHistoryEntry::silenceDb;
        float shortTerm = MeterHistoryEntry::silenceDb;
        bool valid = false;
    };
    ColumnSample sampleColumn (std::int64_t column) const noexcept;

    // A tagged gain-reduction peak: design x, the top of its tag, and its depth in dB.
    struct GainReductionPeak
    {
        float x = 0.0f;
        float y = 0.0f;
        float gainReduction = 0.0f;
    };
    static constexpr int maxPeakTags = 4;
    using PeakTags = std::array<GainReductionPeak, maxPeakTags>;
    // The largest distinct peaks in view, deepest first; returns how many.
    int findGainReductionPeaks (PeakTags& peaks) const noexcept;

    // Premultiplied ring pixels over background pixels in 8 bits, as the
    // graph is composed, in the drawing form of the calling thread.
    static void blendSpan (const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, int n) noexcept;

private:
    friend struct ::LiveLayerProbe; // tests look at the scroll and flag state

    struct alignas (32) HistoryRing
    {
        std::array<MeterHistoryEntry, historySize> entries;
    };

    MeterHistoryEntry& slot (std::int64_t index) noexcept { return history->entries[static_cast<size_t> (index & (historySize - 1))]; }
    void freeHistory() noexcept;
    double meanOfField (int field, std::int64_t from, std::int64_t to) const noexcept;

    // Painters, each drawing one part of the live region.
    void paintScaffold (EditorCanvas& canvas);
    void updateGraphColumns (EditorCanvas& canvas);
    void composeGraph (EditorCanvas& canvas) noexcept;
    void paintGraphOverlays (EditorCanvas& canvas);
    void paintMeterBars (juce::Image& image, juce::Rectangle<int> clip);
    void updateMeterStrip (EditorCanvas& canvas, juce::Rectangle<int> strip);

    // Parts of the history graph.
    void buildGlowColumn (std::int64_t gridColumn) noexcept;
    int blurGlowColumn (std::int64_t gridColumn) noexcept; // returns how many top cells changed
    int glowRowsToRedraw (std::int64_t column, int bandRows) const noexcept;
    void paintHistoryTrace (std::int64_t column, int rowLimit) noexcept;
    struct TraceStyle;
    struct TraceColumn;
    TraceStyle traceStyle() const noexcept;
    TraceColumn traceColumn (std::int64_t column, bool glowing) const noexcept;
    // Paints eight whole columns from first at once through the block
    // painter, the same pixels as paintHistoryTrace; false, painting nothing,
    // where it cannot.
    bool paintHistoryBlock (std::int64_t first, const TraceStyle& style) noexcept;
    float spreadGainReduction (std::int64_t column, float own) const noexcept;
    void buildGraphRows();
    void buildGlowRowTerms();

    // What a pixel row of the graph draws whatever the column (the block
    // painter's rows as they stand).
    using GraphRow = render::HistoryRow;
    std::vector<GraphRow> graphRows;
    // The plain form draws every pixel, without the shortcuts.
    static bool drawEveryPixel() noexcept { return render::currentForm() == render::Form::plain; }
    std::vector<float> glowBlock; // the glow grid across a block of columns
    // A glow sub-column's share per grid row for one bar bottom, and the row
    // where its shares end; neighbouring columns often have the same bottom.
    std::vector<float> glowShares;
    float glowSharesBottom = 0.0f;
    int glowSharesEnd = -1; // -1: none kept
    std::vector<std::int32_t> glowRawRows; // per grid slot, the rows below which its raw cells may be other than zero
    std::vector<std::int32_t> glowBlurredRows; // and its blurred cells

    // The vertical extent of each thing the meters draw, in design units, and
    // what else decides its pixels; off when it is not drawn.
    struct MeterSpan
    {
        float top = 0.0f, bottom = -1.0f;
        juce::uint32 key = 0;
        bool on() const noexcept { return bottom > top; }
        bool operator== (const MeterSpan& o) const noexcept { return top == o.top && bottom == o.bottom && key == o.key; }
    };
    struct MeterMarks
    {
        std::int32_t style = -1;
        float reference = 0.0f;
        // Peak and level bars of both channels, true-peak hold, short-term
        // bar, momentary, integrated, target, reduction bar, reduction hold.
        std::array<MeterSpan, 11> spans;
    };
    MeterMarks currentMeterMarks() const noexcept;
    juce::Image meterImage;           // background and meters over the right strip
    CanvasPixelStore meterPixels;     // its memory, kept across resizes
    MeterMarks keptMarks;             // what meterImage shows
    bool meterMarksKept = false;
    juce::RectangleList<int> meterBands; // rows redrawn this frame
    std::int32_t graphRowsStyle = -1;       // what the rows were built for
    float graphRowsReference = 0.0f;
    void paintTab (juce::Image& background, float centre, const juce::String& text,
                   juce::uint32 fill, juce::uint32 textColour);

    std::unique_ptr<HistoryRing> history;
    std::int64_t newestIndex = -1;
    std::int64_t oldestIndex = 0;
    LiveInputs inputs;
    float graphReference = -1.0f;
    bool scaffoldDirty = true;
    bool restart = true;
    bool dynamicDirty = true;
    double scrollPosition = 0.0;
    double scrollLag = 2.0;
    double arrivalRate = 1.0;
    std::int32_t pushedSinceScroll = 0;
    std::int64_t rightColumn = 0;
    std::int64_t scrolledColumn = 0; // rightColumn as the last scroll step left it, before render lowers it
    float scale = 0.0f;
    std::int32_t framesSinceResize = 0; // large pages are asked for once the size has settled
    double entriesPerColumn = 1.0;
    juce::Rectangle<int> graphRect;
    juce::Rectangle<int> liveRect;
    std::int32_t ringWidth = 0;
    std::vector<std::uint32_t> ringImage;
    std::int64_t firstValidColumn = 0, nextColumn = 0;
    GainReductionRamp ramp;
    std::int32_t glowStep = 2;
    std::int32_t glowRows = 14;
    std::int32_t kernelRadius = 0;
    float glowStepF = 2.0f;
    float glowTop = 0.0f;
    std::vector<float> kernel;
    std::vector<float> glowRaw, glowBlurred;
    // Per glow grid row: its centre in design units and the share of the
    // blur cut off above the top line, the same for every column.
    std::vector<float> glowRowCentre, glowAboveTop;
    std::int64_t lastGlowColumn = -1;
    // What the last blur changed: cells from the top, per grid column from glowBlurredFrom.
    std::vector<float> glowScratch;
    std::vector<int> glowChangedCells;
    std::int64_t glowBlurredFrom = 0;
    std::int64_t glowGrewFrom = 0; // first grid column the last update added
    bool glowChangesKnown = false;
    std::int64_t firstGlowColumn = 0;
    std::array<float, numMeters> meters { -200.0f, -200.0f, -200.0f, -200.0f, 0.0f, 0.0f };
    double holdTime = 0.0;
    double quietTime = 1.0e9; // s since the last new entry; long ago until one comes
    double heldTime = 0.0;    // s the bars have stood still for a late frame
    float newestShortTerm = -200.0f, newestMomentary = -200.0f;
    std::int64_t lastProcessedIndex = -1;

    JUCE_DECLARE_NON_COPYABLE (LiveLayer)
};
} // namespace pelorbank::ui
