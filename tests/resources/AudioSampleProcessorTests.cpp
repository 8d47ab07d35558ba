// The audio-file mix-in of modules: loading through the audio-file pool (reuse, unload, loop
// metadata, reload), the sample range clamped to the file whatever a state or file says, and the
// state properties.

#include "resources/AudioSampleProcessor.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"

#include <memory>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A module with an audio file. */
struct AudioFileModule : public TestProcessor,
                         public AudioSampleProcessor
{
    // The base listed first is constructed first, so the mix-in receives a pointer to a
    // TestProcessor that is already built.
    AudioFileModule (MainController* mc, const juce::String& id) : TestProcessor (mc, id), AudioSampleProcessor (this) {}

    juce::CriticalSection& getFileLock() const override { return fileLock; }
    void rangeUpdated() override { ++numRangeUpdates; }
    void newFileLoaded() override { ++numLoads; }

    // Mutable because getFileLock() is const but has to hand out a lock that callers can enter.
    mutable juce::CriticalSection fileLock;
    // Read as a difference around one setRange() call, so updates that came from loading a file
    // don't disturb the count.
    int numRangeUpdates = 0;
    int numLoads = 0;
};

/** Writes a mono WAV file of numSamples samples (a ramp), with a sampler loop when asked. */
bool writeTestFile (const juce::File& f, int numSamples, double sampleRate, int loopStart = -1, int loopEnd = -1)
{
    // A juce::FileOutputStream on an existing file starts at its end. Without the delete, writing
    // plain.wav a second time would append a second WAV behind the first.
    f.deleteFile();
    juce::AudioBuffer<float> b (1, numSamples);

    // The ramp runs from 0 to just below 1 (with 2000 samples the last value is 1999 / 2000), so
    // no sample exceeds full scale.
    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, (float) i / (float) numSamples);

    juce::StringPairArray metadata;

    // A negative start means no loop: the metadata stays empty and loopEnd is not looked at.
    if (loopStart >= 0)
    {
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Start", juce::String (loopStart));
        // The end stored in a WAV loop is the last sample that plays, so 999 here comes back from
        // the module as the exclusive range end 1000.
        metadata.set ("Loop0End", juce::String (loopEnd));
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (f));
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 16, metadata, 0));

    // A failed createWriterFor() has not taken the stream, so the unique_ptr still owns it and
    // closes the file on return.
    if (writer == nullptr)
        return false;

    // From here on the writer owns the stream and deletes it. Keeping it in the unique_ptr as well
    // would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, numSamples);
}

// Members are destroyed in reverse order, so the module goes before the controller it points to.
// The folder must stay above the three files, whose initialisers use it.
struct AudioSampleProcessorFixture : public ::testing::Test
{
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-audio-files" };
    juce::File plain = folder.getChildFile ("plain.wav");
    juce::File looped = folder.getChildFile ("looped.wav");
    juce::File loopBeyondEnd = folder.getChildFile ("beyond.wav");
    std::unique_ptr<AudioFileModule> module;

    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works on a file
        // that was not written.
        ASSERT_TRUE (writeTestFile (plain, 44100, 48000.0));
        ASSERT_TRUE (writeTestFile (looped, 44100, 44100.0, 100, 999));
        // The loop end lies far beyond the 2000 samples of the file, which is the case for
        // clamping loop points.
        ASSERT_TRUE (writeTestFile (loopBeyondEnd, 2000, 44100.0, 500, 1000000));
        module = std::make_unique<AudioFileModule> (&mc, "player");
    }
};
} // namespace

TEST_F (AudioSampleProcessorFixture, NothingLoadedMeansNoRateAndAnEmptyBuffer)
{
    // A rate of -1 stands for "no file"; the length and the buffer size are plain zeros.
    EXPECT_EQ (module->getSampleRateOfLoadedFile(), -1.0);
    EXPECT_EQ (module->getBuffer().getNumSamples(), 0);
    EXPECT_EQ (module->getTotalLength(), 0);
    EXPECT_NE (module->getPool(), nullptr) << "the project's pool before any load";

    module->setLoadedFile (plain.getFullPathName());
    ASSERT_EQ (module->getTotalLength(), 44100);
    EXPECT_EQ (module->getSampleRateOfLoadedFile(), 48000.0);
    EXPECT_EQ (module->getRange(), juce::Range<int> (0, 44100));
    EXPECT_EQ (module->getRangeLength(), 44100);
    EXPECT_EQ (module->getLoopRange(), juce::Range<int> (0, 0));
    EXPECT_FALSE (module->isLoopEnabled());
    EXPECT_EQ (module->getFileReferenceString(), plain.getFullPathName());

    // An empty reference unloads; so does a file that is not there.
    for (const auto& reference : { juce::String(), folder.getChildFile ("missing.wav").getFullPathName() })
    {
        // Loaded again in each pass. Otherwise the second reference would meet a module that is
        // already empty, and the checks below would hold without any unloading.
        module->setLoadedFile (plain.getFullPathName());
        ASSERT_EQ (module->getTotalLength(), 44100);

        module->setLoadedFile (reference);
        EXPECT_EQ (module->getSampleRateOfLoadedFile(), -1.0) << reference;
        EXPECT_EQ (module->getBuffer().getNumSamples(), 0);
        EXPECT_TRUE (module->getRange().isEmpty()) << "no range into a buffer that is gone";
        EXPECT_EQ (module->getRangeLength(), 0);
        // After an unload the pool is null, unlike before the first load. Code that needs the pool
        // later has to fetch it while a file is loaded.
        EXPECT_EQ (module->getPool(), nullptr);
        EXPECT_FALSE (module->isLoopEnabled());
    }
}

