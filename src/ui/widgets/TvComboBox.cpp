/*
 * Keeps the selected item and a module parameter in step both ways. updateValue brings the
 * parameter into the box; comboBoxChanged sends the user's choice to a connected macro and to the
 * parameter. The mouse handlers decide which presses reach juce::ComboBox and which open the
 * control menu or go to macro learning.
 */
#include "TvComboBox.h"

#include "ColourScheme.h"
#include "SharedFontSet.h"
#include "core/processors/Processor.h"

namespace tovel
{

TvComboBox::TvComboBox() : font (SharedFontSet::copyRegularFont())
{
    addListener (this);
    addChildComponent (getNumberTag());
    setDefaultWidgetColours (*this);
    setColour (ColourScheme::widgetTextColourId, juce::Colours::white);
}

TvComboBox::~TvComboBox()
{
    stopMacroConnectionMessages();
    removeListener (this);
    setLookAndFeel (nullptr);
}

void TvComboBox::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    MacroControlledObject::setup (p, parameterIndex, parameterName);

    if (p != nullptr)
        setWidgetLook (*this);
}

void TvComboBox::updateValue (juce::NotificationType)
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    updateEnablementAndBadge();
    // A notification here would call comboBoxChanged and write the value straight back as an
    // undoable change.
    setSelectedId (juce::roundToInt (p->getAttribute (getParameter())), juce::dontSendNotification);
}

juce::NormalisableRange<double> TvComboBox::getRange() const
{
    // A box with one item (or none) still has a usable range.
    return { 1.0, juce::jmax (2.0, (double) getNumItems()), 1.0, 1.0 };
}

void TvComboBox::mouseDown (const juce::MouseEvent& e)
{
    // Reset first, so that a press handled below without the base class keeps its drag and release
    // from the base class too.
    pressPassedOn = false;

    if (getProcessor() == nullptr)
        return;

    if (! e.mods.isLeftButtonDown())
    {
        showControlPopupMenu();
        return;
    }

    if (addToLearningMacro())
        return;

    pressPassedOn = true;
    startTouch (e.getPosition());
    juce::ComboBox::mouseDown (e);
}

void TvComboBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressPassedOn || getProcessor() == nullptr)
        return;

    setDragDistance ((float) e.getDistanceFromDragStart());
    juce::ComboBox::mouseDrag (e);
}

void TvComboBox::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();

    if (pressPassedOn && getProcessor() != nullptr)
        juce::ComboBox::mouseUp (e);

    pressPassedOn = false;
}

void TvComboBox::resized()
{
    juce::ComboBox::resized();
    getNumberTag().setBounds (getLocalBounds());
}

void TvComboBox::comboBoxChanged (juce::ComboBox*)
{
    if (getProcessor() == nullptr)
        return;

    const int id = getSelectedId();

    // 0 means that no item is selected, so there is no id to write.
    if (id == 0)
        return;

    // With four items the range is 1 to 4, so id 3 becomes (3 - 1) / 3 = 0.67. The clamp covers
    // ids above the number of items: id 7 becomes 4, thus 1.0.
    if (getMacroIndex() != -1)
        setMacroFromNormalisedValue (getRange().convertTo0to1 (juce::jlimit (getRange().start, getRange().end, (double) id)));

    if (! addToLearningMacro())
        setAttributeWithUndo (false, (float) id, -1.0f);
}

void TvComboBox::touchAndHold (juce::Point<int>)
{
    showControlPopupMenu();
}

} // namespace tovel
