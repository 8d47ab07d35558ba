#pragma once

#include "PoolBase.h"
#include "SharedFileReference.h"

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** Reads and writes a pool resource file and serves its items.

    File layout (little-endian): the header size N (64-bit; 0 for an empty pool), the header (one
    dictionary-less zstd frame of a "PoolData" tree with one "Item" child per entry: the entry's
    additional data, then "ID", "HashCode", "ChunkStart" and "ChunkEnd"), then the data area with
    every item's bytes one after the other, encoded by the codec (Compressor).

    The file is outside input: a header size that the stream cannot hold, or an item whose
    range is impossible, allocates nothing beyond the stream and makes that part unreadable,
    while the valid items still load.

    Threads: no lock. openItemStream moves the kept stream's position, so the items of one pool
    are read from one thread at a time (the pool's loading paths guarantee it). Every operation
    may allocate.
*/
class PoolBase::DataProvider
{
public:
    /** Encodes and decodes the data of one pool entry per type; the standard codec is this class.
        Every read takes ownership of the stream and deletes it before returning; data that cannot
        be decoded leaves the target unchanged. Writes report nothing (an item that cannot be
        encoded is written empty). [non-audio thread] allocates */
    class Compressor
    {
    public:
        Compressor() = default;
        virtual ~Compressor() = default;

        /** A zstd frame of the tree with the sample-map dictionary. */
        virtual void writeTree (juce::OutputStream& output, const juce::ValueTree& data, const juce::File& sourceFile) const;

        /** PNG, or the source file's bytes when it is a readable image smaller than the PNG. */
        virtual void writeImage (juce::OutputStream& output, const juce::Image& data, const juce::File& sourceFile) const;

        /** FLAC, 24 bits, quality 9, the rate field 44100 whatever the audio's rate. */
        virtual void writeAudio (juce::OutputStream& output, const juce::AudioBuffer<float>& data, const juce::File& sourceFile) const;

        /** A standard MIDI file (format 1); returns whether the toolkit's writer succeeded. */
        virtual bool writeMidi (juce::OutputStream& output, const SharedFileReference<juce::MidiFile>& data, const juce::File& sourceFile) const;

        /** The text as UTF-8 with a terminating zero byte. */
        virtual void writeText (juce::OutputStream& output, const SharedFileReference<juce::String>& data, const juce::File& sourceFile) const;

        /** Expands the frame with the process's one sample-map compressor (its use is
            serialised). Takes a process-wide lock. */
        virtual void readTree (juce::InputStream* input, juce::ValueTree& data) const;

        /** The image format is detected from the bytes. */
        virtual void readImage (juce::InputStream* input, juce::Image& data) const;

        /** A FLAC stream into a buffer of the reader's channels and length. */
        virtual void readAudio (juce::InputStream* input, juce::AudioBuffer<float>& data) const;

        /** A standard MIDI file into the shared file. */
        virtual void readMidi (juce::InputStream* input, SharedFileReference<juce::MidiFile>& data) const;

        /** The whole stream as text. */
        virtual void readText (juce::InputStream* input, SharedFileReference<juce::String>& data) const;

        JUCE_DECLARE_NON_COPYABLE (Compressor)
    };

    /** An invalid header, no stream, data offset -1 and the standard codec. */
    explicit DataProvider (PoolBase* pool);
    virtual ~DataProvider();

    /** Clears the pool's entries, keeps the stream for item reads and reads the header. Always
        ok: an empty stream is an empty pool, and a corrupt or impossible header leaves no items
        (the header stays invalid). */
    virtual juce::Result restorePool (std::unique_ptr<juce::InputStream> input);

    /** A new stream over a copy of the item's bytes (fewer when the file ends early); null
        without a header, without an item of that reference text, without a stream, or for an
        item that starts at or past the end of the stream or after its own end. */
    virtual std::unique_ptr<juce::InputStream> openItemStream (const PoolHelpers::Reference& r);

    /** Writes every entry of the pool into a new pool file and makes its header the provider's.
        Checks the calling thread's stop request before each item and after the last ("Aborted",
        nothing written). progress (may be null) receives i / number of entries. Fails with the
        header compressor's message. The output is deleted in every case. */
    virtual juce::Result writePool (std::unique_ptr<juce::OutputStream> output, double* progress);

    /** True for a reference in embedded mode or one whose hash is among the items read. */
    bool containsReference (const PoolHelpers::Reference& r) const;

    /** The reference's text and type as an item of this provider's pool (mode EmbeddedData). */
    PoolHelpers::Reference makeEmbeddedReference (const PoolHelpers::Reference& r) const;

    /** One embedded reference per item, in item order (their type is the pool's type field). */
    juce::Array<PoolHelpers::Reference> getListOfAllEntries() const;

    /** The first item with the reference text as an object (child trees become nested objects),
        without "ID" and "HashCode"; undefined when there is none. */
    juce::var getAdditionalDataFor (const PoolHelpers::Reference& r) const;

    /** The header tree (invalid until a file is read or written). */
    const juce::ValueTree& getHeader() const noexcept { return header; }

    /** The stream position of the data area, -1 until a file is read. */
    juce::int64 getDataOffset() const noexcept { return dataOffset; }

    const Compressor& getCompressor() const noexcept { return *compressor; }

private:
    juce::ValueTree findItem (const juce::String& referenceText) const;

    juce::ValueTree header;
    juce::int64 dataOffset = -1;
    PoolBase* const pool;
    std::unique_ptr<juce::InputStream> input;
    juce::Array<juce::int64> hashCodes;
    juce::int64 totalLength = 0;
    std::unique_ptr<Compressor> compressor;

    JUCE_DECLARE_NON_COPYABLE (DataProvider)
};

} // namespace tovel
