/*
 * Carries out the calls a script makes on its sound generator: playing and ending notes, sending
 * controllers and fades, running a timer, tracking pressed keys and finding or changing modules.
 * Event calls check their arguments, build an event timed from the one being processed and pass it
 * through a single gateway, which applies it at once on the audio thread and queues it from any
 * other thread. Module calls search the tree or one chain and wrap what they find in a script
 * handle, which is empty when nothing was found. A call that can't be carried out usually records
 * a refusal text and returns a neutral value, so the script goes on running. The MIDI processor
 * and the owner synth may both be null, and each group of methods checks the one it needs.
 */
#include "scripting/api/ScriptingApiSynth.h"

#include "core/controller/MainController.h"
#include "core/effects/EffectProcessor.h"
#include "core/midi/MidiProcessor.h"
#include "core/modulation/Modulation.h"
#include "core/modulation/Modulator.h"
#include "core/processors/Chain.h"
#include "core/processors/ProcessorIterator.h"
#include "core/processors/RoutableProcessor.h"
#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "resources/AudioSampleProcessor.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptedMidiPlayer.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "scripting/api/ScriptingModuleHandles.h"
#include "scripting/api/ScriptingSlotHandles.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tools/RealtimeContext.h"
#include "tools/RegexTools.h"
#include "tv_modules/effects/SlotFX.h"

#include <cmath>
#include <limits>

namespace tovel
{

namespace
{
/** A timestamp sum from script numbers: saturated, never an overflow (the event clamps it to
    its own range afterwards). */
int addTimeStamps (juce::int64 a, juce::int64 b) noexcept
{
    // Both operands are 64 bits wide, so adding two int values can't wrap before the limit is
    // applied: 2147483647 + 1 comes out as 2147483647 and not as a negative time.
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), a + b);
}

using Request = JavascriptMidiProcessor::ScriptEventRequest;
} // namespace

ScriptingApi::Synth::Synth (Processor* p, JavascriptMidiProcessor* mp, ModulatorSynth* o)
    : ConstScriptingObject (p, 0), midiProcessor (mp), owner (o), moduleHandler (o, p)
{
    // The digit in each addMethod call is the number of script arguments and has to match the
    // wrapped method: playNote takes a note and a velocity, hence addMethod2. The string is the
    // name scripts call it by.
    addMethod2 ("playNote", wrap<&Synth::playNote>);
    addMethod4 ("playNoteWithStartOffset", wrap<&Synth::playNoteWithStartOffset>);
    addMethod4 ("addNoteOn", wrap<&Synth::addNoteOn>);
    addMethod1 ("noteOff", wrap<&Synth::noteOff>);
    addMethod3 ("addNoteOff", wrap<&Synth::addNoteOff>);
    addMethod1 ("noteOffByEventId", wrap<&Synth::noteOffByEventId>);
    addMethod2 ("noteOffDelayedByEventId", wrap<&Synth::noteOffDelayedByEventId>);
    addMethod4 ("addController", wrap<&Synth::addController>);
    addMethod2 ("sendController", wrap<&Synth::sendController>);
    addMethod2 ("sendControllerToChildSynths", wrap<&Synth::sendControllerToChildSynths>);
    addMethod4 ("addPitchFade", wrap<&Synth::addPitchFade>);
    addMethod3 ("addVolumeFade", wrap<&Synth::addVolumeFade>);
    addMethod1 ("addMessageFromHolder", wrap<&Synth::addMessageFromHolder>);
    addMethod1 ("startTimer", wrap<&Synth::startTimer>);
    addMethod0 ("stopTimer", wrap<&Synth::stopTimer>);
    addMethod0 ("isTimerRunning", wrap<&Synth::isTimerRunning>);
    addMethod0 ("getTimerInterval", wrap<&Synth::getTimerInterval>);
    addMethod1 ("deferCallbacks", wrap<&Synth::deferCallbacks>);
    addMethod0 ("getNumPressedKeys", wrap<&Synth::getNumPressedKeys>);
    addMethod0 ("isLegatoInterval", wrap<&Synth::isLegatoInterval>);
    addMethod0 ("isSustainPedalDown", wrap<&Synth::isSustainPedalDown>);
    addMethod1 ("isKeyDown", wrap<&Synth::isKeyDown>);
    addMethod2 ("setVoiceGainValue", wrap<&Synth::setVoiceGainValue>);
    addMethod2 ("setVoicePitchValue", wrap<&Synth::setVoicePitchValue>);
    addMethod1 ("setShouldKillRetriggeredNote", wrap<&Synth::setShouldKillRetriggeredNote>);
    addMethod1 ("addToFront", wrap<&Synth::addToFront>);
    addMethod1 ("setClockSpeed", wrap<&Synth::setClockSpeed>);

    addMethod1 ("getModulator", wrap<&Synth::getModulator>);
    addMethod1 ("getEffect", wrap<&Synth::getEffect>);
    addMethod1 ("getMidiProcessor", wrap<&Synth::getMidiProcessor>);
    addMethod1 ("getChildSynth", wrap<&Synth::getChildSynth>);
    addMethod1 ("getSampler", wrap<&Synth::getSampler>);
    addMethod1 ("getSlotFX", wrap<&Synth::getSlotFX>);
    addMethod1 ("getTableProcessor", wrap<&Synth::getTableProcessor>);
    addMethod1 ("getAudioSampleProcessor", wrap<&Synth::getAudioSampleProcessor>);
    addMethod1 ("getRoutingMatrix", wrap<&Synth::getRoutingMatrix>);
    addMethod1 ("getMidiPlayer", wrap<&Synth::getMidiPlayer>);
    addMethod1 ("getChildSynthByIndex", wrap<&Synth::getChildSynthByIndex>);
    addMethod0 ("getNumChildSynths", wrap<&Synth::getNumChildSynths>);
    addMethod1 ("getIdList", wrap<&Synth::getIdList>);
    addMethod1 ("getAllModulators", wrap<&Synth::getAllModulators>);
    addMethod1 ("getAllEffects", wrap<&Synth::getAllEffects>);
    addMethod2 ("getModulatorIndex", wrap<&Synth::getModulatorIndex>);
    addMethod3 ("addModulator", wrap<&Synth::addModulator>);
    addMethod3 ("addEffect", wrap<&Synth::addEffect>);
    addMethod1 ("removeEffect", wrap<&Synth::removeEffect>);
    addMethod1 ("removeModulator", wrap<&Synth::removeModulator>);
    addMethod2 ("setAttribute", wrap<&Synth::setAttribute>);
    addMethod1 ("getAttribute", wrap<&Synth::getAttribute>);
    addMethod4 ("setModulatorAttribute", wrap<&Synth::setModulatorAttribute>);
    addMethod2 ("setMacroControl", wrap<&Synth::setMacroControl>);
}

