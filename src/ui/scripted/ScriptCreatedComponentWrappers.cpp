/*
 * Builds and updates the widgets for four kinds of script component: sliders, buttons, combo boxes
 * and labels. A constructor creates the widget, registers itself as listener, hands the widget to
 * the base class and then replays the stored properties through applyProperty, the same route that
 * later property changes take. The widget must be handed over before that replay, because the
 * typed getters read it back from the base. Many cases ignore the single new value and re-read a
 * whole group of stored properties, so the component must already hold the change. Values are
 * shown without notification, while changes by the user come back through the listener callbacks.
 */
#include "ui/scripted/ScriptCreatedComponentWrappers.h"

#include "core/controller/MainController.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/widgets/FilmstripLookAndFeel.h"
#include "ui/widgets/MultilineLabel.h"
#include "ui/widgets/PopupLookAndFeel.h"
#include "ui/widgets/SharedFontSet.h"
#include "ui/widgets/TvComboBox.h"
#include "ui/widgets/TvSlider.h"
#include "ui/widgets/TvToggleButton.h"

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
constexpr int engineTextColourId = (int) 0xff123536;

// Reads the value as ARGB: the text "0x80FF0000" gives red with alpha 0x80, and a value that is
// neither number nor text gives 0, which is fully transparent.
juce::Colour colourOf (const juce::var& v)
{
    return juce::Colour (ScriptCreatedComponentWrapper::colourFromVar (v));
}

// Null when the content's processor is not a Processor; getScriptFont accepts that and builds the
// font by name instead.
MainController* mainControllerOf (ScriptContentComponent& content)
{
    if (auto* p = dynamic_cast<Processor*> (content.getContentProcessor()))
        return p->getMainController();

    return nullptr;
}

/** The item list of a combo box or a panel's popup menu: one entry per line, blank lines
    dropped. */
juce::StringArray itemListOf (const juce::var& text)
{
    juce::StringArray items;
    // The empty quote argument keeps quotation marks as ordinary characters, so a quoted entry is
    // still split at its line breaks.
    items.addTokens (text.toString(), "\n", "");
    // With true, lines holding nothing but whitespace go as well. "A\n\nB" yields two entries, so
    // B becomes the second item and not the third.
    items.removeEmptyStrings (true);
    return items;
}

// The last of the tempo divisions.
constexpr double lastTempoIndex = 18.0;
// applyRange rejects a slider range that reaches beyond this value in either direction; tempo
// ranges are clamped instead.
constexpr double rangeLimit = 100000.0;
} // namespace

// The base constructor has no widget yet, and a virtual call from it would not reach this class,
// so the stored properties are applied here, once the slider exists.
SliderWrapper::SliderWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto slider = std::make_unique<TvSlider>();
    auto* sc = getScriptComponent();

    if (sc != nullptr)
        slider->setName (sc->getName().toString());

    // The listener is registered before the first value is set; dontSendNotification keeps that
    // value from coming back as if the user had moved the slider.
    slider->addListener (this);

    if (sc != nullptr)
        slider->setValue ((double) sc->getValue(), juce::dontSendNotification);

    if (auto* p = dynamic_cast<Processor*> (content.getContentProcessor()); p != nullptr && sc != nullptr)
        slider->setup (p, i, sc->getName().toString());

    // Keeps a plain pointer for the last call, since the unique_ptr is empty after the move. The
    // base owns the slider from then on.
    auto* s = slider.get();
    setWidget (std::move (slider));
    applyStoredProperties();
    // Comes after the stored properties because a juce::Slider limits a value to the range it has
    // at that moment; the value set further up met the range from before applyRange.
    s->updateValue (juce::dontSendNotification);
}

// The base class deletes the slider after this part of the object is gone, so the listener has to
// be removed here, while both still exist.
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

// The common part runs first and for each index, even if the component turns out not to be a
// script slider. The checks after it protect the helpers below, several of which use both pointers
// without testing them.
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

