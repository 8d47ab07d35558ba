#pragma once

#include "core/events/TovelEvent.h"
#include "scripting/api/ConstScriptingObject.h"

namespace tovel::ScriptingObjects
{

/** The script object "MessageHolder": one event owned by value, which a script fills (with
    Message.store or its setters), keeps beyond the callback and sends later as a copy
    (Synth.addMessageFromHolder). It never reaches the engine.

    [thread of the script that holds it] No lock; nothing allocates but dump().
*/
class ScriptingMessageHolder : public ConstScriptingObject
{
public:
    /** [scripting thread] May allocate. The event starts all zero (type Empty). */
    explicit ScriptingMessageHolder (Processor* p);

    juce::Identifier getObjectName() const override { return "MessageHolder"; }
    juce::String getValueText() const override { return dump(); }

    void setMessage (const TovelEvent& e) noexcept { event = e; }
    const TovelEvent& getMessageCopy() const noexcept { return event; }

    /** The text of the last refused call. */
    const juce::String& getLastRefusal() const noexcept { return lastRefusal; }

    int getNoteNumber() const { return event.getNoteNumber(); }
    int getVelocity() const { return event.getVelocity(); }
    int getControllerNumber() const { return event.getControllerNumber(); }
    int getControllerValue() const { return event.getControllerValue(); }
    int getChannel() const { return event.getChannel(); }
    int getEventId() const { return event.getEventId(); }
    int getGain() const { return event.getGain(); }
    int getTransposeAmount() const { return event.getTransposeAmount(); }
    int getCoarseDetune() const { return event.getCoarseDetune(); }
    int getFineDetune() const { return event.getFineDetune(); }
    int getTimestamp() const { return event.getTimeStamp(); }
    bool isNoteOn() const { return event.isNoteOn(); }
    bool isNoteOff() const { return event.isNoteOff(); }
    bool isController() const { return event.isController(); }

    void setNoteNumber (int n);
    void setVelocity (int v) { event.setVelocity (v & 0xff); }
    void setControllerNumber (int n) { event.setNumber (n & 0xff); }
    void setControllerValue (int v) { event.setValue (v & 0xff); }
    void setChannel (int c) { event.setChannel (c & 0xff); }
    void setGain (int decibels) { event.setGain (juce::jlimit (-100, 36, decibels)); }
    void setTransposeAmount (int t) { event.setTransposeAmount ((int8_t) (t & 0xff)); }
    void setCoarseDetune (int semitones) { event.setCoarseDetune ((int8_t) (semitones & 0xff)); }
    void setFineDetune (int cents) { event.setFineDetune ((int8_t) (cents & 0xff)); }
    void setTimestamp (int t) { event.setTimeStamp (t); }
    void ignoreEvent (bool shouldBeIgnored) { event.setIgnored (shouldBeIgnored); }

    /** 0 .. 13; anything else is refused ("Unknown Type: " + value) and keeps the type. */
    void setType (int type);

    /** "Type: <name>, Channel: c, Number: n, Value: v, EventId: id, Timestamp: t, ". May allocate. */
    juce::String dump() const;

private:
    TovelEvent event;
    juce::String lastRefusal;

    JUCE_DECLARE_NON_COPYABLE (ScriptingMessageHolder)
};

} // namespace tovel::ScriptingObjects
