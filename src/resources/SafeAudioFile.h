#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tovel
{

/** The one way the engine opens an audio file that a user picked or a pool holds (a loop
    player's sample, an impulse response, an audio-file envelope, any audio item of a pool).

    The toolkit's WAV and AIFF readers allocate what a chunk header claims for some chunks
    ("smpl", "cue ", "bext", "inst") before they read it: a file of a few hundred bytes can make
    every load ask for 4 GB. The chunk headers of RIFF, RF64 and FORM files are therefore walked
    first, and a chunk that claims more bytes than the file has left is refused with a one-line
    reason before any reader sees the file. The audio data chunk alone may claim more than the
    file holds: the readers' own length check decides on it (PoolHelpers::readWholeReader).
    Files of other formats pass to the readers unchanged.
    [loading or message thread] Reads the stream; allocates.
*/
struct SafeAudioFile
{
    /** A reader, or null with the reason in error. */
    struct Opened
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String error;

        explicit operator bool() const noexcept { return reader != nullptr; }
    };

    /** Checks the chunks, then asks the formats for a reader. Takes ownership of the stream. */
    static Opened open (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream);

    /** Opens the file as above. */
    static Opened open (juce::AudioFormatManager& formats, const juce::File& file);

    /** The chunk check alone: fails when a chunk of a RIFF, RF64 or FORM container (or a
        sub-chunk of a list) ends beyond the file, the audio data's chunk beyond the container
        is followed by more chunks, or an AIFF marker or comment chunk claims more entries than
        its bytes can hold. Leaves the stream where it was. */
    static juce::Result checkChunks (juce::InputStream& stream);
};

} // namespace tovel
