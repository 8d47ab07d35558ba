// Sample archive extraction against plain FLAC decoding of the same data, in the same run.
//
// The archive holds about 200 MB of FLAC (the instrument material, looped) in two records, the
// second split over two part files. Extraction copies each record to a temporary FLAC file,
// decodes it and writes a monolith; the reference decodes the same FLAC files with the
// toolkit's reader in the same 262144-sample chunks and throws the audio away.
//
// Figures: bytes_per_second is 16-bit PCM written (or decoded) per second, frames x channels x 2.

#include "BenchMaterial.h"

#include "codec/MulcArchiver.h"

#include <benchmark/benchmark.h>

namespace
{
using velmora::bench::getInstrumentMaterial;

constexpr juce::int64 targetArchiveBytes = 200ll * 1024 * 1024;

struct BenchArchive
{
    BenchArchive()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-archive-bench");
        folder.deleteRecursively();
        folder.createDirectory();

        for (int i = 0; i < 2; ++i)
            flacFiles.add (writeFlac (folder.getChildFile ("record" + juce::String (i) + ".flac"), targetArchiveBytes / 2));

        writeArchive();
    }

    ~BenchArchive() { folder.deleteRecursively(); }

    /** Loops the material into a FLAC file until it holds about the given size. */
    juce::File writeFlac (const juce::File& file, juce::int64 size)
    {
        const auto& material = getInstrumentMaterial();
        juce::FlacAudioFormat flac;
        auto* out = new juce::FileOutputStream (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (out, 44100.0, (unsigned int) material.getNumChannels(), 16, {}, 5));

        while (out->getPosition() < size)
        {
            writer->writeFromAudioSampleBuffer (material, 0, material.getNumSamples());
            pcmBytes += (juce::int64) material.getNumSamples() * material.getNumChannels() * 2;
        }

        return file;
    }

    void writeArchive()
    {
        archive = folder.getChildFile ("Bench.tr1");
        juce::FileOutputStream part1 (archive);
        part1.setPosition (0);
        part1.truncate();

        const auto writeText = [] (juce::OutputStream& o, const juce::String& t) { o.write (t.toRawUTF8(), t.getNumBytesAsUTF8() + 1); };
        const auto copy = [] (juce::OutputStream& o, const juce::File& f, juce::int64 start, juce::int64 length) {
            juce::FileInputStream in (f);
            in.setPosition (start);
            o.writeFromInputStream (in, length);
        };

        part1.writeInt (0);
        writeText (part1, "{\"TxiName\": \"Bench\"}");
        part1.writeInt (1);

        // Record 1 whole, record 2 split over two parts.
        for (int r = 0; r < 2; ++r)
        {
            const auto size = flacFiles[r].getSize();
            const auto firstLength = r == 0 ? size : size / 2;

            part1.writeInt (2);
            writeText (part1, "Bench.ch" + juce::String (r + 1));
            part1.writeInt (3);
            part1.writeInt (4);
            writeText (part1, "2020-01-01T00:00:00Z");
            part1.writeInt (5);
            part1.writeInt (6);
            part1.writeInt64 (firstLength);
            part1.writeInt (7);
            part1.writeInt (8);
            copy (part1, flacFiles[r], 0, firstLength);

            if (r == 0)
            {
                part1.writeInt (9);
                continue;
            }

            part1.writeInt (10);
            juce::FileOutputStream part2 (folder.getChildFile ("Bench.tr2"));
            part2.setPosition (0);
            part2.truncate();
            part2.writeInt (6);
            part2.writeInt64 (size - firstLength);
            part2.writeInt (7);
            part2.writeInt (11);
            copy (part2, flacFiles[r], firstLength, size - firstLength);
            part2.writeInt (9);
            part2.writeInt (12);
        }

        archiveBytes = archive.getSize() + folder.getChildFile ("Bench.tr2").getSize();
    }

    juce::File folder, archive;
    juce::Array<juce::File> flacFiles;
    juce::int64 pcmBytes = 0, archiveBytes = 0;
};

BenchArchive& getArchive()
{
    static BenchArchive archive;
    return archive;
}

void BM_ArchiveExtraction (benchmark::State& state)
{
    auto& a = getArchive();
    const auto target = a.folder.getChildFile ("Target");

    for (auto _ : state)
    {
        target.deleteRecursively();
        mulc::MulcArchiver archiver (nullptr);
        mulc::MulcArchiver::ExtractionRequest request;
        request.overwriteOption = mulc::MulcArchiver::ReplaceAlways;
        request.sourceFile = a.archive;
        request.targetFolder = target;

        if (! archiver.extractArchive (request))
            state.SkipWithError ("extraction failed");
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * a.pcmBytes);
    state.counters["archive_MB"] = (double) a.archiveBytes / (1024.0 * 1024.0);
    target.deleteRecursively();
}

void BM_FlacDecodeReference (benchmark::State& state)
{
    auto& a = getArchive();
    juce::AudioBuffer<float> buffer (2, mulc::MulcArchiver::chunkSize);

    for (auto _ : state)
    {
        for (const auto& file : a.flacFiles)
        {
            juce::FlacAudioFormat flac;
            std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));

            for (juce::int64 offset = 0; offset < reader->lengthInSamples; offset += mulc::MulcArchiver::chunkSize)
            {
                const int n = (int) juce::jmin<juce::int64> (mulc::MulcArchiver::chunkSize, reader->lengthInSamples - offset);
                reader->read (&buffer, 0, n, offset, true, true);
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }
        }
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * a.pcmBytes);
}
} // namespace

BENCHMARK (BM_FlacDecodeReference)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ArchiveExtraction)->Unit (benchmark::kMillisecond)->Iterations (3);
