/*
 * Ties a widget to one parameter of a module and to the macro that may control it. setup() binds
 * the parameter and registers with the main synth chain, whose connection changes are brought to
 * the message thread and end in attachToMacro() or detachFromMacro(), which keep the cached macro
 * index and the number tag in step. Edits leave either through setAttributeWithUndo() to the
 * module or through setMacroFromNormalisedValue() to the macro. The popup menu encodes each choice
 * as an item id that performPopupMenuAction() decodes later. The module can disappear at any
 * point, so methods fetch its pointer anew and check it for null.
 */
#include "MacroControlledObject.h"

#include "core/controller/MacroManager.h"
#include "core/processors/Processor.h"
#include "core/synths/ModulatorSynthChain.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/widgets/ColourScheme.h"

#include <cmath>

namespace tovel
{

namespace
{
// Gives null both without a main controller and when its automation service is of another type;
// the menu code then works without controller assignments.
MidiControllerAutomationHandler* findAutomationHandler (MainController* mc)
{
    return mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationService()) : nullptr;
}
} // namespace

//==============================================================================
MacroControlledObject::UndoableControlEvent::UndoableControlEvent (Processor* p, int index, float newV, float oldV)
    : processor (p),
      parameterIndex (index),
      newValue (newV),
      oldValue (oldV)
{
}

// The step can outlive its module in the undo history. Returning false tells the undo manager that
// nothing was done.
bool MacroControlledObject::UndoableControlEvent::perform()
{
    auto* p = processor.get();

    if (p == nullptr)
        return false;

    p->setAttribute (parameterIndex, newValue, juce::sendNotification);
    return true;
}

bool MacroControlledObject::UndoableControlEvent::undo()
{
    auto* p = processor.get();

    if (p == nullptr)
        return false;

    p->setAttribute (parameterIndex, oldValue, juce::sendNotification);
    return true;
}

//==============================================================================
MacroControlledObject::MacroControlledObject()
{
    numberTag.setVisible (false);
}

MacroControlledObject::~MacroControlledObject()
{
    // The tag lets go of the look-and-feel this object owns before that is destroyed.
    numberTag.setLookAndFeel (nullptr);
    stopMacroConnectionMessages();
}

void MacroControlledObject::stopMacroConnectionMessages()
{
    if (auto* b = broadcaster.get())
        b->removeMacroConnectionListener (this);

    broadcaster = nullptr;
}

Processor* MacroControlledObject::getProcessor() const noexcept
{
    return processor.get();
}

MainController* MacroControlledObject::getMainControllerOfProcessor() const noexcept
{
    auto* p = processor.get();
    return p != nullptr ? p->getMainController() : nullptr;
}

juce::LookAndFeel* MacroControlledObject::findMainLookAndFeel() const noexcept
{
    auto* mc = getMainControllerOfProcessor();
    return mc != nullptr ? mc->getMainLookAndFeel() : nullptr;
}

MacroControlBroadcaster* MacroControlledObject::getBroadcaster() const noexcept
{
    // Only while the module lives: a broadcaster outliving it would answer for a stale pointer.
    return processor.get() != nullptr ? broadcaster.get() : nullptr;
}

void MacroControlledObject::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    // Has to happen before the broadcaster is replaced below, or the old one would keep reporting
    // to this widget.
    if (auto* old = broadcaster.get())
        old->removeMacroConnectionListener (this);

    processor = p;
    parameter = parameterIndex;
    name = parameterName;
    broadcaster = nullptr;

    // A null module unbinds the widget: it is already unregistered, and only the macro display is
    // left to reset.
    if (p == nullptr)
    {
        detachFromMacro();
        return;
    }

    auto* mc = p->getMainController();

    // The tag drops the old look-and-feel first, because the assignment below destroys it on a
    // second setup().
    numberTag.setLookAndFeel (nullptr);
    numberTagLookAndFeel = std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (mc);
    numberTag.setLookAndFeel (numberTagLookAndFeel.get());

    if (auto* chain = mc->getMainSynthChain())
    {
        broadcaster = chain;
        chain->addMacroConnectionListener (this);
    }

    // The listener hears of changes only, so a connection that already exists has to be looked up
    // here.
    const int index = findConnectedMacroIndex();

    if (index != -1)
        attachToMacro (index);
    else
        detachFromMacro();
}

