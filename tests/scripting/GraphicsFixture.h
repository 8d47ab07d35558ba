#pragma once

// A graphics object called as a paint routine would call it, and the actions it publishes.

#include "ScriptContentFixture.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/api/PathObject.h"

namespace velmora::test
{

struct GraphicsFixture : public ScriptContentFixture
{
    using Actions = tovel::DrawActions::ActionBase::List;

    /** Calls a script method by name; missing arguments are undefined. */
    static void callOn (tovel::ScriptingObjects::GraphicsObject& object, const char* method, std::initializer_list<juce::var> args = {})
    {
        const auto slot = object.getIndexAndNumArgs (method);
        ASSERT_TRUE (slot.isValid()) << method;

        juce::Array<juce::var> a (args);
        ASSERT_LE (a.size(), slot.numArgs) << method;
        a.resize (slot.numArgs);
        object.callFunction (slot.index, a.begin(), a.size());
    }

    void call (const char* method, std::initializer_list<juce::var> args = {}) { callOn (g, method, args); }

    /** Flushes and returns the published list. */
    static Actions publishOf (tovel::ScriptingObjects::GraphicsObject& object)
    {
        object.getDrawHandler().flush();
        return tovel::DrawActions::Handler::Iterator (&object.getDrawHandler()).getActions();
    }

    Actions publish() { return publishOf (g); }

    /** The action as its class; null (and a failure) when it is another. */
    template <class T>
    static T* as (tovel::DrawActions::ActionBase* a)
    {
        auto* t = dynamic_cast<T*> (a);
        EXPECT_NE (t, nullptr);
        return t;
    }

    template <class T>
    static T* as (tovel::DrawActions::PostActionBase* a)
    {
        auto* t = dynamic_cast<T*> (a);
        EXPECT_NE (t, nullptr);
        return t;
    }

    template <class T, class Base>
    static T* as (const juce::ReferenceCountedObjectPtr<Base>& a)
    {
        return as<T> (a.get());
    }

    static juce::var numbers (std::initializer_list<double> values)
    {
        juce::Array<juce::var> a;

        for (auto v : values)
            a.add (v);

        return a;
    }

    tovel::ScriptingObjects::GraphicsObject g { nullptr, nullptr };
};

} // namespace velmora::test
