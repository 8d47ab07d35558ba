#pragma once

#include "codec/MulcMemoryMappedAudioFormatReader.h"
#include "codec/TovelLosslessAudioFormat.h"
#include "codec/TovelLosslessAudioFormatReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tovel
{

/** The monolith files of one sample map (one per microphone position or split part, at most 8):
    a stream reader and a whole-file memory-mapped reader per file, and per file the list of the
    samples it holds. Shared by the sound pool, the sample map and the streaming sounds; its
    readers stay open and mapped for its whole life. */
class MulcMonolithInfo : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MulcMonolithInfo>;

    static constexpr int maxNumFiles = 8;

    /** Where one sample lies in one monolith file. */
    struct SampleInfo
    {
        double sampleRate = 44100.0;
        juce::int64 length = 0;
        juce::int64 offset = 0;
        juce::String fileName;
    };

    /** Opens the files in order (at most 8): a stream reader over each and a memory-mapped reader
        that maps it whole with 16-bit output; a file that cannot be opened or mapped has no
        readers. The id is the first file's name without extension, "_" read as "/".
        [loading thread] Allocates. */
    explicit MulcMonolithInfo (const juce::Array<juce::File>& monolithFiles);
    ~MulcMonolithInfo() override;

    /** Appends a sample record to the list of file fileIndex. [loading thread] Allocates. */
    void addSampleInfo (int fileIndex, const SampleInfo& info);

    /** Carries the format of the last file a sample map checked (channels, sample rate,
        length); reads nothing. */
    class DummyReader : public juce::AudioFormatReader
    {
    public:
        DummyReader() : juce::AudioFormatReader (nullptr, "TOVEL Monolith")
        {
            numChannels = 2;
            bitsPerSample = 16;
        }

        bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
    };

    DummyReader& getDummyReader() noexcept { return dummyReader; }

    const juce::String& getId() const noexcept { return id; }

    /** Number of files (and of record lists). */
    int getNumChannels() const noexcept { return files.size(); }

    int getNumSampleInfos (int fileIndex) const noexcept;
    const SampleInfo& getSampleInfo (int fileIndex, int sampleIndex) const;

    const juce::File& getFile (int fileIndex) const { return files.getReference (fileIndex); }
    bool isMonoChannel (int fileIndex) const noexcept { return monoFlags[fileIndex]; }

    /** Number of memory-mapped readers (one per file). */
    int getNumMemoryMappedReaders() const noexcept { return memoryReaders.size(); }

    /** The whole-file mapping of a file, null when it could not be mapped. */
    mulc::MulcMemoryMappedAudioFormatReader* getMemoryMappedReader (int fileIndex) const noexcept { return memoryReaders[fileIndex]; }

    /** Gives back the pages of every file's mapping that this process holds (once the preloads
        are read). [loading thread] */
    void releaseResidentPages() noexcept;

    /** The stream reader of a file, null when it could not be opened. */
    mulc::TovelLosslessAudioFormatReader* getStreamReader (int fileIndex) const noexcept { return readers[fileIndex]; }

    /** The format object (every reader of this info came from it). */
    mulc::TovelLosslessAudioFormat& getFormat() noexcept { return format; }

private:
    juce::String id;
    mulc::TovelLosslessAudioFormat format;
    DummyReader dummyReader;
    juce::OwnedArray<juce::Array<SampleInfo>> sampleInfos;
    juce::Array<juce::File> files;
    bool monoFlags[maxNumFiles] = {};
    juce::OwnedArray<mulc::TovelLosslessAudioFormatReader> readers;
    juce::OwnedArray<mulc::MulcMemoryMappedAudioFormatReader> memoryReaders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MulcMonolithInfo)
};

} // namespace tovel
