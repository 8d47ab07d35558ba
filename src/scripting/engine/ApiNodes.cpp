/*
 * Runs a script's call of a native method: it evaluates the arguments in order, calls the bound
 * slot and gives a thrown text the call's location.
 */
#include "scripting/engine/ApiNodes.h"

namespace tovel
{

juce::var TovelJavascriptEngine::RootObject::ApiCall::getResult (const EvaluationScope& s) const
{
    juce::var args[ApiClass::maxArguments];

    try
    {
        // Only the expressions the script wrote: the rest stay void.
        for (int i = 0; i < juce::jmin (expectedNumArguments, (int) ApiClass::maxArguments); ++i)
            if (argumentList[i] != nullptr)
                args[i] = argumentList[i]->getResult (s);

        // Texts thrown by argument expressions are located here too, as they run inside the same
        // try.
        return apiClass->callFunction (functionIndex, args, expectedNumArguments);
    }
    catch (const juce::String& message)
    {
        throw Error::fromLocation (location, message);
    }
}

} // namespace tovel
