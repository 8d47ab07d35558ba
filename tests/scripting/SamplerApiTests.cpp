/*
 * Calls the sampler and sample objects of the scripting API by method name through callMethod,
 * then compares the returned values, the last refusal text, the sampler's state and the files on
 * disk. Many tests load a small map of generated WAV files from a temporary folder and make their
 * calls on the test's own thread. Refused calls are judged by their message and by what they left
 * untouched. Other tests add simulated engine, loading or scripting threads to check suspension,
 * locking, timeouts and allocations.
 */
#include "ApiMethodCall.h"
#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"

#include "support/AllocationGuard.h"
#include "support/FailingRename.h"
#include "support/FileSizeLimit.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"
#include "support/sampler/MonolithWriter.h"

#include "core/controller/SampleManager.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/threading/KillStateHandler.h"
#include "resources/FrontendHandler.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/SampleMap.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/api/ScriptingSamplerSound.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "tools/RealtimeContext.h"
#include "tools/VariantBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{
using namespace tovel;
using namespace velmora::test;
using Sample = ScriptingObjects::ScriptingSamplerSound;

/** Writes a WAV file of a ramp whose values depend on the seed. */
juce::File writeWav (const juce::File& file, int numChannels, int length, int bitDepth, int seed)
{
    // JUCE's FileOutputStream opens an existing file at its end, so without the delete a second
    // call on the same name would append a new WAV behind the old one. Tests that rewrite a loaded
    // sound's file at another bit depth depend on this.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned int) numChannels, bitDepth, {}, 0));
    juce::AudioBuffer<float> b (numChannels, length);

    // Channel c steps by seed + c + 1 and wraps at 200, so values lie between -100/256 and 99/256
    // and never clip. With seed 3 the left channel starts -100/256, -96/256, -92/256 and the right
    // one -100/256, -95/256.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, (float) (((i * (seed + c + 1)) % 200) - 100) / 256.0f);

    // The return destroys the writer, which completes the WAV header and closes the stream it
    // owns, so callers find a finished file.
    w->writeFromAudioSampleBuffer (b, 0, length);
    return file;
}

/** Runs python3 on a script and returns what it printed. */
juce::String runPython (const juce::String& script)
{
    // Output is read to its end before the wait, because a child with a full pipe cannot exit
    // while nobody reads it. ChildProcess collects stderr too by default, so a Python error shows
    // up in the returned text. The trim removes the newline that print adds.
    juce::ChildProcess p;
    p.start (juce::StringArray { "python3", "-c", script });
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (10000);
    return out.trim();
}

// Hashes the whole file, header included, with Python's hashlib, so equal results mean unchanged
// contents. The path is pasted between single quotes in the script and so must hold none.
juce::String sha256 (const juce::File& f)
{
    return runPython ("import hashlib;print(hashlib.sha256(open('" + f.getFullPathName() + "','rb').read()).hexdigest())");
}

/** A sampler whose map names WAV files the test writes: sounds with one file per position. */
struct SamplerFixture
{
    // The members are built before this body runs, so the folder exists by now. The setter is
    // static, so each new fixture points it at its own folder.
    SamplerFixture() { FrontendHandler::setSampleFolder (folder.getFolder()); }

    /** One sound per entry (its key range and group), each with numMics stereo positions. */
    void load (int numMics, std::vector<std::array<int, 3>> sounds, int length = 300)
    {
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Test", nullptr);
        map.setProperty ("SaveMode", 1, nullptr);
        juce::StringArray mics;

        for (int m = 0; m < numMics; ++m)
            mics.add ("Mic" + juce::String (m + 1));

        // Several positions are listed with a semicolon after each name, the last included: three
        // give "Mic1;Mic2;Mic3;". With one position the property is left out and Mic1 appears in
        // the file name alone.
        if (numMics > 1)
            map.setProperty ("MicPositions", mics.joinIntoString (";") + ";", nullptr);

        for (size_t i = 0; i < sounds.size(); ++i)
        {
            juce::ValueTree s ("sample");
            s.setProperty ("Root", 60, nullptr);
            s.setProperty ("LoKey", sounds[i][0], nullptr);
            s.setProperty ("HiKey", sounds[i][1], nullptr);
            // The full velocity range, so the tests tell sounds apart by key and group.
            s.setProperty ("LoVel", 0, nullptr);
            s.setProperty ("HiVel", 127, nullptr);
            s.setProperty ("RRGroup", sounds[i][2], nullptr);

            for (int m = 0; m < numMics; ++m)
            {
                // Sound 1 at its second position becomes s1_Mic2.wav with seed 11. Tests rely on
                // these names to find a file on disk and to match selection patterns.
                auto f = writeWav (folder.getChildFile ("s" + juce::String ((int) i) + "_" + mics[m] + ".wav"), 2, length, 16, (int) i * 10 + m);

                // A single position keeps its path on the sample itself. With more, each position
                // becomes a child, in the order of the names in MicPositions.
                if (numMics == 1)
                    s.setProperty ("FileName", f.getFullPathName(), nullptr);
                else
                {
                    juce::ValueTree file ("file");
                    file.setProperty ("FileName", f.getFullPathName(), nullptr);
                    s.appendChild (file, nullptr);
                }
            }

            map.appendChild (s, nullptr);
        }

        // The four groups are set after the load and cover the highest RRGroup used in these maps.
        // Group 2 is therefore accepted by the tests and group 9 is not.
        sampler->getSampleMap()->load (map);
        sampler->applyRRGroupAmount (4);
    }

    // The returned pointer shares ownership of the new API object, whereas the sampler is lent as
    // a raw pointer and stays the fixture's. The object must not be used once the fixture is gone.
    juce::ReferenceCountedObjectPtr<ScriptingApi::Sampler> api() { return new ScriptingApi::Sampler (nullptr, sampler.get()); }

    // Members are destroyed in reverse order: first the sampler, then the controller it was built
    // with, and the folder last. Moving the sampler above the controller would destroy the
    // controller while the sampler still refers to it.
    ScopedTemporaryFolder folder;
    TestMainController mc;
    std::unique_ptr<ModulatorSampler> sampler = std::make_unique<ModulatorSampler> (&mc, "Sampler", 8);
};

// Gives null when the value holds no object or one of another kind. The pointer owns nothing: a
// test that takes it from a temporary array stores it in a ReferenceCountedObjectPtr, because the
// array lets go of its elements at the end of the statement.
Sample* asSample (const juce::var& v)
{
    return dynamic_cast<Sample*> (v.getObject());
}