void MacroControlledObject::onMacroConnectionChanged (int macroIndexThatChanged, Processor* p, int parameterIndex, bool wasAdded)
{
    // Handled at once on the message thread, while the reported module can still be compared, even
    // if it is just being destroyed. A deferred call would find such a module gone and do nothing.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        macroConnectionChanged (macroIndexThatChanged, p, parameterIndex, wasAdded);
        return;
    }

    // A connection made on the loading thread: the widget is only touched on the message thread,
    // and only while both it and the module still exist then.
    juce::WeakReference<MacroConnectionListener> self (this);
    juce::WeakReference<Processor> module (p);

    juce::MessageManager::callAsync ([self, module, macroIndexThatChanged, parameterIndex, wasAdded] {
        if (auto* w = dynamic_cast<MacroControlledObject*> (self.get()))
            if (auto* m = module.get())
                w->macroConnectionChanged (macroIndexThatChanged, m, parameterIndex, wasAdded);
    });
}

void MacroControlledObject::macroConnectionChanged (int macroIndexThatChanged, Processor* p, int parameterIndex, bool wasAdded)
{
    // The chain reports connections of other modules and parameters too; those that don't match
    // this widget's pair are ignored.
    if (p == nullptr || p != processor.get() || parameterIndex != parameter)
        return;

    if (wasAdded)
        attachToMacro (macroIndexThatChanged);
    else
        detachFromMacro();

    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->repaint();

    // A module being destroyed removes its connections from its destructor: it can't be read.
    if (p->isWaitingForDeletion())
    {
        // Cleared so that later calls take their null path, and left before updateValue() could
        // read the dying module.
        processor = nullptr;
        return;
    }

    updateValue (juce::dontSendNotification);
}

void MacroControlledObject::attachToMacro (int newMacroIndex)
{
    // Macro indexes count from 0 and the tag from 1, so macro 0 shows as 1. That leaves 0 free to
    // mean no number, as detachFromMacro() uses it.
    numberTag.setNumber (newMacroIndex + 1);
    numberTag.setVisible (true);
    macroIndex = newMacroIndex;
}

void MacroControlledObject::detachFromMacro()
{
    numberTag.setNumber (0);
    numberTag.setVisible (false);
    macroIndex = -1;
}

//==============================================================================
int MacroControlledObject::findConnectedMacroIndex() const
{
    auto* b = getBroadcaster();
    // Asks the broadcaster instead of trusting the cached macroIndex. The result is -1 without a
    // module, a broadcaster or a connection.
    return b != nullptr ? b->findMacroIndexForParameter (processor.get(), parameter) : -1;
}

bool MacroControlledObject::isMacroConnectionReadOnly() const
{
    auto* b = getBroadcaster();
    auto* p = processor.get();
    const int index = findConnectedMacroIndex();

    // No connection counts as read-only, which stops setMacroFromNormalisedValue().
    // isLockedByMacro() therefore has to test for a connection separately, or unconnected widgets
    // would be locked.
    if (b == nullptr || index == -1)
        return true;

    // Under the macros' lock: the loading thread edits the connection lists meanwhile.
    return b->isMacroConnectionReadOnly (index, p, name);
}

bool MacroControlledObject::isLockedByMacro() const
{
    return findConnectedMacroIndex() != -1 && isMacroConnectionReadOnly();
}

bool MacroControlledObject::addToLearningMacro()
{
    auto* p = processor.get();
    auto* b = getBroadcaster();

    if (p == nullptr || b == nullptr)
        return false;

    // An index of -1 means that no macro is learning. The false returned then tells the caller
    // that nothing was connected.
    const int learnIndex = p->getMainController()->getMacroManager().getMacroControlLearnMode();

    if (learnIndex == -1)
        return false;

    b->addControlledParameter (learnIndex, p->getId(), parameter, name, getRange());
    return true;
}

void MacroControlledObject::setAttributeWithUndo (bool useCustomOldValue, float newValue, float customOldValue)
{
    auto* p = processor.get();

    if (p == nullptr)
        return;

    if (! useUndoManager)
    {
        p->setAttribute (parameter, newValue, juce::dontSendNotification);
        return;
    }

    // Read before perform(), which already sets the new value.
    const float oldValue = useCustomOldValue ? customOldValue : p->getAttribute (parameter);
    auto* undoManager = p->getMainController()->getControlUndoManager();

    // One gesture, one step: without a new transaction the toolkit would merge it into the last.
    undoManager->beginNewTransaction();
    // The undo manager takes ownership of the event and runs its perform() right away, so this
    // call is also what sets the parameter.
    undoManager->perform (new UndoableControlEvent (p, parameter, newValue, oldValue));
}

