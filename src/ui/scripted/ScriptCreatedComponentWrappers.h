#pragma once

#include "ui/scripted/ScriptCreatedComponentWrapper.h"

namespace tovel
{

class TvSlider;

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
};

} // namespace tovel
