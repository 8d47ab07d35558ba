/*
 * Writes pools to memory, takes the bytes apart and reads them back through other pools. A pool
 * file is eight little-endian bytes with the header's size, the compressed header tree with one
 * child per item, and a data area into which each child's ChunkStart and ChunkEnd point. The
 * helpers produce such bytes, split them, and join them again around a changed header, so that the
 * tests can compare stored chunks or damage one field at a time. Once restored, items are found by
 * their reference text. The last tests cover an aborted write and the list of references, also
 * while a second thread loads.
 */
#include "PoolTestHelpers.h"

#include "resources/DictionaryProviders.h"
#include "resources/PoolDataProvider.h"

#include <zstd.h>

#include <atomic>
#include <thread>

using namespace tovel;
using namespace velmora::test;

using Ref = PoolHelpers::Reference;
using FT = FileHandlerBase;

namespace
{
juce::MemoryBlock writePool (PoolBase& pool, juce::Result* result = nullptr)
{
    juce::MemoryBlock file;
    double progress = -1.0;
    // The provider takes over the stream, which writes into the local block from its beginning.
    // JUCE trims that block to the written length when the stream is flushed or destroyed, so the
    // stream must be done with before the block is returned. The exact sizes checked in the tests
    // rest on this.
    const auto r = pool.getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (file, false), &progress);

    if (result != nullptr)
        *result = r;
    else
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    return file;
}

void restoreExpectingSuccess (PoolBase& pool, const juce::MemoryBlock& file)
{
    EXPECT_TRUE (pool.getDataProvider()->restorePool (openBytes (file)).wasOk());
}

/** The header tree and the data area of a pool file. */
struct ParsedPoolFile
{
    // The three reads have to stay in this order, as each one starts where the last stopped. For
    // an empty pool of 28 bytes that is 8 bytes giving the size 20, a frame of 20 bytes, and
    // nothing left for data. The stream refers to the caller's bytes without copying them, which
    // is fine because the blocks it fills are copies.
    explicit ParsedPoolFile (const juce::MemoryBlock& file)
    {
        juce::MemoryInputStream in (file, false);
        headerSize = in.readInt64();
        juce::MemoryBlock frame;
        in.readIntoMemoryBlock (frame, (ssize_t) headerSize);
        EXPECT_TRUE (PlainCompressor().expand (frame, header).wasOk());
        in.readIntoMemoryBlock (data);
    }

    // Positions count from the start of the data area, not of the file. There is no range check,
    // and an end before the start would wrap round as size_t, so call this for files that come
    // straight from writePool and not for patched ones.
    juce::MemoryBlock chunk (int item) const
    {
        const auto i = header.getChild (item);
        const auto start = (size_t) (juce::int64) i["ChunkStart"];
        const auto end = (size_t) (juce::int64) i["ChunkEnd"];
        return juce::MemoryBlock (static_cast<const char*> (data.getData()) + start, end - start);
    }

    /** The file again with a changed header. */
    juce::MemoryBlock withHeader (const juce::ValueTree& newHeader) const
    {
        // The size field is worked out anew, since a changed tree compresses to another length.
        // The data area is copied as it is, and because positions are relative to it, the
        // untouched items stay readable even though the header has grown or shrunk.
        juce::MemoryBlock frame;
        EXPECT_TRUE (PlainCompressor().compress (newHeader, frame).wasOk());
        juce::MemoryOutputStream out;
        out.writeInt64 ((juce::int64) frame.getSize());
        out.write (frame.getData(), frame.getSize());
        out.write (data.getData(), data.getSize());
        return out.getMemoryBlock();
    }

    // Length of the compressed frame, not of the tree it expands to. The data area begins at 8 +
    // headerSize.
    juce::int64 headerSize = 0;
    juce::ValueTree header;
    juce::MemoryBlock data;
};

