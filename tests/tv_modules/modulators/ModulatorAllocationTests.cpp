// A sound generator with 256 voices whose gain chain holds a velocity modulator and an LFO
// (monophonic, block rate, itself modulated by a velocity modulator in its depth chain):
// rendering chords, releases and all-notes-off allocates nothing on the audio thread and every
// sample stays finite, at every rate and block size.

#include "support/GuardedRender.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"
#include "tv_modules/modulators/CCDucker.h"
#include "tv_modules/modulators/LfoModulator.h"
#include "tv_modules/modulators/VelocityModulator.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
// Two chords of 128 note-ons each are sent to this synth, so 256 voices give every note its own
// voice even if none has been freed in between.
constexpr int allocationVoices = 256;

struct ModulatorAllocation : public ::testing::TestWithParam<RenderSetup>
{
};

/** A mono WAV of noise. */
bool writeNoiseFile (const juce::File& f, int numSamples, double rate)
{
    juce::AudioBuffer<float> b (1, numSamples);
    // The fixed seed gives the same samples on every run. nextFloat() lies in [0, 1), so the
    // samples written below lie in [-1, 1).
    juce::Random r (1);

    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, r.nextFloat() * 2.0f - 1.0f);

    return writeWav (f, b, rate, 16);
}
} // namespace

TEST_P (ModulatorAllocation, VoiceStartAndLfoRenderWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto setup = GetParam();
    TestMainController mc;
    TestSynth synth (&mc, allocationVoices);
    synth.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

    // The test never deletes the modulators it creates here; they are handed to the chains as raw
    // pointers. The render callback still writes to lfo, so it has to stay in its chain until the
    // render has ended.
    auto* velocity = new VelocityModulator (&mc, "velocity", allocationVoices, Modulation::GainMode);
    velocity->setAttribute (VelocityModulator::DecibelMode, 1.0f, juce::dontSendNotification);

    auto* lfo = new LfoModulator (&mc, "lfo", Modulation::GainMode);
    lfo->setAttribute (LfoModulator::Frequency, 7.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::FadeIn, 50.0f, juce::dontSendNotification);

    auto* depth = new VelocityModulator (&mc, "depth", 1, Modulation::GainMode);
    // The cast is unchecked: the child at IntensityChain has to be a ModulatorChain. One voice is
    // enough for depth, since the LFO it modulates is monophonic.
    static_cast<ModulatorChain*> (lfo->getChildProcessor (LfoModulator::IntensityChain))->getHandler()->add (depth, nullptr);

    synth.addEnvelope (64);
    synth.getGainChain()->getHandler()->add (velocity, nullptr);
    synth.getGainChain()->getHandler()->add (lfo, nullptr);
    // Both chains are filled before this call, so every modulator is already in place when the
    // rate and block size are set.
    synth.prepareToPlay (setup.sampleRate, setup.blockSize);

    // Rounded down, plus one block, so there is at least one. At 48000 Hz with 512 samples, 37.5
    // becomes 38 blocks: chords in blocks 0 and 12, note-offs in 9, all-notes-off in 19.
    const int numBlocks = (int) (0.4 * setup.sampleRate / setup.blockSize) + 1;
    // Upper limit for the time stamps below, which keeps them inside the block. A block of 32
    // gives 24, so a stamp of 56 becomes 24; a block of 8 or less gives 0.
    const int lastStamp = juce::jmax (0, setup.blockSize - 8);

    const auto result = renderGuarded (mc, synth, setup, numBlocks, [&] (int block, TovelEventBuffer& events) {
        // Every waveform gets its turn while the notes play.
        lfo->setAttribute (LfoModulator::WaveFormType, (float) (block % 8), juce::dontSendNotification);

        // With very few blocks numBlocks / 3 is 0 as well, and the single condition then sends the
        // chord once. The velocity 1 + i % 127 runs from 1 to 127 and starts again at 1 for i =
        // 127, so it is never 0.
        if (block == 0 || block == numBlocks / 3)
            for (int i = 0; i < 128; ++i)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, i, 1 + i % 127, (uint16_t) (block * 128 + i + 1), juce::jmin (lastStamp, (i % 8) * 8)));

        // The ids i + 1 repeat those of the chord in block 0 (0 * 128 + i + 1), so the note-offs
        // belong to its notes 0 to 63, while notes 64 to 127 keep sounding.
        if (block == numBlocks / 4)
            for (int i = 0; i < 64; ++i)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, i, 0, (uint16_t) (i + 1), juce::jmin (lastStamp, 40)));

        // About half of the blocks are left after this one, so the voices' endings are rendered
        // under the guard too.
        if (block == numBlocks / 2)
            events.insertSorted (makeEvent (TovelEvent::Type::AllNotesOff, 0, 0, 0, juce::jmin (lastStamp, 40)));
    });

    EXPECT_EQ (result.numAllocations, 0);

    EXPECT_EQ (result.numLockWaits, 0);
    EXPECT_TRUE (result.finite);
    // A silent render could pass the checks above without having exercised a voice; the peak rules
    // that out.
    EXPECT_GT (result.peak, 0.0f) << "the notes sounded";
}

