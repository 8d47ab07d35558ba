// Files and states from outside, tried as an attacker would, through the real plug-in: audio
// files on each road a user picks one by, MIDI files, and host state chunks. The small ones are
// fixtures in tests/data/hostile; the large ones are made here. Each is refused with a reason the
// editor can show (the state the plug-in had stays) or read within bounds.
#include "PluginTestHelpers.h"
#include "core/EngineCapacities.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/modulation/ModulatorChain.h"
#include "sampler/ModulatorSampler.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TimeBounds.h"
#include "tv_modules/effects/ConvolutionEffect.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/midi/MidiPlayer.h"
#include "tv_modules/midi/TovelMidiSequence.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"
#include "tv_modules/synths/AudioLooper.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
juce::File hostileFixture (const char* name)
{
    return getTestDataDirectory().getChildFile ("hostile").getChildFile (name);
}

/** Writes a compressed int of the binary value-tree form. */
void writeCount (juce::MemoryOutputStream& out, int value)
{
    out.writeByte (4);
    out.writeInt (value);
}
} // namespace

TEST_F (PluginFixture, HostileAudioFilesAreRefusedOnEveryRoad)
{
    auto* looper = new AudioLooper (processor.get(), "Looper", 4);
    processor->getMainSynthChain()->getHandler()->add (looper, nullptr);
    auto* envelope = new AudioFileEnvelope (processor.get(), "Envelope", Modulation::GainMode);
    looper->getGainChain()->getHandler()->add (envelope, nullptr);
    auto* convolution = new ConvolutionEffect (processor.get(), "Reverb");
    processor->getMainSynthChain()->getEffectChain()->getHandler()->add (convolution, nullptr);

    const std::pair<const char*, AudioSampleProcessor*> roads[] = { { "loop player", looper }, { "impulse response", convolution }, { "audio-file envelope", envelope } };

    struct Case
    {
        const char* file;
        const char* reason;
    };

    // Before, the toolkit's readers allocated what the "smpl" and "INST" headers claim (4 GB)
    // on every load of these few hundred bytes.
    const Case cases[] = {
        { "wav-smpl-claims-4gb.wav", "WAV chunk \"smpl\" claims 4294967280 bytes" },
        { "aiff-inst-claims-4gb.aif", "AIFF chunk \"INST\" claims 4294967040 bytes" },
        { "wav-label-beyond-its-list.wav", "WAV chunk \"labl\" claims 2147483632 bytes" },
        // Compressed silence: 8 MB in the pool, a further 18 MB as an impulse response, for
        // each of these 332 bytes (the audio-file fuzz target's memory cap went at 840 MB).
        { "flac-332-bytes-decode-to-8-mb.flac", "decodes to 8192 kB, more than 64 times the 332 bytes of the compressed file" },
    };

    for (const auto& c : cases)
    {
        const auto file = hostileFixture (c.file);
        ASSERT_TRUE (file.existsAsFile()) << c.file;

        for (const auto& [road, module] : roads)
        {
            ScopedLogCapture log;
            module->setLoadedFile (file.getFullPathName());

            EXPECT_EQ (module->getTotalLength(), 0) << c.file << " on the " << road;
            EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (c.reason)) << c.file << " on the " << road << ": " << log.lines.joinIntoString ("\n");
            EXPECT_TRUE (processor->getOverlayMessage().contains ("was not loaded")) << "the editor can show why";
            module->setLoadedFile ({});
        }
    }

    // A header of -257 channels of -1 bit (found by the audio-file fuzz target): the check of
    // its length multiplied the two as four billion each, an undefined overflow.
    for (const auto& [road, module] : roads)
    {
        module->setLoadedFile (hostileFixture ("aiff-minus-257-channels-of-minus-1-bit.aif").getFullPathName());
        EXPECT_EQ (module->getTotalLength(), 0) << "on the " << road;
        module->setLoadedFile ({});
    }

    // A real file with loop points (its "smpl" chunk) still loads.
    juce::AudioBuffer<float> audio (2, 1000);
    audio.clear();
    juce::StringPairArray loop;
    loop.set ("NumSampleLoops", "1");
    loop.set ("Loop0Start", "100");
    loop.set ("Loop0End", "900");
    juce::MemoryBlock wav;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 2, 16, loop, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    const auto good = home.getHome().getChildFile ("Loop.wav");
    ASSERT_TRUE (good.replaceWithData (wav.getData(), wav.getSize()));
    looper->setLoadedFile (good.getFullPathName());
    EXPECT_EQ (looper->getTotalLength(), 1000);
    EXPECT_EQ (looper->getLoopRange(), juce::Range<int> (100, 901));
    looper->setLoadedFile ({});

    // Two seconds of compressed silence load; twelve are far more than their bytes can carry.
    for (const int seconds : { 2, 12 })
    {
        juce::AudioBuffer<float> silence (2, 44100 * seconds);
        silence.clear();
        juce::MemoryBlock flac;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (new juce::MemoryOutputStream (flac, false), 44100.0, 2, 16, {}, 5));
            writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
        }

        const auto file = home.getHome().getChildFile ("Silence" + juce::String (seconds) + ".flac");
        ASSERT_TRUE (file.replaceWithData (flac.getData(), flac.getSize()));
        looper->setLoadedFile (file.getFullPathName());
        EXPECT_EQ (looper->getTotalLength(), seconds == 2 ? silence.getNumSamples() : 0) << seconds << " s in " << (int) flac.getSize() << " bytes";
        looper->setLoadedFile ({});
    }
}

