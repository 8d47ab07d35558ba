/*
 * Implements the components a script builds its interface from: a shared base and the slider,
 * button, combo box, label, panel, table, image, viewport, waveform, slider pack and floating
 * tile. A property is read from the component's record in the content's tree, else from its
 * default; changeProperty lets a subclass react to a new value and stores it. Values travel apart
 * from properties: setValue stores one and asks for an interface update, changed() asks for the
 * control callback. Locks guard what one thread writes while another reads. Constructors add their
 * properties in index order, then apply recorded values.
 */
#include "ScriptingApiContent.h"

#include "core/controller/MainController.h"
#include "core/midi/MidiProcessor.h"
#include "core/modulation/Modulation.h"
#include "core/processors/Chain.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/tables/SliderPackProcessor.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "resources/AudioSampleProcessor.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "resources/PoolHelpers.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/api/PathObject.h"
#include "scripting/api/ScriptConversion.h"
#include "scripting/api/ScriptingComplexData.h"
#include "scripting/engine/FunctionNodes.h"
#include "scripting/processors/ComplexDataHolder.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tools/FloatSanitizers.h"
#include "tools/SafeJson.h"
#include "tools/SaturatingCasts.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace tovel
{

using Component = ScriptingApi::Content::ScriptComponent;

namespace
{
// The position is the property index: code looks ids up as baseIds[macroControl], and the
// constructor's list of defaults runs in the same order. A new entry must go into both lists at
// the same place, or ids and defaults drift apart.
const juce::Identifier baseIds[Component::numProperties] = {
    "text", "visible", "enabled", "x", "y", "width", "height", "min", "max", "defaultValue", "tooltip", "bgColour", "itemColour",
    "itemColour2", "textColour", "macroControl", "saveInPreset", "isPluginParameter", "pluginParameterName", "isMetaParameter",
    "linkedTo", "useUndoManager", "parentComponent", "processorId", "parameterId"
};

// Values of this kind take a different road in two places: storeValue writes them under the
// content's lock, and exportAsValueTree turns them into JSON text.
bool isObjectKind (const juce::var& v)
{
    return v.isObject() || v.isArray();
}

// Entry 0 means no macro, so the slot is the entry's position minus 1: "Macro 1" gives 0 and
// "Macro 8" gives 7, as updatePropertyLink works it out.
juce::StringArray macroChoices()
{
    juce::StringArray choices ("No MacroControl");

    for (int i = 1; i <= 8; ++i)
        choices.add ("Macro " + juce::String (i));

    return choices;
}

/** True when the tree is a or lies below a. */
bool isSameOrBelow (const juce::ValueTree& tree, const juce::ValueTree& a)
{
    // Climbs from the tree to its root. juce::ValueTree compares the shared node and not the
    // contents, so two records with equal properties still count as different.
    for (auto t = tree; t.isValid(); t = t.getParent())
        if (t == a)
            return true;

    return false;
}

MainController* controllerOf (Processor* p)
{
    return p != nullptr ? p->getMainController() : nullptr;
}

/** A control change that the user can undo: the processor's attribute at the component's
    index, forth and back. */
struct UndoableControlChange : public juce::UndoableAction
{
    // The undo manager may keep this action longer than the module lives. The reference is
    // therefore weak, and apply() reports false, a failed action, once the module is gone.
    UndoableControlChange (Processor* p, int i, float before, float after) : processor (p), index (i), oldValue (before), newValue (after) {}

    bool perform() override { return apply (newValue); }
    bool undo() override { return apply (oldValue); }

    bool apply (float v)
    {
        if (auto* p = processor.get())
        {
            p->setAttribute (index, v, juce::sendNotification);
            return true;
        }

        return false;
    }

    juce::WeakReference<Processor> processor;
    const int index;
    const float oldValue, newValue;
};
} // namespace

//==============================================================================
void Component::AsyncControlCallbackSender::sendControlCallbackMessage()
{
    // The value is read when the callback runs and not when the change was requested, so a
    // deferred callback gets the newest value.
    if (auto* p = component.getScriptProcessor())
        p->controlCallback (&component, component.getValue());

    // After the control callback, so that the paint routine sees what the callback has just set
    // up. The paint is not forced: a hidden panel is skipped.
    if (auto* panel = dynamic_cast<ScriptPanel*> (&component))
        panel->runPaintRoutine (false);

    changePending.store (false);
}

// Takes back a deferred callback and clears the flag with it; a flag left set would make changed()
// believe that a request is still on its way. The component's destructor relies on this to keep a
// late update from reaching a dead component.
void Component::AsyncControlCallbackSender::cancel()
{
    cancelPendingUpdate();
    changePending.store (false);
}

//==============================================================================
Component::ScriptComponent (ProcessorWithScriptingContent* p, const juce::Identifier& name, int numConstants)
    : ConstScriptingObject (dynamic_cast<Processor*> (p), numConstants),
      SafeChangeBroadcaster (name.toString()),
      UpdateDispatcher::Listener (p != nullptr && p->getScriptingContent() != nullptr ? p->getScriptingContent()->getUpdateDispatcher() : nullptr),
      componentName (name),
      ownerContent (p != nullptr ? p->getScriptingContent() : nullptr),
      controlCallbackSender (*this, ownerContent != nullptr ? ownerContent->getUpdateDispatcher() : nullptr)
{
    // A component without a valid name, such as a child panel made by addChildPanel, has no record
    // in the content's tree. It gets a detached "Component" node below, so the property methods
    // work on it in the same way.
    if (ownerContent != nullptr && name.isValid())
        propertyState = ownerContent->getValueTreeForComponent (name);

    if (! propertyState.isValid())
        propertyState = juce::ValueTree ("Component");

    // Entry i is the default of baseIds[i]: entry 5 is width with 100, entry 6 height with 50.
    // Colours are written as juce::int64 because a value such as 0xffffffff does not fit into an
    // int.
    const juce::var defaults[numProperties] = { name.toString(),
                                                true,
                                                true,
                                                0,
                                                0,
                                                100,
                                                50,
                                                0.0,
                                                1.0,
                                                0,
                                                juce::String(),
                                                (juce::int64) 0x55ffffff,
                                                (juce::int64) 0x66333333,
                                                (juce::int64) 0xfb111111,
                                                (juce::int64) 0xffffffff,
                                                -1,
                                                true,
                                                false,
                                                juce::String(),
                                                false,
                                                juce::String(),
                                                false,
                                                juce::String(),
                                                " ",
                                                juce::String() };

    for (int i = 0; i < numProperties; ++i)
        addProperty (baseIds[i], defaults[i]);

    // Qualified because a virtual call from a base constructor cannot reach a subclass anyway.
    // Subclasses that hide or show more call their own version in their constructors.
    Component::deactivateUnusedProperties();
    registerScriptMethods();

    // The first update request makes the weak-reference holder: here rather than in a script
    // callback on the audio thread.
    const juce::WeakReference<UpdateDispatcher::Listener> warmComponent (this), warmSender (&controlCallbackSender);
}

Component::~ScriptComponent()
{
    // The target lists its followers and passes its value on to them, so a component leaves that
    // list when it goes. A target that died first reads as null and needs nothing.
    if (auto* target = linkTarget.get())
        target->linkedFollowers.removeAllInstancesOf (this);

    controlCallbackSender.cancel();
    // From here on weak references to this component read null, while the rest of the object is
    // being taken down.
    masterReference.clear();
}

// Binds the names scripts call to the methods of this class. Subclasses add further names in their
// constructors, and the panel registers "setValueWithUndo" again with three arguments in place of
// one.
void Component::registerScriptMethods()
{
    addMethod2 ("set", wrap<&Component::set>);
    addMethod1 ("get", wrap<&Component::get>);
    addMethod0 ("getValue", [] (ApiClass& c) { return static_cast<Component&> (c).getValue(); });
    addMethod1 ("setValue", [] (ApiClass& c, const juce::var& v) {
        static_cast<Component&> (c).setValue (v);
        return juce::var::undefined();
    });
    addMethod1 ("setValueNormalized", [] (ApiClass& c, const juce::var& v) {
        static_cast<Component&> (c).setValueNormalized ((double) v);
        return juce::var::undefined();
    });
    addMethod1 ("setValueWithUndo", wrap<&Component::setValueWithUndo>);
    addMethod0 ("getValueNormalized", [] (ApiClass& c) { return juce::var (static_cast<Component&> (c).getValueNormalized()); });
    addMethod2 ("setColour", wrap<&Component::setColour>);
    addMethod4 ("setPosition", wrap<&Component::setPosition>);
    addMethod1 ("setTooltip", wrap<&Component::setTooltip>);
    addMethod1 ("showControl", wrap<&Component::showControl>);
    addMethod1 ("addToMacroControl", wrap<&Component::addToMacroControl>);
    addMethod0 ("getWidth", wrap<&Component::getWidth>);
    addMethod0 ("getHeight", wrap<&Component::getHeight>);
    addMethod0 ("changed", wrap<&Component::changed>);
    addMethod0 ("getGlobalPositionX", wrap<&Component::getGlobalPositionX>);
    addMethod0 ("getGlobalPositionY", wrap<&Component::getGlobalPositionY>);
    addMethod1 ("setControlCallback", wrap<&Component::setControlCallback>);
    addMethod0 ("getAllProperties", wrap<&Component::getAllProperties>);
}

//==============================================================================
void Component::addProperty (const juce::Identifier& id, const juce::var& defaultValue)
{
    // The place in this list is the property's index for good, so the order of the addProperty
    // calls is part of the design. The base adds its properties first; the first one a subclass
    // adds therefore has the index numProperties, the next numProperties + 1. Inserting a call in
    // the middle shifts the later indices.
    propertyIdList.add (id);

    const PropertyLock::ScopedLockType sl (propertyLock);
    defaultPropertyValues.set (id, defaultValue);
}

// Replaces the default alone. A value in the record still wins in getPropertyValue, so a restored
// width survives a subclass that sets another default.
void Component::storeDefaultValue (int index, const juce::var& value)
{
    if (! juce::isPositiveAndBelow (index, propertyIdList.size()))
        return;

    const PropertyLock::ScopedLockType sl (propertyLock);
    defaultPropertyValues.set (propertyIdList.getReference (index), value);
}

juce::var Component::getScriptObjectPropertyAt (int index) const
{
    if (! juce::isPositiveAndBelow (index, propertyIdList.size()))
        return {};

    return getPropertyValue (propertyIdList.getReference (index));
}

juce::var Component::getPropertyValue (const juce::Identifier& id) const
{
    // The script's thread writes the record while the interface reads it: a copy under the
    // lock only bumps a string's or array's reference count.
    const PropertyLock::ScopedLockType sl (propertyLock);

    // The record comes first, the default second, and an id that neither knows gives a void value.
    // The pointer leads into the record's own storage, so the value is copied before the lock
    // goes.
    if (auto* stored = propertyState.getPropertyPointer (id))
        return *stored;

    if (auto* d = defaultPropertyValues.getVarPointer (id))
        return *d;

    return {};
}

// Like getPropertyValue but without the fallback: void means that the record holds nothing for the
// id.
juce::var Component::getStoredPropertyValue (const juce::Identifier& id) const
{
    const PropertyLock::ScopedLockType sl (propertyLock);

    if (auto* stored = propertyState.getPropertyPointer (id))
        return *stored;

    return {};
}

bool Component::hasStoredProperty (const juce::Identifier& id) const
{
    const PropertyLock::ScopedLockType sl (propertyLock);
    return propertyState.hasProperty (id);
}

// Writes one property into the record. An existing entry is overwritten in place and announced by
// hand afterwards; a value that is already there causes neither a write nor a message.
void Component::writeRecordProperty (const juce::Identifier& id, const juce::var& newValue)
{
    {
        const PropertyLock::ScopedLockType sl (propertyLock);
        auto* stored = propertyState.getPropertyPointer (id);

        if (stored == nullptr)
        {
            // A new entry reshapes the record's storage, so it is added under the lock.
            propertyState.setProperty (id, newValue, nullptr);
            return;
        }

        // The type counts as well: 1 and 1.0 are different here, so a change from a whole number
        // to a fraction type is still written.
        if (stored->equalsWithSameType (newValue))
            return;

        *const_cast<juce::var*> (stored) = newValue;
    }

    // Sent after the lock is released, since a listener may well read the property again. The
    // write in place went past setProperty, so the tree itself has told nobody yet.
    propertyState.sendPropertyChangeMessage (id);
}

// Stores by name without the reactions of changeProperty: no image is loaded, no module connected.
// An unknown name is ignored.
void Component::setScriptObjectProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    const int index = propertyIdList.indexOf (id);

    if (index >= 0)
        storePropertyValue (index, newValue, notify);
}

// Stores a value without running a reaction, so subclasses can call it from their own
// changeProperty. It takes one of three roads: a value equal to the default leaves the record, an
// existing entry is overwritten quietly when no notification is wanted, and the rest goes through
// writeRecordProperty. An index outside the list is ignored.
void Component::storePropertyValue (int index, const juce::var& newValue, juce::NotificationType notify)
{
    if (! juce::isPositiveAndBelow (index, propertyIdList.size()))
        return;

    const auto id = propertyIdList.getReference (index);
    // Position and size stay in the record even when they equal the default, so a record that is
    // given them keeps them explicitly.
    const bool positionOrSize = index == x || index == y || index == width || index == height;

    {
        const PropertyLock::ScopedLockType sl (propertyLock);
        auto* d = defaultPropertyValues.getVarPointer (id);
        auto* stored = propertyState.getPropertyPointer (id);

        // juce::var compares across types, and the text "1" equals the number 1. The isString()
        // test keeps such a pair apart, so a text is not dropped because a number of the same look
        // is the default.
        if (dropPropertiesEqualToDefault && ! positionOrSize && d != nullptr && *d == newValue && d->isString() == newValue.isString())
        {
            // removeProperty tells the listeners itself; without notification they hear nothing.
            if (stored != nullptr)
            {
                // The toolkit tells every listener of a removal (a copy of the tree shares them):
                // unheard, the default is written in place instead, which reads the same.
                if (notify == juce::dontSendNotification)
                    *const_cast<juce::var*> (stored) = newValue;
                else
                    propertyState.removeProperty (id, nullptr);
            }

            return;
        }

        if (notify == juce::dontSendNotification && stored != nullptr)
        {
            // Overwritten in place so that no listener hears of it.
            *const_cast<juce::var*> (stored) = newValue;
            return;
        }
    }

    writeRecordProperty (id, newValue);
}

// Used by constructors to run the reaction to a value that the record or the defaults already
// hold. changeProperty is virtual, so the call belongs in the subclass constructor: made from the
// base constructor it would reach the base version alone. With markOnly the property just counts
// as initialised and nothing is stored.
void Component::applyInitialProperty (int index, bool markOnly)
{
    if (! juce::isPositiveAndBelow (index, propertyIdList.size()))
        return;

    // The mask has its own fixed size; an index beyond it is applied but not marked.
    if (index < (int) initialisedMask.size())
        initialisedMask.set ((size_t) index);

    if (! markOnly)
        changeProperty (propertyIdList.getReference (index), getScriptObjectPropertyAt (index), juce::dontSendNotification);
}

// Compares as text, so an unknown name does not have to become a juce::Identifier first. Hidden
// properties report -1 as if they did not exist, though get() and set() still reach them.
int Component::getPropertyIndex (const juce::String& id) const
{
    for (int i = 0; i < propertyIdList.size(); ++i)
    {
        const auto& p = propertyIdList.getReference (i);

        if (p.toString() == id)
            return hiddenPropertyIds.contains (p) ? -1 : i;
    }

    return -1;
}

// The base hides this one property; the button and the combo box show it again in their versions.
// unlink() calls the method after showing the overridden properties, so it has to give the same
// result however often it runs.
void Component::deactivateUnusedProperties()
{
    hideProperty (baseIds[isPluginParameter]);
}

//==============================================================================
juce::ValueTree Component::exportAsValueTree() const
{
    // The saved form of a control: its type, its id and its value. restoreFromValueTree reads back
    // the value; subclasses add their own properties to the node that is returned here.
    juce::ValueTree v ("Control");
    v.setProperty ("type", getObjectName().toString(), nullptr);
    v.setProperty ("id", componentName.toString(), nullptr);

    const auto value = getValue();

    // The prefix "JSON" tells an object or array from an ordinary text: an array [1, 2] is saved
    // as "JSON[1, 2]", and valueFromStoredVar cuts the four letters off before it parses the rest.
    if (isObjectKind (value))
        v.setProperty ("value", "JSON" + juce::JSON::toString (value, true, 15), nullptr);
    else
        v.setProperty ("value", value, nullptr);

    return v;
}

void Component::restoreFromValueTree (const juce::ValueTree& v)
{
    // storeValue alone: restoring neither passes the value on to linked components nor asks for an
    // update here. A node without a "value" reads as the number 0.
    storeValue (valueFromStoredVar (v.getProperty ("value", juce::var::undefined()), false));
}

// Turns a saved value back into a live one. A text starting with "JSON" is parsed, and one that
// does not parse gives a void value. Another text is returned as it is when keepText is set;
// otherwise it is read as a number, so "0.5" gives 0.5 and "abc" gives 0.
juce::var Component::valueFromStoredVar (const juce::var& stored, bool keepText)
{
    if (stored.isString())
    {
        const auto text = stored.toString();

        if (text.startsWith ("JSON"))
        {
            juce::var parsed;

            if (SafeJson::parse (text.substring (4), parsed).failed())
                return {};

            return parsed;
        }

        if (keepText)
            return stored;
    }

    // Beyond a float's range the conversion is undefined: the largest float stands in. What is
    // no number (nan, inf) reads as 0, as the numeric interface properties do.
    const auto d = (double) stored;
    // The detour through float gives a restored number single precision: 0.1 comes back as about
    // 0.10000000149.
    const auto limit = (double) std::numeric_limits<float>::max();
    return (double) (float) (std::isfinite (d) ? juce::jlimit (-limit, limit, d) : 0.0);
}

//==============================================================================
juce::var Component::getValue() const
{
    // The spin lock is held for one copy, which for strings, arrays and objects merely raises a
    // reference count, so a waiting thread spins briefly.
    const juce::SpinLock::ScopedLockType sl (valueLock);
    return currentValue;
}

