#pragma once

#include "FileHandlerBase.h"
#include "SharedFileReference.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tovel
{

class MainController;
class PoolBase;

/** Helpers of the resource pools: the reference that names a pooled resource and the loaders
    that read one from a stream. */
struct PoolHelpers
{
    /** Names a pooled resource (an image, an audio file, a sample map, a MIDI file, a text
        file) by the text that modules, scripts and presets store, and knows where it lives: an
        absolute file, a file of an expansion, a file of the sample folder or an item of the
        embedded pool data. Pools identify entries by the hash code of the reference text alone.

        A value type: copy it freely. Parsing reads the expansion handler's list and the file
        system and runs on whichever thread loads the resource (never the audio thread).
    */
    class Reference
    {
    public:
        enum Mode
        {
            None = 0,
            AbsoluteFile,  // an absolute path, or a file of the plug-in's audio-files folder
            ExpansionFile, // a file inside an expansion
            ProjectFile,   // a sample file relative to the sample folder
            EmbeddedData,  // an item of the embedded pool data
            numModes
        };

        /** Mode None, empty texts and file, hash 0, no pool, type 0. */
        Reference() = default;

        /** [non-audio thread] Parses the text for the resource type (see the cpp for the
            rules); a text that no rule takes gives mode None with an empty reference text. The
            hash code is that of the resulting reference text. Touches the file system. */
        Reference (MainController* mc, const juce::String& referenceString, FileHandlerBase::FolderType type);

        /** An item of a pool's embedded data: mode EmbeddedData, no file, the pool whose data
            provider serves it. The pool must outlive the reference's use. */
        Reference (PoolBase* pool, const juce::String& embeddedReference, FileHandlerBase::FolderType type);

        /** Reads a drag description (toDragDescription): "HashCode" (taken as stored), "Mode",
            "Reference", "Type" and "File"; anything but an object gives an empty reference. */
        explicit Reference (const juce::var& dragDescription);

        /** A new object with "HashCode", "Mode", "Reference", "Type" and "File" (the full path),
            in this order. [any thread] allocates */
        juce::var toDragDescription() const;

        const juce::String& getReferenceText() const noexcept { return referenceText; }
        const juce::File& getResolvedFile() const noexcept { return file; }
        Mode getMode() const noexcept { return mode; }
        juce::int64 getHashCode() const noexcept { return hashCode; }
        FileHandlerBase::FolderType getResourceType() const noexcept { return resourceType; }
        PoolBase* getPool() const noexcept { return pool; }

        /** AbsoluteFile: whether the file exists as a file (not a folder); other modes: not
            None (an expansion or sample-folder reference is valid even when its file is
            missing). Touches the file system. */
        bool isValid() const;

        /** A stream on the file (modes 1 to 3), on the embedded item (mode 4, from the pool's
            data provider), or null (mode None, a file that cannot be opened). The caller owns
            it. */
        std::unique_ptr<juce::InputStream> openInputStream() const;

        bool operator== (const Reference& other) const noexcept { return hashCode == other.hashCode; }
        bool operator!= (const Reference& other) const noexcept { return hashCode != other.hashCode; }

    private:
        void parseAbsolutePath (MainController* mc, const juce::String& s);

        juce::String referenceText;
        juce::File file;
        Mode mode = None;
        juce::int64 hashCode = 0;
        PoolBase* pool = nullptr;
        FileHandlerBase::FolderType resourceType = FileHandlerBase::AudioFiles;
    };

    /** [loading thread] Reads an audio file into the buffer and writes "SampleRate",
        "LoopEnabled", "LoopStart" and "LoopEnd" (loop points from WAV or AIFF metadata, clamped
        to the file) into the additional data. The file is opened through SafeAudioFile; a
        stream it refuses or no reader opens, and data readWholeReader refuses, leave both empty
        and give the reason. Takes ownership of the stream. May allocate. */
    static juce::Result loadData (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& data, juce::var& additionalData);

    /** [loading thread] Reads a standard MIDI file into the reference's file; a stream that is
        no MIDI file leaves it empty. Takes ownership of the stream. May allocate. */
    static void loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& data);

    /** [loading thread] The MIDI loader of the pool: the file as above, and "ID" (the shared
        file's text id) in the additional data. */
    static void loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& data, juce::var& additionalData);

    /** [loading thread] Decodes an image in any format the toolkit detects from the bytes, puts
        it into the toolkit's image cache under cacheHash and writes "Size" (and "Non-retina
        size: " for even sizes). Undecodable data gives a null image and no additional data. */
    static void loadData (std::unique_ptr<juce::InputStream> stream, juce::Image& data, juce::var& additionalData, juce::int64 cacheHash);

    /** [loading thread] A sample map: a file stream is parsed as XML, any other stream read as a
        binary value tree. Additional data: "ID", "Round Robin Groups", "Sample Mode", "Mic
        Positions" and "Samples". Data that is no tree leaves an invalid tree. */
    static void loadData (std::unique_ptr<juce::InputStream> stream, juce::ValueTree& data, juce::var& additionalData);

    /** [loading thread] The whole stream as the text of the shared file. */
    static void loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::String>& data);

    /** [loading thread] Fills the buffer with every sample of every channel of the reader. A
        length that the reader's bytes cannot hold (getMaxSamplesHeldBy), that decodes to more
        than maxDecodedAudioBytes, a compressed file that decodes to more than
        compressedAllowanceBytes plus maxDecodedBytesPerCompressedByte times its bytes, or a
        length that memory cannot hold is refused before anything is allocated; the buffer is
        then left as it was. */
    static juce::Result readWholeReader (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& data);

    /** The bytes of the reader's input when its format is compressed (anything but WAV and
        AIFF), else -1. */
    static juce::int64 getCompressedFileBytes (const juce::AudioFormatReader& reader);

    /** The most samples per channel the reader's input can hold in its format (exact for
        uncompressed files, a bound no frame of a compressed one exceeds). */
    static juce::int64 getMaxSamplesHeldBy (const juce::AudioFormatReader& reader);

    /** Samples per channel one byte of compressed audio can turn into at most (a FLAC frame of
        65535 samples takes at least 8 bytes, an Ogg Vorbis packet of 4096 samples at least one). */
    static constexpr juce::int64 maxSamplesPerCompressedByte = 8192;

    /** Decoded bytes one pool audio item may take (channels x samples x 4): a few kilobytes of
        compressed silence decode to hundreds of megabytes, and an expansion's pool comes from
        outside. 256 MB is over twelve minutes of stereo at 44.1 kHz. */
    static constexpr juce::int64 maxDecodedAudioBytes = (juce::int64) 256 << 20;

    /** Decoded bytes (channels x samples x 4) a compressed file may take per byte of it:
        recordings stay well below (FLAC under 16, Ogg Vorbis of 44 kbit/s stereo and more under
        64), while a few kilobytes of compressed silence would decode to hundreds of megabytes,
        several times over once an impulse response or a loop is made of them. */
    static constexpr juce::int64 maxDecodedBytesPerCompressedByte = 64;

    /** What a compressed file of any size may decode to: three seconds of stereo silence at
        44.1 kHz, so short silent files load. */
    static constexpr juce::int64 compressedAllowanceBytes = (juce::int64) 1 << 20;

    /** Samples per channel believed from a stream of unknown length. */
    static constexpr juce::int64 maxSamplesOfUnknownLength = (juce::int64) 1 << 24;

    /** The size a pool table shows, in bytes before dividing by 1024: channels x samples x 4
        for audio. [any thread] */
    static juce::int64 getDataSize (const juce::AudioBuffer<float>& data);

    /** Images: width x height x 4. */
    static juce::int64 getDataSize (const juce::Image& data);

    /** Sample maps: the number of child trees (shown with the same unit). */
    static juce::int64 getDataSize (const juce::ValueTree& data);

    /** Text files: the number of characters. */
    static juce::int64 getDataSize (const SharedFileReference<juce::String>& data);

    /** For a MIDI file: on a copy of the file, the latest time stamp over all tracks in whole
        ticks, times 4, divided (integer division) by the ticks per quarter note (96 when the
        file's time format is not positive). [non-audio thread] allocates */
    static juce::int64 getDataSize (const SharedFileReference<juce::MidiFile>& data);

    /** [non-audio thread] Logs the reference text + " wasn't found." to the controller's
        debug logger. */
    static void logMissingResource (MainController* mc, const Reference& r);

    /** An integer property read from text (audio-file metadata): the text's leading integer (0
        when there is none), limited to minValue..maxValue. [any thread] */
    static int parseIntInRange (const juce::String& text, int minValue, int maxValue);

    /** Whether a load in that mode looks for an entry already in the pool first: always, so a
        reload reads into the entry that its users already hold. */
    static constexpr bool shouldSearchInPool (int /*loadMode*/) noexcept { return true; }

    /** Whether a load in that mode keeps the new entry alive in the pool (bit 0: the strong
        modes). */
    static constexpr bool keepsStrongReference (int loadMode) noexcept { return (loadMode & 1) != 0; }
};

} // namespace tovel
