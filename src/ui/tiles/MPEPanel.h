#pragma once

#include "core/processors/PathFactory.h"
#include "tools/SafeChangeBroadcaster.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/PopupLookAndFeel.h"
#include "ui/widgets/TableEditor.h"
#include "ui/widgets/TvComboBox.h"
#include "ui/widgets/TvSlider.h"

#include <atomic>
#include <memory>

namespace tovel
{

class MPEModulator;
class Plotter;

/** "MPEPanel": switches MPE mode and edits the MPE modulators connected to the engine's MPE
    data, one list row each, with the selected one's curve and live plot below. Engine changes
    go to the sample-loading thread; MPE notices from any thread only set the notifier's flags,
    which its 50 ms tick applies. [message thread, apart from the MPE data callbacks] */
class MPEPanel : public FloatingTileContent,
                 public juce::Component,
                 public MidiControllerAutomationHandler::MPEData::Listener,
                 public juce::Button::Listener
{
public:
    using MPEData = MidiControllerAutomationHandler::MPEData;

    static constexpr int notifierIntervalMs = 50;

    /** The panel's drawing: font and the four colours. */
    class LookAndFeel : public PopupLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool isMouseOver, bool isButtonDown) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOver, bool isButtonDown) override;
        void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                           juce::ComboBox& box) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override { return font; }
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                               juce::Slider::SliderStyle style, juce::Slider& s) override;

        juce::Font font;
        juce::Colour bgColour { juce::Colours::transparentBlack }, textColour { juce::Colours::white };
        juce::Colour accent { juce::Colours::white.withAlpha (0.5f) }, highlight { juce::Colours::white.withAlpha (0.1f) };
    };

    /** Applies MPE notices on the message thread. */
    class Notifier : public juce::Timer
    {
    public:
        explicit Notifier (MPEPanel& p) : parent (p) {}
        void timerCallback() override;

        /** Runs the update at once when one is pending. */
        void update();

        std::atomic<bool> pending { false }, enabled { false };

    private:
        MPEPanel& parent;
    };

    /** The icons of the rows and the enable button ("MPE Icons"). */
    class Factory : public PathFactory
    {
    public:
        juce::String getId() const override { return "MPE Icons"; }
        juce::Path createPath (const juce::String& id) const override;
    };

    class Model : public juce::ListBoxModel
    {
    public:
        class Row;
        class LastRow;

        explicit Model (MPEPanel& p) : parent (p) {}

        int getNumRows() override;
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void deleteKeyPressed (int lastRowSelected) override;

    private:
        MPEPanel& parent;
    };

    static const juce::Identifier& getPanelId();

    explicit MPEPanel (FloatingTile* parent);
    ~MPEPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    void fromDynamicObject (const juce::var& data) override;

    void onModeChanged (bool isEnabled) override;
    void onModulatorAssigned (MPEModulator*, bool) override { notifier.pending.store (true); }
    void onDataReloaded() override { notifier.pending.store (true); }
    void onModulatorCountChanged() override { notifier.pending.store (true); }

    void buttonClicked (juce::Button* b) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows the modulator's curve and plot (none hides both). */
    void setCurrentModulator (MPEModulator* m);
    MPEModulator* getCurrentModulator() const;

    /** The notice painted in the header area: "MPE is disabled", "No Active Modulations" or none
        (the column titles). */
    juce::String getHeaderMessage() const;

    /** What the right-click menu's items do (ids 1 to 5). */
    void performMenuAction (MPEModulator& m, int result);

    /** Whether the clipboard text looks like curve data or parses as XML. */
    static bool isCurveData (const juce::String& text);
    static bool isXmlData (const juce::String& text);

    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getEnableButton() noexcept { return enableButton; }
    TableEditor& getCurveEditor() noexcept { return curveEditor; }
    Plotter* getPlotter() const noexcept { return plotter.get(); }
    Notifier& getNotifier() noexcept { return notifier; }
    LookAndFeel& getPanelLookAndFeel() noexcept { return laf; }
    MPEData* getMpeData() const noexcept { return data; }

    /** Runs f for the modulator on the sample-loading thread. */
    void deferToLoadingThread (MPEModulator* m, std::function<void (MPEModulator&)> f);

private:
    void updateAreas();
    void applyTableEditorColours();

    LookAndFeel laf;
    Notifier notifier { *this };
    MPEData* data = nullptr;
    Model model { *this };
    juce::ListBox list;
    juce::TextButton enableButton { "Enable MPE Mode" };
    TableEditor curveEditor;
    juce::WeakReference<Processor> currentModulator;
    std::unique_ptr<Plotter> plotter;

    juce::Rectangle<int> buttonArea, listArea, headerArea, editorArea, titleArea;
};

//==============================================================================
/** One connected modulator. */
class MPEPanel::Model::Row : public juce::Component,
                             public juce::Button::Listener,
                             public SafeChangeListener,
                             public juce::ComboBox::Listener,
                             public juce::Timer
{
public:
    Row (MPEModulator* m, MPEPanel& panel);
    ~Row() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void timerCallback() override;
    void changeListenerCallback (SafeChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override { deleteThisRow(); }
    void comboBoxChanged (juce::ComboBox* c) override;
    void deleteThisRow();

    MPEModulator* getModulator() const;

    TvComboBox gesture;
    juce::ComboBox voiceMode;
    TableEditor curvePreview;
    TvSlider intensity, smoothing, defaultValue;
    juce::Slider valueMeter;
    juce::ShapeButton deleteButton;

private:
    juce::WeakReference<Processor> modulator;
    MPEPanel& panel;
};

/** The add row, shown while unconnected MPE modulators exist. */
class MPEPanel::Model::LastRow : public juce::Component,
                                 public juce::Button::Listener
{
public:
    explicit LastRow (MPEPanel& panel);
    ~LastRow() override;

    void resized() override { addButton.setBounds (getLocalBounds()); }
    void buttonClicked (juce::Button*) override;

    juce::TextButton addButton { "Add MPE Modulation" };

private:
    MPEPanel& panel;
};

} // namespace tovel