void Component::storeValue (const juce::var& newValue)
{
    // The interface reads object values whole under the content's lock.
    if (isObjectKind (newValue) && ownerContent != nullptr)
    {
        // The order is fixed: first the content's lock, which may block, then the spin lock. The
        // other way round, a thread could sleep on the content's lock while others spin on the
        // value.
        const juce::ScopedLock sl (ownerContent->getLock());
        const juce::SpinLock::ScopedLockType vl (valueLock);
        currentValue = newValue;
    }
    else
    {
        const juce::SpinLock::ScopedLockType vl (valueLock);
        currentValue = newValue;
    }
}

// Stores the value, hands it to the linked components and asks for an interface update. Each
// follower runs its own setValue, so a value travels on along a row of links and each subclass
// handles it in its own way.
void Component::setValue (const juce::var& newValue)
{
    storeValue (newValue);

    // Remembers that the value came from the script while components could still be created.
    if (ownerContent != nullptr && ownerContent->isAllowedToCreateComponents())
        valueSetDuringInit = true;

    // The list holds weak references: a follower that is gone is skipped.
    for (auto& follower : linkedFollowers)
        if (auto* f = follower.get())
            f->setValue (newValue);

    requestUpdate();
}

void Component::resetToDefaultValue()
{
    // Whole numbers only: a default of 0.7 becomes 0. The slider has its own version that keeps
    // the fraction.
    setValue ((int) getScriptObjectPropertyAt (defaultValue));
}

bool Component::isVisibleInHierarchy (bool checkParents) const
{
    if (! (bool) getScriptObjectPropertyAt (visible))
        return false;

    // The call on the parent is virtual, so a popup panel that is not open hides the components
    // inside it too. With checkParents false the component's own property decides.
    if (checkParents)
        if (auto* parent = getParentScriptComponent())
            return parent->isVisibleInHierarchy (true);

    return true;
}

juce::Array<std::pair<int, juce::var>> Component::getLinkedPropertyOverrides() const
{
    using Entry = std::pair<int, juce::var>;
    // Says what a linked component does with each of these properties: undefined means "copy from
    // the target", another value is stored as it stands. linkTo stores and hides the entries and
    // unlink shows them again, both from this one list. A follower takes the target's min and max,
    // for example, while its saveInPreset becomes false and its module connection is emptied.
    juce::Array<Entry> overrides;
    overrides.add (Entry (min, juce::var::undefined()));
    overrides.add (Entry (max, juce::var::undefined()));
    overrides.add (Entry (saveInPreset, false));
    overrides.add (Entry (macroControl, -1));
    overrides.add (Entry (isPluginParameter, false));
    overrides.add (Entry (pluginParameterName, juce::String()));
    overrides.add (Entry (isMetaParameter, false));
    overrides.add (Entry (processorId, juce::String()));
    overrides.add (Entry (parameterId, juce::String()));
    return overrides;
}

// Offers the values an editor can list for a property; an id without a fixed choice gives an empty
// list. Subclasses answer for their own ids first and pass the rest on to this version.
juce::StringArray Component::getPropertyChoices (const juce::Identifier& id) const
{
    juce::StringArray choices;

    if (id == baseIds[macroControl])
        return macroChoices();

    auto* content = ownerContent.get();

    if (id == baseIds[parentComponent] || id == baseIds[linkedTo])
    {
        choices.add ({});

        if (content == nullptr)
            return choices;

        // Stops at this component's own place, so only components created earlier are offered. One
        // that the content does not list has a negative index and gets just the empty entry.
        for (int i = 0; i < content->indexOfComponent (this) && i < content->getNumComponents(); ++i)
        {
            auto* c = content->getComponentByIndex (i);

            // A parent may be of another type, but a link is offered between components of the
            // same type alone, as the follower copies the target's properties.
            if (id == baseIds[parentComponent] || c->getObjectName() == getObjectName())
                choices.add (c->getName().toString());
        }

        return choices;
    }

    if (id == baseIds[processorId])
    {
        choices.add (" ");
        auto* mc = controllerOf (getProcessor());

        if (mc == nullptr)
            return choices;

        ProcessorIterator<Processor> iter (mc->getMainSynthChain());
        iter.getNext(); // the main chain itself

        // Leaves out the calling module and the plain chains. A synth may be a chain as well, and
        // the second cast keeps it in the list.
        while (auto* p = iter.getNext())
            if (p != getProcessor() && (dynamic_cast<Chain*> (p) == nullptr || dynamic_cast<ModulatorSynth*> (p) != nullptr))
                choices.add (p->getId());

        return choices;
    }

    if (id == baseIds[parameterId])
    {
        // Needs a connected module, so processorId has to be set first. The three fixed names are
        // the ones connectToParameter maps to negative numbers; "Intensity" is offered for
        // modulation modules only.
        if (auto* p = targetProcessor.get())
        {
            choices.addArray ({ "Bypass", "Enabled" });

            if (dynamic_cast<Modulation*> (p) != nullptr)
                choices.add ("Intensity");

            for (int i = 0; i < p->getNumAttributes(); ++i)
                choices.add (p->getParameterId (i).toString());
        }
    }

    return choices;
}

//==============================================================================
void Component::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    const int index = propertyIdList.indexOf (id);

    if (index < 0)
        return;

    if (index == linkedTo || index == parentComponent || index == processorId || index == parameterId || index == macroControl)
    {
        // These name something; a component object would be stored into the record.
        if (newValue.isObject())
            return;

        // A refused move leaves the record and the property as they were.
        if (index == parentComponent && ! moveToParent (newValue.toString()))
            return;

        // Clearing a link shows again what the link hid.
        const bool clearsLink = index == linkedTo && newValue.toString().isEmpty() && getScriptObjectPropertyAt (linkedTo).toString().isNotEmpty();

        // Runs before the new name is stored, so the record still holds the old one meanwhile.
        if (index != parentComponent)
            updatePropertyLink (id, newValue);

        // unlink() does this as well, but it returns early when the name never led to a component
        // or the target is gone. A name that is cleared in that state needs the call here.
        if (clearsLink)
            deactivateUnusedProperties();

        // A link copies properties: the name is stored as given, found or not.
    }

    storePropertyValue (index, newValue, notify);
}

void Component::updatePropertyLink (const juce::Identifier& id, const juce::var& newValue)
{
    // Text is taken as an entry of macroChoices(): "Macro 3" gives slot 2. A number is the slot
    // itself, held between -1 and 7, so 12 becomes 7.
    if (id == baseIds[macroControl])
    {
        if (newValue.isString())
            macroSlot = macroChoices().indexOf (newValue.toString()) - 1;
        else
            macroSlot = juce::jlimit (-1, 7, (int) newValue);
    }
    else if (id == baseIds[linkedTo])
    {
        if (newValue.toString().isEmpty())
            unlink();
        else
            linkTo (newValue.toString());
    }
    else if (id == baseIds[processorId])
    {
        connectToProcessorWithId (newValue.toString());
    }
    else if (id == baseIds[parameterId])
    {
        connectToParameter (newValue.toString());
    }
}

void Component::linkTo (const juce::String& targetName)
{
    auto* content = ownerContent.get();
    auto* target = content != nullptr ? content->getComponentWithName (targetName) : nullptr;

    // A name that is not found, and the component's own name, leave an earlier link untouched.
    if (target == nullptr || target == this)
        return;

    // The earlier target must forget this component first, or it would go on sending its values
    // here. It also shows the properties again that the earlier link had hidden.
    unlink();
    linkTarget = target;
    target->linkedFollowers.addIfNotAlreadyThere (this);

    // Goes through storePropertyValue and so runs no reactions. The state that a reaction would
    // have kept in step, macroSlot and targetProcessor, is therefore reset by hand in the loop.
    for (const auto& [index, value] : getLinkedPropertyOverrides())
    {
        const auto v = value.isUndefined() ? target->getScriptObjectPropertyAt (index) : value;
        storePropertyValue (index, v, juce::dontSendNotification);

        if (index == macroControl)
            macroSlot = -1;

        if (index == processorId)
            targetProcessor = nullptr;

        hideProperty (propertyIdList[index]);
    }

    // Takes over the value at once; later ones arrive through the target's own setValue.
    setValue (target->getValue());
}

// Leaves the target's list, shows what the link had hidden, then hides again what this type of
// component does not use. The last step has to come last, because the list of overrides also names
// properties that some types keep hidden.
void Component::unlink()
{
    if (auto* target = linkTarget.get())
        target->linkedFollowers.removeAllInstancesOf (this);

    if (linkTarget == nullptr)
        return;

    linkTarget = nullptr;

    for (const auto& entry : getLinkedPropertyOverrides())
        showProperty (propertyIdList[entry.first]);

    deactivateUnusedProperties();
}

// The hierarchy of components is the tree of their records: a component lies inside another when
// its record is a child of the other's. Returns false for a refused move, and changeProperty then
// stores nothing. An empty name moves the record to the top level of the content.
bool Component::moveToParent (const juce::String& parentName)
{
    auto* content = ownerContent.get();

    if (content == nullptr)
        return true;

    juce::ValueTree newParent = content->getContentProperties();

    if (parentName.isNotEmpty())
    {
        // Example: with B inside A, moving A into B would hang A's record below itself; the walk
        // up from B's record meets A's, and the move is refused.
        auto* parent = content->getComponentWithName (parentName);

        // A missing parent or one of this component's own descendants is refused.
        if (parent == nullptr || parent == this || isSameOrBelow (parent->propertyState, propertyState))
            return false;

        newParent = parent->propertyState;
    }

    // The interface reads the parent link from the message thread.
    const PropertyLock::ScopedLockType sl (propertyLock);
    auto oldParent = propertyState.getParent();

    // Already in place: left alone, so the record keeps its position among its siblings.
    if (oldParent == newParent)
        return true;

    // A juce::ValueTree has one parent at a time, so the record leaves the old one before it joins
    // the new. It becomes the last child there.
    if (oldParent.isValid())
        oldParent.removeChild (propertyState, nullptr);

    newParent.appendChild (propertyState, nullptr);
    return true;
}

void Component::connectToProcessorWithId (const juce::String& id)
{
    // The default " " counts as empty. Without a module a parameter name has no meaning, so the
    // parameter goes along with it, quietly, as this already runs inside another property change.
    if (id.trim().isEmpty())
    {
        targetProcessor = nullptr;
        targetParameterIndex = -1;
        storePropertyValue (parameterId, juce::String(), juce::dontSendNotification);
        return;
    }

    auto* mc = controllerOf (getProcessor());

    if (mc == nullptr)
        return;

    ProcessorIterator<Processor> iter (mc->getMainSynthChain());

    // The first module with the id in tree order is taken; ids are compared exactly.
    while (auto* p = iter.getNext())
    {
        if (p->getId() == id)
        {
            targetProcessor = p;
            return;
        }
    }
}

// Turns a parameter name into a number: 0 and up is an attribute of the connected module, -1 is
// none, and -2, -3 and -4 are the three special names. These are tested first, so they win over an
// attribute of the same name. The attributes are looked up now, so the module has to be connected
// before its parameter.
void Component::connectToParameter (const juce::String& id)
{
    if (id == "Intensity")
        targetParameterIndex = -2;
    else if (id == "Bypass")
        targetParameterIndex = -3;
    else if (id == "Enabled")
        targetParameterIndex = -4;
    else
    {
        targetParameterIndex = -1;

        if (auto* p = targetProcessor.get(); p != nullptr && id.isNotEmpty())
            for (int i = 0; i < p->getNumAttributes(); ++i)
                if (p->getParameterId (i).toString() == id)
                    targetParameterIndex = i;
    }
}

void Component::connectToProcessor (Processor* p, int parameterIndex)
{
    targetProcessor = p;
    targetParameterIndex = parameterIndex;
}

//==============================================================================
void Component::set (const juce::String& propertyName, const juce::var& newValue)
{
    // A juce::Identifier cannot be made from an empty text. The "-" replaces it, names no property
    // and is turned away by the next test.
    const juce::Identifier id (propertyName.isEmpty() ? juce::String ("-") : propertyName);

    // The defaults hold an entry for each property that was added, hidden ones included, so this
    // test accepts exactly the known names. An unknown one is ignored without an error.
    if (! defaultPropertyValues.contains (id))
        return;

    const bool duringInit = ownerContent != nullptr && ownerContent->isAllowedToCreateComponents();
    changeProperty (id, newValue, duringInit ? juce::dontSendNotification : juce::sendNotification);
}

juce::var Component::get (const juce::String& propertyName) const
{
    // An empty text would not make a valid juce::Identifier.
    if (propertyName.isEmpty())
        return {};

    return getPropertyValue (propertyName);
}

void Component::setValueWithUndo (const juce::var& newValue)
{
    auto* p = getProcessor();
    auto* content = ownerContent.get();

    if (p == nullptr || content == nullptr)
        return;

    // The position in the content is also the number of the attribute that UndoableControlChange
    // sets on the module. A component that has left the content has none, and nothing is done.
    const int index = content->indexOfComponent (this);

    if (index < 0)
        return;

    // The undo manager takes ownership of the action and performs it at once. The value before the
    // change is read here, as it is lost afterwards.
    p->getMainController()->getControlUndoManager()->perform (new UndoableControlChange (p, index, (float) getValue(), (float) newValue));
}

void Component::setColour (int colourId, juce::int64 colourAs32bitHex)
{
    // colourId counts through these four: 0 is the background, 3 the text. The colour goes
    // straight into the record, without changeProperty; 0xffff0000 is stored as -65536, which has
    // the same low 32 bits.
    static const int ids[] = { bgColour, itemColour, itemColour2, textColour };

    if (! juce::isPositiveAndBelow (colourId, 4))
        return;

    // Sign-extended from 32 bits, as scripts write colours as hexadecimal integers.
    writeRecordProperty (propertyIdList[ids[colourId]], (juce::int64) (int) (juce::uint32) colourAs32bitHex);
}

void Component::setPosition (int newX, int newY, int newWidth, int newHeight)
{
    // Four separate writes, so a listener hears once for each number that really changed and may
    // see a new x next to an old width in between.
    writeRecordProperty (propertyIdList[x], newX);
    writeRecordProperty (propertyIdList[y], newY);
    writeRecordProperty (propertyIdList[width], newWidth);
    writeRecordProperty (propertyIdList[height], newHeight);
}

void Component::setTooltip (const juce::String& newTooltip)
{
    storePropertyValue (tooltip, newTooltip, juce::dontSendNotification);
}

void Component::showControl (bool shouldBeVisible)
{
    // Through changeProperty and not straight into the record, because the panel's version also
    // repaints the panels inside it.
    changeProperty (propertyIdList[visible], shouldBeVisible, juce::sendNotification);
}

void Component::addToMacroControl (int macroIndex)
{
    // Sets the slot alone, with 0 for "Macro 1"; the macroControl property keeps its value.
    macroSlot = macroIndex;
}

// Asks for the control callback. On the scripting thread it runs right here, inside the calling
// script, and has finished when this returns; from another thread it is requested and runs later.
// Before the content is initialised the call does nothing.
void Component::changed()
{
    auto* content = ownerContent.get();

    if (content == nullptr || ! content->isInitialised())
        return;

    // One request at a time is enough, since the callback reads the value when it runs.
    // sendControlCallbackMessage and cancel() clear the flag again.
    if (! controlCallbackSender.markPending())
        return;

    auto* mc = controllerOf (getProcessor());
    const bool onScriptingThread = mc != nullptr && mc->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::ScriptingThread;

    if (onScriptingThread)
        controlCallbackSender.sendControlCallbackMessage();
    else
        controlCallbackSender.requestUpdate();
}

namespace
{
/** Summed wide and kept inside an int: controls a script placed near its limits would wrap. */
int offsetBy (int own, int parentPosition)
{
    // Example: 2147483647 plus 10 stays at 2147483647 where an int would wrap to a negative
    // position.
    const auto sum = (juce::int64) own + (juce::int64) parentPosition;
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), sum);
}
} // namespace

// Adds up the positions from here to the top: x = 10 inside a parent at 20 that lies in one at 100
// gives 130. The sum is held in range at each level.
int Component::getGlobalPositionX() const
{
    const int own = (int) getScriptObjectPropertyAt (x);

    if (auto* parent = getParentScriptComponent())
        return offsetBy (own, parent->getGlobalPositionX());

    return own;
}

int Component::getGlobalPositionY() const
{
    const int own = (int) getScriptObjectPropertyAt (y);

    if (auto* parent = getParentScriptComponent())
        return offsetBy (own, parent->getGlobalPositionY());

    return own;
}

void Component::setControlCallback (const juce::var& controlFunction)
{
    using InlineFunction = TovelJavascriptEngine::RootObject::InlineFunction::Object;

    if (auto* f = dynamic_cast<InlineFunction*> (controlFunction.getObject()))
    {
        // The control callback takes two arguments. A function with another number of parameters
        // is ignored, and the callback set before stays.
        if (f->getNumParameters() == 2)
        {
            const juce::SpinLock::ScopedLockType sl (valueLock);
            customControlCallback = controlFunction;
        }

        return;
    }

    // Undefined, void and what the toolkit counts as equal to void (0, false, "") clear it.
    if (controlFunction.isUndefined() || controlFunction.isVoid() || controlFunction == juce::var())
    {
        // Declared before the lock, so it is destroyed after it: the release of the old function,
        // which may free a good deal, does not run under a spin lock.
        juce::var old;
        const juce::SpinLock::ScopedLockType sl (valueLock);
        std::swap (old, customControlCallback);
    }
}

juce::var Component::getCustomControlCallback() const
{
    // The copy holds a reference, so the caller can run the function even if the script replaces
    // it meanwhile.
    const juce::SpinLock::ScopedLockType sl (valueLock);
    return customControlCallback;
}

bool Component::hasCustomControlCallback() const
{
    const juce::SpinLock::ScopedLockType sl (valueLock);
    return ! customControlCallback.isVoid() && ! customControlCallback.isUndefined();
}

juce::var Component::getAllProperties() const
{
    // Lists the ids in index order and leaves out the hidden ones, which matches what
    // getPropertyIndex admits to.
    juce::Array<juce::var> ids;

    for (const auto& id : propertyIdList)
        if (! hiddenPropertyIds.contains (id))
            ids.add (id.toString());

    return ids;
}

