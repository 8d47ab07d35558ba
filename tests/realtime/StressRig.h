#pragma once

#include "support/TemporaryHome.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tovel
{
class FrontendProcessor;
}

namespace velmora::test
{

/** How long and how a stress run plays. */
struct StressRigOptions
{
    /** Wall-clock length of the run (the soak script sets VELMORA_SOAK_SECONDS). */
    double seconds = 4.0;

    int blockSize = 64;
    double sampleRate = 44100.0;

    /** The seed of every random choice (the MIDI, the automation, the interface's actions). */
    int64_t seed = 1;
};

/** What a stress run saw. clean() says whether the engine kept every real-time rule. */
struct StressRigReport
{
    int64_t blocks = 0;
    int64_t allocations = 0, deallocations = 0, lockWaits = 0;
    int64_t nonFiniteBlocks = 0;
    int64_t hostChanges = 0, interfaceActions = 0;
    int activeVoicesAfterAllNotesOff = 0;
    juce::StringArray failures;

    /** No allocation, free or lock wait on the audio thread, every sample finite, no voice left
        after all notes off, every message-thread job done in time. */
    bool clean() const;

    juce::String describe() const;
};

/** The engine as a host drives it, every part at once.

    A plug-in processor with an instrument that touches every road the real-time rules guard: a
    streaming sampler (the loading thread refills it), a synth group with FM, controller, wheel,
    macro, MPE and global modulators, a macro modulation source, an EQ with its analyser, an
    interface script whose controls are host parameters, MIDI-learned controllers (one on a
    macro that drives a macro modulator's "MacroIndex") and the MPE set-up.

    While the run lasts:
    - the audio thread renders 64-sample blocks in real time under the allocation guard, with
      notes, learned and other controllers, the wheel, pressure, pedals, MPE channels and now
      and then bytes a host should not send;
    - a host thread automates every host parameter and reads and writes module attributes;
    - the interface thread has the message thread (its own thread, the toolkit's loop) restore
      the host state, load user presets, add and remove modules, move macros and their
      connections, learn controllers, switch gestures, bands and analysers;
    - the loading thread streams the sampler's voices and runs the deferred work.
    Then all notes go off, and the run checks that every voice ends.

    Build, run and destroy it on a thread that is not the message thread.
*/
class StressRig
{
public:
    explicit StressRig (StressRigOptions options);
    ~StressRig();

    StressRigReport run();

    /** [any thread but the message thread] Runs f on the message thread and waits; false when
        it did not finish in time (the message thread is blocked). */
    static bool callOnMessageThread (std::function<void()> f, int timeoutMs = 20000);

private:
    struct Instrument;

    void audioLoop (StressRigReport& report);
    void hostLoop (StressRigReport& report);
    void interfaceLoop (StressRigReport& report);
    void releaseAllNotes (StressRigReport& report);

    StressRigOptions options;
    ScopedTemporaryHome home;
    ScopedTemporaryFolder samples { "velmora-stress-rig" };
    std::unique_ptr<tovel::FrontendProcessor> processor;
    std::unique_ptr<Instrument> instrument;
    std::atomic<bool> stopActors { false }, stopAudio { false }, pendingAllNotesOffController { false };
};

} // namespace velmora::test
