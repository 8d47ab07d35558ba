// The audio loop player: tempo sync in every voice, pitch tracking against the root note, root
// notes found from a file's pitch at any file rate, one-shot and reversed playback.

#include "GeneratorHarness.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/GuardedRender.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "tv_modules/synths/AudioLooper.h"

#include <chrono>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A mono ramp 0, 1/n, 2/n ... so every read position tells where it came from. */
juce::AudioSampleBuffer makeRamp (int numSamples)
{
    juce::AudioSampleBuffer b (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, (float) i / (float) numSamples);

    return b;
}

juce::AudioSampleBuffer makeSine (double frequency, double sampleRate, double seconds)
{
    // The length is rounded down to whole samples, so a caller that needs an exact count has to
    // check it.
    const int n = (int) (sampleRate * seconds);
    juce::AudioSampleBuffer b (1, n);

    for (int i = 0; i < n; ++i)
        b.setSample (0, i, 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return b;
}

// Gives each test a temporary folder and a harness with one looper at 44.1 kHz. The folder is
// declared first and therefore destroyed last, after the player that has its files loaded.
struct LooperFixture : public ::testing::Test
{
    ScopedTemporaryFolder folder { "velmora-looper" };
    GeneratorHarness<AudioLooper> h { 44100.0, 512, 4 };

    AudioLooper& looper() { return *h.generator; }

    // Writes the buffer as a wave file and loads it through the player's normal file path. The
    // assertions leave only this helper when they fail; the calling test carries on.
    void load (const juce::String& name, const juce::AudioSampleBuffer& b, double rate = 44100.0)
    {
        const auto f = folder.getChildFile (name);
        // The ramp tests compare samples to within 0.000001, which 16-bit steps of about 0.00003
        // could not hold.
        ASSERT_TRUE (writeWav (f, b, rate, 32));
        looper().setLoadedFile (f.getFullPathName());
        ASSERT_EQ (looper().getTotalLength(), b.getNumSamples());
    }

    // Returns the active voices cast to the looper's own voice type, which gives access to the
    // sync factor and the playback delta.
    juce::Array<AudioLooperVoice*> activeVoices()
    {
        juce::Array<AudioLooperVoice*> result;

        for (auto* v : looper().getActiveVoices())
            result.add (dynamic_cast<AudioLooperVoice*> (v));

        return result;
    }
};
} // namespace

