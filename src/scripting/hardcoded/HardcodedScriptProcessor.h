#pragma once

#include "core/factories/ModulePlaceholder.h"
#include "core/midi/MidiProcessor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <bitset>

namespace tovel
{

class ModulatorSynth;

/** The base of the MIDI processors whose callbacks are compiled functions instead of script text
    (legato, controller swapper, release trigger, arpeggiator and the others).

    It owns a Content whose controls are the processor's attributes, dispatches each event to the
    compiled callbacks and replays every control through onControl after a restore. The note,
    controller and timer callbacks run on the audio thread and must not allocate; onControl runs
    on whichever thread changed the control, so what it hands to the audio thread is atomic.

    The event helpers (addNoteOn, noteOffByEventId, makeArtificial, addMessage) act on the
    owner's future-event buffer and the event id table at once, so they may only be called from
    the audio-thread callbacks.
*/
class HardcodedScriptProcessor : public MidiProcessor,
                                 public ProcessorWithScriptingContent
{
public:
    /** [message or loading thread] ownerSynth (may be null) is the sound generator the
        processor belongs to; the registry also hands it over with setOwnerSynth. May allocate. */
    HardcodedScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~HardcodedScriptProcessor() override;

    juce::Colour getColour() const override { return juce::Colour (0xffc65638); }

    //==============================================================================
    /** The controls are the attributes. */
    float getAttribute (int index) const override { return getControlValue (index); }
    void setInternalAttribute (int index, float newValue) override { applyControlValue (index, newValue); }
    float getDefaultValue (int index) const override;
    juce::Identifier getParameterId (int index) const override { return getContentParameterIdentifier (index); }
    int getNumAttributes() const override { return getScriptingContent()->getNumComponents(); }

    /** The module state with the control values ("Content"). */
    juce::ValueTree exportAsValueTree() const override;

    /** The module state, then onInit again, then the control values (a state without them
        gives the default values), then onControl for every control in index order. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** [any thread] onControl (component, value); a thrown text is swallowed. */
    void controlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& value) override;

    //==============================================================================
    /** [audio thread] Clears the ignored flag and runs the event's callback. No allocation. */
    void processEvent (TovelEvent& e) override;

    /** Keys pressed, as the callbacks saw them (an all-notes-off empties the set). */
    int getNumPressedKeys() const noexcept { return numPressedKeys; }

protected:
    //==============================================================================
    /** [message or loading thread] Creates the controls; the constructor of each type and every
        restore run it, inside the content's creation window. */
    virtual void onInit() {}
    virtual void onNoteOn() {}
    virtual void onNoteOff() {}
    virtual void onController() {}
    virtual void onTimer (int offset) { juce::ignoreUnused (offset); }
    virtual void onControl (ScriptingApi::Content::ScriptComponent* component, const juce::var& value) { juce::ignoreUnused (component, value); }
    virtual void onAllNotesOff() {}

    /** Opens the content, runs onInit and closes it again. Each type calls it at the end of its
        own constructor (its members exist by then). */
    void runOnInit();

    //==============================================================================
    // Helpers for the callbacks on the audio thread.

    /** The event being processed (null outside processEvent). */
    TovelEvent* getCurrentEvent() const noexcept { return currentEvent; }

    /** Marks the current event so sound generators skip it. */
    void ignoreEvent (bool shouldBeIgnored) noexcept;

    /** The current event's controller number: 128 for pitch bend, 129 for aftertouch. */
    int getControllerNumber() const noexcept;

    /** Turns the current note-on into an artificial one with a new id; returns the id. */
    int makeArtificial() noexcept;

    /** An artificial note-on at the current event's timestamp plus timestamp; its id, or -1
        for a channel, note or velocity out of range (nothing is played). */
    int addNoteOn (int channel, int noteNumber, int velocity, int timestamp) noexcept;

    /** Ends the artificial note-on with that id at the current event's timestamp plus
        delaySamples (negative counts as 0). */
    void noteOffByEventId (int eventId, int delaySamples = 0) noexcept;

    /** Adds a copy of the note-on as an artificial note-on with a new id. */
    void addNoteOnCopy (const TovelEvent& noteOn) noexcept;

    /** The uptime in seconds at the current event (its offset in the block included). */
    double getUptimeAtEvent() const noexcept;

    /** The content the callbacks build their controls in. */
    ScriptingApi::Content& content() const noexcept { return *getScriptingContent(); }

    /** The control's value as a number (0 without a control). */
    static double valueOf (const ScriptingApi::Content::ScriptComponent* c);

private:
    TovelEvent* currentEvent = nullptr;
    std::bitset<128> keysDown;
    int numPressedKeys = 0;
};

/** The base of the hard-coded processors that are not built yet. */
using HardcodedScriptPlaceholder = ModulePlaceholder<HardcodedScriptProcessor>;

} // namespace tovel