// Fills a mono buffer with a repeating seven-step ramp: sample 0 is 0, sample 1 is value / 7 and
// the peak is 6/7 of value. For 0.5, sample 1 is about 0.0714. The returned var holds the
// reference that keeps the buffer alive.
juce::var makeBuffer (int length, float value)
{
    auto* b = new juce::VariantBuffer (length);

    for (int i = 0; i < length; ++i)
        b->buffer.setSample (0, i, value * (float) (i % 7) / 7.0f);

    return juce::var (b);
}

//==============================================================================
TEST (SamplerApi, MicPositionsRoundRobinAndTheGroupMap)
{
    SamplerFixture f;
    // Key 60 carries groups 1, 3 and 4 with a gap at 2, so a count of groups and the highest group
    // would give different answers. Key 62 carries group 2 alone.
    f.load (3, { { 60, 60, 1 }, { 60, 60, 3 }, { 60, 60, 4 }, { 62, 62, 2 } });
    auto api = f.api();

    EXPECT_EQ (callMethod (*api, "getNumMicPositions").toString(), "3");
    EXPECT_EQ (callMethod (*api, "getMicPositionName", { 1 }).toString(), "Mic2");
    EXPECT_EQ (callMethod (*api, "getMicPositionName", { 10 }).toString(), "Mic1") << "outside the range: the first position";
    EXPECT_FALSE ((bool) callMethod (*api, "isMicPositionPurged", { 9 }));

    // Round robin is on: the group methods refuse.
    const int groupBefore = f.sampler->getCurrentRRGroup();
    callMethod (*api, "setActiveGroup", { 2 });
    EXPECT_EQ (f.sampler->getCurrentRRGroup(), groupBefore);
    EXPECT_TRUE (api->getLastRefusal().startsWith ("Round Robin is not disabled."));
    // The 0 is the refused answer and does not mean an unmapped key: the same query gives 3 once
    // round robin is off.
    EXPECT_EQ ((int) callMethod (*api, "getRRGroupsForMessage", { 60, 64 }), 0);

    // With round robin off, an index beyond the four groups is refused for its own reason, and
    // then 2 is accepted.
    callMethod (*api, "enableRoundRobin", { false });
    callMethod (*api, "setActiveGroup", { 9 });
    EXPECT_EQ (api->getLastRefusal(), "9 is not a valid group index.");
    callMethod (*api, "setActiveGroup", { 2 });
    EXPECT_EQ (f.sampler->getCurrentRRGroup(), 2);

    // The third sound is purged: it counts not.
    auto* purged = dynamic_cast<ModulatorSamplerSound*> (f.sampler->getSound (2).get());
    // Index 2 is the sound of group 4 on key 60. The map is refreshed after the purge and before
    // the queries, which leaves groups 1 and 3 on that key.
    purged->setPurged (true);
    callMethod (*api, "refreshRRMap");

    struct Case
    {
        int note, velocity, expected;
    };

    // The answer is the highest group mapped, not a count: key 60 has two groups left and gives 3,
    // key 62 has one sound and gives 2. A valid key without a sound gives 0, while note -1 or
    // velocity 128 gives -1.
    for (auto c : { Case { 60, 64, 3 }, Case { 62, 0, 2 }, Case { 61, 64, 0 }, Case { 60, 128, -1 }, Case { -1, 64, -1 } })
        EXPECT_EQ ((int) callMethod (*api, "getRRGroupsForMessage", { c.note, c.velocity }), c.expected) << c.note << "/" << c.velocity;

    EXPECT_TRUE ((bool) callMethod (*api, "isNoteNumberMapped", { 62 }));
    EXPECT_FALSE ((bool) callMethod (*api, "isNoteNumberMapped", { 70 }));
}

TEST (SamplerApi, PatternsAddSubtractAndClear)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 1 }, { 61, 61, 1 }, { 62, 62, 1 } });
    auto api = f.api();

    // A pattern without a prefix replaces the selection, while add: and sub: change what the step
    // before left, so the order of the steps matters. "s0" selects one sound, "add:s[01]" makes
    // two, its repeat adds no duplicate and "sub:s1" goes back to one. The last pattern is no
    // valid regular expression and leaves nothing selected.
    struct Step
    {
        const char* pattern;
        int expected;
    };

    // Sound file names: s0_Mic1.wav, s1_Mic1.wav, s2_Mic1.wav
    for (auto step : { Step { "s0", 1 }, Step { "add:s[01]", 2 }, Step { "add:s[01]", 2 }, Step { "sub:s1", 1 },
                       Step { "sub:nomatch", 1 }, Step { "add:.*", 3 }, Step { "(", 0 } })
    {
        callMethod (*api, "selectSounds", { step.pattern });
        EXPECT_EQ ((int) callMethod (*api, "getNumSelectedSounds"), step.expected) << step.pattern;
    }

    // The invalid pattern has just emptied the object's own selection, so if createSelection
    // stored its two matches there, the next check would read 2.
    EXPECT_EQ (callMethod (*api, "createSelection", { "s[12]" }).size(), 2);
    EXPECT_EQ ((int) callMethod (*api, "getNumSelectedSounds"), 0) << "createSelection keeps the object's selection";
}

TEST (SamplerApi, SelectionsFromIndexesAndSamplesOnNoSound)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 1 }, { 61, 61, 2 } });
    auto api = f.api();

    // -1 asks for all sounds. Property 7 of the second one is the RRGroup the map gave it, 2. A
    // text is neither an index nor a list and gives an empty array.
    auto all = callMethod (*api, "createSelectionFromIndexes", { -1 });
    ASSERT_EQ (all.size(), 2);
    EXPECT_EQ ((int) callMethod (*asSample (all[1]), "get", { 7 }), 2);
    EXPECT_EQ (callMethod (*api, "createSelectionFromIndexes", { "x" }).size(), 0);

    // An index without a sound keeps its place: there are two sounds, so 5 finds nothing, yet the
    // array has two entries and the second is a sample object with no sound behind it. The array
    // must outlive the raw pointer taken from it.
    auto some = callMethod (*api, "createSelectionFromIndexes", { juce::Array<juce::var> { 1, 5 } });
    ASSERT_EQ (some.size(), 2);
    auto* none = asSample (some[1]);
    EXPECT_FALSE (none->objectExists());

    callMethod (*none, "get", { 2 });
    EXPECT_EQ (none->getLastRefusal(), "Sound does not exist");

    for (auto* name : { "set", "setFromJSON" })
    {
        // The call before left the same text on this object, so without clearing it a method that
        // failed to report would still pass.
        none->clearRefusal();
        if (juce::String (name) == "set")
            callMethod (*none, name, { 2, 40 });
        else
            callMethod (*none, name, { juce::var (new juce::DynamicObject()) });

        EXPECT_EQ (none->getLastRefusal(), "Sound does not exist") << name;
    }

    // A property index outside 0 .. 22 changes nothing.
    auto* first = asSample (all[0]);
    // Copies of a ValueTree share the same data. createCopy detaches the snapshot, otherwise the
    // comparison below would hold the tree against itself.
    const auto before = first->getSound()->getData().createCopy();
    callMethod (*first, "set", { 23, 5 });
    callMethod (*first, "set", { -1, 5 });
    EXPECT_TRUE (first->getSound()->getData().isEquivalentTo (before));
    // Index 2 is the Root property. This write succeeds, which shows that the two before it were
    // turned away for their index and not because the sample takes no writes.
    callMethod (*first, "set", { 2, 64 });
    EXPECT_EQ ((int) first->getSound()->getData().getProperty ("Root"), 64);
}

