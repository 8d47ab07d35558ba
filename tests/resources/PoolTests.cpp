/*
 * Exercises the resource pools for audio, images, sample maps and MIDI files: how entries live and
 * die with their handles, which notifications listeners get, and where data is loaded from. Tests
 * build a PoolFixture, load through loadFromReference with a policy, call settle() so that
 * asynchronous notifications arrive, and then compare the text that a RecordingListener has
 * gathered. Tests about embedded data first load a file into one pool, turn that pool into bytes
 * with writePoolFile, and hand the bytes to the pool of a second fixture. Listener checks are
 * cumulative, so the text has to be taken before the next step that is to be observed.
 */
#include "PoolTestHelpers.h"

#include "resources/ExpansionHandler.h"
#include "resources/PoolDataProvider.h"

#include <atomic>
#include <thread>

using namespace tovel;
using namespace velmora::test;

using Ref = PoolHelpers::Reference;
using FT = FileHandlerBase;

namespace
{
// Turns the pool's content into the bytes of a pool file, which restore() or PoolCollection's
// restorePool can read in another fixture. It uses EXPECT because googletest's ASSERT macros
// return without a value and so do not compile in a function that returns one.
juce::MemoryBlock writePoolFile (PoolBase& pool)
{
    juce::MemoryBlock file;
    // The stream writes straight into the local block, and ownership of it passes to writePool. A
    // MemoryOutputStream trims its block to the written length when it is flushed or destroyed, so
    // the block is read only after the call.
    EXPECT_TRUE (pool.getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (file, false), nullptr).wasOk());
    return file;
}

// Goes directly to the data provider of one pool. SlotsAndEmbeddedPools takes the other way,
// through the collection, which picks the pool by file type.
void restore (PoolBase& pool, const juce::MemoryBlock& file)
{
    pool.getDataProvider()->restorePool (openBytes (file));
}

/** A handler whose images and audio files lie in a test folder. */
struct FolderHandler : public FileHandlerBase
{
    FolderHandler (MainController* mc, const juce::File& r) : FileHandlerBase (mc), root (r) {}

    // The folder name of the type is appended to the root, so images are looked for in
    // root/Images. The bulk-loading test has to create its files under exactly that folder.
    juce::File getFolderOfType (FolderType type) const override { return root.getChildFile (getFolderName (type)); }
    juce::File getBaseFolder() const override { return root; }
    // An empty list: this handler names no folder types to be resolved, and its folders come from
    // getFolderOfType alone.
    juce::Array<FolderType> getFolderTypesToResolve() const override { return {}; }

    juce::File root;
};

/** Settles the asynchronous notifications. */
void settle()
{
    // Runs the message loop for a moment on the test's own thread. Without it asynchronous changes
    // stay queued, and a check for an empty listener text would pass without proving anything.
    pumpFor (30);
}
} // namespace

