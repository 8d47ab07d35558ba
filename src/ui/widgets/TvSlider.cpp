/*
 * Carries one module parameter between the screen and the engine. Mouse input goes through the
 * overridden handlers, which drop it when no module is bound, and then through the base slider,
 * whose listener callbacks come back to this object and write the parameter or its macro. A
 * refresh runs the other way: updateValue reads the parameter and sets the slider silently, so it
 * does not come back as a write. Typed text takes a third path, from a temporary text field
 * through commitTypedValue. The mode selects how values become text and back, and which slot of
 * modeValues remembers them.
 */
#include "TvSlider.h"

#include "ColourScheme.h"
#include "SharedFontSet.h"
#include "core/processors/Processor.h"
#include "core/tables/ModuleDisplayTexts.h"
#include "tools/SaturatingCasts.h"
#include "tools/TempoSyncTable.h"

#include <cmath>
#include <cstdlib>

namespace tovel
{

namespace
{
// A typed value: a finite number at the start of the text (a unit may follow). Empty text,
// words, "nan" and "inf" are no value.
bool startsWithFiniteNumber (const juce::String& text)
{
    const auto t = text.trim();

    if (t.isEmpty())
        return false;

    // Looks past one sign and one leading dot for the first digit: "-.5" ends up testing t[2], the
    // 5. On a short text such as "+" the index lands on the terminating zero, which is no digit.
    auto first = t[0];

    if (first == '+' || first == '-')
        first = t[1];

    if (first == '.')
        first = t[t[0] == '.' ? 1 : 2];

    // strtod would accept "nan" and "inf", so words have to be turned away before it runs.
    if (! juce::CharacterFunctions::isDigit (first))
        return false;

    const auto utf8 = t.toStdString();
    char* end = nullptr;
    // Parsing stops at the first character that does not fit, so "500 Hz" yields 500. A number too
    // large for a double, such as "1e999", becomes infinite and fails the check below.
    const double v = std::strtod (utf8.c_str(), &end);
    return end != utf8.c_str() && std::isfinite (v);
}
} // namespace

TvSlider::TvSlider()
{
    // The slider listens to itself: its own value and drag callbacks are what write the parameter.
    addListener (this);
    addChildComponent (getNumberTag());
    setDefaultWidgetColours (*this);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (ColourScheme::signalColour).withAlpha (0.5f));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (ColourScheme::signalColour));
    setScrollWheelEnabled (true);
    setWantsKeyboardFocus (false);
}

TvSlider::~TvSlider()
{
    stopMacroConnectionMessages();
    removeInputEditor();
    removeListener (this);
    // ownedLookAndFeel is destroyed before the base slider is, so the slider must let go of it
    // here.
    setLookAndFeel (nullptr);
}

juce::String TvSlider::getFrequencyText (float frequency)
{
    return ModuleDisplayTexts::getFrequencyText (frequency);
}

juce::String TvSlider::getSuffixForMode (int mode, double panValue)
{
    switch (mode)
    {
        case Frequency: return " Hz";
        case Decibel: return " dB";
        case Time: return " ms";
        case Pan: return panValue > 0.0 ? "R" : "L";
        case NormalizedPercentage: return "%";
        default: return {};
    }
}

void TvSlider::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    MacroControlledObject::setup (p, parameterIndex, parameterName);
    // Values remembered for the previous parameter must not survive a new binding, nor an
    // unbinding with a null module.
    modeValues.fill (0.0);

    if (p == nullptr)
        return;

    setName (parameterName);
    setWidgetLook (*this);

    // Comes after setWidgetLook, so that an owned look-and-feel wins over the one installed there.
    if (ownedLookAndFeel != nullptr)
        setLookAndFeel (ownedLookAndFeel.get());

    setDoubleClickReturnValue (true, p->getDefaultValue (parameterIndex), juce::ModifierKeys::altModifier);
}