TEST_F (AudioSampleProcessorFixture, RangesStayInsideTheFile)
{
    module->setLoadedFile (plain.getFullPathName());

    // The cases run one after another on the same module, so their order matters: the empty
    // request expects the 200 to 300 that the case before it has set.
    struct Case
    {
        juce::Range<int> requested, expected;
    };

    const Case cases[] = {
        { { 200, 300 }, { 200, 300 } },
        { { 100, 100 }, { 200, 300 } }, // an empty range is ignored
        { { 0, 10000000 }, { 0, 44100 } },
        { { -500, 1000 }, { 0, 1000 } },
        { { 50000, 60000 }, { 44100, 44100 } },
        { { -20, -10 }, { 0, 0 } },
    };

    // Each end is clamped by itself and the length is not kept: -500 to 1000 becomes 0 to 1000,
    // and 50000 to 60000 collapses to the empty range at 44100.
    for (const auto& c : cases)
    {
        const int updatesBefore = module->numRangeUpdates;
        module->setRange (c.requested);

        EXPECT_EQ (module->getRange(), c.expected) << c.requested.getStart() << ".." << c.requested.getEnd();
        EXPECT_EQ (module->getRangeLength(), c.expected.getLength());
        // Only an empty request is ignored. A request that becomes empty through clamping, such as
        // -20 to -10, is still applied and reported once.
        EXPECT_EQ (module->numRangeUpdates - updatesBefore, c.requested.isEmpty() ? 0 : 1);
    }
}

TEST_F (AudioSampleProcessorFixture, AFilesLoopSetsTheLoopAndEndsTheRangeThere)
{
    module->setLoadedFile (looped.getFullPathName());

    EXPECT_EQ (module->getLoopRange(), juce::Range<int> (100, 1000));
    // The file has 44100 samples, but the range stops at 1000, where the loop ends.
    EXPECT_EQ (module->getRange(), juce::Range<int> (0, 1000));
    EXPECT_EQ (module->getRangeLength(), 1000);
    EXPECT_TRUE (module->isLoopEnabled());

    // Loop points beyond the file end at the file's end.
    module->setLoadedFile (loopBeyondEnd.getFullPathName());
    // The start of 500 is kept and only the end is pulled back, from 1000001 to 2000.
    EXPECT_EQ (module->getLoopRange(), juce::Range<int> (500, 2000));
    EXPECT_EQ (module->getRange(), juce::Range<int> (0, 2000));

    // A file without a loop switches it off; enabling it then loops the whole range.
    module->setLoadedFile (plain.getFullPathName());
    EXPECT_FALSE (module->isLoopEnabled());
    EXPECT_TRUE (module->getLoopRange().isEmpty());

    module->setRange ({ 10, 20 });
    module->setLoopEnabled (true);
    // Only the end comes from the range. The loop starts at 0, although the range starts at 10.
    EXPECT_EQ (module->getLoopRange(), juce::Range<int> (0, 20)) << "the loop end followed the range";
}