//==============================================================================
TEST (Pool, HandlesAndNotifications)
{
    PoolFixture f;
    auto& pool = *f.pools().getAudioSampleBufferPool();
    ASSERT_FALSE (pool.usesSharedCache()) << "only on AUv3 hosts";

    // An absolute path outside any pool data, so the entry has to come from the file on disk. The
    // file has 100 samples, the number checked again at the end of the test.
    const auto wav = f.folder.getChildFile ("a.wav");
    juce::WavAudioFormat format;
    writeAudioFile (wav, format, makeSine (1, 100), 44100.0, {});
    const Ref r (&f.mc, wav.getFullPathName(), FT::AudioFiles);

    RecordingListener listener;
    pool.addListener (&listener);
    pool.addListener (&listener);

    auto first = pool.loadFromReference (r, LoadWeak);
    settle();
    // take() returns the gathered events and clears them, so each check sees only what happened
    // since the one before.
    EXPECT_EQ (listener.take(), "Added") << "one delivery although added twice";

    auto second = pool.loadFromReference (r, LoadWeak);
    EXPECT_EQ (second.get(), first.get()) << "one entry for one reference";
    settle();
    // A second load of a loaded reference adds no entry. It is announced as Changed, because the
    // number of handles went from one to two.
    EXPECT_EQ (listener.take(), "Changed");
    EXPECT_EQ (pool.getNumEntries(), 1);

    // Two strong handles: the first release keeps the entry (Changed), the second removes it.
    first.clear();
    EXPECT_FALSE (first.isValid());
    settle();
    EXPECT_EQ (listener.take(), "Changed");
    EXPECT_EQ (listener.lastReference, r);
    EXPECT_EQ (pool.getNumEntries(), 1);

    // Assigning an empty handle releases the old one just as clear() does. It was the last strong
    // handle of an entry loaded with LoadWeak, so the entry goes with it.
    second = {};
    settle();
    EXPECT_EQ (listener.take(), "Removed");
    EXPECT_EQ (pool.getNumEntries(), 0);

    // A strong handle of a kept entry: its release sends Changed and the entry stays.
    {
        auto kept = pool.loadFromReference (r, LoadStrong);
        settle();
        // Drops the events of the load itself, so that the check after the block sees only the
        // release of the handle.
        listener.take();
    }
    settle();
    EXPECT_EQ (listener.take(), "Changed");
    EXPECT_EQ (pool.getNumEntries(), 1);

    // Weak handles observe only.
    const auto weak = pool.getWeakReferenceToEntry (r);
    EXPECT_TRUE (weak.isValid());
    EXPECT_FALSE (weak.isStrong());
    // A reference that was never loaded gives an empty handle that can still be asked: its
    // additional data is void and its reference has the mode None.
    const auto missing = pool.getWeakReferenceToEntry (Ref (&f.mc, "{AUDIO_FILES}none.wav", FT::AudioFiles));
    EXPECT_FALSE (missing.isValid());
    EXPECT_TRUE (missing.getAdditionalData().isVoid());
    EXPECT_EQ (missing.getReference().getMode(), Ref::None);

    // With one entry, index 1 is one past the end. It gives an empty reference instead of reading
    // outside the list.
    EXPECT_EQ (pool.getReferenceAt (pool.getNumEntries()).getMode(), Ref::None);
    EXPECT_EQ (pool.getReferenceAt (0), r);

    // clearEntries: one Removed with an empty reference; handles users hold stay usable.
    const auto held = pool.loadFromReference (r, LoadWeak);
    settle();
    listener.take();
    pool.clearEntries();
    settle();
    EXPECT_EQ (listener.take(), "Removed");
    EXPECT_EQ (pool.getNumEntries(), 0);
    EXPECT_TRUE (held.isValid());
    EXPECT_EQ (held.getData()->getNumSamples(), 100);
    // The data lives on through the held handle, so the weak one may still be valid. What must not
    // happen is that it is valid and the pool still lists the reference.
    EXPECT_FALSE (weak.isValid() && pool.indexOf (r) >= 0);

    pool.removeListener (&listener);
}

TEST (Pool, AsynchronousEventsCoalesce)
{
    PoolFixture f;
    auto& pool = *f.pools().getMidiFilePool();

    RecordingListener listener;
    pool.addListener (&listener);

    // Names for messages only: no such files are written and nothing is loaded. Sending a change
    // does not need an entry for the reference.
    const Ref a (&f.mc, "{PROJECT_FOLDER}a.mid", FT::MidiFiles), b (&f.mc, "{PROJECT_FOLDER}b.mid", FT::MidiFiles), c (&f.mc, "{PROJECT_FOLDER}c.mid", FT::MidiFiles);
    pool.sendPoolChangeMessage (PoolBase::Changed, juce::sendNotificationAsync, a);
    pool.sendPoolChangeMessage (PoolBase::Changed, juce::sendNotificationAsync, b);
    pool.sendPoolChangeMessage (PoolBase::Changed, juce::sendNotificationAsync, c);
    EXPECT_EQ (listener.take(), "") << "nothing before the message thread runs";
    settle();
    EXPECT_EQ (listener.take(), "Changed");
    // Three pending messages end as one delivery that carries the last reference, here c. A
    // listener therefore can't count on hearing about a and b one by one and has to look at the
    // whole pool.
    EXPECT_EQ (listener.lastReference, c);

    // Synchronous ones arrive at once.
    pool.sendPoolChangeMessage (PoolBase::Reloaded, juce::sendNotification, a);
    // No settle() before this check: sendNotification calls the listeners before it returns.
    EXPECT_EQ (listener.take(), "Reloaded");

    // A scoped notifier holds the asynchronous ones back and sends its own once.
    {
        // The Changed and Removed sent inside the block are dropped, not postponed. After the
        // block the listener sees a single Added, the type given to the notifier.
        PoolBase::ScopedChangeNotifier n (pool, PoolBase::Added);
        pool.sendPoolChangeMessage (PoolBase::Changed, juce::sendNotificationAsync, a);
        pool.sendPoolChangeMessage (PoolBase::Removed, juce::sendNotificationAsync, b);
    }
    settle();
    EXPECT_EQ (listener.take(), "Added");

    // A listener that is gone is skipped.
    {
        RecordingListener shortLived;
        // The listener leaves the block without a call to removeListener, so the pool has to
        // notice by itself that it is gone. The message below would otherwise reach a destroyed
        // object.
        pool.addListener (&shortLived);
    }
    pool.sendPoolChangeMessage (PoolBase::Added, juce::sendNotification, {});
    EXPECT_EQ (listener.take(), "Added");
}