// Stores the pointer and not a copy, so the text must outlive the call; string literals do. The
// result is always false, which lets a bool method return it directly and lets others write
// "return refuse (...), -1", where the comma drops the false and returns the second value.
bool ScriptingApi::Synth::refuse (const char* text)
{
    lastRefusal = text;
    lastRefusalIsMissingNote = false;
    return false;
}

// Keeps only the number, because the text contains the id and could not be a literal.
// getLastRefusal builds the sentence when it is asked for, so nothing is allocated here. The flag
// decides which of the two kinds of refusal is the current one, so both setters have to write it.
void ScriptingApi::Synth::refuseMissingNote (int eventId) noexcept
{
    lastRefusal = nullptr;
    lastMissingNoteId = eventId;
    lastRefusalIsMissingNote = true;
}

juce::String ScriptingApi::Synth::getLastRefusal() const
{
    if (lastRefusalIsMissingNote)
        return "NoteOn with ID" + juce::String (lastMissingNoteId) + " wasn't found";

    // A null pointer means nothing has been refused yet and gives an empty string.
    return lastRefusal != nullptr ? juce::String (lastRefusal) : juce::String();
}

// The script's "now" is the time of the event in hand. Without a processor or a current event it
// is 0, and times given by the script then stand as they are.
int ScriptingApi::Synth::getCurrentTimestamp() const noexcept
{
    if (midiProcessor != nullptr)
        if (const auto* e = midiProcessor->getCurrentEvent())
            return e->getTimeStamp();

    return 0;
}

// Needs a midiProcessor: callers check for null before they come here.
int ScriptingApi::Synth::getAudioRelativeTimestamp (int timestamp) const noexcept
{
    auto* mc = midiProcessor->getMainController();

    // The block being rendered is already part of the timestamp the script means.
    if (ApiHelpers::ModuleHandler::isOnAudioThread (mc))
    {
        // Before the first engine block the prepared size stands in for it.
        const int blockLength = mc->getCurrentBlockSize() > 0 ? mc->getCurrentBlockSize() : midiProcessor->getLargestBlockSize();
        // With a block of 512 and a current event at 100, a script time of 1000 becomes 488 and
        // ends up at 588. A time of 300 lies inside the block, is held at 0 and ends up at 100,
        // never before the current event. Off the audio thread nothing is subtracted.
        timestamp = juce::jmax (0, timestamp - blockLength);
    }

    return addTimeStamps (timestamp, getCurrentTimestamp());
}

// The result depends on the thread. On the audio thread it is the real outcome of the request; on
// any other thread true only means that the request was queued. A refusal built on a false result
// can therefore come up on the audio thread only.
bool ScriptingApi::Synth::sendRequest (const Request& r)
{
    // On the audio thread the chain is ours already. Any other thread leaves the work to the
    // audio thread's next block: it neither waits for the audio lock (a block that finds it
    // taken goes silent) nor touches the id table or the future buffer the audio thread uses.
    if (ApiHelpers::ModuleHandler::isOnAudioThread (midiProcessor->getMainController()))
        return midiProcessor->applyScriptEventRequest (r);

    midiProcessor->queueScriptEventRequest (r);
    return true;
}

// Used for controllers, fades and other plain events. The result is dropped, so a caller that has
// to report a missing note must use sendRequest itself.
void ScriptingApi::Synth::addEvent (const TovelEvent& e)
{
    sendRequest ({ Request::Kind::add, e, 0 });
}