TEST_F (LooperFixture, SyncModeStretchesTheSampleOverItsBeatsInEveryVoice)
{
    // 176,400 samples are 4 seconds at 44.1 kHz, or 8 beats at 120 bpm.
    load ("bar.wav", makeRamp (176400));

    struct Case
    {
        int mode;
        double bpm;
        float factor;
    };

    // The factor is the sample's length divided by the length of the chosen beats. At 120 bpm,
    // mode 3 spans 2 beats: 176,400 / 44,100 = 4. Mode 5 spans 8 beats and gives 1, and mode 6
    // spans 16 and gives 0.5. At 1000 bpm four beats are just 10,584 samples and the quotient
    // would be about 16.7, but the player answers 1.
    const Case cases[] = {
        { 4, 120.0, 2.0f }, // 4 beats of 22,050 samples: one loop per bar
        { 3, 120.0, 4.0f },
        { 5, 120.0, 1.0f },
        { 6, 120.0, 0.5f },
        { 0, 120.0, 8.0f }, // any other value: one beat
        { 1, 120.0, 1.0f }, // free running
        { 4, 1000.0, 1.0f },
    };

    for (const auto& c : cases)
    {
        h.mc.updateTempo (c.bpm);
        looper().setAttribute (AudioLooper::SyncMode, (float) c.mode, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (looper().getSyncFactor(), c.factor) << c.mode << " at " << c.bpm;
    }

    h.mc.updateTempo (120.0);
    looper().setAttribute (AudioLooper::SyncMode, 4.0f, juce::dontSendNotification);

    for (int n : { 60, 64, 67 })
        h.noteOn (n, (uint16_t) n);

    // The notes become voices during a render, so activeVoices would find none before this call.
    h.render (512);
    const auto voices = activeVoices();
    ASSERT_EQ (voices.size(), 3);

    for (auto* v : voices)
        EXPECT_FLOAT_EQ (v->getSyncFactor(), 2.0f) << "voice " << v->getVoiceIndex();

    // A tempo change reaches the next notes: 240 bpm halves the beat, doubling the speed.
    h.mc.updateTempo (240.0);
    // Four beats are now 4 * 11,025 = 44,100 samples, and 176,400 / 44,100 = 4.
    EXPECT_FLOAT_EQ (looper().getSyncFactor(), 4.0f);
}

TEST_F (LooperFixture, PitchTrackingTransposesAgainstTheRootNote)
{
    load ("ramp.wav", makeRamp (44100), 22050.0);
    looper().setAttribute (AudioLooper::PitchTracking, 1.0f, juce::dontSendNotification);
    looper().setAttribute (AudioLooper::RootNote, 60.0f, juce::dontSendNotification);

    struct Case
    {
        int note;
        double delta;
    };

    // The delta is the rate ratio times 2^((note - root) / 12). The ratio is 22,050 / 44,100 =
    // 0.5, so note 72 gives 0.5 * 2 = 1 and note 48 gives 0.5 * 0.5 = 0.25.
    const Case cases[] = { { 72, 1.0 }, { 60, 0.5 }, { 48, 0.25 } }; // the file runs at half the engine's rate

    for (const auto& c : cases)
    {
        const auto out = h.play (c.note, 512);
        const auto voices = activeVoices();
        ASSERT_FALSE (voices.isEmpty());
        EXPECT_NEAR (voices.getLast()->getUptimeDelta(), c.delta, 1e-9) << c.note;
        // Ends the voice at once, so that the next note plays alone and its output is not mixed
        // with this one.
        looper().resetAllVoices();
    }

    // Note 72 reads the ramp at twice the rate its root note does.
    const auto up = h.play (72, 512);
    looper().resetAllVoices();
    const auto root = h.play (60, 1024);
    // Note 72 advances by 1 per output sample and is at position 200 after 200 samples. The root
    // note advances by 0.5 and gets there after 400. The ramp's value at that position is 200 /
    // 44,100.
    EXPECT_NEAR (up.getSample (0, 200), root.getSample (0, 400), 1e-5f);
    EXPECT_NEAR (up.getSample (0, 200), 200.0f / 44100.0f, 1e-5f);

    // Without pitch tracking every note plays at the file's speed.
    looper().resetAllVoices();
    looper().setAttribute (AudioLooper::PitchTracking, 0.0f, juce::dontSendNotification);
    // Note 84 is two octaves above the root and would have a delta of 2 with tracking on, so 0.5
    // shows that the note number is ignored.
    h.play (84, 64);
    EXPECT_NEAR (activeVoices().getLast()->getUptimeDelta(), 0.5, 1e-9);
}

TEST_F (LooperFixture, ALoadedFilesPitchSetsTheRootNote)
{
    looper().setAttribute (AudioLooper::PitchTracking, 1.0f, juce::dontSendNotification);

    struct Case
    {
        double frequency, fileRate;
        int rootNote;
    };

    const Case cases[] = {
        { 440.0, 44100.0, 69 },
        { 440.0, 48000.0, 69 }, // scaled by the file's own rate
        { 261.63, 96000.0, 60 },
        { 110.0, 44100.0, 45 },
    };

    for (const auto& c : cases)
    {
        // 64 is not the answer to any case, so a load that detects nothing cannot pass with the
        // previous case's result.
        looper().setAttribute (AudioLooper::RootNote, 64.0f, juce::dontSendNotification);
        // The file rate is part of the name, so the two 440 Hz cases are separate files and the
        // second cannot be answered with the first one's buffer.
        load ("tone-" + juce::String (c.frequency) + "-" + juce::String (c.fileRate) + ".wav", makeSine (c.frequency, c.fileRate, 2.0), c.fileRate);
        EXPECT_EQ (looper().getAttribute (AudioLooper::RootNote), (float) c.rootNote) << c.frequency << " Hz at " << c.fileRate;
    }

    // Silence has no pitch and leaves the root note alone.
    looper().setAttribute (AudioLooper::RootNote, 64.0f, juce::dontSendNotification);
    // load asserts the length of the file, so this buffer really is in the player and the
    // unchanged root note does not come from a failed load.
    juce::AudioSampleBuffer silence (1, 4096);
    silence.clear();
    load ("silence.wav", silence);
    EXPECT_EQ (looper().getAttribute (AudioLooper::RootNote), 64.0f);

    // Without pitch tracking a load keeps the root note.
    looper().setAttribute (AudioLooper::PitchTracking, 0.0f, juce::dontSendNotification);
    load ("a440.wav", makeSine (440.0, 44100.0, 1.0));
    EXPECT_EQ (looper().getAttribute (AudioLooper::RootNote), 64.0f);

    // With 440 Hz as note 69, 4 Hz would be about note -12 and is reported as 0. The upper end
    // behaves differently: 20,000 Hz would be about note 135, above the MIDI range, and gives no
    // value at all.
    EXPECT_EQ (AudioLooper::noteForFrequency (4.0), 0);
    EXPECT_EQ (AudioLooper::noteForFrequency (440.0), 69);
    EXPECT_FALSE (AudioLooper::noteForFrequency (20000.0).has_value());
}

TEST_F (LooperFixture, RootNoteDetectionCopiesOnlyTheSamplesItReads)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // 4,194,304 samples of a 440 Hz tone; the detection reads the first 2^20 of them.
    constexpr int length = 1 << 22;
    const auto file = folder.getChildFile ("long-a440.wav");
    ASSERT_TRUE (writeWav (file, makeSine (440.0, 44100.0, (double) length / 44100.0), 44100.0, 16));
    // This first load fills the pool. The first player has to keep the file loaded, or the second
    // would read it from disk and that buffer would be counted as well.
    looper().setLoadedFile (file.getFullPathName());
    // Also confirms that the conversion of the length to seconds and back lost no sample, because
    // the limit below is computed from it.
    ASSERT_EQ (looper().getTotalLength(), length);

    // A second player of the same file shares the pooled buffer: what its load allocates is the
    // detection's own.
    AudioLooper second (&h.mc, "second", 2);
    second.setAttribute (AudioLooper::PitchTracking, 1.0f, juce::dontSendNotification);

    // The guard starts after the second player exists, so its construction is not measured.
    AllocationGuard guard;
    second.setLoadedFile (file.getFullPathName());
    // Read before the expectations so that nothing they allocate can count.
    const auto largest = guard.getLargestAllocation();

    EXPECT_EQ (second.getAttribute (AudioLooper::RootNote), 69.0f);
    // The whole file as floats would take 16,777,216 bytes. The 2^20 samples that the detection
    // reads take a quarter of that and stay below the limit.
    EXPECT_LT (largest, (size_t) length * sizeof (float)) << "no copy of the whole file";
}

