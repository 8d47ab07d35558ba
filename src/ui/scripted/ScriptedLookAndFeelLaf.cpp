/*
 * Draws widgets through functions that a script has registered, and leaves the rest to the
 * built-in looks. A draw method fetches the scripted look from the main controller, packs its
 * arguments and the component's state into a SlafDescription and passes that to callDrawFunction
 * under a fixed name. A true result ends the method; a false one, or no scripted look, leads on to
 * the built-in drawing. The look is fetched anew on each call and not cached here, so a changed
 * look counts from the next call. The property and function names are the contract with the
 * scripts: renaming one breaks scripts that use it.
 */
#include "ui/scripted/ScriptedLookAndFeelLaf.h"

#include "core/controller/MainController.h"
#include "scripting/api/PathObject.h"
#include "ui/frontend/PresetBrowserLookAndFeel.h"
#include "ui/scripted/ScriptCreatedComponentWrapper.h"

#include <cmath>
#include <limits>

namespace tovel
{

namespace
{
using SlafObject = ScriptingObjects::ScriptedLookAndFeel;

// These four are keys for findColour, not colours to draw with. Each number is above the largest
// int, so the cast makes it negative; the code that sets the colours must use the same cast
// values. The numbers do not follow the order of the lines: the item colours come before the
// background.
constexpr int slafBgColourId = (int) 0xff123535u;
constexpr int slafItemColourId = (int) 0xff123533u;
constexpr int slafItemColour2Id = (int) 0xff123534u;
constexpr int slafTextColourId = (int) 0xff123536u;

/** The description of one draw call, filled in the order scripts see the properties. */
struct SlafDescription
{
    // The var is built from the raw pointer and shares the object, so properties set later through
    // object also show up in value.
    SlafDescription() : object (new juce::DynamicObject()), value (object.get()) {}

    // Returns the description itself, so that calls can be chained. The order of the calls is the
    // order of the properties, and setting a name again replaces its value in place.
    SlafDescription& set (const char* name, const juce::var& v)
    {
        object->setProperty (name, v);
        return *this;
    }

    SlafDescription& rect (const char* name, juce::Rectangle<float> area) { return set (name, ApiHelpers::rectangleToVar (area)); }
    SlafDescription& rect (const char* name, juce::Rectangle<int> area) { return rect (name, area.toFloat()); }
    // Goes out as 64 bits because an opaque colour does not fit a positive 32-bit int: white,
    // 0xffffffff, stays 4294967295 instead of turning into -1.
    SlafDescription& colour (const char* name, juce::Colour c) { return set (name, static_cast<juce::int64> (c.getARGB())); }

    // Colours of the component itself: a parent's colour does not count.
    SlafDescription& componentColour (const char* name, const juce::Component& c, int id) { return colour (name, c.findColour (id, false)); }

    // A colour not set on the component comes from its look and feel. The first item colour is
    // called "itemColour1" here, but "itemColour" in the preset browser, table and scrollbar
    // descriptions, so a script cannot share one name among them.
    SlafDescription& widgetColours (const juce::Component& c)
    {
        return componentColour ("bgColour", c, slafBgColourId)
            .componentColour ("itemColour1", c, slafItemColourId)
            .componentColour ("itemColour2", c, slafItemColour2Id)
            .componentColour ("textColour", c, slafTextColourId);
    }

    // The preset browser's draw calls have no component to ask for colours, or do not use it, so
    // these come from the fields of the look itself; the callers pass *this.
    SlafDescription& presetColours (const PresetBrowserLookAndFeelMethods& look)
    {
        return colour ("bgColour", look.backgroundColour)
            .colour ("itemColour", look.highlightColour)
            .colour ("itemColour2", look.modalBackgroundColour)
            .colour ("textColour", look.textColour);
    }

    // Maps the table editor's own colour ids to the general names: the fill is "itemColour", the
    // line "itemColour2" and the ruler "textColour".
    SlafDescription& editorColours (const juce::Component& c)
    {
        return componentColour ("bgColour", c, TableEditor::bgColour)
            .componentColour ("itemColour", c, TableEditor::fillColour)
            .componentColour ("itemColour2", c, TableEditor::lineColour)
            .componentColour ("textColour", c, TableEditor::rulerColour);
    }