TEST (Pool, TableTexts)
{
    PoolFixture f;
    auto& images = *f.pools().getImagePool();
    // Image pools use the shared cache by default, and images in it are not listed by the pool.
    // With it off both images become rows of the table.
    images.setUseSharedCache (false);

    const auto wide = f.writeImage ("wide.png", makeImage (100, 50, false), juce::PNGImageFormat());
    const auto odd = f.writeImage ("odd.png", makeImage (101, 80, false), juce::PNGImageFormat());

    const auto wideHandle = images.loadFromReference (Ref (&f.mc, wide.getFullPathName(), FT::Images), LoadWeak);
    const auto oddHandle = images.loadFromReference (Ref (&f.mc, odd.getFullPathName(), FT::Images), LoadStrong);

    // The columns are reference, size and number of references. The size is 100 x 50 pixels at 4
    // bytes, 20000 bytes, and 20000 / 1024 = 19.53, shown as 19.5 kB. The count is 1 because
    // LoadWeak leaves the user's handle as the only one.
    EXPECT_EQ (images.getTableTexts (0).joinIntoString ("|"), wide.getFullPathName() + "|19.5 kB|1");
    EXPECT_EQ (images.getTableTexts (1)[2], "2") << "the user's handle and the kept list";
    // Rows 0 and 1 exist. The index behind the last row and a negative one both give an empty
    // list, so a table may ask for a row that has just vanished.
    EXPECT_TRUE (images.getTableTexts (2).isEmpty());
    EXPECT_TRUE (images.getTableTexts (-1).isEmpty());

    EXPECT_EQ (wideHandle.getAdditionalData()["Size"].toString(), "100 px x 50 px");
    EXPECT_EQ (wideHandle.getAdditionalData()["Non-retina size: "].toString(), "50 px x 25 px");
    EXPECT_EQ (oddHandle.getAdditionalData()["Size"].toString(), "101 px x 80 px");
    // The halved size is given only if both sides are even: 100 x 50 becomes 50 x 25, while 101 x
    // 80 has no whole half and the property is left out.
    EXPECT_FALSE (oddHandle.getAdditionalData().hasProperty ("Non-retina size: "));

    EXPECT_EQ (images.getTypeFolderId().toString(), "Images/");
    EXPECT_EQ (f.pools().getSampleMapPool()->getTypeFolderId().toString(), "SampleMaps/");

    // Sample maps count their samples, text files their characters, audio 4 bytes a sample.
    const auto map = f.folder.getChildFile ("m.xml");
    juce::ValueTree tree ("samplemap");
    for (int i = 0; i < 2048; ++i)
        tree.appendChild (juce::ValueTree ("sample"), nullptr);
    ASSERT_TRUE (tree.createXml()->writeTo (map));
    const auto mapHandle = f.pools().getSampleMapPool()->loadFromReference (Ref (&f.mc, map.getFullPathName(), FT::SampleMaps), LoadWeak);
    // The size column treats the sample count as if it were bytes: 2048 samples / 1024 = 2.0 kB.
    // It says nothing about the memory the tree takes.
    EXPECT_EQ (f.pools().getSampleMapPool()->getTableTexts (0)[1], "2.0 kB");
    EXPECT_EQ ((int) mapHandle.getAdditionalData()["Samples"], 2048);
    EXPECT_EQ (mapHandle.getAdditionalData()["Sample Mode"].toString(), "Single files");

    SharedFileReference<juce::String> text;
    *text.getFile() = juce::String::repeatedString ("x", 1536);
    EXPECT_EQ (PoolHelpers::getDataSize (text), 1536);
    // 2 channels x 256 samples x 4 bytes for a float = 2048.
    EXPECT_EQ (PoolHelpers::getDataSize (juce::AudioBuffer<float> (2, 256)), 2048);
}