// Applies a script object to the component. The order comes from the component and not from the
// object, and keys that are no property are passed over.
void Component::setPropertiesFromJSON (const juce::var& jsonData)
{
    auto* object = jsonData.getDynamicObject();

    if (object == nullptr || jsonData.isArray())
        return;

    // A copy: a property change may run script code that changes the object.
    const auto properties = object->getProperties();

    // These must come first because they change what the others mean. Take a new slider and
    // {"min": -60, "mode": "Decibel"}: the mode first sets the range to -100..0, then min becomes
    // -60. With min first, setMode would find a range that is no longer at its defaults and leave
    // max at 1.
    for (const auto& id : earlyPropertyIds)
        if (auto* v = properties.getVarPointer (id))
            changeProperty (id, *v, juce::sendNotification);

    for (const auto& id : propertyIdList)
        if (! earlyPropertyIds.contains (id))
            if (auto* v = properties.getVarPointer (id))
                changeProperty (id, *v, juce::sendNotification);
}

void Component::addSubComponentListener (SubComponentListener* l)
{
    subComponentListeners.addIfNotAlreadyThere (l);
}

void Component::removeSubComponentListener (SubComponentListener* l)
{
    subComponentListeners.removeAllInstancesOf (l);
}

void Component::sendSubComponentChangeMessage (ScriptComponent* sub, bool wasAdded, juce::NotificationType notify)
{
    // The message may be delivered after either component is gone, so both are held weakly and the
    // delivery then does nothing.
    juce::WeakReference<ScriptComponent> self (this), weakSub (sub);

    auto deliver = [self, weakSub, wasAdded] {
        auto* owner = self.get();
        auto* s = weakSub.get();

        if (owner == nullptr || s == nullptr)
            return;

        // The listeners are weak references too; one that has been deleted without signing off is
        // skipped.
        for (auto& l : owner->subComponentListeners)
        {
            if (auto* listener = l.get())
            {
                if (wasAdded)
                    listener->subComponentAdded (s);
                else
                    listener->subComponentRemoved (s);
            }
        }
    };

    // Listeners are interface objects: they hear of it on the message thread only.
    if (notify == juce::sendNotificationSync && juce::MessageManager::existsAndIsCurrentThread())
        deliver();
    else
        juce::MessageManager::callAsync (deliver);
}

// Finds the parent through the record's parent node and looks it up by id. A record whose parent
// is no "Component" node lies at the top level and gives null, which ends the recursion in the
// position and visibility methods.
Component* Component::getParentScriptComponent() const
{
    auto* content = ownerContent.get();
    juce::String parentId;

    {
        const PropertyLock::ScopedLockType sl (propertyLock);
        auto parent = propertyState.getParent();

        if (content == nullptr || ! parent.hasType ("Component"))
            return nullptr;

        // Just the id is copied under the lock; the search through the content runs after it is
        // released.
        parentId = parent.getProperty ("id").toString();
    }

    return content->getComponentWithName (parentId);
}

//==============================================================================
namespace
{
using Slider = ScriptingApi::Content::ScriptSlider;

/** A mode's default range and suffix; centre -1: no skew. */
struct ModeRange
{
    // centre is the value at the middle of the slider's travel. Frequency puts 1500 there, so the
    // lower half covers 20 to 1500 and the upper half the rest.
    double start, end, step, centre;
    const char* suffix;
};

// Row i belongs to name i of modeNames(), and setMode uses one index for both. A mode added to one
// must be added to the other at the same place.
const ModeRange modeRanges[Slider::numModes] = {
    { 20.0, 20000.0, 1.0, 1500.0, " Hz" },
    { -100.0, 0.0, 0.1, -18.0, " dB" },
    { 0.0, 20000.0, 1.0, 1000.0, " ms" },
    { 0.0, 18.0, 1.0, -1.0, "" },
    { 0.0, 1.0, 0.01, -1.0, "" },
    { 0.0, 1.0, 1.0, -1.0, "" },
    { -100.0, 100.0, 1.0, -1.0, "" },
    { 0.0, 1.0, 0.01, -1.0, "%" },
};

const juce::StringArray& modeNames()
{
    static const juce::StringArray names { "Frequency", "Decibel", "Time", "TempoSync", "Linear", "Discrete", "Pan", "NormalizedPercentage" };
    return names;
}

double skewOf (const ModeRange& r)
{
    // The exponent that puts the centre at 0.5. For Frequency the centre lies at (1500 - 20) /
    // 19980, about 0.074 of the range, and log (0.5) / log (0.074) gives about 0.266. Without a
    // centre the skew is 1, a straight line.
    return r.centre == -1.0 ? 1.0 : std::log (0.5) / std::log ((r.centre - r.start) / (r.end - r.start));
}

/** The middle a range's skew puts at 0.5. */
double middleOf (const ModeRange& r)
{
    // Undoes skewOf: Frequency gives 1500 again. A mode without a centre has skew 1, and 2 to the
    // power of -1 is a half, so Linear gives 0.5 and Pan gives 0.
    return (r.end - r.start) * std::pow (2.0, -1.0 / skewOf (r)) + r.start;
}

juce::String suffixFor (int mode, double value)
{
    // Pan has a suffix that depends on the side, so its entry in the table is not used; exactly 0
    // counts as "L".
    if (mode == Slider::Pan)
        return value > 0.0 ? "R" : "L";

    return modeRanges[mode].suffix;
}

/** Equal up to the single precision that stored numbers pass through. */
bool nearlyEqual (double a, double b)
{
    // The tolerance grows with b but is not smaller than one millionth: against 20000 a difference
    // of 0.02 passes, against 0.01 one of 0.000001.
    return std::abs (a - b) <= 1.0e-6 * std::max (1.0, std::abs (b));
}

const juce::Identifier filmstripId ("filmstripImage");
const juce::String defaultSkin ("Use default skin");

/** "Load new File", "Use default skin", then the image pool's references. */
juce::StringArray filmstripChoices (Processor* p)
{
    // Without a module or an image pool the list ends after the two fixed entries.
    juce::StringArray choices { "Load new File", defaultSkin };

    if (auto* handler = p != nullptr ? p->getMainController()->getFrontendHandler() : nullptr)
        if (auto* pool = handler->getPoolCollection()->getImagePool())
            for (int i = 0; i < pool->getNumEntries(); ++i)
                choices.add (pool->getReferenceAt (i).getReferenceText());

    return choices;
}

/** "Default", "Oxygen", "Source Code Pro", the instrument's fonts, then the system's. */
juce::StringArray fontNameChoices (Processor* p)
{
    // The fixed names come first, then those the controller knows, then the installed typefaces,
    // which depend on the computer.
    juce::StringArray choices { "Default", "Oxygen", "Source Code Pro" };

    if (auto* mc = controllerOf (p))
        mc->getCustomFontNames (choices);

    choices.addArray (juce::Font::findAllTypefaceNames());
    return choices;
}

juce::StringArray fontStyleChoices()
{
    // The styles are those of one fixed typeface, whichever font the component uses.
    return juce::Font::findAllTypefaceStyles ("Arial");
}
} // namespace

struct ScriptImageHolder
{
    using Ptr = SharedPoolBase<juce::Image>::ManagedPtr;

    /** Loads the reference from the image pools (empty when they cannot resolve it) and takes
        it (see set). */
    void load (Processor* p, const juce::String& reference, const ScriptingApi::Content::ScriptComponent::PropertyLock& lock)
    {
        // Stays empty when there is no controller, no handler or no pool. set() then takes the
        // present image away, so a failed load does not leave the earlier picture behind.
        Ptr loaded;
        auto* mc = controllerOf (p);
        auto* handler = mc != nullptr ? mc->getFrontendHandler() : nullptr;

        if (auto* pool = handler != nullptr ? handler->getPoolCollection()->getImagePool() : nullptr)
            loaded = pool->loadFromReference (PoolHelpers::Reference (mc, reference, FileHandlerBase::Images), LoadStrong);

        set (std::move (loaded), lock);
    }

    /** Swaps the image in under the lock (the interface reads it while the script sets it);
        the old handle is released outside it, as a release tells the pool. No image is no
        handle, so going back to the default skin allocates nothing. */
    void set (Ptr newImage, const ScriptingApi::Content::ScriptComponent::PropertyLock& lock)
    {
        // The new handle is allocated before the lock is taken. After the swap, incoming holds the
        // old one; it was declared before the lock and is therefore destroyed after the lock is
        // gone.
        auto incoming = newImage.isValid() ? std::make_unique<Ptr> (std::move (newImage)) : std::unique_ptr<Ptr>();

        const ScriptingApi::Content::ScriptComponent::PropertyLock::ScopedLockType sl (lock);
        image.swap (incoming);
    }

    juce::Image get (const ScriptingApi::Content::ScriptComponent::PropertyLock& lock) const
    {
        // A juce::Image shares its pixels by reference count. The returned one stays valid even
        // when the script swaps in another image right after this.
        const ScriptingApi::Content::ScriptComponent::PropertyLock::ScopedLockType sl (lock);
        auto* i = image != nullptr ? image->getData() : nullptr;
        return i != nullptr ? *i : juce::Image();
    }

private:
    std::unique_ptr<Ptr> image;
};

struct ScriptingApi::Content::ScriptSlider::PooledImage : public ScriptImageHolder
{
};

struct ScriptingApi::Content::ScriptButton::PooledImage : public ScriptImageHolder
{
};

ScriptingApi::Content::ScriptSlider::ScriptSlider (ProcessorWithScriptingContent* p, const juce::Identifier& name, int newX, int newY)
    : ScriptComponent (p, name),
      image (std::make_unique<PooledImage>())
{
    // The order gives the indices from numProperties on, and the names mode, style, stepSize and
    // so on below are those indices.
    addProperty ("mode", "Linear");
    addProperty ("style", "Knob");
    addProperty ("stepSize", 0.01);
    addProperty ("middlePosition", -1.0);
    addProperty ("suffix", juce::String());
    addProperty ("filmstripImage", defaultSkin);
    addProperty ("numStrips", 0);
    addProperty ("isVertical", true);
    addProperty ("scaleFactor", 1.0);
    addProperty ("mouseSensitivity", 1.0);
    addProperty ("dragDirection", "Diagonal");
    addProperty ("showValuePopup", "No");
    addProperty ("showTextBox", true);
    earlyPropertyIds.add ("mode");

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 128);
    storeDefaultValue (height, 48);
    storeDefaultValue (defaultValue, 0.0);

    addMethod1 ("setMidPoint", wrap<&ScriptSlider::setMidPoint>);
    addMethod3 ("setRange", wrap<&ScriptSlider::setRange>);
    addMethod1 ("setMode", wrap<&ScriptSlider::setMode>);
    addMethod1 ("setStyle", wrap<&ScriptSlider::setStyle>);
    addMethod1 ("setMinValue", wrap<&ScriptSlider::setMinValue>);
    addMethod1 ("setMaxValue", wrap<&ScriptSlider::setMaxValue>);
    addMethod0 ("getMinValue", wrap<&ScriptSlider::getMinValue>);
    addMethod0 ("getMaxValue", wrap<&ScriptSlider::getMaxValue>);
    addMethod1 ("contains", wrap<&ScriptSlider::contains>);

    // A record's explicit defaults stay while the record is applied.
    dropPropertiesEqualToDefault = false;
    // The mode comes before the others, because setMode may write the range, step, suffix and
    // middle that the loop below reads. Without a recorded mode it is only marked.
    applyInitialProperty (mode, ! hasStoredProperty ("mode"));

    // The style, middle and skin a record does not hold are the defaults the members start
    // with already: applying them would only write them into the record.
    for (int index : { (int) style, (int) middlePosition, (int) stepSize, (int) min, (int) max, (int) suffix, (int) filmstripImage, (int) linkedTo })
    {
        // These three have a reaction of their own in changeProperty. When the record has no
        // entry, they are marked as initialised and nothing else happens.
        const bool ownReaction = index == style || index == middlePosition || index == filmstripImage;
        applyInitialProperty (index, ownReaction && ! hasStoredProperty (propertyIdList[index]));
    }

    // From now on a property set back to its default leaves the record again.
    dropPropertiesEqualToDefault = true;
}

// Defaulted here and not inline, because deleting the image holder needs the full PooledImage
// type, which is defined in this file.
ScriptingApi::Content::ScriptSlider::~ScriptSlider() = default;

void ScriptingApi::Content::ScriptSlider::resetToDefaultValue()
{
    // Keeps the fraction that the base version cuts off, in the single precision that values have
    // elsewhere.
    setValue ((double) (float) (double) getScriptObjectPropertyAt (defaultValue));
}

void ScriptingApi::Content::ScriptSlider::deactivateUnusedProperties()
{
    showProperty ("isPluginParameter");
}

juce::StringArray ScriptingApi::Content::ScriptSlider::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("mode"))
        return modeNames();

    if (id == juce::Identifier ("style"))
        return { "Knob", "Horizontal", "Vertical", "Range" };

    if (id == juce::Identifier ("stepSize"))
        return { "0.01", "0.1", "1.0" };

    if (id == filmstripId)
        return filmstripChoices (getProcessor());

    if (id == juce::Identifier ("dragDirection"))
        return { "Diagonal", "Vertical", "Horizontal" };

    if (id == juce::Identifier ("showValuePopup"))
        return { "No", "Above", "Below", "Left", "Right" };

    return ScriptComponent::getPropertyChoices (id);
}

// The ids with a reaction of their own are stored by that reaction, sometimes corrected first, and
// do not reach the base. The others go straight to the base version.
void ScriptingApi::Content::ScriptSlider::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    const int index = propertyIdList.indexOf (id);

    if (index == mode)
    {
        setMode (newValue.toString());
    }
    else if (index == style)
    {
        setStyle (newValue.toString());
    }
    else if (index == middlePosition)
    {
        storeMidPoint ((double) newValue, notify);
    }
    else if (index == defaultValue)
    {
        // Written out because juce::jlimit expects its limits in order, and min and max are set
        // one after the other and may cross for a moment. In a range of 0 to 1 a default of 3
        // becomes 1.
        const double lo = (double) getScriptObjectPropertyAt (min), hi = (double) getScriptObjectPropertyAt (max);
        const double v = (double) newValue;
        const auto clamped = (float) (v < lo ? lo : std::min (v, hi));
        storePropertyValue (defaultValue, (double) FloatSanitizers::sanitizeFloatNumber (clamped), notify);
    }
    else if (index == filmstripImage)
    {
        const auto reference = newValue.toString();

        if (reference.isEmpty() || reference == defaultSkin)
        {
            // An empty name and the name of the default skin mean the same. Both are stored as the
            // latter, so an editor has one text to show.
            image->set ({}, propertyLock);
            storePropertyValue (filmstripImage, defaultSkin, notify);
        }
        else
        {
            // Loaded first: the shown widget reads the image when it hears of the change.
            image->load (getProcessor(), reference, propertyLock);
            storePropertyValue (filmstripImage, reference, notify);
        }
    }
    else
    {
        ScriptComponent::changeProperty (id, newValue, notify);
    }
}

juce::Array<std::pair<int, juce::var>> ScriptingApi::Content::ScriptSlider::getLinkedPropertyOverrides() const
{
    using Entry = std::pair<int, juce::var>;
    // A linked slider takes over the mode, step, middle, suffix and default as well as the base's
    // range, so that the same value means the same position on both.
    auto overrides = ScriptComponent::getLinkedPropertyOverrides();
    overrides.insert (0, Entry (mode, juce::var::undefined()));

    for (int index : { (int) middlePosition, (int) stepSize, (int) suffix, (int) defaultValue })
        overrides.add (Entry (index, juce::var::undefined()));

    return overrides;
}

juce::ValueTree ScriptingApi::Content::ScriptSlider::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    // The two range ends mean something in the "Range" style alone, so other styles do not save
    // them.
    if (getScriptObjectPropertyAt (style).toString() == "Range")
    {
        v.setProperty ("rangeMin", rangeMinValue.load(), nullptr);
        v.setProperty ("rangeMax", rangeMaxValue.load(), nullptr);
    }

    return v;
}

void ScriptingApi::Content::ScriptSlider::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);
    // What is no number (a hostile preset's "nan" or "1e999") reads as 0, as a stored value does.
    const auto number = [&v] (const char* id, double fallback) {
        // A node without the property, as other styles save it, gives the fallback: 0 for the
        // lower end and 1 for the upper.
        const auto d = (double) v.getProperty (id, fallback);
        return std::isfinite (d) ? d : 0.0;
    };

    rangeMinValue = number ("rangeMin", 0.0);
    rangeMaxValue = number ("rangeMax", 1.0);
}

namespace
{
/** The skewed range of a slider, or nothing while its middle or step cannot make one. */
std::optional<juce::NormalisableRange<double>> skewedRangeOf (const Slider& s)
{
    const double lo = (double) s.getScriptObjectPropertyAt (Slider::min);
    const double hi = (double) s.getScriptObjectPropertyAt (Slider::max);
    const double middle = (double) s.getScriptObjectPropertyAt (Slider::middlePosition);
    const double step = (double) s.getScriptObjectPropertyAt (Slider::stepSize);

    // Phrased as "not all true" and not as "one is false", because a comparison with NaN is false:
    // a NaN in one of the four numbers ends here too.
    if (! (hi > lo && lo < middle && middle < hi && step > 0.0))
        return std::nullopt;

    // A width beyond a double (infinite ends, or ends of opposite sign near its limit) would
    // map every value to NaN.
    const double skew = std::log (0.5) / std::log ((middle - lo) / (hi - lo));

    // With lo < middle < hi the quotient lies between 0 and 1, which makes the skew positive. A
    // middle extremely close to an end can still round the quotient to 0 or 1, and the skew is
    // then 0 or infinite; this test catches both.
    if (! (std::isfinite (hi - lo) && std::isfinite (skew) && skew > 0.0))
        return std::nullopt;

    return juce::NormalisableRange<double> (lo, hi, step, skew);
}
} // namespace

void ScriptingApi::Content::ScriptSlider::setValueNormalized (double normalised)
{
    // Positions outside 0 to 1 are brought to the nearest end. With a range of 20 to 20000 and the
    // middle at 1500, 0.5 sets 1500 and 1.7 sets 20000. NaN is tested apart, as clamping would let
    // it through.
    if (const auto range = skewedRangeOf (*this); range && ! std::isnan (normalised))
        setValue (range->convertFrom0to1 (juce::jlimit (0.0, 1.0, normalised)));
}

double ScriptingApi::Content::ScriptSlider::getValueNormalized() const
{
    const double value = (double) getValue();

    // The way back: 1500 in the same range gives 0.5. The value is clamped first, because it may
    // have been set from outside the range. Without a usable range the answer is 0.
    if (const auto range = skewedRangeOf (*this); range && ! std::isnan (value))
        return range->convertTo0to1 (juce::jlimit (range->start, range->end, value));

    return 0.0;
}

