/*
 * Checks that reading a memory-mapped monolith into buffers that already have their size makes no
 * heap allocation. Decaying sines are written to a temporary file, mapped, and read several ways
 * by one lambda. It runs once to warm up and once under the allocation guard, and a sample is then
 * compared with the source.
 */
#include "CodecTestHelpers.h"
#include "support/AllocationGuard.h"
#include "support/TemporaryHome.h"
#include "support/sampler/MonolithWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace velmora::test;
using namespace velmora::test::codec;

TEST (MulcReaderAllocation, MappedReadsAllocateNothingOnceBuffersAreSized)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("stream.ch1");
    const auto material = makeDecayingSines (2, 6 * 4096, 44100.0, 4);

    writeMonolith (file, { material });

    mulc::TovelLosslessAudioFormat format;
    std::unique_ptr<mulc::MulcMemoryMappedAudioFormatReader> reader (static_cast<mulc::MulcMemoryMappedAudioFormatReader*> (format.createMemoryMappedReader (file)));
    ASSERT_TRUE (reader->mapEntireFile());

    // A streaming buffer below 14336 samples, filled at offsets the way a loader fills it.
    tovel::HybridSampleBuffer streamingBuffer (false, 2, 8192);
    streamingBuffer.allocateNormalisationTables (0);
    juce::AudioBuffer<float> floats (2, 4096);
    auto& state = reader->getReaderState();

    // The &= operator doesn't short-circuit, so a failed read doesn't skip the later ones. The
    // third read starts 50 samples before the material.
    auto readAll = [&] {
        bool ok = state.readIntoSampleBuffer (streamingBuffer, 2, 0, 1000, 8192);
        ok &= state.readIntoSampleBuffer (streamingBuffer, 2, 3000, 9192, 5192);
        ok &= state.readIntoSampleBuffer (streamingBuffer, 2, 100, -50, 2000);
        ok &= reader->read (&floats, 0, 4096, 17000, true, true);
        return ok;
    };

    ASSERT_TRUE (readAll()); // warm-up: first-use statics

    AllocationGuard guard;
    const bool ok = readAll();
    // Taken before the expectations, so nothing they allocate is counted.
    const auto allocations = guard.getNumAllocations();

    EXPECT_TRUE (ok);
    EXPECT_EQ (allocations, 0);
    // The second read put source sample 9192 at position 3000, and the third wrote only 100..2100,
    // so it is still there.
    EXPECT_EQ (int16At (streamingBuffer, 1, 3000), mulc::convertFloatToInt16 (material.getSample (1, 9192)));
}