TEST_F (LooperFixture, OneShotEndsByItselfAndALoopRunsUntilReleased)
{
    load ("short.wav", makeRamp (1000));

    looper().setAttribute (AudioLooper::LoopEnabled, 0.0f, juce::dontSendNotification);
    // The render is longer than the 1000-sample file, so the end of the file falls inside it and
    // the voice has to stop without a note-off.
    auto out = h.play (60, 2048);
    EXPECT_EQ (looper().getNumActiveVoices(), 0) << "the voice ended after the file";
    EXPECT_NEAR (out.getSample (0, 500), 0.5f, 1e-5f);
    // Samples 1000 to 2047 follow the last one of the file and must be exactly 0.
    EXPECT_EQ (out.getMagnitude (0, 1000, 1048), 0.0f);
    // -1 stands for no playing voice; while one plays, the position is 0 or more, as checked for
    // the loop below.
    EXPECT_EQ (looper().getDisplayPosition(), -1.0f);

    looper().setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    out = h.play (60, 4096);
    EXPECT_EQ (looper().getNumActiveVoices(), 1) << "looping until released";
    // The loop starts again after 1000 samples, so output sample 1500 reads position 500, which
    // holds 0.5.
    EXPECT_NEAR (out.getSample (0, 1500), 0.5f, 1e-5f) << "the second pass";
    EXPECT_GE (looper().getDisplayPosition(), 0.0f);
}