void ScriptingApi::Content::ScriptSlider::setMidPoint (double newMiddle)
{
    // As with set(): silent while onInit builds the interface, heard by a shown one afterwards.
    auto* content = getOwnerContent();
    storeMidPoint (newMiddle, content != nullptr && content->isAllowedToCreateComponents() ? juce::dontSendNotification : juce::sendNotification);
}

void ScriptingApi::Content::ScriptSlider::storeMidPoint (double newMiddle, juce::NotificationType notify)
{
    // -1 is the mark for "no skew" and is stored before the range test, which could otherwise take
    // it for a middle and replace it.
    if (newMiddle == -1.0)
    {
        storePropertyValue (middlePosition, -1.0, notify);
        return;
    }

    const double lo = (double) getScriptObjectPropertyAt (min), hi = (double) getScriptObjectPropertyAt (max);
    const double end = std::max (lo, hi);

    // A middle that is not strictly inside the range is replaced by the arithmetic one: 12 in a
    // range of 0 to 10 becomes 5. The negated test catches NaN as well. With crossed ends, end
    // equals lo and the result is lo.
    if (! (lo < newMiddle && newMiddle < end))
        newMiddle = lo + (end - lo) * 0.5;

    storePropertyValue (middlePosition, newMiddle, notify);
}

void ScriptingApi::Content::ScriptSlider::setRange (double newMin, double newMax, double newStepSize)
{
    // The first two are quiet and the third is announced, so a listener that hears of the step
    // finds the new ends already in place.
    storePropertyValue (min, newMin, juce::dontSendNotification);
    storePropertyValue (max, newMax, juce::dontSendNotification);
    storePropertyValue (stepSize, newStepSize, juce::sendNotification);
}

// Switches the mode and, if the slider still has the old mode's default range, moves it to the new
// mode's defaults. A range the script chose itself is kept. From Linear with 0 to 1 and step 0.01,
// "Decibel" gives -100 to 0, step 0.1, suffix " dB" and the middle -18; had max been 2, the
// numbers would stay.
void ScriptingApi::Content::ScriptSlider::setMode (const juce::String& modeName)
{
    const int newIndex = modeNames().indexOf (modeName);

    // An unknown name falls back to Linear internally and leaves the properties as they are.
    if (newIndex < 0)
    {
        modeIndex = Linear;
        return;
    }

    modeIndex = newIndex;

    // Read before the new name is stored: the old mode's row is needed to tell whether the range
    // was changed by hand.
    const int oldIndex = modeNames().indexOf (getScriptObjectPropertyAt (mode).toString());
    bool onDefaults = false;

    if (oldIndex >= 0)
    {
        const auto& r = modeRanges[oldIndex];
        const double middle = (double) getScriptObjectPropertyAt (middlePosition);

        // A middle of -1, the default of a new slider, passes as well as the mode's own middle.
        onDefaults = nearlyEqual ((double) getScriptObjectPropertyAt (min), r.start) && nearlyEqual ((double) getScriptObjectPropertyAt (max), r.end) && nearlyEqual ((double) getScriptObjectPropertyAt (stepSize), r.step) && (middle == -1.0 || nearlyEqual (middle, middleOf (r)));
    }

    storePropertyValue (mode, modeName, juce::sendNotification);

    const auto& n = modeRanges[newIndex];

    if (onDefaults && n.end - n.start != 0.0)
    {
        storePropertyValue (min, n.start, juce::dontSendNotification);
        storePropertyValue (max, n.end, juce::dontSendNotification);
        storePropertyValue (stepSize, n.step, juce::dontSendNotification);
        storePropertyValue (suffix, suffixFor (newIndex, (double) getValue()), juce::dontSendNotification);
        // Comes last because storeMidPoint checks the middle against the min and max in the
        // record; with the old range still there it could be moved to the wrong place.
        setMidPoint (middleOf (n));
    }
}

void ScriptingApi::Content::ScriptSlider::setStyle (const juce::String& styleName)
{
    if (styleName == "Knob")
        styleId = knobStyle;
    else if (styleName == "Horizontal")
        styleId = horizontalStyle;
    else if (styleName == "Vertical")
        styleId = verticalStyle;
    else if (styleName == "Range")
        styleId = rangeStyle;

    storePropertyValue (style, styleName, juce::sendNotification);
}

void ScriptingApi::Content::ScriptSlider::setMinValue (double newMin)
{
    // Outside the "Range" style the call is ignored, so a later switch to that style does not
    // bring up a number set in another one.
    if (! isRangeStyle())
        return;

    rangeMinValue = newMin;
    requestUpdate();
}

void ScriptingApi::Content::ScriptSlider::setMaxValue (double newMax)
{
    if (! isRangeStyle())
        return;

    rangeMaxValue = newMax;
    requestUpdate();
}

double ScriptingApi::Content::ScriptSlider::getMinValue() const
{
    // Other styles have no inner range and report a fixed 0 here and 1 in getMaxValue, whatever
    // was stored before.
    return isRangeStyle() ? rangeMinValue.load() : 0.0;
}

double ScriptingApi::Content::ScriptSlider::getMaxValue() const
{
    return isRangeStyle() ? rangeMaxValue.load() : 1.0;
}

bool ScriptingApi::Content::ScriptSlider::contains (double value) const
{
    // Both ends belong to the range. In other styles the answer is false for each value, although
    // getMinValue and getMaxValue report 0 and 1.
    return isRangeStyle() && rangeMinValue.load() <= value && value <= rangeMaxValue.load();
}

juce::Image ScriptingApi::Content::ScriptSlider::getImage() const
{
    return image->get (propertyLock);
}

//==============================================================================
ScriptingApi::Content::ScriptButton::ScriptButton (ProcessorWithScriptingContent* p, const juce::Identifier& name, int newX, int newY)
    : ScriptComponent (p, name),
      image (std::make_unique<PooledImage>())
{
    // Has to stay the first property added here: changeProperty and the constructor address it as
    // numProperties.
    addProperty ("filmstripImage", juce::String());
    addProperty ("numStrips", "2");
    addProperty ("isVertical", true);
    addProperty ("scaleFactor", 1.0);
    addProperty ("radioGroup", 0);
    addProperty ("isMomentary", 0);

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 128);
    storeDefaultValue (height, 28);

    addMethod2 ("setPopupData", wrap<&ScriptButton::setPopupData>);

    ScriptButton::deactivateUnusedProperties();
    applyInitialProperty (numProperties); // "filmstripImage"
}

ScriptingApi::Content::ScriptButton::~ScriptButton() = default;

void ScriptingApi::Content::ScriptButton::resetToDefaultValue()
{
    setValue ((int) getScriptObjectPropertyAt (defaultValue));
}

void ScriptingApi::Content::ScriptButton::deactivateUnusedProperties()
{
    // The constructor calls this, and so does the clearing of a link, which has shown min and max
    // again shortly before.
    hideProperty ("max");
    hideProperty ("min");
    showProperty ("isPluginParameter");
}

juce::StringArray ScriptingApi::Content::ScriptButton::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == filmstripId)
        return filmstripChoices (getProcessor());

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptButton::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == filmstripId)
    {
        const auto reference = newValue.toString();

        if (reference.isEmpty() || reference == defaultSkin)
        {
            storePropertyValue (numProperties, juce::String(), juce::dontSendNotification);
            image->set ({}, propertyLock);
        }
        else
        {
            storePropertyValue (numProperties, reference, juce::dontSendNotification);
            image->load (getProcessor(), reference, propertyLock);
        }
    }

    ScriptComponent::changeProperty (id, newValue, notify);
}

namespace
{
// Four script numbers as an area, each within the span of drawing coordinates (defined below).
std::optional<juce::Rectangle<int>> rectangleFromArray (const juce::var& v);
} // namespace

void ScriptingApi::Content::ScriptButton::setPopupData (const juce::var& data, const juce::var& position)
{
    popupData = data;
    // Cleared first, so a refused position leaves no area from an earlier call behind.
    popupPosition = {};

    // The area sizes the popup tile: a number beyond an int, or one whose edge overflows, would
    // break its layout.
    const auto area = rectangleFromArray (position);

    if (! area)
        throw juce::String ("position must be an array with this structure: [x, y, w, h]");

    popupPosition = *area;
}

juce::Image ScriptingApi::Content::ScriptButton::getImage() const
{
    return image->get (propertyLock);
}

//==============================================================================
ScriptingApi::Content::ScriptComboBox::ScriptComboBox (ProcessorWithScriptingContent* p, const juce::Identifier& name, int newX, int newY)
    : ScriptComponent (p, name)
{
    addProperty ("items", juce::String());
    addProperty ("fontName", "Default");
    addProperty ("fontSize", 13.0);
    addProperty ("fontStyle", "plain");
    // Items go before the other properties of an import, since they set the maximum that belongs
    // to the value.
    earlyPropertyIds.add ("items");

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 128);
    storeDefaultValue (height, 32);
    // Items are counted from 1: a value of 1 is the first one, which explains the default, the
    // minimum and the starting value. getItemText subtracts the 1 again.
    storeDefaultValue (defaultValue, 1);
    storeDefaultValue (min, 1.0);
    storeValue (1);

    ScriptComboBox::deactivateUnusedProperties();

    // A new box keeps its maximum of 1 until it has items.
    applyInitialProperty (numProperties, ! hasStoredProperty ("items"));

    addMethod1 ("addItem", wrap<&ScriptComboBox::addItem>);
    addMethod0 ("getItemText", wrap<&ScriptComboBox::getItemText>);
}

void ScriptingApi::Content::ScriptComboBox::resetToDefaultValue()
{
    setValue ((int) getScriptObjectPropertyAt (defaultValue));
}

void ScriptingApi::Content::ScriptComboBox::deactivateUnusedProperties()
{
    hideProperty ("max");
    hideProperty ("min");
    showProperty ("isPluginParameter");
}

juce::StringArray ScriptingApi::Content::ScriptComboBox::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("fontName"))
        return fontNameChoices (getProcessor());

    if (id == juce::Identifier ("fontStyle"))
        return fontStyleChoices();

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptComboBox::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == juce::Identifier ("items"))
    {
        // The text is stored before the items are counted, because getItemList reads it back from
        // the property. "A", "B" and "C" on three lines set the maximum to 3.
        storePropertyValue (numProperties, newValue, juce::dontSendNotification);
        storePropertyValue (max, (double) getItemList().size(), juce::dontSendNotification);
    }

    ScriptComponent::changeProperty (id, newValue, notify);
}

juce::Array<std::pair<int, juce::var>> ScriptingApi::Content::ScriptComboBox::getLinkedPropertyOverrides() const
{
    auto overrides = ScriptComponent::getLinkedPropertyOverrides();
    // Adds the item text, so a linked box shows the target's entries; their count arrives as max
    // through the base's list.
    overrides.add ({ (int) numProperties, juce::var::undefined() });
    return overrides;
}

juce::StringArray ScriptingApi::Content::ScriptComboBox::getItemList() const
{
    juce::StringArray items;
    // One item per line. Empty lines and lines of blanks are dropped before counting, so an item's
    // number can be smaller than its line number: in "A", an empty line and "B", the second item
    // is "B".
    items.addTokens (getPropertyValue ("items").toString(), "\n", "");
    items.removeEmptyStrings (true);
    return items;
}

void ScriptingApi::Content::ScriptComboBox::addItem (const juce::String& newName)
{
    // The first item added to an empty box makes a text that starts with a line break; getItemList
    // drops the empty line. Names are cut after 128 characters.
    storePropertyValue (numProperties, getPropertyValue ("items").toString() + "\n" + newName.substring (0, 128), juce::sendNotification);
    storePropertyValue (min, 1.0, juce::dontSendNotification);

    // The item count, as for "items": one more than the old maximum would be a host step
    // without an item behind it.
    storePropertyValue (max, (double) getItemList().size(), juce::dontSendNotification);
}

juce::String ScriptingApi::Content::ScriptComboBox::getItemText() const
{
    // Saturated: a script or host value far outside the list (or NaN) must not overflow the cast.
    const int value = SaturatingCasts::toInt (getValue());
    const auto items = getItemList();
    // Both ends are tested because 0, a negative number or one past the list means that no item is
    // selected; the answer is then an empty text.
    return value >= 1 && value <= items.size() ? items[value - 1] : juce::String();
}

//==============================================================================
ScriptingApi::Content::ScriptLabel::ScriptLabel (ProcessorWithScriptingContent* p, const juce::Identifier& name, int newX, int newY)
    : ScriptComponent (p, name)
{
    // The order fixes the indices: "editable" is the fifth, and setEditable reaches it as
    // numProperties + 4.
    addProperty ("fontName", "Arial");
    addProperty ("fontSize", 13.0);
    addProperty ("fontStyle", "plain");
    addProperty ("alignment", "centred");
    addProperty ("editable", true);
    addProperty ("multiline", false);

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 128);
    storeDefaultValue (height, 28);
    storeDefaultValue (saveInPreset, false);
    storeDefaultValue (bgColour, (juce::int64) 0);
    storeDefaultValue (itemColour, (juce::int64) 0);
    storeDefaultValue (textColour, (juce::int64) 0xffffffff);
    // The shown text lives in the "text" property, where setValue writes it, and not in the base's
    // value.
    storeValue ("internal");

    ScriptLabel::deactivateUnusedProperties();
    applyInitialProperty (text);

    addMethod1 ("setEditable", wrap<&ScriptLabel::setEditable>);
}

void ScriptingApi::Content::ScriptLabel::deactivateUnusedProperties()
{
    ScriptComponent::deactivateUnusedProperties();
    hideProperty ("defaultValue");
    hideProperty ("min");
    hideProperty ("max");
}

juce::StringArray ScriptingApi::Content::ScriptLabel::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("fontName"))
        return fontNameChoices (getProcessor());

    if (id == juce::Identifier ("fontStyle"))
    {
        auto styles = fontStyleChoices();
        styles.add ("Password");
        return styles;
    }

    if (id == juce::Identifier ("alignment"))
        return { "left", "right", "top", "bottom", "centred", "centredTop", "centredBottom", "topLeft", "topRight", "bottomLeft", "bottomRight" };

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptLabel::setEditable (bool shouldBeEditable)
{
    // Works while the script may still create components; afterwards the call does nothing.
    if (ownerContent != nullptr && ownerContent->isAllowedToCreateComponents())
        storePropertyValue (numProperties + 4, shouldBeEditable, juce::dontSendNotification);
}

bool ScriptingApi::Content::ScriptLabel::acceptsMouseClicks() const
{
    return (bool) getPropertyValue ("editable") && ScriptComponent::acceptsMouseClicks();
}

juce::ValueTree ScriptingApi::Content::ScriptLabel::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();
    v.setProperty ("value", getValue(), nullptr);
    return v;
}

void ScriptingApi::Content::ScriptLabel::restoreFromValueTree (const juce::ValueTree& v)
{
    // Goes past valueFromStoredVar on purpose of the text: that function would parse a label that
    // begins with "JSON" and turn other words into the number 0.
    setValue (v.getProperty ("value", juce::String()).toString());
}

void ScriptingApi::Content::ScriptLabel::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    // Converted to text first, since setValue ignores what is no string: set("text", 5) shows "5".
    if (id == juce::Identifier ("text"))
        setValue (newValue.toString());

    ScriptComponent::changeProperty (id, newValue, notify);
}

void ScriptingApi::Content::ScriptLabel::setValue (const juce::var& newValue)
{
    // Numbers and objects are refused here, so a numeric value sent to the control does not
    // overwrite the shown text.
    if (! newValue.isString())
        return;

    storePropertyValue (text, newValue, juce::dontSendNotification);
    requestUpdate();
}

