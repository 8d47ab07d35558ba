#include "MulcMonolithInfo.h"

#include "tools/FileTools.h"

namespace tovel
{

MulcMonolithInfo::MulcMonolithInfo (const juce::Array<juce::File>& monolithFiles)
{
    if (! monolithFiles.isEmpty())
        id = monolithFiles.getFirst().getFileNameWithoutExtension().replaceCharacter ('_', '/');

    for (int i = 0; i < juce::jmin (maxNumFiles, monolithFiles.size()); ++i)
    {
        const auto& f = monolithFiles.getReference (i);
        files.add (f);
        sampleInfos.add (new juce::Array<SampleInfo>());

        mulc::TovelLosslessAudioFormatReader* reader = nullptr;

        // A FIFO or a device named by a sample map would block or never end: neither is read nor mapped.
        const bool regular = isRegularFile (f);

        if (auto stream = regular ? openRegularFile (f) : nullptr)
            reader = new mulc::TovelLosslessAudioFormatReader (stream.release());

        readers.add (reader);
        monoFlags[i] = reader != nullptr && reader->numChannels == 1;

        auto* mapped = regular ? dynamic_cast<mulc::MulcMemoryMappedAudioFormatReader*> (format.createMemoryMappedReader (f)) : nullptr;

        if (mapped != nullptr)
        {
            // 16-bit output: what the reader declares is what it hands over (toolkit integers),
            // so a float read through a sample's sub-section converts the right data.
            mapped->mapSectionOfFile ({ 0, mapped->lengthInSamples });
            mapped->getReaderState().setFloatOutput (false);
            mapped->bitsPerSample = 16;
            mapped->usesFloatingPointData = false;

            if (mapped->getMappedSection().isEmpty())
            {
                delete mapped;
                mapped = nullptr;
            }
        }

        memoryReaders.add (mapped);
    }
}

MulcMonolithInfo::~MulcMonolithInfo()
{
    memoryReaders.clear();
    readers.clear();
    files.clear();
    sampleInfos.clear();
}

void MulcMonolithInfo::releaseResidentPages() noexcept
{
    for (auto* mapped : memoryReaders)
        if (mapped != nullptr)
            mapped->releaseResidentPages();
}

void MulcMonolithInfo::addSampleInfo (int fileIndex, const SampleInfo& info)
{
    if (auto* list = sampleInfos[fileIndex])
        list->add (info);
}

int MulcMonolithInfo::getNumSampleInfos (int fileIndex) const noexcept
{
    if (auto* list = sampleInfos[fileIndex])
        return list->size();

    return 0;
}

const MulcMonolithInfo::SampleInfo& MulcMonolithInfo::getSampleInfo (int fileIndex, int sampleIndex) const
{
    return sampleInfos[fileIndex]->getReference (sampleIndex);
}

} // namespace tovel
