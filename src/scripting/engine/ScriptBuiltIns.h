#pragma once

#include "scripting/api/ApiClass.h"
#include "scripting/engine/TovelJavascriptEngine.h"

namespace tovel
{

/** The objects every script sees: the root's native functions (exec, eval, trace, charToInt,
    parseInt, typeof), the class objects Object, Array, String, JSON and Integer, and the native
    API class Math. Their documented quirks are the language (Math.round halves to even,
    "".split (",") is void, a sort compares two strings as equal); positions and counts from the
    script are checked before anything is read or reserved.
    [thread of the calling script] None of them holds state; Math.random and Math.randInt share
    the toolkit's system random generator unlocked.
*/
void registerBuiltIns (TovelJavascriptEngine::RootObject& root);

/** Math: 30 methods and 8 constants, called through ApiCall nodes bound at parse time. */
struct TovelJavascriptEngine::RootObject::MathClass : public ApiClass
{
    MathClass();

    juce::Identifier getObjectName() const override { return "Math"; }
};

/** The comparison of Array.sort: numbers, bools and undefined compare as doubles when either is
    a double, else as 32-bit ints; two undefined or void values are equal; an array or object on
    the left raises "Can't compare arrays or objects"; anything else compares equal. */
int compareScriptValues (const juce::var& a, const juce::var& b);

/** True when the value (an array or object) refers back to itself on the way down, or nests
    deeper than the engine allows: such a value cannot be written out element by element. */
bool refersToItselfOrNestsTooDeep (const juce::var& v);

} // namespace tovel
