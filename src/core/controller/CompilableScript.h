#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tovel
{

/** A module with a script that the engine compiles, as the core sees it: a chain that adds one
    starts its compilation, and the plug-in compiles them all after restoring its preset. The
    scripting layer's JavascriptProcessor is the one real kind; module stand-ins and tests may
    derive from this alone.
*/
class CompilableScript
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

    virtual ~CompilableScript() = default;

    /** [any thread] Schedules a compilation of the processor's script; f (may be empty) receives
        the result on the message thread. */
    virtual void compileScript (const ResultFunction& f = {}) { juce::ignoreUnused (f); }

    /** Rebuilds the script's interface from its stored description before the plug-in compiles
        a restored preset (the script then finds its controls with their restored values). */
    virtual void rebuildInterface() {}
};

} // namespace tovel
