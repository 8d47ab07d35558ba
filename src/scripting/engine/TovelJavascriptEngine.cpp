#include "TovelJavascriptEngine.h"

namespace tovel
{

juce::var TovelJavascriptEngine::callScriptFunction (const juce::var& function, const juce::var::NativeFunctionArgs& args, juce::Result* result)
{
    if (result != nullptr)
        *result = juce::Result::ok();

    auto* f = dynamic_cast<FunctionObject*> (function.getObject());

    if (f == nullptr)
        return {};

    try
    {
        return f->invoke (args);
    }
    catch (const juce::String& error)
    {
        if (result != nullptr)
            *result = juce::Result::fail (error);
    }

    return {};
}

DebugableObjectBase* isCallableScriptObject (const juce::var& value)
{
    return dynamic_cast<TovelJavascriptEngine::FunctionObject*> (value.getObject());
}

} // namespace tovel