TEST (SamplerApi, LoadIntoBufferArrayGivesEveryChannelOfEveryPosition)
{
    SamplerFixture f;
    f.load (2, { { 60, 60, 1 } }, 500);
    auto api = f.api();
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*api, "createSelectionFromIndexes", { 0 })[0]);

    // Two stereo positions give four mono buffers, ordered by position and then by channel. The
    // right channel of Mic2 is therefore at 1 * 2 + 1 = 3.
    auto buffers = callMethod (*sample, "loadIntoBufferArray");
    ASSERT_EQ (buffers.size(), 4);

    for (int m = 0; m < 2; ++m)
    {
        juce::WavAudioFormat wav;
        // The reader owns its stream and goes at the end of each pass, so Mic2's file is closed
        // here before its contents are replaced below.
        std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (new juce::FileInputStream (f.folder.getChildFile ("s0_Mic" + juce::String (m + 1) + ".wav")), true));
        juce::AudioBuffer<float> expected (2, 500);
        r->read (&expected, 0, 500, 0, true, true);

        for (int c = 0; c < 2; ++c)
        {
            auto* b = juce::VariantBuffer::getBuffer (buffers[m * 2 + c]);
            ASSERT_EQ (b->getNumSamples(), 500);

            for (int i = 0; i < 500; ++i)
                ASSERT_EQ (b->buffer.getSample (0, i), expected.getSample (c, i)) << m << "/" << c << "/" << i;
        }
    }

    // A corrupt file adds no buffer.
    f.folder.getChildFile ("s0_Mic2.wav").replaceWithText ("not a wave file");
    // The two channels of Mic1 are left. The call still succeeds, so the size of the array does
    // not tell how many positions the sound has.
    EXPECT_EQ (callMethod (*sample, "loadIntoBufferArray").size(), 2);
}

TEST (SamplerApi, ReplaceAudioFileKeepsTheFormatAndWritesTheNewSamples)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 1 } }, 200);
    auto file = f.folder.getChildFile ("s0_Mic1.wav");
    // The map was loaded while this file had 16 bits, so the 24 bits expected at the end must come
    // from the file as it stands on disk at the time of the rewrite.
    writeWav (file, 2, 200, 24, 3); // a 24-bit original: the rewrite keeps its depth
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*f.api(), "createSelectionFromIndexes", { 0 })[0]);
    const auto before = sha256 (file);

    struct Refusal
    {
        juce::var buffers;
        const char* text;
    };

    // Each row breaks one rule: too few buffers for a stereo file, buffers of unequal length, an
    // element that is no buffer, and no array at all. The hash shows that each was refused before
    // the file was touched.
    for (auto& r : { Refusal { juce::Array<juce::var> { makeBuffer (200, 0.5f) }, "Channel amount doesn't match." },
                     Refusal { juce::Array<juce::var> { makeBuffer (200, 0.5f), makeBuffer (100, 0.5f) }, "channel length mismatch: 100, Expected: 200" },
                     Refusal { juce::Array<juce::var> { makeBuffer (200, 0.5f), 3 }, "Invalid channel data at index 1" },
                     Refusal { juce::var (5), "You need to pass in an array of buffers." } })
    {
        EXPECT_FALSE ((bool) callMethod (*sample, "replaceAudioFile", { r.buffers })) << r.text;
        EXPECT_EQ (sample->getLastRefusal(), r.text);
        EXPECT_EQ (sha256 (file), before) << r.text;
    }

    // 150 frames replace 200: the buffers must agree with each other, not with the old length. The
    // two values differ in sign and size, so swapped channels would show.
    EXPECT_TRUE ((bool) callMethod (*sample, "replaceAudioFile", { juce::Array<juce::var> { makeBuffer (150, 0.5f), makeBuffer (150, -0.25f) } }));

    // Python's wave module reads the result independently of the toolkit. A frame is two
    // little-endian samples of 3 bytes. s[0] and s[1] belong to frame 0, where the ramp is zero,
    // so the test prints s[2] and s[3], the left and right samples of frame 1.
    const auto read = runPython ("import wave,struct\n"
                                 "w=wave.open('" +
                                 file.getFullPathName() + "','rb')\n"
                                                          "d=w.readframes(w.getnframes())\n"
                                                          "s=[int.from_bytes(d[i:i+3],'little',signed=True) for i in range(0,len(d),3)]\n"
                                                          "print(w.getframerate(),w.getnchannels(),w.getsampwidth()*8,w.getnframes(),s[2],s[3])");
    auto fields = juce::StringArray::fromTokens (read, " ", "");
    ASSERT_EQ (fields.size(), 6) << read;
    EXPECT_EQ (fields.joinIntoString (" ", 0, 4), "44100 2 24 150") << "rate, channels, depth kept; the new length";
    // Full scale at 24 bits is 2^23 = 8388608. Frame 1 is 0.5 / 7 of that on the left, about
    // 599186, and -0.25 / 7 on the right, about -299593. The tolerance of one step leaves room for
    // rounding.
    const double q = (double) (1 << 23);
    EXPECT_NEAR (fields[4].getDoubleValue(), 0.5 / 7.0 * q, 1.0);
    EXPECT_NEAR (fields[5].getDoubleValue(), -0.25 / 7.0 * q, 1.0);
    EXPECT_EQ (f.folder.getFolder().findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0);
}