TEST_F (LooperFixture, StartsAtTheOffsetAndReversedReadsFromTheRangeEnd)
{
    load ("ramp.wav", makeRamp (1000));

    // The third argument is the start offset carried by the event, so the first output sample
    // reads position 10 of the ramp.
    auto first = h.play (60, 64, 10);
    EXPECT_NEAR (first.getSample (0, 0), 10.0f / 1000.0f, 1e-6f) << "SampleStartMod 0: the event's start offset exactly";
    looper().resetAllVoices();

    looper().setRange ({ 100, 600 });
    looper().setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    looper().setAttribute (AudioLooper::Reversed, 1.0f, juce::dontSendNotification);
    const auto reversed = h.play (60, 700);
    // The end of the range is exclusive: reversed playback of 100 to 600 begins at position 599.
    EXPECT_NEAR (reversed.getSample (0, 0), 599.0f / 1000.0f, 1e-6f);
    // Each output sample steps back by one, so sample 99 reads 599 - 99 = 500.
    EXPECT_NEAR (reversed.getSample (0, 99), 500.0f / 1000.0f, 1e-6f);
    // The range is 500 samples long, so output sample 520 is the 20th step of the second pass and
    // reads position 579.
    EXPECT_NEAR (reversed.getSample (0, 520), (599.0f - 20.0f) / 1000.0f, 1e-6f) << "looped from the end again";
}

TEST_F (LooperFixture, StateRoundTripAndHostileValuesStayFinite)
{
    // A new player loops and runs free; every other control starts at its default.
    AudioLooper fresh (&h.mc, "fresh", 1);

    // SyncMode is the first of the player's own parameters, so this loop leaves out those
    // inherited from the synth base. It is also the one compared with 1, the free-running mode,
    // instead of its default value.
    for (int i = AudioLooper::SyncMode; i < AudioLooper::numAudioLooperParameters; ++i)
        EXPECT_EQ (fresh.getAttribute (i), i == AudioLooper::SyncMode ? 1.0f : fresh.getDefaultValue (i)) << i;

    load ("ramp.wav", makeRamp (20000));
    looper().setAttribute (AudioLooper::SyncMode, 4.0f, juce::dontSendNotification);
    looper().setAttribute (AudioLooper::RootNote, 50.0f, juce::dontSendNotification);
    looper().setAttribute (AudioLooper::Reversed, 1.0f, juce::dontSendNotification);
    // The setter changes this value, so the round trip below compares against the stored 0 and not
    // against -20.
    looper().setAttribute (AudioLooper::SampleStartMod, -20.0f, juce::dontSendNotification);
    EXPECT_EQ (looper().getAttribute (AudioLooper::SampleStartMod), 0.0f) << "negative starts are 0";
    looper().setRange ({ 10, 5000 });

    AudioLooper restored (&h.mc, "restored", 2);
    restored.restoreFromValueTree (looper().exportAsValueTree());

    for (int i = AudioLooper::SyncMode; i < AudioLooper::numAudioLooperParameters; ++i)
        EXPECT_EQ (restored.getAttribute (i), looper().getAttribute (i)) << i;

    EXPECT_EQ (restored.getRange(), juce::Range<int> (10, 5000));
    // An index beyond the parameters reads -1 instead of failing.
    EXPECT_EQ (restored.getAttribute (99), -1.0f);

    juce::ScopedNoDenormals noDenormals;
    // Besides NaN, both infinities and values far out of range, the list holds 1.0e-40, which is
    // too small for a normal float and is stored as a denormal.
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e9f, -1.0e9f };

    for (const float value : hostile)
    {
        for (int i = AudioLooper::SyncMode; i < AudioLooper::numAudioLooperParameters; ++i)
            looper().setAttribute (i, value, juce::dontSendNotification);

        // The loop above has just written the hostile value here too. Tracking is switched back on
        // so that the hostile root note takes part in the pitch calculation.
        looper().setAttribute (AudioLooper::PitchTracking, 1.0f, juce::dontSendNotification);
        const auto result = renderGuarded (h.mc, looper(), { 44100.0, 512 }, 8, [&] (int block, TovelEventBuffer& events) {
            // Notes start in blocks 0 and 4 of the 8, with note numbers 127 and 123, so the pitch
            // ratios are extreme as well.
            if (block % 4 == 0)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 127 - block, 100, (uint16_t) (block + 1), 0));
        });
        EXPECT_TRUE (result.finite) << value;

        for (int i = AudioLooper::SyncMode; i < AudioLooper::numAudioLooperParameters; ++i)
            EXPECT_FALSE (std::isnan (looper().getAttribute (i))) << i;
    }

    // A bare tree: defaults of 0, no file, silence.
    AudioLooper bare (&h.mc, "bare", 2);
    // This tree carries nothing but its type, so each control falls back to what the restore
    // assumes for a missing property.
    juce::ValueTree v ("Processor");
    v.setProperty ("Type", "AudioLooper", nullptr);
    bare.restoreFromValueTree (v);
    EXPECT_EQ (bare.getTotalLength(), 0);
    EXPECT_EQ (bare.getAttribute (AudioLooper::RootNote), 0.0f);
}

