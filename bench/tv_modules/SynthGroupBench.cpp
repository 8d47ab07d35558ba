// The synth group with two sine children, four unison voices and 16 notes (128 child voices),
// beside the same two sine generators playing 64 voices each on their own in the same run.
// 512-sample blocks at 48 kHz; figure: time per child voice-sample.

#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "tv_modules/synths/ModulatorSynthGroup.h"
#include "tv_modules/synths/SineSynth.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double groupRate = 48000.0;
constexpr int groupBlock = 512;
constexpr int groupNotes = 16;
constexpr int groupUnison = 4;
// 16 notes with 4 unison voices make 64 voices in one child, and 128 over the two children.
constexpr int childVoices = groupNotes * groupUnison;

// Builds a sine generator with room for 68 voices (64 plus 4); the envelope and the voice limit
// use the same number and have to change with it. The caller takes over the raw pointer, either by
// handing it to the group's handler or by wrapping it in a unique_ptr.
tovel::SineSynth* makeSine (velmora::test::TestMainController& mc, const juce::String& id)
{
    // One more note's worth: the group keeps room for the next note's unison voices.
    auto* sine = new tovel::SineSynth (&mc, id, childVoices + groupUnison);
    sine->getGainChain()->getHandler()->add (new velmora::test::LinearTestEnvelope (&mc, id + "env", childVoices + groupUnison, 0, 0), nullptr);
    sine->setAttribute (tovel::ModulatorSynth::VoiceLimit, (float) (childVoices + groupUnison), juce::dontSendNotification);
    // In the group, four unison voices belong to each note, so starting one must not end the
    // others.
    sine->setShouldKillRetriggeredNote (false);
    return sine;
}

// One note-on per key from 48 upwards, numbered from 1 so that each event differs. 16 notes reach
// key 63 and 64 notes reach key 111; more than 80 would pass the top MIDI key, 127.
tovel::TovelEventBuffer notes (int numNotes)
{
    tovel::TovelEventBuffer events;

    for (int n = 0; n < numNotes; ++n)
        events.insertSorted (velmora::test::makeEvent (tovel::TovelEvent::Type::NoteOn, 48 + n, 100, (uint16_t) (n + 1), 0));

    return events;
}

template <class Render>
void run (benchmark::State& state, Render&& render, int numPlaying)
{
    juce::AudioSampleBuffer out (2, groupBlock);

    for (auto _ : state)
    {
        // Clearing gives each block a silent start when the render adds to the buffer. It is timed
        // in both benchmarks alike.
        out.clear();
        render (out);
        benchmark::DoNotOptimize (out.getWritePointer (0));
    }

    state.counters["voices"] = numPlaying;
    // A rate counter with kInvert reports time divided by count. For example, 1000 iterations with
    // 128 voices are 65,536,000 voice-samples; 0.1 s for them shows as about 1.5 ns.
    state.counters["per_voice_sample"] = benchmark::Counter ((double) state.iterations() * groupBlock * numPlaying, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SynthGroupUnison (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    velmora::test::TestMainController mc;
    tovel::ModulatorSynthGroup group (&mc, "group", groupNotes);
    group.getGainChain()->getHandler()->add (new velmora::test::LinearTestEnvelope (&mc, "env", groupNotes, 0, 0), nullptr);
    group.getHandler()->add (makeSine (mc, "a"), nullptr);
    group.getHandler()->add (makeSine (mc, "b"), nullptr);
    group.setAttribute (tovel::ModulatorSynthGroup::UnisonoVoiceAmount, (float) groupUnison, juce::dontSendNotification);
    group.setAttribute (tovel::ModulatorSynthGroup::UnisonoDetune, 0.2f, juce::dontSendNotification);
    // Prepared last, once the children, the envelope and the unison settings are in place.
    group.prepareToPlay (groupRate, groupBlock);

    juce::AudioSampleBuffer out (2, groupBlock);
    auto events = notes (groupNotes);
    // This untimed block delivers the note-ons. The timed blocks get an empty event buffer, so
    // they measure held voices and not voice starts.
    group.renderNextBlock (out, events);
    const tovel::TovelEventBuffer none;

    const int playing = group.getNumActiveVoices();
    run (
        state, [&] (juce::AudioSampleBuffer& b) { group.renderNextBlock (b, none); }, playing);

    // The figure is divided by the voices counted, so a run with too few would still look
    // plausible. Anything but 128 marks the result as an error.
    if (playing != 2 * childVoices)
        state.SkipWithError ("not every child voice started");
}

/** The reference: the same two generators, each playing 64 voices by itself. */
void TwoSinesAlone (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    velmora::test::TestMainController mc;
    std::unique_ptr<tovel::SineSynth> a (makeSine (mc, "a")), b (makeSine (mc, "b"));
    a->prepareToPlay (groupRate, groupBlock);
    b->prepareToPlay (groupRate, groupBlock);

    juce::AudioSampleBuffer out (2, groupBlock);
    // 64 separate notes per generator, one voice each, match the group's 16 notes times 4 unison
    // voices.
    auto events = notes (childVoices);
    a->renderNextBlock (out, events);
    b->renderNextBlock (out, events);
    const tovel::TovelEventBuffer none;

    const int playing = a->getNumActiveVoices() + b->getNumActiveVoices();
    run (
        state, [&] (juce::AudioSampleBuffer& o) {
            // Both generators render into the same buffer, so the mixing of two sources is
            // included here as well.
            a->renderNextBlock (o, none);
            b->renderNextBlock (o, none);
        },
        playing);
}
} // namespace

BENCHMARK (TwoSinesAlone);
BENCHMARK (SynthGroupUnison);
