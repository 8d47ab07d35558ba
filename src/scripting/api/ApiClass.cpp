/*
 * Keeps the name tables through which scripts reach native methods and constants. Registration
 * fills each table from the front, getIndexAndNumArgs turns a method name into a slot and an
 * argument count, and callFunction uses that pair to fetch the wrapper and jump. A free entry is
 * marked by a null name or a null function pointer, and registration, lookup and listing all rely
 * on that mark.
 */
#include "ApiClass.h"

#include <algorithm>

namespace tovel
{

// The initialisers build on each other in the order the members are declared: the clamped count
// decides on the heap block, and the block decides where constants points. A count of 8 stays
// inline, 9 allocates nine entries.
ApiClass::ApiClass (int numConstantsToUse)
    : numConstants (juce::jmax (0, numConstantsToUse)),
      heapConstants (numConstants > numInlineConstants ? new Constant[(size_t) numConstants] : nullptr),
      constants (heapConstants != nullptr ? heapConstants.get() : inlineConstants)
{
}

ApiClass::~ApiClass() = default;

juce::var ApiClass::getConstantValue (int index) const
{
    // As unsigned, -1 becomes a huge number, so one comparison rejects both negative and too large
    // indexes.
    if ((unsigned int) index < (unsigned int) numConstants)
        return constants[index].value;

    return {};
}

void ApiClass::listMethodNames (juce::Array<juce::Identifier>& names) const
{
    const int firstNew = names.size();

    for (int slot = 0; slot < numSlots; ++slot)
        for (int numArgs = 0; numArgs <= maxArguments; ++numArgs)
            if (functions[numArgs][slot] != nullptr)
                names.add (ids[numArgs][slot]);

    // Sorts only the part added here; names the caller already had in the array keep their places.
    std::sort (names.begin() + firstNew, names.end(), [] (const juce::Identifier& a, const juce::Identifier& b) { return a.toString() < b.toString(); });
}

void ApiClass::listConstantNames (juce::Array<juce::Identifier>& names) const
{
    for (int i = 0; i < numConstants; ++i)
        if (! constants[i].name.isNull())
            names.add (constants[i].name);
}

void ApiClass::addConstant (const juce::Identifier& name, const juce::var& value)
{
    if (name.isNull())
        return;

    // Names are not compared, so a name set twice takes two entries and getConstantIndex finds the
    // first.
    for (int i = 0; i < numConstants; ++i)
    {
        if (constants[i].name.isNull())
        {
            constants[i].name = name;
            constants[i].value = value;
            return;
        }
    }
}

int ApiClass::getConstantIndex (const juce::Identifier& name) const noexcept
{
    // Unset entries carry a null name, which an empty name would match.
    if (name.isNull())
        return -1;

    for (int i = 0; i < numConstants; ++i)
        if (constants[i].name == name)
            return i;

    return -1;
}

void ApiClass::addMethod (int numArgs, const juce::Identifier& name, AnyCall wrapper) noexcept
{
    if (name.isNull() || wrapper == nullptr)
        return;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        // numArgs is used unchecked as the row: the only callers are addMethod0 to addMethod5,
        // which pass 0 to 5.
        if (functions[numArgs][slot] == nullptr)
        {
            ids[numArgs][slot] = name;
            functions[numArgs][slot] = wrapper;
            return;
        }
    }
}

ApiClass::MethodSlot ApiClass::getIndexAndNumArgs (const juce::Identifier& name) const noexcept
{
    // A free slot keeps an empty name, so an empty name must not match it.
    if (! name.isNull())
        for (int slot = 0; slot < numSlots; ++slot)
            for (int numArgs = 0; numArgs <= maxArguments; ++numArgs)
                if (ids[numArgs][slot] == name)
                    return { slot, numArgs };

    return {};
}

juce::var ApiClass::callFunction (int index, const juce::var* args, int numArgs)
{
    if ((unsigned int) index >= (unsigned int) numSlots || (unsigned int) numArgs > (unsigned int) maxArguments)
        return {};

    auto f = functions[numArgs][index];

    if (f == nullptr)
        return {};

    jassert (numArgs == 0 || args != nullptr);

    // The row a pointer was stored in tells its real type, so each case must cast back to exactly
    // the type its addMethodN took. Calling through another function type is undefined behaviour.
    switch (numArgs)
    {
        case 0: return reinterpret_cast<call0> (f) (*this);
        case 1: return reinterpret_cast<call1> (f) (*this, args[0]);
        case 2: return reinterpret_cast<call2> (f) (*this, args[0], args[1]);
        case 3: return reinterpret_cast<call3> (f) (*this, args[0], args[1], args[2]);
        case 4: return reinterpret_cast<call4> (f) (*this, args[0], args[1], args[2], args[3]);
        case 5: return reinterpret_cast<call5> (f) (*this, args[0], args[1], args[2], args[3], args[4]);
        default: return {};
    }
}

} // namespace tovel