TEST (SamplerApi, AFailedPositionLeavesEveryFileAsItWas)
{
    SamplerFixture f;
    f.load (2, { { 60, 60, 1 } }, 200);
    auto first = f.folder.getChildFile ("s0_Mic1.wav");
    auto second = f.folder.getChildFile ("s0_Mic2.wav");
    writeWav (second, 2, 200, 32, 9); // a larger second file: the size limit lets only the first through
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*f.api(), "createSelectionFromIndexes", { 0 })[0]);
    const auto before = sha256 (first);

    juce::Array<juce::var> buffers;

    // Both stereo positions take their channels from one flat array of four. At 1000 frames the
    // first file needs 4000 bytes of samples, which stays under the limit of 6000 with its header,
    // while the second needs 8000.
    for (int i = 0; i < 4; ++i)
        buffers.add (makeBuffer (1000, 0.3f));

    {
        ScopedFileSizeLimit limit (6000); // 16-bit stereo 1000 frames fit, 32-bit do not
        EXPECT_FALSE ((bool) callMethod (*sample, "replaceAudioFile", { buffers }));
    }

    // The message continues after this prefix, so its start alone is compared. The first position
    // could be written in full, so its unchanged hash shows that a failure at a later position
    // also discards what had succeeded.
    EXPECT_TRUE (sample->getLastRefusal().startsWith ("Error writing sample ")) << sample->getLastRefusal();
    EXPECT_EQ (sha256 (first), before);
    EXPECT_EQ (f.folder.getFolder().findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0);
}

TEST (SamplerApi, WritesAreRefusedOnTheAudioThread)
{
    SamplerFixture f;
    f.load (2, { { 60, 60, 1 } }, 200);
    auto api = f.api();
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*api, "createSelectionFromIndexes", { 0 })[0]);
    // The selection is made before the scope opens, so setSoundPropertyForSelection has a sound it
    // could change.
    callMethod (*api, "selectSounds", { ".*" });
    const auto tree = dynamic_cast<ModulatorSamplerSound*> (f.sampler->getSound (0).get())->getData().createCopy();

    {
        // While this object lives, the calling thread counts as the audio thread, so no second
        // thread is needed. The property writes use the values 40 to 44, none equal to the loaded
        // Root of 60, so one that got through would alter the tree.
        RealtimeContext::Scope audio;
        callMethod (*sample, "set", { 2, 40 });
        callMethod (*sample, "setFromJSON", { juce::JSON::parse ("{\"Root\": 41}") });
        EXPECT_TRUE (callMethod (*sample, "duplicateSample").isVoid());
        EXPECT_FALSE ((bool) callMethod (*sample, "replaceAudioFile", { juce::Array<juce::var> {} }));
        callMethod (*api, "setSoundProperty", { 0, 2, 42 });
        callMethod (*api, "setSoundPropertyForSelection", { 2, 43 });
        callMethod (*api, "setSoundPropertyForAllSamples", { 2, 44 });
        callMethod (*api, "purgeMicPosition", { "Mic2", true });
        callMethod (*api, "setSortByRRGroup", { true }); // it makes a collector and registers it with the map
    }

    // One text per object stands for a row of calls, so the state checks carry the rest: the
    // property tree, the number of sounds, the second position still enabled and no collector
    // installed.
    EXPECT_TRUE (sample->getLastRefusal().contains ("audio thread"));
    EXPECT_TRUE (api->getLastRefusal().contains ("audio thread"));
    EXPECT_TRUE (dynamic_cast<ModulatorSamplerSound*> (f.sampler->getSound (0).get())->getData().isEquivalentTo (tree));
    EXPECT_EQ (f.sampler->getNumSounds(), 1);
    EXPECT_TRUE (f.sampler->getChannelData (1).enabled);
    EXPECT_EQ (f.sampler->getSoundCollector(), nullptr);

    // Off the audio thread the same calls go through.
    callMethod (*api, "setSoundPropertyForAllSamples", { 2, 44 });
    EXPECT_EQ ((int) callMethod (*sample, "get", { 2 }), 44);
}

TEST (SamplerApi, SaveCurrentSampleMapWritesNothing)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 1 } });
    auto api = f.api();
    // Counts files and folders at every depth, so a map saved into a new subfolder would be
    // noticed as well.
    const auto files = f.folder.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size();
    EXPECT_FALSE ((bool) callMethod (*api, "saveCurrentSampleMap", { "Saved" }));
    EXPECT_EQ (f.folder.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), files);
}

