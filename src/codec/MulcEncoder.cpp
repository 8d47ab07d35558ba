/*
 * Turns float audio into blocks of 4096 samples per channel, noting each block's byte offset in
 * the caller's table. Every channel block is converted to normalised 16-bit values, then written
 * as four amounts, a check word and packed cycles. Cycles are built in a staging stream first, so
 * their total size is known before any of them reaches the output. The byte counter is kept by
 * hand and must grow with each write to the output, because the next table entry is taken from it.
 */
#include "MulcEncoder.h"

#include "CodecFunctions.h"
#include "MulcConstants.h"

namespace mulc
{

namespace
{
// An interpolated cycle header stores the length as an exponent, so other lengths cannot be
// written. 1024 & 1023 is 0 and passes; 1000 & 999 is 992 and fails.
bool isPowerOfTwoCycle (int length) noexcept
{
    return length >= 8 && length <= constants::blockSize && (length & (length - 1)) == 0;
}

int log2OfPowerOfTwo (int value) noexcept
{
    int shift = 0;

    while ((1 << shift) < value)
        ++shift;

    return shift;
}
} // namespace

MulcEncoder::MulcEncoder (const CompressorOptions& o)
    : options (o)
{
    // The largest payload is 4096 raw values; a little slack for the packers' padding.
    packBufferSize = constants::readBufferBytes + 16;
    packBuffer.calloc ((size_t) packBufferSize);
}

// Call before the first compress() when a header or earlier blocks precede the data; the offsets
// written to the table count from this byte position.
void MulcEncoder::setStartPosition (uint64_t bytesAlreadyWritten, uint32_t blocksAlreadyWritten) noexcept
{
    byteCounter = bytesAlreadyWritten;
    blockCount = blocksAlreadyWritten;
}

// Called once per block before its first byte is written, so a stereo pair has one entry, pointing
// at the left block. The right block is reached by decoding the left.
bool MulcEncoder::startBlock (uint32_t* blockOffsetTable, int tableCapacity) noexcept
{
    // A wrapped offset or an entry past the table would make every later block unreachable.
    if (blockOffsetTable == nullptr || (int64_t) blockCount >= (int64_t) tableCapacity || byteCounter > 0xFFFFFFFFull)
        return false;

    blockOffsetTable[blockCount++] = (uint32_t) byteCounter;
    return true;
}

// Channels past the second are ignored, and the count is cut to the buffer's size.
bool MulcEncoder::compress (const juce::AudioBuffer<float>& buffer, int numSamples, juce::OutputStream& data,
                            uint32_t* blockOffsetTable, int tableCapacity)
{
    if (buffer.getNumChannels() < 1)
        return false;

    numSamples = std::min (numSamples, buffer.getNumSamples());
    const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;
    return compress (buffer.getReadPointer (0), right, numSamples, data, blockOffsetTable, tableCapacity);
}

// Splits the input into whole blocks and at most one padded block: 10000 samples give two whole
// blocks and one with 1808. A reader counts every block as 4096 samples, so in a series of calls
// only the last may have a length that is not a multiple of 4096. On false, bytes and table
// entries already written remain.
bool MulcEncoder::compress (const float* left, const float* right, int numSamples, juce::OutputStream& data,
                            uint32_t* blockOffsetTable, int tableCapacity)
{
    if (left == nullptr || numSamples < 0)
        return false;

    positionInBuffer = 0;

    while (numSamples - positionInBuffer >= constants::blockSize)
    {
        if (! startBlock (blockOffsetTable, tableCapacity))
            return false;

        if (! encodeBlock (left + positionInBuffer, data))
            return false;

        if (right != nullptr && ! encodeBlock (right + positionInBuffer, data))
            return false;

        positionInBuffer += constants::blockSize;
    }

    const int remaining = numSamples - positionInBuffer;

    if (remaining > 0)
    {
        if (! startBlock (blockOffsetTable, tableCapacity))
            return false;

        if (! encodeLastBlock (left + positionInBuffer, remaining, data))
            return false;

        if (right != nullptr && ! encodeLastBlock (right + positionInBuffer, remaining, data))
            return false;

        positionInBuffer += remaining;
    }

    return true;
}

bool MulcEncoder::writeCheckWord (juce::OutputStream& data)
{
    byteCounter += 4;
    return data.writeInt ((int) createCheckWord (randomSource));
}

// Cycles written to the staging stream do not touch the byte counter; they are counted here, when
// they go to the real output.
bool MulcEncoder::appendStaged (juce::OutputStream& data)
{
    const auto size = staging.getDataSize();
    byteCounter += size;
    return size == 0 || data.write (staging.getData(), size);
}

// Writes one full channel block. Each cycle is stored plain or interpolated, whichever is
// estimated smaller, and the whole set gives way to a single raw cycle when it exceeds 8192 bytes.
bool MulcEncoder::encodeBlock (const float* samples, juce::OutputStream& data)
{
    positionInBlock = 0;
    convertToNormalisedInt16Buffer (samples, constants::blockSize, workBuffer,
                                    options.normalisationMode, options.normalisationThreshold);

    byteCounter += constants::chunksPerBlock;

    if (! workBuffer.getMap().writeAmounts (data))
        return false;

    const int16_t* block = workBuffer.getReadPointer (0);
    const int cycle = juce::jlimit (1, constants::blockSize, (int) options.cycleLength);

    staging.reset();

    // Blocks that need no more bits than the threshold skip the interpolation estimate altogether.
    const bool plainOnly = (uint32_t) getBitsNeeded (block, constants::blockSize) <= options.bitThreshold;
    const bool mayInterpolate = ! plainOnly && options.useInterpolation && isPowerOfTwoCycle (cycle);

    // A cycle length that does not divide 4096 leaves a shorter last cycle: with 1000, four full
    // cycles and one of 96.
    for (int start = 0; start < constants::blockSize; start += cycle)
    {
        const int length = std::min (cycle, constants::blockSize - start);
        bool interpolate = false;

        if (mayInterpolate && length == cycle)
        {
            const auto estimate = getInterpolationEstimate (block + start, length);
            // On a tie the plain form is used.
            interpolate = estimate.first < estimate.second;
        }

        const bool ok = interpolate ? encodeInterpolatedCycle (block + start, length, staging)
                                    : encodeCycle (block + start, length, staging);

        if (! ok)
            return false;

        positionInBlock = start + length;
    }

    // The check word stands before the cycles in the file, although they have already been encoded
    // into staging.
    if (! writeCheckWord (data))
        return false;

    if (staging.getDataSize() <= (size_t) constants::readBufferBytes)
        return appendStaged (data);

    // Noise-like blocks: packed cycles would be larger than the samples themselves.
    staging.reset();

    // One cycle for the block needs one header. Four 16-bit cycles of 1024 take 4 * (3 + 2048) =
    // 8204 bytes, the raw cycle 3 + 8192 = 8195.
    if (! writeCycleHeader (staging, constants::rawCycleHeader, (uint16_t) constants::blockSize))
        return false;

    compressors.get (16)->compress (packBuffer, block, constants::blockSize);

    if (! staging.write (packBuffer, (size_t) constants::readBufferBytes))
        return false;

    return appendStaged (data);
}

// Writes a partial block: plain cycles for the r real samples, then one zero-width template cycle
// that decodes to silence without a payload. With r = 1500 and cycles of 1024, the counts are
// 1024, 476 and 2596, which add up to 4096 as the decoder requires.
bool MulcEncoder::encodeLastBlock (const float* samples, int r, juce::OutputStream& data)
{
    // Keeping r below 4096 leaves at least one sample for the closing silent cycle.
    r = juce::jlimit (0, constants::blockSize - 1, r);
    positionInBlock = 0;

    convertToNormalisedInt16Buffer (samples, r, workBuffer, options.normalisationMode, options.normalisationThreshold);
    workBuffer.clear (r, constants::blockSize - r);

    byteCounter += constants::chunksPerBlock;

    if (! workBuffer.getMap().writeAmounts (data))
        return false;

    if (! writeCheckWord (data))
        return false;

    staging.reset();
    const int16_t* block = workBuffer.getReadPointer (0);
    const int cycle = juce::jlimit (1, constants::blockSize, (int) options.cycleLength);

    for (int start = 0; start < r; start += cycle)
        if (! encodeCycle (block + start, std::min (cycle, r - start), staging))
            return false;

    if (! writeCycleHeader (staging, constants::templateFlag, (uint16_t) (constants::blockSize - r)))
        return false;

    positionInBlock = constants::blockSize;
    return appendStaged (data);
}

// Writes a self-contained plain cycle. The template flag is always set, so the decoder takes the
// values as they are and does not add its previous template. When the packer needs no bytes, the
// header alone is the cycle.
bool MulcEncoder::encodeCycle (const int16_t* values, int n, juce::OutputStream& out)
{
    if (n <= 0)
        return true;

    jassert (n <= constants::blockSize);
    const auto& packer = compressors.getSuitableCompressor (values, n);

    if (! writeCycleHeader (out, (uint8_t) (packer.getBitWidth() | constants::templateFlag), (uint16_t) n))
        return false;

    const int numBytes = packer.getByteAmount (n);

    if (numBytes <= 0)
        return true;

    // Padding bytes past the packed data must be zeros, so the packer writes into a cleared block.
    std::fill (packBuffer.get(), packBuffer.get() + numBytes, uint8_t (0));
    packer.compress (packBuffer, values, n);
    return out.write (packBuffer, (size_t) numBytes);
}

// Stores every fourth sample and the last one as anchors, and the rest as errors against the curve
// between them. For P = 1024 that is 257 anchors and 255 * 3 + 2 = 767 errors.
bool MulcEncoder::encodeInterpolatedCycle (const int16_t* values, int P, juce::OutputStream& out)
{
    jassert (isPowerOfTwoCycle (P));

    const int numAnchors = P / 4 + 1;
    const int numErrors = P - P / 4 - 1;

    // The template buffer is free while encoding; it takes the cycle rebuilt from the anchors.
    int16_t* rebuilt = templateBuffer.getWritePointer (0);
    int16_t anchorStore[constants::blockSize / 4 + 1];

    for (int k = 0; k < P / 4; ++k)
        anchorStore[k] = values[4 * k];

    anchorStore[P / 4] = values[P - 1];

    // The decoder calls the same function on the same anchors, so the errors measured here restore
    // the exact samples. A change to its rounding would break existing files.
    interpolateAnchors (anchorStore, numAnchors, rebuilt);

    // Errors in packing order: three per group of four, two in the last group.
    int16_t errors[constants::blockSize];
    int e = 0;

    for (int g = 0; g < P / 4; ++g)
    {
        const int last = (g == P / 4 - 1) ? 2 : 3;

        for (int j = 1; j <= last; ++j)
        {
            const int i = 4 * g + j;
            // The difference wraps at 16 bits and still determines the sample: 30000 against
            // -30000 gives 60000, stored as -5536, and 30000 + 5536 wraps back to -30000.
            errors[e++] = (int16_t) (uint16_t) ((uint16_t) rebuilt[i] - (uint16_t) values[i]);
        }
    }

    jassert (e == numErrors);

    const auto& anchorPacker = compressors.getSuitableCompressor (anchorStore, numAnchors);
    const auto& errorPacker = compressors.getSuitableCompressor (errors, numErrors);

    // Error width above, length exponent below: 5-bit errors and P = 1024 give 0x050A. The
    // exponent is at most 12, so four bits hold it.
    const auto word = (uint16_t) ((errorPacker.getBitWidth() << 8) | (log2OfPowerOfTwo (P) & 0x0F));

    if (! writeCycleHeader (out, (uint8_t) (anchorPacker.getBitWidth() | constants::interpolatedFlags), word))
        return false;

    const int anchorBytes = anchorPacker.getByteAmount (numAnchors);

    if (anchorBytes > 0)
    {
        // Anchors and errors share the pack buffer, so the anchors must be written out before the
        // errors are packed. The decoder expects them in this order.
        std::fill (packBuffer.get(), packBuffer.get() + anchorBytes, uint8_t (0));
        anchorPacker.compress (packBuffer, anchorStore, numAnchors);

        if (! out.write (packBuffer, (size_t) anchorBytes))
            return false;
    }

    const int errorBytes = errorPacker.getByteAmount (numErrors);

    if (errorBytes > 0)
    {
        std::fill (packBuffer.get(), packBuffer.get() + errorBytes, uint8_t (0));
        errorPacker.compress (packBuffer, errors, numErrors);

        if (! out.write (packBuffer, (size_t) errorBytes))
            return false;
    }

    return true;
}

// Returns the estimated payload bytes as interpolated, then plain. The rough curve may round
// differently from the real one, which can sway the choice of form but not the decoded samples.
// With 12-bit values and 5-bit differences at P = 1024, it is about 386 + 480 bytes against 1536.
std::pair<int, int> MulcEncoder::getInterpolationEstimate (const int16_t* values, int P) noexcept
{
    const int J = getBitsNeeded (values, P);

    // The rough interpolation: every term divided on its own, as the format's encoder always did.
    int16_t differences[constants::blockSize];

    // Anchor positions keep this zero, so they do not widen the bit count taken over all P
    // differences.
    for (int i = 0; i < P; ++i)
        differences[i] = 0;

    for (int g = 0; 4 * g < P - 4; ++g)
    {
        const int a = values[4 * g];
        const int b = values[4 * g + 4];
        // Weights of 3:1, 1:1 and 1:3 between neighbouring anchors: 100 and 200 give 125, 150 and
        // 175.
        const auto rough1 = (int16_t) (b / 4 + (3 * a) / 4);
        const auto rough2 = (int16_t) (a / 2 + b / 2);
        const auto rough3 = (int16_t) (a / 4 + (3 * b) / 4);
        differences[4 * g + 1] = (int16_t) (rough1 - values[4 * g + 1]);
        differences[4 * g + 2] = (int16_t) (rough2 - values[4 * g + 2]);
        differences[4 * g + 3] = (int16_t) (rough3 - values[4 * g + 3]);
    }

    {
        // The last group ends at sample P - 1, three steps from its first anchor instead of four,
        // so its two inner samples are weighted in thirds.
        const int a = values[P - 4];
        const int b = values[P - 1];
        const auto rough1 = (int16_t) ((2 * a) / 3 + b / 3);
        const auto rough2 = (int16_t) ((2 * b) / 3 + a / 3);
        differences[P - 3] = (int16_t) (rough1 - values[P - 3]);
        differences[P - 2] = (int16_t) (rough2 - values[P - 2]);
    }

    const int R = getBitsNeeded (differences, P);
    // The anchors are costed at the width of the whole cycle, J, since they are samples of it. The
    // counts equal P / 4 + 1 anchors and the remaining errors.
    const int interpolated = compressors.getByteAmount (J, (P - 4) / 4 + 2) + compressors.getByteAmount (R, 3 * (P - 4) / 4 + 2);
    const int plain = compressors.getByteAmount (J, P);
    return { interpolated, plain };
}

} // namespace mulc