//==============================================================================
ScriptingApi::Content::ScriptPanel::ScriptPanel (ProcessorWithScriptingContent* p, const juce::Identifier& name)
    : ScriptComponent (p, name, 1),
      timerCallbackHolder (dynamic_cast<Processor*> (p), {}, 0),
      mouseCallbackHolder (dynamic_cast<Processor*> (p), {}, 1),
      loadingCallbackHolder (dynamic_cast<Processor*> (p), {}, 1)
{
    addProperty ("borderSize", 2.0);
    addProperty ("borderRadius", 6.0);
    addProperty ("opaque", false);
    addProperty ("allowDragging", 0);
    addProperty ("allowCallbacks", "No Callbacks");
    addProperty ("popupMenuItems", juce::String());
    addProperty ("popupOnRightClick", true);
    addProperty ("popupMenuAlign", false);
    addProperty ("selectedPopupIndex", -1);
    addProperty ("stepSize", 0.0);
    addProperty ("enableMidiLearn", false);
    addProperty ("holdIsRightClick", true);
    addProperty ("isPopupPanel", false);

    // The content's factory writes the position into every new record; one without is placed
    // at the panel's own default.
    storeDefaultValue (x, 3);
    storeDefaultValue (y, 4);
    storeDefaultValue (width, 100);
    storeDefaultValue (height, 50);
    storeDefaultValue (saveInPreset, false);
    storeDefaultValue (isPluginParameter, false);
    storeDefaultValue (textColour, (juce::int64) 0x23ffffff);
    storeDefaultValue (itemColour, (juce::int64) 0x30000000);
    storeDefaultValue (itemColour2, (juce::int64) 0x30000000);
    hideProperty ("isPluginParameter");
    hideProperty ("linkedTo");

    // Made once and used for each paint: the draw handler inside it carries the recorded drawing
    // from the script to the interface.
    graphics = new ScriptingObjects::GraphicsObject (getProcessor(), this);

    addMethod0 ("repaint", [] (ApiClass& c) {
        static_cast<ScriptPanel&> (c).internalRepaint();
        return juce::var::undefined();
    });
    addMethod0 ("repaintImmediately", [] (ApiClass& c) {
        static_cast<ScriptPanel&> (c).internalRepaint();
        return juce::var::undefined();
    });
    addMethod1 ("setPaintRoutine", wrap<&ScriptPanel::setPaintRoutine>);
    addMethod3 ("setImage", wrap<&ScriptPanel::setImage>);
    addMethod2 ("loadImage", wrap<&ScriptPanel::loadImage>);
    addMethod1 ("setDraggingBounds", wrap<&ScriptPanel::setDraggingBounds>);
    addMethod2 ("setPopupData", wrap<&ScriptPanel::setPopupData>);
    addMethod3 ("setValueWithUndo", wrap<&ScriptPanel::setValueWithUndo>);
    addMethod1 ("showAsPopup", [] (ApiClass& c, const juce::var& closeOthers) {
        static_cast<ScriptPanel&> (c).showAsPopup ((bool) closeOthers);
        return juce::var::undefined();
    });
    addMethod0 ("closeAsPopup", wrap<&ScriptPanel::closeAsPopup>);
    addMethod1 ("setIsModalPopup", [] (ApiClass& c, const juce::var& shouldBeModal) {
        static_cast<ScriptPanel&> (c).setIsModalPopup ((bool) shouldBeModal);
        return juce::var::undefined();
    });
    addMethod3 ("setMouseCursor", wrap<&ScriptPanel::setMouseCursor>);
    addMethod0 ("isVisibleAsPopup", [] (ApiClass& c) { return juce::var (static_cast<ScriptPanel&> (c).isVisibleAsPopup()); });

    addMethod1 ("setMouseCallback", wrap<&ScriptPanel::setMouseCallback>);
    addMethod1 ("setLoadingCallback", wrap<&ScriptPanel::setLoadingCallback>);
    addMethod1 ("setTimerCallback", wrap<&ScriptPanel::setTimerCallback>);
    addMethod1 ("startTimer", [] (ApiClass& c, const juce::var& ms) {
        auto& panel = static_cast<ScriptPanel&> (c);
        // What is no number, such as "30" or undefined, is ignored and a running timer goes on;
        // startTimer (0.5) is a number below 1 and stops it.
        const bool isNumber = ms.isInt() || ms.isInt64() || ms.isDouble();

        // No interval that can tick: the timer stops.
        if (const double d = isNumber ? (double) ms : 0.0; isNumber && d >= 1.0)
            panel.SuspendableTimer::startTimer ((int) juce::jmin (d, (double) std::numeric_limits<int>::max()));
        else if (isNumber)
            panel.stop();

        return juce::var::undefined();
    });
    addMethod0 ("stopTimer", [] (ApiClass& c) {
        static_cast<ScriptPanel&> (c).stop();
        return juce::var::undefined();
    });
    addMethod0 ("addChildPanel", [] (ApiClass& c) {
        auto* child = static_cast<ScriptPanel&> (c).addChildPanel();
        return child != nullptr ? juce::var (child) : juce::var();
    });
    addMethod0 ("removeFromParent", [] (ApiClass& c) { return juce::var (static_cast<ScriptPanel&> (c).removeFromParent()); });
    addMethod0 ("getChildPanelList", [] (ApiClass& c) { return static_cast<ScriptPanel&> (c).getChildPanelList(); });
    addMethod0 ("getParentPanel", [] (ApiClass& c) { return static_cast<ScriptPanel&> (c).getParentPanel(); });
    addMethod0 ("getAnimationData", [] (ApiClass& c) { return static_cast<ScriptPanel&> (c).getAnimationData(); });
    addMethod1 ("setAnimation", [] (ApiClass& c, const juce::var& text) {
        static_cast<ScriptPanel&> (c).setAnimation (text.toString());
        return juce::var::undefined();
    });
    addMethod1 ("setAnimationFrame", [] (ApiClass& c, const juce::var& frame) {
        // The number converts to int only inside its range: NaN is no frame.
        if (const double f = frame; ! std::isnan (f))
            static_cast<ScriptPanel&> (c).setAnimationFrame ((int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), f));

        return juce::var::undefined();
    });

    // Made here, after the weak-reference master exists, so later copies allocate nothing.
    self = this;
}

namespace
{
/** Clears a "job queued" flag once: when the job says so or, at the latest, when the job goes. */
struct QueuedFlagRelease
{
    explicit QueuedFlagRelease (std::shared_ptr<std::atomic<bool>> f) : flag (std::move (f)) {}
    ~QueuedFlagRelease() { release(); }

    void release()
    {
        // The exchange leaves the pointer empty, so the destructor does nothing after an explicit
        // release. Otherwise it would clear a flag that a newer request has set in the meantime.
        if (auto f = std::exchange (flag, nullptr))
            f->store (false);
    }

    std::shared_ptr<std::atomic<bool>> flag;
};

// Paint routines running on this thread: a repaint one of them asks for waits for it to end.
thread_local int paintsRunning = 0;

ScriptingApi::Content::ScriptPanel::AnimationFactory& panelAnimationFactory()
{
    // A static inside a function is built at its first use, which keeps it independent of the
    // order in which other static objects are set up.
    static ScriptingApi::Content::ScriptPanel::AnimationFactory factory;
    return factory;
}
} // namespace

void ScriptingApi::Content::ScriptPanel::setAnimationFactory (AnimationFactory newFactory)
{
    panelAnimationFactory() = std::move (newFactory);
}

void ScriptingApi::Content::ScriptPanel::setAnimation (const juce::String& jsonText)
{
    // An empty text takes the animation away, a text with a factory at hand makes a new one, and
    // without a factory or a module the present one is kept and starts again at frame 0.
    Animation::Ptr newAnimation;

    if (jsonText.isEmpty())
        newAnimation = nullptr;
    else if (auto* p = getProcessor(); p != nullptr && panelAnimationFactory())
        newAnimation = panelAnimationFactory() (p->getMainController(), jsonText);
    else
        newAnimation = panelAnimation;

    // Swapped under the lock and released outside it: the old one may be the last reference.
    {
        const juce::SpinLock::ScopedLockType sl (animationLock);
        std::swap (panelAnimation, newAnimation);
    }

    if (panelAnimation != nullptr)
    {
        panelAnimation->setSize (getWidth(), getHeight());
        panelAnimation->setFrame (0);
    }

    updateAnimationData();
    graphics->getDrawHandler().flush();
}

void ScriptingApi::Content::ScriptPanel::setAnimationFrame (int frameIndex)
{
    if (panelAnimation == nullptr)
        return;

    panelAnimation->setFrame (juce::jlimit (0, panelAnimation->getNumFrames(), frameIndex));
    updateAnimationData();
    graphics->getDrawHandler().flush();
}

void ScriptingApi::Content::ScriptPanel::updateAnimationData()
{
    // The same object is reused and its four entries overwritten, so whoever holds it sees the new
    // frame without asking again. Without an animation it reads as inactive, with zeros.
    auto* data = animationData.getDynamicObject();

    if (data == nullptr)
    {
        data = new juce::DynamicObject();
        animationData = juce::var (data);
    }

    const auto* a = panelAnimation.get();
    data->setProperty ("active", a != nullptr && a->isLoaded());
    data->setProperty ("currentFrame", a != nullptr ? a->getCurrentFrame() : 0);
    data->setProperty ("numFrames", a != nullptr ? a->getNumFrames() : 0);
    data->setProperty ("frameRate", a != nullptr ? a->getFrameRate() : 0.0);
}

ScriptingApi::Content::ScriptPanel::~ScriptPanel()
{
    // Dropped on the scripting thread too (a recompile, a child panel let go): no tick reaches
    // the panel once it starts going.
    detachTimer();

    // A child panel tells its parent; a panel made by the content has no parent panel and skips
    // this.
    if (auto* parent = parentPanel.get())
        parent->sendSubComponentChangeMessage (this, false, juce::sendNotificationAsync);

    stop();
    timerCallbackHolder.reset();
    mouseCallbackHolder.reset();
    loadingCallbackHolder.reset();
    // A child that dies here looks up this panel in its own destructor, so the children go before
    // the weak references are cleared.
    childPanels.clear();
    masterReference.clear();
}

ScriptingApi::Content::ScriptPanel* ScriptingApi::Content::ScriptPanel::addChildPanel()
{
    // Without a name the child gets a detached record and does not appear in the content's list.
    // The array keeps it alive, and so does a script variable that receives it.
    auto* child = new ScriptPanel (dynamic_cast<ProcessorWithScriptingContent*> (getProcessor()), juce::Identifier());
    child->parentPanel = this;
    childPanels.add (child);
    sendSubComponentChangeMessage (child, true, juce::sendNotificationAsync);
    // Lets mouseCallback accept a panel that the content does not list.
    child->childPanel = true;
    return child;
}

bool ScriptingApi::Content::ScriptPanel::removeFromParent()
{
    auto* parent = parentPanel.get();

    // False for a panel without a parent and for one that was removed before.
    if (parent == nullptr || ! parent->childPanels.contains (this))
        return false;

    // The caller holds this panel (a script variable), so it outlives its removal.
    const juce::ReferenceCountedObjectPtr<ScriptPanel> keep (this);
    parent->sendSubComponentChangeMessage (this, false, juce::sendNotificationAsync);
    parent->childPanels.removeObject (this);
    parentPanel = nullptr;
    return true;
}

juce::var ScriptingApi::Content::ScriptPanel::getParentPanel() const
{
    if (auto* parent = parentPanel.get())
        return juce::var (parent);

    return juce::var();
}

juce::var ScriptingApi::Content::ScriptPanel::getChildPanelList() const
{
    // A fresh array for each call: a script may change it without changing the panel's children.
    juce::Array<juce::var> list;

    for (auto* child : childPanels)
        list.add (juce::var (child));

    return list;
}

void ScriptingApi::Content::ScriptPanel::setTimerCallback (const juce::var& timerFunction)
{
    // Built completely before the lock is taken; under the lock it is merely copied in, as
    // timerCallback on the message thread takes its own copy under the same lock.
    WeakCallbackHolder newHolder (getProcessor(), timerFunction, 0);
    newHolder.setThisTarget (juce::var (this));
    // The panel owns its callbacks until a recompile drops them.
    newHolder.holdStrongly();

    const juce::ScopedLock sl (timerCallbackLock);
    timerCallbackHolder = newHolder;
}

void ScriptingApi::Content::ScriptPanel::setMouseCallback (const juce::var& mouseFunction)
{
    // One argument, the event object. mouseCallback checks that the panel still belongs to the
    // interface before it calls this.
    mouseCallbackHolder = WeakCallbackHolder (getProcessor(), mouseFunction, 1);
    mouseCallbackHolder.setThisTarget (juce::var (this));
    mouseCallbackHolder.setUrgent (true);
    mouseCallbackHolder.holdStrongly();
}

void ScriptingApi::Content::ScriptPanel::setLoadingCallback (const juce::var& loadingFunction)
{
    auto* p = getProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    WeakCallbackHolder newHolder (p, loadingFunction, 1);

    // The panel listens to the sample manager exactly as long as it has a function to call. The
    // flag keeps it from being added twice when one function replaces another, and lets a call
    // with something that is no function sign it off again.
    if (newHolder.isValid())
    {
        if (mc != nullptr && ! listensToPreloads)
            mc->getSampleManager().addPreloadListener (this);

        listensToPreloads = mc != nullptr;
        newHolder.setThisTarget (juce::var (this));
        newHolder.setUrgent (true);
        newHolder.holdStrongly();
    }
    else
    {
        if (mc != nullptr && listensToPreloads)
            mc->getSampleManager().removePreloadListener (this);

        listensToPreloads = false;
    }

    loadingCallbackHolder = newHolder;
}

void ScriptingApi::Content::ScriptPanel::mouseCallback (const juce::var& eventObject)
{
    auto* content = getOwnerContent();

    if (content == nullptr || ! content->isInitialised())
        return;

    // A panel that left the Content no longer takes part in its interface.
    if (! childPanel && content->indexOfComponent (this) < 0)
        return;

    // The address of a single value serves as an array of one argument.
    mouseCallbackHolder.call (&eventObject, 1);
}

void ScriptingApi::Content::ScriptPanel::timerCallback()
{
    if (auto* p = getProcessor(); p == nullptr || p->getMainController() == nullptr)
        return;

    // A call may wait for the script lock, under which the scripting thread may be dropping the
    // panel and waiting for this tick: the tick only takes a copy of the function, and the call
    // runs on a message of its own, which never touches the panel.
    auto callback = [this] {
        const juce::ScopedLock sl (timerCallbackLock);
        return timerCallbackHolder;
    }();

    // A tick that comes while the last call still waits is dropped. A callback slower than the
    // timer's interval therefore does not build up a queue.
    if (tickQueued->exchange (true))
        return;

    // The flag clears when the call is gone, run or dropped unrun (a message or a job that never
    // runs): a dropped call never silences the panel for good.
    const std::shared_ptr<void> clearsQueued (nullptr, [queued = tickQueued] (void*) { queued->store (false); });

    // clearsQueued points to nothing and exists for its deleter, which runs when the last copy is
    // destroyed. Handing it along with the call ties the flag to the life of that call, whichever
    // way it ends.
    juce::MessageManager::callAsync ([callback, clearsQueued]() mutable { callback.call (nullptr, 0, clearsQueued); });
}

void ScriptingApi::Content::ScriptPanel::preloadStateChanged (bool isPreloading)
{
    const juce::var arg (isPreloading);
    loadingCallbackHolder.call (&arg, 1);
}

void ScriptingApi::Content::ScriptPanel::stopPendingTimers()
{
    stop();

    {
        // timerCallback copies the holder under this lock on the message thread, so it must not be
        // emptied halfway through that copy.
        const juce::ScopedLock sl (timerCallbackLock);
        timerCallbackHolder.reset();
    }

    mouseCallbackHolder.reset();
    loadingCallbackHolder.reset();

    // The Content never lists child panels: their callbacks go with their parent's. A function
    // that names its own panel would otherwise keep both alive for good.
    for (auto* child : childPanels)
        child->stopPendingTimers();
}

void ScriptingApi::Content::ScriptPanel::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == juce::Identifier ("visible"))
    {
        const bool wasVisible = (bool) getPropertyValue (id);
        // Stored before the repaint is asked for, because runPaintRoutine skips a panel that still
        // counts as hidden.
        ScriptComponent::changeProperty (id, newValue, juce::dontSendNotification);

        if (wasVisible != (bool) newValue)
            repaintPanelAndChildren();
    }

    ScriptComponent::changeProperty (id, newValue, notify);

    // After the base has stored the new size, since getWidth() and getHeight() read it back.
    if (panelAnimation != nullptr && (id == juce::Identifier ("width") || id == juce::Identifier ("height")))
        panelAnimation->setSize (getWidth(), getHeight());
}

bool ScriptingApi::Content::ScriptPanel::isVisibleInHierarchy (bool checkParents) const
{
    // A popup panel has two conditions: it must have been opened, and its "visible" property and
    // parents must allow it.
    if ((bool) getPropertyValue ("isPopupPanel") && ! popupVisible.load())
        return false;

    return ScriptComponent::isVisibleInHierarchy (checkParents);
}

// Asks for a paint and does not wait for it. The audio thread just leaves a note with the thread
// pool; other threads post a job that runs the paint routine, with at most one such job waiting
// per panel. From inside a paint routine the request takes a detour over the message thread.
void ScriptingApi::Content::ScriptPanel::internalRepaint()
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    auto* mc = p->getMainController();
    using Thread = MainController::KillStateHandler::TargetThread;

    if (mc->getKillStateHandler().identifyCallingThread() == Thread::AudioThread)
    {
        // Copying the weak reference allocates nothing; the pool runs it after its paint jobs.
        mc->getJavascriptThreadPool().addDeferredPaintJob (this);
        return;
    }

    // Nothing to run: the panel shows a fixed image, or no routine has been set.
    if (usesFixedImage.load() || ! paintRoutine.isObject())
        return;

    // A paint that still waits will show the newest state, so a second one would add nothing.
    if (repaintQueued->exchange (true))
        return;

    // The flag clears as the paint starts, so a request made while it paints gets a paint of its
    // own; a job dropped unrun clears it as it goes.
    const auto pending = std::make_shared<QueuedFlagRelease> (repaintQueued);
    // The panel may be gone when the job or message arrives; it is looked up again there.
    auto weakPanel = getWeakReference();

    if (paintsRunning > 0)
    {
        // Asked from inside a paint routine (an animation): run here, the job would paint inside
        // that paint, a level deeper each frame. It is asked again once this message comes.
        juce::MessageManager::callAsync ([weakPanel, pending] {
            pending->release();

            if (auto* panel = weakPanel.get())
                panel->internalRepaint();
        });
        return;
    }

    // Painting runs as a low-priority job of the script's thread pool, so the function that asked
    // for it returns first.
    mc->getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, dynamic_cast<JavascriptProcessor*> (p), [weakPanel, pending] (JavascriptProcessor*) {
        pending->release();

        if (auto* panel = weakPanel.get())
            panel->runPaintRoutine (false);

        return juce::Result::ok();
    });
}

void ScriptingApi::Content::ScriptPanel::runPaintRoutine (bool forced)
{
    // Tested before the script lock is taken, so a hidden panel or one without a routine costs no
    // wait. forced skips the visibility alone, not the other two conditions.
    if (usesFixedImage.load() || ! paintRoutine.isObject() || ! (forced || isVisibleInHierarchy (true)))
        return;

    auto* jp = dynamic_cast<JavascriptProcessor*> (getProcessor());

    if (jp == nullptr)
        return;

    // The engine is replaced only under the script lock, and a module that goes cuts its
    // panels off under it first: a paint that waited for the lock finds out here.
    const LockHelpers::ScopedEngineLock sl (getProcessor()->getMainController(), LockHelpers::Type::ScriptLock);
    auto* engine = self.get() != nullptr ? jp->getScriptEngine() : nullptr;

    if (engine == nullptr)
        return;

    // Counts each paint that reaches the engine, also one that then fails.
    ++numRepaints;
    // The routine records a whole new drawing. What an unfinished recording may have left would
    // otherwise appear in this one.
    graphics->getDrawHandler().clearRecording();

    // The arguments keep a reference to their "this": it must outlive the call.
    const juce::var thisObject (this), g (graphics.get());
    const juce::var::NativeFunctionArgs args (thisObject, &g, 1);
    engine->setTimeout (0.2);
    ++paintsRunning;
    // Lowers the count on each way out, also through the catch below. A count left too high would
    // send later repaints from this thread on the detour over the message thread.
    const juce::ScopeGuard paintEnds { [] { --paintsRunning; } };

    try
    {
        engine->callExternalFunctionRaw (paintRoutine, args);
    }
    catch (...)
    {
        // A failing paint routine keeps the last frame on screen; what it recorded before the
        // error would leak into the next one.
        graphics->getDrawHandler().clearRecording();
        return;
    }

    // Reached after a successful run alone: this is the step that passes the recorded drawing on.
    graphics->getDrawHandler().flush();
}

