/*
 * Registers the natives that compiled code calls on its console object and carries their output to
 * the message thread. A print or dump ends in post, which queues a message and triggers the
 * asynchronous update; deliverPendingMessages later pops the messages and broadcasts each one
 * through the scope. stop uses no queue and acts directly on the calling thread. The queue and the
 * drop counter are the state shared between the threads.
 */
#include "jit/ConsoleFunctions.h"

#include "jit/GlobalScope.h"

namespace xova::jit
{

namespace
{
// The way back from void* must name the type the address was taken from, here JitCallableObject.
// With two base classes, the second cast can then adjust the address to the whole object.
ConsoleFunctions& consoleOf (void* object) noexcept
{
    return *static_cast<ConsoleFunctions*> (static_cast<JitCallableObject*> (object));
}

float printFloat (void* object, float value) noexcept { return consoleOf (object).print (value); }
double printDouble (void* object, double value) noexcept { return consoleOf (object).print (value); }
int printInt (void* object, int value) noexcept { return consoleOf (object).print (value); }
void stopIf (void* object, int condition) { consoleOf (object).stop (condition); }
void dumpData (void* object) { consoleOf (object).dump(); }

} // namespace

ConsoleFunctions::ConsoleFunctions (GlobalScope* scope)
    : JitCallableObject (scope, NamespacedIdentifier ("Console"))
{
    // The three print overloads share a name and differ in argument type, each with its own
    // native. describeLast names no function, so each call has to follow directly after the
    // function it describes.
    createMemberFunction (Types::Float, "print", { Types::Float })->function = nativePointer (printFloat);
    describeLast ("prints a float value to the console", { "value" });
    createMemberFunction (Types::Double, "print", { Types::Double })->function = nativePointer (printDouble);
    describeLast ("prints a double value to the console", { "value" });
    createMemberFunction (Types::Integer, "print", { Types::Integer })->function = nativePointer (printInt);
    describeLast ("prints a integer value to the console", { "value" });
    createMemberFunction (Types::Void, "stop", { Types::Integer })->function = nativePointer (stopIf);
    describeLast ("Breaks the execution if condition is true and dumps all variables", { "condition" });
    createMemberFunction (Types::Void, "dump", {})->function = nativePointer (dumpData);
    describeLast ("Dumps the current state of the class data");
}

ConsoleFunctions::~ConsoleFunctions() = default;

void ConsoleFunctions::post (Message&& m) noexcept
{
    // The update is triggered after the push, so the delivery it starts can find the message. A
    // full queue only raises the counter, so the calling thread does not wait for room.
    if (queue.push (std::move (m)))
        triggerAsyncUpdate();
    else
        numDropped.fetch_add (1);
}

void ConsoleFunctions::stop (int condition)
{
    if (condition == 0)
        return;

    auto* scope = getScope();

    // The scope is tested before its active flag is read through it. Without an active handler a
    // true condition does nothing.
    if (scope == nullptr || ! scope->active.load())
        return;

    scope->holdUntilReleased();
}

void ConsoleFunctions::dump()
{
    auto* scope = getScope();

    if (scope == nullptr)
        return;

    juce::String text ("Dumping root data table\n");

    // Without a class scope or root data the loop is skipped, and the heading alone is queued.
    if (auto* classScope = scope->getCurrentClassScope())
    {
        if (auto* data = classScope->getRootData())
        {
            auto* base = data->getDataStart();

            for (int i = 0; i < data->getNumTableEntries(); ++i)
            {
                auto* e = data->getTableEntry (i);
                auto& type = e->symbol.typeInfo;

                // A complex type gets a line with its type and name and then writes its own
                // values. A native type hands its name to dumpNativeData instead.
                if (auto* complex = type.complexType.get())
                {
                    text << complex->toString() << " " << e->symbol.id.toString() << "\n";
                    complex->dumpValues (text, 0, base, e->data);
                }
                else
                {
                    Types::dumpNativeData (text, 0, e->symbol.id.toString(), base, e->data, type.byteSize(), type.getType());
                }
            }
        }
    }

    // The value stays empty, which sends delivery to the default case, where the text is used.
    post ({ {}, std::move (text) });
}

void ConsoleFunctions::deliverPendingMessages()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A receiver may destroy the scope, and with it this console, while it is told.
    FunctionClass::Ptr keepAlive (this);
    Message m;

    // At most a full queue per call: code printing in a tight loop refills it faster than it is
    // delivered, and the message thread must get back to its other work. The rest waits for
    // the next poll.
    int numTaken = 0;

    for (; numTaken < queueCapacity && queue.pop (m); ++numTaken)
    {
        // Fetched again for each message, because a receiver of the previous broadcast may have
        // ended the scope. The remaining messages are then still popped, but discarded.
        auto* scope = getScope();

        if (scope == nullptr)
            continue;

        juce::String text;

        switch (m.value.getType())
        {
            case Types::Integer: text = juce::String (m.value.toInt()); break;
            case Types::Float: text = juce::String (m.value.toFloat()); break;
            case Types::Double: text = juce::String (m.value.toDouble()); break;
            default: text = m.text; break;
        }

        scope->broadcastLog (text + "\n");
    }

    // After 1024 messages the loop may have stopped with more queued, so another update is
    // requested. If the queue was just emptied, that update finds nothing and ends.
    if (numTaken == queueCapacity)
        triggerAsyncUpdate();
}

} // namespace xova::jit
