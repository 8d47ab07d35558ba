// The MIDI player's block against the least work that plays the same notes: a cursor over the
// same juce::MidiMessageSequence that inserts every note-on and its note-off into an event buffer.
// Dense material: 1000 notes per second at 48 kHz, 512-sample blocks.

#include "core/midi/MidiProcessorChain.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/MidiPlayer.h"

#include <benchmark/benchmark.h>

using namespace tovel;

namespace midi_player_bench
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numNotes = 2000; // two seconds of one note every 1.92 ticks (24 samples)

juce::MidiMessageSequence makeDenseTrack()
{
    juce::MidiMessageSequence track;

    for (int i = 0; i < numNotes; ++i)
    {
        // The pitches cycle through 36 to 83. Each note lasts 1 tick and the next begins after
        // 1.92, so notes never overlap.
        track.addEvent (juce::MidiMessage::noteOn (1, 36 + i % 48, (juce::uint8) 100), i * 1.92);
        track.addEvent (juce::MidiMessage::noteOff (1, 36 + i % 48), i * 1.92 + 1.0);
    }

    track.sort();
    // Pairing links each note-on to its note-off and needs the events in time order. The reference
    // run reads noteOffObject, which would stay null without it.
    track.updateMatchedPairs();
    return track;
}

void MidiPlayerBlock (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    velmora::test::TestSynth synth (&mc);
    // The chain's handler is given this raw pointer, so the player is not deleted here; the local
    // copy only serves the setup calls.
    auto* player = new MidiPlayer (&mc, "player");
    player->setOwnerSynth (&synth);
    synth.getMidiProcessorChain()->getHandler()->add (player, nullptr);
    synth.prepareToPlay (rate, blockSize);
    player->prepareToPlay (rate, blockSize);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (makeDenseTrack());
    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    // The sequence is filled before the player gets it, and playback starts only after that.
    seq->loadFrom (file);
    player->addSequence (seq, true);
    player->play (0);

    TovelEventBuffer buffer;

    for (auto _ : state)
    {
        buffer.clear();
        synth.getMidiProcessorChain()->processEventBuffer (buffer, blockSize);
        benchmark::DoNotOptimize (buffer.getNumUsed());
    }
}

void SequenceCursorReference (benchmark::State& state)
{
    const auto track = makeDenseTrack();
    const double len = track.getEndTime();
    // A quarter note has 960 ticks and lasts 24000 samples, half a second at 48 kHz, so a sample
    // is 0.04 ticks. Notes 1.92 ticks apart are thus 48 samples apart, and a block spans 20.48
    // ticks.
    const double ticksPerSample = 960.0 / 24000.0;
    double from = 0.0;
    int next = 0;
    TovelEventBuffer buffer;

    for (auto _ : state)
    {
        buffer.clear();
        const double to = from + blockSize * ticksPerSample;

        while (next < track.getNumEvents() && track.getEventPointer (next)->message.getTimeStamp() < to)
        {
            const auto* h = track.getEventPointer (next++);

            // Note-offs are passed over because each was already inserted with its note-on.
            if (! h->message.isNoteOn())
                continue;

            TovelEvent on (h->message);
            // Time stamps count samples from the start of the block: an event at 21.12 ticks in
            // the block from 20.48 lands at about sample 16.
            on.setTimeStamp ((int) ((h->message.getTimeStamp() - from) / ticksPerSample));
            buffer.insertSorted (on);

            TovelEvent off (h->noteOffObject->message);
            off.setTimeStamp ((int) ((h->noteOffObject->message.getTimeStamp() - from) / ticksPerSample));
            buffer.insertSorted (off);
        }

        from = to;

        // The last note-off is at 3839.08 ticks, so the cursor returns to the start after 188
        // blocks.
        if (from >= len)
        {
            from = 0.0;
            next = 0;
        }

        benchmark::DoNotOptimize (buffer.getNumUsed());
    }
}
} // namespace midi_player_bench

BENCHMARK (midi_player_bench::MidiPlayerBlock);
BENCHMARK (midi_player_bench::SequenceCursorReference);