//==============================================================================
TEST (PoolLoading, EmbeddedDataWinsOverAFile)
{
    PoolFixture f;
    auto& pool = *f.pools().getSampleMapPool();

    const auto file = f.folder.getChildFile ("Map.xml");
    juce::ValueTree embedded ("samplemap");
    embedded.setProperty ("ID", "embedded", nullptr);
    ASSERT_TRUE (embedded.createXml()->writeTo (file));
    // The absolute path is the key under which the map goes into the pool data. The second fixture
    // asks with the same path, although it has its own controller.
    const Ref r (&f.mc, file.getFullPathName(), FT::SampleMaps);

    juce::MemoryBlock poolFile;
    {
        const auto h = pool.loadFromReference (r, LoadStrong);
        // Written while the entry is loaded, so the bytes hold the map whose ID is "embedded".
        poolFile = writePoolFile (pool);
    }

    // The file changes afterwards; the pool data still holds the old map under its text.
    juce::ValueTree onDisk ("samplemap");
    onDisk.setProperty ("ID", "file", nullptr);
    // The file still exists and holds a valid map when the second pool is asked. The result
    // therefore shows which source is tried first, not which one happens to be available.
    ASSERT_TRUE (onDisk.createXml()->writeTo (file));

    PoolFixture g;
    auto& other = *g.pools().getSampleMapPool();
    restore (other, poolFile);

    RecordingListener listener;
    other.addListener (&listener);

    const auto h = other.loadFromReference (Ref (&g.mc, file.getFullPathName(), FT::SampleMaps), LoadWeak);
    ASSERT_TRUE (h.isValid());
    EXPECT_EQ (h.getData()->getProperty ("ID").toString(), "embedded");
    // The request named a file, but the handle reports where the data came from. Code that looks
    // at the mode afterwards sees an embedded reference.
    EXPECT_EQ (h.getReference().getMode(), Ref::EmbeddedData);
    EXPECT_EQ (other.getNumEntries(), 1) << "listed and kept";
    // Two references although the policy is LoadWeak: an entry from embedded data goes into the
    // kept list in any case. Releasing h would not remove it.
    EXPECT_EQ (other.getTableTexts (0)[2], "2");
    settle();
    EXPECT_EQ (listener.take(), "Added");

    // A sample-map name is an embedded reference: a name the data lacks loads nothing, silently.
    EXPECT_FALSE (other.loadFromReference (Ref (&g.mc, "Unknown", FT::SampleMaps), LoadWeak).isValid());
    settle();
    EXPECT_EQ (listener.take(), "");

    other.removeListener (&listener);
}