// Rebuilds mode, range, skew and default together, since they depend on one another: a new maximum
// can make a stored middle position usable or a stored default invalid. Needs a slider and a
// script slider, which both callers check. In each branch the mode is set before the range, so the
// range given here is the one applied last.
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
        // Clamps the stored limits to the division indices: -5 to 30 becomes 0 to 18, in whole
        // steps. If nothing is left between the limits, such as 20 to 30 (minimum 20, maximum 18),
        // the range stays as it was.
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

    // Clears the skew of an earlier middle position, so that a range without a usable middle does
    // not inherit it.
    s->setSkewFactor (1.0, false);

    // Limits of 0 and 0, a step of 0 or a maximum of 200000 all end here: the slider shows a plain
    // 0 to 1 range and is disabled, so nobody can drag values out of a broken range.
    if (invalid)
    {
        s->setMode (TvSlider::Linear);
        s->setNormRange (juce::NormalisableRange<double> (0.0, 1.0));
        s->setEnabled (false);
        return;
    }

    s->setMode (modeIndex);

    juce::NormalisableRange<double> range (minimum, maximum, step);

    // The skew is log(0.5) / log((middle - min) / (max - min)), so the middle must lie strictly
    // inside the range; at the minimum it would take the logarithm of 0. With 20 to 20000 and a
    // middle of 1000 the skew is about 0.23, which puts 1000 at half travel. A NaN middle fails
    // the comparisons and leaves the range linear.
    if (middle != minimum && middle >= minimum && middle < juce::jmax (minimum, maximum))
        range.setSkewForCentre (middle);

    s->setNormRange (range);

    if (modeIndex == SS::Linear)
        s->setTextValueSuffix (suffix);

    const double defaultValue = get (SC::defaultValue);

    // Accepts a default on either limit; NaN fails both comparisons. The modifier also lets a
    // single click with Alt held return to the default.
    if (minimum <= defaultValue && defaultValue <= maximum)
        s->setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
}

// For a knob, the drag direction selects one of three rotary styles, with any text other than
// "Horizontal" or "Vertical" meaning both directions. The other style ids are used directly as
// juce::Slider styles, so their numbers must match that enum.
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
        // A range slider has two values, which one text box could not show.
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }
    else if (style == SS::horizontalStyle || style == SS::verticalStyle)
    {
        const bool showTextBox = (bool) ss->getScriptObjectPropertyAt (SS::showTextBox);

        if (! showTextBox)
            s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

        // The box takes the slider's size at this moment, so the result depends on the bounds
        // already being applied. A hidden box is also made read-only.
        s->setTextBoxStyle (showTextBox ? juce::Slider::TextBoxAbove : juce::Slider::NoTextBox, ! showTextBox, s->getWidth(), s->getHeight());
    }
}

// The first three colours go to a JUCE colour id and an engine id, so that both kinds of
// look-and-feel find them; the text colour goes to the slider's text box alone.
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

    // The number passed on is the drag distance in pixels for the full range, and 250 is JUCE's
    // default. A sensitivity of 2.0 gives 500 pixels and so a slower slider, 0.5 gives 125. The
    // lower bound of 1 is needed because JUCE requires a distance above 0, which 0.0 or a negative
    // setting would break.
    if (sensitivity != 1.0)
        getSlider()->setMouseDragSensitivity (juce::jmax (toPixels (sensitivity * 250.0), 1));
}

// Several properties lead here, so a replay of the stored properties calls this repeatedly. The
// remembered name, strip count and scale let the first call with a loaded image build the look and
// the following ones return early.
void SliderWrapper::updateFilmstrip()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    const auto image = ss->getImage();

    // Returns before anything is remembered, so a call after the image has loaded still builds the
    // look.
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

    // A filmstrip draws the whole slider, so the text box goes, and the style becomes rotary
    // whatever the style property says.
    s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Ownership of the look moves to the slider, which replaces the look of an earlier filmstrip.
    s->setOwnedLookAndFeel (std::move (laf));
    s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
}

// The argument is not used: the slider fetches its value itself. The tooltip follows because its
// text is made from the value the slider then has.
void SliderWrapper::applyValue (const juce::var&)
{
    if (auto* s = getSlider())
        s->updateValue (juce::dontSendNotification);

    applyTooltipValue();
}