// The values come back in the tests as item properties: SaveMode 2 as the Sample Mode "Monolith",
// RRGroupAmount 2 as Round Robin Groups, and the three children as Samples. Changing them here
// means changing those checks.
juce::ValueTree makeSampleMap()
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Legato", nullptr);
    map.setProperty ("RRGroupAmount", 2, nullptr);
    map.setProperty ("MicPositions", "Close;Room;", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree s ("sample");
        // No test writes these wav files: a sample map is stored and loaded without its samples
        // being there.
        s.setProperty ("FileName", "{PROJECT_FOLDER}legato_" + juce::String (i) + ".wav", nullptr);
        s.setProperty ("Root", 60 + i, nullptr);
        map.appendChild (s, nullptr);
    }

    return map;
}
} // namespace

TEST (PoolFile, EmptyPool)
{
    PoolFixture f;
    auto& pool = *f.pools().getImagePool();

    // An empty pool still writes a header: 8 bytes of size and a frame of 20 bytes make 28, with
    // no data area behind them.
    const auto file = writePool (pool);
    EXPECT_EQ (file.getSize(), 28u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (file.getData()), 20);

    // A file written by the image pool is restored by the MIDI pool, as the layout is the same for
    // all the types tested here.
    auto& other = *f.pools().getMidiFilePool();
    restoreExpectingSuccess (other, file);
    EXPECT_EQ (other.getDataProvider()->getHeader().getType().toString(), "PoolData");
    EXPECT_EQ (other.getDataProvider()->getListOfAllEntries().size(), 0);

    // Eight zero bytes (or nothing at all) are an empty pool; nothing further is read.
    for (const auto& bytes : { juce::MemoryBlock (8, true), juce::MemoryBlock (64, true), juce::MemoryBlock() })
    {
        auto& audio = *f.pools().getAudioSampleBufferPool();
        restoreExpectingSuccess (audio, bytes);
        EXPECT_TRUE (audio.getDataProvider()->getListOfAllEntries().isEmpty());
        EXPECT_FALSE (audio.loadFromReference (Ref (&f.mc, "{PROJECT_FOLDER}x.wav", FT::AudioFiles), LoadWeak).isValid());
    }
}