//==============================================================================
int ScriptingApi::Synth::addNoteOnInternal (int channel, int note, int velocity, int timestamp, int startOffset)
{
    // All checks come before an event id is reserved, so a refused note uses none up. Each refusal
    // returns -1, which addPitchFade and addVolumeFade refuse in turn if the script passes it on
    // unchecked.
    if (! TovelEvent::isValidChannel (channel))
        return refuse ("Channel must be between 1 and 16."), -1;
    if (! juce::isPositiveAndBelow (note, 128))
        return refuse ("Note number must be between 0 and 127"), -1;
    if (! juce::isPositiveAndBelow (velocity, 128))
        return refuse ("Velocity must be between 0 and 127"), -1;
    if (timestamp < 0)
        return refuse ("Timestamp must be >= 0"), -1;
    // Has to stay ahead of the event's construction below: both the timestamp and the id are
    // fetched through midiProcessor without another check.
    if (midiProcessor == nullptr)
        return refuse ("Only valid in MidiProcessors"), -1;
    if (startOffset > 65535 || startOffset < 0)
        return refuse ("Max start offset is 65536 (2^16)"), -1;

    TovelEvent e (TovelEvent::Type::NoteOn, channel, note, velocity);
    e.setTimeStamp (getAudioRelativeTimestamp (timestamp));
    // Marks the note as made by the script. handleNoteCounter skips such events, so notes a script
    // plays don't count as pressed keys.
    e.setArtificial();
    e.setStartOffset (startOffset);
    // The id is reserved here and not when the request is applied, so the script gets it back at
    // once even if the note is only queued, and can already name the note in a later note-off or
    // fade.
    e.setEventId (midiProcessor->getMainController()->getEventIdTable().reserveArtificialId());

    sendRequest ({ Request::Kind::addNoteOn, e, 0 });
    return e.getEventId();
}

int ScriptingApi::Synth::playNote (int note, int velocity)
{
    // In MIDI a note-on with velocity 0 stands for a note-off, so it is turned down before the
    // common path, whose own range check would accept 0.
    if (velocity == 0)
        return refuse ("A velocity of 0 is not valid!"), -1;

    return addNoteOnInternal (1, note, velocity, 0, 0);
}

int ScriptingApi::Synth::playNoteWithStartOffset (int channel, int note, int velocity, int startOffset)
{
    if (velocity == 0)
        return refuse ("A velocity of 0 is not valid!"), -1;

    return addNoteOnInternal (channel, note, velocity, 0, startOffset);
}

// The only one of the three note starters that takes a timestamp. It leaves the velocity to the
// common range check, which allows 0 to 127.
int ScriptingApi::Synth::addNoteOn (int channel, int note, int velocity, int timestamp)
{
    return addNoteOnInternal (channel, note, velocity, timestamp, 0);
}

void ScriptingApi::Synth::noteOff (int note)
{
    // Channel 1 matches the channel playNote uses, so the two work as a pair.
    addNoteOff (1, note, 0);
}

void ScriptingApi::Synth::addNoteOff (int channel, int note, int timestamp)
{
    if (! TovelEvent::isValidChannel (channel))
        return (void) refuse ("Channel must be between 1 and 16.");
    if (! juce::isPositiveAndBelow (note, 128))
        return (void) refuse ("Note number must be between 0 and 127");
    if (timestamp < 0)
        return (void) refuse ("Timestamp must be > 0");
    if (midiProcessor == nullptr)
        return;

    // The event gets no id: this request names its note by channel and number, whereas
    // noteOffByEventId names one particular note.
    TovelEvent e (TovelEvent::Type::NoteOff, channel, note, 127);
    // At least one sample is added, so a plain noteOff during an event at 100 is placed at 101 and
    // does not fall on the same sample as the event that caused it.
    e.setTimeStamp (addTimeStamps (juce::jmax (1, timestamp), getCurrentTimestamp()));
    e.setArtificial();
    sendRequest ({ Request::Kind::addNoteOff, e, 0 });
}

void ScriptingApi::Synth::noteOffByEventId (int eventId)
{
    noteOffDelayedByEventId (eventId, 0);
}

void ScriptingApi::Synth::noteOffDelayedByEventId (int eventId, int timestamp)
{
    if (midiProcessor == nullptr)
        return (void) refuse ("Can't call this outside of MIDI script processors");

    // Off the audio thread the table is asked in the next block, too late to refuse here.
    TovelEvent end;
    // The event is only a carrier for the id and the time. Its id field has 16 bits, so the low 16
    // bits of the script's number are used.
    end.setEventId ((uint16_t) (eventId & 0xffff));
    end.setTimeStamp (getAudioRelativeTimestamp (timestamp));

    // The request carries two times: the event holds the one worked out above, and the last value
    // is the script's own figure, unchanged. The refusal names the id as the script passed it,
    // before it was cut to 16 bits.
    if (! sendRequest ({ Request::Kind::endNote, end, timestamp }))
        refuseMissingNote (eventId);
}

void ScriptingApi::Synth::addController (int channel, int number, int value, int timestamp)
{
    if (! TovelEvent::isValidChannel (channel))
        return (void) refuse ("Channel must be between 1 and 16.");
    if (! juce::isPositiveAndBelow (number, 128))
        return (void) refuse ("CC number must be between 0 and 127");
    if (! juce::isPositiveAndBelow (value, 128))
        return (void) refuse ("CC Value must be between 0 and 127");
    if (timestamp < 0)
        return (void) refuse ("Timestamp must be > 0");
    if (midiProcessor == nullptr)
        return;

    TovelEvent e (TovelEvent::Type::Controller, channel, number, value);
    // The script's time counts from the current event: 50 during an event at 100 gives 150.
    e.setTimeStamp (addTimeStamps (timestamp, getCurrentTimestamp()));
    e.setArtificial();
    addEvent (e);
}

