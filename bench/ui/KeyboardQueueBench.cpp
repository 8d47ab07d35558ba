// The MPE keyboard's state callback as the audio thread calls it for every note the engine
// plays (a note-on message built and pushed into the keyboard's lock-free queue, the updater
// triggered) beside moodycamel's single-producer queue taking the same message. Both queues are
// drained outside the timed region every batch, so every push finds room.

#include "support/TestMainController.h"
#include "tools/BoundedMpscQueue.h"
#include "ui/widgets/MPEKeyboard.h"

#include <benchmark/benchmark.h>
#include <readerwriterqueue/readerwriterqueue.h>

namespace
{
constexpr int batch = 512;

void keyboardHandleNoteOn (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::MPEKeyboard keyboard (&mc);
    auto& keyboardState = mc.getKeyboardState();

    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            keyboard.handleNoteOn (&keyboardState, 2, 60, 0.8f);

        state.PauseTiming();
        keyboard.handleAsyncUpdate();
        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations() * batch);
}

void readerWriterQueueTryEnqueue (benchmark::State& state)
{
    moodycamel::ReaderWriterQueue<juce::MidiMessage> queue (tovel::MPEKeyboard::queueCapacity);
    juce::MidiMessage popped;

    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            benchmark::DoNotOptimize (queue.try_enqueue (juce::MidiMessage::noteOn (2, 60, 0.8f)));

        state.PauseTiming();

        while (queue.try_dequeue (popped))
        {
        }

        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations() * batch);
}
} // namespace

BENCHMARK (keyboardHandleNoteOn);
BENCHMARK (readerWriterQueueTryEnqueue);
namespace
{
// The keyboard's queue alone, taking a message built once: what is left of the callback is
// building the message and triggering the updater.
void keyboardQueuePushAlone (benchmark::State& state)
{
    tovel::BoundedMpscQueue<juce::MidiMessage> queue ((size_t) tovel::MPEKeyboard::queueCapacity);
    juce::MidiMessage popped;
    const auto m = juce::MidiMessage::noteOn (2, 60, 0.8f);

    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            benchmark::DoNotOptimize (queue.push (m));

        state.PauseTiming();

        while (queue.pop (popped))
        {
        }

        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations() * batch);
}
} // namespace

BENCHMARK (keyboardQueuePushAlone);
