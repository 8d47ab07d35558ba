/*
 * Gives a script access to the event its callback is handling, through two pointers set before the
 * callback runs. The setters go through write() and the getters other than isArtificial() through
 * read(); without the pointer they need, these record a refusal text and return a default or
 * change nothing, so the script goes on. Integer arguments are masked or limited before they reach
 * the event. makeArtificial() swaps the event for an artificial copy and remembers note-on ids by
 * note number, which lets a later note-off take the id of its note-on.
 */
#include "scripting/api/ScriptingApiMessage.h"

#include "core/controller/MainController.h"
#include "scripting/api/ScriptingMessageHolder.h"

namespace tovel
{

ScriptingApi::Message::Message (Processor* p) : ConstScriptingObject (p, 0)
{
    // Scripts reach a method only under the name registered here, and the digit in addMethod0 or
    // addMethod1 is its number of arguments.
    addMethod0 ("getNoteNumber", wrap<&Message::getNoteNumber>);
    addMethod0 ("getVelocity", wrap<&Message::getVelocity>);
    addMethod0 ("getChannel", wrap<&Message::getChannel>);
    addMethod0 ("getEventId", wrap<&Message::getEventId>);
    addMethod0 ("getTimestamp", wrap<&Message::getTimestamp>);
    addMethod0 ("getStartOffset", wrap<&Message::getStartOffset>);
    addMethod0 ("getGain", wrap<&Message::getGain>);
    addMethod0 ("getTransposeAmount", wrap<&Message::getTransposeAmount>);
    addMethod0 ("getCoarseDetune", wrap<&Message::getCoarseDetune>);
    addMethod0 ("getFineDetune", wrap<&Message::getFineDetune>);
    addMethod0 ("getControllerNumber", wrap<&Message::getControllerNumber>);
    addMethod0 ("getControllerValue", wrap<&Message::getControllerValue>);
    addMethod0 ("isProgramChange", wrap<&Message::isProgramChange>);
    addMethod0 ("getProgramChangeNumber", wrap<&Message::getProgramChangeNumber>);
    addMethod0 ("isArtificial", wrap<&Message::isArtificial>);
    addMethod1 ("setNoteNumber", wrap<&Message::setNoteNumber>);
    addMethod1 ("setVelocity", wrap<&Message::setVelocity>);
    addMethod1 ("setControllerNumber", wrap<&Message::setControllerNumber>);
    addMethod1 ("setControllerValue", wrap<&Message::setControllerValue>);
    addMethod1 ("setChannel", wrap<&Message::setChannel>);
    addMethod1 ("setGain", wrap<&Message::setGain>);
    addMethod1 ("setTransposeAmount", wrap<&Message::setTransposeAmount>);
    addMethod1 ("setCoarseDetune", wrap<&Message::setCoarseDetune>);
    addMethod1 ("setFineDetune", wrap<&Message::setFineDetune>);
    addMethod1 ("setStartOffset", wrap<&Message::setStartOffset>);
    addMethod1 ("delayEvent", wrap<&Message::delayEvent>);
    addMethod1 ("ignoreEvent", wrap<&Message::ignoreEvent>);
    addMethod1 ("store", wrap<&Message::store>);
    addMethod0 ("makeArtificial", wrap<&Message::makeArtificial>);
}

// Builds a text such as "Call of setNoteNumber() outside of noteOn / noteOff callback" and
// overwrites the one before. It is const, with a mutable text, because the const read() reports
// through it as well.
void ScriptingApi::Message::refuse (const char* call, const char* context) const
{
    lastRefusal = juce::String ("Call of ") + call + " outside of " + context + " callback";
}

const TovelEvent* ScriptingApi::Message::read (const char* call) const
{
    if (readView == nullptr)
        refuse (call, "midi event");

    return readView;
}

TovelEvent* ScriptingApi::Message::write (const char* call, const char* context)
{
    if (writeView == nullptr)
        refuse (call, context);

    return writeView;
}

//==============================================================================
// Getters without an event refuse and give 0 (the script goes on).
#define VELMORA_MESSAGE_GETTER(name, expression)      \
    int ScriptingApi::Message::name() const           \
    {                                                 \
        const auto* e = read (#name "()");            \
        return e != nullptr ? (int) (expression) : 0; \
    }

// None of these getters looks at the event's type, so a script has to know which kind of event it
// is handling before it relies on the value.
VELMORA_MESSAGE_GETTER (getNoteNumber, e->getNoteNumber())
VELMORA_MESSAGE_GETTER (getVelocity, e->getVelocity())
VELMORA_MESSAGE_GETTER (getChannel, e->getChannel())
VELMORA_MESSAGE_GETTER (getEventId, e->getEventId())
VELMORA_MESSAGE_GETTER (getTimestamp, e->getTimeStamp())
VELMORA_MESSAGE_GETTER (getStartOffset, e->getStartOffset())
VELMORA_MESSAGE_GETTER (getGain, e->getGain())
VELMORA_MESSAGE_GETTER (getTransposeAmount, e->getTransposeAmount())
VELMORA_MESSAGE_GETTER (getCoarseDetune, e->getCoarseDetune())
VELMORA_MESSAGE_GETTER (getFineDetune, e->getFineDetune())

#undef VELMORA_MESSAGE_GETTER

juce::var ScriptingApi::Message::getControllerNumber() const
{
    if (const auto* e = read ("getControllerNumber()"))
    {
        // Pitch bend and aftertouch answer with 128 and 129, just above the MIDI controller
        // numbers 0 to 127, so a script can tell all three kinds apart by one number. Other event
        // types give undefined.
        switch (e->getType())
        {
            case TovelEvent::Type::Controller: return e->getControllerNumber();
            case TovelEvent::Type::PitchBend: return 128;
            case TovelEvent::Type::Aftertouch: return 129;
            default: break;
        }
    }

    return juce::var::undefined();
}

juce::var ScriptingApi::Message::getControllerValue() const
{
    if (const auto* e = read ("getControllerValue()"))
    {
        // Accepts the same three types as getControllerNumber(). Undefined, unlike 0, cannot be
        // mistaken for a real controller value.
        switch (e->getType())
        {
            case TovelEvent::Type::Controller:
            case TovelEvent::Type::Aftertouch: return e->getControllerValue();
            case TovelEvent::Type::PitchBend: return e->getPitchWheelValue();
            default: break;
        }
    }

    return juce::var::undefined();
}

bool ScriptingApi::Message::isProgramChange() const
{
    const auto* e = read ("isProgramChange()");
    return e != nullptr && e->isProgramChange();
}

int ScriptingApi::Message::getProgramChangeNumber() const
{
    const auto* e = read ("getProgramChangeNumber()");
    // 0 is a valid MIDI program number, so -1 stands for both a missing event and an event of
    // another type.
    return (e != nullptr && e->isProgramChange()) ? e->getNumber() : -1;
}

bool ScriptingApi::Message::isArtificial() const
{
    // Asks the view directly instead of through read(): without an event the answer is false and
    // no refusal is recorded.
    return readView != nullptr && readView->isArtificial();
}

//==============================================================================
void ScriptingApi::Message::setNoteNumber (int n)
{
    if (auto* e = write ("setNoteNumber()"))
    {
        // A writable event is not enough here: one that is neither note-on nor note-off is refused
        // and left unchanged.
        if (! e->isNoteOnOrOff())
        {
            refuse ("setNoteNumber()", "noteOn / noteOff");
            return;
        }

        // Takes the low eight bits first, then limits them to 127: 60 stays 60, 200 gives 127, 256
        // gives 0, and -1 (low bits 255) gives 127.
        const int lowBits = n & 0xff;
        e->setNoteNumber (lowBits >= 128 ? 127 : lowBits);
    }
}

void ScriptingApi::Message::setVelocity (int v)
{
    // The mask wraps round instead of limiting: 300 becomes 44 and -1 becomes 255. The controller
    // and channel setters below do the same.
    if (auto* e = write ("setVelocity()"))
        e->setVelocity (v & 0xff);
}

void ScriptingApi::Message::setControllerNumber (int n)
{
    if (auto* e = write ("setControllerNumber()"))
        e->setNumber (n & 0xff);
}

void ScriptingApi::Message::setControllerValue (int v)
{
    if (auto* e = write ("setControllerValue()"))
        e->setValue (v & 0xff);
}

void ScriptingApi::Message::setChannel (int c)
{
    if (auto* e = write ("setChannel()"))
        e->setChannel (c & 0xff);
}

void ScriptingApi::Message::setGain (int decibels)
{
    // Limited, not wrapped: 50 gives 36 and -200 gives -100.
    if (auto* e = write ("setGain()"))
        e->setGain (juce::jlimit (-100, 36, decibels));
}

void ScriptingApi::Message::setTransposeAmount (int t)
{
    // The low byte is read back as a signed number, so -128 to 127 arrive unchanged: -3 is masked
    // to 253 and becomes -3 again, while 200 becomes -56. Both detune setters work alike.
    if (auto* e = write ("setTransposeAmount()"))
        e->setTransposeAmount ((int8_t) (t & 0xff));
}

void ScriptingApi::Message::setCoarseDetune (int semitones)
{
    if (auto* e = write ("setCoarseDetune()"))
        e->setCoarseDetune ((int8_t) (semitones & 0xff));
}

void ScriptingApi::Message::setFineDetune (int cents)
{
    if (auto* e = write ("setFineDetune()"))
        e->setFineDetune ((int8_t) (cents & 0xff));
}

void ScriptingApi::Message::setStartOffset (int samples)
{
    // Keeps the low 16 bits: 65535 passes, 65536 becomes 0.
    if (auto* e = write ("setStartOffset()"))
        e->setStartOffset (samples & 0xffff);
}

// The sum is formed in 64 bits, so it cannot overflow before it is limited. A negative amount
// moves the event earlier, but not below 0: time 100 with -200 gives 0.
void ScriptingApi::Message::delayEvent (int samples)
{
    // Saturated: a script's huge delay must not wrap round to an early timestamp.
    if (auto* e = write ("delayEvent()"))
        e->setTimeStamp ((int) juce::jlimit ((juce::int64) 0, (juce::int64) TovelEvent::maxTimeStamp, (juce::int64) e->getTimeStamp() + samples));
}

void ScriptingApi::Message::ignoreEvent (bool shouldBeIgnored)
{
    if (auto* e = write ("ignoreEvent()"))
        e->setIgnored (shouldBeIgnored);
}

void ScriptingApi::Message::store (const juce::var& messageHolder) const
{
    // The cast gives null for any value that is no message holder; then, as without an event,
    // nothing is stored and no refusal is recorded. The read view is enough, so this works in
    // read-only callbacks too.
    auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (messageHolder.getObject());

    if (holder != nullptr && readView != nullptr)
        holder->setMessage (*readView);
}

int ScriptingApi::Message::makeArtificial()
{
    if (writeView == nullptr)
        return 0;

    // A repeated call returns the id already given and does not register the note a second time.
    if (writeView->isArtificial())
        return writeView->getEventId();

    auto* p = getProcessor();

    if (p == nullptr)
        return 0;

    auto& ids = p->getMainController()->getEventIdTable();

    TovelEvent copy (*writeView);
    copy.setArtificial();

    if (copy.isNoteOn())
    {
        // The id is read after the registration, so an id assigned there is the one remembered.
        // The slot follows the current note number: a note-on changed from 60 to 72 beforehand is
        // kept under 72, and its note-off must be changed to 72 as well to find it. A second
        // note-on with the same number replaces the first id.
        ids.addArtificialNoteOn (copy);
        artificialNoteOnIds[copy.getNoteNumber() & 0x7f] = copy.getEventId();
    }
    else if (copy.isNoteOff())
    {
        // A reference, so setting it to 0 below also clears the slot in the table.
        auto& entry = artificialNoteOnIds[copy.getNoteNumber() & 0x7f];

        // Id 0 means "none taken over": its ring slot may hold another note's id-0 note-on.
        if (entry == 0 || ids.takeArtificialNoteOn (entry).isEmpty())
        {
            // No matching note-on is left to end, so the note-off is ignored and carries event id
            // 0.
            entry = 0;
            copy.setIgnored (true);
        }

        copy.setEventId (entry);
    }

    *writeView = copy;
    // Events that are neither note-on nor note-off become artificial too, but keep the id they
    // had.
    return copy.getEventId();
}

} // namespace tovel