TEST_F (PluginFixture, AiffMarkersAreBoundByTheirChunkAndLookedUpAtOnce)
{
    auto* looper = new AudioLooper (processor.get(), "Looper", 4);
    processor->getMainSynthChain()->getHandler()->add (looper, nullptr);

    // A marker chunk of 16 bytes that claims 9217 markers (found by the audio-file fuzz target):
    // the toolkit's reader read them all past the chunk, and each cue's label was then searched
    // for among all the others, longer than the target's 10 s.
    {
        ScopedLogCapture log;
        looper->setLoadedFile (hostileFixture ("aiff-9217-cues-in-a-16-byte-mark.aif").getFullPathName());
        EXPECT_EQ (looper->getTotalLength(), 0);
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("AIFF chunk \"MARK\" claims 9217 entries in 16 bytes")) << log.lines.joinIntoString ("\n");
        looper->setLoadedFile ({});
    }

    // An empty marker chunk: the reader took its count from the header of the chunk after it
    // (19777 markers, 5 s for a 2 kB file).
    {
        ScopedLogCapture log;
        looper->setLoadedFile (hostileFixture ("aiff-empty-mark-before-a-mark.aif").getFullPathName());
        EXPECT_EQ (looper->getTotalLength(), 0);
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("AIFF chunk \"MARK\" has 0 bytes, too few for its count")) << log.lines.joinIntoString ("\n");
        looper->setLoadedFile ({});
    }

    // 8000 markers that are really there (64 kB) load at once, the loop's two found among them.
    constexpr int numMarkers = 8000, numFrames = 1000;
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);
    body.write ("COMM", 4);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (1);
    body.writeIntBigEndian (numFrames);
    body.writeShortBigEndian (16);
    const juce::uint8 rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; // 44100 as an 80-bit float
    body.write (rate, sizeof (rate));
    body.write ("MARK", 4);
    body.writeIntBigEndian (2 + numMarkers * 8);
    body.writeShortBigEndian ((short) numMarkers);

    for (int i = 0; i < numMarkers; ++i)
    {
        body.writeShortBigEndian ((short) (i + 1));
        body.writeIntBigEndian ((i * 100 + 100) % numFrames);
        body.writeShortBigEndian (0); // an empty name and its pad byte
    }

    body.write ("INST", 4);
    body.writeIntBigEndian (20);
    const juce::uint8 inst[20] = { 60, 0, 0, 127, 0, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0 }; // sustain loop over markers 1 and 2
    body.write (inst, sizeof (inst));
    body.write ("SSND", 4);
    body.writeIntBigEndian (8 + numFrames * 2);
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);

    for (int i = 0; i < numFrames; ++i)
        body.writeShortBigEndian ((short) (i * 16));

    juce::MemoryOutputStream aiff;
    aiff.write ("FORM", 4);
    aiff.writeIntBigEndian ((int) body.getDataSize());
    aiff << body.getMemoryBlock();

    const auto file = home.getHome().getChildFile ("Markers.aif");
    ASSERT_TRUE (file.replaceWithData (aiff.getData(), aiff.getDataSize()));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    looper->setLoadedFile (file.getFullPathName());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0 * timeBoundScale);
    EXPECT_EQ (looper->getTotalLength(), numFrames);
    EXPECT_EQ (looper->getLoopRange(), juce::Range<int> (100, 201)) << "markers 1 and 2";
    looper->setLoadedFile ({});
}