void TvSlider::setNormRange (juce::NormalisableRange<double> newRange)
{
    normRange = newRange;
    setNormalisableRange (newRange);
}

void TvSlider::setOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel)
{
    // The new look is installed before the move below destroys the old one, so the slider does not
    // point at a deleted object in between.
    setLookAndFeel (newLookAndFeel != nullptr ? newLookAndFeel.get() : findMainLookAndFeel());
    ownedLookAndFeel = std::move (newLookAndFeel);
}

bool TvSlider::isTwoValueStyle() const noexcept
{
    return isTwoValue() || isThreeValue();
}

void TvSlider::updateValue (juce::NotificationType)
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    updateEnablementAndBadge();

    const double v = p->getAttribute (getParameter());

    // numModes is a valid index into modeValues, but that slot belongs to the drag start. Without
    // this test a refresh during a drag would overwrite the old value kept for undo.
    if (mode != numModes)
        modeValues[(size_t) mode] = v;

    if (! isTwoValueStyle())
        setValue (v, juce::dontSendNotification);
}

//==============================================================================
void TvSlider::mouseDown (const juce::MouseEvent& e)
{
    // Stays false on the paths below that use the press up themselves, so that the matching drag
    // and release do not reach a base slider that saw no press.
    pressPassedOn = false;

    if (getProcessor() == nullptr)
        return;

    if (! e.mods.isLeftButtonDown() || e.mods.isCommandDown())
    {
        showControlPopupMenu();
        return;
    }

    // A slider 25 pixels wide or less has no room for the field; there a shift-click goes on as a
    // normal press.
    if (e.mods.isShiftDown() && getWidth() > 25)
    {
        removeInputEditor();
        inputLabel = std::make_unique<juce::TextEditor>();
        auto& t = *inputLabel;
        addAndMakeVisible (t);
        // Centres a 20 pixel high field: a height of 48 puts it at y = 14, and a height of 10 at y
        // = -5.
        t.setBounds (0, (getHeight() - 20) / 2, getWidth(), 20);
        t.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black.withAlpha (0.6f));
        t.setColour (juce::TextEditor::textColourId, juce::Colours::white.withAlpha (0.8f));
        t.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
        t.setColour (juce::TextEditor::highlightColourId, juce::Colours::white.withAlpha (0.5f));
        t.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        t.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
        t.setFont (SharedFontSet::copyBoldFont());
        t.setBorder ({});
        t.setJustification (juce::Justification::centred);
        inputStartText = getTextFromValue (getValue());
        t.setText (inputStartText, juce::dontSendNotification);
        t.selectAll();
        t.addListener (this);

        if (isShowing())
            t.grabKeyboardFocus();

        return;
    }

    if (addToLearningMacro())
        return;

    pressPassedOn = true;
    juce::Slider::mouseDown (e);
    startTouch (e.getPosition());
}

void TvSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The module can go away between press and drag, so it is tested again here.
    if (! pressPassedOn || getProcessor() == nullptr)
        return;

    setDragDistance ((float) e.getDistanceFromDragStart());
    juce::Slider::mouseDrag (e);
}

void TvSlider::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();

    // Also without the module: it ends a drag the slider began (the drag end writes nothing then).
    if (pressPassedOn)
        juce::Slider::mouseUp (e);

    pressPassedOn = false;
}

void TvSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (getProcessor() != nullptr)
        juce::Slider::mouseDoubleClick (e);
}

void TvSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (getProcessor() != nullptr)
        juce::Slider::mouseWheelMove (e, wheel);
}

void TvSlider::resized()
{
    juce::Slider::resized();
    getNumberTag().setBounds (getLocalBounds());
}

//==============================================================================
juce::String TvSlider::getTextFromValue (double value)
{
    switch (mode)
    {
        case Frequency: return getFrequencyText ((float) value);
        case TempoSync: return TempoSyncTable::getTempoName (SaturatingCasts::toInt (value));
        case NormalizedPercentage: return juce::String (SaturatingCasts::toInt (value * 100.0)) + "%";
        // The base class appends the suffix, so the side letter has to be set before the call
        // below. It follows the stored pan value, not the argument.
        case Pan: setTextValueSuffix (getSuffixForMode (Pan, modeValues[(size_t) Pan])); break;
        default: break;
    }

    return juce::Slider::getTextFromValue (value);
}

