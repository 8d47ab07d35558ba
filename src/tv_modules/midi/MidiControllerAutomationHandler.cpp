#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include "core/controller/MacroManager.h"
#include "core/controller/MainController.h"
#include "core/events/CustomKeyboardState.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "tools/RealtimeContext.h"
#include "tv_modules/modulators/MPEModulator.h"

#include <array>
#include <memory>
#include <set>
#include <tuple>

namespace tovel
{

namespace
{
bool containsLetter (const juce::String& s)
{
    for (auto c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;

    return false;
}

/** A range a hostile tree cannot make JUCE assert on: end above start, a positive skew. */
juce::NormalisableRange<double> makeSafeRange (double start, double end, double interval, double skew)
{
    return { start, end > start ? end : start + 1.0, juce::jmax (0.0, interval), skew > 0.0 ? skew : 1.0 };
}
} // namespace

//==============================================================================
bool MidiControllerAutomationHandler::AutomationData::operator== (const AutomationData& other) const
{
    return processor.get() == other.processor.get() && attribute == other.attribute;
}

juce::ValueTree MidiControllerAutomationHandler::AutomationData::exportAsValueTree() const
{
    juce::ValueTree v ("Controller");
    auto* p = processor.get();

    v.setProperty ("Controller", ccNumber, nullptr);
    v.setProperty ("Processor", p != nullptr ? p->getId() : juce::String(), nullptr);
    v.setProperty ("MacroIndex", macroIndex, nullptr);
    v.setProperty ("Start", parameterRange.start, nullptr);
    v.setProperty ("End", parameterRange.end, nullptr);
    v.setProperty ("FullStart", fullRange.start, nullptr);
    v.setProperty ("FullEnd", fullRange.end, nullptr);
    v.setProperty ("Skew", parameterRange.skew, nullptr);
    v.setProperty ("Interval", parameterRange.interval, nullptr);
    v.setProperty ("Attribute", p != nullptr ? p->getParameterId (attribute).toString() : juce::String (attribute), nullptr);
    v.setProperty ("Inverted", inverted, nullptr);
    return v;
}

void MidiControllerAutomationHandler::AutomationData::restoreFromValueTree (const juce::ValueTree& v)
{
    ccNumber = v.getProperty ("Controller", 1);
    processor = mc != nullptr ? findProcessorWithId (mc->getMainSynthChainProcessor(), v.getProperty ("Processor").toString()) : nullptr;
    macroIndex = v.getProperty ("MacroIndex", 0);

    const auto attributeText = v.getProperty ("Attribute", juce::String (attribute)).toString();

    if (containsLetter (attributeText))
    {
        if (auto* p = processor.get())
            for (int i = 0; i < p->getNumAttributes(); ++i)
                if (p->getParameterId (i).toString() == attributeText)
                {
                    attribute = i;
                    break;
                }
    }
    else
    {
        attribute = attributeText.getIntValue();
    }

    const double start = v.getProperty ("Start", 0.0);
    const double end = v.getProperty ("End", 1.0);
    const double skew = v.getProperty ("Skew", parameterRange.skew);
    const double interval = v.getProperty ("Interval", parameterRange.interval);
    const double fullStart = v.getProperty ("FullStart", start);
    const double fullEnd = v.getProperty ("FullEnd", end);

    parameterRange = makeSafeRange (start, end, interval, skew);
    fullRange = makeSafeRange (fullStart, fullEnd, interval, skew);
    used = true;
    inverted = v.getProperty ("Inverted", false);
}

//==============================================================================
void MidiControllerAutomationHandler::MPEData::Data::onProcessorDeleted (Processor* p)
{
    parent.removeConnectionOf (p, juce::sendNotification);
}

MidiControllerAutomationHandler::MPEData::MPEData (MainController* mc) : ControlledObject (mc) {}

MidiControllerAutomationHandler::MPEData::~MPEData()
{
    const juce::ScopedLock sl (connectionLock);

    for (auto& r : connections)
        if (auto* p = r.get())
            p->removeDeleteListener (&data);
}

void MidiControllerAutomationHandler::MPEData::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (const auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void MidiControllerAutomationHandler::MPEData::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        auto* existing = listeners.getReference (i).get();

        if (existing == nullptr || existing == l)
            listeners.remove (i);
    }
}

void MidiControllerAutomationHandler::MPEData::setEnabled (bool shouldBeEnabled)
{
    // Start a new mode from a neutral timbre and wheel on the master channel. Every state
    // restore sets the mode: ending the notes when it stays the same would lose the first block
    // a host plays after restoring.
    if (shouldBeEnabled != enabled.load())
    {
        auto& keyboard = getMainController()->getKeyboardState();
        keyboard.injectMessage (juce::MidiMessage::controllerEvent (1, 74, 64));
        keyboard.injectMessage (juce::MidiMessage::pitchWheel (1, 8192));
        getMainController()->allNotesOff();
    }

    enabled.store (shouldBeEnabled);

    const juce::ScopedLock sl (listenerLock);

    for (const auto& r : listeners)
        if (auto* l = r.get())
            l->onModeChanged (shouldBeEnabled);
}

void MidiControllerAutomationHandler::MPEData::clear()
{
    // Taken out under the lock, disconnected outside it: a host's state export reads the list
    // on the message thread while a restore runs on the loading thread.
    juce::Array<juce::WeakReference<Processor>> connected;

    {
        const juce::ScopedLock sl (connectionLock);
        connected.swapWith (connections);
    }

    for (auto& r : connected)
    {
        if (auto* p = r.get())
        {
            p->removeDeleteListener (&data);
            p->setBypassed (true, juce::dontSendNotification);
            p->sendChangeMessage();
        }
    }

    if (auto* root = getMainController()->getMainSynthChainProcessor())
    {
        ProcessorIterator<MPEModulator> iter (root);

        while (auto* m = iter.getNext())
            resetToDefaults (*m);
    }
}

void MidiControllerAutomationHandler::MPEData::reset()
{
    clear();
    enabled.store (false);
    sendAsyncNotificationMessage (nullptr, Clear);
}

void MidiControllerAutomationHandler::MPEData::connectModulator (MPEModulator* m, juce::NotificationType n)
{
    if (m == nullptr || isModulatorConnected (m))
        return;

    m->addDeleteListener (&data);

    {
        const juce::ScopedLock sl (connectionLock);
        connections.add (m);
    }

    // The modulator hears of its own connection at once, whether or not the others are told: a
    // restored modulator whose state said "Bypassed" must follow the connection.
    m->onMpeModulatorAssigned (m, true);

    if (n == juce::sendNotification)
        sendAsyncNotificationMessage (m, Add);
}

void MidiControllerAutomationHandler::MPEData::removeConnection (MPEModulator* m, juce::NotificationType n)
{
    removeConnectionOf (m, n);
}

void MidiControllerAutomationHandler::MPEData::removeConnectionOf (Processor* p, juce::NotificationType n)
{
    int index = -1;

    {
        const juce::ScopedLock sl (connectionLock);

        for (int i = 0; i < connections.size() && index == -1; ++i)
            if (connections.getReference (i).get() == p)
                index = i;

        if (index != -1 && p != nullptr)
            connections.remove (index);
    }

    if (index == -1 || p == nullptr)
    {
        notifyModulatorCountChanged();
        return;
    }

    p->removeDeleteListener (&data);

    if (n == juce::sendNotification)
        sendAsyncNotificationMessage (static_cast<MPEModulator*> (p), Remove);
}

bool MidiControllerAutomationHandler::MPEData::isModulatorConnected (const MPEModulator* m) const
{
    const juce::ScopedLock sl (connectionLock);

    for (const auto& r : connections)
        if (r.get() == m)
            return true;

    return false;
}

MPEModulator* MidiControllerAutomationHandler::MPEData::getModulator (int index) const
{
    const juce::ScopedLock sl (connectionLock);
    return juce::isPositiveAndBelow (index, connections.size()) ? static_cast<MPEModulator*> (connections.getReference (index).get()) : nullptr;
}

juce::StringArray MidiControllerAutomationHandler::MPEData::collectUnconnectedModulatorIds (bool readableNames) const
{
    juce::StringArray ids;
    auto* root = const_cast<MPEData*> (this)->getMainController()->getMainSynthChainProcessor();

    if (root == nullptr)
        return ids;

    ProcessorIterator<MPEModulator> iter (root);

    while (auto* m = iter.getNext())
        if (! isModulatorConnected (m))
            ids.add (readableNames ? getReadableName (m->getId()) : m->getId());

    return ids;
}

juce::String MidiControllerAutomationHandler::MPEData::getReadableName (const juce::String& id)
{
    const auto stripped = id.replace ("MPE", "");
    juce::String result;
    juce::juce_wchar previous = 0;

    for (auto c : stripped)
    {
        if (previous != 0 && juce::CharacterFunctions::isUpperCase (c) && ! juce::CharacterFunctions::isUpperCase (previous))
            result << ' ';

        result << juce::String::charToString (c);
        previous = c;
    }

    return result;
}

MPEModulator* MidiControllerAutomationHandler::MPEData::findMPEModulator (const juce::String& id) const
{
    auto* root = const_cast<MPEData*> (this)->getMainController()->getMainSynthChainProcessor();
    return root != nullptr ? dynamic_cast<MPEModulator*> (findProcessorWithId (root, id)) : nullptr;
}

void MidiControllerAutomationHandler::MPEData::resetToDefaults (MPEModulator& m)
{
    m.resetToDefault();
}

void MidiControllerAutomationHandler::MPEData::sendAsyncNotificationMessage (MPEModulator* m, EventType type)
{
    juce::WeakReference<Processor> modulator (m);

    getMainController()->getLockFreeDispatcher().callOrQueue (this, [modulator, type] (Dispatchable* d) {
        auto* mpe = static_cast<MPEData*> (d);
        auto* mod = static_cast<MPEModulator*> (modulator.get());

        if (mod == nullptr && (type == Add || type == Remove))
            return SafeFunctionCall::OK;

        // The modulator that caused the change is not told about it.
        auto* self = dynamic_cast<Listener*> (mod);

        const juce::ScopedLock sl (mpe->listenerLock);

        for (const auto& r : mpe->listeners)
        {
            auto* l = r.get();

            if (l == nullptr || l == self)
                continue;

            switch (type)
            {
                case Clear: l->onModeChanged (mpe->isMpeEnabled()); break;
                case Add: l->onModulatorAssigned (mod, true); break;
                case Remove: l->onModulatorAssigned (mod, false); break;
                case Reload: l->onDataReloaded(); break;
                default: break;
            }
        }

        return SafeFunctionCall::OK;
    });
}

void MidiControllerAutomationHandler::MPEData::notifyModulatorCountChanged()
{
    const juce::ScopedLock sl (listenerLock);

    for (const auto& r : listeners)
        if (auto* l = r.get())
            l->onModulatorCountChanged();
}

juce::ValueTree MidiControllerAutomationHandler::MPEData::exportAsValueTree() const
{
    juce::ValueTree v ("MPEData");
    v.setProperty ("Enabled", isMpeEnabled(), nullptr);

    juce::Array<juce::WeakReference<Processor>> connected;

    {
        const juce::ScopedLock sl (connectionLock);
        connected = connections;
    }

    for (const auto& r : connected)
    {
        auto* p = r.get();

        if (p == nullptr)
            continue;

        auto child = p->exportAsValueTree();

        // The editor state and the (empty) child processors are not part of the set-up.
        for (int i = 0; i < 2 && child.getNumChildren() > 0; ++i)
            child.removeChild (0, nullptr);

        child.removeProperty ("Type", nullptr);
        child.removeProperty ("Intensity", nullptr);
        v.addChild (child, -1, nullptr);
    }

    return v;
}

void MidiControllerAutomationHandler::MPEData::restoreFromValueTree (const juce::ValueTree& v)
{
    // Each restore hands its own copy to the loading thread: a second restore while the first
    // is still queued must not replace the tree the first one reads. A restore that runs at once
    // (audio stopped) may overtake queued ones: only the latest restore applies.
    const auto tree = v.createCopy();
    const auto generation = ++latestRestore;

    // A host often restores the state it saved while it plays (a project reload, an undo): a
    // set-up equal to the current one changes nothing, and handing it to the loading thread
    // silenced the engine for the blocks it waited, so the notes of the first block after the
    // restore were lost. It still makes the restores queued before it void.
    if (tree.isEquivalentTo (exportAsValueTree()))
        return;

    auto* mc = getMainController();
    auto* root = mc->getMainSynthChainProcessor();
    juce::WeakReference<Dispatchable> safeThis (this);

    mc->getKillStateHandler().deferToThread (
        root,
        [safeThis, tree, generation] (Processor*) {
            if (auto* d = static_cast<MPEData*> (safeThis.get()); d != nullptr && d->latestRestore.load() == generation)
                d->restoreOnLoadingThread (tree);

            return SafeFunctionCall::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

void MidiControllerAutomationHandler::MPEData::restoreOnLoadingThread (const juce::ValueTree& tree)
{
    clear();
    setEnabled (tree.getProperty ("Enabled", false));

    for (auto child : tree)
    {
        auto copy = child.createCopy();
        copy.setProperty ("Type", "MPEModulator", nullptr);
        copy.setProperty ("Intensity", 1.0, nullptr);
        copy.addChild (juce::ValueTree ("ChildProcessors"), -1, nullptr);

        if (auto* m = findMPEModulator (copy.getProperty ("ID").toString()))
        {
            m->restoreFromValueTree (copy);
            connectModulator (m, juce::dontSendNotification);
        }
    }

    sendAsyncNotificationMessage (nullptr, Reload);
}

//==============================================================================
MidiControllerAutomationHandler::MidiControllerAutomationHandler (MainController* m)
    : SafeChangeBroadcaster ("MIDI Automation"),
      mc (m),
      learnRecord (m)
{
    // The road a binding made on the audio thread tells the interface by.
    setPooledUpdater (mc->getGlobalUIUpdater());
    scratch.ensureSize (scratchBufferBytes);

    // The lists get no room up front: the one binding the audio thread can add (a learned
    // controller) gets its room when learning is armed, and the rest grow off the audio thread.
}

MidiControllerAutomationHandler::~MidiControllerAutomationHandler()
{
    juce::AsyncUpdater::cancelPendingUpdate();
}

void MidiControllerAutomationHandler::sendTableChange()
{
    // A binding the audio thread made reaches the interface on the pooled road.
    if (RealtimeContext::isActiveOnThisThread())
        postChange();
    else
        triggerAsyncUpdate();
}

void MidiControllerAutomationHandler::armLearning (Processor* p, int attributeIndex, juce::NormalisableRange<double> range, int macroIndex)
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    // The binding may be made on the audio thread: every list has room for it beforehand.
    for (auto& list : automationData)
        list.ensureStorageAllocated (list.size() + 1);

    learnRecord = AutomationData (mc);
    learnRecord.processor = p;
    learnRecord.attribute = attributeIndex;
    learnRecord.parameterRange = range;
    learnRecord.fullRange = range;
    learnRecord.macroIndex = macroIndex;
    learnRecord.used = true;
    learning.store (true);
}

void MidiControllerAutomationHandler::bindLearnedController (int controllerNumber)
{
    if (! juce::isPositiveAndBelow (controllerNumber, numControllers))
        return;

    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    learnRecord.ccNumber = controllerNumber;
    addRecord (controllerNumber, learnRecord);

    learnRecord = AutomationData (mc);
    learning.store (false);
    anyUsed.store (true);
    sendTableChange();
}

bool MidiControllerAutomationHandler::isLearningTarget (const Processor* p, int attributeIndex) const
{
    if (p == nullptr || ! learning.load())
        return false;

    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);
    return learnRecord.processor.get() == p && learnRecord.attribute == attributeIndex;
}

void MidiControllerAutomationHandler::cancelLearning()
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    learnRecord = AutomationData (mc);
    learning.store (false);
}

void MidiControllerAutomationHandler::addRecord (int controllerNumber, const AutomationData& a)
{
    auto& list = automationData[controllerNumber];

    if (! list.contains (a))
        list.add (a);
}

void MidiControllerAutomationHandler::processControllerMessages (juce::MidiBuffer& b)
{
    if ((! anyUsed.load() && ! learning.load()) || b.isEmpty())
        return;

    // The attributes set here tell the interface on the pooled road.
    const RealtimeContext::Scope realtime;
    scratch.clear();

    for (const auto metadata : b)
    {
        const auto m = metadata.getMessage();

        if (! m.isController())
        {
            scratch.addEvent (m, metadata.samplePosition);
            continue;
        }

        // The engine's door keeps data bytes below 128; a buffer that did not pass it is read
        // as safely: a number outside the table has no binding, a value outside 0..127 is the
        // nearest end.
        const int number = m.getControllerNumber();
        const int controllerValue = juce::jlimit (0, 127, m.getControllerValue());

        if (! juce::isPositiveAndBelow (number, numControllers))
        {
            scratch.addEvent (m, metadata.samplePosition);
            continue;
        }

        // The new binding already acts on the message that made it.
        if (learning.load())
            bindLearnedController (number);

        bool consumed = false;

        for (auto& a : automationData[number])
        {
            auto* p = a.processor.get();

            if (! a.used || p == nullptr)
                continue;

            consumed = true;

            if (a.macroIndex != -1)
            {
                // The change reaches the interface on the pooled road: a posted message or the
                // host's listener lock have no place on the audio thread.
                if (auto* chain = mc->getMacroManager().getMacroChain())
                {
                    chain->setMacroControl (a.macroIndex, (float) controllerValue, juce::dontSendNotification);
                    chain->postChange();
                }

                continue;
            }

            double v = juce::jlimit (0.0, 1.0, (double) controllerValue / 127.0);

            if (a.inverted)
                v = 1.0 - v;

            const auto value = (float) a.parameterRange.snapToLegalValue (a.parameterRange.convertFrom0to1 (v));

            // An unchanged controller does not set the attribute again.
            if (value != a.lastValue)
            {
                // Its listeners hear of it on the pooled road, as a macro's do.
                p->setAttribute (a.attribute, value, juce::dontSendNotification);
                p->postChange();
                a.lastValue = value;
            }
        }

        if (! consumed)
            scratch.addEvent (m, metadata.samplePosition);
    }

    // Refill the host's buffer from the scratch: it held at least as much before, so its storage
    // never grows here.
    b.clear();
    b.addEvents (scratch, 0, -1, 0);
}

//==============================================================================
MidiControllerAutomationHandler::AutomationData MidiControllerAutomationHandler::getDataFromIndex (int n) const
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock); // a bind adds on the audio thread

    if (n >= 0)
        for (const auto& list : automationData)
        {
            if (n < list.size())
                return list.getReference (n);

            n -= list.size();
        }

    return AutomationData (mc);
}

