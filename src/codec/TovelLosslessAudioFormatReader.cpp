/*
 * Reads mulc streams for JUCE along two paths chosen by the header. Compressed files go to the
 * reader state, whose 16-bit output is widened afterwards; headerless files are read here in small
 * stack-buffered chunks and converted frame by frame. Both paths share one input stream and its
 * position, which is why reads must not overlap. The conversion functions hold no state, so the
 * caller advances the destination offset between chunks.
 */
#include "TovelLosslessAudioFormatReader.h"

#include "MulcConstants.h"

namespace mulc
{

namespace
{
// Divides evenly by 2-byte mono and 4-byte stereo frames, so a full chunk holds 2880 or 1440 whole
// frames.
constexpr int rawChunkBytes = 5760;

inline int16_t readLittleEndian16 (const uint8_t* p) noexcept
{
    // Assembling the bytes by hand makes the result independent of the host's byte order: 0x00,
    // 0x80 becomes 0x8000, which is -32768.
    return (int16_t) (uint16_t) (p[0] | (p[1] << 8));
}

/** Reads frames of raw 16-bit data from the stream in chunks and hands each chunk to use
    (chunk, frames); what the stream does not hold reads as zeros. */
template <class UseChunk>
void readRawChunks (juce::InputStream& input, juce::int64 startFrame, int frameBytes, int numFrames, UseChunk&& use)
{
    const int framesPerChunk = rawChunkBytes / frameBytes;
    uint8_t chunk[rawChunkBytes];

    // The extra 1 skips the leading byte of a headerless file: stereo frame 100 starts at byte 100
    // * 4 + 1 = 401.
    input.setPosition (startFrame * frameBytes + 1);

    while (numFrames > 0)
    {
        const int frames = std::min (numFrames, framesPerChunk);
        const int wanted = frames * frameBytes;
        // JUCE streams may return a negative count on failure; treating it as 0 makes the whole
        // chunk silent below.
        const int got = std::max (0, input.read (chunk, wanted));

        if (got < wanted)
            std::fill (chunk + got, chunk + wanted, uint8_t (0));

        use (chunk, frames);
        numFrames -= frames;
    }
}
} // namespace

void convertRawFrames (const uint8_t* frames, int numFrames, int numFileChannels, int* const* destChannels,
                       int numDestChannels, int destOffset) noexcept
{
    for (int c = 0; c < numDestChannels; ++c)
    {
        // Null is tested before the offset is added, because a null pointer moved by an offset
        // would no longer compare as null.
        auto* d = destChannels[c] != nullptr ? reinterpret_cast<float*> (destChannels[c]) + destOffset : nullptr;

        if (d == nullptr)
            continue;

        if (c < numFileChannels)
        {
            // Samples are interleaved, 2 bytes each: frame 3 of channel 1 in a stereo file sits at
            // byte 2 * (3 * 2 + 1) = 14. A value of 16384 becomes 0.5.
            for (int i = 0; i < numFrames; ++i)
                d[i] = (float) readLittleEndian16 (frames + 2 * (i * numFileChannels + c)) / constants::rawInt16Scale;
        }
        else if (numFileChannels > 1)
        {
            juce::FloatVectorOperations::clear (d, numFrames);
        }
    }
}

void convertRawFramesToFixed (const uint8_t* frames, int numFrames, int numFileChannels, int* const* destChannels,
                              int numDestChannels, int destOffset) noexcept
{
    for (int c = 0; c < numDestChannels; ++c)
    {
        auto* d = destChannels[c] != nullptr ? destChannels[c] + destOffset : nullptr;

        if (d == nullptr)
            continue;

        if (c < numFileChannels)
        {
            // Going through unsigned types avoids left-shifting a negative number: -1 becomes
            // 0xFFFF, then 0xFFFF0000, which is -65536 as an int.
            for (int i = 0; i < numFrames; ++i)
                d[i] = (int) ((uint32_t) (uint16_t) readLittleEndian16 (frames + 2 * (i * numFileChannels + c)) << 16);
        }
        else if (numFileChannels > 1)
        {
            std::fill (d, d + numFrames, 0);
        }
    }
}

void widenPackedInt16 (int* const* destChannels, int numDestChannels, int destOffset, int count) noexcept
{
    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;

        // Both pointers address the same memory. With offset 0, wide value 1 covers packed values
        // 2 and 3, so a forward loop would destroy them before they were read.
        const auto* packed = reinterpret_cast<const int16_t*> (destChannels[c]);
        auto* wide = destChannels[c];

        // Backwards: value k is read before the wide value at k overwrites packed values k and up,
        // all of which were widened already.
        for (int k = destOffset + count; --k >= destOffset;)
        {
            const auto v = packed[k];
            wide[k] = (int) ((uint32_t) (uint16_t) v << 16);
        }
    }
}

