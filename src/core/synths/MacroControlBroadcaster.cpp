/*
 * Keeps a sound generator's macros and the parameter connections behind them, and turns a macro
 * value into attribute changes on the connected processors. A value enters through setMacroControl
 * or a macro's own setValue, is stored and then mapped through the range of each connection. The
 * macro list and the connection lists share macroLock: walking them takes the read side, editing
 * them the write side. Edits collect what they removed under that lock and notify the listeners
 * after releasing it, under the separate listenerLock. Saving and loading turn the same data into
 * a child of a value tree, and loading builds a full new set of macros before swapping it in.
 */
#include "core/synths/MacroControlBroadcaster.h"

#include "core/controller/MainController.h"
#include "core/synths/ModulatorSynthChain.h"
#include "tools/RealtimeContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tovel
{

namespace
{
// These names are the stored format: saving writes them and loading looks them up, so a changed
// name leaves existing trees unreadable.
const juce::Identifier macroControlsId ("macro_controls");
const juce::Identifier macroId ("macro");
const juce::Identifier controlledParameterId ("controlled_parameter");

// A copy of what listeners are told about a removed connection. It lets the connection leave its
// list under the write lock while the message goes out later. The processor pointer is not owned
// and is used only until the end of the call that collected it.
struct RemovedConnection
{
    int macroIndex;
    Processor* processor;
    int parameterIndex;
};

/** The first parameter index 0..n-1 of the processor whose identifier equals the name; -1 when
    none does. */
int findParameterIndexByName (const Processor& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumAttributes(); ++i)
        if (p.getParameterId (i).toString() == name)
            return i;

    return -1;
}
} // namespace

//==============================================================================
MacroControlBroadcaster::MacroControlledParameterData::MacroControlledParameterData (Processor* p,
                                                                                     const juce::String& id,
                                                                                     int index,
                                                                                     const juce::String& parameterName_,
                                                                                     juce::NormalisableRange<double> range,
                                                                                     bool readOnly_)
    : processorId (id),
      parameterIndex (index),
      parameterName (parameterName_),
      processor (p),
      parameterRange (range),
      macroRange (range),
      readOnly (readOnly_)
{
}

MacroControlBroadcaster::MacroControlledParameterData::~MacroControlledParameterData()
{
    // Cleared first, so weak references to this connection read null before its members are
    // destroyed.
    masterReference.clear();
}

// Maps 0..127 onto the macro range, which may be narrower than the parameter's own range. With a
// range of 0 to 10, a macro value of 63.5 gives 0.5 and thus 5; inverted, a macro value of 0 gives
// 10. Nothing is clamped here, so a value beyond 127 lands beyond the end of the range.
double MacroControlBroadcaster::MacroControlledParameterData::getParameterValueForMacroValue (float macroValue) const noexcept
{
    double normalised = (double) macroValue / 127.0;

    if (inverted)
        normalised = 1.0 - normalised;

    // A linear mapping: start + a * (end - start), whatever skew or interval the range carries.
    return macroRange.start + normalised * (macroRange.end - macroRange.start);
}

//==============================================================================
MacroControlBroadcaster::MacroControlData::MacroControlData (int index, MacroControlBroadcaster& owner)
    : broadcaster (owner),
      macroIndex (index),
      name ("Macro " + juce::String (index + 1))
{
}

MacroControlBroadcaster::MacroControlData::~MacroControlData()
{
    masterReference.clear();
}

// The entry for callers that do not hold macroLock. setMacroControl already holds it and therefore
// calls applyValue directly.
void MacroControlBroadcaster::MacroControlData::setValue (float newValue)
{
    SpinReadWriteLock::ScopedReadLock sl (broadcaster.macroLock, true);
    applyValue (newValue);
}

// Precondition: the caller holds macroLock for reading, because the loop walks the connection list
// that edits change under the write lock.
void MacroControlBroadcaster::MacroControlData::applyValue (float newValue)
{
    // Counted, so a parameter that would edit the connections here can tell it must wait.
    const ScopedValueApplication application (broadcaster);
    // Relaxed order is enough because readers need only the number itself; the lists are protected
    // by the lock, not by this store.
    currentValue.store (newValue, std::memory_order_relaxed);

    for (auto* connection : parameters)
    {
        const double x = connection->getParameterValueForMacroValue (newValue);

        // A connection can exist without a processor, for example after loading a tree whose
        // processor id was not found; it is skipped. Read-only connections send a notification
        // with the new value, the others set it silently. The read lock is still held during
        // setAttribute, so edits to the connections have to wait until it returns.
        if (auto* p = connection->getProcessor())
            p->setAttribute (connection->getParameter(), (float) x, connection->isReadOnly() ? juce::sendNotification : juce::dontSendNotification);
    }
}