TEST (AudioLooperRender, RendersWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    juce::ScopedNoDenormals noDenormals;
    ScopedTemporaryFolder folder ("velmora-looper");
    const auto file = folder.getChildFile ("stereo.wav");
    // The file's rate of 48 kHz and its two channels also exercise resampling and stereo reading
    // wherever the engine runs at another rate.
    ASSERT_TRUE (writeWav (file, makeWhiteNoise (2, 30000, 3, 0.5f), 48000.0, 24));

    for (const auto& setup : renderSetupsWithUnevenBlock())
    {
        for (const bool reversed : { false, true })
        {
            // Each combination gets its own controller and player, so neither voices nor the
            // changed tempo carry over.
            TestMainController mc;
            AudioLooper looper (&mc, "looper", 8);
            looper.getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "env", 8, 0, 32), nullptr);
            looper.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
            looper.setLoadedFile (file.getFullPathName());
            looper.setAttribute (AudioLooper::Reversed, reversed ? 1.0f : 0.0f, juce::dontSendNotification);
            looper.setAttribute (AudioLooper::PitchTracking, 1.0f, juce::dontSendNotification);
            looper.setAttribute (AudioLooper::SampleStartMod, 50.0f, juce::dontSendNotification);
            looper.setAttribute (AudioLooper::SyncMode, 4.0f, juce::dontSendNotification);
            // File, attributes and envelope are all in place before this call, so what they
            // allocate happens outside the guarded render.
            looper.prepareToPlay (setup.sampleRate, setup.blockSize);

            // Over 40 blocks, three notes start in blocks 0, 10, 20 and 30 and are released five
            // blocks later.
            const auto result = renderGuarded (mc, looper, setup, 40, [&] (int block, TovelEventBuffer& events) {
                if (block % 10 == 0)
                    for (int n : { 48, 60, 72 })
                        events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, n, 100, (uint16_t) (block + n), 0));

                if (block % 10 == 5)
                    for (int n : { 48, 60, 72 })
                        events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, n, 0, (uint16_t) (block - 5 + n), 0));

                if (block == 20)
                    mc.updateTempo (97.0); // a tempo change on the audio thread
            });

            EXPECT_EQ (result.numAllocations, 0) << setup.sampleRate << " " << setup.blockSize;

            EXPECT_EQ (result.numLockWaits, 0) << setup.sampleRate << " " << setup.blockSize;
            EXPECT_TRUE (result.finite);
            // Without this check a player that stayed silent would pass the allocation test
            // without having done any work.
            EXPECT_GT (result.peak, 0.0f);
        }
    }
}

