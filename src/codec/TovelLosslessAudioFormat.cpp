/*
 * Describes mulc to JUCE's audio-format framework and builds the readers and writers that do the
 * codec work. A stream is wrapped directly, whereas mapping a file first opens it with a temporary
 * stream reader to learn where the sample data starts and how it is laid out. Writers borrow one
 * block offset table held by the format object, which must therefore outlive them.
 */
#include "TovelLosslessAudioFormat.h"

#include "MulcConstants.h"
#include "MulcMemoryMappedAudioFormatReader.h"
#include "TovelLosslessAudioFormatReader.h"
#include "TovelLosslessAudioFormatWriter.h"

namespace mulc
{

namespace
{
const char* const mulcFormatName = "MULC";
// The closing nullptr is the end marker StringArray looks for, so new entries go before it.
const char* const extensions[] = { ".mulc", ".ch1", ".ch2", ".ch3", ".ch4", ".ch5", nullptr };
} // namespace

TovelLosslessAudioFormat::TovelLosslessAudioFormat()
    : AudioFormat (mulcFormatName, juce::StringArray (extensions))
{
}

TovelLosslessAudioFormat::~TovelLosslessAudioFormat() = default;

bool TovelLosslessAudioFormat::canHandleFile (const juce::File& fileToTest)
{
    const auto extension = fileToTest.getFileExtension();
    return extension == ".mulc" || extension.contains ("ch");
}

juce::Array<int> TovelLosslessAudioFormat::getPossibleSampleRates()
{
    return { 11025, 22050, 32000, 44100, 48000, 88200, 96000 };
}

juce::Array<int> TovelLosslessAudioFormat::getPossibleBitDepths()
{
    return { 16 };
}

juce::StringArray TovelLosslessAudioFormat::getQualityOptions()
{
    return { "EncodeMode" };
}

juce::AudioFormatReader* TovelLosslessAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool)
{
    if (sourceStream == nullptr)
        return nullptr;

    return new TovelLosslessAudioFormatReader (sourceStream);
}

juce::MemoryMappedAudioFormatReader* TovelLosslessAudioFormat::createMemoryMappedReader (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return nullptr;

    // Ownership passes on here: the overload deletes the stream on failure and otherwise gives it
    // to its temporary reader.
    return createMemoryMappedReader (stream.release());
}

juce::MemoryMappedAudioFormatReader* TovelLosslessAudioFormat::createMemoryMappedReader (juce::FileInputStream* fin)
{
    if (fin == nullptr)
        return nullptr;

    if (! fin->openedOk())
    {
        delete fin;
        return nullptr;
    }

    // The temporary reader learns the properties and deletes the stream with itself.
    TovelLosslessAudioFormatReader details (fin);
    // This File belongs to the stream, which details keeps alive until the method returns, so the
    // reference must not be kept longer.
    const auto& file = fin->getFile();
    const auto fileSize = file.getSize();

    const bool headerless = details.getReaderState().isHeaderless();
    // Without a valid header the channel count is 0; the minimum of 1 keeps the frame size at 2
    // bytes instead of 0. Stereo gives 4.
    const int frameBytes = 2 * (int) std::max (1u, details.numChannels);
    // Headerless samples start after a single leading byte, so a 4001-byte file holds 4000 bytes
    // of data.
    const juce::int64 dataStart = headerless ? 1 : details.getReaderState().getHeader().headerSize;
    const juce::int64 dataLength = std::max<juce::int64> (0, fileSize - dataStart);

    return new MulcMemoryMappedAudioFormatReader (file, details, dataStart, dataLength, frameBytes);
}

juce::AudioFormatWriter* TovelLosslessAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                                                    unsigned int numberOfChannels, int,
                                                                    const juce::StringPairArray& metadataValues, int)
{
    // Nothing has taken the stream yet, so a null result leaves it with the caller.
    if (streamToWriteTo == nullptr || numberOfChannels < 1 || numberOfChannels > 2)
        return nullptr;

    const auto encodeMode = metadataValues.getValue ("EncodeMode", "Diff");

    if (blockOffsetTable == nullptr)
        blockOffsetTable.calloc ((size_t) constants::maxNumBlocks);

    return new TovelLosslessAudioFormatWriter (streamToWriteTo, sampleRateToUse, numberOfChannels, blockOffsetTable.get(),
                                               constants::maxNumBlocks, encodeMode, randomSource);
}

} // namespace mulc