// Starts from the stored tooltip and not from the one on the widget, since the widget's text has
// lost its placeholder after the first replacement. With "Gain: {VALUE}" and a displayed value of
// "-6 dB" the tooltip reads "Gain: -6 dB". A tooltip without the placeholder is left alone.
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
    // Has to follow applyRange, or the old range would limit the value.
    s->setValue ((double) ss->getValue(), juce::dontSendNotification);

    // With a loaded image the filmstrip look and its rotary style must stay, so the stored style
    // and colours are applied just to a slider without one.
    if (! ss->getImage().isValid())
    {
        applyStyle();

        for (int i : { (int) SC::bgColour, (int) SC::itemColour, (int) SC::itemColour2, (int) SC::textColour })
            applyColour (i, ss->getScriptObjectPropertyAt (i));
    }

    s->repaint();
}

// Takes a popup size of 0 while no popup exists. For a widget at (100, 200) sized 80 by 40 and a
// popup of 50 by 20: "Above" gives (115, 175), "Left" (40, 210) and "Right" (190, 210). Any other
// text places it below, at (115, 240).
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
    // Horizontal and vertical bars get 10 pixels more distance, which makes the y in that example
    // 250.
    const int barOffset = (style == SS::horizontalStyle || style == SS::verticalStyle) ? 10 : 0;
    return { b.getX() + b.getWidth() / 2 - pw / 2, b.getBottom() + barOffset };
}

juce::String SliderWrapper::getPopupText()
{
    auto* s = getSlider();
    return s != nullptr ? s->getTextFromValue (s->getValue()) : juce::String();
}

// The popup follows each change. After that only sliders with two thumbs continue, whose limits
// are stored in the component one at a time.
void SliderWrapper::sliderValueChanged (juce::Slider* slider)
{
    updatePopupPosition();

    if (slider == nullptr || slider->getSliderStyle() != juce::Slider::TwoValueHorizontal)
        return;

    auto* ss = getScriptSlider();

    if (ss == nullptr)
        return;

    // JUCE numbers the thumbs 0 for the single value, 1 for the minimum and 2 for the maximum. The
    // limit is stored in the component before the control road runs, so a script callback already
    // sees it.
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

    // The comparison is exact: any text but "No" opens a popup, including one that
    // getPopupPosition does not know and therefore places below the slider.
    if (ss != nullptr && getComponent() != nullptr && ss->getScriptObjectPropertyAt (SS::showValuePopup).toString() != "No")
        openValuePopup();
}

void SliderWrapper::sliderDragEnded (juce::Slider*)
{
    startPopupRemoval();
}

//==============================================================================
juce::Font ScriptCreatedComponentWrappers::getScriptFont (MainController* mc, const juce::String& name, const juce::String& style, float size)
{
    juce::Font font;

    if (name == "Oxygen" || name == "Default")
        font = style == "Bold" ? SharedFontSet::copyBoldFont() : SharedFontSet::copyRegularFont();
    else if (name == "Source Code Pro")
        font = SharedFontSet::copyMonospaceFont();
    else if (mc != nullptr)
        font = mc->getFontFromString (name, size);
    else
        font = juce::Font (name, size, juce::Font::plain);

    // "Oxygen" and "Default" already chose their bold typeface above, so they are not emboldened a
    // second time. A style other than "Bold" or "Italic", such as the label's "Password", leaves
    // the font as it is.
    if (style == "Bold" && ! font.isBold() && name != "Oxygen" && name != "Default")
        font = font.boldened();
    else if (style == "Italic")
        font = font.italicised();

    // The built-in copies were made without a size, so the height is set here: "Default", "Bold"
    // and 14 give the bold copy at height 14.
    return font.withHeight (size);
}

//==============================================================================
using ButtonWrapper = ScriptCreatedComponentWrappers::ButtonWrapper;
using SB = ScriptingApi::Content::ScriptButton;

namespace
{
// These indices continue the common ones and must keep the order of the button's property-id list,
// since properties arrive by index. The combo box and label lists begin at the same number, so an
// index has a meaning only together with its component type.
enum ButtonProperties
{
    filmstripImage = SC::numProperties,
    numStrips,
    isVertical,
    scaleFactor,
    radioGroup,
    isMomentary
};
} // namespace

