#include "scripting/engine/TovelJavascriptEngine.h"

#include "scripting/api/ApiClass.h"
#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/TovelSpecialData.h"

namespace tovel
{

TovelJavascriptEngine::TovelJavascriptEngine (JavascriptProcessor* owner) : root (new RootObject (owner)) {}

TovelJavascriptEngine::~TovelJavascriptEngine()
{
    masterReference.clear();
}

void TovelJavascriptEngine::registerNativeObject (const juce::Identifier& name, const juce::var& object)
{
    root->setProperty (name, object);
}

void TovelJavascriptEngine::registerApiClass (ApiClass* apiClass)
{
    jassert (apiClass != nullptr);

    if (apiClass == nullptr)
        return;

    auto& data = root->getSpecialData();
    data.apiClasses.add (apiClass);
    data.apiIds.add (apiClass->getObjectName());
}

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
    auto* o = value.getObject();

    if (auto* f = dynamic_cast<TovelJavascriptEngine::FunctionObject*> (o))
        return f;

    if (auto* f = dynamic_cast<TovelJavascriptEngine::RootObject::FunctionObject*> (o))
        return f;

    return dynamic_cast<TovelJavascriptEngine::RootObject::InlineFunction::Object*> (o);
}

//==============================================================================
TovelJavascriptEngine::RootObject::RootObject (JavascriptProcessor* owner)
    : tovelSpecialData (new TovelSpecialData (this, owner))
{
}

TovelJavascriptEngine::RootObject::~RootObject() = default;

//==============================================================================
TovelJavascriptEngine::RootObject::Error TovelJavascriptEngine::RootObject::Error::fromLocation (const CodeLocation& location, const juce::String& message)
{
    const auto position = location.getLineAndColumn();

    Error e;
    e.charIndex = position.charIndex;
    e.lineNumber = position.line;
    e.columnNumber = position.column;
    e.errorMessage = message;
    e.externalLocation = location.externalFile;
    return e;
}

juce::String TovelJavascriptEngine::RootObject::Error::getLocationText() const
{
    if (externalLocation.isEmpty() || externalLocation.contains ("()"))
        return "Line " + juce::String (lineNumber) + ", column " + juce::String (columnNumber);

    return externalLocation + " (" + juce::String (lineNumber) + ")";
}

} // namespace tovel