void ScriptingApi::Synth::sendControllerToChildSynths (int number, int value)
{
    if (midiProcessor == nullptr)
        return (void) refuse ("Only valid in MidiProcessors");
    if (number < 1)
        return (void) refuse ("CC number must be positive");
    if (value < 0)
        return (void) refuse ("CC value must be positive");

    TovelEvent e;

    // Number 129 selects the pitch wheel, and its value is handed over whole. Any other number
    // makes a controller event that keeps just the low 8 bits of number and value, so a value of
    // 300 would arrive as 44.
    if (number == 129)
    {
        e = TovelEvent (TovelEvent::Type::PitchBend, 1, 0, 0);
        e.setPitchWheelValue (value);
    }
    else
    {
        e = TovelEvent (TovelEvent::Type::Controller, 1, number & 0xff, value & 0xff);
    }

    e.setTimeStamp (getCurrentTimestamp());
    addEvent (e);
}

// Does the checks and the fields both fades share. It writes to e only after every check has
// passed, so on false the caller still holds an empty event and has to return without sending it.
bool ScriptingApi::Synth::makeFadeEvent (TovelEvent::Type type, int eventId, int fadeTimeMs, TovelEvent& e)
{
    if (midiProcessor == nullptr)
        return refuse ("Only valid in MidiProcessors");
    // Catches 0 and also the -1 that a refused note-on returns, before the cast to 16 bits could
    // turn -1 into 65535, which looks like a proper id.
    if (eventId < 1)
        return refuse ("Event ID must be positive");
    if (fadeTimeMs < 0)
        return refuse ("Fade time must be positive");

    e = TovelEvent (type, 1, 0, 0);
    e.setEventId ((uint16_t) eventId);
    // The fade time in milliseconds travels in the pitch wheel field; for these two event types
    // that field is not a wheel position.
    e.setPitchWheelValue (fadeTimeMs);
    e.setTimeStamp (getCurrentTimestamp());
    e.setArtificial();
    return true;
}

void ScriptingApi::Synth::addPitchFade (int eventId, int fadeTimeMs, int targetCoarsePitch, int targetFinePitch)
{
    TovelEvent e;

    if (! makeFadeEvent (TovelEvent::Type::PitchFade, eventId, fadeTimeMs, e))
        return;

    // Masking and casting keeps the sign: -12 becomes 244 and then -12 again. Targets from -128 to
    // 127 come through unchanged, and larger ones wrap round.
    e.setCoarseDetune ((int8_t) (targetCoarsePitch & 0xff));
    e.setFineDetune ((int8_t) (targetFinePitch & 0xff));
    addEvent (e);
}

void ScriptingApi::Synth::addVolumeFade (int eventId, int fadeTimeMs, int targetVolume)
{
    TovelEvent e;

    if (! makeFadeEvent (TovelEvent::Type::VolumeFade, eventId, fadeTimeMs, e))
        return;

    // The value is first cut to a signed byte and then limited: -100 becomes 156 and then -100
    // again, while 40 is lowered to 36.
    e.setGain (juce::jlimit (-100, 36, (int) (int8_t) (targetVolume & 0xff)));
    addEvent (e);

    // Only a target of exactly -100, the bottom of the gain range, also asks for the end of the
    // note. With any other target the fade is all that is sent.
    if (targetVolume != -100)
        return;

    // A fade of hours at a high rate is beyond any timestamp: the longest one stands in.
    const auto fadeSamples = juce::jmin ((double) TovelEvent::maxTimeStamp, (double) (fadeTimeMs / 1000) * midiProcessor->getSampleRate() + 1.0);

    TovelEvent end;
    end.setEventId ((uint16_t) eventId);
    end.setTimeStamp (addTimeStamps ((juce::int64) fadeSamples, getCurrentTimestamp()));

    // A second request after the fade, so the two can end differently: on the audio thread the
    // fade may have been sent although this one reports that the note wasn't found.
    if (! sendRequest ({ Request::Kind::endFadedNote, end, 0 }))
        refuseMissingNote (eventId);
}

// What comes back depends on the message: the new event id for a note-on, the timestamp for a
// note-off, and 0 for everything else and for each refusal.
int ScriptingApi::Synth::addMessageFromHolder (const juce::var& messageHolder)
{
    if (midiProcessor == nullptr)
        return refuse ("Only valid in MidiProcessors"), 0;

    // getObject gives null for a var that holds no object, and the cast gives null for an object
    // of another class, so one check covers both.
    auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (messageHolder.getObject());

    if (holder == nullptr)
        return refuse ("Not a message holder"), 0;

    // Works on a copy, so the mark and the id set below don't alter the script's holder. The
    // timestamp is used as the holder has it; the current event's time is not added.
    auto e = holder->getMessageCopy();

    if (e.isEmpty())
        return refuse ("Event is empty"), 0;

    e.setArtificial();

    if (e.isNoteOn())
    {
        // Every call reserves a new id, so adding the same holder twice makes two notes that can
        // be ended separately.
        e.setEventId (midiProcessor->getMainController()->getEventIdTable().reserveArtificialId());
        sendRequest ({ Request::Kind::addNoteOn, e, 0 });
        return e.getEventId();
    }

    if (e.isNoteOff())
    {
        sendRequest ({ Request::Kind::addNoteOff, e, 0 });
        return e.getTimeStamp();
    }

    addEvent (e);
    return 0;
}

