#include "ui/scripted/ScriptCreatedComponentWrappers.h"

#include "ui/scripted/ScriptContentComponent.h"
#include "ui/widgets/FilmstripLookAndFeel.h"
#include "ui/widgets/TvSlider.h"

#include <cmath>
#include <limits>

namespace tovel
{

using SliderWrapper = ScriptCreatedComponentWrappers::SliderWrapper;
using SS = ScriptingApi::Content::ScriptSlider;
using SC = ScriptingApi::Content::ScriptComponent;

namespace
{
// The engine look-and-feels read these.
constexpr int engineBgColourId = (int) 0xff123535;
constexpr int engineItemColourId = (int) 0xff123533;
constexpr int engineItemColour2Id = (int) 0xff123534;

// The last of the tempo divisions.
constexpr double lastTempoIndex = 18.0;
constexpr double rangeLimit = 100000.0;
} // namespace

SliderWrapper::SliderWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto slider = std::make_unique<TvSlider>();
    auto* sc = getScriptComponent();

    if (sc != nullptr)
        slider->setName (sc->getName().toString());

    slider->addListener (this);

    if (sc != nullptr)
        slider->setValue ((double) sc->getValue(), juce::dontSendNotification);

    if (auto* p = dynamic_cast<Processor*> (content.getContentProcessor()); p != nullptr && sc != nullptr)
        slider->setup (p, i, sc->getName().toString());

    auto* s = slider.get();
    setWidget (std::move (slider));
    applyStoredProperties();
    s->updateValue (juce::dontSendNotification);
}

SliderWrapper::~SliderWrapper()
{
    if (auto* s = getSlider())
        s->removeListener (this);
}

TvSlider* SliderWrapper::getSlider() const noexcept
{
    return dynamic_cast<TvSlider*> (getComponent());
}

SS* SliderWrapper::getScriptSlider() const noexcept
{
    return dynamic_cast<SS*> (getScriptComponent());
}

void SliderWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    applyCommonProperty (propertyIndex);

    auto* s = getSlider();

    if (s == nullptr || getScriptSlider() == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::text: s->setName (newValue.toString()); break;
        case SC::enabled: s->setScriptEnabled ((bool) newValue); break;
        case SC::min:
        case SC::max:
        case SC::defaultValue:
        case SS::mode:
        case SS::stepSize:
        case SS::middlePosition:
        case SS::suffix: applyRange(); break;
        case SC::tooltip: s->setTooltip (newValue.toString()); break;
        case SC::bgColour:
        case SC::itemColour:
        case SC::itemColour2:
        case SC::textColour: applyColour (propertyIndex, newValue); break;
        case SC::useUndoManager: s->setUseUndoManager ((bool) newValue); break;
        case SS::style:
        case SS::dragDirection:
        case SS::showTextBox: applyStyle(); break;
        case SS::filmstripImage:
        case SS::numStrips:
        case SS::isVertical:
        case SS::scaleFactor: updateFilmstrip(); break;
        case SS::mouseSensitivity: applySensitivity(); break;
        default: break;
    }
}