bool MidiControllerAutomationHandler::getParameterRangeFromIndex (int n, juce::NormalisableRange<double>& range) const
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock); // a bind adds on the audio thread

    if (n >= 0)
        for (const auto& list : automationData)
        {
            if (n < list.size())
            {
                range = list.getReference (n).parameterRange;
                return true;
            }

            n -= list.size();
        }

    return false;
}

bool MidiControllerAutomationHandler::setParameterRange (int n, const juce::NormalisableRange<double>& range)
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    if (n >= 0)
        for (auto& list : automationData)
        {
            if (n < list.size())
            {
                list.getReference (n).parameterRange = range;
                return true;
            }

            n -= list.size();
        }

    return false;
}

bool MidiControllerAutomationHandler::setParameterInverted (int n, bool shouldBeInverted)
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    if (n >= 0)
        for (auto& list : automationData)
        {
            if (n < list.size())
            {
                list.getReference (n).inverted = shouldBeInverted;
                return true;
            }

            n -= list.size();
        }

    return false;
}

int MidiControllerAutomationHandler::getMidiControllerNumber (const Processor* p, int attributeIndex) const
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock); // a bind adds on the audio thread

    for (int i = 0; i < numControllers; ++i)
        for (const auto& a : automationData[i])
            if (a.processor.get() == p && a.attribute == attributeIndex)
                return i;

    return -1;
}

