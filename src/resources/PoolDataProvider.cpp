/*
 * Packs a pool into one stream and reads it back item by item. The stream holds an eight-byte
 * size, a compressed header tree of that size and then the encoded items back to back. writePool
 * encodes the entries in memory and notes each one's byte range in the header; restorePool reads
 * the header alone and keeps the stream, from which openItemStream later copies one range. The
 * Compressor methods turn a single item into bytes and back. Items are found by reference text,
 * while containsReference goes by hash code.
 */
#include "PoolDataProvider.h"

#include "DictionaryProviders.h"
#include "PoolHelpers.h"
#include "tools/FileTools.h"
#include "tools/SafeImage.h"
#include "tools/ValueTreeConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tovel
{

namespace
{
/** The sample-map compressor of the process: digesting its dictionary is expensive, so every
    pool shares one; a compressor serves one thread at a time, hence the lock. */
struct SharedSampleMapCompressor
{
    juce::CriticalSection lock;
    SampleMapCompressor compressor;

    static SharedSampleMapCompressor& get()
    {
        // Built on the first call; the language guarantees a single construction even when several
        // threads arrive together.
        static SharedSampleMapCompressor instance;
        return instance;
    }
};

/** The rate field of every audio item; the real rate travels in the additional data. */
constexpr double storedSampleRate = 44100.0;
// Float samples are rounded to 24 bits, and values beyond full scale are clipped.
constexpr int storedBitsPerSample = 24;
constexpr int flacQualityOption = 9;
} // namespace

//==============================================================================
void PoolBase::DataProvider::Compressor::writeTree (juce::OutputStream& output, const juce::ValueTree& data, const juce::File&) const
{
    // A compressor of its own needs no lock, so writing does not hold up threads that read trees.
    // If compression fails, nothing is written and the item's range stays empty.
    SampleMapCompressor compressor;
    juce::MemoryBlock frame;

    if (compressor.compress (data, frame).wasOk())
        output.write (frame.getData(), frame.getSize());
}

namespace
{
// Checks the content and not the file name, so that only a file that decodes as an image is copied
// into the pool unchanged.
bool decodesAsImage (const juce::File& file)
{
    const auto in = openRegularFile (file);
    return in != nullptr && SafeImage::decode (*in);
}
} // namespace

void PoolBase::DataProvider::Compressor::writeImage (juce::OutputStream& output, const juce::Image& data, const juce::File& sourceFile) const
{
    juce::MemoryOutputStream png;

    // An invalid image leaves the PNG at 0 bytes. No file is smaller than that, so the test below
    // fails and nothing is written.
    if (data.isValid())
        juce::PNGImageFormat().writeImageToStream (data, png);

    // Already compressed images (JPEG) stay as they came when that is smaller.
    if (isRegularFile (sourceFile) && sourceFile.getSize() < (juce::int64) png.getDataSize() && decodesAsImage (sourceFile))
    {
        // A JPEG of 300 kB whose PNG takes 900 kB is copied byte for byte; at equal size the PNG
        // is written. If the file cannot be opened again, the PNG is used as well.
        juce::FileInputStream in (sourceFile);

        if (in.openedOk())
        {
            output.writeFromInputStream (in, -1);
            return;
        }
    }

    output.write (png.getData(), png.getDataSize());
}

void PoolBase::DataProvider::Compressor::writeAudio (juce::OutputStream& output, const juce::AudioBuffer<float>& data, const juce::File&) const
{
    if (data.getNumChannels() == 0)
        return;

    // The writer owns and deletes its stream; this one writes into a block that outlives it.
    juce::MemoryBlock encoded;

    {
        auto* memory = new juce::MemoryOutputStream (encoded, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (memory, storedSampleRate, (unsigned int) data.getNumChannels(),
                                                                                                  storedBitsPerSample, {}, flacQualityOption));

        if (writer == nullptr)
        {
            // The format takes the stream over only when it returns a writer, so after a failure
            // it still has to be deleted here.
            delete memory;
            return;
        }

        writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());
    }

    // Complete only now: the end of the scope destroyed the writer, which finishes the FLAC data,
    // and with it the memory stream, which trims the block to the bytes written.
    output.write (encoded.getData(), encoded.getSize());
}

bool PoolBase::DataProvider::Compressor::writeMidi (juce::OutputStream& output, const SharedFileReference<juce::MidiFile>& data, const juce::File&) const
{
    return data.getFile()->writeTo (output, 1);
}

void PoolBase::DataProvider::Compressor::writeText (juce::OutputStream& output, const SharedFileReference<juce::String>& data, const juce::File&) const
{
    // writeString adds a terminating zero byte, so even an empty text takes one byte.
    output.writeString (*data.getFile());
}