// Appends without looking for an existing connection to the same parameter; addControlledParameter
// is the method that keeps a parameter on one macro. A null processor is accepted and stored with
// an empty id.
void MacroControlBroadcaster::MacroControlData::addParameter (Processor* p, int parameterIndex, const juce::String& parameterName, juce::NormalisableRange<double> range, bool readOnly)
{
    {
        SpinReadWriteLock::ScopedWriteLock sl (broadcaster.macroLock);
        parameters.add (new MacroControlledParameterData (p, p != nullptr ? p->getId() : juce::String(), parameterIndex, parameterName, range, readOnly));
    }

    broadcaster.sendMacroConnectionChangeMessage (macroIndex, p, parameterIndex, true);
}

void MacroControlBroadcaster::MacroControlData::removeParameter (const juce::String& parameterName, Processor* p)
{
    // Owns the connection beyond the lock, so the message below can still read its processor and
    // index, and it is deleted only when the method returns.
    std::unique_ptr<MacroControlledParameterData> removed;

    {
        SpinReadWriteLock::ScopedWriteLock sl (broadcaster.macroLock);

        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* connection = parameters.getUnchecked (i);

            // A null p matches the name on whichever processor comes first. Only the first match
            // goes: with two connections of the same name in the list, the second one stays.
            if (connection->getParameterName() == parameterName && (p == nullptr || connection->getProcessor() == p))
            {
                removed.reset (parameters.removeAndReturn (i));
                break;
            }
        }
    }

    if (removed != nullptr)
        broadcaster.sendMacroConnectionChangeMessage (macroIndex, removed->getProcessor(), removed->getParameter(), false);
}

void MacroControlBroadcaster::MacroControlData::removeParameter (int parameterIndexInList)
{
    std::unique_ptr<MacroControlledParameterData> removed;

    {
        SpinReadWriteLock::ScopedWriteLock sl (broadcaster.macroLock);

        // The range is checked inside the lock, since another thread may shorten the list before
        // the lock is taken. An index out of range removes nothing and sends no message.
        if (juce::isPositiveAndBelow (parameterIndexInList, parameters.size()))
            removed.reset (parameters.removeAndReturn (parameterIndexInList));
    }

    if (removed != nullptr)
        broadcaster.sendMacroConnectionChangeMessage (macroIndex, removed->getProcessor(), removed->getParameter(), false);
}

void MacroControlBroadcaster::MacroControlData::removeAllParametersWithProcessor (Processor* p)
{
    // Without this return, null would match every connection that has no processor.
    if (p == nullptr)
        return;

    std::vector<RemovedConnection> removed;

    {
        SpinReadWriteLock::ScopedWriteLock sl (broadcaster.macroLock);

        // Runs backwards so that a removal shifts only entries already visited. Inserting at the
        // front restores list order for the messages: matches at 0 and 2 are found as 2, 0 and
        // reported as 0, 2.
        for (int i = parameters.size(); --i >= 0;)
        {
            auto* connection = parameters.getUnchecked (i);

            if (connection->getProcessor() == p)
            {
                removed.insert (removed.begin(), { macroIndex, p, connection->getParameter() });
                parameters.remove (i);
            }
        }
    }

    // Outside the lock: listeners may look the macros up again.
    for (const auto& r : removed)
        broadcaster.sendMacroConnectionChangeMessage (r.macroIndex, r.processor, r.parameterIndex, false);
}

// Takes no lock itself, so the caller must hold macroLock while it searches and while it uses the
// returned connection.
MacroControlBroadcaster::MacroControlledParameterData* MacroControlBroadcaster::MacroControlData::findParameter (Processor* p, int parameterIndex) const noexcept
{
    for (auto* connection : parameters)
        if (connection->getProcessor() == p && connection->getParameter() == parameterIndex)
            return connection;

    return nullptr;
}

