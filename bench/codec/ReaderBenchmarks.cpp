// The mulc memory-mapped reader against JUCE's memory-mapped WAV reader on the same 16-bit
// material, read to float the way a streaming sampler reads: sequential chunks and random
// 512-sample reads. bytes_per_second counts 16-bit PCM delivered.

#include "BenchMaterial.h"

#include "codec/MulcCodec.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <random>

namespace
{
using velmora::bench::getInstrumentMaterial;

// Writes the material once in each format. The temporary files are deleted with this object, which
// getFiles() keeps until the program ends.
struct MaterialFiles
{
    juce::TemporaryFile wav { ".wav" };
    juce::TemporaryFile mulcFile { ".ch1" };

    MaterialFiles()
    {
        const auto& m = getInstrumentMaterial();

        // The WAV holds exactly the 16-bit values the mulc file holds.
        juce::AudioBuffer<float> quantised (m.getNumChannels(), m.getNumSamples());

        // Dividing by 32768 is exact in float, so 16384 becomes 0.5 and no second rounding creeps
        // in before the WAV writer.
        for (int c = 0; c < m.getNumChannels(); ++c)
            for (int i = 0; i < m.getNumSamples(); ++i)
                quantised.setSample (c, i, (float) mulc::convertFloatToInt16 (m.getSample (c, i)) / 32768.0f);

        write (juce::WavAudioFormat(), wav.getFile(), quantised);
        write (mulc::TovelLosslessAudioFormat(), mulcFile.getFile(), m);
    }

    static void write (juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& buffer)
    {
        // A JUCE file output stream appends to an existing file, so an old one has to go first.
        file.deleteFile();
        auto out = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), 44100.0, (unsigned int) buffer.getNumChannels(), 16, {}, 0));
        // The writer now owns the stream and deletes it; keeping it in the pointer as well would
        // delete it twice. The file is completed when the writer goes out of scope.
        out.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
};

const MaterialFiles& getFiles()
{
    static const MaterialFiles files;
    return files;
}

std::unique_ptr<juce::MemoryMappedAudioFormatReader> openMapped (bool useMulc)
{
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader;

    if (useMulc)
        reader.reset (mulc::TovelLosslessAudioFormat().createMemoryMappedReader (getFiles().mulcFile.getFile()));
    else
        reader.reset (juce::WavAudioFormat().createMemoryMappedReader (getFiles().wav.getFile()));

    // A memory-mapped reader can only read from a section that has been mapped, so this must come
    // before the first read.
    reader->mapEntireFile();
    return reader;
}

void BM_SequentialRead (benchmark::State& state)
{
    // Argument 0 selects the WAV reader and 1 the mulc reader.
    const bool useMulc = state.range (0) != 0;
    auto reader = openMapped (useMulc);
    const int chunk = 4096;
    const int length = getInstrumentMaterial().getNumSamples();
    juce::AudioBuffer<float> buffer (2, chunk);

    for (auto _ : state)
    {
        // The last chunk is shortened to what is left: 529200 samples make 129 full chunks and one
        // of 816.
        for (int start = 0; start < length; start += chunk)
            reader->read (&buffer, 0, std::min (chunk, length - start), start, true, true);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Two channels of two bytes each, matching the buffer's channel count.
    state.SetBytesProcessed (state.iterations() * (int64_t) length * 2 * 2);
    state.SetLabel (useMulc ? "mulc mmap" : "JUCE WAV mmap");
    state.counters["file_bytes"] = (double) (useMulc ? getFiles().mulcFile.getFile() : getFiles().wav.getFile()).getSize();
}

void BM_RandomRead512 (benchmark::State& state)
{
    const bool useMulc = state.range (0) != 0;
    auto reader = openMapped (useMulc);
    const int length = getInstrumentMaterial().getNumSamples();
    juce::AudioBuffer<float> buffer (2, 512);
    // The fixed seed gives both readers the same sequence of positions.
    std::mt19937 rng (5);
    // Both bounds are inclusive, so the last possible read ends exactly at the end. The material
    // must hold at least 512 samples.
    std::uniform_int_distribution<int> position (0, length - 512);

    for (auto _ : state)
    {
        reader->read (&buffer, 0, 512, position (rng), true, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations());
    state.SetBytesProcessed (state.iterations() * 512 * 2 * 2);
    state.SetLabel (useMulc ? "mulc mmap" : "JUCE WAV mmap");
}

} // namespace

BENCHMARK (BM_SequentialRead)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RandomRead512)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
