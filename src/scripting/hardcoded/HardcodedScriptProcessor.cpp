/*
 * Runs the compiled callbacks of a MIDI processor: processEvent publishes the event as the current
 * one, keeps the set of pressed keys up to date and then calls the callback for the event's type.
 * The helpers below work relative to that current event and register artificial note-ons in the
 * event id table, from which noteOffByEventId later takes them. Setup and restore share runOnInit,
 * and a restore then pushes the control values back through controlCallback. Text thrown by a
 * callback is caught at each of these entry points.
 */
#include "scripting/hardcoded/HardcodedScriptProcessor.h"

#include "core/controller/MainController.h"
#include "core/events/EventIdTable.h"
#include "core/threading/LockHelpers.h"

#include <optional>

namespace tovel
{

HardcodedScriptProcessor::HardcodedScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : MidiProcessor (mc, id)
{
    // The types' onInit may need the owner (the round-robin set-up of the controller-to-note
    // processor), and it runs before the registry hands the owner over.
    MidiProcessor::setOwnerSynth (ownerSynth);
}

HardcodedScriptProcessor::~HardcodedScriptProcessor()
{
    releaseHostParameters();
}

float HardcodedScriptProcessor::getDefaultValue (int index) const
{
    if (auto* c = getScriptingContent()->getComponentByIndex (index))
        return (float) c->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::defaultValue);

    return 0.0f;
}

juce::ValueTree HardcodedScriptProcessor::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    saveContent (v);
    return v;
}

void HardcodedScriptProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    // onInit resets what the callbacks keep on the audio thread: a host may restore while a
    // block runs, so on air the whole restore waits for that block and the next stays silent.
    std::optional<LockHelpers::ScopedEngineLock> audioLock;

    // The optional holds the lock until the method returns, so the state, onInit and the control
    // replay are all covered. A processor that is not live takes no lock.
    if (isLive())
        audioLock.emplace (getMainController(), LockHelpers::Type::AudioLock);

    MidiProcessor::restoreFromValueTree (v);
    // The controls must exist before restoreContent can give them their values.
    runOnInit();

    // Without saved values every control goes back to its default: an empty "Content" tree
    // resets each one.
    if (v.getChildWithName ("Content").isValid())
    {
        restoreContent (v);
    }
    else
    {
        juce::ValueTree withoutValues ("State");
        withoutValues.appendChild (juce::ValueTree ("Content"), nullptr);
        restoreContent (withoutValues);
    }

    auto& c = content();

    // onInit may have reset what the callbacks keep for themselves, so each control is replayed to
    // bring those copies back in line with the restored values.
    for (int i = 0; i < c.getNumComponents(); ++i)
        if (auto* component = c.getComponentByIndex (i))
            controlCallback (component, component->getValue());
}

void HardcodedScriptProcessor::controlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& value)
{
    if (component == nullptr)
        return;

    try
    {
        onControl (component, value);
    }
    catch (const juce::String&)
    {
        // A failing control callback changes nothing else.
    }
}

void HardcodedScriptProcessor::runOnInit()
{
    auto& c = content();
    c.setAllowGuiCreation (true);
    scriptRunning = true;

    try
    {
        onInit();
    }
    catch (const juce::String&)
    {
    }

    // Reached after a thrown text too, so the flag is cleared and the content closed even when
    // onInit stops halfway.
    scriptRunning = false;
    c.finishInitialisation();
}

//==============================================================================
void HardcodedScriptProcessor::processEvent (TovelEvent& e)
{
    // The setter puts the previous pointer back on every way out, a throw included, so no helper
    // keeps a pointer to a finished event.
    const juce::ScopedValueSetter<TovelEvent*> current (currentEvent, &e);
    e.setIgnored (false);

    try
    {
        switch (e.getType())
        {
            case TovelEvent::Type::NoteOn:
                // The bit guards the count: two note-ons for key 60 count once, and a note-off for
                // a key that is not marked leaves the count alone. Both are updated before the
                // callback, which therefore sees the new state.
                if (! keysDown[(size_t) (e.getNoteNumber() & 0x7f)])
                {
                    keysDown.set ((size_t) (e.getNoteNumber() & 0x7f));
                    ++numPressedKeys;
                }

                onNoteOn();
                break;

            case TovelEvent::Type::NoteOff:
                if (keysDown[(size_t) (e.getNoteNumber() & 0x7f)])
                {
                    keysDown.reset ((size_t) (e.getNoteNumber() & 0x7f));
                    --numPressedKeys;
                }

                onNoteOff();
                break;

            case TovelEvent::Type::Controller:
            case TovelEvent::Type::PitchBend:
            case TovelEvent::Type::Aftertouch: onController(); break;

            case TovelEvent::Type::AllNotesOff:
                keysDown.reset();
                numPressedKeys = 0;
                onAllNotesOff();
                break;

            case TovelEvent::Type::TimerEvent:
                // A timer event carries its slot in the channel field. Events of other slots pass
                // through untouched for their own processors; this one is used up here.
                if (e.getChannel() == getTimerSlot())
                {
                    onTimer (e.getTimeStamp() & 0x0FFFFFFF);
                    e.setIgnored (true);
                }
                break;

            default: break;
        }
    }
    catch (const juce::String&)
    {
        // A callback that gives up ends this event's handling and nothing else.
    }
}