TEST_F (AudioSampleProcessorFixture, TheSameFileIsLoadedOnceAndShared)
{
    module->setLoadedFile (plain.getFullPathName());
    // The address is kept, not the content: two separate loads of one file would have equal
    // samples but different buffers.
    const auto* buffer = &module->getBuffer();
    const int loadsBefore = module->numLoads;

    module->setLoadedFile (plain.getFullPathName());
    EXPECT_EQ (module->numLoads, loadsBefore) << "the loaded reference again does nothing";

    AudioFileModule second (&mc, "second");
    second.setLoadedFile (plain.getFullPathName());
    EXPECT_EQ (&second.getBuffer(), buffer) << "one pool entry for both";

    // Fetched while the file is loaded, since getPool() gives null after the unloads below, where
    // this pointer is still needed.
    auto* pool = module->getPool();
    ASSERT_NE (pool, nullptr);
    // Only a search key, made from the same path and folder type as the load. indexOf() answers -1
    // when the pool has no such entry.
    const PoolHelpers::Reference ref (&mc, plain.getFullPathName(), FileHandlerBase::AudioFiles);
    EXPECT_NE (pool->indexOf (ref), -1);

    // The entry leaves the pool with its last user.
    module->setLoadedFile ({});
    // The second module still uses the entry, so the first one letting go must not remove it.
    EXPECT_NE (pool->indexOf (ref), -1);
    second.setLoadedFile ({});
    EXPECT_EQ (pool->indexOf (ref), -1);
}

TEST_F (AudioSampleProcessorFixture, AFileReadAgainIsLoadedAnew)
{
    module->setLoadedFile (plain.getFullPathName());
    ASSERT_EQ (module->getTotalLength(), 44100);
    module->setRange ({ 100, 200 });

    // Same path, half the length, so a buffer that is still the old one shows up as 44100 instead
    // of 22050.
    ASSERT_TRUE (writeTestFile (plain, 22050, 48000.0));

    auto* pool = module->getPool();
    ASSERT_NE (pool, nullptr);
    // Goes through the pool because setLoadedFile() with the loaded reference does nothing. The
    // module is not called here, yet it has to show the new length afterwards.
    auto reloaded = pool->loadFromReference (PoolHelpers::Reference (&mc, plain.getFullPathName(), FileHandlerBase::AudioFiles), ReloadWeak);
    ASSERT_TRUE (reloaded.isValid());

    EXPECT_EQ (module->getTotalLength(), 22050);
    EXPECT_EQ (module->getRange(), juce::Range<int> (0, 22050)) << "a reload starts with the whole file";
}

TEST_F (AudioSampleProcessorFixture, StateRestoresTheFileAndAClampedRange)
{
    module->setLoadedFile (looped.getFullPathName());
    module->setRange ({ 50, 900 });

    juce::ValueTree saved ("Processor");
    module->exportAudioFileData (saved);
    EXPECT_EQ (saved["FileName"].toString(), looped.getFullPathName());
    EXPECT_EQ ((int) saved["min"], 50);
    EXPECT_EQ ((int) saved["max"], 900);
    // The loop is saved with the exclusive end, 1000, and not with the 999 stored in the file.
    EXPECT_EQ ((int) saved["loopStart"], 100);
    EXPECT_EQ ((int) saved["loopEnd"], 1000);

    AudioFileModule restored (&mc, "restored");
    restored.restoreAudioFileData (saved);
    EXPECT_EQ (restored.getRange(), juce::Range<int> (50, 900));
    EXPECT_TRUE (restored.isLoopEnabled());

    struct Case
    {
        // These are vars rather than ints so that a case can leave the end out: a void value means
        // the property is missing from the state.
        juce::var min, max;
        juce::Range<int> expected;
    };

    const Case cases[] = {
        { -5000, 2000, { 0, 2000 } },       // a negative start
        { 300, 99999999, { 300, 44100 } },  // an end beyond the file
        { 400, juce::var(), { 0, 44100 } }, // no end: an empty range, ignored (the whole file stays)
        { 700, 200, { 0, 44100 } },         // the end is at least the start: empty, ignored
    };

    for (const auto& c : cases)
    {
        // A copy per case keeps the saved state intact. The copy still carries loopStart and
        // loopEnd of the looped file, although its file name is changed to the plain one.
        auto tree = saved.createCopy();
        tree.setProperty ("FileName", plain.getFullPathName(), nullptr);
        tree.setProperty ("min", c.min, nullptr);

        if (c.max.isVoid())
            tree.removeProperty ("max", nullptr);
        else
            tree.setProperty ("max", c.max, nullptr);

        // A new module per case, so an ignored range can't be mistaken for one left over from the
        // case before.
        AudioFileModule m (&mc, "m");
        m.setLoadedFile (looped.getFullPathName()); // so the plain file is a new load
        m.restoreAudioFileData (tree);

        // In the last case the end of 200 is raised to the start of 700. That gives an empty
        // range, which is ignored, so the 44100 samples set by the load remain.
        EXPECT_EQ (m.getRange(), c.expected) << c.min.toString() << ".." << c.max.toString();
        EXPECT_LE (m.getRange().getEnd(), m.getTotalLength());
    }
}