TEST (SamplerApi, EveryMethodOnNothingGivesItsFallback)
{
    TestMainController mc;
    // A working sampler stands in the same controller, so the fallbacks below come from the null
    // binding and not from a controller without samplers.
    ModulatorSampler other (&mc, "NotUsed", 1);
    juce::ReferenceCountedObjectPtr<ScriptingApi::Sampler> api (new ScriptingApi::Sampler (nullptr, nullptr));
    EXPECT_FALSE (api->objectExists());

    struct Case
    {
        const char* method;
        std::vector<juce::var> args;
        juce::var expected;
        const char* refusal; // null: no message
    };

    const juce::var undefined = juce::var::undefined();
    // The texts are matched word for word and cannot be derived from the method name:
    // saveCurrentSampleMap answers as setAttribute() and clearSampleMap as clear(). The fallbacks
    // vary too, with 0 for getNumMicPositions but -1 for getNumSelectedSounds.
    const std::vector<Case> cases = {
        { "enableRoundRobin", { true }, undefined, "enableRoundRobin() only works with Samplers." },
        { "setActiveGroup", { 1 }, undefined, "setActiveGroup() only works with Samplers." },
        { "refreshRRMap", {}, undefined, "refreshRRMap() only works with Samplers." },
        { "getRRGroupsForMessage", { 60, 64 }, 0, "getRRGroupsForMessage() only works with Samplers." },
        { "setSortByRRGroup", { true }, undefined, "setSortByRRGroup() only works with Samplers." },
        { "isNoteNumberMapped", { 60 }, false, "isNoteNumberMapped() only works with Samplers." },
        { "getNumMicPositions", {}, 0, "getNumMicPositions() only works with Samplers." },
        { "getMicPositionName", { 0 }, "", "getMicPositionName() only works with Samplers." },
        { "isMicPositionPurged", { 0 }, false, "isMicPositionPurged() only works with Samplers." },
        { "purgeMicPosition", { "Close", true }, undefined, "purgeMicPosition() only works with Samplers." },
        { "loadSampleMap", { "Map" }, undefined, nullptr },
        { "getCurrentSampleMapId", {}, "", nullptr },
        { "clearSampleMap", {}, false, "clear() only works with Samplers." },
        { "saveCurrentSampleMap", { "x" }, false, "setAttribute() only works with Samplers." },
        { "getNumAttributes", {}, 0, nullptr },
        { "getAttributeId", { 0 }, "", nullptr },
        { "getAttribute", { 0 }, juce::var(), "getAttribute() only works with Samplers." },
        { "setAttribute", { 0, 1.0 }, undefined, "setAttribute() only works with Samplers." },
        { "setUseStaticMatrix", { true }, undefined, "setAttribute() only works with Samplers." },
        { "refreshInterface", {}, undefined, "refreshInterface() only works with Samplers." },
        { "selectSounds", { ".*" }, undefined, "selectSounds() only works with Samplers." },
        { "getNumSelectedSounds", {}, -1, "getNumSelectedSounds() only works with Samplers." },
        { "getSoundProperty", { 1, 0 }, juce::var(), "getSoundProperty() only works with Samplers." },
        { "setSoundProperty", { 0, 1, 2 }, undefined, "setSoundProperty() only works with Samplers." },
        { "setSoundPropertyForSelection", { 1, 2 }, undefined, "setSoundsProperty() only works with Samplers." },
        { "setSoundPropertyForAllSamples", { 1, 2 }, undefined, "setSoundsProperty() only works with Samplers." },
        { "createSelection", { ".*" }, juce::var(), "createSelection() only works with Samplers." },
        { "createSelectionFromIndexes", { -1 }, juce::var(), "selectSounds() only works with Samplers." },
        { "createListFromScriptSelection", {}, juce::var(), "createListFromScriptSelection() only works with Samplers." },
        { "createListFromGUISelection", {}, juce::var(), nullptr },
        { "loadSampleForAnalysis", { 0 }, juce::var(), "loadSampleForAnalysis() only works with Samplers." },
    };

    for (auto& c : cases)
    {
        // Cleared for each row, because a text left by the method before would break a row that
        // expects no message.
        api->clearRefusal();
        auto result = callMethod (*api, c.method, c.args);
        // juce::var counts void and undefined as equal, so the second condition tells them apart:
        // a method that returns juce::var() where the table says undefined fails here.
        EXPECT_TRUE (result == c.expected && result.isUndefined() == c.expected.isUndefined()) << c.method << ": " << result.toString();
        EXPECT_EQ (api->getLastRefusal(), juce::String (c.refusal != nullptr ? c.refusal : "")) << c.method;
    }

    EXPECT_TRUE (callMethod (*api, "getSampleMapList").isArray()) << "needs no sampler";

    // A module that is no sampler binds to nothing too.
    juce::ReferenceCountedObjectPtr<ScriptingApi::Sampler> onSynth (new ScriptingApi::Sampler (nullptr, mc.getMainSynthChain()));
    EXPECT_FALSE (onSynth->objectExists());
}

} // namespace

namespace
{
TEST (SamplerApi, DuplicateSampleCopiesTheSoundOrGivesUpAfterASecond)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 2 } });
    auto api = f.api();
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*api, "createSelectionFromIndexes", { 0 })[0]);

    juce::ReferenceCountedObjectPtr<Sample> copy = asSample (callMethod (*sample, "duplicateSample"));
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (f.sampler->getNumSounds(), 2);
    // The copy has a sound object of its own but the same data: property 7 is still group 2, and
    // property 1, the file name, matches, so both sounds play from one file.
    EXPECT_NE (copy->getSound(), sample->getSound());
    EXPECT_EQ ((int) callMethod (*copy, "get", { 7 }), 2);
    EXPECT_EQ (callMethod (*copy, "get", { 1 }), callMethod (*sample, "get", { 1 }));

    // One engine block ran and none comes after: the engine counts as running and never
    // suspends for the ticket.
    f.sampler->setLive (true);
    {
        SimulatedAudioThread audio (
            f.mc, [&] { f.mc.getKillStateHandler().handleKillState(); }, SimulatedAudioThread::blocks (1));
    }
    // Guards the setup. The first duplicate went through with no engine running, so the timeout is
    // put to the test only if the engine counts as running at this point.
    ASSERT_TRUE (f.mc.getKillStateHandler().isRunningUnsuspended());

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (callMethod (*sample, "duplicateSample").isVoid());
    const auto waited = juce::Time::getMillisecondCounter() - start;

    // The wait is bounded on both sides: a shorter one means the call gave up early, a longer one
    // that it held the script far beyond its limit. The counter is unsigned, so the difference
    // stays right even if it wraps.
    EXPECT_GE (waited, 900u);
    EXPECT_LT (waited, 3000u);
    EXPECT_TRUE (sample->getLastRefusal().contains ("timed out")) << sample->getLastRefusal();
    EXPECT_EQ (f.sampler->getNumSounds(), 2);
    f.sampler->setLive (false);
}

TEST (SamplerApi, LoadSampleMapRunsOnTheLoadingThreadWithTheVoicesKilled)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 1 } });
    auto api = f.api();

    // The new map is a detached copy of the current one with its sound doubled, so both the ID and
    // a count of two sounds tell it from the loaded map.
    auto other = f.sampler->getSampleMap()->getValueTree().createCopy();
    other.setProperty ("ID", "Other", nullptr);
    other.appendChild (other.getChild (0).createCopy(), nullptr);
    auto mapFile = f.folder.getChildFile ("Other.xml");
    mapFile.replaceWithText (other.toXmlString());

    // "" and an unknown id keep the current map.
    for (auto* id : { "", "NoSuchMap" })
    {
        api->clearRefusal();
        callMethod (*api, "loadSampleMap", { id });
        EXPECT_FALSE (api->getLastRefusal().isEmpty()) << id;
        EXPECT_EQ (callMethod (*api, "getCurrentSampleMapId").toString(), "Test") << id;
        EXPECT_EQ (f.sampler->getNumSounds(), 1) << id;
    }

    f.sampler->setLive (true);
    // Set on the engine thread and read on this one, hence atomic. It is declared before the
    // engine loop so that it outlives the thread writing to it.
    std::atomic<bool> sawSuspended { false };

    {
        SimulatedEngineLoop engine (f.mc, [&] (bool) {
            if (f.mc.getKillStateHandler().getCurrentState() == MainController::KillStateHandler::State::Suspended)
                sawSuspended = true;
        });

        {
            // The load waits for this read hold: however fast the loading thread is, the map
            // cannot be in before the checks.
            const SpinReadWriteLock::ScopedReadLock hold (f.sampler->getSoundLock());
            // The map is given by its full path. The read hold must end right after these checks:
            // pumping messages while still holding it would keep the load waiting until the
            // timeout.
            callMethod (*api, "loadSampleMap", { mapFile.getFullPathName() });
            EXPECT_TRUE (f.mc.getSampleManager().hasPendingFunctions()) << "handed to the loading thread";
            EXPECT_EQ (f.sampler->getNumSounds(), 1) << "the call returns before the map is loaded";
        }

        // Uses a try lock so that polling never blocks the message thread. -1 means the lock was
        // not to be had at this moment; it cannot equal 2, so the pump goes round again.
        const auto numSounds = [&] {
            const SpinReadWriteLock::ScopedTryReadLock sl (f.sampler->getSoundLock());
            return sl.ownsLock() ? f.sampler->getNumSounds() : -1;
        };

        ASSERT_TRUE (pumpUntil ([&] { return ! f.mc.getSampleManager().hasPendingFunctions() && numSounds() == 2; }, 5000));
    }

    EXPECT_TRUE (sawSuspended.load()) << "the voices were killed for the load";
    EXPECT_EQ (callMethod (*api, "getCurrentSampleMapId").toString(), "Other");
    f.sampler->setLive (false);
}
} // namespace

