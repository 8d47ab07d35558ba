// The demo instrument's interface script (a soft fifth above every note) handling one note-on on
// the audio thread, beside the same chain pass through a script processor without callbacks,
// in the same run; the time column is one note-on's pass, the "timeoutUs" counter the 30 ms a
// non-deferred callback may take.

#include "core/midi/MidiProcessorChain.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/TestMainController.h"

#include <benchmark/benchmark.h>

namespace
{
const char* fifthScript = "const var fifths = [];\n"
                          "reg k = 0;\n"
                          "for (k = 0; k < 128; k++)\n"
                          "    fifths[k] = 0;\n"
                          "function onNoteOn()\n{\n"
                          "\tif (Message.getNoteNumber() < 121)\n"
                          "\t\tfifths[Message.getNoteNumber()] = Synth.playNote(Message.getNoteNumber() + 7, 1 + Message.getVelocity() * 3 / 4);\n"
                          "}\n"
                          "function onNoteOff()\n{\n\t\n}\n"
                          "function onController()\n{\n\t\n}\n"
                          "function onTimer()\n{\n\t\n}\n"
                          "function onControl(number, value)\n{\n\t\n}\n";

const char* emptyScript = "function onNoteOn()\n{\n\t\n}\n"
                          "function onNoteOff()\n{\n\t\n}\n"
                          "function onController()\n{\n\t\n}\n"
                          "function onTimer()\n{\n\t\n}\n"
                          "function onControl(number, value)\n{\n\t\n}\n";

void runNoteOns (benchmark::State& state, const char* script)
{
    velmora::test::TestMainController mc;
    tovel::ModulatorSynthChain root (&mc, "Master Chain", 8);
    mc.root = &root;
    root.prepareToPlay (44100.0, 512);

    auto* p = new tovel::JavascriptMidiProcessor (&mc, "Interface");
    p->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (p, nullptr);
    p->prepareToPlay (44100.0, 512);
    p->parseSnippetsFromString (script);
    p->compileScript();

    if (! p->getLastErrorMessage().wasOk())
    {
        state.SkipWithError (p->getLastErrorMessage().getErrorMessage().toRawUTF8());
        return;
    }

    mc.getKillStateHandler().addCurrentThreadAsAudioThread();
    auto* chain = root.getMidiProcessorChain();
    tovel::TovelEventBuffer buffer;
    int note = 0;

    for (auto _ : state)
    {
        buffer.clear();
        buffer.insertSorted (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, (note++ & 63) + 30, 90));
        chain->processEventBuffer (buffer, 512);
        chain->getFutureEventBuffer().clear();
        benchmark::DoNotOptimize (buffer.getNumUsed());
    }

    // The time column is the cost of one onNoteOn pass; this is what a callback may take.
    state.counters["timeoutUs"] = tovel::JavascriptMidiProcessor::audioThreadTimeout * 1.0e6;
}

void InterfaceScriptNoteOn (benchmark::State& state)
{
    runNoteOns (state, fifthScript);
}

void EmptyScriptNoteOn (benchmark::State& state)
{
    runNoteOns (state, emptyScript);
}
} // namespace

BENCHMARK (InterfaceScriptNoteOn);
BENCHMARK (EmptyScriptNoteOn);