TEST (PoolFile, EveryDataTypeRoundTrips)
{
    PoolFixture f;

    // sample map
    const auto mapFile = f.folder.getChildFile ("Legato.xml");
    ASSERT_TRUE (makeSampleMap().createXml()->writeTo (mapFile));

    // images: a small PNG, and a JPEG whose file is smaller than its PNG
    const auto png = f.writeImage ("knob.png", makeImage (101, 80, false), juce::PNGImageFormat());
    juce::JPEGImageFormat jpegFormat;
    jpegFormat.setQuality (0.5f);
    const auto jpeg = f.writeImage ("photo.jpg", makeImage (64, 64, true), std::move (jpegFormat));

    // 48 kHz stereo audio
    const auto wav = f.folder.getChildFile ("loop.wav");
    const auto sine = makeSine (2, 3000);
    juce::WavAudioFormat wavFormat;
    writeAudioFile (wav, wavFormat, sine, 48000.0, {});

    // a MIDI file
    juce::MidiFile midi;
    // Event times are in ticks, so 960 is two quarter notes at 480 ticks each. Both numbers are
    // checked again after the round trip.
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    midi.addTrack (track);
    const auto mid = f.folder.getChildFile ("groove.mid");
    {
        // The inner scope closes the file, so that its contents are on disk before the pool opens
        // it.
        juce::FileOutputStream out (mid);
        ASSERT_TRUE (midi.writeTo (out, 1));
    }

    auto& pools = f.pools();
    const auto mapHandle = pools.getSampleMapPool()->loadFromReference (Ref (&f.mc, mapFile.getFullPathName(), FT::SampleMaps), LoadStrong);
    pools.getImagePool()->setUseSharedCache (false);
    const auto pngHandle = pools.getImagePool()->loadFromReference (Ref (&f.mc, png.getFullPathName(), FT::Images), LoadStrong);
    const auto jpegHandle = pools.getImagePool()->loadFromReference (Ref (&f.mc, jpeg.getFullPathName(), FT::Images), LoadStrong);
    const auto audioHandle = pools.getAudioSampleBufferPool()->loadFromReference (Ref (&f.mc, wav.getFullPathName(), FT::AudioFiles), LoadStrong);
    const auto midiHandle = pools.getMidiFilePool()->loadFromReference (Ref (&f.mc, mid.getFullPathName(), FT::MidiFiles), LoadStrong);

    ASSERT_TRUE (mapHandle.isValid() && pngHandle.isValid() && jpegHandle.isValid() && audioHandle.isValid() && midiHandle.isValid());
    EXPECT_EQ ((double) audioHandle.getAdditionalData()["SampleRate"], 48000.0);

    const auto mapFileBytes = writePool (*pools.getSampleMapPool());
    const auto imageFileBytes = writePool (*pools.getImagePool());
    const auto audioFileBytes = writePool (*pools.getAudioSampleBufferPool());
    const auto midiFileBytes = writePool (*pools.getMidiFilePool());

    // What the files hold
    {
        const ParsedPoolFile parsed (mapFileBytes);
        const auto frame = parsed.chunk (0);
        // A zstd frame names the dictionary it was compressed with, so comparing the two IDs tells
        // which one was used without expanding the frame.
        EXPECT_EQ (ZSTD_getDictID_fromFrame (frame.getData(), frame.getSize()),
                   ZSTD_getDictID_fromDict (SampleMapDictionaryProvider().getDictionaryData().getData(), SampleMapDictionaryProvider().getDictionaryData().getSize()))
            << "sample maps are stored with the sample-map dictionary";

        const auto item = parsed.header.getChild (0);
        EXPECT_EQ (item["ID"].toString(), mapFile.getFullPathName());
        // The item carries the 64-bit hash of its own ID text beside the ID, so both have to
        // change together if the text does.
        EXPECT_EQ ((juce::int64) item["HashCode"], mapFile.getFullPathName().hashCode64());
        EXPECT_EQ (item["Sample Mode"].toString(), "Monolith");
        EXPECT_EQ ((int) item["Samples"], 3);
        EXPECT_EQ (item.getPropertyName (item.getNumProperties() - 1).toString(), "ChunkEnd");
    }
    {
        const ParsedPoolFile parsed (imageFileBytes);
        ASSERT_EQ (parsed.header.getNumChildren(), 2);
        // The chunks lie without gaps: the first starts at 0, the second where the first ends, and
        // the last ends with the data area.
        EXPECT_EQ ((juce::int64) parsed.header.getChild (0)["ChunkStart"], 0);
        EXPECT_EQ (parsed.header.getChild (1)["ChunkStart"], parsed.header.getChild (0)["ChunkEnd"]);
        EXPECT_EQ ((juce::int64) parsed.header.getChild (1)["ChunkEnd"], (juce::int64) parsed.data.getSize());

        // Comparing the whole chunk with the file proves that the JPEG was stored untouched.
        // Decoding and encoding it again would give other bytes and lose quality.
        juce::MemoryBlock jpegBytes;
        jpeg.loadFileAsData (jpegBytes);
        EXPECT_EQ (parsed.chunk (1), jpegBytes) << "the JPEG's own bytes, smaller than its PNG";

        juce::MemoryInputStream first (parsed.chunk (0), true);
        EXPECT_TRUE (juce::PNGImageFormat().canUnderstand (first));
    }
    {
        const ParsedPoolFile parsed (audioFileBytes);
        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (new juce::MemoryInputStream (parsed.chunk (0), true), true));
        ASSERT_NE (reader, nullptr);
        // The FLAC stream says 44100 although loop.wav was written at 48000. Code that decodes a
        // chunk by itself must take the rate from the item's SampleRate property, or the audio
        // plays at the wrong speed.
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ ((double) parsed.header.getChild (0)["SampleRate"], 48000.0) << "the real rate travels in the item";
    }

    // Read back in a second plug-in instance's pools
    PoolFixture g;
    auto& restored = g.pools();
    restoreExpectingSuccess (*restored.getSampleMapPool(), mapFileBytes);
    restoreExpectingSuccess (*restored.getImagePool(), imageFileBytes);
    restoreExpectingSuccess (*restored.getAudioSampleBufferPool(), audioFileBytes);
    restoreExpectingSuccess (*restored.getMidiFilePool(), midiFileBytes);
    restored.getImagePool()->setUseSharedCache (false);

    const auto map = restored.getSampleMapPool()->loadFromReference (Ref (&g.mc, mapFile.getFullPathName(), FT::SampleMaps), LoadWeak);
    ASSERT_TRUE (map.isValid());
    EXPECT_TRUE (map.getData()->isEquivalentTo (makeSampleMap()));
    // The XML file still exists under this very path, so a valid handle alone would not tell where
    // the map came from. The mode shows that the pool data was used.
    EXPECT_EQ (map.getReference().getMode(), Ref::EmbeddedData);
    EXPECT_EQ ((int) map.getAdditionalData()["Round Robin Groups"], 2);

    for (const auto& [file, original] : { std::pair { png, pngHandle }, std::pair { jpeg, jpegHandle } })
    {
        const auto image = restored.getImagePool()->loadFromReference (Ref (&g.mc, file.getFullPathName(), FT::Images), LoadWeak);
        ASSERT_TRUE (image.isValid() && image.getData()->isValid()) << file.getFileName();
        EXPECT_EQ (image.getData()->getBounds(), original.getData()->getBounds());
        EXPECT_EQ (image.getAdditionalData()["Size"], original.getAdditionalData()["Size"]);
    }

    const auto pngBack = restored.getImagePool()->loadFromReference (Ref (&g.mc, png.getFullPathName(), FT::Images), LoadWeak);
    EXPECT_EQ (pngBack.getData()->getPixelAt (37, 11), pngHandle.getData()->getPixelAt (37, 11)) << "PNG is lossless";

    const auto audio = restored.getAudioSampleBufferPool()->loadFromReference (Ref (&g.mc, wav.getFullPathName(), FT::AudioFiles), LoadWeak);
    ASSERT_TRUE (audio.isValid());
    ASSERT_EQ (audio.getData()->getNumChannels(), 2);
    ASSERT_EQ (audio.getData()->getNumSamples(), sine.getNumSamples());

    // Every seventh sample gives 429 comparisons per channel. The tolerance is about eight steps
    // of 24-bit audio (one step is 2^-23, or 1.2e-7), which leaves room for rounding but not for a
    // lost bit depth. ASSERT stops at the first difference where EXPECT would print hundreds.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sine.getNumSamples(); i += 7)
            ASSERT_NEAR (audio.getData()->getSample (c, i), sine.getSample (c, i), 1.0e-6f);

    EXPECT_EQ ((double) audio.getAdditionalData()["SampleRate"], 48000.0);
    // The positions reach the caller with the additional data, while ID and HashCode, which serve
    // to find the item, are taken out.
    EXPECT_TRUE (audio.getAdditionalData().hasProperty ("ChunkStart"));
    EXPECT_TRUE (audio.getAdditionalData().hasProperty ("ChunkEnd"));
    EXPECT_FALSE (audio.getAdditionalData().hasProperty ("ID"));
    EXPECT_FALSE (audio.getAdditionalData().hasProperty ("HashCode"));

    const auto midiBack = restored.getMidiFilePool()->loadFromReference (Ref (&g.mc, mid.getFullPathName(), FT::MidiFiles), LoadWeak);
    ASSERT_TRUE (midiBack.isValid());
    EXPECT_EQ (midiBack.getData()->getFile()->getNumTracks(), 1);
    EXPECT_EQ (midiBack.getData()->getFile()->getTimeFormat(), 480);
    EXPECT_EQ (midiBack.getData()->getFile()->getLastTimestamp(), 960.0);

    // Every item of the data is listed with the pools' type field.
    const auto all = restored.getImagePool()->getDataProvider()->getListOfAllEntries();
    ASSERT_EQ (all.size(), 2);
    // Listed references keep the order of the file and belong to the pool that restored it. They
    // carry noResourceType, so nothing can tell from one of them that it names an image.
    EXPECT_EQ (all[0].getReferenceText(), png.getFullPathName());
    EXPECT_EQ (all[0].getMode(), Ref::EmbeddedData);
    EXPECT_EQ ((int) all[0].getResourceType(), PoolBase::noResourceType);
    EXPECT_EQ (all[0].getPool(), restored.getImagePool());
}