TEST (PoolLoading, PluginInstancesShareOneCachedImage)
{
    PoolFixture f;
    auto& images = *f.pools().getImagePool();
    // The image has to be in this pool's own list here. The fixtures below keep the default, so
    // that their loads go through the cache.
    images.setUseSharedCache (false);
    const auto png = f.writeImage ("bg.png", makeImage (40, 30, false), juce::PNGImageFormat());
    juce::MemoryBlock poolFile;
    {
        const auto h = images.loadFromReference (Ref (&f.mc, png.getFullPathName(), FT::Images), LoadStrong);
        poolFile = writePoolFile (images);
    }

    // Two fixtures with separate controllers and pools stand for two plug-in instances in one
    // process. Both get the same pool file.
    PoolFixture a, b;
    auto& poolA = *a.pools().getImagePool();
    auto& poolB = *b.pools().getImagePool();
    ASSERT_TRUE (poolA.usesSharedCache() && poolB.usesSharedCache());
    restore (poolA, poolFile);
    restore (poolB, poolFile);

    const Ref r (&a.mc, png.getFullPathName(), FT::Images);
    const auto ha = poolA.loadFromReference (r, LoadWeak);
    const auto hb = poolB.loadFromReference (Ref (&b.mc, png.getFullPathName(), FT::Images), LoadWeak);
    ASSERT_TRUE (ha.isValid() && hb.isValid());
    // Compares the addresses of the entries, so two equal copies of the image would fail.
    EXPECT_EQ (ha.get(), hb.get()) << "one decoded image for both instances";
    EXPECT_EQ (poolA.getNumEntries(), 0) << "cache entries are not listed";
    EXPECT_EQ (poolB.getNumEntries(), 0);
    // The hash code of the reference is the cache key. Both instances build it from the same path,
    // which is why the second load finds the image of the first.
    EXPECT_TRUE (poolA.getSharedCache().contains (r.getHashCode()));
    EXPECT_EQ (&poolA.getSharedCache(), &poolB.getSharedCache());

    // Bulk loading lists every image of the folder in the pool's own lists, with one Added.
    auto folderImages = a.folder.getChildFile ("Images");
    ASSERT_TRUE (folderImages.createDirectory());
    a.writeImage ("Images/one.png", makeImage (4, 4, false), juce::PNGImageFormat());
    // A subfolder, to show that bulk loading searches recursively.
    a.writeImage ("Images/sub/two.png", makeImage (6, 4, false), juce::PNGImageFormat());
    // Has to be skipped: the two PNG files make the expected count of 2, and a third entry would
    // mean that the file type is not checked.
    ASSERT_TRUE (folderImages.getChildFile ("notes.txt").replaceWithText ("not an image"));

    // The handler has a pool collection of its own, so the images counted below can't be left over
    // from the loads above.
    FolderHandler handler (&a.mc, a.folder.getFolder());
    auto& bulk = *handler.getPoolCollection()->getImagePool();
    RecordingListener listener;
    bulk.addListener (&listener);
    bulk.loadAllFilesFromDirectory();
    settle();
    EXPECT_EQ (listener.take(), "Added");
    EXPECT_EQ (bulk.getNumEntries(), 2);
    // Bulk loading lists its images, so it works with the shared cache switched off for that time.
    // Later single loads have to use the cache again.
    EXPECT_TRUE (bulk.usesSharedCache()) << "the flag is restored";
    bulk.removeListener (&listener);
}

TEST (PoolLoading, PoliciesAndReloads)
{
    PoolFixture f;
    auto& pool = *f.pools().getAudioSampleBufferPool();

    const auto wav = f.folder.getChildFile ("r.wav");
    juce::WavAudioFormat format;
    writeAudioFile (wav, format, makeSine (1, 100), 44100.0, {});
    const Ref r (&f.mc, wav.getFullPathName(), FT::AudioFiles);

    RecordingListener listener;
    pool.addListener (&listener);

    // A reload of something not loaded yet loads it like policy 0.
    auto h = pool.loadFromReference (r, ReloadWeak);
    ASSERT_TRUE (h.isValid());
    settle();
    EXPECT_EQ (listener.take(), "Added");

    // A reload reads the file again into the same entry, telling the listeners at once.
    writeAudioFile (wav, format, makeSine (2, 300), 44100.0, {});
    auto* entry = h.get();
    const auto again = pool.loadFromReference (r, ReloadWeak);
    // Taken without settle(), because a reload is announced synchronously.
    EXPECT_EQ (listener.take(), "Reloaded");
    EXPECT_EQ (again.get(), entry);
    // h was obtained before the reload and still shows the new audio. The entry object stays the
    // same and only its content is replaced, so existing handles need no update.
    EXPECT_EQ (h.getData()->getNumSamples(), 300);
    EXPECT_EQ (h.getData()->getNumChannels(), 2);

    // A file that went away: an empty handle, nothing sent.
    ASSERT_TRUE (wav.deleteFile());
    // h still holds the entry from before, yet the reload does not fall back to it: a caller has
    // to check the handle even for a reference that is loaded.
    EXPECT_FALSE (pool.loadFromReference (r, ReloadWeak).isValid());
    EXPECT_FALSE (pool.loadFromReference (Ref (&f.mc, f.folder.getChildFile ("none.wav").getFullPathName(), FT::AudioFiles), LoadWeak).isValid());
    settle();
    EXPECT_EQ (listener.take(), "");

    // Data that cannot be decoded still makes an entry.
    const auto garbage = f.writeBytes ("garbage.aif", juce::MemoryBlock ("FORMnonsense", 12));
    const auto g = pool.loadFromReference (Ref (&f.mc, garbage.getFullPathName(), FT::AudioFiles), LoadWeak);
    // A valid handle means that the source could be read, not that audio was decoded from it.
    ASSERT_TRUE (g.isValid());
    settle();
    EXPECT_EQ (listener.take(), "Added");

    pool.removeListener (&listener);
}

