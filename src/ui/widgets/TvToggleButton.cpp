/*
 * Binds an on/off parameter to a toggle button, with an optional popup opened by the same press.
 * User changes end in buttonClicked, because the button listens to itself, and from there go to
 * the macro and the parameter. updateValue brings the parameter back into the toggle state. The
 * mouse handlers share pressPassedOn, which ties a drag or release to a press the button accepted.
 */
#include "TvToggleButton.h"

#include "core/processors/Processor.h"
#include "ui/tiles/FloatingTilePopup.h"
#include "ui/widgets/WidgetPopupTile.h"

namespace tovel
{

TvToggleButton::TvToggleButton()
{
    addListener (this);
    addChildComponent (getNumberTag());
    setDefaultWidgetColours (*this);
}

TvToggleButton::~TvToggleButton()
{
    stopMacroConnectionMessages();
    removeListener (this);
    // The owned look-and-feel dies before the base button, so it is detached first.
    setLookAndFeel (nullptr);
}

void TvToggleButton::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    MacroControlledObject::setup (p, parameterIndex, parameterName);

    if (p == nullptr)
        return;

    setWidgetLook (*this);

    if (ownedLookAndFeel != nullptr)
        setLookAndFeel (ownedLookAndFeel.get());
}

void TvToggleButton::setOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel)
{
    setLookAndFeel (newLookAndFeel != nullptr ? newLookAndFeel.get() : findMainLookAndFeel());
    ownedLookAndFeel = std::move (newLookAndFeel);
}

FloatingTilePopup* TvToggleButton::getCurrentPopup() const
{
    // The safe pointer turns null by itself once the popup is deleted, whoever closed it.
    return currentPopup.getComponent();
}

void TvToggleButton::setPopupData (const juce::var& newPopupData, juce::Rectangle<int> newPopupPosition)
{
    popupData = newPopupData;
    popupPosition = newPopupPosition;
}

void TvToggleButton::updateValue (juce::NotificationType)
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    updateEnablementAndBadge();

    const bool on = p->getAttribute (getParameter()) >= 0.5f;

    // With a sending notificationType this runs buttonClicked and so writes the parameter again;
    // the default type stays silent.
    if (on != getToggleState())
        setToggleState (on, notificationType);
}

void TvToggleButton::mouseDown (const juce::MouseEvent& e)
{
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

    // A sending state change calls buttonClicked, so a momentary press writes 1 here and its
    // release writes 0 in mouseUp, without the base class's click handling.
    if (isMomentary)
        setToggleState (true, juce::sendNotification);
    else
        juce::ToggleButton::mouseDown (e);

    WidgetPopupTile::toggle (*this, popupData, popupPosition, currentPopup);
}

void TvToggleButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressPassedOn || getProcessor() == nullptr)
        return;

    setDragDistance ((float) e.getDistanceFromDragStart());
    juce::ToggleButton::mouseDrag (e);
}

void TvToggleButton::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();

    if (pressPassedOn && getProcessor() != nullptr)
    {
        if (isMomentary)
            setToggleState (false, juce::sendNotification);
        else
            juce::ToggleButton::mouseUp (e);
    }

    pressPassedOn = false;
}

void TvToggleButton::resized()
{
    juce::ToggleButton::resized();
    getNumberTag().setBounds (getLocalBounds());
}

void TvToggleButton::buttonClicked (juce::Button*)
{
    if (getProcessor() == nullptr)
        return;

    const bool on = getToggleState();

    // The macro is set before the learning test, so a button already on a macro moves it even when
    // the click is then taken for learning and the parameter write is skipped.
    if (getMacroIndex() != -1)
        setMacroFromNormalisedValue (on ? 1.0 : 0.0);

    if (! addToLearningMacro())
        setAttributeWithUndo (false, on ? 1.0f : 0.0f, -1.0f);
}

void TvToggleButton::touchAndHold (juce::Point<int>)
{
    showControlPopupMenu();
}

} // namespace tovel
