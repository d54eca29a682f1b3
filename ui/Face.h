#pragma once

#include "processor/ParameterRows.h"
#include "ui/FaceLayout.h"
#include "ui/ItemSignature.h"
#include "ui/Key.h"
#include "ui/OwnMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace pelorbank::processor { class WindowDoor; }

namespace pelorbank::ui
{
using pelorbank::processor::Param;

namespace render { struct Canvas; }
struct EditorCanvas;
struct DialGeometry;
namespace type { struct TextStyle; }
namespace looks { struct Caption; }

// The control side of the window: every key, knob, value area and the value
// editor, bound to the processor, and the list of painted items with their
// state signatures. None of its widgets paints; the face paints itself into
// the editor's canvas, in a design space of 1040 x 640 units.
class Face
{
public:
    using Cv = render::Canvas;

    // One painted part of the face: its design rectangle, a record that
    // changes whenever what it shows changes, and its painter. The name is the
    // dotted key of the design ("hdr.undo"), unique on the face.
    struct Item
    {
        const char* name = "";
        juce::Rectangle<float> bounds;
        std::function<void (ItemSignature&)> signature; // writes the record; calling it allocates nothing
        std::function<void (Cv&)> paint;
        ItemSignature lastSignature;
        bool valid = false;

        ItemSignature currentSignature() const
        {
            ItemSignature s;
            if (signature != nullptr)
                signature (s);
            return s;
        }
    };

    // A knob with its row and parameter; defined in ui/FaceKnobCtl.h.
    struct KnobCtl;

    // An invisible click area over a value text. Over a knob's value a click
    // types it, while a drag or the wheel there turns the knob.
    class Hit : public juce::Component,
                public juce::SettableTooltipClient
    {
    public:
        Hit() = default;
        ~Hit() override = default;

        std::function<void()> onMouseDown;
        juce::Component* turns = nullptr; // the knob this area turns; null: a press types at once

        // Movement beyond this many pixels makes a press a drag.
        static constexpr float dragThreshold = 3.0f;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    private:
        enum class Press { none, pending, turning };
        Press press = Press::none;

        JUCE_DECLARE_NON_COPYABLE (Hit)
    };

    // The single-line editor for typed values. It notes which edit was open
    // when it lost the focus: the framework reports the loss later, when a
    // new edit may already be open.
    class ValueEditor : public juce::TextEditor
    {
    public:
        ValueEditor() : juce::TextEditor (juce::String()) {}

        int currentEdit = 0;      // serial of the edit shown
        int editThatLostFocus = -1;
        juce::String shownText;   // what the edit opened with

        void focusLost (FocusChangeType cause) override
        {
            editThatLostFocus = currentEdit;
            juce::TextEditor::focusLost (cause);
        }
    };

    // Key numbers, in the order of the key table.
    enum KeyIndex : int
    {
        keyClear = 0, keyPunch, keyDense,
        keyNormal, keyUnity, keyDelta, keyCodec,
        keyMaster, keyLive,
        keySlotA, keySlotB, keyCopy,
        keyUndo, keyRedo, keyOptions, keyBypass,
        keyPreviousPreset, keyNextPreset, keyPreset,
        keyAdvanced,
        keyTarget, keyTargetDown, keyTargetUp, keyLearnDrive,
        keyLoudness,
        keyCloseAdvanced,
        keySmooth, keyConverter,
        keyDitherOff, keyDither24, keyDither16,
        keyContain, keyNoiseShaping, keyCodecMargin,
        keyBackToNormal,
        keyCount // not a key: how many there are
    };

    static constexpr int numKeys = keyCount;

    // How a key is drawn: a lamp above its legend (a style key's lamp in its
    // own style's colour), a square lamp left of its icon or legend, a plain
    // icon or legend, a sunken field its item fills, or nothing of its own
    // (a click area over what other items paint).
    enum class KeyKind { styleLamp, lampAbove, lampBeside, plain, field, area };