//==============================================================================
MacroControlBroadcaster::MacroControlBroadcaster (ModulatorSynthChain* owner) : ownerChain (owner)
{
    SpinReadWriteLock::ScopedWriteLock sl (macroLock);

    for (int i = 0; i < numMacros; ++i)
        macroControls.add (new MacroControlData (i, *this));
}

MacroControlBroadcaster::~MacroControlBroadcaster()
{
    // Comes before the macros go, so a queued callback from sendMacroConnectionChangeMessageForAll
    // finds null and returns without touching this object.
    masterReference.clear();

    SpinReadWriteLock::ScopedWriteLock sl (macroLock);
    macroControls.clear();
}

// The lock covers the lookup only. A returned pointer lasts until loading replaces the macros, so
// it should be fetched again rather than kept.
MacroControlBroadcaster::MacroControlData* MacroControlBroadcaster::getMacroControlData (int index)
{
    SpinReadWriteLock::ScopedReadLock sl (macroLock);
    return juce::isPositiveAndBelow (index, macroControls.size()) ? macroControls.getUnchecked (index) : nullptr;
}

const MacroControlBroadcaster::MacroControlData* MacroControlBroadcaster::getMacroControlData (int index) const
{
    return const_cast<MacroControlBroadcaster*> (this)->getMacroControlData (index);
}

void MacroControlBroadcaster::setMacroControl (int macroIndex, float newValue, juce::NotificationType notify)
{
    {
        // Held while the value is applied, so no connection is removed under the loop.
        SpinReadWriteLock::ScopedReadLock sl (macroLock, true);

        // Leaves before any message is sent, so an index out of range has no effect at all.
        if (! juce::isPositiveAndBelow (macroIndex, macroControls.size()))
            return;

        macroControls.getUnchecked (macroIndex)->applyValue (newValue);
    }

    // From the audio thread the change message takes the pooled road; the host's display update
    // (which locks the processor's listener list) waits for a change from another thread.
    if (notify == juce::sendNotificationAsync || notify == juce::sendNotification)
        ownerChain->sendChangeMessage();

    // Only sendNotification reaches the host; sendNotificationAsync stops at the change message
    // above. The cast yields null when the main controller is not an audio processor, and the
    // update is then skipped.
    if (notify == juce::sendNotification && ! RealtimeContext::isActiveOnThisThread())
        if (auto* plugin = dynamic_cast<juce::AudioProcessor*> (ownerChain->getMainController()))
            plugin->updateHostDisplay();
}

// Returns every macro to its constructed state: no connections, default name, value 0 and no
// controller (-1). The value is stored directly instead of applied, so the parameters that were
// connected keep their last values.
void MacroControlBroadcaster::resetMacros()
{
    std::vector<RemovedConnection> removed;

    {
        SpinReadWriteLock::ScopedWriteLock sl (macroLock);

        for (auto* macro : macroControls)
        {
            for (auto* connection : macro->parameters)
                removed.push_back ({ macro->macroIndex, connection->getProcessor(), connection->getParameter() });

            macro->parameters.clear();
            macro->name = "Macro " + juce::String (macro->macroIndex + 1);
            macro->currentValue.store (0.0f, std::memory_order_relaxed);
            macro->midiController = -1;
        }
    }

    // Outside the lock: listeners may look the macros up again.
    for (const auto& r : removed)
        sendMacroConnectionChangeMessage (r.macroIndex, r.processor, r.parameterIndex, false);

    ownerChain->sendChangeMessage();
}