void MacroControlledObject::setDefaultWidgetColours (juce::Component& c)
{
    c.setColour (ColourScheme::widgetGradientTopColourId, juce::Colour (ColourScheme::defaultGradientTop));
    c.setColour (ColourScheme::widgetGradientBottomColourId, juce::Colour (ColourScheme::defaultGradientBottom));
    c.setColour (ColourScheme::widgetOutlineColourId, ColourScheme::getDefaultOutlineColour());
}

void MacroControlledObject::setWidgetLook (juce::Component& c)
{
    setDefaultWidgetColours (c);
    c.setColour (ColourScheme::widgetBackgroundColourId, juce::Colours::transparentBlack);
    c.setColour (ColourScheme::widgetTextColourId, juce::Colours::white);

    // Without a module there is no main look-and-feel to find, and the component keeps the one it
    // has.
    if (auto* laf = findMainLookAndFeel())
        c.setLookAndFeel (laf);
}

bool MacroControlledObject::updateEnablementAndBadge()
{
    const bool enabled = scriptEnabled && ! isLockedByMacro();

    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->setEnabled (enabled);

    // The number shows only on a disabled widget: locked by macro index 2 it reads 3, while one
    // disabled by script without a connection gets -1 + 1 = 0, so no number.
    numberTag.setNumber (enabled ? 0 : findConnectedMacroIndex() + 1);
    return enabled;
}

void MacroControlledObject::setMacroFromNormalisedValue (double normalisedValue)
{
    auto* b = getBroadcaster();

    // A range with an unusable skew normalises to NaN, which would reach every target.
    if (b == nullptr || macroIndex == -1 || std::isnan (normalisedValue) || isMacroConnectionReadOnly())
        return;

    // Macros run from 0 to 127, so 0.5 is sent as 63.5. The clamp catches values outside 0..1 but
    // would let NaN through, hence the check above.
    b->setMacroControl (macroIndex, (float) (juce::jlimit (0.0, 1.0, normalisedValue) * 127.0), juce::sendNotification);
}

//==============================================================================
juce::PopupMenu MacroControlledObject::createControlPopupMenu()
{
    juce::PopupMenu m;
    auto* p = processor.get();

    if (! midiLearnEnabled || p == nullptr)
        return m;

    auto* mc = p->getMainController();
    auto* handler = findAutomationHandler (mc);
    // Stays -1 without a handler as well as without an assigned controller, so no CC is ticked and
    // no remove item is added.
    const int cc = handler != nullptr ? handler->getMidiControllerNumber (p, parameter) : -1;
    const bool learning = handler != nullptr && handler->isLearningTarget (p, parameter);

    m.setLookAndFeel (mc->getMainLookAndFeel());
    m.addItem (learnId, "Learn MIDI CC", true, learning);

    // Controllers 0 and 127 are left out.
    juce::PopupMenu ccMenu;

    // The number travels in the item id, offset + 1 to offset + 126, the same bounds that
    // performPopupMenuAction() tests.
    for (int n = 1; n < 127; ++n)
        ccMenu.addItem (assignCcOffset + n, "CC #" + juce::String (n), true, n == cc);

    m.addSubMenu ("Assign MIDI CC", ccMenu);

    if (handler != nullptr && handler->getMPEData().isMpeEnabled())
    {
        auto* c = dynamic_cast<juce::Component*> (this);
        // The gesture's modulator is found by name alone: a component called "Cutoff" looks for a
        // module with the id "CutoffMPE". Without such a module the menu has no MPE item.
        const auto mpeId = (c != nullptr ? c->getName() : juce::String()) + "MPE";

        if (auto* chain = mc->getMainSynthChain())
            if (dynamic_cast<MPEModulator*> (findProcessorWithId (chain, mpeId)) != nullptr)
            {
                if (handler->getMPEData().collectUnconnectedModulatorIds (false).contains (mpeId))
                    m.addItem (addMpeId, "Add MPE Gesture");
                else
                    m.addItem (removeMpeId, "Remove MPE Gesture");
            }
    }

    if (cc != -1)
        m.addItem (removeCcId, "Remove CC " + juce::String (cc));

    auto* b = getBroadcaster();

    // Adding is offered only to an unconnected widget, and only for macros that have a name; a
    // connected one gets the remove item instead.
    if (b != nullptr && macroIndex == -1 && mc->getMacroManager().isMacroEnabledOnFrontend())
    {
        for (int slot = 0; slot < MacroControlBroadcaster::numMacros; ++slot)
            if (auto* data = b->getMacroControlData (slot))
                if (data->getMacroName().isNotEmpty())
                    m.addItem (addToMacroOffset + slot, "Add to " + data->getMacroName());
    }
    else if (macroIndex != -1)
    {
        m.addItem (removeMacroId, "Remove Macro control");
    }

    return m;
}