ButtonWrapper::ButtonWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto* sb = dynamic_cast<SB*> (getScriptComponent());
    auto button = std::make_unique<TvToggleButton>();

    if (sb != nullptr)
        button->setName (sb->getName().toString());

    button->setClickingTogglesState (true);
    button->setWantsKeyboardFocus (false);
    // Starting colours. Replaying the stored properties replaces them when the component is a
    // script button.
    button->setColour (engineItemColourId, juce::Colour (0x66333333));
    button->setColour (engineItemColour2Id, juce::Colour (0xfb111111));
    button->setColour (engineBgColourId, juce::Colours::white.withAlpha (0.3f));
    button->addListener (this);

    if (auto* p = dynamic_cast<Processor*> (content.getContentProcessor()); p != nullptr && sb != nullptr)
        button->setup (p, i, sb->getName().toString());

    // Popup data that is not an object means the button gets no popup.
    if (sb != nullptr && sb->getPopupData().isObject())
        button->setPopupData (sb->getPopupData(), sb->getPopupPosition());

    auto* b = button.get();
    b->updateValue (juce::dontSendNotification);
    setWidget (std::move (button));
    applyStoredProperties();
}

// As with the slider, the button outlives this part of the object and must not keep it as a
// listener.
ButtonWrapper::~ButtonWrapper()
{
    if (auto* b = getButton())
        b->removeListener (this);
}

TvToggleButton* ButtonWrapper::getButton() const noexcept
{
    return dynamic_cast<TvToggleButton*> (getComponent());
}

void ButtonWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    applyCommonProperty (propertyIndex);

    auto* b = getButton();

    // The type check matters because the indices past the common ones mean something else for
    // other component types.
    if (b == nullptr || dynamic_cast<SB*> (getScriptComponent()) == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::text: b->setButtonText (newValue.toString()); break;
        case SC::enabled: b->setScriptEnabled ((bool) newValue); break;
        case SC::tooltip: b->setTooltip (newValue.toString()); break;
        case SC::bgColour:
        case SC::itemColour:
        case SC::itemColour2:
        case SC::textColour: applyColours(); break;
        case SC::useUndoManager: b->setUseUndoManager ((bool) newValue); break;
        case filmstripImage:
        case numStrips:
        case scaleFactor: applyFilmstrip(); break;
        case radioGroup: applyRadioGroup ((int) newValue); break;
        case isMomentary: b->setIsMomentary ((bool) newValue); break;
        default: break;
    }
}

// Whichever colour changed, all four are read from the component again. The caller has checked
// both pointers.
void ButtonWrapper::applyColours()
{
    auto* b = getButton();
    auto* sc = getScriptComponent();
    b->setColour (engineTextColourId, colourOf (sc->getScriptObjectPropertyAt (SC::textColour)));
    b->setColour (engineBgColourId, colourOf (sc->getScriptObjectPropertyAt (SC::bgColour)));
    b->setColour (engineItemColourId, colourOf (sc->getScriptObjectPropertyAt (SC::itemColour)));
    b->setColour (engineItemColour2Id, colourOf (sc->getScriptObjectPropertyAt (SC::itemColour2)));
}

void ButtonWrapper::applyFilmstrip()
{
    auto* sb = dynamic_cast<SB*> (getScriptComponent());
    const auto image = sb->getImage();

    // Without a loaded image the current look stays.
    if (! image.isValid())
        return;

    auto laf = std::make_unique<FilmstripLookAndFeel>();
    laf->setFilmstripImage (image, sb->getScriptObjectPropertyAt (numStrips).toString().getIntValue(), (bool) sb->getScriptObjectPropertyAt (isVertical));
    laf->setScaleFactor ((float) (double) sb->getScriptObjectPropertyAt (scaleFactor));
    // The button takes ownership of the new look, and the previous one is replaced.
    getButton()->setOwnedLookAndFeel (std::move (laf));
}