    // What a key lies on: the face, with an item of its own; the advanced
    // panel's card, shown while the panel is open; or the notice over the
    // graph, shown while a monitoring mode plays. Keys on the panel and the
    // notice are drawn with what floats over the face.
    enum class KeySurface { face, panel, notice };

    // One row of the key table: everything the face builds a key, its
    // tooltip, its picture and its item from.
    struct KeyRow
    {
        KeyIndex id;
        const char* name;  // the accessible name
        // The tooltip's title line, also the key's legend unless the row
        // names another; null for no tooltip.
        const char* title;
        const char* about; // the tooltip's text under its title
        KeyKind kind;
        KeySurface surface;
        const char* icon;          // drawn in place of the legend; null for none
        bool (*lit) (const Face&); // null: never lit
        // The name of the key's own painted item; null for a key drawn with
        // what it lies on (the advanced panel, the notice) or a click area.
        const char* item;
        void (*action) (Face&);
        FaceLayout::Box FaceLayout::Keys::* box; // where the key sits, in the face's layout

        // What few keys need, so that the others' rows can leave it out.
        const char* legend = nullptr;                 // words other than the title's
        int (*lampStyle) (const Face&) = nullptr;     // the style whose accent lights it; null: the keys' accent
        bool (*enabled) (const Face&) = nullptr;      // whether it can be pressed now; null: always
        const type::TextStyle* legendStyle = nullptr; // a plain key's legend; null: the legend style
    };

    // Knob numbers, in the order of the knob table.
    enum KnobIndex : int { knobDrive = 0, knobCeiling, knobRelease, knobPunch, knobLink, knobAttack };
    static constexpr int numKnobs = knobAttack + 1;

    // One row of the knob table.
    struct KnobRow
    {
        KnobIndex knob;
        pelorbank::processor::Param param;
        const char* caption;
        const char* tooltip;
        const char* item;        // the name of the dial's painted item; null on the advanced panel
        // Which of the strip's small dials it is, in the face's layout; null
        // for DRIVE and ATTACK, which have dials of their own.
        FaceLayout::SmallDial FaceLayout::Strip::* smallDial;

        const pelorbank::processor::ParameterRow& parameter() const noexcept { return pelorbank::processor::parameterRow (param); }
        const char* id() const noexcept { return parameter().identifier; }
        // The parameter's name: the knob's accessible title and its undo step's name.
        const char* displayName() const noexcept { return parameter().name; }
    };

    // The value areas: one over each knob's value, in knob order, then the target value.
    static constexpr int hitTarget = numKnobs;
    static constexpr int numHits = hitTarget + 1;

    // The area the open advanced panel (with its shadow) can cover.
    juce::Rectangle<float> panelArea() const;

    // A box of the layout as a design rectangle.
    static juce::Rectangle<float> boxBounds (const FaceLayout::Box& box) { return { box.x, box.y, box.w, box.h }; }

    // Tables (ui/FaceTables.cpp).
    static const std::array<KnobRow, numKnobs>& knobRows();
    static const KeyRow& keyRow (int key);
    static const char* keyName (int key);
    static juce::String keyTooltip (int key);
    static juce::String keyLegend (int key);
    static bool keyLiesOn (int key, KeySurface surface) { return keyRow (key).surface == surface; }
    juce::Rectangle<float> keyBounds (int key) const;
    static const FaceLayout::Box& keyBox (const FaceLayout& layout, int key) { return layout.keys.*keyRow (key).box; }
    static FaceLayout::Box& keyBox (FaceLayout& layout, int key) { return layout.keys.*keyRow (key).box; }
    juce::Rectangle<float> knobBounds (int knob) const;
    juce::Rectangle<float> hitBounds (int hit) const;

    // A layout other than the standard one moves parts of the face (tests).
    explicit Face (pelorbank::processor::WindowDoor& door, const FaceLayout& layout = standardFaceLayout);
    ~Face();

    void attachTo (juce::Component& editor);
    void layout (float scale);
    void renderStatic (EditorCanvas& canvas);
    void update (EditorCanvas& canvas, std::vector<juce::Rectangle<float>>& dirty);
    void setAdvancedOpen (bool open);
    void undo();
    void redo();
    void releaseKnobGestures();