double TvSlider::getValueFromText (const juce::String& text)
{
    switch (mode)
    {
        // "1.5 kHz" gives 1500 and "500 Hz" gives 500, the reverse of the display text.
        case Frequency: return text.getDoubleValue() * (text.contains ("kHz") ? 1000.0 : 1.0);
        case TempoSync: return (double) TempoSyncTable::getTempoIndex (text);
        case NormalizedPercentage: return text.getDoubleValue() / 100.0;
        default: return juce::Slider::getValueFromText (text);
    }
}

//==============================================================================
void TvSlider::sliderValueChanged (juce::Slider*)
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    // The value is limited to normRange first, because the conversion expects an input inside the
    // range. In a linear range of 0 to 10 a value of 5 reaches the macro as 0.5.
    if (getMacroIndex() != -1)
        setMacroFromNormalisedValue (normRange.convertTo0to1 (juce::jlimit (normRange.start, normRange.end, getValue())));

    if (addToLearningMacro())
        return;

    if (isTwoValueStyle())
        return;

    if (mode != numModes)
        modeValues[(size_t) mode] = getValue();

    // Writes live during a drag without an undo step; sliderDragEnded adds that one step for the
    // whole gesture.
    p->setAttribute (getParameter(), (float) getValue(), juce::dontSendNotification);
}

void TvSlider::sliderDragStarted (juce::Slider*)
{
    modeValues[numModes] = getValue();
    startTouch ({});
}

void TvSlider::sliderDragEnded (juce::Slider*)
{
    abortTouch();
    // By now the parameter already holds the new value, so the old one must come from the drag
    // start slot: a drag from 0.2 to 0.7 hands over 0.7 and 0.2.
    setAttributeWithUndo (true, (float) getValue(), (float) modeValues[numModes]);
}

//==============================================================================
void TvSlider::commitTypedValue()
{
    if (inputLabel == nullptr)
        return;

    // The text is copied out first, since the next call destroys the editor. A later focus loss
    // then finds no editor and commits nothing twice.
    const auto text = inputLabel->getText();
    removeInputEditor();

    if (getProcessor() == nullptr || text == inputStartText)
        return;

    // Tempo texts are looked up by name in the table, so they need not start with a number.
    if (mode != TempoSync && ! startsWithFiniteNumber (text))
        return;

    const double v = getValueFromText (text);

    // The unit can still overflow a finite number: "1e306 kHz" becomes infinite when multiplied by
    // 1000.
    if (! std::isfinite (v))
        return;

    // The upper end is let in by the second test. With a range of 0 to 10, typing 10 is accepted,
    // while 10.5 is dropped and not limited to 10.
    if ((normRange.start <= v && v < normRange.end) || v == getMaximum())
    {
        setAttributeWithUndo (false, (float) v, -1.0f);
        // Reads the parameter back, so the slider shows what the module now holds.
        updateValue (juce::dontSendNotification);
    }
}

void TvSlider::removeInputEditor()
{
    if (inputLabel == nullptr)
        return;

    // Taken out first: removing a focused editor tells its listeners it lost the focus.
    auto editor = std::move (inputLabel);
    editor->removeListener (this);
    removeChildComponent (editor.get());
}

void TvSlider::textEditorReturnKeyPressed (juce::TextEditor&)
{
    commitTypedValue();
}

void TvSlider::textEditorFocusLost (juce::TextEditor&)
{
    commitTypedValue();
}

void TvSlider::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    removeInputEditor();
}

void TvSlider::touchAndHold (juce::Point<int>)
{
    showControlPopupMenu();
}

} // namespace tovel
