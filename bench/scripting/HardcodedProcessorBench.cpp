// The channel filter and the legato processor each taking a block of 64 events through their
// MIDI chain on the audio thread, beside the same 64 events added to and read back from a
// juce::MidiBuffer, in the same run; the "nsPerEvent" counter is one event's share.

#include "core/midi/MidiProcessorChain.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "scripting/hardcoded/ChannelFilterScriptProcessor.h"
#include "scripting/hardcoded/LegatoProcessor.h"
#include "support/TestMainController.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int hcBenchEventsPerBlock = 64;

/** Note-ons and note-offs on channels 1 to 4, eight samples apart. */
tovel::TovelEvent hcBenchEvent (int i)
{
    const bool on = (i % 2) == 0;
    tovel::TovelEvent e (on ? tovel::TovelEvent::Type::NoteOn : tovel::TovelEvent::Type::NoteOff, 1 + (i / 2) % 4, 40 + (i / 2) % 32, on ? 100 : 0);
    e.setTimeStamp (i * 8);
    return e;
}

template <class Processor>
void hcBenchRunChain (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::ModulatorSynthChain root (&mc, "Master Chain", 8);
    mc.root = &root;
    root.prepareToPlay (44100.0, 512);

    auto* p = new Processor (&mc, "P", &root);
    p->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (p, nullptr);
    p->prepareToPlay (44100.0, 512);

    mc.getKillStateHandler().addCurrentThreadAsAudioThread();
    auto* chain = root.getMidiProcessorChain();
    tovel::TovelEventBuffer buffer;

    for (auto _ : state)
    {
        buffer.clear();

        for (int i = 0; i < hcBenchEventsPerBlock; ++i)
            buffer.insertSorted (hcBenchEvent (i));

        chain->processEventBuffer (buffer, 512);
        chain->getFutureEventBuffer().clear();
        benchmark::DoNotOptimize (buffer.getNumUsed());
    }

    state.counters["nsPerEvent"] = benchmark::Counter ((double) state.iterations() * hcBenchEventsPerBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void ChannelFilterEvents (benchmark::State& state)
{
    hcBenchRunChain<tovel::ChannelFilterScriptProcessor> (state);
}

void LegatoEvents (benchmark::State& state)
{
    hcBenchRunChain<tovel::LegatoProcessor> (state);
}

/** The reference: the same events into a juce::MidiBuffer and out again. */
void MidiBufferEvents (benchmark::State& state)
{
    juce::MidiBuffer midi;
    midi.ensureSize (hcBenchEventsPerBlock * 8);

    for (auto _ : state)
    {
        midi.clear();

        for (int i = 0; i < hcBenchEventsPerBlock; ++i)
        {
            const auto e = hcBenchEvent (i);
            midi.addEvent (e.isNoteOn() ? juce::MidiMessage::noteOn (e.getChannel(), e.getNoteNumber(), (juce::uint8) e.getVelocity()) : juce::MidiMessage::noteOff (e.getChannel(), e.getNoteNumber()), e.getTimeStamp());
        }

        int sum = 0;

        for (const auto m : midi)
            sum += m.samplePosition + m.data[1];

        benchmark::DoNotOptimize (sum);
    }

    state.counters["nsPerEvent"] = benchmark::Counter ((double) state.iterations() * hcBenchEventsPerBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
} // namespace

BENCHMARK (ChannelFilterEvents);
BENCHMARK (LegatoEvents);
BENCHMARK (MidiBufferEvents);