    // Items (ui/FaceItems.cpp).
    void addItem (const char* name, juce::Rectangle<float> bounds, std::function<void (ItemSignature&)> signature, std::function<void (Cv&)> paint);
    // The item a key's row names, over the key and its glow: drawn as its
    // row says, or by the given painter (a field).
    void addKeyItem (int key);
    void addKeyItem (int key, std::function<void (ItemSignature&)> signature, std::function<void (Cv&)> paint);
    void buildItems();

    // Parameter bridge (ui/ParameterBridge.cpp).
    static int choiceIndex (const juce::RangedAudioParameter* parameter);
    int styleIndex() const;
    static juce::String knobValueText (const KnobCtl& ctl);
    void setParam (const juce::String& identifier, float plainValue, const juce::String& undoName);
    void setParam (pelorbank::processor::Param parameter, float plainValue, const juce::String& undoName);
    // The target's kind and value as one step named "Target": a kind below 0
    // or a value that is not finite stays as it is.
    void setTarget (int kind, float value);
    void nudgeTarget (float delta);
    void beginValueEdit (int hit);
    void finishValueEdit (bool commit);

    // Widgets and knob binding (ui/FaceWidgets.cpp, ui/KnobBinding.cpp).
    static std::unique_ptr<KnobCtl> makeKnobCtl();
    static void bindKnob (Face& face, KnobCtl& ctl);

    // State read by the items and the overlays.
    bool isMonitoringListen() const;
    bool isKeyLit (int key) const;
    bool isKnobActive (int knob) const;
    bool isProcessing() const;
    int targetKindIndex() const;
    juce::String rowValueText (int row) const;
    float loudnessRangeShown() const; // the range row's value, before its decimal
    void loudnessRowSignature (ItemSignature&, int row) const;
    void panelStateSignature (ItemSignature&) const;

    // Menus behind the preset and target fields (ui/FaceMenus.cpp). A result
    // of 0 is a menu closed without a choice.
    void showPresetMenu();
    void showTargetMenu();
    juce::PopupMenu buildPresetMenu() const;
    juce::PopupMenu buildTargetMenu() const;
    void choosePreset (int result);
    void chooseTarget (int result);
    // The menus' result handlers; they do nothing once the face has gone.
    std::function<void (int)> presetMenuHandler();
    std::function<void (int)> targetMenuHandler();

    // Painting of the static face and of what floats over it.
    void paintBackground (EditorCanvas& canvas);
    void paintOverlays (EditorCanvas& canvas, juce::Rectangle<int> clip);
    void renderAdvancedPanel (float scale);
    static juce::Image logoForScale (float scale); // the logo at a canvas scale; null when it cannot be made

    // Drawing toolkit the painters share (ui/paint/; the free functions,
    // grooves, wells, lamps and polar points, are in ui/paint/DrawingToolkit.h).
    static void paintKey (Cv& cv, juce::Rectangle<float> rect, KeyKind kind, const juce::String& legend, const char* iconName,
                          bool lit, juce::Colour accent, const Key* key, const type::TextStyle* style);
    // One of the face's keys, drawn as its row says, in its own rectangle.
    void paintFaceKey (Cv& cv, int key);
    static void paintIcon (juce::Graphics& g, const char* name, float cx, float cy, juce::Colour colour);
    void paintKnobDial (Cv& cv, const KnobCtl& ctl, float cx, float cy, const DialGeometry& geometry) const;
    static void drawText (Cv& cv, const type::TextStyle& style, const juce::String& text, float x, float y,
                          int align, bool tabular, juce::Colour colour);
    static juce::Image scaledLogo (const juce::Image& source, int width, int height);