    // Must stay declared before value: members are initialised in the order of declaration, and
    // value is built from this pointer. It also lets createIcon read a property back after the
    // script has run.
    juce::DynamicObject::Ptr object;
    juce::var value;
};

/** (value - start) / (end - start) of the slider's range, without the skew. */
double slafLinearProportion (const juce::Slider& s, double v)
{
    const auto range = s.getRange();
    // An empty range gives 0 instead of a division by zero. The result is not clamped: in a range
    // of 20 to 220, a value of 70 gives 50 / 200 = 0.25, and a value of 0 gives -0.1.
    return range.getLength() > 0.0 ? (v - range.getStart()) / range.getLength() : 0.0;
}

bool slafIsTwoValue (juce::Slider::SliderStyle style)
{
    // The three-value styles do not count here and are described like a slider with a single
    // value.
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

SlafDescription slafSliderBase (juce::Slider& s)
{
    SlafDescription d;
    // The start of both slider descriptions. "text" is the name of the component; the formatted
    // value follows later as "valueSuffixString".
    d.set ("id", s.getComponentID()).set ("text", s.getName()).rect ("area", s.getLocalBounds());
    return d;
}

bool slafIsPressed (juce::Component& c)
{
    // Asked of the component because JUCE's slider drawing calls, unlike those for buttons, carry
    // no pressed flag.
    return c.isMouseButtonDown();
}

juce::var slafPathObject (const juce::Path& p)
{
    // The var made from the raw pointer takes the first reference, so the object is deleted along
    // with the last var that holds it.
    auto* o = new ScriptingObjects::PathObject (nullptr);
    o->setPath (p);
    return juce::var (o);
}
} // namespace

ScriptingObjects::ScriptedLookAndFeel::Laf::Laf (MainController* mc) : ControlledObject (mc) {}

ScriptingObjects::ScriptedLookAndFeel::Ptr ScriptingObjects::ScriptedLookAndFeel::Laf::getGlobalScriptedLookAndFeel() const
{
    auto* mc = getMainController();

    // Without a controller there is no scripted look, and the callers take their built-in path.
    if (mc == nullptr)
        return nullptr;

    // The local keeps what the controller returned until the result has been built. A missing look
    // and a look of another type both come out of the cast as null. Callers hold the returned Ptr
    // in a local of their own while the script draws.
    const auto held = mc->getCurrentScriptLookAndFeelReference();
    return dynamic_cast<ScriptedLookAndFeel*> (held.get());
}

juce::Font ScriptingObjects::ScriptedLookAndFeel::Laf::getFont() const
{
    if (auto s = getGlobalScriptedLookAndFeel())
        return s->getGlobalFont();

    // Without a scripted look this is a default-constructed font, so callers need no check.
    return {};
}

bool ScriptingObjects::ScriptedLookAndFeel::Laf::isFunctionRegistered (const juce::Identifier& name) const
{
    // For places that must know whether a script function exists without calling it: the button
    // and combo box texts, and the search bar before it builds its icon.
    auto s = getGlobalScriptedLookAndFeel();
    return s != nullptr && s->isFunctionRegistered (name);
}

//==============================================================================
void ScriptingObjects::ScriptedLookAndFeel::Laf::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                                                bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                                                bool isMouseDown)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
        const auto handle = isScrollbarVertical ? juce::Rectangle<int> (x, y + thumbStartPosition, width, thumbSize)
                                                : juce::Rectangle<int> (x + thumbStartPosition, y, thumbSize, height);
        SlafDescription d;
        d.rect ("area", area).rect ("handle", handle).set ("vertical", isScrollbarVertical).set ("over", isMouseOver).set ("down", isMouseDown);
        // Scrollbars use JUCE's own colour ids and not the four widget ids above; the track is
        // "itemColour2".
        d.componentColour ("bgColour", scrollbar, juce::ScrollBar::backgroundColourId)
            .componentColour ("itemColour", scrollbar, juce::ScrollBar::thumbColourId)
            .componentColour ("itemColour2", scrollbar, juce::ScrollBar::trackColourId);

        if (s->callDrawFunction (g, "drawScrollbar", d.value))
            return;
    }

    // The call names its base class, so it is not dispatched virtually and cannot come back into
    // this override. The other base class calls below rely on the same rule.
    juce::LookAndFeel_V3::drawScrollbar (g, scrollbar, x, y, width, height, isScrollbarVertical, thumbStartPosition, thumbSize, isMouseOver,
                                         isMouseDown);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                                       bool isMouseOverButton, bool isButtonDown)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // Scripts know this method as "drawDialogButton". The text is part of the description
        // because drawButtonText draws nothing once that function is registered. The background
        // colour is the argument JUCE passes in, while the text colour is the look's own.
        d.rect ("area", button.getLocalBounds())
            .set ("text", button.getButtonText())
            .set ("over", isMouseOverButton)
            .set ("down", isButtonDown)
            .set ("value", button.getToggleState())
            .colour ("bgColour", backgroundColour)
            .colour ("textColour", textColour);

        if (s->callDrawFunction (g, "drawDialogButton", d.value))
            return;
    }

    DefaultPresetBrowserLookAndFeel::drawToggledButtonBackground (g, button, *this);
}

