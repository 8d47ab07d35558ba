/*
 * Decodes runs of 16-bit channel blocks into a float or integer destination. A read walks whole
 * 4096-sample blocks, left then right in stereo, and each cycle is unpacked into a template or
 * work buffer before being trimmed to the requested region. The stream position and the read index
 * must agree on entry; a read that ends between blocks leaves them agreeing, otherwise the index
 * becomes -1. From version 3 on, a block's amounts must be in the destination's map before its
 * samples, because the float conversion looks them up there. After the last block the amounts are
 * merged into ranges.
 */
#include "MulcDecoder.h"

#include "CodecFunctions.h"
#include "MulcConstants.h"

namespace mulc
{

MulcDecoder::MulcDecoder()
{
    readBuffer.calloc ((size_t) constants::readBufferBytes);
}

// Buffers are replaced when their size is wrong, so a repeated reset normally allocates nothing.
// Setting the read index to 0 does not move a stream: the caller must place it at the first block.
void MulcDecoder::reset()
{
    if (templateBuffer.size() != constants::blockSize)
        templateBuffer = AudioBufferInt16 (constants::blockSize);

    if (workBuffer.size() != constants::blockSize)
        workBuffer = AudioBufferInt16 (constants::blockSize);

    if (readBuffer == nullptr)
        readBuffer.calloc ((size_t) constants::readBufferBytes);

    decodedInBlock = 0;
    writePosition[0] = writePosition[1] = 0;
    pendingSkip[0] = pendingSkip[1] = 0;
    readIndex = 0;
    decodedInCall = 0;
}

juce::Result MulcDecoder::getLastError() const
{
    if (errorCount == 0)
        return juce::Result::ok();

    juce::String what;

    // Failure::none cannot be met here with a non-zero count, since decode() records a failure
    // only when there is one.
    switch (firstFailure)
    {
        case Failure::badPackerIndex: what = "packer index above 16"; break;
        case Failure::badCount: what = "cycle longer than the rest of its block"; break;
        case Failure::badInterpolationLength: what = "interpolated cycle length outside 4..4096"; break;
        case Failure::truncated: what = "data ends inside a block"; break;
        case Failure::none: break;
    }

    return juce::Result::fail ("Corrupt mulc data in block " + juce::String (failureBlockIndex) + ": " + what);
}

void MulcDecoder::clearError() noexcept
{
    firstFailure = Failure::none;
    failureBlockIndex = 0;
    errorCount = 0;
}

// Counts damaged reads but keeps the details of the first one. The block index comes from the read
// index, so this must run before decode() sets that index to -1. With a read index of 8192 and
// 4096 samples decoded in this call, the failure is in block 12288 >> 12 = 3.
void MulcDecoder::recordFailure (Failure failure) noexcept
{
    if (errorCount++ == 0)
    {
        firstFailure = failure;
        failureBlockIndex = (readIndex + decodedInCall) >> constants::blockShift;
    }
}

// Decoding starts at a block boundary, and samples before the requested start are decoded and then
// dropped. Example: start 5000 and count 1000 with the read index at 4096 gives a skip of 904 per
// channel; the one block decoded reaches 8192, past the end at 6000, so the loop stops with the
// read index at 8192.
bool MulcDecoder::decode (tovel::HybridSampleBuffer& destination, bool stereo, juce::InputStream& input, int64_t start, int count)
{
    const bool withAmounts = version > 2;
    memoryInput = dynamic_cast<juce::MemoryInputStream*> (&input);

    if (withAmounts)
    {
        destination.allocateNormalisationTables (start);
        destination.clearNormalisationRanges (0, std::max (count, 0));
    }

    if (count < 0)
        count = destination.getNumSamples();

    decodedInCall = 0;
    writePosition[0] = writePosition[1] = 0;
    // A read index behind the start cannot be caught up by skipping; callers seek first.
    pendingSkip[0] = pendingSkip[1] = std::max<int64_t> (0, start - readIndex);
    // The destination may be shorter than the count. The loop end still follows the count, so this
    // limit is what keeps writes inside the destination.
    writeLimit = std::min (count, destination.getNumSamples());

    const int64_t end = start + count;
    int channel = 0;
    Failure failure = Failure::none;
    bool stoppedInsideBlock = false;

    for (;;)
    {
        // In stereo the decoded total grows after the right block, so this test cannot end the
        // loop between the two halves of a pair.
        if (readIndex + decodedInCall >= end)
            break;

        if (input.isExhausted())
        {
            // Inside the requested range the stream must still have data.
            failure = Failure::truncated;
            break;
        }

        // Versions above 2 put four amount bytes in front of the four-byte check word; older
        // compressed blocks begin with the check word itself.
        uint8_t blockHead[8];
        const int headSize = withAmounts ? 8 : 4;

        if (input.read (blockHead, headSize) != headSize)
        {
            failure = Failure::truncated;
            break;
        }

        if (withAmounts)
        {
            // Chunk indices count from the first block decoded in this call, not from the file's
            // start or the requested sample; the map's offset bridges the difference.
            auto& map = destination.getChannelBuffer (channel).getMap();
            const int firstChunk = (int) (decodedInCall / constants::chunkSize);

            // A block's four amounts are stored together or not at all, so a block reaching past
            // the table leaves it untouched.
            if (firstChunk + constants::chunksPerBlock <= map.getTableSize())
                for (int i = 0; i < constants::chunksPerBlock; ++i)
                    map.setAmount (firstChunk + i, blockHead[i]);

            const auto word = (int32_t) ((uint32_t) blockHead[0] | ((uint32_t) blockHead[1] << 8) | ((uint32_t) blockHead[2] << 16) | ((uint32_t) blockHead[3] << 24));

            if (word > 0)
                map.setActive (true);
        }

        // The block's check word (the last four bytes read) carries nothing a reader needs.

        const int rememberedPosition = writePosition[channel];
        failure = decodeChannelBlock (destination, channel, input);

        if (failure != Failure::none)
            break;

        // A stereo pair covers one stretch of time, so the position moves on once per pair. The
        // amounts of both channels therefore land at the same chunk index.
        if (! stereo || channel == 1)
            decodedInCall += constants::blockSize;

        // This looks at the position before the block was decoded: the loop ends after a block
        // that found its channel already full. That happens when the destination is shorter than
        // the count.
        if (rememberedPosition >= writeLimit)
        {
            // Stopping between a left and a right block leaves the stream inside a block.
            if (stereo && channel == 0)
                stoppedInsideBlock = true;

            break;
        }

        if (stereo)
            channel = 1 - channel;
    }

    if (failure != Failure::none)
    {
        recordFailure (failure);

        // Silence past the damage rather than whatever the destination held before.
        for (int c = 0; c < (stereo ? 2 : 1); ++c)
        {
            // Each channel is filled from its own position, since the left side may be a block
            // ahead of the right when the damage is met.
            const int n = writeLimit - writePosition[c];

            if (n > 0)
                writeToDestination (false, nullptr, destination, c, writePosition[c], n);
        }

        // The stream now stands somewhere inside a block, so no sample position can describe it.
        // The next read must seek to a block and set the index again.
        readIndex = -1;
    }
    else
    {
        readIndex = stoppedInsideBlock ? -1 : readIndex + decodedInCall;
    }

    // Done after a failed read too, so the range list matches whatever amounts reached the map.
    if (withAmounts)
        rebuildRanges (destination, std::min (std::max (count, 0), destination.getNumSamples()));

    return failure == Failure::none;
}

// Reads and unpacks n values. The caller must already have checked that n fits the target and that
// the packer index is at most 16: 4096 values at 16 bits are 8192 bytes, exactly the read buffer.
MulcDecoder::Failure MulcDecoder::readPayload (juce::InputStream& input, const BitCompressors::Base& packer, int n, int16_t* target)
{
    const int numBytes = packer.getByteAmount (n);
    jassert (numBytes <= constants::readBufferBytes);

    // A stream over memory (a mapped file) is unpacked where it lies, without the copy.
    if (memoryInput != nullptr)
    {
        const auto position = memoryInput->getPosition();

        // The packer reads straight from the mapped data, so the length has to be checked before
        // it runs. Moving to the end on failure leaves the stream exhausted, as a short read
        // would.
        if (numBytes > (int64_t) memoryInput->getDataSize() - position)
        {
            memoryInput->setPosition ((int64_t) memoryInput->getDataSize());
            return Failure::truncated;
        }

        // Unpacking bypasses the stream's own read, so the position must be moved by hand for the
        // next cycle header to be found.
        packer.decompress (target, static_cast<const uint8_t*> (memoryInput->getData()) + position, n);
        memoryInput->setPosition (position + numBytes);
        return Failure::none;
    }

    if (numBytes > 0 && input.read (readBuffer, numBytes) != numBytes)
        return Failure::truncated;

    packer.decompress (target, readBuffer, n);
    return Failure::none;
}

// Decodes cycles until they fill 4096 samples. The template outlives its cycle: a later plain
// cycle may repeat it or add to it, so cycles are unpacked even when the pending skip drops their
// output. Each count is checked against the rest of the block before any payload is read, which
// keeps both buffers in bounds.
MulcDecoder::Failure MulcDecoder::decodeChannelBlock (tovel::HybridSampleBuffer& destination, int channel, juce::InputStream& input)
{
    decodedInBlock = 0;
    auto* templateData = templateBuffer.getWritePointer (0);
    auto* workData = workBuffer.getWritePointer (0);

    while (decodedInBlock < constants::blockSize)
    {
        uint8_t head[3];

        if (input.read (head, 3) != 3)
            return Failure::truncated;

        // Three bytes open each cycle: a flag and width byte, then a little-endian word. In a
        // plain cycle the word is the sample count: 0x25 with 0x0400 means 1024 new template
        // values at 5 bits.
        const uint8_t header = head[0];
        const auto word = (uint16_t) (head[1] | (head[2] << 8));
        const int remaining = constants::blockSize - decodedInBlock;

        if ((header & constants::interpolatedFlags) == 0)
        {
            const int packerIndex = header & 0x1F;
            const int n = word;

            if (packerIndex > constants::maxPackerIndex)
                return Failure::badPackerIndex;

            if (n > remaining)
                return Failure::badCount;

            // The template flag and the width give four cases: new template values, silence,
            // differences added to the template, or the template repeated. The silent case leaves
            // the template as it was.
            const bool isTemplate = (header & constants::templateFlag) != 0;
            const auto* packer = compressors.get (packerIndex);

            if (isTemplate && packerIndex != 0)
            {
                if (auto f = readPayload (input, *packer, n, templateData); f != Failure::none)
                    return f;

                copyCycle (true, templateData, destination, channel, n);
            }
            else if (isTemplate)
            {
                copyCycle (false, nullptr, destination, channel, n);
            }
            else if (packerIndex != 0)
            {
                if (auto f = readPayload (input, *packer, n, workData); f != Failure::none)
                    return f;

                // The sum is formed in the work buffer, so the template stays unchanged for the
                // cycles after this one.
                addInt16 (workData, templateData, n);
                copyCycle (true, workData, destination, channel, n);
            }
            else
            {
                copyCycle (true, templateData, destination, channel, n);
            }

            decodedInBlock = (uint16_t) (decodedInBlock + n);
            continue;
        }

        // For interpolated cycles the word holds the length exponent in its low bits and the error
        // width from bit 8. Example: 0xC6 with 0x050A means 6-bit anchors, 5-bit errors and 1 <<
        // 10 = 1024 samples.
        const int anchorIndex = header & 0x1F;
        const int shift = word & 0x1F;
        const int errorIndex = (word >> 8) & 0x1F;

        if (anchorIndex > constants::maxPackerIndex || errorIndex > constants::maxPackerIndex)
            return Failure::badPackerIndex;

        // Below 4 samples there is no anchor pair to interpolate between.
        if (shift < 2 || shift > constants::maxInterpolationShift)
            return Failure::badInterpolationLength;

        const int length = 1 << shift;

        if (length > remaining)
            return Failure::badCount;

        // One anchor per four samples plus one for the very last sample: 1024 samples have 257
        // anchors and 767 errors.
        const int numAnchors = length / 4 + 1;

        if (auto f = readPayload (input, *compressors.get (anchorIndex), numAnchors, workData); f != Failure::none)
            return f;

        // The errors go behind the anchors (together exactly the cycle's length), so both are
        // read before the one pass that interpolates and corrects.
        const int16_t* errors = nullptr;

        if (errorIndex != 0)
        {
            auto* errorData = workData + numAnchors;

            if (auto f = readPayload (input, *compressors.get (errorIndex), length - numAnchors, errorData); f != Failure::none)
                return f;

            errors = errorData;
        }

        // The result is written to the template buffer, so an interpolated cycle also becomes the
        // template for later plain cycles.
        interpolateAnchors (workData, numAnchors, templateData, errors);

        copyCycle (true, templateData, destination, channel, length);
        decodedInBlock = (uint16_t) (decodedInBlock + length);
    }

    return Failure::none;
}

// Drops what precedes the requested start, then clips to the write limit. With a skip of 1500 and
// cycles of 1024, the first cycle is dropped whole, leaving 476; the second is written from its
// sample 476 on, 548 samples.
void MulcDecoder::copyCycle (bool isCopy, const int16_t* source, tovel::HybridSampleBuffer& destination, int channel, int n) noexcept
{
    auto& skip = pendingSkip[channel];
    int sourceOffset = 0;

    if (skip > 0)
    {
        if (n < skip)
        {
            skip -= n;
            return;
        }

        sourceOffset = (int) skip;
        n -= (int) skip;
        skip = 0;
    }

    const int count = std::min (n, writeLimit - writePosition[channel]);

    if (count <= 0)
        return;

    writeToDestination (isCopy, source != nullptr ? source + sourceOffset : nullptr, destination, channel, writePosition[channel], count);
    writePosition[channel] += count;
}

// Writes the values, or silence when isCopy is false or there is no source. A float destination
// needs its scaling here: versions up to 2 divide by 32767, later ones go through the map, which
// needs the chunk amounts set first. An integer destination takes the stored values unchanged,
// still multiplied by their amounts.
void MulcDecoder::writeToDestination (bool isCopy, const int16_t* source, tovel::HybridSampleBuffer& destination, int channel, int position, int n) noexcept
{
    if (destination.isFloatingPoint())
    {
        auto* out = destination.getFloatChannel (channel);

        if (out == nullptr || position + n > destination.getNumSamples())
            return;

        out += position;

        if (! isCopy || source == nullptr)
            juce::FloatVectorOperations::clear (out, n);
        else if (version <= 2)
            for (int i = 0; i < n; ++i)
                out[i] = (float) source[i] / constants::int16Scale;
        else
            destination.getChannelBuffer (channel).getMap().convertToFloat (out, source, position, n);

        return;
    }

    // A monoSource or one-channel destination has no separate right data to write.
    auto* out = static_cast<int16_t*> (destination.getWritePointer (channel, position));

    if (out == nullptr || position + n > destination.getChannelBuffer (channel).size())
        return;

    if (! isCopy || source == nullptr)
        clearInt16 (out, n);
    else
        std::copy (source, source + n, out);
}

// Cuts the region at chunk borders and joins neighbouring pieces with equal amounts. With offset 0
// and amounts 2, 2, 5 over 3000 samples, the result is 0 to 2048 and 2048 to 3000. When both sides
// share one map, only the left amount counts and the right is recorded as 0.
void MulcDecoder::rebuildRanges (tovel::HybridSampleBuffer& destination, int numSamples)
{
    const bool shared = destination.getNumChannels() < 2 || destination.isMonoSource();
    const auto& leftMap = destination.getChannelBuffer (0).getMap();
    const auto& rightMap = shared ? leftMap : destination.getChannelBuffer (1).getMap();

    // 0x80 is no amount a writer makes, so the first piece always opens a range.
    int previousLeft = 0x80, previousRight = 0x80;
    int current = -1;
    int position = 0;

    while (position < numSamples)
    {
        const int chunk = (position + leftMap.getOffset()) / constants::chunkSize;
        // The offset is the distance from the first chunk's start to destination sample 0. With an
        // offset of 904 the first piece ends at 1024 - 904 = 120, and later ones are 1024 long.
        const int pieceEnd = std::min (numSamples, (chunk + 1) * constants::chunkSize - leftMap.getOffset());
        const int leftAmount = leftMap.getAmountForSample (position);
        const int rightAmount = rightMap.getAmountForSample (position);

        if (current < 0 || leftAmount != previousLeft || (! shared && rightAmount != previousRight))
        {
            tovel::HybridSampleBuffer::NormalisationRange range { (uint8_t) leftAmount, (uint8_t) (shared ? 0 : rightAmount), position, pieceEnd };
            current = destination.addNormalisationRange (range, true);
        }
        else
        {
            auto& r = destination.getNormalisationRange (current);
            r.end = std::max (r.end, pieceEnd);
        }

        previousLeft = leftAmount;
        previousRight = rightAmount;
        position = pieceEnd;
    }

    destination.removeEmptyNormalisationRanges();
}

} // namespace mulc
