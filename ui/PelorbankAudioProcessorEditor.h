#pragma once

#include "corvane/glass/GlassLookAndFeel.h"
#include "corvane/ui/FrameWatchdog.h"
#include "corvane/ui/GlassTooltipWindow.h"
#include "corvane/ui/SharedSettingsFile.h"
#include "processor/WindowDoor.h"
#include "ui/EditorCanvas.h"
#include "ui/Face.h"
#include "ui/FrameProbe.h"
#include "ui/KeyboardHome.h"
#include "ui/OwnMenu.h"
#include "ui/SnapConstrainer.h"
// Against the folders' order (layers.txt): the window owns the live layer
// that it renders on every frame.
#include "ui/paint/LiveLayer.h"
#include "updates/Checker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// The tests' look inside the window (tests/support); it stays in the global
// namespace, outside the window's own.
struct EditorTestProbe;

namespace pelorbank::ui
{
// The optional tooltip window and what it needs; the window goes before the
// settings file it was made under.
struct EditorTooltips
{
    juce::Component* owner = nullptr;
    int delayMs = 700;
    std::shared_ptr<corvane::ui::detail::SharedSettingsFile> settings;
    std::unique_ptr<corvane::ui::GlassTooltipWindow> window;
};

// The plug-in window: one face painted into two software images at the
// window's physical pixel size, with invisible controls laid over it.
class PelorbankAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    using SnapConstrainer = pelorbank::ui::SnapConstrainer;

    // The window's look: the glass look with an invisible resize corner.
    class LnF : public corvane::glass::GlassLookAndFeel
    {
    public:
        void drawCornerResizer (juce::Graphics&, int, int, bool, bool) override {}
    };

    explicit PelorbankAudioProcessorEditor (pelorbank::processor::WindowDoor&);
    ~PelorbankAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void resizeBuffers (int pixelWidth, int pixelHeight);
    void renderLive();
    void repaintDesignRect (juce::Rectangle<float> designArea);

    // One display frame; now is in seconds of the framework's high-resolution clock.
    void frameTick (double now);

    // The OPTIONS menu (ui/EditorMenu.cpp): built afresh for each opening.
    juce::PopupMenu buildMenu();
    void showMenu();

private:
    friend struct ::EditorTestProbe; // tests drive the frame drivers and look at the canvas

    void onVBlank();
    void onWatchdogTick (float millisecondsSinceLastStall);
    bool isShowingOnScreen() const;
    void onOptionsClick();
    void startUpdateCheck();
    void requestRepaint (juce::Rectangle<int> area);
    int drainMeterFifo() noexcept;
    pelorbank::ui::LiveInputs readLiveInputs() const noexcept;
    static double nowSeconds();

    pelorbank::processor::WindowDoor& door;
    SnapConstrainer constrainer;
    pelorbank::ui::EditorCanvas canvas;
    pelorbank::ui::LiveLayer liveLayer;
    pelorbank::ui::Face face;
    LnF lnf;
    EditorTooltips tooltips;
    double frameInterval = 0.0125; // s between accepted frames; 0.03 with reduced visual effects
    double lastFrameTime = -1.0;
    corvane::ui::FrameWatchdog watchdog;
    std::vector<pelorbank::processor::MeterFrame> meterScratch;
    std::vector<juce::Rectangle<float>> dirtyRects;
    double lastTickTime = -1.0;
    int seenMeterFrameSize = 0;

    // Parameters the frame tick reads, looked up once.
    const std::atomic<float>* rawStyle = nullptr;
    const std::atomic<float>* rawCeiling = nullptr;
    const std::atomic<float>* rawBypass = nullptr;

    // Repaint requests since the tests last looked.
    int repaintRequests = 0;
    juce::Rectangle<int> repaintedArea;
    pelorbank::ui::FrameProbe probe;

    juce::VBlankAttachment vblank;

    // Held while the window is open; the checker's schedule decides when it asks.
    std::shared_ptr<ostrel::updates::Checker> updateChecker;

    // The build names an update service; without one no check is ever made,
    // and the menu says so instead of offering a switch that does nothing.
    bool hasUpdateService = false;

    // Asks the checker again every minute while the window is open, so that
    // the day's wait and the back-off after failures end in a check.
    struct UpdateRecheck : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { if (onTick) onTick(); }
    } updateRecheck;

    pelorbank::ui::OwnMenu optionsMenu;

    // The window's keys come here: at its opening and from a press anywhere on the face.
    pelorbank::ui::KeyboardHome keyboardHome { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelorbankAudioProcessorEditor)
};
} // namespace pelorbank::ui
