/*
 * Encodes float audio into a temporary store and assembles the finished file at the end. The
 * header comes first in the file but needs the block count and offsets, which are known only after
 * the last write, so the encoded data waits in memory or in a temporary file. Each write adds
 * blocks and marks the file as pending; flush then writes the header, copies the data and closes
 * the writer for good. A helper reads source audio in the scale the encoder expects.
 */
#include "TovelLosslessAudioFormatWriter.h"

#include "FileHeader.h"
#include "MulcConstants.h"

namespace mulc
{

TovelLosslessAudioFormatWriter::TovelLosslessAudioFormatWriter (juce::OutputStream* out, double rate, unsigned int channels,
                                                                uint32_t* table, int capacity, const juce::String& mode,
                                                                RandomSource source)
    : AudioFormatWriter (out, "MULC", rate, channels, 16),
      blockOffsetTable (table),
      tableCapacity (capacity),
      encoder (MulcEncoder::CompressorOptions::getPreset()),
      encodeMode (mode),
      options (MulcEncoder::CompressorOptions::getPreset()),
      randomSource (std::move (source)),
      outputStart (out != nullptr ? out->getPosition() : 0)
{
    // Makes JUCE hand float data to write(), although the declared depth is 16 bits.
    usesFloatingPointData = true;
    encoder.setRandomSource (randomSource);

    auto memory = std::make_unique<juce::MemoryOutputStream> (256);
    // A non-owning alias that is valid only while tempData holds this stream; whoever replaces or
    // resets tempData must clear it too.
    memoryData = memory.get();
    tempData = std::move (memory);
}

bool TovelLosslessAudioFormatWriter::useTemporaryFile (const juce::File& nextTo)
{
    // Swapping the store after a write would drop blocks that the encoder and the offset table
    // already count.
    if (closed || tempData == nullptr || tempData->getPosition() > 0)
        return false;

    auto file = nextTo == juce::File() ? std::make_unique<juce::TemporaryFile> (".mulctmp") : std::make_unique<juce::TemporaryFile> (nextTo);
    auto stream = std::make_unique<juce::FileOutputStream> (file->getFile());

    if (stream->failedToOpen())
        return false;

    tempData = std::move (stream);
    memoryData = nullptr;
    tempFile = std::move (file);
    return true;
}

TovelLosslessAudioFormatWriter::~TovelLosslessAudioFormatWriter()
{
    // The result is lost here, so callers who need to know about a failed output must call flush()
    // themselves first. A writer that never got a write() is already finalised and outputs
    // nothing, not even a header.
    flush();
}

void TovelLosslessAudioFormatWriter::setOptions (const MulcEncoder::CompressorOptions& newOptions)
{
    options = newOptions;
    options.useCompression = true; // this writer always encodes
    encoder.setOptions (options);
}

bool TovelLosslessAudioFormatWriter::write (const int** samplesToWrite, int numSamples)
{
    // A finished file has its header; blocks added now would be lost or corrupt it.
    if (closed || samplesToWrite == nullptr || samplesToWrite[0] == nullptr)
        return false;

    // Set before encoding, so a write that fails still leaves the file pending and the blocks
    // stored so far are written by flush().
    finalised = false;

    const auto* left = reinterpret_cast<const float*> (samplesToWrite[0]);
    const float* right = nullptr;

    // A stereo writer given only one channel encodes it on both sides; for a mono writer right
    // stays null.
    if (numChannels > 1)
        right = samplesToWrite[1] != nullptr ? reinterpret_cast<const float*> (samplesToWrite[1]) : left;

    const bool ok = encoder.compress (left, right, numSamples, *tempData, blockOffsetTable, tableCapacity);
    tempSizeAfterLastWrite = tempData->getPosition();
    return ok;
}

bool TovelLosslessAudioFormatWriter::flush()
{
    if (finalised)
        return true;

    if (output == nullptr || tempData == nullptr)
        return false;

    // A retry after a failed flush starts the file over instead of appending a second header.
    if (output->getPosition() != outputStart && ! output->setPosition (outputStart))
        return false;

    FileHeader header;
    header.version = constants::currentVersion;
    // The flag takes the top bit and the value the low four; the defaults, false and 0, give 0.
    header.flagA = (uint8_t) ((headerFlag ? 0x80 : 0) | (headerValue & 0x0F));
    header.flagB = FileHeader::createFlagByteB ((int) numChannels, sampleRate, (int) bitsPerSample, headerOrValue);
    header.numBlocks = encoder.getNumBlocks();
    // The limit keeps the copy inside the table even if the block count were larger than its
    // capacity.
    header.blockOffsets.assign (blockOffsetTable, blockOffsetTable + std::min<int64_t> (header.numBlocks, tableCapacity));

    if (! header.write (*output, randomSource))
        return false;

    if (memoryData != nullptr)
    {
        if (memoryData->getDataSize() > 0 && ! output->write (memoryData->getData(), memoryData->getDataSize()))
            return false;
    }
    else
    {
        // Pushes buffered bytes to disk, because the copy below reads the file through a second
        // stream.
        tempData->flush();
        juce::FileInputStream in (tempFile->getFile());
        const auto size = tempData->getPosition();

        // A short copy counts as failure. The temporary data is still held at this point, so a
        // later flush can repeat the whole output.
        if (in.failedToOpen() || output->writeFromInputStream (in, size) != size)
            return false;
    }

    output->flush();
    finalised = true;
    closed = true;
    // The stream goes before the TemporaryFile, whose destructor deletes the file and needs it
    // closed.
    tempData.reset();
    memoryData = nullptr;
    tempFile.reset();
    return true;
}

int readForLosslessWriting (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int destStart,
                            juce::int64 start, int numSamples)
{
    const int numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return 0;

    // Sources that are float or not 16-bit return 0 here without being checked for out-of-range
    // values.
    if (reader.usesFloatingPointData || reader.bitsPerSample != 16)
    {
        reader.read (&buffer, destStart, numSamples, start, true, true);
        return 0;
    }

    // The toolkit hands integer formats over as 32-bit values with the sample in the top bits.
    std::vector<int> ints ((size_t) numSamples * (size_t) numChannels);
    // One entry more than there are channels, so the list ends in a null pointer as JUCE's channel
    // arrays do.
    std::vector<int*> channels ((size_t) numChannels + 1, nullptr);

    for (int c = 0; c < numChannels; ++c)
        channels[(size_t) c] = ints.data() + (size_t) c * (size_t) numSamples;

    reader.read (channels.data(), numChannels, start, numSamples, true);

    int numOutOfRange = 0;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* dest = buffer.getWritePointer (c, destStart);
        // Channels filled with copies are not counted, so one -32768 in a mono source counts once
        // even in a stereo buffer.
        const bool fromSource = c < (int) reader.numChannels;

        for (int i = 0; i < numSamples; ++i)
        {
            // The shift brings the sample back with its sign: 0xC0000000 becomes -16384, which is
            // then divided by 32767.
            const int v = channels[(size_t) c][i] >> 16;

            if (v == -32768 && fromSource)
                ++numOutOfRange;

            dest[i] = (float) v / constants::int16Scale;
        }
    }

    return numOutOfRange;
}

} // namespace mulc