void ScriptingApi::Content::ScriptPanel::setPaintRoutine (const juce::var& paintFunction)
{
    paintRoutine = paintFunction;

    // A new routine ends a fixed image: the panel paints itself again.
    usesFixedImage = false;

    // While the interface is still being built the routine is merely kept.
    if (auto* content = getOwnerContent(); content != nullptr && content->isInitialised())
        internalRepaint();
}

// Shows a cut-out of a loaded image in place of a paint routine. One offset chooses the direction:
// with x at 0 the image's full width is used and y slides a window down it, with y at 0 it is the
// other way round. With both offsets set no region is chosen, and an empty drawing is shown.
void ScriptingApi::Content::ScriptPanel::setImage (const juce::var& imageName, const juce::var& xOffset, const juce::var& yOffset)
{
    const auto isNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble() || v.isBool(); };

    if (! imageName.isString() || ! isNumber (xOffset) || ! isNumber (yOffset))
        return;

    // Both are needed: without a routine, and with the flag set, later calls of repaint() return
    // early and leave the image in place.
    paintRoutine = juce::var();
    usesFixedImage = true;

    const auto toOffset = [] (const juce::var& v) {
        // Held within a thousand million either way, with NaN as 0, so the sums and differences
        // below stay far inside 64 bits.
        const double d = v;
        return std::isnan (d) ? (juce::int64) 0 : (juce::int64) juce::jlimit (-1.0e9, 1.0e9, d);
    };

    const auto image = getLoadedImage (imageName.toString());
    // Wide numbers, because a product such as image width times panel height can exceed an int.
    const juce::int64 w = getWidth(), h = getHeight();
    const juce::int64 dx = toOffset (xOffset), dy = toOffset (yOffset);
    const juce::int64 imageW = image.getWidth(), imageH = image.getHeight();
    juce::Rectangle<int> region;

    // A panel without area has no proportions to keep: nothing is drawn rather than a division
    // by zero.
    if (image.isValid() && w > 0 && h > 0)
    {
        if (dx == 0)
        {
            // The window has the panel's proportions. An image of 100 by 400 in a panel of 50 by
            // 20 gives a height of 100 * 20 / 50 = 40. An offset of 30 shows rows 30 to 69; one of
            // 390 is pulled back to 360, the last place where the window still fits.
            const auto regionH = imageW * h / w;
            const auto top = juce::jmax ((juce::int64) 0, juce::jmin (dy, imageH - regionH));
            region = { 0, (int) top, (int) imageW, (int) juce::jmin (regionH, imageH) };
        }
        else if (dy == 0)
        {
            // The same sideways: an image of 400 by 100 in a panel of 20 by 50 gives a window 100
            // * 20 / 50 = 40 wide.
            const auto regionW = imageH * w / h;
            const auto left = juce::jmax ((juce::int64) 0, juce::jmin (dx, imageW - regionW));
            region = { (int) left, 0, (int) juce::jmin (regionW, imageW), (int) imageH };
        }
    }

    auto& handler = graphics->getDrawHandler();
    handler.clearRecording();
    // Keeps the cut-out inside the image; for an image that is not valid the result is empty and
    // nothing is drawn.
    region = region.getIntersection (image.getBounds());

    if (! region.isEmpty())
        handler.addDrawAction (new ScriptedDrawActions::drawImageWithin (image.getClippedImage (region), { 0, 0, (int) w, (int) h }));

    handler.flush();
}

void ScriptingApi::Content::ScriptPanel::loadImage (const juce::var& reference, const juce::var& prettyName)
{
    if (! reference.isString() || ! prettyName.isString())
        return;

    const auto referenceText = reference.toString();
    const auto name = prettyName.toString();

    // Fetches the picture through the image pool and returns an empty one when a link in that row
    // is missing.
    const auto load = [this, &referenceText] {
        auto* p = getProcessor();
        auto* mc = p != nullptr ? p->getMainController() : nullptr;
        auto* handler = mc != nullptr ? mc->getFrontendHandler() : nullptr;
        auto* pool = handler != nullptr ? handler->getPoolCollection()->getImagePool() : nullptr;

        if (pool == nullptr)
            return juce::Image();

        auto loaded = pool->loadFromReference (PoolHelpers::Reference (mc, referenceText, FileHandlerBase::Images), LoadStrong);
        auto* data = loaded.isValid() ? loaded.getData() : nullptr;
        return data != nullptr ? *data : juce::Image();
    };

    // The pretty name is the key under which setImage finds a picture. The same name with the same
    // reference is already loaded and returns at once; with another reference the entry is
    // replaced, not doubled.
    for (auto& e : loadedImages)
    {
        if (e.name == name)
        {
            if (e.reference != referenceText)
            {
                e.reference = referenceText;
                e.image = load();
            }

            return;
        }
    }

    // A new name is entered only when its picture could be loaded.
    if (auto image = load(); image.isValid())
        loadedImages.add ({ name, referenceText, image });
}

juce::StringArray ScriptingApi::Content::ScriptPanel::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("allowCallbacks"))
        return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptPanel::showAsPopup (bool closeOthers)
{
    // Set before the repaint, because isVisibleInHierarchy reads it when the paint runs.
    popupVisible = true;

    if (auto* content = getOwnerContent())
        content->addPanelPopup (this, closeOthers);

    repaintPanelAndChildren();
}

void ScriptingApi::Content::ScriptPanel::closeAsPopup()
{
    popupVisible = false;
    repaintPanelAndChildren();
}

// Repaints this panel and the panels below it. Belonging is read from the records: a panel counts
// when its record is this one or lies below it at some depth.
void ScriptingApi::Content::ScriptPanel::repaintPanelAndChildren()
{
    auto* content = getOwnerContent();

    if (content == nullptr)
    {
        internalRepaint();
        return;
    }

    const auto record = getPropertyTree();
    juce::Array<ScriptPanel*> panels;

    for (int i = 0; i < content->getNumComponents(); ++i)
        if (auto* panel = dynamic_cast<ScriptPanel*> (content->getComponentByIndex (i)))
            if (const auto other = panel->getPropertyTree(); other == record || other.isAChildOf (record))
                panels.add (panel);

    // Runs after the walk is finished, so the content's list is not being read while panels are
    // asked to repaint.
    for (auto* panel : panels)
        panel->internalRepaint();
}

void ScriptingApi::Content::ScriptPanel::setMouseCursor (const juce::var& pathIcon, const juce::var& colour, const juce::var& hitPoint)
{
    auto* path = dynamic_cast<ScriptingObjects::PathObject*> (pathIcon.getObject());

    if (path == nullptr)
        return;

    const juce::SpinLock::ScopedLockType sl (cursorLock);
    // A copy: the script may go on drawing into its path object without changing the cursor.
    mouseCursor.path = path->getPath();
    mouseCursor.colour = juce::Colour (ScriptConversion::getColourFromVar (colour));

    const auto isNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); };

    // Anything but an array of two numbers leaves the hit point as it was.
    if (auto* point = hitPoint.getArray(); point != nullptr && point->size() == 2 && isNumber ((*point)[0]) && isNumber ((*point)[1]))
        mouseCursor.hitPoint = { (float) (double) (*point)[0], (float) (double) (*point)[1] };
}

ScriptingApi::Content::ScriptPanel::MouseCursorInfo ScriptingApi::Content::ScriptPanel::getMouseCursorInfo() const
{
    const juce::SpinLock::ScopedLockType sl (cursorLock);
    return mouseCursor;
}

void ScriptingApi::Content::ScriptPanel::setValueWithUndo (const juce::var& oldValue, const juce::var& newValue, const juce::var&)
{
    auto* p = getProcessor();
    auto* content = getOwnerContent();

    if (p == nullptr || content == nullptr)
        return;

    const int index = content->indexOfComponent (this);

    if (index < 0)
        return;

    auto* undoManager = p->getMainController()->getControlUndoManager();
    // Each call is an undo step of its own. The old value comes from the script and not from the
    // panel, because a drag may have changed the panel's value many times before the script
    // reports the whole move.
    undoManager->beginNewTransaction();
    undoManager->perform (new UndoableControlChange (p, index, (float) oldValue, (float) newValue));
}

namespace
{
// The shared reader for areas from scripts. It returns nothing for what is no array of exactly
// four elements, and each caller decides whether that is an error or an empty area. Example: [5,
// 2000000, 30, "x"] becomes 5, 1000000, 30, 0.
std::optional<juce::Rectangle<int>> rectangleFromArray (const juce::var& v)
{
    auto* a = v.getArray();

    if (a == nullptr || a->size() != 4)
        return std::nullopt;

    // A script number as an int without an out-of-range conversion: what is no number reads as
    // 0, and the span is that of drawing coordinates, so edges never overflow.
    const auto element = [a] (int i) {
        constexpr double limit = 1.0e6;
        const auto& e = a->getReference (i);

        if (e.isInt())
            return juce::jlimit ((int) -limit, (int) limit, (int) e);

        const auto d = (double) e;
        return std::isfinite (d) ? (int) juce::jlimit (-limit, limit, d) : 0;
    };

    return juce::Rectangle<int> (element (0), element (1), element (2), element (3));
}
} // namespace

void ScriptingApi::Content::ScriptPanel::setPopupData (const juce::var& data, const juce::var& position)
{
    popupData = data;

    // Two messages tell a wrong type from a wrong length. In both cases the area of an earlier
    // call stays, but the data has been taken over.
    if (! position.isArray())
        throw juce::String ("Rectangle data is not an array");

    if (auto area = rectangleFromArray (position))
        popupPosition = *area;
    else
        throw juce::String ("Rectangle array needs 4 elements");
}

void ScriptingApi::Content::ScriptPanel::setDraggingBounds (const juce::var& area)
{
    // Something other than four numbers in an array clears the bounds instead of raising an error.
    draggingBounds = rectangleFromArray (area).value_or (juce::Rectangle<int>());
}

namespace
{
/** The ids of the modules of the MIDI script processor's synth that pass the test, in tree
    order (an id may come more than once when several tests pass it, as the waveform's do). */
juce::StringArray dataEditorModuleIds (Processor* owner, std::initializer_list<std::function<bool (Processor*)>> tests)
{
    juce::StringArray ids;
    auto* midi = dynamic_cast<MidiProcessor*> (owner);
    auto* synth = midi != nullptr ? static_cast<Processor*> (midi->getOwnerSynth()) : nullptr;

    if (synth == nullptr)
        return ids;

    // The tree is walked once per test, so the ids come in groups: those that pass the first test,
    // then those that pass the second.
    for (const auto& accepts : tests)
    {
        ProcessorIterator<Processor> iter (synth);

        while (auto* p = iter.getNext())
            if (accepts (p))
                ids.add (p->getId());
    }

    return ids;
}

// Asked before a lookup, so that an owner without a synth leaves a connection alone instead of
// resetting it as an id that is not found would.
bool isOwnedByMidiProcessor (Processor* owner)
{
    auto* midi = dynamic_cast<MidiProcessor*> (owner);
    return midi != nullptr && midi->getOwnerSynth() != nullptr;
}

/** The first module of the MIDI script processor's synth, in tree order, that is a T and has
    the id (compared exactly); null for any other owner. */
template <class T>
T* findDataModule (Processor* owner, const juce::String& id)
{
    auto* midi = dynamic_cast<MidiProcessor*> (owner);
    auto* synth = midi != nullptr ? static_cast<Processor*> (midi->getOwnerSynth()) : nullptr;

    if (synth == nullptr)
        return nullptr;

    ProcessorIterator<Processor> iter (synth);

    // Type and id must both fit: a module with the right id but of another type is passed over and
    // the search goes on.
    while (auto* p = iter.getNext())
        if (auto* t = dynamic_cast<T*> (p); t != nullptr && p->getId() == id)
            return t;

    return nullptr;
}

PooledUIUpdater* dataEditorUpdaterOf (ProcessorWithScriptingContent* p)
{
    auto* mc = controllerOf (dynamic_cast<Processor*> (p));
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

juce::UndoManager* dataEditorUndoManagerOf (ProcessorWithScriptingContent* p)
{
    auto* mc = controllerOf (dynamic_cast<Processor*> (p));
    return mc != nullptr ? mc->getControlUndoManager() : nullptr;
}

void hideAll (std::initializer_list<const char*> ids, const std::function<void (const juce::Identifier&)>& hide)
{
    for (const auto* id : ids)
        hide (id);
}
} // namespace

//==============================================================================
ScriptingApi::Content::ScriptTable::ScriptTable (ProcessorWithScriptingContent* p, const juce::Identifier& n, int newX, int newY)
    : ScriptComponent (p, n)
{
    addProperty ("tableIndex", 0);
    addProperty ("customColours", 0);

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 100);
    storeDefaultValue (height, 50);

    // The ruler records the own table by weak reference from the audio thread: the first one
    // allocates, so it is made here.
    broadcaster.setLastIndexValue (&table, 0.0f);

    ScriptTable::deactivateUnusedProperties();
    // The module first, then the index: each of the two connects again with the other value as it
    // is recorded. Without a recorded module the default " " leaves the own table in use.
    applyInitialProperty (processorId);
    applyInitialProperty (tableIndex);

    addMethod1 ("getTableValue", [] (ApiClass& c, const juce::var& index) { return juce::var (static_cast<ScriptTable&> (c).getTableValue (SaturatingCasts::toInt (index))); });
    addMethod2 ("connectToOtherTable", [] (ApiClass& c, const juce::var& id, const juce::var& index) {
        static_cast<ScriptTable&> (c).connectToModuleTable (id.toString(), SaturatingCasts::toInt (index));
        return juce::var();
    });
    addMethod1 ("setSnapValues", [] (ApiClass& c, const juce::var& v) { static_cast<ScriptTable&> (c).setSnapValues (v); return juce::var(); });
    addMethod1 ("referToData", [] (ApiClass& c, const juce::var& d) { static_cast<ScriptTable&> (c).referToData (d); return juce::var(); });
    addMethod1 ("setTablePopupFunction", [] (ApiClass& c, const juce::var& f) { static_cast<ScriptTable&> (c).setTablePopupFunction (f); return juce::var(); });

    if (auto* updater = dataEditorUpdaterOf (p))
        broadcaster.setPooledUpdater (updater);
}

ScriptingApi::Content::ScriptTable::~ScriptTable() = default;

void ScriptingApi::Content::ScriptTable::deactivateUnusedProperties()
{
    ScriptComponent::deactivateUnusedProperties();
    hideAll ({ "max", "min", "defaultValue", "textColour", "macroControl", "parameterId", "pluginParameterName", "isMetaParameter", "linkedTo" },
             [this] (const juce::Identifier& id) { hideProperty (id); });
}

juce::StringArray ScriptingApi::Content::ScriptTable::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("processorId"))
        return dataEditorModuleIds (getProcessor(), { [] (Processor* m) { return dynamic_cast<LookupTableProcessor*> (m) != nullptr; } });

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptTable::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    // A table connects to a whole table and not to a parameter, so this property is neither
    // followed nor stored.
    if (id == juce::Identifier ("parameterId"))
        return;

    // A component object would be stored into the record; the base refuses it as well.
    if (id == juce::Identifier ("processorId") && ! newValue.isObject())
        connectToModuleTable (newValue.toString(), SaturatingCasts::toInt (getScriptObjectPropertyAt (tableIndex)));
    else if (id == juce::Identifier ("tableIndex"))
        connectToModuleTable (getScriptObjectPropertyAt (processorId).toString(), SaturatingCasts::toInt (newValue));

    ScriptComponent::changeProperty (id, newValue, notify);
}

ScriptingApi::Content::ScriptTable::ConnectionTargets ScriptingApi::Content::ScriptTable::getConnection() const noexcept
{
    // Table, module and flag are read together, so a caller does not see the table of one
    // connection next to the module of another.
    const juce::SpinLock::ScopedLockType sl (connectionLock);
    return { connection.table.get(), connection.processor.get(), connection.useOtherTable };
}

void ScriptingApi::Content::ScriptTable::setConnection (Connection c)
{
    // Worked out before the swap, as c holds the former connection afterwards. That one is
    // released when the function ends, outside the lock.
    Table* const newTable = c.useOtherTable ? c.table.get() : &table;

    {
        const juce::SpinLock::ScopedLockType sl (connectionLock);
        std::swap (c, connection);
    }

    // A shown table edits the table in use: its editor hears of the change with the next update.
    if (Table* const oldTable = c.useOtherTable ? c.table.get() : &table; oldTable != newTable)
        requestUpdate();
}

void ScriptingApi::Content::ScriptTable::connectToModuleTable (const juce::String& id, int index)
{
    // An empty or blank id is no request to disconnect; the present connection stays.
    if (id.isEmpty() || id == " ")
        return;

    if (! isOwnedByMidiProcessor (getProcessor()))
        return;

    // An id that no table module of the synth has resets to an empty connection, which means the
    // component's own table.
    if (auto* module = findDataModule<LookupTableProcessor> (getProcessor(), id))
        setConnection ({ module->getTable (index), dynamic_cast<Processor*> (module), true });
    else
        setConnection ({});
}

void ScriptingApi::Content::ScriptTable::referToData (const juce::var& tableData)
{
    // The module stays null for a script's table data, and refersToData() tells the two kinds of
    // connection apart by that. What is no table data goes back to the own table.
    if (auto* d = dynamic_cast<ScriptingObjects::ScriptTableData*> (tableData.getObject()))
        setConnection ({ &d->getTable(), nullptr, true });
    else
        setConnection ({});
}

float ScriptingApi::Content::ScriptTable::getTableValue (int index)
{
    // The index asked for becomes the component's value, so reading a table is not free of
    // effects.
    setValue (index);

    // Beyond either end the nearest end entry: no index reads outside a table.
    const auto entryOf = [] (const Table& t, int i) { return t.getValue (juce::jlimit (0, t.getTableSize() - 1, i)); };
    const auto c = getConnection();

    if (c.useOtherTable)
    {
        // A connected table that has been deleted, or has no entries, answers -1. The own table is
        // not used in its place.
        if (c.table == nullptr || c.table->getTableSize() <= 0)
            return -1.0f;

        // This kind of table interpolates between entries and takes the position as a fraction
        // type.
        if (auto* lookup = dynamic_cast<SampleLookupTable*> (c.table))
            return lookup->getInterpolatedValue ((double) index);

        return entryOf (*c.table, index);
    }

    const int clamped = juce::jlimit (0, MidiTable::tableSize - 1, index);
    // Moves the ruler of the shown table: the position goes out as index divided by size, from 0
    // to just below 1. This happens for the own table alone.
    broadcaster.setLastIndexValue (&table, (float) clamped / (float) MidiTable::tableSize);
    broadcaster.postChange();
    return entryOf (table, clamped);
}