// JUCE paints a text button in two separate calls, first the background, then the text. No result
// passes from one to the other, so the registration decides here.
void ScriptingObjects::ScriptedLookAndFeel::Laf::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown)
{
    // A registered dialog button draws its text with the background.
    if (isFunctionRegistered ("drawDialogButton"))
        return;

    DefaultPresetBrowserLookAndFeel::drawDialogButtonText (g, button, isMouseOverButton, isButtonDown, *this);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // "down" is the mouse press and "value" the toggle state; the two are independent, so a
        // button that is on and being pressed has both set.
        d.rect ("area", button.getLocalBounds())
            .set ("text", button.getButtonText())
            .set ("over", isMouseOverButton)
            .set ("down", isButtonDown)
            .set ("value", button.getToggleState())
            .widgetColours (button);

        if (s->callDrawFunction (g, "drawToggleButton", d.value))
            return;
    }

    GlobalTovelLookAndFeel::drawToggleButton (g, button, isMouseOverButton, isButtonDown);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                                                               juce::TextLayout& layout)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // The script gets the whole window and its title. textArea and layout go to the built-in
        // drawing only.
        d.rect ("area", window.getLocalBounds()).set ("title", window.getName());

        if (s->callDrawFunction (g, "drawAlertWindow", d.value))
            return;
    }

    juce::LookAndFeel_V2::drawAlertBox (g, window, textArea, layout);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // Sent as two plain numbers, not as an "area" rectangle: the menu's drawing starts at 0,
        // 0.
        d.set ("width", width).set ("height", height);

        if (s->callDrawFunction (g, "drawPopupMenuBackground", d.value))
            return;
    }

    PopupLookAndFeel::drawPopupMenuBackground (g, width, height);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                                                    bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                                                    const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                                                    const juce::Colour* textColourToUse)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // The shortcut text, the icon and the text colour are not part of the description; they
        // reach the built-in drawing only.
        d.rect ("area", area)
            .set ("isSeparator", isSeparator)
            .set ("isActive", isActive)
            .set ("isHighlighted", isHighlighted)
            .set ("isTicked", isTicked)
            .set ("hasSubMenu", hasSubMenu)
            .set ("text", text);

        if (s->callDrawFunction (g, "drawPopupMenuItem", d.value))
            return;
    }

    PopupLookAndFeel::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text, shortcutKeyText, icon, textColourToUse);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                                               int buttonW, int buttonH, juce::ComboBox& box)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        auto text = box.getText();
        const bool hasItems = box.getNumItems() > 0;

        // An empty text is replaced by the box's placeholder: the one for no selection if there
        // are items, or else the one for no choices. So a script can draw "text" as it comes.
        if (text.isEmpty())
            text = hasItems ? box.getTextWhenNothingSelected() : box.getTextWhenNoChoicesAvailable();

        SlafDescription d;
        // JUCE reports id 0 when nothing is selected, so "active" is false while a placeholder
        // shows. "enabled" is also false for an enabled box without items.
        d.rect ("area", box.getLocalBounds())
            .set ("text", text)
            .set ("active", box.getSelectedId() != 0)
            .set ("enabled", box.isEnabled() && hasItems)
            .widgetColours (box);

        if (s->callDrawFunction (g, "drawComboBox", d.value))
            return;
    }

    PopupLookAndFeel::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The script draws the text itself.
    if (isFunctionRegistered ("drawComboBox"))
    {
        // The label is a child of the box and paints after it, so a visible label would put its
        // text on top of the script's. Its bounds are left as they are.
        label.setVisible (false);
        return;
    }

    PopupLookAndFeel::positionComboBoxText (box, label);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // The same rule for the placeholder, which drawComboBox has already put into "text"; drawing
    // it here too would show it twice.
    if (isFunctionRegistered ("drawComboBox"))
    {
        label.setVisible (false);
        return;
    }

    PopupLookAndFeel::drawComboBoxTextWhenNothingSelected (g, box, label);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                                   float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                                                   juce::Slider& slider)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        const bool twoValue = slafIsTwoValue (style);
        // JUCE allows getMinValue and getMaxValue only for the two-value and three-value styles.
        // Other styles must not call them and report a fixed 0.0 and 1.0, which say nothing about
        // the slider's value.
        const double rangeMin = twoValue ? slider.getMinValue() : 0.0;
        const double rangeMax = twoValue ? slider.getMaxValue() : 1.0;

        auto d = slafSliderBase (slider);
        // "valueNormalized" leaves the skew out, and the pixel positions are not sent, so a script
        // that wants the thumb's position has to apply "skew" itself. With a range of 0 to 100, a
        // value of 25 and a skew of 0.5, "valueNormalized" is 0.25, while JUCE places the thumb at
        // 0.25 to the power of 0.5, which is 0.5.
        d.set ("valueSuffixString", slider.getTextFromValue (slider.getValue()))
            .set ("suffix", slider.getTextValueSuffix())
            .set ("skew", slider.getSkewFactor())
            .set ("style", static_cast<int> (style))
            .set ("min", slider.getMinimum())
            .set ("max", slider.getMaximum())
            .set ("value", slider.getValue())
            .set ("valueNormalized", slafLinearProportion (slider, slider.getValue()))
            .set ("valueRangeStyleMin", rangeMin)
            .set ("valueRangeStyleMax", rangeMax)
            .set ("valueRangeStyleMinNormalized", slafLinearProportion (slider, rangeMin))
            .set ("valueRangeStyleMaxNormalized", slafLinearProportion (slider, rangeMax))
            .set ("clicked", slafIsPressed (slider))
            .set ("hover", slider.isMouseOver (false))
            .widgetColours (slider);

        if (s->callDrawFunction (g, "drawLinearSlider", d.value))
            return;
    }

    GlobalTovelLookAndFeel::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        // This changes the slider itself, not just the picture. It runs as soon as there is a
        // scripted look, even if that look does not draw rotary sliders, so the built-in drawing
        // below then comes without a text box too.
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, -1, -1);

        auto d = slafSliderBase (slider);
        // The start and end angles and the skewed position stay with the built-in drawing; a
        // script picks its own angles and works from the value.
        d.set ("value", slider.getValue())
            .set ("valueNormalized", slafLinearProportion (slider, slider.getValue()))
            .set ("valueSuffixString", slider.getTextFromValue (slider.getValue()))
            .set ("suffix", slider.getTextValueSuffix())
            .set ("skew", slider.getSkewFactor())
            .set ("min", slider.getMinimum())
            .set ("max", slider.getMaximum())
            .set ("clicked", slafIsPressed (slider))
            .set ("hover", slider.isMouseOver (false))
            .widgetColours (slider);

        if (s->callDrawFunction (g, "drawRotarySlider", d.value))
            return;
    }

    GlobalTovelLookAndFeel::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);
}