TEST (HostileMidiFile, ANoteOffTwoToTheTwentyEighthTicksAwayStaysFar)
{
    juce::FileInputStream in (hostileFixture ("midi-note-off-2-28-ticks.mid"));
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (in));

    TovelMidiSequence sequence;
    sequence.loadFrom (file);
    const auto events = sequence.getEventList (44100.0, 120.0);

    ASSERT_EQ (events.size(), 2);
    EXPECT_EQ (events[0].getTimeStamp(), 0);
    EXPECT_GT (events[1].getTimeStamp(), 1 << 27) << "6.2e9 samples away, not at 0 (an undefined int cast before)";
}

TEST_F (PluginFixture, ALoopedMidiFileEndsEveryBlock)
{
    // Found by fuzzing: more notes than a block can keep track of in a loop shorter than the
    // block, played at double speed. The player went round the loop for ever on the audio thread.
    auto* player = new MidiPlayer (processor.get(), "Player");
    player->setOwnerSynth (synth);
    synth->getMidiProcessorChain()->getHandler()->add (player, nullptr);
    prepare();

    juce::FileInputStream in (hostileFixture ("midi-loop-block-never-ends.mid"));
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (in));
    TovelMidiSequence::Ptr sequence = new TovelMidiSequence();
    sequence->loadFrom (file);
    player->addSequence (sequence, true);

    player->setAttribute (MidiPlayer::LoopEnabled, 1.0f, juce::dontSendNotification);
    player->setAttribute (MidiPlayer::LoopStart, 0.25f, juce::dontSendNotification);
    player->setAttribute (MidiPlayer::PlaybackSpeed, 2.0f, juce::dontSendNotification);
    player->play (100);

    // A block that never ends would hold the test until the runner's timeout: the watchdog ends
    // the process instead.
    std::atomic<bool> done { false };
    std::thread watchdog ([&done] {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) (20000 * timeBoundScale);

        while (! done.load() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);

        if (! done.load())
        {
            std::fputs ("a looped block of the MIDI player never ended\n", stderr);
            std::abort();
        }
    });

    for (int i = 0; i < 8; ++i)
        render ({});

    done = true;
    watchdog.join();
    player->stop (0);
}