TEST (PoolLoading, AFileReadAgainOnTwoThreadsAtOnceEndsWithOneWholeVersion)
{
    // The loading thread and the message thread may both read one file again: each builds its
    // data aside from the entry's current one while the other swaps its own in.
    PoolFixture f;
    auto& pool = *f.pools().getAudioSampleBufferPool();

    const auto wav = f.folder.getChildFile ("twice.wav");
    juce::WavAudioFormat format;
    writeAudioFile (wav, format, makeSine (1, 500), 44100.0, {});
    const Ref r (&f.mc, wav.getFullPathName(), FT::AudioFiles);
    // Held for the whole test. The policies are weak, so without this handle the entry could
    // vanish between two reloads and come back as another object.
    const auto h = pool.loadFromReference (r, LoadWeak);
    ASSERT_TRUE (h.isValid());

    std::atomic<int> reloads { 0 };
    const auto reloadMany = [&] {
        // The file is not written during the loops, so each reload has to give the same 500
        // samples. Anything else would be a mixture of two loads.
        for (int i = 0; i < 50; ++i)
            if (pool.loadFromReference (r, ReloadWeak).get() == h.get())
                ++reloads;
    };

    std::thread other (reloadMany);
    reloadMany();
    // The loops run side by side, 50 reloads each. The checks wait for the join, because the other
    // thread may still be replacing the data until then.
    other.join();

    EXPECT_EQ (reloads.load(), 100);
    EXPECT_EQ (h.getData()->getNumSamples(), 500);
    EXPECT_EQ ((double) h.getAdditionalData().getProperty ("SampleRate", 0.0), 44100.0);
}

// Goes through all four policies. The strong ones leave the entry in the pool after the handles
// are gone and the weak ones let it go, while reloading or not makes no difference to that.
TEST (PoolLoading, OddModesKeepTheEntryAfterItsLastHandleGoes)
{
    struct Case
    {
        PoolLoadPolicy mode;
        bool keeps;
    };

    for (const auto& c : { Case { LoadWeak, false }, Case { LoadStrong, true }, Case { ReloadWeak, false }, Case { ReloadStrong, true } })
    {
        // Adds the policy's number to the message of a failed check, since the same lines run for
        // four cases.
        SCOPED_TRACE ((int) c.mode);
        EXPECT_EQ (PoolHelpers::keepsStrongReference (c.mode), c.keeps);
        EXPECT_TRUE (PoolHelpers::shouldSearchInPool (c.mode));

        // A new fixture for each case: an entry kept by a strong policy must not be found by the
        // next one.
        PoolFixture f;
        auto& pool = *f.pools().getAudioSampleBufferPool();
        const auto wav = f.folder.getChildFile ("m.wav");
        juce::WavAudioFormat format;
        writeAudioFile (wav, format, makeSine (1, 64), 44100.0, {});
        const Ref r (&f.mc, wav.getFullPathName(), FT::AudioFiles);

        {
            const auto first = pool.loadFromReference (r, c.mode);
            ASSERT_TRUE (first.isValid());

            // Every mode finds the entry already loaded.
            EXPECT_EQ (pool.loadFromReference (r, c.mode).get(), first.get());
            EXPECT_EQ (pool.getNumEntries(), 1);
        }

        // Both handles are gone here, the named one and the temporary of the second load, so only
        // the pool's own list can still hold the entry.
        settle();
        EXPECT_EQ (pool.getNumEntries(), c.keeps ? 1 : 0);
    }
}

