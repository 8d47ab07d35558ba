#pragma once

#include "ui/scripted/ScriptCreatedComponentWrapper.h"

namespace tovel
{

class MultilineLabel;
class TvComboBox;
class TvSlider;
class TvToggleButton;

/** The wrappers of the script component types. */
struct ScriptCreatedComponentWrappers
{
    /** A script slider as the engine's slider: mode and range, style, colours, filmstrip skin,
        mouse sensitivity, a tooltip with the value; the two thumbs of the Range style go back
        into the script slider, and a drag may show the value popup. [message thread] */
    class SliderWrapper : public ScriptCreatedComponentWrapper,
                          public juce::Slider::Listener
    {
    public:
        SliderWrapper (ScriptContentComponent& content, int index);
        ~SliderWrapper() override;

        void applyProperty (int propertyIndex, const juce::var& newValue) override;
        void applyValue (const juce::var& newValue) override;
        void applyAllProperties() override;
        juce::Point<int> getPopupPosition (juce::Rectangle<int> widgetBounds) override;
        juce::String getPopupText() override;

        void sliderValueChanged (juce::Slider* s) override;
        void sliderDragStarted (juce::Slider* s) override;
        void sliderDragEnded (juce::Slider* s) override;

        /** A new filmstrip look when the image name, strip count or scale factor changed. */
        void updateFilmstrip();

        TvSlider* getSlider() const noexcept;

    private:
        ScriptingApi::Content::ScriptSlider* getScriptSlider() const noexcept;
        void applyRange();
        void applyStyle();
        void applyColour (int propertyIndex, const juce::var& value);
        void applySensitivity();
        void applyTooltipValue();

        juce::String filmstripName;
        int numStrips = 0;
        double scaleFactor = 1.0;
    };

    /** A script button as the engine's toggle button: text, colours, flags, filmstrip skin and
        radio group; the button reports its own clicks to the processor. [message thread] */
    class ButtonWrapper : public ScriptCreatedComponentWrapper,
                          public juce::Button::Listener
    {
    public:
        ButtonWrapper (ScriptContentComponent& content, int index);
        ~ButtonWrapper() override;

        void applyProperty (int propertyIndex, const juce::var& newValue) override;
        void applyValue (const juce::var& newValue) override;
        void applyAllProperties() override;

        void buttonClicked (juce::Button*) override {}
        void buttonStateChanged (juce::Button*) override {}

        TvToggleButton* getButton() const noexcept;

    private:
        void applyColours();
        void applyFilmstrip();
        void applyRadioGroup (int newGroup);
    };

    /** A script combo box as the engine's combo box: item ids from 1, in the font of its font
        properties; the box reports its own changes to the processor. [message thread] */
    class ComboBoxWrapper : public ScriptCreatedComponentWrapper,
                            public juce::ComboBox::Listener
    {
    public:
        ComboBoxWrapper (ScriptContentComponent& content, int index);
        ~ComboBoxWrapper() override;

        void applyProperty (int propertyIndex, const juce::var& newValue) override;
        void applyValue (const juce::var& newValue) override;

        void comboBoxChanged (juce::ComboBox*) override {}

        TvComboBox* getComboBox() const noexcept;

        /** The font the box and its popup menu draw with. */
        juce::Font getFont() const;

    private:
        class FontLook;

        // The box draws with it: the wrapper takes it off the box before it goes.
        std::unique_ptr<FontLook> popupLook;
    };

    /** A script label as a multi-line label: font (or password stars), colours, alignment and
        the editable rule; an edit becomes the component's value and runs its control callback.
        [message thread] */
    class LabelWrapper : public ScriptCreatedComponentWrapper,
                         public juce::Label::Listener
    {
    public:
        LabelWrapper (ScriptContentComponent& content, int index);
        ~LabelWrapper() override;

        void applyProperty (int propertyIndex, const juce::var& newValue) override;
        void applyValue (const juce::var& newValue) override;
        void applyAllProperties() override;

        void labelTextChanged (juce::Label* l) override;

        MultilineLabel* getLabel() const noexcept;

    private:
        void applyColours();
        void applyFont();
        void applyEditable();
    };

    class PanelWrapper;
    class TableWrapper;
    class SliderPackWrapper;
    class ImageWrapper;
    class ViewportWrapper;
    class FloatingTileWrapper;
    class AudioWaveformWrapper;

    /** The font of a script's font name, style and size: "Oxygen" and "Default" the shared bold
        ("Bold") or regular font, "Source Code Pro" the shared monospaced one, other names a
        loaded typeface of that name or a system font. */
    static juce::Font getScriptFont (MainController* mc, const juce::String& name, const juce::String& style, float size);
};

} // namespace tovel
