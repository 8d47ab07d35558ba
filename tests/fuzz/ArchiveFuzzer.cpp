// Sample archives through the extractor: the input is the first part, the same bytes are also
// offered as the second part, so split records read on into a damaged continuation. Nothing may
// be written outside the target folder, whatever the archive says.
#include "FuzzSupport.h"
#include "codec/MulcArchiver.h"
#include "support/sampler/ArchiveWriter.h"

#include <cstdlib>

using namespace velmora;

namespace
{
std::vector<juce::MemoryBlock> makeSeeds()
{
    const auto flac = test::ArchiveWriter::encodeFlac (test::ArchiveWriter::makeSignal (2, 3000, 1));
    std::vector<juce::MemoryBlock> seeds;

    const auto partOf = [] (const test::ArchiveWriter& w) {
        const auto file = juce::File::createTempFile (".tr1");
        w.write (file);
        juce::MemoryBlock first;
        file.loadFileAsData (first);
        file.deleteFile();
        return first;
    };

    test::ArchiveWriter empty;
    empty.metadata().end();
    seeds.push_back (partOf (empty));

    test::ArchiveWriter full;
    full.metadata().header (juce::MemoryBlock ("header", 6)).record ("A.ch1", "2020-01-01T00:00:00Z", flac).end();
    seeds.push_back (partOf (full));

    test::ArchiveWriter split;
    split.metadata().record ("B.ch1", "2020-01-01", flac, 2);
    seeds.push_back (partOf (split));

    return seeds;
}

struct Folders
{
    Folders()
    {
        root = juce::File::createTempFile ("archive-fuzz");
        root.createDirectory();
        target = root.getChildFile ("target");
    }

    juce::File root, target;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Folders folders;
    const auto first = folders.root.getChildFile ("in.tr1");
    first.replaceWithData (data, size);
    folders.root.getChildFile ("in.tr2").replaceWithData (data, size);
    folders.target.deleteRecursively();

    mulc::MulcArchiver archiver (nullptr);
    mulc::MulcArchiver::ExtractionRequest request;
    request.sourceFile = first;
    request.targetFolder = folders.target;
    archiver.extractArchive (request);
    mulc::MulcArchiver::readArchiveMetadata (first);

    // Only the two parts and the target folder may exist next to each other.
    if (folders.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 3)
        std::abort();

    return 0;
}