Table* ScriptingApi::Content::ScriptTable::getTableInUse() noexcept
{
    const auto c = getConnection();
    // Null when the connected table is gone, so callers test the result.
    return c.useOtherTable ? c.table : &table;
}

Processor* ScriptingApi::Content::ScriptTable::getConnectedTableProcessor() const noexcept
{
    const auto c = getConnection();
    return c.useOtherTable ? c.processor : nullptr;
}

bool ScriptingApi::Content::ScriptTable::refersToData() const noexcept
{
    const auto c = getConnection();
    return c.useOtherTable && c.table != nullptr && c.processor == nullptr;
}

void ScriptingApi::Content::ScriptTable::resetToDefaultValue()
{
    // Acts on the table in use, so a connected module's table is reset too.
    if (auto* t = getTableInUse())
    {
        t->reset();
        t->sendChangeMessage();
    }
}

juce::ValueTree ScriptingApi::Content::ScriptTable::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    // The cast is needed because getTableInUse() is not const; the table is just read here.
    if (auto* t = const_cast<ScriptTable*> (this)->getTableInUse())
        v.setProperty ("data", t->exportData(), nullptr);

    return v;
}

void ScriptingApi::Content::ScriptTable::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);

    // A node without the text (an older state) leaves the table as it is: a module's table
    // restored with its module must not go back to the default graph.
    if (! v.hasProperty ("data"))
        return;

    if (auto* t = getTableInUse())
    {
        // The text goes into whichever table is in use now, so the connection has to be restored
        // before the data.
        t->restoreData (v.getProperty ("data").toString());
        t->sendChangeMessage();
    }
}

void ScriptingApi::Content::ScriptTable::setSnapValues (const juce::var& snapValues)
{
    juce::var previous (snapValues);

    {
        const juce::SpinLock::ScopedLockType sl (scriptDataLock);
        std::swap (previous, snapValueList);
    }

    // The editors read the list again when they hear of this property.
    getPropertyTree().sendPropertyChangeMessage ("parameterId");
}

juce::var ScriptingApi::Content::ScriptTable::getSnapValues() const
{
    const juce::SpinLock::ScopedLockType sl (scriptDataLock);
    return snapValueList;
}

void ScriptingApi::Content::ScriptTable::setTablePopupFunction (const juce::var& f)
{
    // The function it replaces goes outside the lock: its release may free a whole scope.
    juce::var previous (f);
    const juce::SpinLock::ScopedLockType sl (scriptDataLock);
    std::swap (previous, popupFunction);
}

juce::var ScriptingApi::Content::ScriptTable::getTablePopupFunction() const
{
    const juce::SpinLock::ScopedLockType sl (scriptDataLock);
    return popupFunction;
}

//==============================================================================
struct ScriptingApi::Content::ScriptImage::PooledImage : public ScriptImageHolder
{
};

ScriptingApi::Content::ScriptImage::ScriptImage (ProcessorWithScriptingContent* p, const juce::Identifier& n, int newX, int newY)
    : ScriptComponent (p, n),
      image (std::make_unique<PooledImage>())
{
    addProperty ("alpha", 1.0);
    addProperty ("fileName", juce::String());
    addProperty ("offset", 0);
    addProperty ("scale", 1.0);
    addProperty ("allowCallbacks", false);
    addProperty ("popupMenuItems", juce::String());
    addProperty ("popupOnRightClick", true);

    // The file comes before the other properties of an import.
    earlyPropertyIds.add ("fileName");

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 50);
    storeDefaultValue (height, 50);
    storeDefaultValue (saveInPreset, false);

    ScriptImage::deactivateUnusedProperties();
    applyInitialProperty (fileName);

    addMethod2 ("setImageFile", [] (ApiClass& c, const juce::var& name, const juce::var& force) { static_cast<ScriptImage&> (c).setImageFile (name.toString(), (bool) force); return juce::var(); });
    addMethod1 ("setAlpha", [] (ApiClass& c, const juce::var& a) { static_cast<ScriptImage&> (c).setAlpha ((double) a); return juce::var(); });
}

ScriptingApi::Content::ScriptImage::~ScriptImage() = default;

void ScriptingApi::Content::ScriptImage::deactivateUnusedProperties()
{
    ScriptComponent::deactivateUnusedProperties();
    hideAll ({ "bgColour", "itemColour", "itemColour2", "max", "min", "defaultValue", "textColour", "macroControl", "linkedTo" },
             [this] (const juce::Identifier& id) { hideProperty (id); });
}

juce::StringArray ScriptingApi::Content::ScriptImage::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("fileName"))
    {
        auto choices = filmstripChoices (getProcessor());
        // An image component has no default skin to go back to.
        choices.removeString (defaultSkin);
        return choices;
    }

    if (id == juce::Identifier ("allowCallbacks"))
        return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptImage::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    // Loaded before the base stores the name, so a listener that hears of the new name finds the
    // picture in place.
    if (id == juce::Identifier ("fileName") && ! newValue.isObject())
        loadImageNamed (newValue.toString());

    ScriptComponent::changeProperty (id, newValue, notify);
}

void ScriptingApi::Content::ScriptImage::loadImageNamed (const juce::String& name)
{
    if (name.isEmpty())
    {
        image->set ({}, propertyLock);
        return;
    }

    auto* mc = controllerOf (getProcessor());

    if (mc == nullptr)
    {
        image->set ({}, propertyLock);
        return;
    }

    // The reference names the expansion whose pool holds the image, else the main pool.
    const PoolHelpers::Reference ref (mc, name, FileHandlerBase::Images);
    // The old picture is released before the new one is loaded, and stays gone if the load brings
    // nothing.
    image->set ({}, propertyLock);
    image->set (mc->getExpansionHandler().loadImageReference (ref, LoadStrong), propertyLock);
}

void ScriptingApi::Content::ScriptImage::setImageFile (const juce::String& name, bool forceUseRealFile)
{
    juce::ignoreUnused (forceUseRealFile);
    changeProperty ("fileName", name, juce::sendNotification);
}

void ScriptingApi::Content::ScriptImage::setAlpha (double newAlpha)
{
    changeProperty ("alpha", (double) ScriptConversion::getFiniteFloatFromVar (newAlpha), juce::sendNotification);
}

juce::Image ScriptingApi::Content::ScriptImage::getImage() const
{
    // Gives a picture in each case: without a loaded one it makes a transparent one of the
    // component's size, new for each call. hasImage() tells the two apart.
    auto loaded = image->get (propertyLock);

    if (! loaded.isNull())
        return loaded;

    // At least one pixel, as an image without area is not valid, and at most a fixed size, so that
    // a huge width in the record does not ask for a huge amount of memory.
    const auto side = [] (const juce::var& pixels) { return juce::jlimit (1, maximumEmptyImageSize, SaturatingCasts::toInt (pixels)); };
    return juce::Image (juce::Image::ARGB, side (getScriptObjectPropertyAt (width)), side (getScriptObjectPropertyAt (height)), true);
}

bool ScriptingApi::Content::ScriptImage::hasImage() const
{
    return ! image->get (propertyLock).isNull();
}

//==============================================================================
ScriptingApi::Content::ScriptedViewport::ScriptedViewport (ProcessorWithScriptingContent* p, const juce::Identifier& n, int newX, int newY)
    : ScriptComponent (p, n)
{
    hideProperty ("macroControl");

    addProperty ("scrollBarThickness", 16.0);
    addProperty ("autoHide", true);
    addProperty ("useList", false);
    addProperty ("items", juce::String());
    addProperty ("fontName", "Arial");
    addProperty ("fontSize", 13.0);
    addProperty ("fontStyle", "plain");
    addProperty ("alignment", "centred");

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 200);
    storeDefaultValue (height, 100);
    storeDefaultValue (defaultValue, 0);

    ScriptedViewport::deactivateUnusedProperties();
    // Builds the row list from the recorded text, so getItemList() is right before the script
    // changes something.
    applyInitialProperty (items);
}

void ScriptingApi::Content::ScriptedViewport::deactivateUnusedProperties()
{
    ScriptComponent::deactivateUnusedProperties();
    hideAll ({ "max", "min" }, [this] (const juce::Identifier& id) { hideProperty (id); });
}

juce::StringArray ScriptingApi::Content::ScriptedViewport::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("fontName"))
        return fontNameChoices (getProcessor());

    if (id == juce::Identifier ("fontStyle"))
        return fontStyleChoices();

    if (id == juce::Identifier ("alignment"))
        return { "left", "right", "top", "bottom", "centred", "centredTop", "centredBottom", "topLeft", "topRight", "bottomLeft", "bottomRight" };

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptedViewport::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == juce::Identifier ("items") && ! newValue.isObject())
        setItemList (newValue.toString());

    // The rows are ready before the text is stored and announced.
    ScriptComponent::changeProperty (id, newValue, notify);

    // A link copies the items of the component linked to into the record.
    if (id == juce::Identifier ("linkedTo"))
        setItemList (getScriptObjectPropertyAt (items).toString());
}

void ScriptingApi::Content::ScriptedViewport::setItemList (const juce::String& text)
{
    // Empty lines inside the text stay as rows, unlike in the combo box: "A", an empty line and
    // "B" make three rows.
    auto rows = juce::StringArray::fromLines (text);

    // A text ending in a line break has no empty last row.
    if (rows.size() > 0 && rows[rows.size() - 1].isEmpty() && text.endsWithChar ('\n'))
        rows.remove (rows.size() - 1);

    // The old rows are freed after the lock.
    {
        const juce::SpinLock::ScopedLockType sl (itemLock);
        itemList.swapWith (rows);
    }
}

juce::StringArray ScriptingApi::Content::ScriptedViewport::getItemList() const
{
    const juce::SpinLock::ScopedLockType sl (itemLock);
    return itemList;
}

juce::Array<std::pair<int, juce::var>> ScriptingApi::Content::ScriptedViewport::getLinkedPropertyOverrides() const
{
    // A linked viewport shows the same rows in the same way; changeProperty builds its row list
    // once the link has copied them.
    auto overrides = ScriptComponent::getLinkedPropertyOverrides();
    overrides.add ({ (int) items, juce::var::undefined() });
    overrides.add ({ (int) useList, juce::var::undefined() });
    return overrides;
}

//==============================================================================
ScriptingApi::Content::ScriptAudioWaveform::ScriptAudioWaveform (ProcessorWithScriptingContent* p, const juce::Identifier& n, int newX, int newY)
    : ScriptComponent (p, n)
{
    addProperty ("itemColour3", (juce::int64) 0x22ffffff);
    addProperty ("opaque", true);
    addProperty ("showLines", false);
    addProperty ("showFileName", true);
    addProperty ("sampleIndex", -1);

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 200);
    storeDefaultValue (height, 100);
    storeDefaultValue (bgColour, (juce::int64) 0xff555555);
    storeDefaultValue (itemColour, (juce::int64) 0xa2181818);
    storeDefaultValue (itemColour2, (juce::int64) 0xffcccccc);

    ScriptAudioWaveform::deactivateUnusedProperties();
}

void ScriptingApi::Content::ScriptAudioWaveform::deactivateUnusedProperties()
{
    ScriptComponent::deactivateUnusedProperties();
    hideAll ({ "text", "min", "max", "defaultValue", "macroControl", "isPluginParameter", "pluginParameterName", "isMetaParameter", "linkedTo", "useUndoManager" },
             [this] (const juce::Identifier& id) { hideProperty (id); });
}

juce::StringArray ScriptingApi::Content::ScriptAudioWaveform::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("processorId"))
        return dataEditorModuleIds (getProcessor(),
                                    { [] (Processor* m) { return dynamic_cast<AudioSampleProcessor*> (m) != nullptr; },
                                      [] (Processor* m) { return dynamic_cast<ModulatorSampler*> (m) != nullptr; },
                                      [] (Processor* m) { return dynamic_cast<ComplexDataHolder*> (m) != nullptr; } });

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptAudioWaveform::resetToDefaultValue()
{
    // An empty reference unloads the file. Without a connected sample module there is nothing to
    // reset.
    if (auto* asp = dynamic_cast<AudioSampleProcessor*> (getConnectedProcessor()))
        asp->setLoadedFile ({});
}

void ScriptingApi::Content::ScriptAudioWaveform::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == juce::Identifier ("parameterId"))
        return;

    if (id == juce::Identifier ("sampleIndex"))
    {
        // Only an index the holder has: its lookup would make a file for any other one.
        const int index = SaturatingCasts::toInt (newValue);

        if (auto* holder = dynamic_cast<ComplexDataHolder*> (getConnectedProcessor()))
            if (juce::isPositiveAndBelow (index, holder->getNumDataObjects (ComplexDataHolder::DataType::AudioFile)))
                setScriptAudioFile (juce::var (holder->getAudioFile (index)));
    }

    ScriptComponent::changeProperty (id, newValue, notify);
}

juce::ValueTree ScriptingApi::Content::ScriptAudioWaveform::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    // When no such module is connected, no file name is written, and restoreFromValueTree takes a
    // node without one as "leave the file alone".
    if (auto* asp = dynamic_cast<AudioSampleProcessor*> (getConnectedProcessor()))
    {
        const auto range = asp->getRange();
        v.setProperty ("rangeStart", range.getStart(), nullptr);
        v.setProperty ("rangeEnd", range.getEnd(), nullptr);
        v.setProperty ("fileName", asp->getFileReferenceString(), nullptr);
    }

    return v;
}

void ScriptingApi::Content::ScriptAudioWaveform::restoreFromValueTree (const juce::ValueTree& v)
{
    auto* asp = dynamic_cast<AudioSampleProcessor*> (getConnectedProcessor());

    // A node saved without a file (unconnected, or by an older version) must not unload the
    // module's file.
    if (asp == nullptr || v.getProperty ("id").toString().isEmpty() || ! v.hasProperty ("fileName"))
        return;

    // The file goes first, since the range saved with it belongs to that file.
    asp->setLoadedFile (v.getProperty ("fileName").toString());

    const int start = SaturatingCasts::toInt (v.getProperty ("rangeStart"));
    // The end is not allowed before the start: a node with 500 and 200 gives the empty range at
    // 500.
    const int end = juce::jmax (start, SaturatingCasts::toInt (v.getProperty ("rangeEnd")));
    asp->setRange ({ start, end }, true);

    requestUpdate();
}

void ScriptingApi::Content::ScriptAudioWaveform::setScriptAudioFile (const juce::var& audioFile)
{
    // An object of another type is treated as no file and clears the one held.
    juce::var kept (dynamic_cast<ScriptingObjects::ScriptAudioFile*> (audioFile.getObject()) != nullptr ? audioFile : juce::var());

    // The previous file is released outside the lock.
    {
        const juce::SpinLock::ScopedLockType sl (audioFileLock);
        std::swap (kept, audioFileObject);
    }
}

ScriptingObjects::ScriptAudioFile* ScriptingApi::Content::ScriptAudioWaveform::getScriptAudioFile() const
{
    const juce::SpinLock::ScopedLockType sl (audioFileLock);
    return dynamic_cast<ScriptingObjects::ScriptAudioFile*> (audioFileObject.getObject());
}

//==============================================================================
ScriptingApi::Content::ScriptSliderPack::ScriptSliderPack (ProcessorWithScriptingContent* p, const juce::Identifier& n, int newX, int newY)
    : ScriptComponent (p, n),
      data (dataEditorUpdaterOf (p), dataEditorUndoManagerOf (p))
{
    addProperty ("sliderAmount", 0);
    addProperty ("stepSize", 0);
    addProperty ("flashActive", true);
    addProperty ("showValueOverlay", true);
    addProperty ("SliderPackIndex", 0);

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    // Replaces the 0 that addProperty stored: a new pack has 16 sliders with a step of 0.01.
    storeDefaultValue (sliderAmount, 16);
    storeDefaultValue (stepSize, 0.01);
    storeDefaultValue (width, 200);
    storeDefaultValue (height, 100);
    storeDefaultValue (bgColour, 0);
    storeDefaultValue (itemColour, (juce::int64) 0x77ffffff);
    storeDefaultValue (itemColour2, (juce::int64) 0x77ffffff);
    storeDefaultValue (textColour, (juce::int64) 0x33ffffff);

    // The data starts with the same numbers as the defaults above, so property and data agree
    // before the record is applied.
    data.setNumSliders (16);
    data.setRange (0.0, 1.0, 0.01);

    ScriptSliderPack::deactivateUnusedProperties();

    // The order matters at the end: SliderPackIndex connects with the module id that processorId
    // has remembered just before.
    for (int i : { (int) sliderAmount, (int) min, (int) max, (int) stepSize, (int) flashActive, (int) showValueOverlay, (int) processorId, (int) SliderPackIndex })
        applyInitialProperty (i);

    using Pack = ScriptSliderPack;
    addMethod2 ("setSliderAtIndex", [] (ApiClass& c, const juce::var& i, const juce::var& v) {
        static_cast<Pack&> (c).setSliderAtIndex (SaturatingCasts::toInt (i), (double) v);
        return juce::var();
    });
    addMethod1 ("getSliderValueAt", [] (ApiClass& c, const juce::var& i) { return juce::var (static_cast<Pack&> (c).getSliderValueAt (SaturatingCasts::toInt (i))); });
    addMethod1 ("setAllValues", [] (ApiClass& c, const juce::var& v) {
        static_cast<Pack&> (c).setAllValues ((double) v);
        return juce::var();
    });
    addMethod0 ("getNumSliders", [] (ApiClass& c) { return juce::var (static_cast<Pack&> (c).getNumSliders()); });
    addMethod1 ("referToData", [] (ApiClass& c, const juce::var& d) {
        static_cast<Pack&> (c).referToData (d);
        return juce::var();
    });
    addMethod1 ("setWidthArray", [] (ApiClass& c, const juce::var& w) {
        static_cast<Pack&> (c).setWidthArray (w);
        return juce::var();
    });
}

ScriptingApi::Content::ScriptSliderPack::~ScriptSliderPack() = default;