void SliderWrapper::applyRange()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    auto get = [ss] (int i) { return (double) ss->getScriptObjectPropertyAt (i); };
    double minimum = get (SC::min);
    double maximum = get (SC::max);
    const double step = get (SS::stepSize);
    const double middle = get (SS::middlePosition);
    const int modeIndex = ss->getModeIndex();

    if (modeIndex == SS::TempoSync)
    {
        minimum = juce::jmax (0.0, minimum);
        maximum = juce::jmin (lastTempoIndex, maximum);

        s->setMode (TvSlider::TempoSync);

        // The middle is the range's own, so the skew stays 1.
        if (minimum < maximum)
            s->setNormRange (juce::NormalisableRange<double> (minimum, maximum, 1.0));

        // A tempo division has no default to return to.
        s->setDoubleClickReturnValue (false, minimum);
        return;
    }

    const auto suffix = ss->getScriptObjectPropertyAt (SS::suffix).toString();
    // Written so that a NaN anywhere counts as invalid, and an infinite step too.
    const bool invalid = ! (minimum < maximum && step > 0.0 && std::isfinite (step) && minimum >= -rangeLimit && maximum <= rangeLimit);

    s->setSkewFactor (1.0, false);

    if (invalid)
    {
        s->setMode (TvSlider::Linear);
        s->setNormRange (juce::NormalisableRange<double> (0.0, 1.0));
        s->setEnabled (false);
        return;
    }

    s->setMode (modeIndex);

    juce::NormalisableRange<double> range (minimum, maximum, step);

    if (middle != minimum && middle >= minimum && middle < juce::jmax (minimum, maximum))
        range.setSkewForCentre (middle);

    s->setNormRange (range);

    if (modeIndex == SS::Linear)
        s->setTextValueSuffix (suffix);

    const double defaultValue = get (SC::defaultValue);

    if (minimum <= defaultValue && defaultValue <= maximum)
        s->setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
}

void SliderWrapper::applyStyle()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();
    const int style = ss->getStyleId();

    if (style == SS::knobStyle)
    {
        const auto direction = ss->getScriptObjectPropertyAt (SS::dragDirection).toString();

        if (direction == "Horizontal")
            s->setSliderStyle (juce::Slider::RotaryHorizontalDrag);
        else if (direction == "Vertical")
            s->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        else
            s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

        return;
    }

    s->setSliderStyle ((juce::Slider::SliderStyle) style);

    if (style == SS::rangeStyle)
    {
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }
    else if (style == SS::horizontalStyle || style == SS::verticalStyle)
    {
        const bool showTextBox = (bool) ss->getScriptObjectPropertyAt (SS::showTextBox);

        if (! showTextBox)
            s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

        s->setTextBoxStyle (showTextBox ? juce::Slider::TextBoxAbove : juce::Slider::NoTextBox, ! showTextBox, s->getWidth(), s->getHeight());
    }
}

void SliderWrapper::applyColour (int propertyIndex, const juce::var& value)
{
    auto* s = getSlider();
    const juce::Colour c (colourFromVar (value));

    switch (propertyIndex)
    {
        case SC::bgColour:
            s->setColour (juce::Slider::backgroundColourId, c);
            s->setColour (engineBgColourId, c);
            break;
        case SC::itemColour:
            s->setColour (juce::Slider::thumbColourId, c);
            s->setColour (engineItemColourId, c);
            break;
        case SC::itemColour2:
            s->setColour (juce::Slider::trackColourId, c);
            s->setColour (engineItemColour2Id, c);
            break;
        case SC::textColour: s->setColour (juce::Slider::textBoxTextColourId, c); break;
        default: break;
    }
}

void SliderWrapper::applySensitivity()
{
    const double sensitivity = (double) getScriptSlider()->getScriptObjectPropertyAt (SS::mouseSensitivity);

    if (sensitivity != 1.0)
        getSlider()->setMouseDragSensitivity (juce::jmax (toPixels (sensitivity * 250.0), 1));
}

void SliderWrapper::updateFilmstrip()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    const auto image = ss->getImage();

    if (! image.isValid())
        return;

    const auto name = ss->getScriptObjectPropertyAt (SS::filmstripImage).toString();
    const int strips = (int) ss->getScriptObjectPropertyAt (SS::numStrips);
    const double scale = (double) ss->getScriptObjectPropertyAt (SS::scaleFactor);

    // The orientation alone does not make a new look.
    if (name == filmstripName && strips == numStrips && scale == scaleFactor)
        return;

    filmstripName = name;
    numStrips = strips;
    scaleFactor = scale;

    auto laf = std::make_unique<FilmstripLookAndFeel>();
    laf->setFilmstripImage (image, strips, (bool) ss->getScriptObjectPropertyAt (SS::isVertical));
    laf->setScaleFactor ((float) scale);

    s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    s->setOwnedLookAndFeel (std::move (laf));
    s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
}