//==============================================================================
void ScriptingApi::Synth::startTimer (double seconds)
{
    if (midiProcessor == nullptr)
        return (void) refuse ("Timers only work in MIDI processors!");

    auto* synth = midiProcessor->getOwnerSynth();

    // There are two kinds of timer. A deferred processor uses its own, set in milliseconds (0.25
    // becomes 250); otherwise the script borrows one of the synth's timer slots.
    if (midiProcessor->isDeferred())
    {
        // The script may hold a synth slot from before it was deferred. The slot is stopped and
        // forgotten first, or both timers would tick.
        if (synth != nullptr && midiProcessor->getTimerSlot() >= 0)
            synth->stopSynthTimer (midiProcessor->getTimerSlot());

        midiProcessor->setTimerSlot (-1);
        midiProcessor->startOwnTimer ((int) (seconds * 1000.0));
        return;
    }

    if (synth == nullptr)
        return;

    // A running timer that is started again keeps its slot. A new slot is asked for only when the
    // stored number is negative, so repeated calls don't use up the synth's slots.
    int slot = midiProcessor->getTimerSlot();

    if (slot < 0)
    {
        slot = synth->getFreeTimerSlot();

        if (slot < 0)
            return (void) refuse ("All 4 timers are used");

        midiProcessor->setTimerSlot (slot);
    }

    // Below the 8-sample grid's reach the slot stays idle; an interval it had already is kept
    // but never fires, so no burst of catch-up ticks follows.
    if (seconds < 0.004)
    {
        synth->setSynthTimer (slot, synth->getTimerInterval (slot), 0.0);
        return;
    }

    const double sr = synth->getSampleRate();
    // Counts the first tick from the current event. At 48000 Hz an event at sample 480 adds 0.01
    // s, so with an uptime of 10 s and an interval of 0.5 s the tick is due at 10.51 s. A sample
    // rate of 0 adds nothing, which avoids the division.
    const double offset = sr > 0.0 ? (double) getCurrentTimestamp() / sr : 0.0;
    synth->setSynthTimer (slot, seconds, midiProcessor->getMainController()->getUptime() + offset + seconds);
}

void ScriptingApi::Synth::stopTimer()
{
    if (midiProcessor == nullptr)
        return (void) refuse ("Timers only work in MIDI processors!");

    // Done in both modes, since a slot may remain from before the script was deferred. The slot
    // number is needed here, so it must not be cleared any earlier.
    if (auto* synth = midiProcessor->getOwnerSynth(); synth != nullptr && midiProcessor->getTimerSlot() >= 0)
        synth->stopSynthTimer (midiProcessor->getTimerSlot());

    if (midiProcessor->isDeferred())
        midiProcessor->stopOwnTimer();
    else
        midiProcessor->setTimerSlot (-1);
}

bool ScriptingApi::Synth::isTimerRunning() const
{
    if (midiProcessor == nullptr)
        return false;

    // No separate flag is kept: an interval other than 0 counts as running, in either mode.
    if (midiProcessor->isDeferred())
        return midiProcessor->getOwnTimerInterval() > 0;

    auto* synth = midiProcessor->getOwnerSynth();
    const int slot = midiProcessor->getTimerSlot();
    return synth != nullptr && slot >= 0 && synth->getTimerInterval (slot) != 0.0;
}

double ScriptingApi::Synth::getTimerInterval() const
{
    if (midiProcessor == nullptr)
        return 0.0;

    // The processor's own timer counts in milliseconds, so 250 is returned as 0.25. Scripts get
    // seconds in both modes, and 0.0 when there is no timer.
    if (midiProcessor->isDeferred())
        return midiProcessor->getOwnTimerInterval() / 1000.0;

    auto* synth = midiProcessor->getOwnerSynth();
    const int slot = midiProcessor->getTimerSlot();
    return (synth != nullptr && slot >= 0) ? synth->getTimerInterval (slot) : 0.0;
}

void ScriptingApi::Synth::deferCallbacks (bool makeAsynchronous)
{
    if (midiProcessor != nullptr)
        midiProcessor->deferCallbacks (makeAsynchronous);
}

void ScriptingApi::Synth::setVoiceGainValue (int voiceIndex, double gain)
{
    // An index past the last voice is ignored, while a negative one is raised to 0 and so reaches
    // the first voice.
    if (owner != nullptr && voiceIndex < owner->getNumVoices())
        if (auto* v = owner->getVoiceForIndex (juce::jmax (0, voiceIndex)))
            v->setScriptGainValue ((float) gain);
}

void ScriptingApi::Synth::setVoicePitchValue (int voiceIndex, double pitch)
{
    if (owner != nullptr && voiceIndex < owner->getNumVoices())
        if (auto* v = owner->getVoiceForIndex (juce::jmax (0, voiceIndex)))
            v->setScriptPitchValue ((double) (float) pitch);
}

void ScriptingApi::Synth::setShouldKillRetriggeredNote (bool shouldKill)
{
    if (owner != nullptr)
        owner->setShouldKillRetriggeredNote (shouldKill);
}

void ScriptingApi::Synth::addToFront (bool addToFrontInterface)
{
    if (midiProcessor != nullptr)
        midiProcessor->setFront (addToFrontInterface);
}

void ScriptingApi::Synth::setClockSpeed (int clockSpeed)
{
    // Accepts 0 and the powers of two up to 32. Any other number, such as 3, is refused and leaves
    // the clock speed as it was.
    switch (clockSpeed)
    {
        case 0:
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            if (owner != nullptr)
                owner->setClockSpeed (clockSpeed);
            return;
        default: refuse ("Unknown clockspeed. Use 1,2,4,8,16 or 32");
    }
}

