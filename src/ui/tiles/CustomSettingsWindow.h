#pragma once

#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/BlackTextButtonLookAndFeel.h"

#include <array>
#include <memory>

namespace tovel
{

class MainController;

/** The user's engine settings that no preset holds: zoom, streaming mode, voice amount, MIDI
    controller assignments, sample folder and debug log. Every change is stored at once; the
    processor writes the file when it goes. [message thread] */
class CustomSettingsWindow : public juce::Component,
                             public juce::ComboBox::Listener,
                             public juce::Button::Listener
{
public:
    enum ColourIds
    {
        backgroundColour = 0xF1242,
        textColour = 0xF1244
    };

    /** The row flags, indexed like the panel's properties. */
    enum Properties
    {
        Driver = 7,
        Device,
        Output,
        BufferSize,
        SampleRate,
        GlobalBPM,
        ScaleFactor,
        StreamingMode,
        VoiceAmountMultiplier,
        ClearMidiCC,
        SampleLocation,
        DebugMode,
        ScaleFactorList,
        UseOpenGL,
        numProperties
    };

    CustomSettingsWindow (MainController* mc, bool buildMenus);
    ~CustomSettingsWindow() override;

    void refreshSelectors();
    void refreshScaleFactorList();

    void setProperty (int index, bool shouldBeOn);
    bool getProperty (int index) const;

    /** Entries that are no numbers above 0.2 are left out: the editor ignores such factors. */
    void setScaleFactorList (const juce::Array<juce::var>& newList);
    const juce::Array<juce::var>& getScaleFactorList() const noexcept { return scaleFactorList; }

    void setFont (const juce::Font& f) { font = f; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* b) override;

    juce::ComboBox* getSelector (int index) const;
    juce::TextButton& getClearMidiButton() noexcept { return clearMidiButton; }
    juce::TextButton& getRelocateButton() noexcept { return relocateButton; }
    juce::TextButton& getDebugButton() noexcept { return debugButton; }

    /** The label of a selector row ("Driver" to "Max Voices"). */
    static juce::String getLabelText (int index);

    static juce::Array<juce::var> getDefaultScaleFactorList();

private:
    void relocateSampleFolder();

    MainController* mc;
    juce::Font font;
    std::array<bool, numProperties> rowFlags {};
    juce::StringArray propertyIds;
    juce::Array<juce::var> scaleFactorList;
    BlackTextButtonLookAndFeel buttonLookAndFeel;
    std::unique_ptr<juce::LookAndFeel> scriptedLookAndFeel;

    juce::ComboBox driverSelector { "Driver" }, deviceSelector { "Device" }, outputSelector { "Output" }, bufferSelector { "Buffer Sizes" },
        sampleRateSelector { "Sample Rate" }, bpmSelector { "Global BPM" }, diskModeSelector { "Hard Disk" },
        scaleFactorSelector { "Scale Factor" }, voiceAmountSelector { "Voice Amount" }, openGLSelector { "Open GL" };

    juce::TextButton clearMidiButton { "Clear MIDI CC" }, relocateButton { "Change sample folder location" }, debugButton { "Toggle Debug Mode" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSettingsWindow)
};

/** "CustomSettings": the settings window in a vertically scrolling viewport; the layout chooses
    the rows. [message thread] */
class CustomSettingsWindowPanel : public FloatingTileContent,
                                  public juce::Component
{
public:
    static const juce::Identifier& getPanelId();

    explicit CustomSettingsWindowPanel (FloatingTile* parent);
    ~CustomSettingsWindowPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return CustomSettingsWindow::UseOpenGL; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void resized() override;

    CustomSettingsWindow& getWindow() noexcept { return *window; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    juce::Viewport viewport;
    std::unique_ptr<CustomSettingsWindow> window;
    std::unique_ptr<juce::LookAndFeel> scriptedLookAndFeel;
};

} // namespace tovel
