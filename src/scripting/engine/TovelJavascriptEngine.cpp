#include "scripting/engine/TovelJavascriptEngine.h"

#include "scripting/engine/TovelSpecialData.h"

namespace tovel
{

TovelJavascriptEngine::TovelJavascriptEngine (JavascriptProcessor* owner) : root (new RootObject (owner)) {}

TovelJavascriptEngine::~TovelJavascriptEngine() = default;

void TovelJavascriptEngine::registerNativeObject (const juce::Identifier& name, const juce::var& object)
{
    root->setProperty (name, object);
}

void TovelJavascriptEngine::registerApiClass (BindableApiClass* apiClass)
{
    jassert (apiClass != nullptr);

    if (apiClass == nullptr)
        return;

    auto& data = root->getSpecialData();
    data.apiClasses.add (apiClass);
    data.apiIds.add (apiClass->getObjectName());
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
