/*
 * Shows the plug-in's face as one software-rendered canvas at the window's physical pixel size,
 * scaled down onto the screen in paint. When that pixel size changes, resizeBuffers rebuilds the
 * canvas: it paints the static face, resizes the live layer, and renders the live layer and
 * overlays once. After that, the display's vertical blank and a watchdog timer both call
 * frameTick. Repaints go through requestRepaint, which also tallies them for the test probe. The
 * constructor registers the window with the door through editorOpened, and the destructor stops
 * both frame drivers before balancing this with editorClosed.
 */
#include "ui/PelorbankAudioProcessorEditor.h"

#include "ui/DesignSpace.h"
#include "ui/FacePalette.h"
#include "ui/Typography.h"

#include <algorithm>

namespace pelorbank::ui
{
namespace
{
constexpr int defaultWidth = 1040;
constexpr int defaultHeight = 640;
constexpr int minimumWidth = 780, minimumHeight = 480;   // the 0.75 scale
constexpr int maximumWidth = 1664, maximumHeight = 1024; // the 1.6 scale
constexpr int tooltipDelayMs = 700;
constexpr int repaintMargin = 2; // px around a changed area, for edges that antialias outwards
} // namespace

PelorbankAudioProcessorEditor::PelorbankAudioProcessorEditor (pelorbank::processor::WindowDoor& d)
    : juce::AudioProcessorEditor (d.audioProcessor()),
      door (d),
      face (d)
{
    tooltips.owner = this;
    tooltips.delayMs = tooltipDelayMs;
    // The settings file may be missing. With none, tooltips are shown.
    tooltips.settings = corvane::ui::detail::SharedSettingsFile::get();

    // Read once: a change made while the window is open shows in the next one.
    if (tooltips.settings == nullptr || tooltips.settings->getBool ("showTooltips"))
    {
        if (tooltips.window == nullptr)
            tooltips.window = std::make_unique<corvane::ui::GlassTooltipWindow> (this, tooltips.delayMs);
    }
    else
    {
        tooltips.window.reset();
    }

    // Every display refresh calls onVBlank. The attachment is dropped in onVBlank's deferred call
    // and in the destructor.
    vblank = juce::VBlankAttachment (this, [this] { onVBlank(); });

    // Creating this singleton installs its typeface as the default sans-serif face and makes it
    // the process-wide default look-and-feel, before the window's own look is set below.
    pelorbank::ui::type::ArchivoDefault::getInstance();

    const auto accent = pelorbank::ui::palette::opaque (pelorbank::ui::palette::light);
    // The accent is used twice: once darkened by 0.3 and once as it is.
    lnf.setAccent (accent.darker (0.3f), accent);
    setLookAndFeel (&lnf);

    meterScratch.assign (static_cast<size_t> (pelorbank::processor::MeterFifo::capacity), pelorbank::processor::MeterFrame {});

    // The face must be attached before setSize below, because setSize calls resized(), which lays
    // the face out.
    face.attachTo (*this);
    face.onOptions = [this] { onOptionsClick(); };

    rawStyle = door.rawParameterValue (Param::style);
    rawCeiling = door.rawParameterValue (Param::ceiling);
    rawBypass = door.rawParameterValue (Param::bypass);

    // Empties the meter FIFO when this is the only window, then counts it.
    door.editorOpened();

    setWantsKeyboardFocus (true);

    // These limits equal the smallest and largest snap scales. SnapConstrainer's checkBounds picks
    // the actual size from its scale table.
    constrainer.setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    constrainer.setFixedAspectRatio (static_cast<double> (pelorbank::ui::design::width) / pelorbank::ui::design::height);
    setConstrainer (&constrainer);
    setResizable (true, true);

    setSize (defaultWidth, defaultHeight);

    // The watchdog acts only while the window shows. A stall it reports ticks a frame, just as a
    // vertical blank does.
    watchdog.isActive = [this] { return isShowingOnScreen(); };
    watchdog.onStall = [this] (float ms) { onWatchdogTick (ms); };
    watchdog.start();

    probe.start (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);

    startUpdateCheck();
}

PelorbankAudioProcessorEditor::~PelorbankAudioProcessorEditor()
{
    // Only this window's menu: other windows of the process keep theirs.
    optionsMenu.close();

    // Both frame drivers stop before the door hears of the closing, so no tick arrives after
    // editorClosed.
    watchdog.stopTimer();
    vblank = juce::VBlankAttachment();

    door.editorClosed();

    // The window's look is unset before the lnf member is destroyed, as the framework requires for
    // a look-and-feel still in use.
    setLookAndFeel (nullptr);
}

void PelorbankAudioProcessorEditor::paint (juce::Graphics& g)
{
    // A window with no area has nothing to show and no image size to derive.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Example: a 1040 × 640 window on a display of scale 2 needs a 2080 × 1280 canvas. A scale
    // below 1 is treated as 1.
    const float pixelScale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pixelWidth = juce::roundToInt (static_cast<float> (getWidth()) * pixelScale);
    const int pixelHeight = juce::roundToInt (static_cast<float> (getHeight()) * pixelScale);

    // A new pixel size, for example after a move to a display of another scale, rebuilds both
    // images before drawing.
    if (! canvas.live.isValid() || pixelWidth != canvas.width || pixelHeight != canvas.height)
        resizeBuffers (pixelWidth, pixelHeight);

    if (! canvas.live.isValid())
    {
        // The ground shows until the face has been painted.
        g.fillAll (pelorbank::ui::palette::opaque (pelorbank::ui::palette::ground));
        return;
    }

    if (g.getClipBounds().isEmpty())
        return;

    // One canvas pixel per physical pixel.
    const float k = static_cast<float> (canvas.width) / static_cast<float> (getWidth());
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (canvas.live, juce::AffineTransform::scale (1.0f / k));
}

void PelorbankAudioProcessorEditor::resized()
{
    // The layout scale is the window width over the design width. The full repaint reaches paint,
    // which rebuilds the canvas if the pixel size changed.
    face.layout (static_cast<float> (getWidth()) / pelorbank::ui::design::width);
    requestRepaint (getLocalBounds());
}

void PelorbankAudioProcessorEditor::resizeBuffers (int pixelWidth, int pixelHeight)
{
    // paint already checks this, but a direct call with the same valid size also keeps the canvas
    // as it is.
    if (canvas.live.isValid() && pixelWidth == canvas.width && pixelHeight == canvas.height)
        return;

    canvas.width = pixelWidth;
    canvas.height = pixelHeight;
    // Canvas pixels per design unit. This scale covers both the window scale and the display's
    // pixel scale.
    canvas.scale = static_cast<float> (pixelWidth) / pelorbank::ui::design::width;

    // Never a zero-sized image: the framework refuses one.
    const int imageWidth = std::max (pixelWidth, 1);
    const int imageHeight = std::max (pixelHeight, 1);
    // Released first, so that the kept pixel memory is free to be reused.
    canvas.live = {};
    canvas.background = {};
    canvas.background = canvas.backgroundPixels.makeImage (imageWidth, imageHeight, true);
    // The static face lays the whole background on the live image; only a
    // canvas of no size leaves it bare.
    const bool liveCovered = imageWidth == pixelWidth && imageHeight == pixelHeight;
    canvas.live = canvas.livePixels.makeImage (imageWidth, imageHeight, ! liveCovered);

    // The order matters. The static face fills the live image first, the live layer then takes the
    // new size, and the face's update and renderLive draw the current state over it.
    face.renderStatic (canvas);
    liveLayer.resize (canvas);

    dirtyRects.clear();
    face.update (canvas, dirtyRects);
    renderLive();
    dirtyRects.clear(); // the whole window is being painted anyway
}

void PelorbankAudioProcessorEditor::renderLive()
{
    liveLayer.render (canvas);
    face.paintOverlays (canvas, canvas.pixelRectFor (pelorbank::ui::design::liveArea));
}

void PelorbankAudioProcessorEditor::repaintDesignRect (juce::Rectangle<float> designArea)
{
    const float layoutScale = static_cast<float> (getWidth()) / pelorbank::ui::design::width;
    // Example: a design rect at x 10.2, width 20, with the window twice the design width, becomes
    // x 20.4 to 60.4. That is contained in x 20, width 41, and the margin widens it to x 18, width
    // 45.
    auto area = (designArea * layoutScale).getSmallestIntegerContainer();
    area = area.expanded (repaintMargin).getIntersection (getLocalBounds());
    if (area.getWidth() >= 1 && area.getHeight() >= 1)
        requestRepaint (area);
}

void PelorbankAudioProcessorEditor::requestRepaint (juce::Rectangle<int> area)
{
    // Counts every request for the test probe and joins it into one area. An empty area is
    // replaced rather than joined.
    ++repaintRequests;
    repaintedArea = repaintedArea.isEmpty() ? area : repaintedArea.getUnion (area);
    repaint (area);
}

bool PelorbankAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();

