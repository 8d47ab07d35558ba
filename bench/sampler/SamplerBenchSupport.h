#pragma once

// What the sampler voice benchmarks share: a HOME of their own while a sampler is built, a
// sampler with an AHDSR gain envelope playing a monolith map, and renders paced against the
// clock, so the loading thread has only the time a host would give it. The reference engines
// they are set beside are paced the same way: a thread that sleeps between blocks starts each
// block with whatever else ran on its core in the caches, and an engine rendered back to back
// would be measured warmer than a host ever calls it.

#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerVoice.h"
#include "sampler/SampleMap.h"
#include "support/TestMainController.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <pthread.h>

namespace velmora::bench
{

/** CPU time of the calling thread. Render figures use it rather than the clock: on a machine
    where the benchmark shares its core with the loading thread, a fill that preempts a block
    would otherwise be charged to the voices' render. */
inline double threadSeconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

/** Points HOME (the per-user folders, the sample link file) at a folder while it lives, with
    the sample folder linked there. */
struct ScopedHome
{
    ScopedHome (const juce::File& home, const juce::File& sampleFolder)
    {
        if (const char* h = std::getenv ("HOME"))
            previous = h;

        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        tovel::FrontendHandler::setSampleFolder (sampleFolder);
    }

    ~ScopedHome()
    {
        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
    }

    juce::String previous;
};

/** A sampler at full gain that keeps retriggered notes, with an AHDSR (5 ms attack, 200 ms
    decay to -6 dB, 100 ms release), one voice more than notes (the voice limit keeps one in
    reserve for the next note-on), playing the map, prepared. */
inline std::unique_ptr<tovel::ModulatorSampler> makeBenchSampler (tovel::MainController& mc, const juce::ValueTree& map, int numNotes,
                                                                  double sampleRate, int blockSize)
{
    auto sampler = std::make_unique<tovel::ModulatorSampler> (&mc, "Sampler", numNotes + 1);
    sampler->setAttribute (tovel::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    sampler->setAttribute (tovel::ModulatorSampler::SamplerRepeatMode, (float) tovel::ModulatorSampler::KeepRetriggered,
                           juce::dontSendNotification);

    auto* env = new tovel::AhdsrEnvelope (&mc, "ahdsr", numNotes + 1, tovel::Modulation::GainMode);
    env->setAttribute (tovel::AhdsrEnvelope::Attack, 5.0f, juce::dontSendNotification);
    env->setAttribute (tovel::AhdsrEnvelope::Decay, 200.0f, juce::dontSendNotification);
    env->setAttribute (tovel::AhdsrEnvelope::Sustain, -6.0f, juce::dontSendNotification);
    env->setAttribute (tovel::AhdsrEnvelope::Release, 100.0f, juce::dontSendNotification);
    sampler->getGainChain()->getHandler()->add (env, nullptr);

    sampler->getSampleMap()->load (map);
    sampler->prepareToPlay (sampleRate, blockSize);
    return sampler;
}

/** The note-ons of the first block: noteFor (i) gives note i's key and MIDI channel (from 1);
    event ids count from 1. */
template <typename NoteFor>
tovel::TovelEventBuffer makeNoteOns (int numNotes, NoteFor&& noteFor, int velocity)
{
    tovel::TovelEventBuffer noteOns;

    for (int i = 0; i < numNotes; ++i)
    {
        const auto [key, channel] = noteFor (i);
        tovel::TovelEvent e (tovel::TovelEvent::Type::NoteOn, channel, key, velocity);
        e.setEventId ((uint16_t) (i + 1));
        noteOns.insertSorted (e);
    }

    return noteOns;
}

/** CPU time a running thread has used so far (0 for a thread that is not running). */
inline double threadSeconds (juce::Thread& thread) noexcept
{
    clockid_t clock {};
    timespec ts {};

    if (! thread.isThreadRunning() || pthread_getcpuclockid ((pthread_t) thread.getThreadId(), &clock) != 0 || clock_gettime (clock, &ts) != 0)
        return 0.0;

    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

/** How many times faster than real time paced renders run (VELMORA_BENCH_SPEED, default 2). */
inline double pacingSpeed()
{
    const auto s = juce::SystemStats::getEnvironmentVariable ("VELMORA_BENCH_SPEED", "2").getDoubleValue();
    return s > 0.0 ? s : 2.0;
}

/** Holds blocks to speed x real time, as a host's audio callback calls them: after block b the
    thread sleeps until block b + 1 is due (at once when it is late). */
class BlockPacer
{
public:
    BlockPacer (double sampleRate, int blockSize, double speed)
        : blockSeconds (blockSize / sampleRate / speed), startTime (clockSeconds())
    {
    }

    void waitAfterBlock (int b) const
    {
        const double due = startTime + (b + 1) * blockSeconds;
        const double now = clockSeconds();

        if (due > now)
            juce::Thread::sleep ((int) ((due - now) * 1000.0));
    }

private:
    static double clockSeconds() noexcept { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    double blockSeconds, startTime;
};

struct PacedRun
{
    double renderSeconds = 0.0;
    double loadingSeconds = 0.0; // the sample loading thread's CPU time over the same run
    int numBlocks = 0;
    int lateFills = 0;
    int activeAtEnd = 0;
};

/** Renders numBlocks blocks (the note-ons in the first), each due 1 / speed block lengths after
    the one before; only the render calls count, in the thread's CPU time. */
inline PacedRun renderPaced (tovel::ModulatorSampler& sampler, velmora::test::TestMainController& mc, const tovel::TovelEventBuffer& noteOns,
                             int numBlocks, double sampleRate, int blockSize, double speed)
{
    PacedRun run;
    tovel::TovelEventBuffer none;
    juce::AudioBuffer<float> out (2, blockSize);
    auto& loadingThread = *mc.getSampleManager().getGlobalSampleThreadPool();
    const double loadingStart = threadSeconds (loadingThread);
    const BlockPacer pacer (sampleRate, blockSize, speed);

    for (int b = 0; b < numBlocks; ++b)
    {
        const double t0 = threadSeconds();
        out.clear();
        sampler.renderNextBlock (out, b == 0 ? noteOns : none);
        mc.addToUptime (blockSize / sampleRate);
        run.renderSeconds += threadSeconds() - t0;
        ++run.numBlocks;
        benchmark::DoNotOptimize (out.getReadPointer (0));
        pacer.waitAfterBlock (b);
    }

    run.loadingSeconds = threadSeconds (loadingThread) - loadingStart;

    for (int i = 0; i < sampler.getNumVoices(); ++i)
        if (auto* v = dynamic_cast<tovel::ModulatorSamplerVoice*> (sampler.getVoice (i)))
            run.lateFills += v->getWrappedVoice().getLoader().getNumLateFills();

    run.activeAtEnd = sampler.getNumActiveVoices();
    return run;
}

} // namespace velmora::bench