TEST_P (ModulatorAllocation, FileEnvelopeAndDuckerRenderWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto setup = GetParam();
    TestMainController mc;
    // Declared before synth and therefore destroyed after it, so the folder outlives the envelope
    // that reads from it.
    ScopedTemporaryFolder folder { "velmora-file-envelope-alloc" };
    const auto file = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (writeNoiseFile (file, 20000, 44100.0));

    TestSynth synth (&mc, 16);
    synth.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

    auto* envelope = new AudioFileEnvelope (&mc, "file", Modulation::GainMode);
    envelope->setLoadedFile (file.getFullPathName());
    // Without a loaded file the render would say nothing about file playback, so the test stops
    // here if the length is 0.
    ASSERT_GT (envelope->getTotalLength(), 0);
    envelope->setAttribute (AudioFileEnvelope::SmoothTime, 5.0f, juce::dontSendNotification);
    envelope->setAttribute (AudioFileEnvelope::SyncMode, 4.0f, juce::dontSendNotification);

    auto* ducker = new CCDucker (&mc, "ducker", Modulation::GainMode);
    ducker->setAttribute (CCDucker::DuckingTime, 20.0f, juce::dontSendNotification);

    synth.addEnvelope (64);
    synth.getGainChain()->getHandler()->add (envelope, nullptr);
    synth.getGainChain()->getHandler()->add (ducker, nullptr);
    synth.prepareToPlay (setup.sampleRate, setup.blockSize);

    const int numBlocks = (int) (0.4 * setup.sampleRate / setup.blockSize) + 1;
    const int lastStamp = juce::jmax (0, setup.blockSize - 8);

    const auto result = renderGuarded (mc, synth, setup, numBlocks, [&] (int block, TovelEventBuffer& events) {
        // Every mode gets its turn, with a new ramp window now and then (outside the guard).
        envelope->setAttribute (AudioFileEnvelope::Mode, (float) (block % 5), juce::dontSendNotification);

        // Blocks 0, 7 and 14 give lengths 1, 8 and 15; the value stays between 1 and 300 and is
        // never 0.
        if (block % 7 == 0)
            envelope->setAttribute (AudioFileEnvelope::RampLength, (float) (1 + block % 300), juce::dontSendNotification);

        // No note-off is sent in this test. The 17th note arrives in block 48, so a longer run
        // starts more notes than there are voices.
        if (block % 3 == 0)
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 40 + block % 40, 100, (uint16_t) (block + 1), juce::jmin (lastStamp, 16)));

        if (block % 5 == 0)
            events.insertSorted (makeEvent (TovelEvent::Type::Controller, 1, 64, 0, juce::jmin (lastStamp, 24)));
    });

    EXPECT_EQ (result.numAllocations, 0);

    EXPECT_EQ (result.numLockWaits, 0);
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.peak, 0.0f) << "the notes sounded";
}

// Runs both tests above once for each entry of renderSetups(); without an instantiation, a TEST_P
// body is never run.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ModulatorAllocation, ::testing::ValuesIn (renderSetups()), RenderSetupName());
