#include "FileHeader.h"

#include "MulcConstants.h"

#include <algorithm>

namespace mulc
{

uint32_t createCheckWordFrom (uint16_t r) noexcept
{
    const uint32_t product = (uint32_t) (r >> 8) * (uint32_t) (r & 0xFF);
    return (product << 16) | r;
}

uint32_t createCheckWord (const RandomSource& randomSource)
{
    uint32_t raw = 0;

    if (randomSource)
        raw = randomSource();
    else
        raw = (uint32_t) juce::Random().nextInt();

    return createCheckWordFrom ((uint16_t) (2 + raw % 65533u));
}

bool isValidCheckWord (uint32_t word) noexcept
{
    if (word == 0)
        return false;

    const uint32_t product = (word & 0xFF) * ((word >> 8) & 0xFF);
    return (word >> 16) == product;
}

void FileHeader::read (juce::InputStream& input)
{
    checkWord = 0;
    flagA = flagB = 0;
    numBlocks = 0;
    blockOffsets.clear();
    valid = false;

    version = (uint8_t) input.readByte();

    if (version < 2)
    {
        valid = true;
        headerSize = input.getPosition();
        return;
    }

    checkWord = (uint32_t) input.readInt();

    if (! isValidCheckWord (checkWord))
    {
        headerSize = input.getPosition();
        return;
    }

    flagA = (uint8_t) input.readByte();
    flagB = (uint8_t) input.readByte();
    const auto claimedBlocks = (uint32_t) input.readInt();

    // A table longer than the stream (or than any writer makes) is garbage; reading it would
    // only allocate without bound.
    const auto remaining = input.getNumBytesRemaining();

    if (claimedBlocks > (uint32_t) constants::maxNumBlocks || (remaining >= 0 && (int64_t) claimedBlocks * 4 > remaining))
    {
        headerSize = input.getPosition();
        flagA = flagB = 0;
        return;
    }

    // Writers make mono and stereo files only; a claim of more channels would only make readers
    // size buffers for data that is not there.
    const int claimedChannels = (flagB >> 2) & 0x0F;

    if (claimedChannels < 1 || claimedChannels > 2)
    {
        headerSize = input.getPosition();
        flagA = flagB = 0;
        return;
    }

    blockOffsets.resize (claimedBlocks);

    // One read for the whole table: a large monolith's table holds thousands of entries, and a
    // stream call per entry made it a noticeable part of a sample map's load.
    const auto tableBytes = (int) claimedBlocks * 4;
    const auto got = tableBytes > 0 ? input.read (blockOffsets.data(), tableBytes) : 0;

    if (got < tableBytes)
        std::fill (blockOffsets.begin() + std::max (0, got) / 4, blockOffsets.end(), 0u);

    for (auto& entry : blockOffsets)
        entry = juce::ByteOrder::swapIfBigEndian (entry);

    // The length is believed only as far as the bytes can hold it: every channel block starts
    // with a head of 4 bytes (8 with normalisation amounts).
    const auto dataBytes = input.getNumBytesRemaining();
    const int64_t minBlockBytes = (int64_t) claimedChannels * (hasNormalisation() ? 8 : 4);

    numBlocks = dataBytes >= 0 ? (uint32_t) std::min<int64_t> (claimedBlocks, dataBytes / minBlockBytes) : claimedBlocks;
    headerSize = input.getPosition();
    valid = true;
}

bool FileHeader::write (juce::OutputStream& output, const RandomSource& randomSource) const
{
    if (! output.writeByte ((char) version))
        return false;

    if (version < 2)
        return true;

    if (! output.writeInt ((int) createCheckWord (randomSource)))
        return false;

    if (! output.writeByte ((char) flagA) || ! output.writeByte ((char) flagB))
        return false;

    if (! output.writeInt ((int) numBlocks))
        return false;

    for (uint32_t i = 0; i < numBlocks; ++i)
    {
        const uint32_t entry = i < blockOffsets.size() ? blockOffsets[i] : 0;

        if (! output.writeInt ((int) entry))
            return false;
    }

    return true;
}

int64_t FileHeader::getOffsetForReadIndex (int64_t sampleIndex, bool addHeaderSize) const noexcept
{
    const auto blockIndex = sampleIndex >> constants::blockShift;

    if (blockIndex < 0 || blockIndex >= (int64_t) numBlocks || blockIndex >= (int64_t) blockOffsets.size())
        return 0;

    return (int64_t) blockOffsets[(size_t) blockIndex] + (addHeaderSize ? headerSize : 0);
}

int FileHeader::getNumChannels() const noexcept
{
    if (version == 0)
        return 2;

    if (version == 1)
        return 1;

    return valid ? (flagB >> 2) & 0x0F : 0;
}

int FileHeader::getSampleRate() const noexcept
{
    if (isHeaderless())
        return 44100;

    return constants::headerSampleRates[(flagB >> 6) & 3];
}

int FileHeader::getBitsPerSample() const noexcept
{
    return (! isHeaderless() && (flagB & 2) != 0) ? 24 : 16;
}

uint8_t FileHeader::createFlagByteB (int numChannels, double sampleRate, int bitsPerSample, uint8_t orValue) noexcept
{
    int rateIndex = 0;

    for (int i = 0; i < 4; ++i)
        if ((int) sampleRate == constants::headerSampleRates[i] && sampleRate == (double) constants::headerSampleRates[i])
            rateIndex = i;

    return (uint8_t) (((numChannels & 15) << 2) | orValue | (rateIndex << 6) | (bitsPerSample == 24 ? 2 : 0));
}

} // namespace mulc
