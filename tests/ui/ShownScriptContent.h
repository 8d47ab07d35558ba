/*
 * Owns a controller, a root chain, a script processor and a tile, and builds the content component
 * only on request. A test calls compile, then show, and only then wrapper, which dereferences the
 * view; deliver runs the update dispatcher's timer callback by hand.
 */
#pragma once

// An interface script in the root chain, shown through its content component inside a floating
// tile: the fixture the script widget wrapper tests share.

#include "scripting/ProbedScriptProcessor.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/FloatingTile.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test
{
struct ShownScriptContent : public ::testing::Test
{
    ShownScriptContent()
    {
        mc.root = &root;
        tile.setSize (600, 400);
    }

    ~ShownScriptContent() override
    {
        // The view goes first, and messages left over from it are pumped while the script and the
        // tile still exist.
        view.reset();
        pumpFor (30);
        // Members are destroyed in reverse order, so root dies before mc and must not stay
        // referenced there.
        mc.root = nullptr;
    }

    void compile (const juce::String& onInitCode, const juce::String& onControlCode = {})
    {
        script.setCode (onInit, onInitCode);
        script.setCode (onControl, onControlCode);
        const auto r = compileAndWait (script);
        // A failed assertion returns from compile only; the calling test carries on.
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    tovel::ScriptContentComponent& show()
    {
        view = std::make_unique<tovel::ScriptContentComponent> (&script);
        tile.addAndMakeVisible (*view);
        view->setBounds (tile.getLocalBounds());
        return *view;
    }

    tovel::ScriptingApi::Content& content() { return *script.getScriptingContent(); }

    template <class T>
    T* wrapper (const char* name)
    {
        // Null when the wrapper is of another type than T.
        return dynamic_cast<T*> (view->getWrapper (content().indexOfComponent (juce::Identifier (name))));
    }

    void deliver() { content().getUpdateDispatcher()->timerCallback(); }

    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor script { &mc, "Interface" };
    tovel::FloatingTile tile { &mc, nullptr, {} };
    std::unique_ptr<tovel::ScriptContentComponent> view;
};
} // namespace velmora::test