TEST (PoolFile, ItemsAreFoundByTheirText)
{
    PoolFixture f;
    auto& pool = *f.pools().getSampleMapPool();

    const auto a = f.folder.getChildFile ("A.xml"), b = f.folder.getChildFile ("B.xml");
    auto mapA = makeSampleMap();
    // The other map keeps the ID "Legato", so the two chunks differ. With equal contents, the
    // comparison with chunk 0 could not tell whether the right item was opened.
    mapA.setProperty ("ID", "A", nullptr);
    ASSERT_TRUE (mapA.createXml()->writeTo (a));
    ASSERT_TRUE (makeSampleMap().createXml()->writeTo (b));

    const auto ha = pool.loadFromReference (Ref (&f.mc, a.getFullPathName(), FT::SampleMaps), LoadStrong);
    const auto hb = pool.loadFromReference (Ref (&f.mc, b.getFullPathName(), FT::SampleMaps), LoadStrong);
    const auto file = writePool (pool);
    const ParsedPoolFile parsed (file);

    auto& restored = *f.pools().getMidiFilePool(); // any pool reads any file's items
    restoreExpectingSuccess (restored, file);
    auto* provider = restored.getDataProvider();

    const auto itemA = provider->openItemStream (Ref (&restored, a.getFullPathName(), FT::SampleMaps));
    ASSERT_NE (itemA, nullptr);
    juce::MemoryBlock bytes;
    itemA->readIntoMemoryBlock (bytes);
    // The stream gives the bytes as stored, still compressed. Expanding them is left to whoever
    // loads the item.
    EXPECT_EQ (bytes, parsed.chunk (0));

    EXPECT_EQ (provider->openItemStream (Ref (&restored, "{PROJECT_FOLDER}other", FT::SampleMaps)), nullptr);
    EXPECT_TRUE (provider->containsReference (Ref (&f.mc, b.getFullPathName(), FT::SampleMaps)));
    // A reference made from a pool is in embedded mode and counts as contained whatever its text.
    // A true answer is therefore no promise of data: openItemStream above returned null for such a
    // reference, so its result has to be checked as well.
    EXPECT_TRUE (provider->containsReference (Ref (&restored, "anything", FT::SampleMaps))) << "embedded mode";
    EXPECT_FALSE (provider->containsReference (Ref (&f.mc, f.folder.getChildFile ("C.xml").getFullPathName(), FT::Images)));

    const auto data = provider->getAdditionalDataFor (Ref (&restored, b.getFullPathName(), FT::SampleMaps));
    EXPECT_EQ (data["ChunkStart"], parsed.header.getChild (1)["ChunkStart"]);
    EXPECT_EQ (data["ChunkEnd"], parsed.header.getChild (1)["ChunkEnd"]);
    EXPECT_EQ (data["ID"], juce::var()) << "the item's ID is not part of its data";
    // An unknown item gives a void value and not an empty object, which lets a caller tell "not
    // there" from "there without properties".
    EXPECT_TRUE (provider->getAdditionalDataFor (Ref (&restored, "nothing", FT::SampleMaps)).isVoid());
}

