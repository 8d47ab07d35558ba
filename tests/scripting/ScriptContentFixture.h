#pragma once

// A script processor with its Content reachable from scripts, for the tests of the Content and
// its components.

#include "ProbedScriptProcessor.h"
#include "support/TestSynths.h"

namespace velmora::test
{

struct ScriptContentFixture : public ::testing::Test
{
    using Content = tovel::ScriptingApi::Content;
    using Component = Content::ScriptComponent;

    ScriptContentFixture() { mc.root = &root; }

    /** Compiles with that onInit code; the result of the compilation. */
    juce::Result compileInit (const juce::String& code)
    {
        script.setCode (onInit, code);
        return compileAndWait (script).r;
    }

    Content& content() { return *script.getScriptingContent(); }

    Component* component (const char* name) { return content().getComponentWithName (name); }

    /** Calls a script method of the Content from C++, as the interpreter would. */
    juce::var call (const char* method, std::initializer_list<juce::var> args = {})
    {
        const juce::Array<juce::var> a (args);
        return content().invokeMethod (method, juce::var::NativeFunctionArgs (juce::var (&content()), a.begin(), a.size()));
    }

    /** Adds a component as onInit would, then closes the content again. */
    template <class T>
    T* addClosed (const char* name)
    {
        content().setAllowGuiCreation (true);
        auto* c = content().addComponent<T> (name, 0, 0);
        content().finishInitialisation();
        return c;
    }

    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor script { &mc, "Interface" };
};

} // namespace velmora::test