// Moves a parameter to a macro: its connection is first taken from whichever macro holds it, the
// target included, then a new one is added. Both happen under one write lock, so no reader sees
// the parameter on two macros or, during a move, on none. An invalid index or unknown processor id
// changes nothing.
void MacroControlBroadcaster::addControlledParameter (int macroIndex, const juce::String& processorId, int parameterIndex, const juce::String& parameterName, juce::NormalisableRange<double> range)
{
    if (! juce::isPositiveAndBelow (macroIndex, numMacros) || ownerChain == nullptr)
        return;

    auto* p = findProcessorWithId (ownerChain, processorId);

    if (p == nullptr)
        return;

    std::vector<RemovedConnection> removed;
    // Takes ownership of the removed connections and is declared outside the lock's scope, so they
    // are deleted after the lock is released and the time spent holding it stays short.
    juce::OwnedArray<MacroControlledParameterData> deadConnections;

    {
        // Both edits under the write lock: the audio thread walks these lists when a learned
        // controller moves a macro.
        SpinReadWriteLock::ScopedWriteLock sl (macroLock);

        for (auto* macro : macroControls)
        {
            for (int i = macro->parameters.size(); --i >= 0;)
            {
                auto* connection = macro->parameters.getUnchecked (i);

                if (connection->getProcessor() == p && connection->getParameter() == parameterIndex)
                {
                    removed.insert (removed.begin(), { macro->macroIndex, p, parameterIndex });
                    deadConnections.add (macro->parameters.removeAndReturn (i));
                }
            }
        }

        // The unchecked access relies on macroControls holding exactly numMacros entries, which
        // the constructor sets up and loading preserves. Connections made here are read-only, so
        // applyValue notifies when it sets them.
        macroControls.getUnchecked (macroIndex)->parameters.add (new MacroControlledParameterData (p, p->getId(), parameterIndex, parameterName, range, true));
    }

    // Outside the lock: listeners may look the macros up again.
    for (const auto& r : removed)
        sendMacroConnectionChangeMessage (r.macroIndex, r.processor, r.parameterIndex, false);

    // Sent after the removals, so a listener that tracks one macro per parameter ends up with the
    // new one.
    sendMacroConnectionChangeMessage (macroIndex, p, parameterIndex, true);

    p->sendChangeMessage();
    ownerChain->sendChangeMessage();
}

void MacroControlBroadcaster::removeAllConnectionsOf (Processor* p)
{
    if (p == nullptr)
        return;

    std::vector<RemovedConnection> removed;
    juce::OwnedArray<MacroControlledParameterData> deadConnections;

    {
        SpinReadWriteLock::ScopedWriteLock sl (macroLock);

        // The index advances only when nothing was removed, because a removal moves the next entry
        // into the same slot. With matches at 1 and 2, removing 1 puts the second match at 1,
        // where the next pass finds it.
        for (auto* macro : macroControls)
            for (int i = 0; i < macro->parameters.size();)
            {
                auto* connection = macro->parameters.getUnchecked (i);

                if (connection->getProcessor() == p)
                {
                    removed.push_back ({ macro->macroIndex, p, connection->getParameter() });
                    deadConnections.add (macro->parameters.removeAndReturn (i));
                }
                else
                {
                    ++i;
                }
            }
    }

    // Outside the lock: listeners may look the macros up again.
    for (const auto& r : removed)
        sendMacroConnectionChangeMessage (r.macroIndex, r.processor, r.parameterIndex, false);
}

int MacroControlBroadcaster::findMacroIndexForParameter (const Processor* p, int parameterIndex) const
{
    SpinReadWriteLock::ScopedReadLock sl (macroLock);

    // The first macro in index order wins. The const_cast only fits findParameter's signature; the
    // processor is compared by address and not changed.
    for (auto* macro : macroControls)
        if (macro->findParameter (const_cast<Processor*> (p), parameterIndex) != nullptr)
            return macro->getMacroIndex();

    return -1;
}

bool MacroControlBroadcaster::isMacroConnectionReadOnly (const Processor* p, int parameterIndex) const
{
    SpinReadWriteLock::ScopedReadLock sl (macroLock);

    for (auto* macro : macroControls)
        if (auto* connection = macro->findParameter (const_cast<Processor*> (p), parameterIndex))
            return connection->isReadOnly();

    // True is also the answer when no macro is connected, so it does not prove that a connection
    // exists; findMacroIndexForParameter tells the two apart.
    return true;
}

bool MacroControlBroadcaster::isMacroConnectionReadOnly (int macroIndex, const Processor* p, const juce::String& parameterName) const
{
    SpinReadWriteLock::ScopedReadLock sl (macroLock);

    if (! juce::isPositiveAndBelow (macroIndex, macroControls.size()))
        return true;

    for (auto* connection : macroControls.getUnchecked (macroIndex)->parameters)
        if (connection->getProcessor() == p && connection->getParameterName() == parameterName)
            return connection->isReadOnly();

    return true;
}