//==============================================================================
void ScriptingApi::Synth::handleNoteCounter (const TovelEvent& e, bool isNoteOn) noexcept
{
    // The key state follows what is really played; notes made by scripts are left out, for their
    // note-offs as well as their note-ons.
    if (e.isArtificial())
        return;

    // The mask keeps the index between 0 and 127.
    const auto note = (size_t) (e.getNoteNumber() & 0x7f);

    if (isNoteOn)
    {
        // The counter counts note-ons and keyDown holds one bit per key: two note-ons in a row for
        // the same key raise the count by 2 but set a single bit.
        numPressedKeys.fetch_add (1);
        keyDown.set (note);
    }
    else
    {
        // Never below 0: a note-off whose note-on came before the script existed.
        int expected = numPressedKeys.load();

        // When the exchange fails, expected is reloaded with the present count and the new value
        // is worked out again, so a change made meanwhile on another thread isn't lost. A count of
        // 3 becomes 2, and 0 stays 0.
        while (! numPressedKeys.compare_exchange_weak (expected, juce::jmax (0, expected - 1)))
        {
        }

        keyDown.reset (note);
    }
}

// Clears both halves of the key state together, so the count and the bits still agree afterwards.
void ScriptingApi::Synth::clearKeyState() noexcept
{
    keyDown.reset();
    numPressedKeys.store (0);
}

//==============================================================================
namespace
{
/** The first module of kind T at or below root (root first) with the id, or null. */
template <class T>
Processor* findSynthModule (Processor* root, const juce::String& id)
{
    ProcessorIterator<T> iter (root);

    // T may be an interface that is not itself a Processor, so each hit is cast before its id is
    // read, and one that fails the cast is passed over. If two modules share an id, the first one
    // visited wins.
    while (auto* t = iter.getNext())
        if (auto* p = dynamic_cast<Processor*> (t); p != nullptr && p->getId() == id)
            return p;

    return nullptr;
}

/** Off the audio thread, the lock a chain's list changes under (an insertion on the loading
    thread takes it with the audio lock, which keeps the audio thread out). */
struct ScopedChainRead
{
    // A lock without a controller takes nothing.
    explicit ScopedChainRead (MainController* mc)
        : lock (mc != nullptr && ! ApiHelpers::ModuleHandler::isOnAudioThread (mc) ? mc : nullptr, LockHelpers::Type::IteratorLock)
    {
    }

    // Held for as long as the guard lives, so the guard has to be a named local variable that
    // covers every read of the chain's list.
    LockHelpers::ScopedEngineLock lock;
};

/** The module at the index of the chain's list, or null. */
Processor* moduleAt (Chain& chain, int index, MainController* mc)
{
    // The size check and the access share one guard. With a lock for each, a module could be
    // removed in between and the checked index would no longer be valid.
    const ScopedChainRead sl (mc);
    auto* handler = chain.getHandler();
    return juce::isPositiveAndBelow (index, handler->getNumProcessors()) ? handler->getProcessor (index) : nullptr;
}
} // namespace

// Records the refusal itself, so the getters only have to choose between searching and a null
// module.
bool ScriptingApi::Synth::checkOnInit (const char* refusal)
{
    if (ScriptingObjects::isRunningOnInit (getProcessor()))
        return true;

    refuse (refusal);
    return false;
}

// A handle is returned in every case, built on a null module when the call came outside onInit or
// no id matched. The getters below follow the same pattern.
juce::var ScriptingApi::Synth::getModulator (juce::String id)
{
    auto* m = checkOnInit ("Call of getModulator() outside of onInit callback") ? findSynthModule<Modulator> (owner, id) : nullptr;
    return juce::var (new ScriptingObjects::ScriptingModulator (getProcessor(), m));
}

juce::var ScriptingApi::Synth::getEffect (juce::String id)
{
    auto* m = checkOnInit ("Call of getEffect() outside of onInit callback") ? findSynthModule<EffectProcessor> (owner, id) : nullptr;
    return juce::var (new ScriptingObjects::ScriptingEffect (getProcessor(), m));
}

juce::var ScriptingApi::Synth::getMidiProcessor (juce::String id)
{
    // Tested before the search, which would otherwise be able to find the calling script's own
    // module, since that is a MIDI processor too.
    if (getProcessor() != nullptr && id == getProcessor()->getId())
    {
        refuse ("You can't get a reference to yourself!");
        return juce::var (new ScriptingObjects::ScriptingMidiProcessor (getProcessor(), nullptr));
    }

    auto* m = checkOnInit ("Call of getMidiProcessor() outside of onInit callback") ? findSynthModule<MidiProcessor> (owner, id) : nullptr;
    return juce::var (new ScriptingObjects::ScriptingMidiProcessor (getProcessor(), m));
}

juce::var ScriptingApi::Synth::getChildSynth (juce::String id)
{
    auto* m = checkOnInit ("Call of getChildSynth() outside of onInit callback") ? findSynthModule<ModulatorSynth> (owner, id) : nullptr;
    return juce::var (new ScriptingObjects::ScriptingSynth (getProcessor(), m));
}