// Loop points are taken from the metadata of the file. An end beyond the audio is cut to its
// length, and equal points switch the loop off but stay readable.
TEST (PoolLoading, LoopPointsFromWavAndAiff)
{
    PoolFixture f;
    auto& pool = *f.pools().getAudioSampleBufferPool();
    const auto audio = makeSine (1, 1000);

    const auto loopOf = [&] (const juce::File& file) {
        const auto h = pool.loadFromReference (Ref (&f.mc, file.getFullPathName(), FT::AudioFiles), LoadWeak);
        EXPECT_TRUE (h.isValid());
        const auto d = h.getAdditionalData();
        // Puts the three values into one text such as "on 100 400", so that a table row needs a
        // single expected string.
        return juce::String (d["LoopEnabled"] ? "on " : "off ") + d["LoopStart"].toString() + " " + d["LoopEnd"].toString();
    };

    const auto wavLoop = [] (int start, int end) {
        juce::StringPairArray m;
        m.set ("NumSampleLoops", "1");
        m.set ("Loop0Type", "0");
        m.set ("Loop0Start", juce::String (start));
        m.set ("Loop0End", juce::String (end));
        return m;
    };

    juce::WavAudioFormat wav;
    const struct
    {
        const char* name;
        juce::StringPairArray metadata;
        const char* loop;
    } wavCases[] = {
        { "loop", wavLoop (100, 400), "on 100 400" },
        { "equal ends", wavLoop (100, 100), "off 100 100" },
        { "end beyond the file", wavLoop (100, 5000), "on 100 1000" },
        { "no loop", {}, "off 0 0" },
    };

    // Runs on through both tables: w0.wav to w3.wav, then a4.aif to a7.aif. Each case needs a path
    // of its own, or the pool could answer with an entry it already has.
    int n = 0;

    for (const auto& c : wavCases)
    {
        const auto file = f.folder.getChildFile ("w" + juce::String (n++) + ".wav");
        writeAudioFile (file, wav, audio, 44100.0, c.metadata);
        EXPECT_EQ (loopOf (file), c.loop) << c.name;
    }

    // An AIFF loop does not hold positions. It names two markers by their identifiers, and the
    // markers hold the sample offsets, so both parts have to be written.
    const auto aiffLoop = [] (bool withType, int start, int end) {
        juce::StringPairArray m;
        m.set ("NumCuePoints", "2");
        m.set ("NumCueLabels", "2");
        m.set ("Cue0Identifier", "1");
        m.set ("Cue0Offset", juce::String (start));
        m.set ("Cue1Identifier", "2");
        m.set ("Cue1Offset", juce::String (end));
        m.set ("CueLabel0Identifier", "1");
        m.set ("CueLabel0Text", "start");
        m.set ("CueLabel1Identifier", "2");
        m.set ("CueLabel1Text", "end");
        // JUCE writes the instrument chunk, which carries the loop, only if this key is present.
        m.set ("MidiUnityNote", "60");

        // Without these keys the markers are still in the file, but nothing joins them to a loop,
        // and the expected result is "off 0 0".
        if (withType)
        {
            m.set ("Loop0Type", "1");
            m.set ("Loop0StartIdentifier", "1");
            m.set ("Loop0EndIdentifier", "2");
        }

        return m;
    };

    juce::AiffAudioFormat aiff;
    const struct
    {
        const char* name;
        juce::StringPairArray metadata;
        const char* loop;
    } aiffCases[] = {
        { "sustain loop", aiffLoop (true, 200, 700), "on 200 700" },
        { "no loop type", aiffLoop (false, 200, 700), "off 0 0" },
        { "end beyond the file", aiffLoop (true, 200, 90000), "on 200 1000" },
        { "equal markers", aiffLoop (true, 300, 300), "off 300 300" },
    };

    for (const auto& c : aiffCases)
    {
        const auto file = f.folder.getChildFile ("a" + juce::String (n++) + ".aif");
        writeAudioFile (file, aiff, audio, 44100.0, c.metadata);

        // The reader takes over the stream, and the flag lets the format delete it if the file
        // can't be opened.
        std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        // Checks the test file itself: if the writer had left out the metadata, the "off" cases
        // could pass for the wrong reason.
        ASSERT_EQ (reader->metadataValues["MetaDataSource"], "AIFF") << c.name;

        EXPECT_EQ (loopOf (file), c.loop) << c.name;
    }
}

