// mulc files (monoliths) through the stream reader and through the memory-mapped and sub-section
// readers, as float and as 16-bit data.
#include "FuzzSupport.h"
#include "codec/HybridSampleBuffer.h"
#include "codec/MulcMemoryMappedAudioFormatReader.h"
#include "codec/MulcSubSectionReader.h"
#include "codec/TovelLosslessAudioFormat.h"
#include "codec/TovelLosslessAudioFormatReader.h"
#include "support/sampler/MonolithWriter.h"

using namespace velmora;

namespace
{
// The length comes from the input, so readAll stops at 65536 samples, which is 16 blocks of 4096.
constexpr int maxSamplesRead = 1 << 16;

// Samples 0, 3, 6 and so on hold noise alone, at most 0.005 either way; the others add a sine of
// 0.5, twice as fast on the second channel. The fixed seed repeats the same take on each run.
juce::AudioBuffer<float> makeTake (int numChannels, int numSamples, int seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    juce::Random r (seed);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (i % 3 == 0 ? 0.0f : 0.5f * std::sin ((float) i * 0.01f * (float) (c + 1))) + 0.01f * (r.nextFloat() - 0.5f));

    return b;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    std::vector<juce::MemoryBlock> seeds;

    for (int channels : { 1, 2 })
    {
        juce::MemoryBlock bytes;
        {
            test::MonolithWriter writer (bytes, channels);
            writer.add (makeTake (channels, 3000, 1));
            writer.add (makeTake (channels, 1000, 2));
            writer.finish();
        }
        seeds.push_back (bytes);
    }

    return seeds;
}

void readAll (juce::AudioFormatReader& reader)
{
    // Clamped before the cast to int: a negative length gives 0 and skips the loop, and 10000
    // gives reads of 4096, 4096 and 1808.
    const int length = (int) juce::jlimit<juce::int64> (0, maxSamplesRead, reader.lengthInSamples);
    juce::AudioBuffer<float> buffer (2, 4096);

    for (int start = 0; start < length; start += 4096)
        reader.read (&buffer, 0, juce::jmin (4096, length - start), start, true, true);

    // A read across the end and one far beyond it.
    reader.read (&buffer, 0, 4096, juce::jmax<juce::int64> (0, reader.lengthInSamples - 100), true, true);
    reader.read (&buffer, 0, 16, reader.lengthInSamples + 1000000, true, true);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The stream reader, float output.
    {
        // The reader owns the stream, which points at data without copying it; both end with this
        // block.
        mulc::TovelLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, size, false));
        readAll (reader);

        tovel::HybridSampleBuffer int16 (false, 2, 4096);
        // The buffer has two channels, so the input's count is held to 1 or 2: 8 becomes 2, and 0
        // becomes 1.
        reader.readRawIntoSampleBuffer (int16, 0, 2, 0, (int) juce::jlimit<juce::int64> (1, 2, reader.numChannels), 4096);
    }

    // The memory-mapped reader over a file and a sub-section of it, 16-bit output as monoliths use.
    static const auto file = juce::File::createTempFile (".ch1");
    // One temporary file serves the whole process. The previous input's mapping ended with its
    // unique_ptr, before this write.
    file.replaceWithData (data, size);

    mulc::TovelLosslessAudioFormat format;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));

    if (auto* m = dynamic_cast<mulc::MulcMemoryMappedAudioFormatReader*> (mapped.get()))
    {
        m->mapSectionOfFile ({ 0, m->lengthInSamples });
        m->bitsPerSample = 16;
        m->usesFloatingPointData = false;

        // An empty file or a failed mapping leaves no section, and the reads below need one.
        if (! m->getMappedSection().isEmpty())
        {
            const auto half = m->lengthInSamples / 2;
            mulc::MulcSubSectionReader section (m, half / 3, half);
            tovel::HybridSampleBuffer buffer (false, 2, 4096);
            section.readIntoSampleBuffer (buffer, 0, 0, 4096);
            // Starts ten samples before the section's end and asks for 3000, so the read crosses
            // it; 100 + 3000 still fits the buffer's 4096.
            section.readIntoSampleBuffer (buffer, 100, section.lengthInSamples - 10, 3000);

            juce::Range<float> levels[2];
            section.readMaxLevels (0, juce::jmin<juce::int64> (maxSamplesRead, section.lengthInSamples), levels, 2);

            // JUCE's read into a float buffer converts from integers unless this flag is set, so
            // it changes back before readAll.
            m->usesFloatingPointData = true;
            readAll (*m);
        }
    }

    return 0;
}