//==============================================================================
void MacroControlBroadcaster::saveMacrosToValueTree (juce::ValueTree& v) const
{
    juce::XmlElement macroControlsXml (macroControlsId);

    {
        SpinReadWriteLock::ScopedReadLock sl (macroLock);

        for (auto* macro : macroControls)
        {
            auto* macroXml = macroControlsXml.createNewChildElement (macroId);
            macroXml->setAttribute ("name", macro->getMacroName());
            macroXml->setAttribute ("value", (double) macro->getCurrentValue());
            macroXml->setAttribute ("midi_cc", macro->getMidiController());

            for (auto* connection : macro->parameters)
            {
                // Connections without a processor are not written, so one whose processor was
                // missing at load time disappears with the next save.
                if (connection->getProcessor() == nullptr)
                    continue;

                auto* c = macroXml->createNewChildElement (controlledParameterId);
                c->setAttribute ("id", connection->getProcessorId());
                c->setAttribute ("parameter", connection->getParameter());
                c->setAttribute ("parameter_name", connection->getParameterName());
                // Only the ends of both ranges are stored. Skew and interval are lost, which does
                // not affect the macro mapping because it is linear.
                c->setAttribute ("min", connection->getParameterRange().start);
                c->setAttribute ("max", connection->getParameterRange().end);
                c->setAttribute ("low", connection->getMacroRange().start);
                c->setAttribute ("high", connection->getMacroRange().end);
                c->setAttribute ("inverted", connection->isInverted() ? 1 : 0);
                c->setAttribute ("readonly", connection->isReadOnly() ? 1 : 0);
            }
        }
    }

    v.addChild (juce::ValueTree::fromXml (macroControlsXml), -1, nullptr);
}

// Restores connections only from a tree with exactly numMacros children; otherwise the current
// macros stay. loadMacroValues is independent of that check and can still apply the values from a
// tree with another count.
void MacroControlBroadcaster::loadMacrosFromValueTree (const juce::ValueTree& v, bool loadMacroValues)
{
    auto macroControlsTree = v.getChildWithName (macroControlsId);

    if (macroControlsTree.isValid() && macroControlsTree.getNumChildren() == numMacros)
    {
        // Must come before the swap: it takes its snapshot from the current lists, and afterwards
        // the old connections are gone.
        sendMacroConnectionChangeMessageForAll (false);

        juce::OwnedArray<MacroControlData> newMacros;

        for (int i = 0; i < numMacros; ++i)
        {
            auto macroTree = macroControlsTree.getChild (i);
            // The new macros are not in macroControls yet, so they are filled without the write
            // lock. A macro's index comes from its position in the tree, not from its name.
            auto* macro = newMacros.add (new MacroControlData (i, *this));

            macro->name = macroTree.getProperty ("name").toString();
            // The connection list is still empty here, so this only stores the value. The loop
            // after the swap sends it to the parameters.
            macro->setValue ((float) (double) macroTree.getProperty ("value", 0.0));
            macro->midiController = (int) macroTree.getProperty ("midi_cc", -1);

            for (int j = 0; j < macroTree.getNumChildren(); ++j)
            {
                auto c = macroTree.getChild (j);

                const auto processorId = c.getProperty ("id").toString();
                int parameterIndex = (int) c.getProperty ("parameter", -1);
                const auto parameterName = c.getProperty ("parameter_name").toString();

                // The stored range of a hostile tree may be anything; NormalisableRange asserts on
                // an empty or reversed one, so it is built member by member.
                juce::NormalisableRange<double> parameterRange, macroRange;
                parameterRange.start = (double) c.getProperty ("min", 0.0);
                parameterRange.end = (double) c.getProperty ("max", 1.0);
                macroRange.start = (double) c.getProperty ("low", 0.0);
                macroRange.end = (double) c.getProperty ("high", 1.0);

                auto* p = ownerChain != nullptr ? findProcessorWithId (ownerChain, processorId) : nullptr;

                // The name takes precedence over the index, which keeps a connection on its
                // parameter when the processor's parameters were renumbered. If index 3 now
                // carries another name and the stored name sits at 5, 5 is used. If the name is
                // not found, the stored index stays.
                if (p != nullptr && p->getParameterId (parameterIndex).toString() != parameterName)
                {
                    const int byName = findParameterIndexByName (*p, parameterName);

                    if (byName != -1)
                        parameterIndex = byName;
                }

                // Created even when no processor was found; the connection then keeps the stored
                // id but has no effect in applyValue.
                auto* connection = new MacroControlledParameterData (p, processorId, parameterIndex, parameterName, parameterRange, (bool) c.getProperty ("readonly", true));
                connection->setMacroRange (macroRange);
                connection->setInverted ((bool) c.getProperty ("inverted", false));
                macro->parameters.add (connection);
            }
        }

        {
            SpinReadWriteLock::ScopedWriteLock sl (macroLock);
            macroControls.swapWith (newMacros);
        }

        // The old macros go after the lock, so no reader sees them die.
        newMacros.clear();

        sendMacroConnectionChangeMessageForAll (true);

        // Runs after the swap and without the lock held, since getMacroControlData and
        // setMacroControl each take it themselves.
        for (int i = 0; i < numMacros; ++i)
            if (auto* macro = getMacroControlData (i))
                setMacroControl (i, macro->getCurrentValue(), juce::sendNotification);
    }

    if (loadMacroValues)
        loadMacroValuesFromValueTree (v);
}