void MidiControllerAutomationHandler::removeMidiControlledParameter (const Processor* p, int attributeIndex, juce::NotificationType n)
{
    {
        LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

        // A list less than half used gives storage back (the toolkit's array does so on removal).
        for (auto& list : automationData)
            for (int i = list.size(); --i >= 0;)
                if (list.getReference (i).processor.get() == p && list.getReference (i).attribute == attributeIndex)
                    list.remove (i);

        // That may take the room an armed learning keeps for the binding the audio thread adds.
        if (learning.load())
            for (auto& list : automationData)
                list.ensureStorageAllocated (list.size() + 1);
    }

    refreshAnyUsedState();

    if (n == juce::sendNotification)
        triggerAsyncUpdate();
}

void MidiControllerAutomationHandler::clear()
{
    // Under the audio lock: a block reads the lists while it runs.
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    for (auto& list : automationData)
        list.clearQuick();

    learnRecord = AutomationData (mc);
    learning.store (false);
    anyUsed.store (false);
}

void MidiControllerAutomationHandler::refreshAnyUsedState()
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    bool used = false;

    for (auto& list : automationData)
        for (auto& a : list)
            used = used || a.used;

    anyUsed.store (used);
}

juce::ValueTree MidiControllerAutomationHandler::exportAsValueTree() const
{
    juce::ValueTree v ("MidiAutomation");

    // Learning binds a controller on the audio thread, which adds to the table under this lock.
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    for (int i = 0; i < numControllers; ++i)
        for (const auto& a : automationData[i])
            if (a.used && a.processor.get() != nullptr)
            {
                auto child = a.exportAsValueTree();
                child.setProperty ("Controller", i, nullptr);
                v.addChild (child, -1, nullptr);
            }

    return v;
}