TEST (PoolFile, CorruptAndHostileFilesLoadWhatIsValid)
{
    PoolFixture f;
    auto& pool = *f.pools().getSampleMapPool();

    juce::StringArray names;

    for (const auto* name : { "A", "B", "C", "D" })
    {
        const auto file = f.folder.getChildFile (juce::String (name) + ".xml");
        auto map = makeSampleMap();
        map.setProperty ("ID", name, nullptr);
        ASSERT_TRUE (map.createXml()->writeTo (file));
        pool.loadFromReference (Ref (&f.mc, file.getFullPathName(), FT::SampleMaps), LoadStrong);
        names.add (file.getFullPathName());
    }

    const auto good = writePool (pool);
    const ParsedPoolFile parsed (good);

    // Only the pool data can serve the references now.
    for (const auto& name : names)
        ASSERT_TRUE (juce::File (name).deleteFile());
    const auto dataSize = (juce::int64) parsed.data.getSize();

    // Gives one digit per file in the order of names, 1 for a valid map: "1011" means that B alone
    // was lost. Each call makes its own fixture, so no entry loaded for an earlier case can answer
    // for a later one.
    const auto loadAll = [&names] (const juce::MemoryBlock& file) {
        PoolFixture g;
        auto& p = *g.pools().getSampleMapPool();
        // The result is dropped on purpose of the comparison: some of these files fail as a whole
        // and others lose single items, and the string of digits covers both.
        p.getDataProvider()->restorePool (openBytes (file));

        juce::String loaded;

        for (int i = 0; i < names.size(); ++i)
        {
            const auto h = p.loadFromReference (Ref (&g.mc, names[i], FT::SampleMaps), LoadWeak);
            loaded << (h.isValid() && h.getData()->isValid() ? "1" : "0");
        }

        return loaded;
    };

    EXPECT_EQ (loadAll (good), "1111");

    // A ValueTree is a reference to shared data, so createCopy() is needed. Changing a plain copy
    // would alter parsed.header, and the damage would add up from case to case.
    const auto patched = [&parsed] (std::function<void (juce::ValueTree&)> change) {
        auto header = parsed.header.createCopy();
        change (header);
        return parsed.withHeader (header);
    };

    // Overwrites the first eight bytes, lowest byte first. The cast to unsigned makes the shift of
    // a negative number well defined: -5 becomes FB followed by seven bytes of FF.
    const auto withHeaderSize = [&good] (juce::int64 n) {
        juce::MemoryBlock b (good);
        auto* p = static_cast<juce::uint8*> (b.getData());
        for (int i = 0; i < 8; ++i)
            p[i] = (juce::uint8) ((juce::uint64) n >> (8 * i));
        return b;
    };

    // Damage to the header loses all four items, since their positions are unknown without it.
    // Damage to one chunk must cost that item alone. A file cut to 20 bytes keeps 12 bytes of its
    // frame, and a header size equal to the whole file is 8 bytes too large, because the size
    // field itself has already been read.
    const struct
    {
        const char* name;
        juce::MemoryBlock file;
        // The expected digits. An end beyond the stream is still "1111": D is the last item, so
        // reading up to the end of the data gives its whole chunk. Cutting 10 bytes off the file
        // hits the same item and does lose it. A missing ChunkStart or ChunkEnd makes the item
        // unreadable.
        const char* loaded;
    } cases[] = {
        { "negative header size", withHeaderSize (-5), "0000" },
        { "header size beyond the stream", withHeaderSize ((juce::int64) good.getSize()), "0000" },
        { "huge header size", withHeaderSize (std::numeric_limits<juce::int64>::max()), "0000" },
        { "truncated in the header", juce::MemoryBlock (good.getData(), 20), "0000" },
        { "garbage header", [&] { auto b = good; for (size_t i = 8; i < 8 + (size_t) parsed.headerSize; ++i) b[i] = (char) 0x55; return b; }(), "0000" },
        { "chunk start after its end", patched ([] (juce::ValueTree& h) { h.getChild (1).setProperty ("ChunkStart", (juce::int64) h.getChild (1)["ChunkEnd"] + 1, nullptr); }), "1011" },
        { "chunk start at the stream's end", patched ([dataSize] (juce::ValueTree& h) { h.getChild (2).setProperty ("ChunkStart", dataSize, nullptr); }), "1101" },
        { "chunk start far beyond the stream", patched ([] (juce::ValueTree& h) { h.getChild (0).setProperty ("ChunkStart", std::numeric_limits<juce::int64>::max(), nullptr); }), "0111" },
        { "negative chunk start", patched ([] (juce::ValueTree& h) { h.getChild (0).setProperty ("ChunkStart", (juce::int64) -100, nullptr); }), "0111" },
        { "chunk end far beyond the stream", patched ([] (juce::ValueTree& h) { h.getChild (3).setProperty ("ChunkEnd", std::numeric_limits<juce::int64>::max(), nullptr); }), "1111" },
        { "chunk end cut short", patched ([] (juce::ValueTree& h) { h.getChild (3).setProperty ("ChunkEnd", (juce::int64) h.getChild (3)["ChunkStart"] + 5, nullptr); }), "1110" },
        { "data area cut off", juce::MemoryBlock (good.getData(), good.getSize() - 10), "1110" },
        { "items without positions", patched ([] (juce::ValueTree& h) { h.getChild (0).removeProperty ("ChunkStart", nullptr); h.getChild (1).removeProperty ("ChunkEnd", nullptr); }), "0011" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (loadAll (c.file), c.loaded) << c.name;

    // An item starting exactly at the end of the stream gives no stream.
    PoolFixture g;
    auto& p = *g.pools().getSampleMapPool();
    // Restoring succeeds although the first item can't be read. The cases above see no more than
    // an invalid handle; this one shows that there is no stream either, rather than an empty one.
    restoreExpectingSuccess (p, patched ([dataSize] (juce::ValueTree& h) { h.getChild (0).setProperty ("ChunkStart", dataSize, nullptr); }));
    EXPECT_EQ (p.getDataProvider()->openItemStream (Ref (&p, names[0], FT::SampleMaps)), nullptr);
}

TEST (PoolFile, WritingStopsWhenTheThreadIsAskedTo)
{
    PoolFixture f;
    auto& pool = *f.pools().getMidiFilePool();
    const auto mid = f.folder.getChildFile ("a.mid");
    {
        juce::MidiFile midi;
        juce::FileOutputStream out (mid);
        midi.writeTo (out);
    }
    const auto handle = pool.loadFromReference (Ref (&f.mc, mid.getFullPathName(), FT::MidiFiles), LoadStrong);
    ASSERT_TRUE (handle.isValid());

    struct Writer : public juce::Thread
    {
        Writer (PoolBase& p) : Thread ("pool writer"), pool (p) {}

        void run() override
        {
            // Waits until the exit flag is set, so writePool starts with the request already made.
            // Without this, the single small item could be written before the signal arrived, and
            // the result would depend on timing.
            while (! threadShouldExit())
                sleep (1);

            result = pool.getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (file, false), nullptr);
        }

        PoolBase& pool;
        juce::MemoryBlock file;
        // Starts as ok, so the message "Aborted" can have come from nowhere but writePool.
        juce::Result result = juce::Result::ok();
    } writer (pool);

    // The thread has to be started before it is signalled: startThread() clears the exit flag, and
    // a signal given earlier would be lost, leaving run() in its loop.
    writer.startThread();
    writer.signalThreadShouldExit();
    // result and file are written by the other thread without a lock, so they may be read once it
    // has ended and not before.
    writer.waitForThreadToExit (5000);

    EXPECT_EQ (writer.result.getErrorMessage(), "Aborted");
    EXPECT_EQ (writer.file.getSize(), 0u);
}

TEST (PoolFile, AllReferencesListLoadedEntriesFirstAndEachOnce)
{
    PoolFixture f;
    auto& pool = *f.pools().getMidiFilePool();

    // The reference is built while the stream is still open. The file is closed as the lambda
    // returns, before any of the loads below.
    const auto writeMidi = [&f] (const juce::String& name) {
        juce::MidiFile midi;
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        midi.addTrack (track);
        const auto file = f.folder.getChildFile (name);
        juce::FileOutputStream out (file);
        EXPECT_TRUE (midi.writeTo (out, 1));
        return Ref (&f.mc, file.getFullPathName(), FT::MidiFiles);
    };

    const auto a = writeMidi ("a.mid");
    const auto b = writeMidi ("b.mid");
    const auto c = writeMidi ("c.mid");

    // The block releases both handles before clearEntries(). After the restore, a and b are known
    // through the pool data alone, and c through nothing but its file.
    juce::MemoryBlock embedded;
    {
        const auto ha = pool.loadFromReference (a, LoadStrong);
        const auto hb = pool.loadFromReference (b, LoadStrong);
        ASSERT_TRUE (ha.isValid() && hb.isValid());
        embedded = writePool (pool);
    }

    pool.clearEntries();
    restoreExpectingSuccess (pool, embedded);
    const auto texts = [&pool] {
        juce::StringArray t;
        for (const auto& r : pool.collectAllReferences())
            t.add (r.getReferenceText());
        return t;
    };
    const juce::StringArray listed { a.getReferenceText(), b.getReferenceText() };
    EXPECT_EQ (texts(), listed) << "only listed: the data's order";

    // Loaded in the order c, b, against the a, b of the data, so the expected list c, b, a shows
    // three things: loaded entries come first, in the order of loading, and what is merely listed
    // follows.
    const auto hc = pool.loadFromReference (c, LoadStrong);
    const auto hb = pool.loadFromReference (b, LoadStrong);
    ASSERT_TRUE (hc.isValid() && hb.isValid());

    const juce::StringArray expected { c.getReferenceText(), b.getReferenceText(), a.getReferenceText() };
    EXPECT_EQ (texts(), expected) << "b is loaded and listed: once, where it was loaded";
}

// A loading thread lists and releases entries while the message thread collects: an index read
// before an entry left the list must not give an empty reference.
TEST (PoolFile, AllReferencesWhileAnotherThreadLoadsAndReleases)
{
    PoolFixture f;
    auto& pool = *f.pools().getMidiFilePool();
    juce::MidiFile midi;
    midi.addTrack ({});
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (midi.writeTo (bytes, 1));
    const Ref kept (&f.mc, f.writeBytes ("kept.mid", bytes.getMemoryBlock()).getFullPathName(), FT::MidiFiles);
    const Ref churned (&f.mc, f.writeBytes ("churned.mid", bytes.getMemoryBlock()).getFullPathName(), FT::MidiFiles);
    const auto keptHandle = pool.loadFromReference (kept, LoadStrong);
    ASSERT_TRUE (keptHandle.isValid());

    // Shared by both threads, hence atomic. The ASSERTs stand before the thread is started,
    // because returning early past a joinable std::thread would end the whole program.
    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::thread loader ([&] {
        while (! stop)
        {
            auto h = pool.loadFromReference (churned, LoadStrong);
            loads += h.isValid() ? 1 : 0;
            h = {};
        }
    });

    // Touched by this thread alone, so a plain int will do. Collecting goes on until the loader
    // has counted 1000 valid loads, which gives the two threads many chances to overlap.
    int empty = 0;
    while (loads < 1000)
        for (const auto& r : pool.collectAllReferences())
            empty += r.getReferenceText().isEmpty() ? 1 : 0;

    // The loader uses the pool and the references on this stack frame, so it is stopped and joined
    // before they go out of scope.
    stop = true;
    loader.join();
    EXPECT_EQ (empty, 0);
}
