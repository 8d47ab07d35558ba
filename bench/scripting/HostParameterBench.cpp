// A host's automation of a script knob on the audio thread: the value stored into the control
// and its script callback left for the scripting thread, beside the toolkit's own float
// parameter in the same run. The time column is one setValue call.

#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "scripting/components/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/TestMainController.h"
#include "tools/RealtimeContext.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
void BM_ScriptedControlSetValue (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::ModulatorSynthChain root (&mc, "Master Chain", 8);
    mc.root = &root;

    auto* p = new tovel::JavascriptMidiProcessor (&mc, "Interface");
    p->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (p, nullptr);
    p->parseSnippetsFromString ("function onNoteOn()\n{\n\t\n}\nfunction onNoteOff()\n{\n\t\n}\nfunction onController()\n{\n\t\n}\nfunction onTimer()\n{\n\t\n}\nfunction onControl(number, value)\n{\n\t\n}\n");
    p->compileScript();

    auto* content = p->getScriptingContent();
    content->setAllowGuiCreation (true);
    auto* knob = content->addComponent<tovel::ScriptingApi::Content::ScriptSlider> ("Knob", 0, 0);
    content->finishInitialisation();

    tovel::ScriptedControlAudioParameter parameter (knob, nullptr, p, 0);

    // A thread of its own: the benchmark's thread is the toolkit's message thread, whose changes
    // take the message thread's road.
    std::thread audio ([&] {
        const tovel::RealtimeContext::Scope realtime;
        mc.getKillStateHandler().addCurrentThreadAsAudioThread();

        // Two values in turn, so every call stores a new one.
        float value = 0.25f;

        for (auto _ : state)
        {
            parameter.setValue (value);
            value = 1.0f - value;
        }
    });
    audio.join();

    benchmark::DoNotOptimize (p->getAttribute (0));
}

void BM_ToolkitFloatParameterSetValue (benchmark::State& state)
{
    juce::AudioParameterFloat parameter ("knob", "Knob", 0.0f, 1.0f, 0.5f);
    auto& host = static_cast<juce::AudioProcessorParameter&> (parameter);
    float value = 0.25f;

    for (auto _ : state)
    {
        host.setValue (value);
        value = 1.0f - value;
    }

    benchmark::DoNotOptimize (parameter.get());
}
} // namespace

BENCHMARK (BM_ScriptedControlSetValue);
BENCHMARK (BM_ToolkitFloatParameterSetValue);