void MacroControlledObject::performPopupMenuAction (int result)
{
    auto* p = processor.get();

    // JUCE reports 0 when the menu is dismissed without a choice. The module is checked again
    // because it may have gone while the menu was open.
    if (p == nullptr || result == 0)
        return;

    auto* mc = p->getMainController();
    auto* handler = findAutomationHandler (mc);
    auto range = getRange();

    // The slider's own skew replaces the one in the range, so a controller or macro follows the
    // same curve as the slider.
    if (auto* slider = dynamic_cast<juce::Slider*> (this))
        range.skew = slider->getSkewFactor();

    if (result == learnId && handler != nullptr)
    {
        // The learn item is a toggle: choosing it while this parameter is waiting for a controller
        // cancels the wait.
        if (handler->isLearningTarget (p, parameter))
            handler->cancelLearning();
        else
            handler->armLearning (p, parameter, range, findConnectedMacroIndex());
    }
    else if (result == removeCcId && handler != nullptr)
    {
        handler->removeMidiControlledParameter (p, parameter, juce::sendNotification);
    }
    else if ((result == addMpeId || result == removeMpeId) && handler != nullptr)
    {
        auto* c = dynamic_cast<juce::Component*> (this);
        const auto mpeId = (c != nullptr ? c->getName() : juce::String()) + "MPE";

        if (auto* chain = mc->getMainSynthChain())
            if (auto* mod = dynamic_cast<MPEModulator*> (findProcessorWithId (chain, mpeId)))
            {
                if (result == addMpeId)
                    handler->getMPEData().connectModulator (mod, juce::sendNotification);
                else
                    handler->getMPEData().removeConnection (mod);
            }
    }
    else if (result == removeMacroId)
    {
        if (auto* b = getBroadcaster())
            if (auto* data = b->getMacroControlData (macroIndex))
                data->removeParameter (name, p);
    }
    else if (result > assignCcOffset && result < assignCcOffset + 127 && handler != nullptr)
    {
        // Assigning a fixed CC replays the learning steps: drop any pending target, remove the old
        // assignment, arm this parameter, then bind the number at once. Arming must come before
        // binding, which is given just the number; an id of assignCcOffset + 74 binds CC 74.
        handler->cancelLearning();
        handler->removeMidiControlledParameter (p, parameter, juce::sendNotificationAsync);
        handler->armLearning (p, parameter, range, -1);
        handler->bindLearnedController (result - assignCcOffset);
    }
    else if (result >= addToMacroOffset && result < addToMacroOffset + MacroControlBroadcaster::numMacros)
    {
        // Offered only while unconnected; a result arriving after a connection was made
        // elsewhere would put the parameter under two macros.
        if (findConnectedMacroIndex() != -1)
            return;

        if (auto* b = getBroadcaster())
            if (auto* data = b->getMacroControlData (result - addToMacroOffset))
                data->addParameter (p, parameter, name, range, true);
    }
}

bool MacroControlledObject::showControlPopupMenu()
{
    // False means that no menu was opened, so the caller can treat the click differently.
    if (! midiLearnEnabled || processor.get() == nullptr || dynamic_cast<juce::Component*> (this) == nullptr)
        return false;

    showMenu (createControlPopupMenu());
    return true;
}

void MacroControlledObject::showMenu (juce::PopupMenu menu)
{
    auto* c = dynamic_cast<juce::Component*> (this);
    // The menu runs asynchronously and the widget may be deleted while it is open. The pointer
    // then reads null, the cast yields null too, and the choice is dropped.
    juce::Component::SafePointer<juce::Component> target (c);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (c), [target] (int result) {
        if (auto* w = dynamic_cast<MacroControlledObject*> (target.getComponent()))
            w->performPopupMenuAction (result);
    });
}

} // namespace tovel
