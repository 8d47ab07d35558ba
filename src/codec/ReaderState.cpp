/*
 * Connects a borrowed input stream, the parsed header and the decoder, and turns requests at
 * arbitrary sample positions into block seeks and decodes. The decoder's read index tells whether
 * a request continues the previous one; only otherwise is the stream moved. Both read methods zero
 * what lies past the length, then let the decoder write straight into the caller's memory through
 * a buffer view or the destination itself. Stream position and read index belong together and are
 * shared by all callers, so reads must not overlap.
 */
#include "ReaderState.h"

#include "MulcConstants.h"

namespace mulc
{

ReaderState::ReaderState (juce::InputStream* in)
    : input (in)
{
}

void ReaderState::readHeader()
{
    if (input == nullptr)
        return;

    // The header is parsed from the very start of the stream. The decoder is reset afterwards, so
    // no progress from an earlier file remains, and then told the version just read.
    input->setPosition (0);
    header.read (*input);
    headerless = header.isHeaderless();
    decoder.reset();
    decoder.setVersion (header.version);

    // Block 0 begins after the header (its table entry is 0 in every written file).
    if (! headerless)
        seekToSample (0);
}

// The header is kept, so one stream can supply it and another the blocks. The stream is not owned:
// pass null before destroying it. The flag decides whether block offsets get the header size
// added, as a stream over the whole file needs.
void ReaderState::setInput (juce::InputStream* newInput, bool addHeaderSizeToOffsets)
{
    input = newInput;
    addHeaderSize = addHeaderSizeToOffsets;
    decoder.reset();
    decoder.setVersion (header.version);
}

int64_t ReaderState::getLengthInSamples() const noexcept
{
    // Counts whole blocks, including the padding of the last one: 3 blocks of 4096 give 12288.
    return (int64_t) header.numBlocks * constants::blockSize;
}

void ReaderState::seekToSample (int64_t s)
{
    if (input != nullptr)
        input->setPosition (header.getOffsetForReadIndex (s, addHeaderSize));

    // Rounds down to the start of the block, because decoding can only begin there: sample 5000
    // gives 4096. The mask relies on the block size being a power of two.
    decoder.setReadIndex (s & ~int64_t (constants::blockSize - 1));
}

int ReaderState::clampToLength (int64_t s, int count) const noexcept
{
    const auto available = getLengthInSamples() - s;
    // With a length of 8192, 500 samples from 8000 give 192; a start past the end gives 0. Only
    // the end is limited, so s must not be negative.
    return (int) juce::jlimit<int64_t> (0, count, available);
}

bool ReaderState::readSamples (int* const* destChannels, int numDestChannels, int destOffset, int64_t s, int count)
{
    if (destChannels == nullptr || numDestChannels < 1 || count <= 0)
        return true;

    auto channelPointer = [&] (int c) -> int* {
        return (c < numDestChannels && destChannels[c] != nullptr) ? destChannels[c] : nullptr;
    };

    // Past the length, and in channels the decoder never writes (a corrupt header can claim up
    // to 15), the destination gets zeros instead of stale memory.
    const int available = (input == nullptr || header.numBlocks == 0) ? 0 : clampToLength (s, count);
    const bool stereoFile = header.getNumChannels() == 2;
    // Any channel count other than 2 is decoded as mono.
    const int decodedChannels = stereoFile ? 2 : 1;

    for (int c = 0; c < numDestChannels; ++c)
    {
        if (auto* d = channelPointer (c))
        {
            const int from = c < decodedChannels ? available : 0;

            if (floatOutput)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (d) + destOffset + from, count - from);
            else
                clearInt16 (reinterpret_cast<int16_t*> (d) + destOffset + from, count - from);
        }
    }

    if (available <= 0)
        return true;

    decoder.setVersion (header.version);

    // Consecutive reads skip the seek and let the decoder carry on, even in the middle of a block.
    if (s != decoder.getReadIndex())
        seekToSample (s);