juce::var ScriptingApi::Synth::getSampler (juce::String id)
{
    auto* m = checkOnInit ("Call of getScriptingAudioSampleProcessor() outside of onInit callback") ? findSynthModule<ModulatorSampler> (owner, id) : nullptr;
    return juce::var (new ScriptingApi::Sampler (getProcessor(), m));
}

juce::var ScriptingApi::Synth::getSlotFX (juce::String id)
{
    auto* m = checkOnInit ("Call of getScriptingAudioSampleProcessor() outside of onInit callback") ? findSynthModule<SlotFX> (owner, id) : nullptr;
    return juce::var (new ScriptingObjects::ScriptingSlotFX (getProcessor(), m));
}

juce::var ScriptingApi::Synth::getTableProcessor (juce::String id)
{
    auto* m = checkOnInit ("Call of getScriptingTableProcessor() outside of onInit callback") ? findSynthModule<LookupTableProcessor> (owner, id) : nullptr;
    return juce::var (new ScriptingObjects::ScriptingTableProcessor (getProcessor(), m));
}

juce::var ScriptingApi::Synth::getAudioSampleProcessor (juce::String id)
{
    // Has no onInit check, so this getter also searches when it is called from other callbacks.
    return juce::var (new ScriptingObjects::ScriptingAudioSampleProcessor (getProcessor(), findSynthModule<AudioSampleProcessor> (owner, id)));
}

juce::var ScriptingApi::Synth::getRoutingMatrix (juce::String id)
{
    // The search starts at the main synth chain and not at the owner, so modules outside this
    // script's own synth can be found as well.
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    Processor* m = nullptr;

    {
        const ScopedChainRead sl (mc);
        m = mc != nullptr ? findProcessorWithId (mc->getMainSynthChainProcessor(), id) : nullptr;
    }

    // The refusal is kept by pointer: the texts name the check without the id.
    if (m == nullptr)
        refuse ("The module was not found");
    else if (dynamic_cast<RoutableProcessor*> (m) == nullptr)
        refuse ("The module does not have a routing matrix");

    // A module that can't be routed is replaced by null, so the handle only ever gets a module
    // with a matrix. The cast of a null m is null too, which covers the case of an unknown id.
    return juce::var (new ScriptingObjects::ScriptRoutingMatrix (getProcessor(), dynamic_cast<RoutableProcessor*> (m) != nullptr ? m : nullptr));
}

juce::var ScriptingApi::Synth::getMidiPlayer (juce::String id)
{
    // The first module of any kind with the id, in the whole tree.
    auto* root = owner != nullptr ? owner->getMainController()->getMainSynthChain() : nullptr;
    auto* m = root != nullptr ? findProcessorWithId (root, id) : nullptr;
    auto* player = dynamic_cast<MidiPlayer*> (m);

    if (m == nullptr)
        refuse ("The MIDI player was not found");
    else if (player == nullptr)
        refuse ("The module is not a MIDI Player");

    return juce::var (new ScriptingObjects::ScriptedMidiPlayer (getProcessor(), player));
}

juce::var ScriptingApi::Synth::getChildSynthByIndex (int index)
{
    auto* chain = dynamic_cast<Chain*> (owner);
    Processor* child = nullptr;

    // An owner that isn't a chain and an index out of range both lead to an empty handle without a
    // refusal text; only a call outside onInit records one.
    if (checkOnInit ("Call of getChildSynth() outside of onInit callback") && chain != nullptr)
        child = moduleAt (*chain, index, owner->getMainController());

    return juce::var (new ScriptingObjects::ScriptingSynth (getProcessor(), child));
}

int ScriptingApi::Synth::getNumChildSynths()
{
    if (auto* chain = dynamic_cast<Chain*> (owner))
    {
        const ScopedChainRead sl (owner->getMainController());
        return chain->getHandler()->getNumProcessors();
    }

    refuse ("getNumChildSynths() can only be called on Chains!");
    // Tells an owner that isn't a chain apart from a chain with no children, which returns 0.
    return -1;
}

juce::var ScriptingApi::Synth::getIdList (juce::String typeName)
{
    // Outside onInit the script gets an undefined value, not an empty array, so it can tell this
    // from a search without matches.
    if (! ScriptingObjects::isRunningOnInit (getProcessor()))
        return {};

    juce::Array<juce::var> ids;
    ProcessorIterator<Processor> iter (owner);

    while (auto* p = iter.getNext())
        if (p != getProcessor() && p->getName() == typeName)
            ids.add (p->getId());

    return juce::var (ids);
}

// Covers the whole tree from the main synth chain and may be called at any time, whereas
// getAllEffects stays below the owner and answers during onInit only.
juce::var ScriptingApi::Synth::getAllModulators (juce::String regex)
{
    juce::Array<juce::var> handles;
    auto* root = owner != nullptr ? owner->getMainController()->getMainSynthChain() : nullptr;
    ProcessorIterator<Modulator> iter (root);

    while (auto* m = iter.getNext())
        if (RegexTools::matches (regex, m->getId()))
            handles.add (juce::var (new ScriptingObjects::ScriptingModulator (getProcessor(), m)));

    return juce::var (handles);
}

juce::var ScriptingApi::Synth::getAllEffects (juce::String regex)
{
    if (! ScriptingObjects::isRunningOnInit (getProcessor()))
        return {};

    juce::Array<juce::var> handles;
    ProcessorIterator<EffectProcessor> iter (owner);

    while (auto* e = iter.getNext())
        if (RegexTools::matches (regex, e->getId()))
            handles.add (juce::var (new ScriptingObjects::ScriptingEffect (getProcessor(), e)));

    return juce::var (handles);
}