TEST_F (LooperFixture, FilesSwappedWhileNotesPlayStayFinite)
{
    // The message thread loads files (and finds their pitch) while the audio thread renders; the
    // voices only try the file lock (run under ThreadSanitizer too).
    juce::ScopedNoDenormals noDenormals;
    const auto a = folder.getChildFile ("a.wav"), b = folder.getChildFile ("b.wav");
    ASSERT_TRUE (writeWav (a, makeSine (440.0, 44100.0, 0.5), 44100.0, 24));
    // The second file differs in length and sample rate, so a voice that combined one file's
    // position with the other's buffer would read out of range.
    ASSERT_TRUE (writeWav (b, makeRamp (3000), 22050.0, 24));
    looper().setAttribute (AudioLooper::PitchTracking, 1.0f, juce::dontSendNotification);
    looper().setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);

    std::atomic<bool> running { true };
    std::thread loader ([&] {
        for (int i = 0; running.load(); ++i)
        {
            // The order is a, b, nothing, b, a, nothing, and then it repeats, so the player
            // changes between the files in both directions and also drops to no file while notes
            // play.
            looper().setLoadedFile (i % 3 == 2 ? juce::String() : (i % 2 == 0 ? a : b).getFullPathName());
            looper().setAttribute (AudioLooper::Reversed, (float) (i % 2), juce::dontSendNotification);
        }
    });

    juce::AudioSampleBuffer out (2, 256);
    bool finite = true;

    for (int block = 0; block < 300; ++block)
    {
        TovelEventBuffer events;

        // There are no note-offs and looping is on, so voices keep playing across the swaps.
        if (block % 8 == 0)
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60 + block % 5, 100, (uint16_t) (block + 1), 0));

        out.clear();
        looper().renderNextBlock (out, events);
        // The result is collected over all blocks: one bad block keeps it false to the end.
        finite = finite && static_cast<bool> (allSamplesFiniteAndNormal (out));
        // The test calls renderNextBlock directly, so it moves the controller's clock on by one
        // block of 256 samples itself.
        h.mc.addToUptime (256.0 / 44100.0);
    }

    // The flag has to be cleared before the join, or the loader would never leave its loop.
    running = false;
    loader.join();
    EXPECT_TRUE (finite);
}

TEST_F (LooperFixture, AFileReadAgainWhileNotesPlayNeverChangesTheBufferUnderTheVoices)
{
    // Another thread reads the playing file again from disk, each time at another length; the
    // voices read the pooled buffer meanwhile (a buffer freed or resized under them shows under
    // the sanitizers).
    juce::ScopedNoDenormals noDenormals;
    const auto playing = folder.getChildFile ("played.wav");
    // Both versions are kept in memory, so the loader thread can rewrite the file over and over
    // without encoding it again.
    juce::MemoryBlock versions[2];

    for (int i = 0; i < 2; ++i)
    {
        const auto f = folder.getChildFile ("version" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeWav (f, i == 0 ? makeSine (440.0, 44100.0, 0.5) : makeRamp (3000), 44100.0, 24));
        ASSERT_TRUE (f.loadFileAsData (versions[i]));
    }

    ASSERT_TRUE (playing.replaceWithData (versions[0].getData(), versions[0].getSize()));
    looper().setLoadedFile (playing.getFullPathName());
    looper().setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    auto* pool = looper().getPool();
    ASSERT_NE (pool, nullptr);
    // The reference names the same path that the player has loaded, so a reload concerns the file
    // being played.
    const PoolHelpers::Reference ref (&h.mc, playing.getFullPathName(), FileHandlerBase::AudioFiles);

    std::atomic<bool> running { true };
    std::atomic<int> reloads { 0 };
    std::thread loader ([&] {
        // Counting starts at 1 so that the first reload brings the 3000-sample ramp. Version 0,
        // with 22,050 samples, is already playing.
        for (int i = 1; running.load(); ++i)
        {
            const auto& v = versions[i % 2];

            // A reload counts only if the file was rewritten and the pool then returned a valid
            // buffer.
            if (playing.replaceWithData (v.getData(), v.getSize()) && pool->loadFromReference (ref, ReloadWeak).isValid())
                ++reloads;
        }
    });

    juce::AudioSampleBuffer out (2, 256);
    bool finite = true;

    // Runs at least 400 blocks and then goes on until four reloads have happened, so a slow disk
    // does not leave the test without a swap. The limit of 100,000 blocks keeps it from running
    // forever if no reload succeeds.
    for (int block = 0; block < 400 || (reloads.load() < 4 && block < 100000); ++block)
    {
        TovelEventBuffer events;

        if (block % 8 == 0)
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60 + block % 5, 100, (uint16_t) (block + 1), 0));

        out.clear();
        looper().renderNextBlock (out, events);
        finite = finite && static_cast<bool> (allSamplesFiniteAndNormal (out));
        h.mc.addToUptime (256.0 / 44100.0);
    }

    running = false;
    loader.join();
    EXPECT_TRUE (finite);
    EXPECT_GT (reloads.load(), 0);
    EXPECT_EQ (looper().getFileReferenceString(), playing.getFullPathName()) << "the module still plays the file read again";
}

