#pragma once

#include "core/events/TovelEvent.h"
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

#include <atomic>
#include <bitset>

namespace tovel
{

class JavascriptMidiProcessor;
class ModulatorSynth;

/** The script object "Synth": a script plays and ends its own notes, sends controllers and
    fades, runs its timer, reads which keys are held, and finds, adds and removes the modules
    below its sound generator (handles of ScriptingModuleHandles.h, through its module handler).

    Events a script makes are artificial (the controllers of sendController aside), get their
    ids from the engine's event id table and go into the future event buffer of the owner's MIDI
    processor chain, which releases them in the block they fall into. Argument and context errors
    are refused: the text is kept (getLastRefusal), the call has no effect and the script goes
    on.

    [thread of the script's callbacks] On the audio thread the event methods allocate nothing
    and take no lock. Called on any other thread they take no lock either: they queue the
    request for the audio thread's next block (JavascriptMidiProcessor::ScriptEventRequest),
    so a note-off by id that finds nothing is refused on the audio thread only.
*/
class ScriptingApi::Synth : public ConstScriptingObject
{
public:
    /** [scripting thread] processor: the script MIDI processor (null in other script
        processors); owner: the sound generator it belongs to (may be null). May allocate. */
    Synth (Processor* p, JavascriptMidiProcessor* midiProcessor, ModulatorSynth* owner);

    juce::Identifier getObjectName() const override { return "Synth"; }

    /** The text of the last refused call (empty when none was). May allocate: a refusal keeps
        only its parts, since it may happen on the audio thread. */
    juce::String getLastRefusal() const;

    //==============================================================================
    int playNote (int note, int velocity);
    int playNoteWithStartOffset (int channel, int note, int velocity, int startOffset);
    int addNoteOn (int channel, int note, int velocity, int timestamp);
    void noteOff (int note);
    void addNoteOff (int channel, int note, int timestamp);
    void noteOffByEventId (int eventId);
    void noteOffDelayedByEventId (int eventId, int timestamp);
    void addController (int channel, int number, int value, int timestamp);
    void sendController (int number, int value) { sendControllerToChildSynths (number, value); }
    void sendControllerToChildSynths (int number, int value);
    void addPitchFade (int eventId, int fadeTimeMs, int targetCoarsePitch, int targetFinePitch);
    void addVolumeFade (int eventId, int fadeTimeMs, int targetVolume);
    int addMessageFromHolder (const juce::var& messageHolder);

    void startTimer (double seconds);
    void stopTimer();
    bool isTimerRunning() const;
    double getTimerInterval() const;
    void deferCallbacks (bool makeAsynchronous);

    int getNumPressedKeys() const { return numPressedKeys.load(); }
    bool isLegatoInterval() const { return getNumPressedKeys() != 1; }
    bool isSustainPedalDown() const { return sustainState.load(); }
    bool isKeyDown (int note) const { return juce::isPositiveAndBelow (note, 128) && keyDown[(size_t) note]; }

    void setVoiceGainValue (int voiceIndex, double gain);
    void setVoicePitchValue (int voiceIndex, double pitch);
    void setShouldKillRetriggeredNote (bool shouldKill);
    void addToFront (bool addToFrontInterface);
    void setClockSpeed (int clockSpeed);

    //==============================================================================
    /** Module access. The getters by id search below the owner (the owner itself first) and are
        answered only during onInit; outside it they give a handle on nothing. Adders and
        removers go through the Synth's module handler and throw its script errors.
        [scripting thread] Getters allocate and take the iterator lock; the attribute setters
        only store. */
    juce::var getModulator (juce::String id);
    juce::var getEffect (juce::String id);
    juce::var getMidiProcessor (juce::String id);

    /** Any thread but the audio thread, not only in onInit: a "MidiPlayer" on the first module
        of the whole tree with the id, on nothing when that is no MIDI player. */
    juce::var getMidiPlayer (juce::String id);
    juce::var getChildSynth (juce::String id);
    juce::var getSampler (juce::String id);
    juce::var getSlotFX (juce::String id);
    juce::var getTableProcessor (juce::String id);

    /** Not onInit only. */
    juce::var getAudioSampleProcessor (juce::String id);

    /** Not onInit only: the first module of the whole tree with the id, when it has a matrix. */
    juce::var getRoutingMatrix (juce::String id);
    juce::var getChildSynthByIndex (int index);
    int getNumChildSynths();
    juce::var getIdList (juce::String typeName);
    juce::var getAllModulators (juce::String regex);
    juce::var getAllEffects (juce::String regex);
    int getModulatorIndex (int chain, juce::String id);
    juce::var addModulator (int chain, juce::String type, juce::String id);
    juce::var addEffect (juce::String type, juce::String id, int index);
    bool removeEffect (juce::var effect);
    bool removeModulator (juce::var modulator);
    void setAttribute (int index, float value);
    double getAttribute (int index);
    void setModulatorAttribute (int chain, int modulatorIndex, int attributeIndex, float value);
    void setMacroControl (int macroNumber, float value);

    //==============================================================================
    /** [callback thread] Key state before onNoteOn / onNoteOff; artificial events count not. */
    void handleNoteCounter (const TovelEvent& e, bool isNoteOn) noexcept;

    /** [callback thread] Sustain state from a controller 64 event (value above 64: down). */
    void setSustainPedal (bool isDown) noexcept { sustainState.store (isDown); }

    /** [callback thread] An AllNotesOff event: no key is held any more. */
    void clearKeyState() noexcept;

private:
    int addNoteOnInternal (int channel, int note, int velocity, int timestamp, int startOffset);

    /** The current event's timestamp (0 outside an event callback). */
    int getCurrentTimestamp() const noexcept;

    /** Timestamp minus the block being rendered (on the audio thread) plus the current one. */
    int getAudioRelativeTimestamp (int timestamp) const noexcept;

    /** Into the future event buffer of the owner's MIDI chain (see the class comment). */
    void addEvent (const TovelEvent& e);

    /** Carries the request out on the audio thread, else queues it for the next block; false
        when (on the audio thread) the note to end was not found. */
    bool sendRequest (const JavascriptMidiProcessor::ScriptEventRequest& r);

    /** Refuses the call with a text that lives for good (a literal: it is kept by pointer). */
    bool refuse (const char* text);

    /** Refuses a call for a note-on id that was not found. */
    void refuseMissingNote (int eventId) noexcept;

    /** The fade event both fade calls send, without its target; false (refused) for a call
        outside a MIDI processor, an id below 1 or a negative fade time. */
    bool makeFadeEvent (TovelEvent::Type type, int eventId, int fadeTimeMs, TovelEvent& e);

    /** True during onInit; otherwise refuses the call with the text. */
    bool checkOnInit (const char* refusal);

    /** The owner's gain (1) or pitch (2) chain; null (refused) for any other number. */
    Chain* getChainForIndex (int chain);

    JavascriptMidiProcessor* midiProcessor;
    ModulatorSynth* owner;
    ApiHelpers::ModuleHandler moduleHandler;
    std::atomic<int> numPressedKeys { 0 };
    std::bitset<128> keyDown;
    std::atomic<bool> sustainState { false };
    const char* lastRefusal = nullptr;
    int lastMissingNoteId = 0;
    bool lastRefusalIsMissingNote = false;

    JUCE_DECLARE_NON_COPYABLE (Synth)
};

} // namespace tovel