//==============================================================================
MarkdownStyleData ScriptingObjects::ScriptedLookAndFeel::Laf::getAlertWindowMarkdownStyleData()
{
    // The built-in style is the starting point: it goes to the script as a description and is
    // returned unchanged if there is no scripted look or no usable answer.
    auto style = MessageWithIcon::LookAndFeelMethods::getAlertWindowMarkdownStyleData();
    auto s = getGlobalScriptedLookAndFeel();

    if (s == nullptr)
        return style;

    SlafDescription d;
    d.colour ("textColour", style.textColour)
        .colour ("codeColour", style.codeColour)
        .colour ("linkColour", style.linkColour)
        .colour ("headlineColour", style.headlineColour)
        .set ("headlineFont", style.getBoldFont().getTypefaceName())
        .set ("font", style.f.getTypefaceName())
        .set ("fontSize", static_cast<double> (style.fontSize));

    const auto result = s->callWithResult ("getAlertWindowMarkdownStyleData", d.value);

    // Undefined, a number or a string leaves the built-in style as it is.
    if (! result.isObject())
        return style;

    // Not null here: a scripted look is found only through an existing controller.
    auto* mc = getMainController();
    // A colour missing from the script's object is read as 0, not taken from the built-in style.
    // Fonts and size work alike, with "Default" and 0.0, so a script that wants to change one
    // entry should return the others as well.
    const auto colourOf = [&result] (const char* name) { return juce::Colour (ScriptCreatedComponentWrapper::colourFromVar (result.getProperty (name, 0))); };

    style.textColour = colourOf ("textColour");
    style.linkColour = colourOf ("linkColour");
    style.codeColour = colourOf ("codeColour");
    style.headlineColour = colourOf ("headlineColour");

    // The script chooses the typeface of the headline; its height stays that of the style's bold
    // font.
    const auto boldHeight = style.getBoldFont().getHeight();
    style.boldFont = mc->getFontFromString (result.getProperty ("headlineFont", "Default").toString(), boldHeight);
    style.useSpecifiedBoldFont = true;
    // The alert's message is laid out and sized with it: a NaN counts as no size, and a number
    // beyond a float's range is the largest float.
    const auto fontSize = static_cast<double> (result.getProperty ("fontSize", 0.0));
    const auto floatMax = static_cast<double> (std::numeric_limits<float>::max());
    // The NaN test has to stand apart because jlimit only compares, and a NaN passes through
    // comparisons unchanged. The limit is applied to the double before the cast, since C++ does
    // not define the conversion of a double outside the float range.
    style.fontSize = std::isnan (fontSize) ? 0.0f : static_cast<float> (juce::jlimit (-floatMax, floatMax, fontSize));
    // The text font keeps its former height; the script's "fontSize" changes only the separate
    // fontSize field.
    style.f = mc->getFontFromString (result.getProperty ("font", "Default").toString(), style.f.getHeight());
    return style;
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawNumberTag (juce::Graphics& g, juce::Colour c, juce::Rectangle<int> area, int offset, int size,
                                                                int number)
{
    // A number of -1 is not shown to the script and goes straight to the built-in drawing.
    if (number != -1)
    {
        if (auto s = getGlobalScriptedLookAndFeel())
        {
            SlafDescription d;
            // Scripts count from 0: tag number 1 arrives as "macroIndex" 0, and number 8 as 7.
            d.rect ("area", area).set ("macroIndex", number - 1);

            if (s->callDrawFunction (g, "drawNumberTag", d.value))
                return;
        }
    }

    NumberTag::LookAndFeelMethods::drawNumberTag (g, c, area, offset, size, number);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawPresetBrowserBackground (juce::Graphics& g, juce::Component* browser)
{
    // The browser is checked as well because its bounds are read below; without one the script is
    // not asked.
    if (auto s = getGlobalScriptedLookAndFeel(); s != nullptr && browser != nullptr)
    {
        SlafDescription d;
        d.rect ("area", browser->getLocalBounds()).presetColours (*this);

        if (s->callDrawFunction (g, "drawPresetBrowserBackground", d.value))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (g, browser);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> listArea,
                                                                                    const juce::String& emptyText)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        d.rect ("area", listArea).set ("text", emptyText).presetColours (*this);

        if (s->callDrawFunction (g, "drawPresetBrowserColumnBackground", d.value))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (g, listArea, emptyText);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool active, bool selected,
                                                                       const juce::String& name, juce::Rectangle<int> position)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // The active state goes out as "value", as the toggle state does for buttons.
        d.rect ("area", position).set ("text", name).set ("blinking", blinking).set ("value", active).set ("selected", selected).presetColours (*this);

        if (s->callDrawFunction (g, "drawPresetBrowserTag", d.value))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (g, blinking, active, selected, name, position);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                                                          const juce::String& title, const juce::String& command)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // Two areas go out: "area" for the whole dialog and "labelArea" for its label. The command
        // arrives as "text".
        d.rect ("area", area).rect ("labelArea", labelArea).set ("title", title).set ("text", command).presetColours (*this);

        if (s->callDrawFunction (g, "drawPresetBrowserDialog", d.value))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (g, area, labelArea, title, command);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex, const juce::String& itemName,
                                                                            juce::Rectangle<int> position, bool rowIsSelected, bool deleteMode, bool hover)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // deleteMode and hover are not described to the script; the built-in drawing gets them.
        d.rect ("area", position)
            .set ("columnIndex", columnIndex)
            .set ("rowIndex", rowIndex)
            .set ("text", itemName)
            .set ("selected", rowIsSelected)
            .presetColours (*this);

        if (s->callDrawFunction (g, "drawPresetBrowserListItem", d.value))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (g, columnIndex, rowIndex, itemName, position, rowIsSelected, deleteMode, hover);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Checks the registration first, so that the icon path is not built for a script that has no
    // such function.
    if (auto s = getGlobalScriptedLookAndFeel(); s != nullptr && s->isFunctionRegistered ("drawPresetBrowserSearchBar"))
    {
        auto icon = createSearchIconPath();
        // Fits the icon into an 18 by 18 square at 6, 5 and keeps its proportions. This has to
        // happen before the path is wrapped for the script below, which gets it in these final
        // coordinates.
        icon.scaleToFit (6.0f, 5.0f, 18.0f, 18.0f, true);

        SlafDescription d;
        d.rect ("area", area).presetColours (*this).set ("icon", slafPathObject (icon));

        if (s->callDrawFunction (g, "drawPresetBrowserSearchBar", d.value))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (g, area);
}