TEST_F (LooperFixture, AFileReadAgainWhileAnAudioThreadPlaysItInSmallBlocksIsSwappedInSoon)
{
    // The audio thread takes the file lock every 32-sample block, back to back: a reload tries
    // that lock between blocks and must still get it soon, while the blocks neither allocate
    // nor wait for a lock.
    const auto playing = folder.getChildFile ("played.wav");
    ASSERT_TRUE (writeWav (playing, makeSine (220.0, 44100.0, 1.0), 44100.0, 24));
    looper().setLoadedFile (playing.getFullPathName());
    looper().setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    auto* pool = looper().getPool();
    ASSERT_NE (pool, nullptr);
    const PoolHelpers::Reference ref (&h.mc, playing.getFullPathName(), FileHandlerBase::AudioFiles);

    // The buffer and the block counter are used by the audio callback alone. They are declared
    // before the thread object so that they outlive it.
    juce::AudioSampleBuffer out (2, 32);
    std::atomic<int64_t> allocations { 0 }, lockWaits { 0 };
    int block = 0;

    SimulatedAudioThread audio (h.mc, [&] {
        TovelEventBuffer events;

        // The increment takes effect before the note number is computed, so the first note is 60 +
        // 1 % 5 = 61. A new note follows every 64 blocks.
        if (block++ % 64 == 0)
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60 + block % 5, 100, 1, 0));

        // The guard begins after the event buffer has been filled, so only the rendering is
        // measured and not the test's own preparation.
        const AllocationGuard guard;
        out.clear();
        looper().renderNextBlock (out, events);
        allocations += guard.getNumAllocations();
        lockWaits += guard.getNumLockWaits();
    });

    // Makes sure that the thread is running and a note is playing before the first reload competes
    // for the lock.
    audio.waitForBlocks (200);
    double slowestMs = 0.0;

    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE (pool->loadFromReference (ref, ReloadWeak).isValid());
        // Keeps the slowest of the five reloads, because an average could hide a single long wait.
        slowestMs = juce::jmax (slowestMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    RecordProperty ("slowestReloadMs", juce::String (slowestMs, 3).toStdString());
    // Another 200 blocks after the last reload bring the playback of the newly read buffer into
    // the counts.
    audio.waitForBlocks (audio.getNumBlocks() + 200);
    // The thread is stopped before the totals are read, so no block can still be adding to them.
    audio.stop();

    // The measured time includes reading and decoding the file, so the limit is wide; it is there
    // to catch a reload that is starved of the lock.
    EXPECT_LT (slowestMs, 2000.0) << "a reload waited that long for the playing module's lock";
    EXPECT_EQ (looper().getFileReferenceString(), playing.getFullPathName());

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (lockWaits.load(), 0);
    }
}