void copyRawFrames (const uint8_t* frames, int numFrames, int numFileChannels, tovel::HybridSampleBuffer& destination,
                    int destOffset, int numDestChannels) noexcept
{
    // Channel 0 is served even when the caller passes a channel count of 0.
    for (int c = 0; c < std::max (numDestChannels, 1); ++c)
    {
        auto* d = static_cast<int16_t*> (destination.getWritePointer (c, destOffset));

        // A channel too short for the whole chunk is skipped entirely rather than filled in part.
        if (d == nullptr || destOffset + numFrames > destination.getChannelBuffer (c).size())
            continue;

        if (numFileChannels == 1 && c < 2)
        {
            for (int i = 0; i < numFrames; ++i)
                d[i] = readLittleEndian16 (frames + 2 * i);
        }
        else if (numFileChannels == 2 && c < 2)
        {
            for (int i = 0; i < numFrames; ++i)
                d[i] = readLittleEndian16 (frames + 2 * (2 * i + c));
        }
        else
        {
            clearInt16 (d, numFrames);
        }
    }
}

TovelLosslessAudioFormatReader::TovelLosslessAudioFormatReader (juce::InputStream* in)
    : AudioFormatReader (in, "MULC"),
      state (in)
{
    // JUCE takes the output of readSamples as floats while this is set, so it has to agree with
    // the state's output mode, which also starts as float. The values set here are what a reader
    // without a stream keeps.
    usesFloatingPointData = true;
    bitsPerSample = 16;
    numChannels = 0;
    sampleRate = 44100.0;
    lengthInSamples = 0;

    if (input == nullptr)
        return;

    state.readHeader();
    const auto& header = state.getHeader();

    numChannels = (unsigned int) header.getNumChannels();
    sampleRate = header.getSampleRate();
    bitsPerSample = (unsigned int) header.getBitsPerSample();

    // The leading byte is taken off before dividing: 4001 bytes of stereo give 4000 / 2 / 2 = 1000
    // frames. An unknown total length (-1) ends up as 0.
    if (header.isHeaderless())
        lengthInSamples = std::max<juce::int64> (0, (input->getTotalLength() - 1) / (juce::int64) numChannels / 2);
    else
        lengthInSamples = state.getLengthInSamples();
}

TovelLosslessAudioFormatReader::~TovelLosslessAudioFormatReader() = default;

bool TovelLosslessAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                                  juce::int64 startSampleInFile, int numSamples)
{
    if (! state.isHeaderless())
    {
        const bool ok = state.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

        // Runs even after a damaged read, since the zeros and the good samples are still packed as
        // 16-bit values.
        if (! state.isFloatOutput())
            widenPackedInt16 (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);

        return ok;
    }

    // Takes numSamples by reference: it clears the part past the end and reduces the count, which
    // can drop to 0 or below when the start lies beyond the file.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0 || numChannels == 0)
        return true;

    const auto convert = state.isFloatOutput() ? convertRawFrames : convertRawFramesToFixed;

    // The offset is captured by reference so that each chunk lands behind the previous one: 3000
    // stereo frames arrive as 1440, 1440 and 120, at offsets 0, 1440 and 2880 from the start.
    readRawChunks (*input, startSampleInFile, 2 * (int) numChannels, numSamples, [&] (const uint8_t* chunk, int frames) {
        convert (chunk, frames, (int) numChannels, destChannels, numDestChannels, startOffsetInDestBuffer);
        startOffsetInDestBuffer += frames;
    });

    return true;
}

bool TovelLosslessAudioFormatReader::readRawIntoSampleBuffer (tovel::HybridSampleBuffer& destination, int destOffset, int numDestChannels,
                                                              juce::int64 startSample, int numFileChannels, int numSamples)
{
    // The channel count comes from the caller and sets the frame size, so it must match the file.
    // Nothing is clamped to the length here; frames past the end come out as zeros from
    // readRawChunks.
    if (numSamples <= 0 || numFileChannels < 1 || numFileChannels > 2 || input == nullptr)
        return true;

    readRawChunks (*input, startSample, 2 * numFileChannels, numSamples, [&] (const uint8_t* chunk, int frames) {
        copyRawFrames (chunk, frames, numFileChannels, destination, destOffset, numDestChannels);
        destOffset += frames;
    });

    return true;
}

} // namespace mulc