TEST (PoolCollection, SlotsAndEmbeddedPools)
{
    PoolFixture f;
    auto& pools = f.pools();

    EXPECT_EQ (pools.getPoolBase (FT::AudioFiles), pools.getAudioSampleBufferPool());
    EXPECT_EQ (pools.getPoolBase (FT::Images), pools.getImagePool());
    EXPECT_EQ (pools.getPoolBase (FT::SampleMaps), pools.getSampleMapPool());
    EXPECT_EQ (pools.getPoolBase (FT::MidiFiles), pools.getMidiFilePool());
    EXPECT_EQ (pools.getAudioSampleBufferPool()->getFileType(), FT::AudioFiles);
    EXPECT_EQ (pools.getMidiFilePool()->getFileType(), FT::MidiFiles);
    EXPECT_TRUE (pools.getImagePool()->usesSharedCache());
    EXPECT_FALSE (pools.getSampleMapPool()->usesSharedCache());
    EXPECT_EQ (pools.getAdditionalSourceCodePool(), nullptr) << "the plug-in's handler is built before expansions";
    EXPECT_EQ (pools.getPoolBase (FT::Scripts), nullptr);
    // Numbers outside the known types are allowed and give a null pointer, like the type Scripts,
    // which has no slot here.
    EXPECT_EQ (pools.getPoolBase (12), nullptr);
    EXPECT_EQ (pools.getPoolBase (-1), nullptr);
    EXPECT_NE (pools.getAudioSampleBufferPool()->getAudioFormatManager()->findFormatForFileExtension ("mulc"), nullptr);

    // The start-up hands each embedded pool file to its slot.
    const auto png = f.writeImage ("logo.png", makeImage (8, 8, false), juce::PNGImageFormat());
    pools.getImagePool()->setUseSharedCache (false);
    juce::MemoryBlock file;
    {
        const auto h = pools.getImagePool()->loadFromReference (Ref (&f.mc, "{PROJECT_FOLDER}logo.png", FT::Images), LoadWeak);
        // The PNG does lie in the folder, but a project reference is looked up in the embedded
        // data and not on disk.
        EXPECT_FALSE (h.isValid()) << "nothing embedded yet, and a project reference names no file";
        const auto fromFile = pools.getImagePool()->loadFromReference (Ref (&f.mc, png.getFullPathName(), FT::Images), LoadStrong);
        file = writePoolFile (*pools.getImagePool());
    }

    PoolFixture g;
    EXPECT_TRUE (g.pools().restorePool (FT::Images, openBytes (file)));
    // No pool takes scripts, so the call returns false. The caller can tell from the result that
    // the data was not used.
    EXPECT_FALSE (g.pools().restorePool (FT::Scripts, openBytes (file)));
    const auto image = g.pools().getImagePool()->loadFromReference (Ref (&g.mc, png.getFullPathName(), FT::Images), LoadWeak);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getData()->getWidth(), 8);

    // Expansions built while they are enabled get the pool of additional source code.
    auto& expansions = g.mc.getExpansionHandler();
    expansions.setEnabled (true);
    Expansion enabled (&g.mc, g.folder.getChildFile ("E1"));
    EXPECT_NE (enabled.getPoolCollection()->getAdditionalSourceCodePool(), nullptr);
    expansions.setEnabled (false);
    // E1 and E2 share the controller and the kind of folder, so the switch in the expansion
    // handler is the only difference between them.
    Expansion disabled (&g.mc, g.folder.getChildFile ("E2"));
    EXPECT_EQ (disabled.getPoolCollection()->getAdditionalSourceCodePool(), nullptr);
}