namespace
{
TEST (SamplerApi, MonolithSoundsAreNotRewritten)
{
    SamplerFixture f;
    // The buffers passed later match this take, two channels of 400 frames, so neither the channel
    // count nor the length is the reason for the refusal.
    juce::AudioBuffer<float> take (2, 400);
    take.clear();
    f.sampler->getSampleMap()->load (writeMonolithMap (f.folder.getFolder(), "Mono", { { take } }));
    ASSERT_EQ (f.sampler->getNumSounds(), 1);
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*f.api(), "createSelectionFromIndexes", { 0 })[0]);

    // The hashes run parallel to this list, and the files are hashed again through it. The second
    // listing serves for the count alone, so its order does not matter.
    const auto before = f.folder.getFolder().findChildFiles (juce::File::findFiles, true);
    juce::StringArray hashes;

    for (auto& file : before)
        hashes.add (sha256 (file));

    EXPECT_FALSE ((bool) callMethod (*sample, "replaceAudioFile", { juce::Array<juce::var> { makeBuffer (400, 0.5f), makeBuffer (400, 0.5f) } }));
    EXPECT_EQ (sample->getLastRefusal(), "Can't write to monolith files");

    const auto after = f.folder.getFolder().findChildFiles (juce::File::findFiles, true);
    ASSERT_EQ (after.size(), before.size());

    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ (sha256 (before[i]), hashes[i]) << before[i].getFileName();
}

TEST (SamplerApi, SortingByGroupSwapsTheCollectorUnderTheAudioLock)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 1 }, { 60, 60, 2 } });
    auto api = f.api();
    std::atomic<int> collected { 0 };

    // Blocks under the audio lock, as the engine's own: they look the collector up each time.
    SimulatedAudioThread audio (
        f.mc, [&] {
            // The raw pointer is used within this block only. The block holds the audio lock
            // throughout, so a collector swapped under the same lock cannot be freed between the
            // lookup and the call.
            if (auto* c = f.sampler->getSoundCollector())
            {
                ModulatorSynth::SoundList list;
                c->collectSounds (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100), list);
                collected += list.size();
            }
        },
        SimulatedAudioThread::locked());

    // Even rounds switch sorting on and odd ones off, so the loop ends with no collector. The
    // short pump lets audio blocks run between the swaps.
    for (int i = 0; i < 50; ++i)
    {
        callMethod (*api, "setSortByRRGroup", { i % 2 == 0 });
        EXPECT_EQ (f.sampler->getSoundCollector() != nullptr, i % 2 == 0);
        pumpFor (2);
    }

    callMethod (*api, "setSortByRRGroup", { true });
    // Addresses are compared, so a second call that replaced the collector with an equal one would
    // be noticed.
    auto* collector = f.sampler->getSoundCollector();
    callMethod (*api, "setSortByRRGroup", { true });
    EXPECT_EQ (f.sampler->getSoundCollector(), collector) << "the same state changes nothing";
    ASSERT_TRUE (pumpUntil ([&] { return collected.load() > 0; }, 2000)) << "the grouped collector finds the current group's sound";
    audio.stop();
}
} // namespace

namespace
{
TEST (SamplerApi, ScriptsSeeTheirOwnersSamplerOrNothing)
{
    ControllerWithSettings mc;
    ModulatorSampler sampler (&mc, "Sampler", 8);
    sampler.setMicPositionNames (juce::StringArray { "Close", "Room" });
    TestSynth synth (&mc);

    // The casts give the list one element type. Each pass has a new script processor, so its
    // probes start out empty.
    for (auto* owner : { (ModulatorSynth*) &sampler, (ModulatorSynth*) &synth })
    {
        ProbedScriptProcessor script (&mc, "Script");
        script.setOwnerSynth (owner);
        script.setCode (onInit, "probe(Sampler.getNumMicPositions() + \":\" + Sampler.getMicPositionName(1) + \":\" + Sampler.FileName);");
        ASSERT_TRUE (compileAndWait (script).r.wasOk());
        // On the plain synth the methods give their fallbacks, 0 and an empty name, while the
        // constant FileName is 1 for both owners.
        EXPECT_EQ (script.getProbes().joinIntoString (","), owner == &sampler ? "2:Room:1" : "0::1");
    }
}
} // namespace

namespace
{
TEST (SamplerApi, ReplaceAudioFileSwapsWithTheEngineSuspended)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 1 } }, 200);
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*f.api(), "createSelectionFromIndexes", { 0 })[0]);
    f.sampler->setLive (true);

    std::atomic<bool> sawSuspended { false }, done { false };
    std::atomic<bool> result { false };
    auto& ksh = f.mc.getKillStateHandler();

    {
        SimulatedEngineLoop engine (f.mc, [&] (bool) {
            if (ksh.getCurrentState() == MainController::KillStateHandler::State::Suspended)
                sawSuspended = true;
        });

        // The call runs where scripts run: on the scripting thread, which waits for the engine.
        f.mc.getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, nullptr, [&] (JavascriptProcessor*) {
            // Runs on the scripting thread while the test thread keeps pumping messages. The
            // result is stored before done is set, so once the pump sees done the result is final.
            result = (bool) callMethod (*sample, "replaceAudioFile", { juce::Array<juce::var> { makeBuffer (100, 0.5f), makeBuffer (100, 0.5f) } });
            done = true;
            return juce::Result::ok();
        });

        ASSERT_TRUE (pumpUntil ([&] { return done.load(); }, 5000));
    }

    f.sampler->setLive (false);
    EXPECT_TRUE (result.load()) << sample->getLastRefusal();
    EXPECT_TRUE (sawSuspended.load()) << "the voices were killed before the files were swapped";
    EXPECT_EQ (runPython ("import wave;print(wave.open('" + f.folder.getChildFile ("s0_Mic1.wav").getFullPathName() + "','rb').getnframes())"), "100");
}
} // namespace

