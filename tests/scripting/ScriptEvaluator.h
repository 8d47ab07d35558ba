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

    /** Parses a whole program (after the declaration pre-pass) and keeps its tree. */
    RootObject::BlockStatement& parseProgram (const juce::String& program)
    {
        tovel::ScriptParser parser (program);
        parser.setup (&engine.getRootObject()->getSpecialData(), program);
        programs.push_back (parser.parseScript());
        return *programs.back();
    }

    /** Runs a parsed program at the top level, where the root object is the scope. */
    RootObject::StatementResult run (const RootObject::Statement& program)
    {
        const RootObject::EvaluationScope scope (nullptr, engine.getRootObject(), engine.getRootObject());
        juce::var result;
        return program.perform (scope, &result);
    }

    /** Parses and runs a program; print (a, b, ...) calls append their arguments, joined by
        " ", and a newline to the output, which is returned. */
    juce::String runAndPrint (const juce::String& program)
    {
        installPrint();
        output = {};
        run (parseProgram (program));
        return output;
    }

    /** The located error a program raises, as "Line 3, column 5: message", or empty. */
    juce::String locatedErrorOf (const juce::String& program)
    {
        installPrint();

        try
        {
            run (parseProgram (program));
        }
        catch (const RootObject::Error& e)
        {
            return e.getLocationText() + ": " + e.errorMessage;
        }

        return {};
    }

    void installPrint()
    {
        engine.getRootObject()->setMethod ("print", [this] (const juce::var::NativeFunctionArgs& a) {
            juce::StringArray parts;

            for (int i = 0; i < a.numArguments; ++i)
                parts.add (tovel::ScriptValues::toText (a.arguments[i]));

            output << parts.joinIntoString (" ") << "\n";
            return juce::var::undefined();
        });
    }

    tovel::TovelJavascriptEngine engine;
    std::vector<std::unique_ptr<RootObject::BlockStatement>> programs;
    juce::String output;
};

} // namespace velmora::test
