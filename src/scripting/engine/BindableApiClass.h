#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

// Least form until the scripting API's ApiClass is built (it derives from this): what the parser
// binds "Class.member" to and what the bound call nodes reach.
/** A native class that scripts call by name: its methods sit in six tables (0 to 5 arguments)
    and are found by name once, when the script is parsed; its constants are read then too.
    [any thread] The tables are fixed after construction and read without locks.
*/
class BindableApiClass : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<BindableApiClass>;

    /** Method tables hold methods of 0 to this many arguments. */
    static constexpr int maxArguments = 5;

    ~BindableApiClass() override = default;

    /** The name scripts call the class by. */
    virtual juce::Identifier getObjectName() const = 0;

    /** The index of the constant of that name, or -1. */
    virtual int getConstantIndex (const juce::Identifier& id) const = 0;

    /** The value of the constant at that index; void outside the table. */
    virtual juce::var getConstantValue (int index) const = 0;

    /** The slot index and the argument count of the method of that name, or -1 and -1. */
    virtual void getIndexAndNumArgs (const juce::Identifier& id, int& index, int& numArgs) const = 0;

    /** Calls the method at that slot of the table for numArgs arguments. May throw a message
        text that the calling node turns into a located error. */
    virtual juce::var callFunction (int index, juce::var* args, int numArgs) = 0;
};

} // namespace tovel