TEST_F (PluginFixture, RefusedChunksAreReportedAndKeepTheState)
{
    processor->setFixedTempo (93.0);
    const auto own = chunkOf (*processor);
    processor->setFixedTempo (77.0);

    juce::MemoryOutputStream deep;

    for (int i = 0; i < 100000; ++i)
        deep.write ("ControlData\0\0\1\1", 15);

    juce::MemoryBlock random (4096);
    juce::Random (1234).fillBitsRandomly (random.getData(), random.getSize());

    // 100,000 interface controls (the hostile chunk had 1,000,000: 620 MB and seconds before).
    juce::MemoryOutputStream controls;
    controls.write ("ControlData\0", 12);
    writeCount (controls, 0);
    writeCount (controls, 1);
    controls.write ("InterfaceData\0", 14);
    writeCount (controls, 0);
    writeCount (controls, 1);
    controls.write ("Content\0", 8);
    writeCount (controls, 0);
    writeCount (controls, 100000);

    for (int i = 0; i < 100000; ++i)
        controls.write ("Control\0\0\0", 10);

    juce::MemoryOutputStream modules;
    modules.write ("ControlData\0", 12);
    writeCount (modules, 0);
    writeCount (modules, 1);
    modules.write ("Modules\0", 8);
    writeCount (modules, 0);
    writeCount (modules, 5000);

    for (int i = 0; i < 5000; ++i)
        modules.write ("Processor\0\0\0", 12);

    juce::MemoryBlock huge ((size_t) EngineCapacities::maxStateChunkBytes + 1, true);
    juce::MemoryBlock nul;
    hostileFixture ("chunk-overlong-nul-name.bin").loadFileAsData (nul);

    juce::MemoryOutputStream other;
    juce::ValueTree ("Preset").writeToStream (other);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* reason;
    };

    const Case cases[] = {
        { "a chunk nested 100,000 levels deep", deep.getMemoryBlock(), "damaged, cut off or nested too deep" },
        { "random bytes", random, "damaged, cut off or nested too deep" },
        { "the plug-in's own chunk cut in half", juce::MemoryBlock (own.getData(), own.getSize() / 2), "damaged, cut off or nested too deep" },
        { "a name with an overlong NUL", nul, "damaged, cut off or nested too deep" },
        { "100,000 interface controls", controls.getMemoryBlock(), "100000 controls, more than the 32768" },
        { "5000 module states", modules.getMemoryBlock(), "5000 module states, more than the 4096" },
        { "64 MB and a byte", huge, "more than the 64 MB a state may take" },
        { "another tree", other.getMemoryBlock(), "\"Preset\" tree" },
        { "nothing", {}, "it is empty" },
    };

    for (const auto& c : cases)
    {
        ScopedLogCapture log;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor->setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());

        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0 * timeBoundScale) << c.what;
        EXPECT_EQ (processor->getFixedTempo(), 77.0) << c.what << ": the state stays";
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (c.reason)) << c.what << ": " << log.lines.joinIntoString ("\n");
        EXPECT_TRUE (processor->getOverlayMessage().startsWith ("The host's saved state was not restored: ")) << c.what;
    }

    processor->setStateInformation (own.getData(), (int) own.getSize());
    EXPECT_EQ (processor->getFixedTempo(), 93.0) << "the plug-in's own chunk restores";
}

TEST_F (PluginFixture, RestoringAStateKeepsTheNotesOfTheFirstBlockWhenTheMpeModeStays)
{
    // A plug-in the host has not played yet, so the restore's jobs run at once; MPE stays off.
    prepare();
    const auto chunk = chunkOf (*processor);

    // As a host does: restore, then play a note in the next block. Every restore set the mode
    // and ended all notes, so this block came out silent.
    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    const auto out = render (noteOn (60));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f) << "the note sounds in its own block";
}

TEST_F (PluginFixture, RestoringAStateMidPlayKeepsTheNotesOfTheFirstBlockWithMpeOn)
{
    // MPE on in the plug-in and in the state, and the host has played already: the MPE restore
    // went to the loading thread even when it changed nothing, and the engine stayed silent
    // until it had run, so the note of the first block was lost.
    prepare();
    auto& mpe = processor->getMidiControlAutomationHandler().getMPEData();
    mpe.setEnabled (false);
    const auto mpeOff = chunkOf (*processor);
    mpe.setEnabled (true);
    const auto chunk = chunkOf (*processor);

    juce::ignoreUnused (render (noteOn (60)));

    for (int i = 0; i < 4; ++i)
        juce::ignoreUnused (render ({}));

    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (processor->getMidiControlAutomationHandler().getMPEData().isMpeEnabled());

    const auto out = render (noteOn (64));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f) << "the note sounds in its own block";

    // A state that changes the mode still applies, through the loading thread.
    processor->setStateInformation (mpeOff.getData(), (int) mpeOff.getSize());
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (mpe.isMpeEnabled() && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::ignoreUnused (render ({}));
        juce::Thread::sleep (2);
    }

    EXPECT_FALSE (mpe.isMpeEnabled());
}