namespace
{
TEST (SamplerApi, AFailedSwapPutsEveryOldFileBack)
{
    SamplerFixture f;
    f.load (2, { { 60, 60, 1 } }, 200);
    const auto first = f.folder.getChildFile ("s0_Mic1.wav"), second = f.folder.getChildFile ("s0_Mic2.wav");
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*f.api(), "createSelectionFromIndexes", { 0 })[0]);
    // Both hashes are joined into one string, so a change to either file breaks the comparison.
    const auto before = sha256 (first) + sha256 (second);

    juce::Array<juce::var> buffers;

    for (int i = 0; i < 4; ++i)
        buffers.add (makeBuffer (100, 0.3f));

    {
        // Only renames to the second path are refused, so the first position may already have its
        // new file when the swap fails and then needs its old one back. The count of refusals
        // shows that the call got as far as the rename and did not fail earlier for another
        // reason.
        ScopedRenameFailure failure (second.getFullPathName().toStdString()); // the new second file cannot move in
        EXPECT_FALSE ((bool) callMethod (*sample, "replaceAudioFile", { buffers }));
        EXPECT_GT (failure.getNumRefused(), 0);
    }

    EXPECT_TRUE (sample->getLastRefusal().startsWith ("Error writing sample ")) << sample->getLastRefusal();
    EXPECT_EQ (sha256 (first) + sha256 (second), before);
    EXPECT_EQ (f.folder.getFolder().findChildFiles (juce::File::findFiles, false, "*.tmp*;*.old*").size(), 0);
}
} // namespace

namespace
{
TEST (SamplerApi, ReplaceAudioFileLeavesFilesThatOnlyShareItsNames)
{
    SamplerFixture f;
    f.load (1, { { 60, 60, 1 } }, 200);
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*f.api(), "createSelectionFromIndexes", { 0 })[0]);

    // A user's own files beside the sample, named as a rewrite might name its temporaries.
    const juce::StringArray names { "s0_Mic1.tmp.wav", "s0_Mic1.old.wav" };

    // Each file's text holds its own name, so overwriting one or exchanging the two would both be
    // noticed.
    for (auto& n : names)
        f.folder.getChildFile (n).replaceWithText ("kept: " + n);

    EXPECT_TRUE ((bool) callMethod (*sample, "replaceAudioFile", { juce::Array<juce::var> { makeBuffer (100, 0.5f), makeBuffer (100, 0.5f) } })) << sample->getLastRefusal();

    for (auto& n : names)
        EXPECT_EQ (f.folder.getChildFile (n).loadFileAsString(), "kept: " + n);

    EXPECT_EQ (f.folder.getFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 3) << "the sample and the two files, nothing left behind";
}

TEST (SamplerApi, LoadIntoBufferArrayBelievesNoHeaderBeyondTheFile)
{
    SamplerFixture f;
    f.load (2, { { 60, 60, 1 } }, 300);
    juce::ReferenceCountedObjectPtr<Sample> sample = asSample (callMethod (*f.api(), "createSelectionFromIndexes", { 0 })[0]);

    // The second file's data chunk comes to claim about 100 MB while 1200 bytes follow it.
    auto file = f.folder.getChildFile ("s0_Mic2.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* begin = static_cast<const char*> (bytes.getData());
    const auto dataChunk = std::search (begin, begin + bytes.getSize(), "data", "data" + 4) - begin;
    // Makes sure that the four-byte size field behind the chunk's id, and at least one byte of
    // samples after it, lie within the file before the field is overwritten.
    ASSERT_LT ((size_t) dataChunk + 8, bytes.getSize());
    // 100 << 20 is 104857600 bytes, which would be about 26 million stereo frames at 16 bits,
    // against the 300 in the file.
    const juce::uint32 claimed = 100u << 20;
    bytes.copyFrom (&claimed, dataChunk + 4, 4);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    auto buffers = callMethod (*sample, "loadIntoBufferArray");
    ASSERT_EQ (buffers.size(), 2) << "the lying position adds nothing";

    for (auto& b : *buffers.getArray())
        EXPECT_EQ (juce::VariantBuffer::getBuffer (b)->getNumSamples(), 300);
}
} // namespace

namespace
{
TEST (SamplerApi, CallsAScriptMakesFromOnNoteOnAllocateNothingEvenWhenRefused)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    constexpr int blockSize = 512;
    ControllerWithSettings mc;
    ModulatorSampler sampler (&mc, "Sampler", 8);
    // No map is loaded, so index 5 finds no sound in the script below. With four groups, 2 is
    // valid and 99 is not.
    sampler.applyRRGroupAmount (4);
    sampler.prepareToPlay (44100.0, blockSize);
    auto* script = new ProbedScriptProcessor (&mc, "Script");
    script->setOwnerSynth (&sampler);
    sampler.getMidiProcessorChain()->getHandler()->add (script, nullptr);
    script->prepareToPlay (44100.0, blockSize);

    // Refused on round robin, on a group out of range and on no sound; the rest answer.
    script->setCode (onInit, "const var none = Sampler.createSelectionFromIndexes([5])[0];");
    // With round robin on, group 2 is refused; with it off, 99 is refused and 2 is taken, which is
    // the group checked at the end. The sample object comes from onInit, so the callback only uses
    // it and does not have to create it.
    script->setCode (onNoteOn, "function onNoteOn()\n{\n"
                               "Sampler.enableRoundRobin(true); Sampler.setActiveGroup(2); Sampler.refreshRRMap(); Sampler.getRRGroupsForMessage(60, 100);\n"
                               "Sampler.enableRoundRobin(false); Sampler.setActiveGroup(99); Sampler.setActiveGroup(2); Sampler.getRRGroupsForMessage(60, 100);\n"
                               "Sampler.isNoteNumberMapped(60); Sampler.isMicPositionPurged(0); none.get(2); none.set(2, 40);\n}\n");
    ASSERT_TRUE (compileAndWait (*script).r.wasOk());