void SliderWrapper::applyValue (const juce::var&)
{
    if (auto* s = getSlider())
        s->updateValue (juce::dontSendNotification);

    applyTooltipValue();
}

void SliderWrapper::applyTooltipValue()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    const auto tooltip = ss->getScriptObjectPropertyAt (SC::tooltip).toString();

    if (tooltip.contains ("{VALUE}"))
        s->setTooltip (tooltip.replace ("{VALUE}", s->getTextFromValue (s->getValue())));
}

void SliderWrapper::applyAllProperties()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    s->setUseUndoManager ((bool) ss->getScriptObjectPropertyAt (SC::useUndoManager));
    s->setTooltip (ss->getScriptObjectPropertyAt (SC::tooltip).toString());
    s->setName (ss->getScriptObjectPropertyAt (SC::text).toString());
    s->setScriptEnabled ((bool) ss->getScriptObjectPropertyAt (SC::enabled));
    applySensitivity();
    updateFilmstrip();
    applyRange();
    s->setValue ((double) ss->getValue(), juce::dontSendNotification);

    if (! ss->getImage().isValid())
    {
        applyStyle();

        for (int i : { (int) SC::bgColour, (int) SC::itemColour, (int) SC::itemColour2, (int) SC::textColour })
            applyColour (i, ss->getScriptObjectPropertyAt (i));
    }

    s->repaint();
}

juce::Point<int> SliderWrapper::getPopupPosition (juce::Rectangle<int> b)
{
    auto* popup = getValuePopup();
    const int pw = popup != nullptr ? popup->getWidth() : 0;
    const int ph = popup != nullptr ? popup->getHeight() : 0;
    auto* ss = getScriptSlider();
    const auto where = ss != nullptr ? ss->getScriptObjectPropertyAt (SS::showValuePopup).toString() : juce::String();

    if (where == "Above")
        return { b.getX() + b.getWidth() / 2 - pw / 2, b.getY() - 25 };

    if (where == "Left")
        return { b.getX() - pw - 10, b.getY() + b.getHeight() / 2 - ph / 2 };

    if (where == "Right")
        return { b.getRight() + 10, b.getY() + b.getHeight() / 2 - ph / 2 };

    const int style = ss != nullptr ? ss->getStyleId() : SS::knobStyle;
    const int barOffset = (style == SS::horizontalStyle || style == SS::verticalStyle) ? 10 : 0;
    return { b.getX() + b.getWidth() / 2 - pw / 2, b.getBottom() + barOffset };
}

juce::String SliderWrapper::getPopupText()
{
    auto* s = getSlider();
    return s != nullptr ? s->getTextFromValue (s->getValue()) : juce::String();
}

void SliderWrapper::sliderValueChanged (juce::Slider* slider)
{
    updatePopupPosition();

    if (slider == nullptr || slider->getSliderStyle() != juce::Slider::TwoValueHorizontal)
        return;

    auto* ss = getScriptSlider();

    if (ss == nullptr)
        return;

    if (slider->getThumbBeingDragged() == 1)
    {
        ss->setMinValue (slider->getMinValue());
        ss->requestUpdate();
        pushValueToComponent (slider->getMinValue());
    }
    else
    {
        ss->setMaxValue (slider->getMaxValue());
        ss->requestUpdate();
        pushValueToComponent (slider->getMaxValue());
    }
}

void SliderWrapper::sliderDragStarted (juce::Slider*)
{
    auto* ss = getScriptSlider();

    if (ss != nullptr && getComponent() != nullptr && ss->getScriptObjectPropertyAt (SS::showValuePopup).toString() != "No")
        openValuePopup();
}

void SliderWrapper::sliderDragEnded (juce::Slider*)
{
    startPopupRemoval();
}

} // namespace tovel