// A result other than null also proves that owner is set. Callers rely on this when they use owner
// afterwards without a check of their own.
Chain* ScriptingApi::Synth::getChainForIndex (int chain)
{
    if (owner != nullptr && (chain == 1 || chain == 2))
        return chain == 1 ? owner->getGainChain() : owner->getPitchChain();

    refuse ("No valid chainType - 1= GainModulation, 2=PitchModulation");
    return nullptr;
}

int ScriptingApi::Synth::getModulatorIndex (int chain, juce::String id)
{
    auto* c = getChainForIndex (chain);

    if (c == nullptr)
        return -1;

    {
        // One guard spans the whole loop, so the list can't change between reading its size and
        // its entries. The index returned is a position in the list, the same kind
        // setModulatorAttribute expects, and holds only until the chain changes.
        const ScopedChainRead sl (owner->getMainController());

        for (int i = 0; i < c->getHandler()->getNumProcessors(); ++i)
            if (auto* p = c->getHandler()->getProcessor (i); p != nullptr && p->getId() == id)
                return i;
    }

    refuse ("Modulator was not found in the chain");
    return -1;
}

juce::var ScriptingApi::Synth::addModulator (int chain, juce::String type, juce::String id)
{
    auto* c = getChainForIndex (chain);

    // An invalid chain gives an undefined value; past this point the script gets a handle.
    if (c == nullptr)
        return {};

    return juce::var (new ScriptingObjects::ScriptingModulator (getProcessor(), moduleHandler.addModule (c, type, id, -1)));
}

juce::var ScriptingApi::Synth::addEffect (juce::String type, juce::String id, int index)
{
    if (owner == nullptr)
        return {};

    return juce::var (new ScriptingObjects::ScriptingEffect (getProcessor(), moduleHandler.addModule (owner->getEffectChain(), type, id, index)));
}

// Only an effect handle passes the cast: a modulator handle, or a var without an object, returns
// false. removeModulator is just as strict the other way round.
bool ScriptingApi::Synth::removeEffect (juce::var effect)
{
    auto* handle = dynamic_cast<ScriptingObjects::ScriptingEffect*> (effect.getObject());
    return handle != nullptr && moduleHandler.removeModule (handle->getModule());
}

bool ScriptingApi::Synth::removeModulator (juce::var modulator)
{
    auto* handle = dynamic_cast<ScriptingObjects::ScriptingModulator*> (modulator.getObject());
    return handle != nullptr && moduleHandler.removeModule (handle->getModule());
}

void ScriptingApi::Synth::setAttribute (int index, float value)
{
    // A sound generator stores its gain unchecked: a script's 0/0 would reach the audio.
    if (owner != nullptr && std::isfinite (value))
        owner->setAttribute (index, value, juce::sendNotification);
}

double ScriptingApi::Synth::getAttribute (int index)
{
    // Returns -1.0 without an owner, which a script can't tell from an attribute that really is
    // -1.
    return owner != nullptr ? (double) owner->getAttribute (index) : -1.0;
}

void ScriptingApi::Synth::setModulatorAttribute (int chain, int modulatorIndex, int attributeIndex, float value)
{
    // The intensities are stored unchecked: a script's 0/0 would reach the audio.
    if (owner == nullptr || ! std::isfinite (value))
        return;

    auto* c = getChainForIndex (chain);

    if (c == nullptr)
        return;

    auto* m = moduleAt (*c, modulatorIndex, owner->getMainController());

    if (m == nullptr)
        return (void) refuse ("No Modulator found in the chain at that index");

    // Two negative indices are set apart from the module's own attributes: -12 sets the intensity
    // and -13 the bypass state. On the pitch chain an intensity of 12 becomes 2.0 and -12 becomes
    // 0.5, while 24 would give 4.0 and is held at 2.0.
    if (attributeIndex == -12)
    {
        // Semitones on the pitch chain become a frequency ratio within an octave either way.
        if (chain == 2)
            value = juce::jlimit (0.5f, 2.0f, std::pow (2.0f, value / 12.0f));

        if (auto* mod = dynamic_cast<Modulation*> (m))
            mod->setIntensity (value);
    }
    else if (attributeIndex == -13)
    {
        // Only exactly 1 bypasses the modulator; any other value switches it on again.
        m->setBypassed (value == 1.0f, juce::dontSendNotification);
    }
    else
    {
        m->setAttribute (attributeIndex, value, juce::dontSendNotification);
    }

    // The bypass and attribute setters above are told not to notify, so this one message announces
    // the change whichever branch ran.
    m->sendChangeMessage();
}

void ScriptingApi::Synth::setMacroControl (int macroNumber, float value)
{
    auto* chain = dynamic_cast<ModulatorSynthChain*> (owner);

    if (chain == nullptr)
        return (void) refuse ("setMacroControl() can only be called on ModulatorSynthChains");

    if (macroNumber < 1 || macroNumber > 8)
        return (void) refuse ("macroIndex must be between 1 and 8!");

    if (! std::isfinite (value))
        return;

    // Scripts count macros from 1 to 8 and the chain from 0 to 7, so macro 8 is passed on as 7.
    chain->setMacroControl (macroNumber - 1, value, juce::sendNotification);
}

} // namespace tovel
