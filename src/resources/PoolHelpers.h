#pragma once

#include "FileHandlerBase.h"
#include "SharedFileReference.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tovel
{

class MainController;

/** Helpers of the resource pools: the reference that names a pooled resource and the loaders
    that read one from a stream. */
struct PoolHelpers
{
    // Least form until pool references are built: empty, absolute-file and embedded-data texts.
    /** Names a pooled resource (an audio file, an image, ...) by the text that modules and
        presets store. Two references denote the same resource when their hash codes are equal.
        A value type: copy it freely. */
    class Reference
    {
    public:
        enum Mode
        {
            None = 0,
            AbsoluteFile,
            ExpansionFile,
            ProjectFile,
            EmbeddedData,
            numModes
        };

        /** Mode None, empty texts, hash 0. */
        Reference() = default;

        /** [any non-audio thread] Parses the text: empty gives None; an absolute path gives
            AbsoluteFile; "{PROJECT_FOLDER}" gives EmbeddedData (ProjectFile for samples); any
            other text None (with an empty reference text). */
        Reference (MainController* mc, const juce::String& referenceString, FileHandlerBase::FolderType type);

        const juce::String& getReferenceText() const noexcept { return referenceText; }
        const juce::File& getResolvedFile() const noexcept { return file; }
        Mode getMode() const noexcept { return mode; }
        juce::int64 getHashCode() const noexcept { return hashCode; }
        FileHandlerBase::FolderType getResourceType() const noexcept { return resourceType; }

        /** AbsoluteFile: whether the file exists (not a folder); other modes: not None. */
        bool isValid() const;

        /** A stream on the file for the file modes; null otherwise or when it cannot be opened.
            The caller owns it. */
        std::unique_ptr<juce::InputStream> openInputStream() const;

        bool operator== (const Reference& other) const noexcept { return hashCode == other.hashCode; }
        bool operator!= (const Reference& other) const noexcept { return hashCode != other.hashCode; }

    private:
        juce::String referenceText;
        juce::File file;
        Mode mode = None;
        juce::int64 hashCode = 0;
        FileHandlerBase::FolderType resourceType = FileHandlerBase::AudioFiles;
    };

    /** [loader thread] Reads an audio file into the buffer and writes "SampleRate",
        "LoopEnabled", "LoopStart" and "LoopEnd" (loop points from WAV or AIFF metadata, clamped
        to the file) into the additional data. A stream no reader opens leaves both empty.
        Takes ownership of the stream. May allocate. */
    static void loadData (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& data, juce::var& additionalData);

    /** [loader thread] Reads a standard MIDI file into the reference's file; a stream that is
        no MIDI file leaves it empty. Takes ownership of the stream. May allocate. */
    static void loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& data);

    /** The size a pool table shows, in bytes before dividing by 1024: channels x samples x 4
        for audio. [any thread] */
    static juce::int64 getDataSize (const juce::AudioBuffer<float>& data);

    /** For a MIDI file: on a copy of the file, the latest time stamp over all tracks in whole
        ticks, times 4, divided (integer division) by the ticks per quarter note (96 when the
        file's time format is not positive). [any non-audio thread] allocates */
    static juce::int64 getDataSize (const SharedFileReference<juce::MidiFile>& data);

    /** An integer property read from text (audio-file metadata): the text's leading integer (0
        when there is none), limited to minValue..maxValue. [any thread] */
    static int parseIntInRange (const juce::String& text, int minValue, int maxValue);
};

} // namespace tovel