void PoolBase::DataProvider::Compressor::readTree (juce::InputStream* input, juce::ValueTree& data) const
{
    // Takes ownership before anything else, so the stream is deleted on every path.
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned == nullptr)
        return;

    // The item is read in full before the lock is taken, so threads wait for each other while a
    // frame is expanded, not while a stream is read.
    juce::MemoryBlock frame;
    owned->readIntoMemoryBlock (frame);
    owned.reset();

    auto& shared = SharedSampleMapCompressor::get();
    const juce::ScopedLock sl (shared.lock);

    // A frame of another dictionary (a pool file from before the dictionary changed) says so.
    if (const auto r = shared.compressor.expand (frame, data); r.failed())
        juce::Logger::writeToLog ("Pool sample map item refused: " + r.getErrorMessage());
}

void PoolBase::DataProvider::Compressor::readImage (juce::InputStream* input, juce::Image& data) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned == nullptr)
        return;

    // After a refusal data keeps the image it had.
    if (auto decoded = SafeImage::decode (*owned))
        data = decoded.image;
    else
        juce::Logger::writeToLog ("Pool image item refused: " + decoded.error);
}

void PoolBase::DataProvider::Compressor::readAudio (juce::InputStream* input, juce::AudioBuffer<float>& data) const
{
    if (input == nullptr)
        return;

    // With true the format deletes the stream itself when it cannot make a reader; otherwise the
    // reader owns it. That is why no owner is set up here as in the other read methods.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (input, true));

    if (reader == nullptr)
        return;

    if (const auto r = PoolHelpers::readWholeReader (*reader, data); r.failed())
        juce::Logger::writeToLog ("Pool audio item refused: " + r.getErrorMessage());
}

void PoolBase::DataProvider::Compressor::readMidi (juce::InputStream* input, SharedFileReference<juce::MidiFile>& data) const
{
    PoolHelpers::loadData (std::unique_ptr<juce::InputStream> (input), data);
}

void PoolBase::DataProvider::Compressor::readText (juce::InputStream* input, SharedFileReference<juce::String>& data) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    // Assigns to the string that data refers to; the reference itself is not replaced.
    if (owned != nullptr)
        *data.getFile() = owned->readEntireStreamAsString();
}

//==============================================================================
PoolBase::DataProvider::DataProvider (PoolBase* p) : pool (p), compressor (std::make_unique<Compressor>())
{
}

PoolBase::DataProvider::~DataProvider() = default;

juce::Result PoolBase::DataProvider::restorePool (std::unique_ptr<juce::InputStream> newInput)
{
    // The old entries go first, even when the new stream turns out to be null or empty. Each path
    // returns ok, also for a refused header, so the result does not tell whether items were found.
    pool->clearEntries();
    input = std::move (newInput);

    if (input == nullptr)
        return juce::Result::ok();

    const auto headerSize = input->readInt64();

    // readInt64 also gives 0 when fewer than eight bytes are left, so an empty stream ends here
    // too.
    if (headerSize == 0)
        return juce::Result::ok();

    const auto streamLength = input->getTotalLength();
    // Counted after the size field: a stream of 1000 bytes has 992 left, so a header size of 992
    // is accepted and 993 refused.
    const auto available = streamLength - input->getPosition();

    // A size the stream cannot hold is corrupt: allocating it would let a file ask for anything.
    if (headerSize > 0 && (streamLength < 0 || headerSize <= available))
    {
        juce::MemoryBlock frame;

        // A short read is refused, as is a frame that does not expand to a "PoolData" tree; header
        // is then left as it was.
        if (input->readIntoMemoryBlock (frame, (ssize_t) headerSize) == (size_t) headerSize)
        {
            PlainCompressor headerCompressor;
            juce::ValueTree tree;

            if (headerCompressor.expand (frame, tree).wasOk() && tree.hasType ("PoolData"))
                header = tree;
        }
    }

    for (const auto& item : header)
        hashCodes.add ((juce::int64) item.getProperty ("HashCode", 0));

    // ChunkStart and ChunkEnd count from here: with a header of 200 bytes the item data begins at
    // 208.
    dataOffset = input->getPosition();
    totalLength = streamLength;
    return juce::Result::ok();
}

juce::ValueTree PoolBase::DataProvider::findItem (const juce::String& referenceText) const
{
    if (! header.isValid())
        return {};

    // The text has to match exactly, case included, and the first of several equal IDs wins.
    for (const auto& item : header)
        if (item.getProperty ("ID").toString() == referenceText)
            return item;

    return {};
}

