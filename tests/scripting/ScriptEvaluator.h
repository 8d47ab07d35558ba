#pragma once

#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelSpecialData.h"

namespace velmora::test
{

/** Parses one expression against a fresh engine and evaluates it at the top level, where the
    root object is the scope: names registered on the root are the expression's variables. */
struct ScriptEvaluator
{
    using RootObject = tovel::TovelJavascriptEngine::RootObject;

    /** The parsed tree of the whole text as one expression. */
    RootObject::ExpPtr parse (const juce::String& text)
    {
        tovel::ScriptParser parser (text);
        parser.tovelSpecialData = &engine.getRootObject()->getSpecialData();
        parser.currentNamespace = parser.tovelSpecialData;
        return parser.parseExpression();
    }

    juce::var evaluate (const RootObject::Expression& e) const
    {
        const RootObject::EvaluationScope scope (nullptr, engine.getRootObject(), engine.getRootObject());
        return e.getResult (scope);
    }

    juce::var evaluate (const juce::String& text) { return evaluate (*parse (text)); }

    /** The message text that evaluating raises, or empty. */
    juce::String errorOf (const juce::String& text)
    {
        try
        {
            evaluate (text);
        }
        catch (const juce::String& message)
        {
            return message;
        }

        return {};
    }

    void set (const juce::Identifier& name, const juce::var& value) { engine.registerNativeObject (name, value); }

    tovel::TovelJavascriptEngine engine;
};

} // namespace velmora::test
