// MIDI learn on the audio path: one engine block of MIDI (64 controller messages spread over
// 128 learned controllers, plus notes that pass on) through processControllerMessages, beside
// the toolkit's own pass over the same block (every message copied into a second buffer and
// back, which is the least any filter of a MidiBuffer does), in the same run. Figure: time per
// block.

#include "core/synths/ModulatorSynthChain.h"
#include "support/TestMainController.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int benchBlockSize = 512;
constexpr int controllersPerBlock = 64;
constexpr int notesPerBlock = 8;

juce::MidiBuffer makeBlock()
{
    juce::MidiBuffer midi;

    for (int i = 0; i < controllersPerBlock; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, (i * 37) % 128, (i * 11) % 128), i * (benchBlockSize / controllersPerBlock));

    for (int i = 0; i < notesPerBlock; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), i * 64);

    return midi;
}

void reportPerBlock (benchmark::State& state)
{
    state.counters["per_block"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void LearnedControllersBlock (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::ModulatorSynthChain root (&mc, "Master Chain", 8);
    mc.root = &root;

    auto& handler = mc.getMidiControlAutomationHandler();

    for (int cc = 0; cc < tovel::MidiControllerAutomationHandler::numControllers; ++cc)
    {
        handler.armLearning (&root, cc % 2 == 0 ? tovel::ModulatorSynth::Balance : tovel::ModulatorSynth::Gain, { 0.0, 1.0 });
        handler.bindLearnedController (cc);
    }

    const auto block = makeBlock();
    juce::MidiBuffer midi;
    midi.ensureSize (tovel::MidiControllerAutomationHandler::scratchBufferBytes);

    for (auto _ : state)
    {
        midi.clear();
        midi.addEvents (block, 0, -1, 0);
        handler.processControllerMessages (midi);
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
        benchmark::ClobberMemory();
    }

    reportPerBlock (state);
    handler.clear();
    mc.root = nullptr;
}

/** The reference: the same block copied message by message into a scratch buffer and back. */
void MidiBufferPassThroughBlock (benchmark::State& state)
{
    const auto block = makeBlock();
    juce::MidiBuffer midi, scratch;
    midi.ensureSize (tovel::MidiControllerAutomationHandler::scratchBufferBytes);
    scratch.ensureSize (tovel::MidiControllerAutomationHandler::scratchBufferBytes);

    for (auto _ : state)
    {
        midi.clear();
        midi.addEvents (block, 0, -1, 0);
        scratch.clear();

        for (const auto metadata : midi)
            scratch.addEvent (metadata.getMessage(), metadata.samplePosition);

        midi.clear();
        midi.addEvents (scratch, 0, -1, 0);
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
        benchmark::ClobberMemory();
    }

    reportPerBlock (state);
}
} // namespace

BENCHMARK (LearnedControllersBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (MidiBufferPassThroughBlock)->Unit (benchmark::kMicrosecond);