// The table methods do not fall back to a base class but to the look set on the editor. The result
// is null if that look is a Laf or has no table methods; the callers then draw nothing.
TableEditor::LookAndFeelMethods* ScriptingObjects::ScriptedLookAndFeel::Laf::getTableFallback (TableEditor& te)
{
    // The editor's own look may be a Laf too: asking it would come back here.
    auto& own = te.getLookAndFeel();

    if (dynamic_cast<Laf*> (&own) != nullptr)
        return nullptr;

    return dynamic_cast<TableEditor::LookAndFeelMethods*> (&own);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area,
                                                                float lineThickness)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // The path goes out as a script path object, in the same coordinates as "area".
        d.set ("path", slafPathObject (p)).rect ("area", area).set ("lineThickness", static_cast<double> (lineThickness)).editorColours (te);

        if (s->callDrawFunction (g, "drawTablePath", d.value))
            return;
    }

    if (auto* f = getTableFallback (te))
        f->drawTablePath (g, te, p, area, lineThickness);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool isEdge, bool isHover,
                                                                 bool isDragged)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // The point's rectangle is called "tablePoint" and not "area", and a dragged point is
        // reported as "clicked".
        d.rect ("tablePoint", area).set ("isEdge", isEdge).set ("hover", isHover).set ("clicked", isDragged).editorColours (te);

        if (s->callDrawFunction (g, "drawTablePoint", d.value))
            return;
    }

    if (auto* f = getTableFallback (te))
        f->drawTablePoint (g, te, area, isEdge, isHover, isDragged);
}