void ScriptingApi::Content::ScriptSliderPack::deactivateUnusedProperties()
{
    ScriptComponent::deactivateUnusedProperties();
    hideAll ({ "macroControl", "parameterId", "linkedTo", "isMetaParameter", "isPluginParameter", "pluginParameterName" },
             [this] (const juce::Identifier& id) { hideProperty (id); });
}

juce::StringArray ScriptingApi::Content::ScriptSliderPack::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("processorId"))
        return dataEditorModuleIds (getProcessor(), { [] (Processor* m) { return dynamic_cast<SliderPackProcessor*> (m) != nullptr; } });

    if (id == juce::Identifier ("stepSize"))
        return { "0.01", "0.1", "1.0" };

    return ScriptComponent::getPropertyChoices (id);
}

void ScriptingApi::Content::ScriptSliderPack::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    // These describe the component's own data. While other data is connected they are refused
    // altogether, neither applied nor stored, as the other data has its own shape.
    const bool shapesOwnData = id == juce::Identifier ("sliderAmount") || id == juce::Identifier ("min") || id == juce::Identifier ("max") || id == juce::Identifier ("stepSize") || id == juce::Identifier ("flashActive") || id == juce::Identifier ("showValueOverlay");

    if (id == juce::Identifier ("parameterId") || (shapesOwnData && refersToOtherData()))
        return;

    // What is no number reads as 0, so no range end is NaN.
    const auto number = [&newValue] {
        const auto d = (double) newValue;
        return std::isfinite (d) ? d : 0.0;
    };

    // setRange takes the three numbers together, so each branch below changes one of them and
    // reads the other two back from the data.
    if (id == juce::Identifier ("sliderAmount"))
        data.setNumSliders (SaturatingCasts::toInt (newValue));
    else if (id == juce::Identifier ("min"))
        data.setRange (number(), data.getMaximum(), data.getStepSize());
    else if (id == juce::Identifier ("max"))
        data.setRange (data.getMinimum(), number(), data.getStepSize());
    else if (id == juce::Identifier ("stepSize"))
        data.setRange (data.getMinimum(), data.getMaximum(), number());
    else if (id == juce::Identifier ("flashActive"))
        data.setFlashActive ((bool) newValue);
    else if (id == juce::Identifier ("showValueOverlay"))
        data.setShowValueOverlay ((bool) newValue);
    else if ((id == juce::Identifier ("processorId") || id == juce::Identifier ("ProcessorId")) && ! newValue.isObject())
        connectToModulePack (newValue.toString());
    else if (id == juce::Identifier ("SliderPackIndex"))
    {
        // The index is kept and the connection made again with the id remembered from processorId,
        // so the two properties work in either order.
        connectedPackIndex = SaturatingCasts::toInt (newValue);
        connectToModulePack (connectedPackId);
    }

    ScriptComponent::changeProperty (id, newValue, notify);
}

SliderPackData* ScriptingApi::Content::ScriptSliderPack::getOtherData() const noexcept
{
    // A weak reference: when the connected data is deleted this gives null, and the callers fall
    // back to the component's own data.
    const juce::SpinLock::ScopedLockType sl (otherDataLock);
    return otherData.get();
}

// Returns the data together with the script object that owns it. As long as the caller keeps the
// result, that object stays alive, even when the script connects something else meanwhile. The
// cast serves the const callers, which use the own data through the same type.
ScriptingApi::Content::ScriptSliderPack::DataInUse ScriptingApi::Content::ScriptSliderPack::getDataInUse() const noexcept
{
    DataInUse inUse;

    {
        const juce::SpinLock::ScopedLockType sl (otherDataLock);
        inUse.holder = otherDataObject;
        inUse.data = otherData.get();
    }

    if (inUse.data == nullptr)
        inUse.data = const_cast<SliderPackData*> (&data);

    return inUse;
}

void ScriptingApi::Content::ScriptSliderPack::setOtherData (SliderPackData* other, Processor* module, juce::var holder)
{
    // After the swap these hold the former connection. The comparison below therefore sets the old
    // data against the new, and connecting the same data again asks for no update.
    juce::WeakReference<SliderPackData> newData (other);
    juce::WeakReference<Processor> newModule (module);

    // The references given up are released after the lock.
    {
        const juce::SpinLock::ScopedLockType sl (otherDataLock);
        std::swap (newData, otherData);
        std::swap (newModule, connectedProcessor);
        std::swap (holder, otherDataObject);
    }

    // A shown pack edits the data in use: its editor hears of the change with the next update.
    if (newData.get() != other)
        requestUpdate();
}

SliderPackData& ScriptingApi::Content::ScriptSliderPack::getSliderPackData() noexcept
{
    auto* other = getOtherData();
    return other != nullptr ? *other : data;
}

const SliderPackData& ScriptingApi::Content::ScriptSliderPack::getSliderPackData() const noexcept
{
    auto* other = getOtherData();
    return other != nullptr ? *other : data;
}

Processor* ScriptingApi::Content::ScriptSliderPack::getConnectedPackProcessor() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (otherDataLock);
    // Tied to the data: when that is gone, the module no longer counts as connected either.
    return otherData.get() != nullptr ? connectedProcessor.get() : nullptr;
}

bool ScriptingApi::Content::ScriptSliderPack::refersToOtherData() const noexcept
{
    return getOtherData() != nullptr;
}

void ScriptingApi::Content::ScriptSliderPack::connectToModulePack (const juce::String& id)
{
    if (id.isEmpty() || id == " ")
        return;

    // Remembered before the checks that follow, so a later change of SliderPackIndex knows which
    // module is meant.
    connectedPackId = id;

    if (! isOwnedByMidiProcessor (getProcessor()))
        return;

    // An id that no pack module has returns the component to its own data.
    if (auto* module = findDataModule<SliderPackProcessor> (getProcessor(), id))
        setOtherData (module->getSliderPackData (connectedPackIndex), dynamic_cast<Processor*> (module));
    else
        setOtherData (nullptr, nullptr);
}

void ScriptingApi::Content::ScriptSliderPack::setSliderAtIndex (int index, double value)
{
    getSliderPackData().setValue (index, (float) value, juce::sendNotification, false);
}

double ScriptingApi::Content::ScriptSliderPack::getSliderValueAt (int index)
{
    auto& d = getSliderPackData();
    // Reading a value also moves the displayed index, so the shown pack follows a script that
    // steps through it.
    d.setDisplayedIndex (index);
    return (double) d.getValue (index);
}

void ScriptingApi::Content::ScriptSliderPack::setAllValues (double value)
{
    auto& d = getSliderPackData();

    // The values are set quietly and announced once at the end; otherwise sixteen sliders would
    // send sixteen messages.
    for (int i = 0; i < d.getNumSliders(); ++i)
        d.setValue (i, (float) value, juce::dontSendNotification);

    d.sendChangeMessage();
}

int ScriptingApi::Content::ScriptSliderPack::getNumSliders() const
{
    return getSliderPackData().getNumSliders();
}

void ScriptingApi::Content::ScriptSliderPack::referToData (const juce::var& sliderPackData)
{
    auto* d = dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (sliderPackData.getObject());

    // Unlike the table, a pack keeps its present connection when it is given something else.
    if (d == nullptr)
        return;

    // The script object goes along as holder, because the pack has just a weak reference to the
    // data inside it; without the holder the data could vanish with the script's last variable.
    setOtherData (&d->getSliderPackData(), nullptr, sliderPackData);
    d->getSliderPackData().sendChangeMessage();
}

void ScriptingApi::Content::ScriptSliderPack::setWidthArray (const juce::var& normalizedWidths)
{
    // The widget reads one edge more than there are sliders.
    auto* a = normalizedWidths.getArray();

    // Sixteen sliders need an array of 17 edges; another length is ignored.
    if (a == nullptr || a->size() != getNumSliders() + 1)
        return;

    // A copy of the elements, so that later changes to the script's array do not reach the widget.
    juce::var copy (*a);

    {
        const juce::SpinLock::ScopedLockType sl (widthLock);
        std::swap (copy, widthArray);
    }

    requestUpdate();
}

juce::var ScriptingApi::Content::ScriptSliderPack::getWidthArray() const
{
    const juce::SpinLock::ScopedLockType sl (widthLock);
    return widthArray;
}

juce::var ScriptingApi::Content::ScriptSliderPack::getValue() const
{
    // Held until the values are read, as it keeps a script's data object alive. The array is built
    // from the data for each call, so it shows values moved in the interface as well.
    const auto inUse = getDataInUse();
    const auto& d = *inUse.data;
    juce::Array<juce::var> values;
    const int n = d.getNumSliders();
    values.ensureStorageAllocated (n);

    for (int i = 0; i < n; ++i)
        values.add ((double) d.getValue (i));

    return values;
}

void ScriptingApi::Content::ScriptSliderPack::setValue (const juce::var& newValue)
{
    ScriptComponent::setValue (newValue);

    auto* a = newValue.getArray();

    // What is no array has already been stored by the base and does not touch the sliders.
    if (a == nullptr)
        return;

    juce::Array<float> values;
    values.ensureStorageAllocated (a->size());

    for (const auto& v : *a)
        values.add ((float) (double) v);

    // The data tells its editors; the base asked for the interface update already.
    getDataInUse().data->setFromFloatArray (values);
}

juce::ValueTree ScriptingApi::Content::ScriptSliderPack::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();
    // The base has saved the same values as JSON text under "value"; restoreFromValueTree takes
    // them from this property first.
    v.setProperty ("data", getDataInUse().data->toBase64(), nullptr);
    return v;
}

void ScriptingApi::Content::ScriptSliderPack::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);

    // Earlier versions kept the values' text in "value": their sessions and presets keep them.
    const auto earlier = v.getProperty ("value");
    // Prefers "data". Without it, a plain text in "value" is taken, but not one that starts with
    // "JSON", since that is how the base writes an array today.
    const auto text = v.hasProperty ("data") ? v.getProperty ("data").toString() : (earlier.isString() && ! earlier.toString().startsWith ("JSON") ? earlier.toString() : juce::String());

    if (text.isEmpty())
        return;

    const auto inUse = getDataInUse();
    auto& d = *inUse.data;
    d.fromBase64 (text);

    // A damaged state may hold anything: the steps only see values the pack can show.
    const double lo = d.getMinimum();
    const double hi = d.getMaximum();

    // Clamping needs finite ends in the right order; with other ends the values stay as decoded. A
    // value of 3 in a range of 0 to 1 becomes 1.
    if (std::isfinite (lo) && std::isfinite (hi) && lo <= hi)
    {
        for (int i = 0; i < d.getNumSliders(); ++i)
        {
            const double value = (double) d.getValue (i);

            if (value < lo || value > hi)
                d.setValue (i, (float) juce::jlimit (lo, hi, value), juce::dontSendNotification);
        }
    }

    d.sendChangeMessage();
}

void ScriptingApi::Content::ScriptSliderPack::resetToDefaultValue()
{
    // The default is one number for the whole pack; one that is not finite counts as 0.
    const auto v = (double) (float) (double) getScriptObjectPropertyAt (defaultValue);
    setAllValues (std::isfinite (v) ? v : 0.0);
}

//==============================================================================
ScriptingApi::Content::ScriptFloatingTile::ScriptFloatingTile (ProcessorWithScriptingContent* p, const juce::Identifier& n, int newX, int newY)
    : ScriptComponent (p, n)
{
    addProperty ("itemColour3", 0);
    addProperty ("updateAfterInit", true);
    addProperty ("ContentType", "Empty");
    addProperty ("Font", "Default");
    addProperty ("FontSize", 14.0);
    addProperty ("Data", "{\n}");

    // The type of the panel comes first in an import, so the data that follows is merged into a
    // description that already names it.
    earlyPropertyIds.add ("ContentType");

    storeDefaultValue (x, newX);
    storeDefaultValue (y, newY);
    storeDefaultValue (width, 200);
    storeDefaultValue (height, 100);
    storeDefaultValue (saveInPreset, false);

    ScriptFloatingTile::deactivateUnusedProperties();

    addMethod1 ("setContentData", [] (ApiClass& c, const juce::var& d) { static_cast<ScriptFloatingTile&> (c).setContentData (d); return juce::var(); });
}

namespace
{
juce::StringArray& floatingTilePanelTypeNamesStorage()
{
    static juce::StringArray names;
    return names;
}

juce::StringArray floatingTilePanelTypeNames()
{
    return floatingTilePanelTypeNamesStorage();
}
} // namespace

void ScriptingApi::Content::ScriptFloatingTile::setPanelTypeNames (const juce::StringArray& names)
{
    // Fills the list that the "ContentType" property offers; before this is called the list is
    // empty.
    floatingTilePanelTypeNamesStorage() = names;
}

void ScriptingApi::Content::ScriptFloatingTile::deactivateUnusedProperties()
{
    ScriptComponent::deactivateUnusedProperties();
    hideAll ({ "saveInPreset", "macroControl", "isPluginParameter", "min", "max", "defaultValue", "pluginParameterName", "text", "tooltip", "useUndoManager", "processorId", "parameterId", "isMetaParameter", "linkedTo" },
             [this] (const juce::Identifier& id) { hideProperty (id); });
}

juce::StringArray ScriptingApi::Content::ScriptFloatingTile::getPropertyChoices (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("ContentType"))
        return floatingTilePanelTypeNames();

    if (id == juce::Identifier ("Font"))
        return fontNameChoices (getProcessor());

    return ScriptComponent::getPropertyChoices (id);
}

namespace
{
// The tile's data is a small set of panel options: a text this long is no such set, and parsing it
// would stall the thread that set it.
constexpr int maxFloatingTileDataLength = 1 << 18;

// The description key a colour property is kept under in "ColourData" (empty: not a colour).
juce::Identifier floatingTileColourKey (const juce::Identifier& id)
{
    static const juce::Identifier itemColour1 ("itemColour1"), itemColour3 ("itemColour3");

    // The item colour is the one that changes its name: it is kept as "itemColour1", while the
    // others keep their own.
    if (id == baseIds[Component::itemColour])
        return itemColour1;

    for (const auto& colourId : { baseIds[Component::bgColour], baseIds[Component::itemColour2], baseIds[Component::textColour], itemColour3 })
        if (id == colourId)
            return id;

    return {};
}

// A new object with the same entries (or an empty one for null); the values are shared.
juce::DynamicObject* shallowCopy (juce::DynamicObject* source)
{
    // Returned without an owner: the caller has to put it into a juce::var at once, which then
    // counts the reference and deletes it.
    auto* copy = new juce::DynamicObject();

    if (source != nullptr)
        for (const auto& nv : source->getProperties())
            copy->setProperty (nv.name, nv.value);

    return copy;
}
} // namespace

// Keeps two things in step: the property itself, which the base stores at the end, and the panel
// description that the shown tile reads. An id that is no part of the description goes straight to
// the base.
void ScriptingApi::Content::ScriptFloatingTile::changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    static const juce::Identifier contentTypeId ("ContentType"), dataId ("Data"), fontId ("Font"), fontSizeId ("FontSize"), typeId ("Type"), colourDataId ("ColourData");

    const auto colourKey = floatingTileColourKey (id);

    if (id == contentTypeId || id == dataId || id == fontId || id == fontSizeId || ! colourKey.isNull())
    {
        juce::var parsed;

        if (id == dataId)
        {
            // A broken, too deep or oversized text merges nothing; the property keeps it for the
            // user to mend.
            const auto text = newValue.toString();

            if (newValue.isObject())
                parsed = newValue;
            else if (text.length() <= maxFloatingTileDataLength)
                parsed = SafeJson::parse (text);
        }

        // For "Data" the text must have given an object; the other ids need no parsing.
        if (id != dataId || parsed.getDynamicObject() != nullptr)
        {
            // A copy is changed and swapped in: the shown tile may be reading the current one.
            juce::var description;

            {
                const juce::SpinLock::ScopedLockType sl (descriptionLock);
                description = panelDescription;
            }

            // Only the levels written are copied: a script object may hold itself, so a copy of
            // every level might never end, and the shown tile writes into its nested layout
            // objects, which this thread must not read meanwhile.
            description = juce::var (shallowCopy (description.getDynamicObject()));

            auto* d = description.getDynamicObject();

            // Each id has its own place in the description: the type under "Type", the data's keys
            // side by side at the top level, colours inside "ColourData", and the font settings
            // under their own names. Setting itemColour, for instance, ends as
            // ColourData.itemColour1.
            if (id == contentTypeId)
            {
                d->setProperty (typeId, newValue.toString());
            }
            else if (id == dataId)
            {
                // Merged, not replaced: keys the new data does not mention keep their values.
                for (const auto& nv : parsed.getDynamicObject()->getProperties())
                    d->setProperty (nv.name, nv.value);
            }
            else if (! colourKey.isNull())
            {
                // The nested colour object is copied as well, because the tile may be reading the
                // one in use.
                auto* colours = shallowCopy (d->getProperty (colourDataId).getDynamicObject());
                colours->setProperty (colourKey, newValue);
                d->setProperty (colourDataId, colours);
            }
            else
            {
                d->setProperty (id, newValue);
            }

            {
                const juce::SpinLock::ScopedLockType sl (descriptionLock);
                // The former description goes with the local variable, after the lock is released.
                std::swap (description, panelDescription);
            }
        }
    }

    ScriptComponent::changeProperty (id, newValue, notify);
}

juce::var ScriptingApi::Content::ScriptFloatingTile::getContentData()
{
    const juce::SpinLock::ScopedLockType sl (descriptionLock);

    // Made at the first request, so a caller gets an object and not void, and later calls return
    // the same one until it is replaced.
    if (panelDescription.isVoid() || panelDescription.isUndefined())
        panelDescription = juce::var (new juce::DynamicObject());

    return panelDescription;
}

void ScriptingApi::Content::ScriptFloatingTile::setContentData (const juce::var& newData)
{
    juce::var previous (newData);

    {
        const juce::SpinLock::ScopedLockType sl (descriptionLock);
        // Replaces the whole description, where setting the "Data" property merges into it.
        std::swap (previous, panelDescription);
    }

    // Without an object there is no type to announce.
    if (! newData.isObject())
        return;

    // Through the empty text, so that the listeners hear the type even when it is the current one.
    setScriptObjectProperty ("ContentType", "", juce::dontSendNotification);
    // Stored past changeProperty, which would write the type into the description again; that
    // already has it from newData.
    setScriptObjectProperty ("ContentType", newData["Type"].toString(), juce::sendNotification);
}

} // namespace tovel