    AudioWorker audio { mc };
    TovelEventBuffer b;
    // Starting at -1 makes the checks for 0 fail if the guarded run never takes place.
    int64_t allocations = -1, lockWaits = -1;
    auto noteOn = [&] (int i) {
        b.clear();
        b.insertSorted (TovelEvent (TovelEvent::Type::NoteOn, 1, i & 127, 100));
        sampler.getMidiProcessorChain()->processEventBuffer (b, blockSize);
    };

    audio.run ([&] { noteOn (0); }); // the audio thread's own state is set up on its first event

    // The guard's counts are copied into locals and compared after it is gone, so the allocations
    // gtest makes for itself are not counted.
    audio.run ([&] {
        AllocationGuard guard;

        for (int i = 0; i < 100; ++i)
            noteOn (i);

        allocations = guard.getNumAllocations();
        lockWaits = guard.getNumLockWaits();
    });

    EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
    EXPECT_EQ (sampler.getCurrentRRGroup(), 2);
    EXPECT_EQ (allocations, 0) << "12 calls in each of 100 callbacks";
    EXPECT_EQ (lockWaits, 0);
}
} // namespace

namespace
{
TEST (SamplerApi, SoundsReadWhileMapsLoadAreNeverRevivedOrReadFreed)
{
    using Calls = std::function<void (ScriptingApi::Sampler&)>;

    // Writes either land whole or are refused as a whole: the only refusals are a loading
    // sampler's and a selection that the load emptied.
    auto expectWholeOrRefused = [] (auto& object, const char* method) {
        // Accepts no refusal, the method's own text for a loading sampler or one of the two texts
        // for a sound that is gone; a timeout, for instance, fails. The text is cleared afterwards
        // so that it is not held against the next method on the same object.
        const auto refusal = object.getLastRefusal();
        EXPECT_TRUE (refusal.isEmpty() || refusal == juce::String (method) + "() can't be called while a sample map loads" || refusal == "no sound with index 0" || refusal == "Sound does not exist")
            << method << ": " << refusal;
        object.clearRefusal();
    };

    // Each row is one kind of script work, repeated while maps load. keepsTheLoadedMap says
    // whether the sound count after the last load is known: reads and property writes leave it at
    // four, while copies add to it.
    const struct
    {
        const char* name;
        Calls calls;
        bool keepsTheLoadedMap;
    } rows[] = {
        { "reads", [] (ScriptingApi::Sampler& api) {
             // An upper bound, since a load may have emptied the selection by the time it is read.
             EXPECT_LE ((int) callMethod (api, "getNumSelectedSounds"), 4);
             callMethod (api, "createListFromScriptSelection");
             callMethod (api, "createSelectionFromIndexes", { -1 });
             callMethod (api, "getSoundProperty", { 2, 3 });
         },
          true },
        { "writes", [&] (ScriptingApi::Sampler& api) {
             // The selectSounds and loadSampleMap calls before this may have left a refusal of
             // their own on the object, which is not this row's to judge.
             api.clearRefusal();
             callMethod (api, "setSoundProperty", { 0, 8, -3 });
             expectWholeOrRefused (api, "setSoundProperty");
             callMethod (api, "purgeMicPosition", { "Mic2", false });
             expectWholeOrRefused (api, "purgeMicPosition");

             const auto samples = callMethod (api, "createListFromScriptSelection");

             // The array holds the references that keep the sample objects alive while raw
             // pointers to them are used, even if a load deletes the sounds behind them meanwhile.
             for (auto& v : *samples.getArray())
             {
                 auto* sample = asSample (v);
                 callMethod (*sample, "set", { 9, 10 });
                 expectWholeOrRefused (*sample, "set");
                 auto json = new juce::DynamicObject();
                 json->setProperty ("Volume", -6);
                 json->setProperty ("Pan", -10);
                 callMethod (*sample, "setFromJSON", { juce::var (json) });
                 expectWholeOrRefused (*sample, "setFromJSON");
             }
         },
          true },
        { "copies", [&] (ScriptingApi::Sampler& api) {
             const auto samples = callMethod (api, "createListFromScriptSelection");

             for (auto& v : *samples.getArray())
             {
                 auto* sample = asSample (v);
                 callMethod (*sample, "duplicateSample");
                 expectWholeOrRefused (*sample, "duplicateSample");
                 // One copy per round is enough to meet a load in progress, and it keeps the sound
                 // list from growing by the whole selection each time.
                 break;
             }
         },
          false },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SamplerFixture f;
        f.load (2, { { 60, 60, 1 }, { 61, 61, 1 }, { 62, 62, 1 }, { 63, 63, 1 } }, 100);
        auto api = f.api();
        juce::File maps[2];

        // Two files with the same four sounds but IDs of their own, Map0 and Map1. The loop
        // alternates between them, so successive loads ask for different maps.
        for (int m = 0; m < 2; ++m)
        {
            auto tree = f.sampler->getSampleMap()->getValueTree().createCopy();
            tree.setProperty ("ID", "Map" + juce::String (m), nullptr);
            maps[m] = f.folder.getChildFile (tree["ID"].toString() + ".xml");
            maps[m].replaceWithText (tree.toXmlString());
        }

        f.sampler->setLive (true);

        {
            SimulatedEngineLoop engine (f.mc);

            // Each load deletes the selected sounds on the loading thread while the script reads
            // or writes the selection and the sound list.
            for (int i = 0; i < 100; ++i)
            {
                callMethod (*api, "selectSounds", { ".*" });
                callMethod (*api, "loadSampleMap", { maps[i % 2].getFullPathName() });

                // Repeats the row's calls for about 10 ms after each load request, so that over
                // 100 rounds they meet the loading thread at many different moments.
                for (const auto until = juce::Time::getMillisecondCounter() + 10; juce::Time::getMillisecondCounter() < until;)
                    row.calls (*api);
            }

            // The loads must be finished before the sounds are counted. The engine loop is still
            // running here, as in the rounds before, and timeBoundScale stretches the time limit.
            ASSERT_TRUE (pumpUntil ([&] { return ! f.mc.getSampleManager().hasPendingFunctions(); }, (int) (5000 * timeBoundScale)));
        }

        f.sampler->setLive (false);
        // The loads emptied the selection made in the loop, so everything is selected again before
        // the count.
        callMethod (*api, "selectSounds", { ".*" });

        if (row.keepsTheLoadedMap)
            EXPECT_EQ ((int) callMethod (*api, "getNumSelectedSounds"), 4);
        else
            EXPECT_GE ((int) callMethod (*api, "getNumSelectedSounds"), 4) << "copies made after the last load stay";
    }
}
} // namespace