void ButtonWrapper::applyRadioGroup (int newGroup)
{
    auto* b = getButton();

    // Stops a repeated group from switching the neighbours off again.
    if (b->getRadioGroupId() == newGroup)
        return;

    b->setRadioGroupId (newGroup);

    // The toolkit only turns the others off on the next click: do it now for a button that is on.
    if (newGroup == 0 || ! b->getToggleState())
        return;

    // A button that has not been placed has no parent and so no neighbours to change. The others
    // are switched off with a notification, so that their listeners learn of the new state too;
    // buttons under another parent are not reached.
    if (auto* parent = b->getParentComponent())
        for (auto* sibling : parent->getChildren())
            if (auto* other = dynamic_cast<juce::Button*> (sibling); other != nullptr && other != b && other->getRadioGroupId() == newGroup)
                other->setToggleState (false, juce::sendNotification);
}

void ButtonWrapper::applyValue (const juce::var&)
{
    if (auto* b = getButton())
        b->updateValue (juce::dontSendNotification);
}

void ButtonWrapper::applyAllProperties()
{
    auto* b = getButton();
    auto* sc = getScriptComponent();

    if (b == nullptr || sc == nullptr)
        return;

    b->setScriptEnabled ((bool) sc->getScriptObjectPropertyAt (SC::enabled));
    b->setUseUndoManager ((bool) sc->getScriptObjectPropertyAt (SC::useUndoManager));

    // Changes the scale of a filmstrip look that is already there; with another look the cast
    // gives null and nothing happens.
    if (auto* filmstrip = dynamic_cast<FilmstripLookAndFeel*> (&b->getLookAndFeel()))
        filmstrip->setScaleFactor ((float) (double) sc->getScriptObjectPropertyAt (scaleFactor));

    b->setIsMomentary ((bool) sc->getScriptObjectPropertyAt (isMomentary));
    applyColours();
    b->setButtonText (sc->getScriptObjectPropertyAt (SC::text).toString());
    b->setToggleState ((bool) sc->getValue(), juce::dontSendNotification);
    // Comes after the toggle state, because applyRadioGroup switches the neighbours off only for a
    // button that is on.
    applyRadioGroup ((int) sc->getScriptObjectPropertyAt (radioGroup));
}

//==============================================================================
using ComboBoxWrapper = ScriptCreatedComponentWrappers::ComboBoxWrapper;
using SCB = ScriptingApi::Content::ScriptComboBox;

namespace
{
// The combo box's own properties, counted on from the common ones in the order of its property-id
// list.
enum ComboBoxProperties
{
    items = SC::numProperties,
    comboFontName,
    comboFontSize,
    comboFontStyle
};
} // namespace

/** The engine's popup look with the font of the box's font properties, for its text and its
    popup menu. */
class ComboBoxWrapper::FontLook : public PopupLookAndFeel
{
public:
    // Stores the font and nothing more; the caller has to lay out and repaint the box.
    void setFont (const juce::Font& f) { font = f; }
    juce::Font getFont() const { return font; }
    juce::Font getPopupMenuFont() override { return font; }
};

ComboBoxWrapper::ComboBoxWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i),
                                                                            popupLook (std::make_unique<FontLook>())
{
    auto* sc = getScriptComponent();
    auto box = std::make_unique<TvComboBox>();

    if (sc != nullptr)
        box->setName (sc->getName().toString());

    if (auto* p = dynamic_cast<Processor*> (content.getContentProcessor()); p != nullptr && sc != nullptr)
        box->setup (p, i, sc->getName().toString());

    box->addListener (this);
    // The box does not own this look. It stays a member of the wrapper and must exist for as long
    // as the box uses it.
    box->setLookAndFeel (popupLook.get());

    auto* b = box.get();
    setWidget (std::move (box));
    applyStoredProperties();
    // Selecting an entry needs the item list, which the stored properties have just filled in.
    b->updateValue (juce::dontSendNotification);
}

ComboBoxWrapper::~ComboBoxWrapper()
{
    if (auto* b = getComboBox())
    {
        b->removeListener (this);
        // The look is a member of this class and is destroyed before the base deletes the box, so
        // the box must let go of it first.
        b->setLookAndFeel (nullptr);
    }
}

TvComboBox* ComboBoxWrapper::getComboBox() const noexcept
{
    return dynamic_cast<TvComboBox*> (getComponent());
}

juce::Font ComboBoxWrapper::getFont() const
{
    return popupLook->getFont();
}

void ComboBoxWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    applyCommonProperty (propertyIndex);

    auto* b = getComboBox();
    auto* sc = getScriptComponent();

    if (b == nullptr || dynamic_cast<SCB*> (sc) == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::text:
            // Compares first, so that an unchanged text causes no repaint.
            if (b->getTextWhenNothingSelected() != newValue.toString())
            {
                b->setTextWhenNothingSelected (newValue.toString());
                b->repaint();
            }
            break;
        case SC::enabled: b->setScriptEnabled ((bool) newValue); break;
        case SC::tooltip: b->setTooltip (newValue.toString()); break;
        case SC::bgColour:
        case SC::itemColour:
        case SC::itemColour2:
        case SC::textColour:
            b->setColour (engineBgColourId, colourOf (sc->getScriptObjectPropertyAt (SC::bgColour)));
            b->setColour (engineItemColourId, colourOf (sc->getScriptObjectPropertyAt (SC::itemColour)));
            b->setColour (engineItemColour2Id, colourOf (sc->getScriptObjectPropertyAt (SC::itemColour2)));
            b->setColour (engineTextColourId, colourOf (sc->getScriptObjectPropertyAt (SC::textColour)));
            break;
        case SC::useUndoManager: b->setUseUndoManager ((bool) newValue); break;
        case items:
            // Replaces the list silently: clearing also drops the selection, and a notification
            // would report that as a choice by the user.
            b->clear (juce::dontSendNotification);
            // Ids start at 1, since JUCE uses 0 for "nothing selected". "Sine\nSaw" gives Sine id
            // 1 and Saw id 2.
            b->addItemList (itemListOf (newValue), 1);
            break;
        case comboFontName:
        case comboFontSize:
        case comboFontStyle:
            popupLook->setFont (getScriptFont (mainControllerOf (getContent()),
                                               sc->getScriptObjectPropertyAt (comboFontName).toString(),
                                               sc->getScriptObjectPropertyAt (comboFontStyle).toString(),
                                               (float) (double) sc->getScriptObjectPropertyAt (comboFontSize)));
            // juce::ComboBox positions its inner label through the look-and-feel when resized, so
            // this lets the label pick up the new font without a change of size.
            b->resized();
            b->repaint();
            break;
        default: break;
    }
}

void ComboBoxWrapper::applyValue (const juce::var&)
{
    if (auto* b = getComboBox())
        b->updateValue (juce::dontSendNotification);
}

//==============================================================================
using LabelWrapper = ScriptCreatedComponentWrappers::LabelWrapper;

namespace
{
// The label's own properties, again numbered from the end of the common ones in property-id order.
enum LabelProperties
{
    labelFontName = SC::numProperties,
    labelFontSize,
    labelFontStyle,
    alignment,
    editable,
    multiline
};
} // namespace

LabelWrapper::LabelWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto* sc = getScriptComponent();
    auto label = std::make_unique<MultilineLabel> (sc != nullptr ? sc->getName().toString() : juce::String());
    label->addListener (this);
    setWidget (std::move (label));
    // Runs before the value is shown, so the text arrives in a label that already has its font,
    // colours and edit mode.
    applyStoredProperties();

    if (sc != nullptr)
        applyValue (sc->getValue());
}

LabelWrapper::~LabelWrapper()
{
    if (auto* l = getLabel())
        l->removeListener (this);
}

MultilineLabel* LabelWrapper::getLabel() const noexcept
{
    return dynamic_cast<MultilineLabel*> (getComponent());
}

void LabelWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    // Indices from numProperties on belong to the label alone and have no common effect. The
    // "text" property has no case below, because a label displays the component's value.
    if (propertyIndex < SC::numProperties)
        applyCommonProperty (propertyIndex);

    auto* l = getLabel();

    if (l == nullptr || getScriptComponent() == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::tooltip: l->setTooltip (newValue.toString()); break;
        case SC::bgColour:
        case SC::itemColour:
        case SC::itemColour2:
        case SC::textColour: applyColours(); break;
        case labelFontName:
        case labelFontSize:
        case labelFontStyle:
        case alignment: applyFont(); break;
        case editable: applyEditable(); break;
        case multiline: l->setMultiline ((bool) newValue); break;
        default: break;
    }
}