void ScriptingObjects::ScriptedLookAndFeel::Laf::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness,
                                                                 double rulerPosition)
{
    if (auto s = getGlobalScriptedLookAndFeel())
    {
        SlafDescription d;
        // "position" is handed on just as the editor gives it, without converting it to a place
        // inside "area".
        d.rect ("area", area).set ("position", rulerPosition).set ("lineThickness", static_cast<double> (lineThickness)).editorColours (te);

        if (s->callDrawFunction (g, "drawTableRuler", d.value))
            return;
    }

    if (auto* f = getTableFallback (te))
        f->drawTableRuler (g, te, area, lineThickness, rulerPosition);
}

juce::Image ScriptingObjects::ScriptedLookAndFeel::Laf::createIcon (int iconType)
{
    // The built-in icon is made first because it sets the size for the script's drawing and is the
    // result if the script draws none.
    auto icon = MessageWithIcon::LookAndFeelMethods::createIcon (iconType);
    auto s = getGlobalScriptedLookAndFeel();

    if (s == nullptr)
        return icon;

    // The index is the icon type, so the order of the names must not change. Types outside 0 to 3
    // are sent as an empty name: 1 gives "Warning", 4 gives "".
    static const char* const typeNames[] = { "Info", "Warning", "Question", "Error" };
    const juce::String typeName = juce::isPositiveAndBelow (iconType, 4) ? typeNames[iconType] : "";

    SlafDescription d;
    d.set ("type", typeName).rect ("area", juce::Rectangle<int> (0, 0, icon.getWidth(), icon.getHeight()));

    // An image needs at least one pixel each way, so an empty built-in icon leads to a 1 by 1
    // image, while "area" still reports 0 by 0. The image starts out cleared, so what the script
    // leaves unpainted stays transparent.
    juce::Image drawn (juce::Image::ARGB, juce::jmax (1, icon.getWidth()), juce::jmax (1, icon.getHeight()), true);

    {
        // The block ends the graphics context before the image is returned, so that its drawing is
        // finished by then.
        juce::Graphics g (drawn);

        if (! s->callDrawFunction (g, "drawAlertWindowIcon", d.value))
            return icon;
    }

    // A script can ask for no icon at all by setting "type" to -1 on the object it was given,
    // which is why the property is read back after the call. An untouched name such as "Info"
    // converts to 0, so the drawn image is kept.
    if (static_cast<int> (d.object->getProperty ("type")) == -1)
        return {};

    return drawn;
}

} // namespace tovel