//==============================================================================
void HardcodedScriptProcessor::ignoreEvent (bool shouldBeIgnored) noexcept
{
    if (currentEvent != nullptr)
        currentEvent->setIgnored (shouldBeIgnored);
}

int HardcodedScriptProcessor::getControllerNumber() const noexcept
{
    if (currentEvent == nullptr)
        return 0;

    if (currentEvent->isPitchWheel())
        return 128;

    if (currentEvent->isAftertouch())
        return 129;

    return currentEvent->getControllerNumber();
}

int HardcodedScriptProcessor::makeArtificial() noexcept
{
    if (currentEvent == nullptr)
        return 0;

    // Calling this again on the same event returns the id it already has, so no second entry is
    // made in the table.
    if (currentEvent->isArtificial() || ! currentEvent->isNoteOn())
        return currentEvent->getEventId();

    auto copy = *currentEvent;
    copy.setArtificial();
    getMainController()->getEventIdTable().addArtificialNoteOn (copy);
    *currentEvent = copy;
    return copy.getEventId();
}

int HardcodedScriptProcessor::addNoteOn (int channel, int noteNumber, int velocity, int timestamp) noexcept
{
    // Velocity 0 is in range here; a caller that wants it to mean silence must check first, as the
    // controller-to-note processor does.
    if (! TovelEvent::isValidChannel (channel) || ! juce::isPositiveAndBelow (noteNumber, 128) || ! juce::isPositiveAndBelow (velocity, 128) || timestamp < 0)
        return -1;

    TovelEvent e (TovelEvent::Type::NoteOn, channel, noteNumber, velocity);
    e.setTimeStamp (juce::jmin ((int) TovelEvent::maxTimeStamp, timestamp + (currentEvent != nullptr ? currentEvent->getTimeStamp() : 0)));
    e.setArtificial();
    // Registered before it is buffered, so the buffered event and the returned id agree with the
    // entry a later note-off looks up.
    getMainController()->getEventIdTable().addArtificialNoteOn (e);
    addEventToBuffer (e);
    return e.getEventId();
}

void HardcodedScriptProcessor::noteOffByEventId (int eventId, int delaySamples) noexcept
{
    const auto noteOn = getMainController()->getEventIdTable().takeArtificialNoteOn ((uint16_t) (eventId & 0xffff));

    // The lookup takes the entry out, so a second note-off for the same id ends here without
    // adding an event.
    if (noteOn.isEmpty())
        return;

    TovelEvent off (TovelEvent::Type::NoteOff, noteOn.getChannel(), noteOn.getNoteNumber(), 1);
    // The id and transposition come from the note-on, so the note-off refers to the same sounding
    // note.
    off.setEventId (noteOn.getEventId());
    off.setTransposeAmount (noteOn.getTransposeAmount());
    // Summed in 64 bits, so a very long delay is cut to the largest timestamp instead of
    // overflowing.
    const int64_t at = (int64_t) (currentEvent != nullptr ? currentEvent->getTimeStamp() : 0) + juce::jmax (0, delaySamples);
    off.setTimeStamp ((int) juce::jmin ((int64_t) TovelEvent::maxTimeStamp, at));
    off.setArtificial();
    addEventToBuffer (off);
}

void HardcodedScriptProcessor::addNoteOnCopy (const TovelEvent& noteOn) noexcept
{
    auto e = noteOn;
    e.setArtificial();
    // The source may have been ignored in its own callback; without this the copy would carry that
    // flag along. Its timestamp is kept, with no offset from the current event added.
    e.setIgnored (false);
    getMainController()->getEventIdTable().addArtificialNoteOn (e);
    addEventToBuffer (e);
}

double HardcodedScriptProcessor::getUptimeAtEvent() const noexcept
{
    double uptime = getMainController()->getUptime();

    // The offset is in samples: 441 at 44100 Hz adds 0.01 seconds. Without a valid sample rate the
    // plain uptime is returned, which avoids a division by zero.
    if (currentEvent != nullptr && getSampleRate() > 0.0)
        uptime += (double) (currentEvent->getTimeStamp() & 0x0FFFFFFF) / getSampleRate();

    return uptime;
}

double HardcodedScriptProcessor::valueOf (const ScriptingApi::Content::ScriptComponent* c)
{
    if (c == nullptr)
        return 0.0;

    const auto v = (double) c->getValue();
    // NaN and infinity become 0, so callers can convert or clamp the result as an ordinary number.
    return std::isfinite (v) ? v : 0.0;
}

} // namespace tovel
