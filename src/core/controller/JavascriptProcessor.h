#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tovel
{

class TovelJavascriptEngine;

/** The base of every script processor (script MIDI processors, script effects, script
    modulators and the script synthesiser).

    For now this holds only what the module chains call: a chain that adds a script processor
    starts its compilation. The scripting layer supplies the engine, the content and the
    compilation on the scripting thread.
*/
class JavascriptProcessor
{
public:
    /** The result of a compilation: success or an error text, and the index of the callback
        where compilation stopped (the number of callbacks on success). */
    struct SnippetResult
    {
        juce::Result r = juce::Result::ok();
        int c = 0;
    };

    using ResultFunction = std::function<void (const SnippetResult&)>;

    virtual ~JavascriptProcessor() = default;

    /** [any thread] Schedules a compilation of the processor's script; f (may be empty) receives
        the result. */
    virtual void compileScript (const ResultFunction& f = {}) { juce::ignoreUnused (f); }

    /** The processor's current script interpreter (a new one after every compilation), or null.
        Defined by the scripting layer. [scripting or message thread] */
    virtual TovelJavascriptEngine* getScriptEngine() const { return nullptr; }
};

} // namespace tovel
