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

    auto* o = function.getObject();

    try
    {
        if (auto* f = dynamic_cast<FunctionObject*> (o))
            return f->invoke (args);

        const RootObject::EvaluationScope scope (nullptr, root, root);

        if (auto* f = dynamic_cast<RootObject::FunctionObject*> (o))
            return f->invoke (scope, args.thisObject, args.arguments, args.numArguments);

        if (auto* f = dynamic_cast<RootObject::InlineFunction::Object*> (o))
            return callInlineFunction (*f, scope, args.arguments, args.numArguments);
    }
    catch (const juce::String& error)
    {
        if (result != nullptr)
            *result = juce::Result::fail (error);
    }
    catch (const RootObject::Error& error)
    {
        if (result != nullptr)
            *result = juce::Result::fail (error.getLocationText() + ": " + error.errorMessage);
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

void TovelJavascriptEngine::setTimeout (double seconds) noexcept
{
    root->timeoutSeconds = juce::jmax (0.0, seconds);
}

void TovelJavascriptEngine::startTimeout() noexcept
{
    root->deadline = juce::Time::getMillisecondCounterHiRes() + root->timeoutSeconds.load() * 1000.0;
}

void TovelJavascriptEngine::extendTimeout (double milliseconds) noexcept
{
    auto current = root->deadline.load();

    // A call that never started its clock keeps running without one.
    while (current > 0.0 && ! root->deadline.compare_exchange_weak (current, current + milliseconds))
    {
    }
}

//==============================================================================
// Least form until the built-in Math, String and Array objects are built: the few methods the
// interpreter's own calls need.
struct TovelJavascriptEngine::RootObject::StringClass : public juce::DynamicObject
{
    StringClass()
    {
        setMethod ("indexOf", [] (const juce::var::NativeFunctionArgs& a) -> juce::var {
            return a.thisObject.toString().indexOf (a.numArguments > 0 ? a.arguments[0].toString() : juce::String());
        });
    }
};

struct TovelJavascriptEngine::RootObject::ArrayClass : public juce::DynamicObject
{
    ArrayClass()
    {
        setMethod ("push", [] (const juce::var::NativeFunctionArgs& a) -> juce::var {
            if (auto* array = a.thisObject.getArray())
            {
                for (int i = 0; i < a.numArguments; ++i)
                    array->add (a.arguments[i]);

                return array->size();
            }

            return juce::var::undefined();
        });

        setMethod ("indexOf", [] (const juce::var::NativeFunctionArgs& a) -> juce::var {
            if (auto* array = a.thisObject.getArray(); array != nullptr && a.numArguments > 0)
                return array->indexOf (a.arguments[0]);

            return -1;
        });
    }
};

struct TovelJavascriptEngine::RootObject::ObjectClass : public juce::DynamicObject
{
};

//==============================================================================
TovelJavascriptEngine::RootObject::RootObject (JavascriptProcessor* owner)
    : tovelSpecialData (new TovelSpecialData (this, owner))
{
    setProperty ("String", new StringClass());
    setProperty ("Array", new ArrayClass());
    setProperty ("Object", new ObjectClass());
}

void TovelJavascriptEngine::RootObject::checkTimeOut (const CodeLocation& where) const
{
    const auto limit = deadline.load (std::memory_order_relaxed);

    if (limit > 0.0 && juce::Time::getMillisecondCounterHiRes() > limit)
        throw Error::fromLocation (where, "Execution timed-out");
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