    auto* left = channelPointer (0);
    // The right channel stays null for a mono file or when the caller gave no second array.
    auto* right = stereoFile ? channelPointer (1) : nullptr;

    tovel::HybridSampleBuffer view = floatOutput
                                         ? tovel::HybridSampleBuffer::createFloatView (left != nullptr ? reinterpret_cast<float*> (left) + destOffset : nullptr,
                                                                                       right != nullptr ? reinterpret_cast<float*> (right) + destOffset : nullptr,
                                                                                       available)
                                         : tovel::HybridSampleBuffer::createInt16View (left != nullptr ? reinterpret_cast<int16_t*> (left) + destOffset : nullptr,
                                                                                       right != nullptr ? reinterpret_cast<int16_t*> (right) + destOffset : nullptr,
                                                                                       available);

    return decoder.decode (view, stereoFile, *input, s, available);
}

bool ReaderState::readIntoSampleBuffer (tovel::HybridSampleBuffer& destination, int numChannels, int destOffset, int64_t s, int count)
{
    if (count <= 0 || destOffset < 0)
        return true;

    if (s < 0)
    {
        // For s = -10 and count = 50, 10 samples are cleared and 40 are read from sample 0, placed
        // 10 further on.
        const int silent = (int) std::min<int64_t> (-s, count);
        destination.clear (destOffset, silent);
        destOffset += silent;
        count -= silent;
        s = 0;

        if (count <= 0)
            return true;
    }

    // Limits the request to the room behind destOffset, so the decoder cannot write past the
    // buffer.
    count = std::min (count, destination.getNumSamples() - destOffset);

    if (count <= 0)
        return true;

    const int available = (input == nullptr || header.numBlocks == 0) ? 0 : clampToLength (s, count);

    if (available < count)
        destination.clear (destOffset + available, count - available);

    if (available <= 0)
        return true;

    if (s != decoder.getReadIndex())
        seekToSample (s);

    decoder.setVersion (header.version);
    const bool stereo = numChannels == 2;

    // At offset 0 the positions of destination and decoder agree, so no view is needed and nothing
    // has to be moved afterwards.
    if (destOffset == 0)
        return decoder.decode (destination, stereo, *input, s, available);

    // A view from the offset with its own maps and ranges; its ranges then move into place.
    tovel::HybridSampleBuffer view;

    if (destination.isFloatingPoint())
    {
        view = tovel::HybridSampleBuffer::createFloatView (static_cast<float*> (destination.getWritePointer (0, destOffset)),
                                                           destination.getNumChannels() > 1 ? static_cast<float*> (destination.getWritePointer (1, destOffset)) : nullptr,
                                                           available);
    }
    else
    {
        auto& rightBuffer = destination.getChannelBuffer (1);
        // The right buffer can be shorter than the left, for instance empty; the view then gets no
        // right channel.
        view = tovel::HybridSampleBuffer::createInt16View (static_cast<int16_t*> (destination.getWritePointer (0, destOffset)),
                                                           destOffset < rightBuffer.size() ? rightBuffer.getWritePointer (destOffset) : nullptr,
                                                           available);
    }

    view.setMonoSource (destination.isMonoSource());
    const bool ok = decoder.decode (view, stereo, *input, s, available);

    if (! destination.isFloatingPoint())
    {
        // Old ranges over this stretch describe samples that have just been overwritten. They go
        // first, since clearing after the loop would remove the new ones too.
        destination.clearNormalisationRanges (destOffset, destOffset + available);

        for (int i = 0; i < view.getNumNormalisationRanges(); ++i)
        {
            auto r = view.getNormalisationRange (i);
            // The view counts from its own start: a range 0 to 1024 read at destOffset 512 becomes
            // 512 to 1536.
            r.start += destOffset;
            r.end += destOffset;
            destination.addNormalisationRange (r, true);
        }
    }

    return ok;
}

} // namespace mulc
