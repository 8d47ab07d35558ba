/*
 * Gives a script its view of one stored event: the constructor publishes the event types as
 * constants and binds the script names to the methods. The getters and setters forward to that
 * single event, so a value set by one call is what later getters and the text dump read. Input is
 * treated in two ways here: a note number is forced into range, while an unknown type is refused
 * and leaves a message behind.
 */
#include "scripting/api/ScriptingMessageHolder.h"

namespace tovel::ScriptingObjects
{

// The base class is given the number of constants, which has to match the loop below: one for each
// event type.
ScriptingMessageHolder::ScriptingMessageHolder (Processor* p) : ConstScriptingObject (p, (int) TovelEvent::Type::numTypes)
{
    for (int i = 0; i < (int) TovelEvent::Type::numTypes; ++i)
    {
        // A scratch event supplies the name, so the constants follow the event's own type texts.
        // The constant's value is the type's index, which is the number setType accepts.
        TovelEvent e;
        e.setType ((TovelEvent::Type) i);
        addConstant (e.getTypeAsText(), i);
    }

    addMethod0 ("getNoteNumber", wrap<&ScriptingMessageHolder::getNoteNumber>);
    addMethod0 ("getVelocity", wrap<&ScriptingMessageHolder::getVelocity>);
    addMethod0 ("getControllerNumber", wrap<&ScriptingMessageHolder::getControllerNumber>);
    addMethod0 ("getControllerValue", wrap<&ScriptingMessageHolder::getControllerValue>);
    addMethod0 ("getChannel", wrap<&ScriptingMessageHolder::getChannel>);
    addMethod0 ("getEventId", wrap<&ScriptingMessageHolder::getEventId>);
    addMethod0 ("getGain", wrap<&ScriptingMessageHolder::getGain>);
    addMethod0 ("getTransposeAmount", wrap<&ScriptingMessageHolder::getTransposeAmount>);
    addMethod0 ("getCoarseDetune", wrap<&ScriptingMessageHolder::getCoarseDetune>);
    addMethod0 ("getFineDetune", wrap<&ScriptingMessageHolder::getFineDetune>);
    addMethod0 ("getTimestamp", wrap<&ScriptingMessageHolder::getTimestamp>);
    addMethod0 ("isNoteOn", wrap<&ScriptingMessageHolder::isNoteOn>);
    addMethod0 ("isNoteOff", wrap<&ScriptingMessageHolder::isNoteOff>);
    addMethod0 ("isController", wrap<&ScriptingMessageHolder::isController>);
    addMethod1 ("setNoteNumber", wrap<&ScriptingMessageHolder::setNoteNumber>);
    addMethod1 ("setVelocity", wrap<&ScriptingMessageHolder::setVelocity>);
    addMethod1 ("setControllerNumber", wrap<&ScriptingMessageHolder::setControllerNumber>);
    addMethod1 ("setControllerValue", wrap<&ScriptingMessageHolder::setControllerValue>);
    addMethod1 ("setChannel", wrap<&ScriptingMessageHolder::setChannel>);
    addMethod1 ("setGain", wrap<&ScriptingMessageHolder::setGain>);
    addMethod1 ("setTransposeAmount", wrap<&ScriptingMessageHolder::setTransposeAmount>);
    addMethod1 ("setCoarseDetune", wrap<&ScriptingMessageHolder::setCoarseDetune>);
    addMethod1 ("setFineDetune", wrap<&ScriptingMessageHolder::setFineDetune>);
    addMethod1 ("setType", wrap<&ScriptingMessageHolder::setType>);
    addMethod1 ("setTimestamp", wrap<&ScriptingMessageHolder::setTimestamp>);
    addMethod1 ("ignoreEvent", wrap<&ScriptingMessageHolder::ignoreEvent>);
    addMethod0 ("dump", wrap<&ScriptingMessageHolder::dump>);
}

// Keeps the low byte first and then caps it at 127, so the order matters: 200 becomes 127, 300
// becomes 44 (300 - 256), and -1 becomes 255 and then 127.
void ScriptingMessageHolder::setNoteNumber (int n)
{
    const int lowBits = n & 0xff;
    event.setNoteNumber (lowBits >= 128 ? 127 : lowBits);
}

void ScriptingMessageHolder::setType (int type)
{
    // Checked before the cast, so that a number outside the enum never becomes a type. Negative
    // numbers and numTypes itself are refused; the event stays as it was, and the refusal text
    // remains until the next refusal replaces it.
    if (! juce::isPositiveAndBelow (type, (int) TovelEvent::Type::numTypes))
    {
        lastRefusal = "Unknown Type: " + juce::String (type);
        return;
    }

    event.setType ((TovelEvent::Type) type);
}

juce::String ScriptingMessageHolder::dump() const
{
    // Every entry ends with a separator, the last one included, so the text ends with a comma and
    // a space. getValueText shows the same text.
    juce::String s;
    s << "Type: " << event.getTypeAsText() << ", ";
    s << "Channel: " << event.getChannel() << ", ";
    s << "Number: " << event.getNumber() << ", ";
    s << "Value: " << event.getValue() << ", ";
    s << "EventId: " << (int) event.getEventId() << ", ";
    s << "Timestamp: " << event.getTimeStamp() << ", ";
    return s;
}

} // namespace tovel::ScriptingObjects
