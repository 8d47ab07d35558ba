#pragma once

#include "PoolBase.h"
#include "SharedFileReference.h"

namespace tovel
{

// Least form until the pool resource files are built: the codec's MIDI operations; no item
// streams.
/** The access to a pool's embedded resource file. */
class PoolBase::DataProvider
{
public:
    virtual ~DataProvider() = default;

    /** A stream over the embedded item of the reference; null when the data holds none. The
        caller owns it. */
    virtual std::unique_ptr<juce::InputStream> openItemStream (const PoolHelpers::Reference&) { return {}; }

    /** Encodes and decodes the data of pool entries. The standard codec is this class. */
    class Compressor
    {
    public:
        virtual ~Compressor() = default;

        /** Writes the MIDI file to the stream as a standard MIDI file (format 1) and returns
            whether the toolkit's writer succeeded. [any non-audio thread] allocates */
        virtual bool writeMidi (juce::OutputStream& output, const SharedFileReference<juce::MidiFile>& data, const juce::File& sourceFile) const;

        /** Reads a standard MIDI file from the stream (taking ownership, released before
            returning); data that is no MIDI file leaves the target empty. */
        virtual void readMidi (juce::InputStream* input, SharedFileReference<juce::MidiFile>& data) const;
    };
};

} // namespace tovel