TEST (HostileChunk, ChunksAskingForGigabytesOfStreamingBuffersAreRefusedAndSaySo)
{
    // Found by fuzzing: small chunks whose sampler state asks for eight mic positions, all the
    // voices and large buffers (one alone took 417 MB).
    ScopedTemporaryHome home;

    struct Case
    {
        const char* name;
        bool refused; // the state of b fits the bound
    };

    for (const auto& [name, refused] : { Case { "chunk-sampler-streaming-buffers-a.fuzz", true }, Case { "chunk-sampler-streaming-buffers-b.fuzz", false }, Case { "chunk-sampler-streaming-buffers-c.fuzz", true } })
    {
        juce::MemoryBlock chunk;
        ASSERT_TRUE (hostileFixture (name).loadFileAsData (chunk)) << name;
        ASSERT_LT (chunk.getSize(), (size_t) 4096) << name;

        auto processor = PluginFixture::makeProcessor();
        auto* sampler = new ModulatorSampler (processor.get(), "Sampler", 8);
        processor->getMainSynthChain()->getHandler()->add (sampler, nullptr);
        processor->getUserPresetHandler().addModuleStateToUserPreset ("Sampler");
        processor->prepareToPlay (44100.0, 512);

        ScopedLogCapture log;
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

        EXPECT_LE (sampler->getStreamingBytes (sampler->getNumVoices(), sampler->getNumMicPositions(), sampler->getBufferSize()), EngineCapacities::maxSamplerStreamingBytes) << name;
        EXPECT_EQ (log.lines.joinIntoString ("\n").contains ("of streaming buffers (at most 128 MB per sampler)"), refused) << name << ": " << log.lines.joinIntoString ("\n");

        juce::AudioBuffer<float> out (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor->processBlock (out, midi);
    }
}

TEST (HostileChunk, TheSamplersOfAnInstanceShareOneStreamingCapacity)
{
    // A chunk may set every registered sampler to its own bound: together they stop at the
    // instance's. Eight at their bound fill it; a ninth keeps no voices until one gives some back.
    ScopedTemporaryHome home;
    auto processor = PluginFixture::makeProcessor();
    constexpr int buffer = 65536, voices = 128;
    std::vector<ModulatorSampler*> samplers;

    for (int i = 0; i < 9; ++i)
    {
        auto* s = new ModulatorSampler (processor.get(), "S" + juce::String (i), 0);
        processor->getMainSynthChain()->getHandler()->add (s, nullptr);
        samplers.push_back (s);
    }

    ScopedLogCapture log;

    for (auto* s : samplers)
    {
        s->setAttribute (ModulatorSampler::BufferSize, (float) buffer, juce::dontSendNotification);
        s->setAttribute (ModulatorSampler::VoiceAmount, (float) voices, juce::dontSendNotification);
    }

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (samplers[(size_t) i]->getNumVoices(), voices) << i;

    EXPECT_EQ (samplers[8]->getNumVoices(), 0);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("Sampler S8: 128 voices at 1 mic position with 65536-sample buffers would take 128 MB of streaming buffers (at most 1024 MB for all samplers, 1024 MB in use); it keeps 0 voices"))
        << log.lines.joinIntoString ("\n");

    samplers[0]->setAttribute (ModulatorSampler::VoiceAmount, 0.0f, juce::dontSendNotification);
    samplers[8]->setAttribute (ModulatorSampler::VoiceAmount, (float) voices, juce::dontSendNotification);
    EXPECT_EQ (samplers[8]->getNumVoices(), voices);
}