void MacroControlBroadcaster::loadMacroValuesFromValueTree (const juce::ValueTree& v)
{
    auto macroControlsTree = v.getChildWithName (macroControlsId);

    if (! macroControlsTree.isValid())
        return;

    // Accepts a tree of any size: with fewer children than numMacros the remaining macros keep
    // their values, and surplus children are ignored.
    const int numToLoad = juce::jmin (numMacros, macroControlsTree.getNumChildren());

    for (int i = 0; i < numToLoad; ++i)
        setMacroControl (i, (float) (double) macroControlsTree.getChild (i).getProperty ("value", 0.0), juce::sendNotification);
}

//==============================================================================
void MacroControlBroadcaster::addMacroConnectionListener (MacroConnectionListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // A listener added twice is stored once, so it hears each change once. The list holds weak
    // references and does not own its listeners.
    for (const auto& r : connectionListeners)
        if (r.get() == l)
            return;

    connectionListeners.add (l);
}

void MacroControlBroadcaster::removeMacroConnectionListener (MacroConnectionListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // Also drops entries whose listener has been deleted; the backward loop keeps the remaining
    // indices valid.
    for (int i = connectionListeners.size(); --i >= 0;)
        if (connectionListeners.getReference (i).get() == l || connectionListeners.getReference (i).get() == nullptr)
            connectionListeners.remove (i);
}

// Calls the listeners synchronously on the calling thread. listenerLock is held throughout, so a
// listener being removed on another thread waits there until the running callbacks are done.
void MacroControlBroadcaster::sendMacroConnectionChangeMessage (int macroIndex, Processor* p, int parameterIndex, bool wasAdded)
{
    const juce::ScopedLock sl (listenerLock);

    // The size is read again on each pass because a callback may change the list: the lock is
    // re-entrant on the same thread.
    for (int i = 0; i < connectionListeners.size(); ++i)
        if (auto* l = connectionListeners.getReference (i).get())
            l->onMacroConnectionChanged (macroIndex, p, parameterIndex, wasAdded);
}

// Copies all connections under the read lock and reports them later on the message thread. Later
// edits do not alter the copy, so a "removed" report describes the lists as they were at the time
// of this call.
void MacroControlBroadcaster::sendMacroConnectionChangeMessageForAll (bool wasAdded)
{
    struct Entry
    {
        int macroIndex;
        // Weak, unlike the pointer in RemovedConnection, because the processor may be deleted
        // before the message thread gets to the entry; such entries are skipped.
        juce::WeakReference<Processor> processor;
        int parameterIndex;
    };

    std::vector<Entry> entries;

    {
        SpinReadWriteLock::ScopedReadLock sl (macroLock);

        for (auto* macro : macroControls)
            for (auto* connection : macro->parameters)
                entries.push_back ({ macro->getMacroIndex(), connection->getProcessor(), connection->getParameter() });
    }

    if (entries.empty())
        return;

    juce::WeakReference<MacroControlBroadcaster> safeThis (this);

    juce::MessageManager::callAsync ([safeThis, entries = std::move (entries), wasAdded]() {
        auto* b = safeThis.get();

        if (b == nullptr)
            return;

        for (const auto& e : entries)
            if (auto* p = e.processor.get())
                b->sendMacroConnectionChangeMessage (e.macroIndex, p, e.parameterIndex, wasAdded);
    });
}

} // namespace tovel