void MidiControllerAutomationHandler::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType ("MidiAutomation"))
        return;

    // The new table is built aside and swapped in under the audio lock, as a block may read the
    // old one meanwhile; the old lists go after the lock, on this thread.
    auto restored = std::make_unique<std::array<juce::Array<AutomationData>, numControllers>>();
    bool used = false;

    // The bindings already taken, for the duplicate check: a search of the list for each one
    // made a hostile table of a few hundred thousand bindings take the host minutes.
    std::set<std::tuple<int, const Processor*, int>> taken;

    for (const auto& child : v)
    {
        AutomationData a (mc);
        a.restoreFromValueTree (child);

        if (! juce::isPositiveAndBelow (a.ccNumber, numControllers))
            continue;

        // A hostile state must not point a binding at an attribute the module does not have.
        if (auto* p = a.processor.get())
            if (a.macroIndex == -1 && ! juce::isPositiveAndBelow (a.attribute, p->getNumAttributes()))
                continue;

        if (taken.emplace (a.ccNumber, a.processor.get(), a.attribute).second)
        {
            (*restored)[(size_t) a.ccNumber].add (a);
            used = used || a.used;
        }
    }

    {
        LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

        for (int i = 0; i < numControllers; ++i)
            automationData[i].swapWith ((*restored)[(size_t) i]);

        learnRecord = AutomationData (mc);
        learning.store (false);
        anyUsed.store (used);
    }

    triggerAsyncUpdate();
}

MidiControllerAutomationHandler::MPEData* MidiControllerAutomationHandler::findMPEData (MainController* mc)
{
    auto* handler = mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationService()) : nullptr;
    return handler != nullptr ? &handler->getMPEData() : nullptr;
}

void MidiControllerAutomationHandler::handleAsyncUpdate()
{
    sendSynchronousChangeMessage();
}

} // namespace tovel
