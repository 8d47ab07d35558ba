#pragma once

#include "scripting/api/DebugableObjectBase.h"
#include "scripting/engine/CyclicReferenceCheckBase.h"

#include <functional>

namespace tovel
{

// Least form until the interpreter is built: what the scripting object model calls of it. A
// script function is a reference-counted function object whose body is native code, and the
// engine runs it and turns a thrown text into a failed result.
/** The script interpreter of one script processor; a recompile replaces it with a new one, so
    anything holding it weakly sees it vanish. */
class TovelJavascriptEngine
{
public:
    using CyclicReferenceCheckBase = tovel::CyclicReferenceCheckBase;

    /** The function object that a script function value holds. */
    class FunctionObject : public juce::ReferenceCountedObject,
                           public DebugableObjectBase
    {
    public:
        using Body = std::function<juce::var (const juce::var::NativeFunctionArgs&)>;

        explicit FunctionObject (Body b) : body (std::move (b)) {}

        juce::Identifier getObjectName() const override { return "function"; }

        /** Runs the body on the calling thread; may throw a juce::String. */
        juce::var invoke (const juce::var::NativeFunctionArgs& args) const { return body != nullptr ? body (args) : juce::var(); }

    private:
        Body body;
    };

    TovelJavascriptEngine() = default;
    ~TovelJavascriptEngine() { masterReference.clear(); }

    /** [scripting thread] Runs the function with the this object and the arguments of args.
        The result becomes ok, or a failure with the thrown text (the call then gives void). */
    juce::var callScriptFunction (const juce::var& function, const juce::var::NativeFunctionArgs& args, juce::Result* result);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TovelJavascriptEngine)
    JUCE_DECLARE_NON_COPYABLE (TovelJavascriptEngine)
};

/** The function object a script value holds (a plain or an inline function), or null. */
DebugableObjectBase* isCallableScriptObject (const juce::var& value);

} // namespace tovel
