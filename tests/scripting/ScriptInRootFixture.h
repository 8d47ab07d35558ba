#pragma once

#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"

#include "support/TestSynths.h"

#include "core/midi/MidiProcessorChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "tools/RealtimeContext.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace velmora::test
{
/** The value of an expression in a script's engine as text, read under the script lock; an error
    reads "error: " + its text. */
inline juce::String evaluateAsText (tovel::MainController& mc, tovel::JavascriptProcessor& script, const juce::String& expression)
{
    const tovel::LockHelpers::ScopedEngineLock sl (&mc, tovel::LockHelpers::Type::ScriptLock);

    try
    {
        return script.getScriptEngine()->evaluate (expression).toString();
    }
    catch (const tovel::TovelJavascriptEngine::RootObject::Error& e)
    {
        return "error: " + e.errorMessage;
    }
    catch (const juce::String& s)
    {
        return "error: " + s;
    }
}

/** A script MIDI processor in the root's MIDI chain at 44.1 kHz, with a thread the engine knows
    as its audio thread; derived fixtures add the modules their scripts reach. */
struct ScriptInRootFixture : public ::testing::Test
{
    static constexpr int blockSize = 512;

    ScriptInRootFixture()
    {
        mc.root = &root;
        root.prepareToPlay (44100.0, blockSize);
        script = new ProbedScriptProcessor (&mc, "Script");
        script->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
        script->prepareToPlay (44100.0, blockSize);
    }

    /** A module of a type made by the chain's factory, prepared and added to the chain. */
    static tovel::Processor* make (tovel::Chain* chain, const char* type, const char* id)
    {
        auto* p = chain->getFactoryType()->createProcessorByType (type, id);
        p->prepareToPlay (44100.0, blockSize);
        chain->getHandler()->add (p, nullptr);
        return p;
    }

    /** Compiles the callbacks (snippet index → body); the error text, empty when it ran. */
    juce::String compile (std::initializer_list<std::pair<int, const char*>> bodies)
    {
        static const char* names[] = { "onInit", "onNoteOn", "onNoteOff", "onController", "onTimer" };

        for (const auto& [index, body] : bodies)
            script->setCode (index, index == onInit ? juce::String (body) : juce::String ("function ") + names[index] + "()\n{\n" + body + "\n}\n");

        auto r = compileAndWait (*script).r;
        return r.wasOk() ? juce::String() : r.getErrorMessage();
    }

    /** One note-on through the MIDI chain on the audio thread; the callback's error text. */
    juce::String noteOn()
    {
        tovel::TovelEventBuffer b;
        tovel::TovelEvent e (tovel::TovelEvent::Type::NoteOn, 1, 60, 100);
        b.insertSorted (e);
        audio.run ([&] {
            tovel::RealtimeContext::Scope rt;
            root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
        });
        return script->getLastResult().wasOk() ? juce::String() : script->getLastResult().getErrorMessage();
    }

    /** One block with a note-on as a host's engine runs it: nothing while the kill state holds
        the audio back. Whether the block ran. [audio thread] */
    bool noteOnBlockIfLetThrough()
    {
        if (! mc.getKillStateHandler().handleKillState())
            return false;

        tovel::RealtimeContext::Scope rt;
        tovel::TovelEventBuffer b;
        b.insertSorted (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, 60, 100));
        root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
        return true;
    }

    /** The value of an expression in the script's engine as text (see evaluateAsText). */
    juce::String eval (const juce::String& expression) { return evaluateAsText (mc, *script, expression); }

    /** The Synth object with its onInit phase switched on or off. */
    tovel::ScriptingApi::Synth& synthInOnInit (bool inOnInit)
    {
        script->getScriptingContent()->setAllowGuiCreation (inOnInit);
        return *script->getSynthObject();
    }

    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor* script = nullptr;
    AudioWorker audio { mc };
};
} // namespace velmora::test
