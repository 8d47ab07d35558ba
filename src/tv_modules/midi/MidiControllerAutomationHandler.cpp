#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "core/threading/LockFreeDispatcher.h"
#include "tv_modules/modulators/MPEModulator.h"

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
} // namespace

bool MidiControllerAutomationHandler::AutomationData::operator== (const AutomationData& other) const
{
    return processor.get() == other.processor.get() && attribute == other.attribute && macroIndex == other.macroIndex;
}

juce::ValueTree MidiControllerAutomationHandler::AutomationData::exportAsValueTree (int controllerNumber) const
{
    juce::ValueTree v ("Controller");
    auto* p = processor.get();

    v.setProperty ("Controller", controllerNumber, nullptr);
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

void MidiControllerAutomationHandler::AutomationData::restoreFromValueTree (MainController* mc, const juce::ValueTree& v)
{
    processor = findProcessorWithId (mc->getMainSynthChainProcessor(), v.getProperty ("Processor").toString());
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

    // A hostile tree must not build a range JUCE asserts on: keep end above start.
    const double safeEnd = end > start ? end : start + 1.0;
    const double safeFullEnd = fullEnd > fullStart ? fullEnd : fullStart + 1.0;

    parameterRange = juce::NormalisableRange<double> (start, safeEnd, juce::jmax (0.0, interval), skew > 0.0 ? skew : 1.0);
    fullRange = juce::NormalisableRange<double> (fullStart, safeFullEnd, juce::jmax (0.0, interval), skew > 0.0 ? skew : 1.0);
    used = true;
    inverted = v.getProperty ("Inverted", false);
}

//==============================================================================
MidiControllerAutomationHandler::MPEData::~MPEData() = default;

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

void MidiControllerAutomationHandler::MPEData::sendAsyncNotificationMessage (MPEModulator* m, EventType type)
{
    juce::WeakReference<Processor> modulator (m);

    mc->getLockFreeDispatcher().callOrQueue (this, [modulator, type] (Dispatchable* d) {
        auto* data = static_cast<MPEData*> (d);
        auto* mod = static_cast<MPEModulator*> (modulator.get());

        if (mod == nullptr && (type == ModulatorAdded || type == ModulatorRemoved))
            return SafeFunctionCall::OK;

        // The modulator that caused the change is not told about it.
        auto* self = dynamic_cast<Listener*> (mod);

        const juce::ScopedLock sl (data->listenerLock);

        for (const auto& r : data->listeners)
        {
            auto* l = r.get();

            if (l == nullptr || l == self)
                continue;

            switch (type)
            {
                case MpeModeChanged: l->mpeModeChanged (data->isMpeEnabled()); break;
                case ModulatorAdded: l->mpeModulatorAssigned (mod, true); break;
                case ModulatorRemoved: l->mpeModulatorAssigned (mod, false); break;
                case ModulatorAmountChanged: l->mpeModulatorAmountChanged (mod); break;
                default: break;
            }
        }

        return SafeFunctionCall::OK;
    });
}

juce::ValueTree MidiControllerAutomationHandler::MPEData::exportAsValueTree() const
{
    juce::ValueTree v ("MPEData");
    v.setProperty ("Enabled", isMpeEnabled(), nullptr);
    return v;
}

void MidiControllerAutomationHandler::MPEData::restoreFromValueTree (const juce::ValueTree& v)
{
    setMpeMode (v.getProperty ("Enabled", false));
}

//==============================================================================
MidiControllerAutomationHandler::MidiControllerAutomationHandler (MainController* m) : SafeChangeBroadcaster ("MIDI Automation"), mc (m)
{
    scratch.ensureSize (2048);
}

MidiControllerAutomationHandler::~MidiControllerAutomationHandler()
{
    juce::AsyncUpdater::cancelPendingUpdate();
}

void MidiControllerAutomationHandler::setUnlearnedEntry (Processor* p, int attributeIndex, juce::NormalisableRange<double> range, int macroIndex)
{
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    unlearnedData = AutomationData();
    unlearnedData.processor = p;
    unlearnedData.attribute = attributeIndex;
    unlearnedData.parameterRange = range;
    unlearnedData.fullRange = range;
    unlearnedData.macroIndex = macroIndex;
    learning.store (true);
}

void MidiControllerAutomationHandler::assignLearnedController (int controllerNumber)
{
    if (! juce::isPositiveAndBelow (controllerNumber, numControllers))
        return;

    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    lastLearnedController = controllerNumber;
    unlearnedData.used = true;

    auto& list = automationData[controllerNumber];

    if (! list.contains (unlearnedData))
        list.add (unlearnedData);

    unlearnedData = AutomationData();
    learning.store (false);
    anyUsed.store (true);
    triggerAsyncUpdate();
}

void MidiControllerAutomationHandler::handleParameterData (juce::MidiBuffer& b)
{
    if ((! anyUsed.load() && ! learning.load()) || b.isEmpty())
        return;

    scratch.clear();

    for (const auto metadata : b)
    {
        const auto m = metadata.getMessage();

        if (! m.isController())
        {
            scratch.addEvent (m, metadata.samplePosition);
            continue;
        }

        const int number = m.getControllerNumber();

        if (learning.load())
            assignLearnedController (number);

        bool consumed = false;

        for (auto& a : automationData[number])
        {
            auto* p = a.processor.get();

            if (! a.used || p == nullptr)
                continue;

            consumed = true;

            if (a.macroIndex != -1)
                continue; // macros are driven by the root container's macro controls

            double v = (double) m.getControllerValue() / 127.0;

            if (a.inverted)
                v = 1.0 - v;

            const auto value = (float) a.parameterRange.snapToLegalValue (a.parameterRange.convertFrom0to1 (v));

            if (value != a.lastValue)
            {
                p->setAttribute (a.attribute, value, juce::sendNotification);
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

void MidiControllerAutomationHandler::clear()
{
    for (auto& list : automationData)
        list.clearQuick();

    anyUsed.store (false);
}

juce::ValueTree MidiControllerAutomationHandler::exportAsValueTree() const
{
    juce::ValueTree v ("MidiAutomation");

    for (int i = 0; i < numControllers; ++i)
        for (const auto& a : automationData[i])
            if (a.used && a.processor.get() != nullptr)
                v.addChild (a.exportAsValueTree (i), -1, nullptr);

    return v;
}

void MidiControllerAutomationHandler::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType ("MidiAutomation"))
        return;

    clear();

    for (const auto& child : v)
    {
        const int controller = child.getProperty ("Controller", 1);

        if (! juce::isPositiveAndBelow (controller, numControllers))
            continue;

        AutomationData a;
        a.restoreFromValueTree (mc, child);

        // A hostile state must not point a binding at an attribute the module does not have.
        if (auto* p = a.processor.get())
            if (a.macroIndex == -1 && ! juce::isPositiveAndBelow (a.attribute, p->getNumAttributes()))
                continue;

        auto& list = automationData[controller];

        if (! list.contains (a))
            list.add (a);
    }

    refreshAnyUsedState();
    triggerAsyncUpdate();
    sendChangeMessage();
}

void MidiControllerAutomationHandler::refreshAnyUsedState()
{
    bool used = false;

    for (auto& list : automationData)
        for (auto& a : list)
            used = used || a.used;

    anyUsed.store (used);
}

void MidiControllerAutomationHandler::handleAsyncUpdate()
{
    sendSynchronousChangeMessage();
}

} // namespace tovel