std::unique_ptr<juce::InputStream> PoolBase::DataProvider::openItemStream (const PoolHelpers::Reference& r)
{
    const auto item = findItem (r.getReferenceText());

    if (! item.isValid() || input == nullptr || dataOffset < 0)
        return {};

    // A missing property becomes -1, which the range check below refuses.
    const auto start = (juce::int64) item.getProperty ("ChunkStart", -1);
    const auto end = (juce::int64) item.getProperty ("ChunkEnd", -1);
    const auto dataLength = totalLength - dataOffset;

    // Compared without adding, so that huge values cannot overflow.
    if (start < 0 || start >= dataLength || end < start)
        return {};

    // An end beyond the data is cut: with 1000 bytes of data, 900 to 1200 yields 100 bytes, while
    // a start of 1000 was refused above. Equal start and end give an empty stream.
    const auto numBytes = juce::jmin (end, dataLength) - start;

    if (! input->setPosition (dataOffset + start))
        return {};

    // Copied out because all items share one input, whose position moves with each call. The
    // returned stream keeps its own copy, since this block ends with the function.
    juce::MemoryBlock bytes;
    input->readIntoMemoryBlock (bytes, (ssize_t) numBytes);
    return std::make_unique<juce::MemoryInputStream> (std::move (bytes), true);
}

juce::Result PoolBase::DataProvider::writePool (std::unique_ptr<juce::OutputStream> output, double* progress)
{
    // Replaces the member, so findItem and getListOfAllEntries describe the pool being written
    // from here on.
    header = juce::ValueTree ("PoolData");
    juce::MemoryOutputStream data;

    // Follows the stop request of the juce::Thread that runs this; on a thread JUCE did not start
    // it stays false.
    const auto shouldStop = [] { return juce::Thread::currentThreadShouldExit(); };
    const int numEntries = pool->getNumEntries();

    for (int i = 0; i < numEntries; ++i)
    {
        // Four entries report 0, 0.25, 0.5 and 0.75; the value 1 is not written here.
        if (progress != nullptr)
            *progress = (double) i / (double) numEntries;

        if (shouldStop())
            return juce::Result::fail ("Aborted");

        const auto r = pool->getReferenceAt (i);
        auto item = ValueTreeConverter::fromDynamicObject (pool->getAdditionalDataFor (r), "Item");

        if (juce::Logger::getCurrentLogger() != nullptr)
            juce::Logger::writeToLog ("Writing " + r.getReferenceText() + " ... " + juce::String ((juce::int64) data.getDataSize() / 1024) + " kB");

        // Set after the additional data was converted, so these values win over properties of the
        // same name in it.
        item.setProperty ("ID", r.getReferenceText(), nullptr);
        item.setProperty ("HashCode", r.getHashCode(), nullptr);

        juce::MemoryOutputStream encoded;
        pool->writeEntryData (encoded, r);

        // The end is exclusive: a first item of 300 bytes gets 0 to 300, a second of 50 bytes gets
        // 300 to 350.
        item.setProperty ("ChunkStart", (juce::int64) data.getDataSize(), nullptr);
        data.write (encoded.getData(), encoded.getDataSize());
        item.setProperty ("ChunkEnd", (juce::int64) data.getDataSize(), nullptr);

        header.appendChild (item, nullptr);
    }

    if (shouldStop())
        return juce::Result::fail ("Aborted");

    // The header comes first in the stream but is complete only once every range is known, which
    // is why the items were gathered in memory. Nothing has reached the output yet, so an abort or
    // a failed compression leaves it untouched.
    PlainCompressor headerCompressor;
    juce::MemoryBlock frame;
    const auto result = headerCompressor.compress (header, frame);

    if (result.failed())
        return result;

    if (output != nullptr)
    {
        output->writeInt64 ((juce::int64) frame.getSize());
        output->write (frame.getData(), frame.getSize());
        output->write (data.getData(), data.getDataSize());
        output->flush();
    }

    return juce::Result::ok();
}

bool PoolBase::DataProvider::containsReference (const PoolHelpers::Reference& r) const
{
    // A reference in embedded mode counts as contained without a look at the hash codes.
    return r.getMode() == PoolHelpers::Reference::EmbeddedData || hashCodes.contains (r.getHashCode());
}

PoolHelpers::Reference PoolBase::DataProvider::makeEmbeddedReference (const PoolHelpers::Reference& r) const
{
    return PoolHelpers::Reference (pool, r.getReferenceText(), r.getResourceType());
}

juce::Array<PoolHelpers::Reference> PoolBase::DataProvider::getListOfAllEntries() const
{
    juce::Array<PoolHelpers::Reference> list;

    if (! header.isValid())
        return list;

    for (const auto& item : header)
        list.add (PoolHelpers::Reference (pool, item.getProperty ("ID").toString(), (FileHandlerBase::FolderType) pool->getResourceTypeField()));

    return list;
}

juce::var PoolBase::DataProvider::getAdditionalDataFor (const PoolHelpers::Reference& r) const
{
    const auto item = findItem (r.getReferenceText());

    if (! item.isValid())
        return {};

    auto object = ValueTreeConverter::toDynamicObject (item);

    if (auto* o = object.getDynamicObject())
    {
        // These two identify the item and are set anew by writePool. ChunkStart and ChunkEnd stay
        // in the result; writePool overwrites them should they come back to it.
        o->removeProperty ("ID");
        o->removeProperty ("HashCode");
    }

    return object;
}

} // namespace tovel