void LabelWrapper::applyColours()
{
    auto* l = getLabel();
    auto* sc = getScriptComponent();
    const auto text = colourOf (sc->getScriptObjectPropertyAt (SC::textColour));
    const auto background = colourOf (sc->getScriptObjectPropertyAt (SC::bgColour));
    const auto item = colourOf (sc->getScriptObjectPropertyAt (SC::itemColour));

    l->setColour (juce::Label::textColourId, text);
    l->setColour (juce::Label::backgroundColourId, background);
    l->setColour (juce::Label::backgroundWhenEditingColourId, background);
    l->setColour (juce::Label::textWhenEditingColourId, text);
    // Selected text swaps its colours: the text colour becomes the background, and a contrasting
    // colour is computed for the letters so that they stay readable.
    l->setColour (juce::TextEditor::highlightColourId, text);
    l->setColour (juce::TextEditor::highlightedTextColourId, text.contrasting (1.0f));
    l->setColour (juce::TextEditor::focusedOutlineColourId, item);
    l->setColour (juce::CaretComponent::caretColourId, text);
    l->setColour (juce::Label::outlineColourId, item);
}

void LabelWrapper::applyFont()
{
    auto* l = getLabel();
    auto* sc = getScriptComponent();
    const auto style = sc->getScriptObjectPropertyAt (labelFontStyle).toString();

    l->setFont (getScriptFont (mainControllerOf (getContent()),
                               sc->getScriptObjectPropertyAt (labelFontName).toString(),
                               style,
                               (float) (double) sc->getScriptObjectPropertyAt (labelFontSize)));
    // "Password" is a display mode carried by the font style property: the font itself stays plain
    // and the characters are masked. Any other style turns the masking off again.
    l->setUsePasswordCharacter (style == "Password");
    l->repaint();
    l->setJustificationType (ScriptingObjects::GraphicsObject::getJustificationFromName (sc->getScriptObjectPropertyAt (alignment)));
}

void LabelWrapper::applyEditable()
{
    auto* l = getLabel();
    auto* sc = getScriptComponent();
    const bool isEditable = (bool) sc->getScriptObjectPropertyAt (editable);

    // Shows the stored value silently, so labelTextChanged does not run and write the same text
    // back.
    l->setText (sc->getValue().toString(), juce::dontSendNotification);

    // Ends an edit that is open: a label that is no longer editable keeps no editor.
    if (! isEditable)
        l->hideEditor (true);

    // One click opens the editor and a double click is not needed. The last false keeps the typed
    // text when the focus is lost, instead of discarding it.
    l->setEditable (isEditable, false, false);
    l->setMultiline ((bool) sc->getScriptObjectPropertyAt (multiline));
    l->setWantsKeyboardFocus (isEditable);
    l->setFocusContainerType (isEditable ? juce::Component::FocusContainerType::focusContainer : juce::Component::FocusContainerType::none);
    // A label that cannot be edited lets clicks through to whatever lies behind it, for itself and
    // its children.
    l->setInterceptsMouseClicks (isEditable, isEditable);
}

void LabelWrapper::applyValue (const juce::var& newValue)
{
    if (auto* l = getLabel())
        l->setText (newValue.toString(), juce::dontSendNotification);
}

void LabelWrapper::applyAllProperties()
{
    if (getLabel() == nullptr || getScriptComponent() == nullptr)
        return;

    // Font and colours are set before applyEditable, which also puts the component's value back
    // into the label.
    getLabel()->setTooltip (getScriptComponent()->getScriptObjectPropertyAt (SC::tooltip).toString());
    applyFont();
    applyColours();
    applyEditable();
}

// Called when an edit by the user has changed the text; the methods above set it without
// notification and do not end up here.
void LabelWrapper::labelTextChanged (juce::Label* l)
{
    auto* sc = getScriptComponent();

    if (sc == nullptr)
        return;

    sc->setValue (l->getText());

    // The component holds the new text by now, so the callback gets the value as it was stored.
    // Without a content processor the text is stored and no callback runs.
    if (auto* p = getContent().getContentProcessor())
        p->controlCallback (sc, sc->getValue());
}

} // namespace tovel