    // Command means Cmd on macOS and Ctrl elsewhere. Shift+Command+Z and Command+Y both redo.
    if (mods.isCommandDown())
    {
        if (code == 'Z' || code == 'z')
        {
            if (mods.isShiftDown())
                face.redo();
            else
                face.undo();
            return true;
        }
        if (code == 'Y' || code == 'y')
        {
            face.redo();
            return true;
        }
    }

    // Escape with no modifier closes the advanced panel, but only while it is open. Otherwise the
    // key is not taken.
    if (code == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
        && face.advancedOpen)
    {
        face.setAdvancedOpen (false);
        return true;
    }

    // Returning false leaves every other key to the framework's usual handling.
    return false;
}

double PelorbankAudioProcessorEditor::nowSeconds()
{
    return corvane::ui::FrameWatchdog::clockSeconds();
}

bool PelorbankAudioProcessorEditor::isShowingOnScreen() const
{
    return isShowing();
}

void PelorbankAudioProcessorEditor::onVBlank()
{
    const double now = nowSeconds();
    // When the probe's count of vertical blanks returns true, the attachment is removed on a later
    // message-loop pass. The SafePointer skips that step if the window is gone by then.
    if (probe.active() && probe.count (pelorbank::ui::FrameProbe::verticalBlank, now))
    {
        // Not from inside the attachment's own callback.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PelorbankAudioProcessorEditor> (this)]
                                         {
                                             if (safe != nullptr)
                                             {
                                                 safe->vblank = juce::VBlankAttachment();
                                                 safe->probe.markDetached();
                                             }
                                         });
    }
    // This blank still ticks a frame, whatever the probe decided.
    frameTick (now);
}

void PelorbankAudioProcessorEditor::onWatchdogTick (float)
{
    const double now = nowSeconds();
    // The probe counts watchdog-driven frames only while it is active. The tick itself always
    // happens.
    if (probe.active())
        probe.count (pelorbank::ui::FrameProbe::watchdog, now);
    frameTick (now);
}
} // namespace pelorbank::ui
