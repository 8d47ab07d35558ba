// Loading the documentation content cache "content.dat" (2000 pages of about 2 KB each) into
// the database (MB/s of decompressed tree bytes), beside reading the same file with a direct
// ZSTD_decompress and juce::ValueTree::readFromData: the floor of any reader of this format.

#include "markdown/DatabaseCrawler.h"

#include <benchmark/benchmark.h>
#include <zstd.h>

namespace
{
// Writes one compressed documentation tree into a temporary folder and times three ways of reading
// it back. The fixture creates the file in its constructor, deletes the folder in its destructor
// and keeps the uncompressed size, from which all three benchmarks work out their throughput. They
// share one instance through cache(), so they read the same file.
struct CacheFile
{
    CacheFile()
    {
        juce::ValueTree root ("Item");
        root.setProperty ("URL", "/", nullptr);
        juce::String text;
        // A line is 63 bytes, so a page holds 40 x 63 = 2520 bytes and the 2000 pages about 5 MB.
        // Every page repeats the same text, so the file on disk is far smaller than that.
        for (int i = 0; i < 40; ++i)
            text << "A line of documentation with a [link](/other/page) and `code`.\n";

        for (int folder = 0; folder < 20; ++folder)
        {
            juce::ValueTree f ("Item");
            f.setProperty ("URL", "/folder" + juce::String (folder), nullptr);
            f.setProperty ("LinkType", 4, nullptr);
            f.setProperty ("TocString", "Folder " + juce::String (folder), nullptr);

            for (int page = 0; page < 100; ++page)
            {
                juce::ValueTree p ("Item");
                p.setProperty ("URL", "/folder" + juce::String (folder) + "/page" + juce::String (page), nullptr);
                p.setProperty ("LinkType", 3, nullptr);
                p.setProperty ("TocString", "Page " + juce::String (page), nullptr);
                p.setProperty ("Keywords", "Page;Words", nullptr);
                p.setProperty ("Content", text, nullptr);
                f.addChild (p, -1, nullptr);
            }

            root.addChild (f, -1, nullptr);
        }

        juce::MemoryOutputStream out;
        root.writeToStream (out);
        // Measured before compression, so the rates count tree bytes and don't depend on how well
        // the file compresses.
        rawSize = out.getDataSize();
        tovel::DatabaseCrawler::compressValueTree (root, folder.getChildFile ("content.dat"));
    }

    ~CacheFile() { folder.deleteRecursively(); }

    // Initialised before the constructor body runs, although declared after it, so the body can
    // already use it. A taken name gets a suffix, so the destructor doesn't delete a folder that
    // was there before.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-doc-bench", "");
    size_t rawSize = 0;
};

CacheFile& cache()
{
    // Built on the first call and destroyed at normal exit. The library may call a benchmark
    // function several times while it settles the iteration count, and this keeps the tree from
    // being rebuilt each time. Callers fetch it before their loop, which leaves the build untimed.
    static CacheFile c;
    return c;
}

void loadIntoDatabase (benchmark::State& state)
{
    auto& c = cache();

    for (auto _ : state)
    {
        // A new database for each pass, so no pass finds the pages of the one before; destroying
        // it is timed as well.
        tovel::MarkdownDataBase db;
        db.rootDirectory = c.folder;
        db.buildDataBase (true);
        benchmark::DoNotOptimize (db.rootItem.children.size());
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) c.rawSize);
}

void expandToValueTree (benchmark::State& state)
{
    auto& c = cache();

    for (auto _ : state)
    {
        juce::ValueTree v;
        tovel::DatabaseCrawler::expandToValueTree (c.folder.getChildFile ("content.dat"), v);
        benchmark::DoNotOptimize (v.getNumChildren());
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) c.rawSize);
}

void directZstd (benchmark::State& state)
{
    auto& c = cache();

    for (auto _ : state)
    {
        juce::MemoryBlock frame;
        // Read again in each pass, so file access is part of this reference too.
        c.folder.getChildFile ("content.dat").loadFileAsData (frame);
        // The frame header gives the decompressed size, so the output block is allocated once and
        // never grows.
        const auto size = ZSTD_getFrameContentSize (frame.getData(), frame.getSize());
        juce::MemoryBlock bytes ((size_t) size);
        ZSTD_decompress (bytes.getData(), bytes.getSize(), frame.getData(), frame.getSize());
        const auto v = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        benchmark::DoNotOptimize (v.getNumChildren());
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) c.rawSize);
}
} // namespace

BENCHMARK (loadIntoDatabase)->Unit (benchmark::kMillisecond);
BENCHMARK (expandToValueTree)->Unit (benchmark::kMillisecond);
BENCHMARK (directZstd)->Unit (benchmark::kMillisecond);