    // Item state signatures (ui/FaceItems.cpp).
    void integratedValueSignature (ItemSignature&) const;
    void integratedDeltaSignature (ItemSignature&) const;
    void truePeakValueSignature (ItemSignature&) const;
    void gainReductionValueSignature (ItemSignature&) const;
    void gainReductionNoteSignature (ItemSignature&) const;
    void targetModeSignature (ItemSignature&) const;
    void targetValueSignature (ItemSignature&) const;
    void targetCaptionSignature (ItemSignature&) const;
    void keyStateSignature (ItemSignature&, int key, bool lit = false) const;
    // A key drawn as its row says: its state, lit or not, and what its row
    // reads for its enabled state and its lamp's style.
    void keyItemSignature (ItemSignature&, int key) const;
    void presetNameSignature (ItemSignature&) const;
    juce::String presetNameText() const;
    juce::String presetTagText() const;
    looks::Caption learnCaption() const;
    void knobSignature (ItemSignature&, int knob) const;
    void listenCaptionSignature (ItemSignature&) const;
    void latencySignature (ItemSignature&) const;

    // Item painters, drawn by the painting side.
    void paintIntegratedValue (Cv&);
    void paintIntegratedDelta (Cv&);
    void paintLoudnessRow (Cv&, int row);
    void paintTruePeakValue (Cv&);
    void paintTruePeakNote (Cv&);
    void paintGainReductionValue (Cv&);
    void paintGainReductionNote (Cv&);
    void paintTargetMode (Cv&);
    void paintTargetValue (Cv&);
    void paintTargetCaption (Cv&);
    void paintPresetName (Cv&);
    void paintDriveKnob (Cv&);
    void paintSmallKnob (Cv&, int knob, float centreX, const juce::String& elementId);
    void paintListenCaption (Cv&);
    void paintLatency (Cv&);

    //==============================================================================
    std::function<void()> onOptions;
    pelorbank::processor::WindowDoor* door = nullptr;
    const FaceLayout layoutRows;

    juce::RangedAudioParameter* styleParam = nullptr;
    juce::RangedAudioParameter* curveParam = nullptr;
    juce::RangedAudioParameter* containParam = nullptr;
    juce::RangedAudioParameter* codecMarginParam = nullptr;
    juce::RangedAudioParameter* listenParam = nullptr;
    juce::RangedAudioParameter* ditherParam = nullptr;
    juce::RangedAudioParameter* noiseShapingParam = nullptr;
    juce::RangedAudioParameter* qualityParam = nullptr;
    juce::RangedAudioParameter* bypassParam = nullptr;

    std::array<std::unique_ptr<KnobCtl>, numKnobs> knobs;
    std::array<Key, numKeys> keys;
    int noticeSignature = -1; // the notice keys' state bits while they show, four bits a key
    std::array<Hit, numHits> hits;
    ValueEditor valueEditor;
    int editingIndex = -1;
    float editScale = 1.0f;
    std::vector<Item> items;
    float grWindowMaxDb = 0.0f;
    float grMeterDb = 0.0f;
    int paintedStyle = -1;
    bool advancedOpen = false;
    bool panelToggled = false;
    bool overlayDirty = false;
    ItemSignature panelSignature;
    juce::Image panelImage;
    juce::Rectangle<int> panelRect;
    float panelScale = 0.0f;
    juce::Image logoImage;
    float logoScale = 0.0f;
    OwnMenu fieldMenu; // the preset or target menu; closed with the face

private:
    float rawValue (pelorbank::processor::Param parameter) const;
    void assignKeyActions();
    void setUpValueEditor();
    void syncKnobs();
    static juce::Rectangle<int> pixelRect (const EditorCanvas& canvas, juce::Rectangle<float> design);
    static bool roundsToNoPixels (juce::Rectangle<float> design, float scale);
    void repaintItem (EditorCanvas& canvas, juce::Rectangle<float> area, std::vector<juce::Rectangle<float>>& dirty);

    // Kept between frames, so that listing the changed items allocates
    // nothing, as building and comparing their signatures does not.
    std::vector<size_t> changedItems;

    JUCE_DECLARE_NON_COPYABLE (Face)
};
} // namespace pelorbank::ui
